/*
 * Connects VTK rendering to FLTK's event loop through a window that either the caller supplies or
 * the render window creates. Initialize needs a vtkFLTKOpenGLRenderWindow. It binds the window to
 * this interactor, picks a top-level shell, shows both if needed, then enables and records the
 * size. Start runs Fl::run with ExitObserver attached to ExitEvent; the default observer hides
 * every FLTK window so that Fl::run returns. Legacy timers are FLTK timeouts that fire TimerEvent,
 * and the newer Internal timers go to m_Timers.
 */
#include "view3d/vtkFLTKRenderWindowInteractor.h"

#include "DebugTrace.h"
#include "view3d/Fl_VTK_Window.h"
#include "view3d/vtkFLTKOpenGLRenderWindow.h"

#include <vtkCommand.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindow.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#define kelvixInteractorTrace(x) kelvixDebugTrace("Code/3DViewer/vtkFLTKRenderWindowInteractor", x)

// Hides whatever Fl::first_window returns until it returns null; hidden windows leave FLTK's shown
// list, so the loop ends and Fl::run, which returns once no window is shown, exits.
void
vtkFLTKBreakLoop::Execute(vtkObject *, unsigned long, void *)
{
  while (Fl_Window * window = Fl::first_window())
  {
    window->hide();
  }
}

vtkFLTKRenderWindowInteractor *
vtkFLTKRenderWindowInteractor::New()
{
  // A factory override of another type is deleted, and a plain instance is built instead;
  // InitializeObjectBase is what plain new needs under VTK's object conventions.
  if (vtkObject * made = vtkObjectFactory::CreateInstance("vtkFLTKRenderWindowInteractor"))
  {
    if (auto * interactor = vtkFLTKRenderWindowInteractor::SafeDownCast(made))
    {
      return interactor;
    }
    made->Delete();
  }
  auto * interactor = new vtkFLTKRenderWindowInteractor;
  interactor->InitializeObjectBase();
  return interactor;
}

// ExitObserver starts with the single reference from New(), which the destructor releases with
// UnRegister.
vtkFLTKRenderWindowInteractor::vtkFLTKRenderWindowInteractor()
    : ExitObserver(vtkFLTKBreakLoop::New())
{}

vtkFLTKRenderWindowInteractor::~vtkFLTKRenderWindowInteractor()
{
  // Disabled and its timeouts removed first, so no TimerEvent reaches a half-destroyed interactor.
  this->Enabled = 0;
  this->Modified();
  m_Timers.Clear();
  Fl::remove_timeout(TimerCallback, this);
  // The window is deleted only when OwnTop marks it as owned; a widget given through SetWidget is
  // left alive.
  if (Top != nullptr)
  {
    Fl_VTK_Window * top = Top;
    Top = nullptr;
    if (OwnTop)
    {
      delete top;
    }
  }
  if (ExitObserver != nullptr)
  {
    ExitObserver->UnRegister(this);
    ExitObserver = nullptr;
  }
}

void
vtkFLTKRenderWindowInteractor::SetWidget(Fl_VTK_Window * window)
{
  kelvixInteractorTrace(<< " setting Widget to (Fl_VTK_Window *) " << static_cast<void *>(window));
  Top = window;
  // A window passed in from outside is never deleted by this interactor; Initialize binds it
  // later.
  OwnTop = 0;
}

void
vtkFLTKRenderWindowInteractor::SetTopLevelShell(Fl_Window * window)
{
  kelvixInteractorTrace(<< " setting TopLevelShell to (Fl_Window *) " << static_cast<void *>(window));
  TopLevelShell = window;
}

void
vtkFLTKRenderWindowInteractor::Initialize()
{
  if (this->RenderWindow == nullptr)
  {
    vtkErrorMacro(<< "Initialize(): No RenderWindow defined!");
    return;
  }
  auto * renderWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(this->RenderWindow);
  if (renderWindow == nullptr)
  {
    vtkErrorMacro(<< "Initialize(): RenderWindow not a vtkFLTK specialization!");
    return;
  }
  this->Initialized = 1;

  // Top is taken from the render window only if it is still unset after WindowInitialize.
  if (Top == nullptr)
  {
    // No window of ours yet: the render window makes one for itself (and owns it).
    renderWindow->WindowInitialize();
    if (Top == nullptr)
    {
      Top = renderWindow->GetFlWindow();
    }
  }
  if (Top != nullptr)
  {
    if (Top->GetInteractor() != this)
    {
      Top->SetInteractor(this);
    }
    if (TopLevelShell == nullptr)
    {
      // The shell defaults to the enclosing window, or to Top itself when Top has no parent.
      SetTopLevelShell(Top->window() != nullptr ? Top->window() : Top);
    }
    // Called from the window's first draw() it is shown already; from a render asked for before
    // the window was shown it still has to be.
    if (!Top->shown())
    {
      if (TopLevelShell != nullptr)
      {
        TopLevelShell->show();
      }
      Top->show();
    }
  }
  this->Enable();
  // The size comes from the widget when there is one, otherwise from the render window.
  if (Top != nullptr)
  {
    this->Size[0] = Top->w();
    this->Size[1] = Top->h();
  }
  else
  {
    const int * size = this->RenderWindow->GetSize();
    this->Size[0] = size[0];
    this->Size[1] = size[1];
  }
}

void
vtkFLTKRenderWindowInteractor::Start()
{
  kelvixInteractorTrace(<< "Start() (subclass method)");
  // A StartEvent observer replaces the built-in loop entirely, so nothing below runs.
  if (this->HasObserver(vtkCommand::StartEvent))
  {
    this->InvokeEvent(vtkCommand::StartEvent, nullptr);
    return;
  }
  if (!this->Initialized)
  {
    this->Initialize();
    if (!this->Initialized)
    {
      return;
    }
  }
  // The exit observer is attached only while Fl::run is active and removed by its tag afterwards.
  const unsigned long tag = this->AddObserver(vtkCommand::ExitEvent, ExitObserver, 0.0f);
  Fl::run();
  this->RemoveObserver(tag);
}

int
vtkFLTKRenderWindowInteractor::CreateTimer(int timerType)
{
  // The first timer uses add_timeout; later ones use repeat_timeout, which FLTK measures from the
  // previous timeout's due time to keep a steady 10 ms cadence.
  if (timerType == VTKI_TIMER_FIRST)
  {
    Fl::add_timeout(0.01, TimerCallback, this);
  }
  else
  {
    Fl::repeat_timeout(0.01, TimerCallback, this);
  }
  return 1;
}

int
vtkFLTKRenderWindowInteractor::DestroyTimer()
{
  // A timeout already armed still expires once.
  return 1;
}

// Fires TimerEvent only while enabled and never re-arms itself.
void
vtkFLTKRenderWindowInteractor::TimerCallback(void * interactor)
{
  auto * self = static_cast<vtkFLTKRenderWindowInteractor *>(interactor);
  if (self != nullptr && self->GetEnabled())
  {
    self->InvokeEvent(vtkCommand::TimerEvent, nullptr);
  }
}

void
vtkFLTKRenderWindowInteractor::Timer(void * interactor)
{
  TimerCallback(interactor);
}

void
vtkFLTKRenderWindowInteractor::OnTimer()
{
  if (this->Enabled)
  {
    this->InvokeEvent(vtkCommand::TimerEvent, nullptr);
  }
}

int
vtkFLTKRenderWindowInteractor::InternalCreateTimer(int timerId, int timerType, unsigned long duration)
{
  // Only RepeatingTimer is passed as repeating; every other type is created as one-shot.
  return m_Timers.Create(timerId, timerType == RepeatingTimer, duration);
}

int
vtkFLTKRenderWindowInteractor::InternalDestroyTimer(int platformTimerId)
{
  return m_Timers.Destroy(platformTimerId);
}

void
vtkFLTKRenderWindowInteractor::GetMousePosition(int * x, int * y)
{
  int mx = 0, my = 0;
  Fl::get_mouse(mx, my);
  *x = mx;
  *y = this->Size[1] - 1 - my;
}

void
vtkFLTKRenderWindowInteractor::SetExitObserver(vtkCommand * observer)
{
  // The same observer is a no-op, and null installs a fresh default observer, which re-enters here
  // with a non-null pointer.
  if (observer == ExitObserver)
  {
    return;
  }
  if (observer == nullptr)
  {
    SetExitObserverToDefault();
    return;
  }
  kelvixInteractorTrace(<< this->GetClassName() << " (" << this << "): setting ExitObserver to " << observer);
  if (ExitObserver != nullptr)
  {
    // The old observer is detached from every event it was added for, then released.
    this->RemoveObserver(ExitObserver);
    ExitObserver->UnRegister(this);
  }
  ExitObserver = observer;
  ExitObserver->Register(this);
  this->Modified();
  // Before initialization the observer is only stored; Start attaches it when the loop runs.
  if (this->Initialized)
  {
    this->AddObserver(vtkCommand::ExitEvent, ExitObserver, 0.0f);
  }
}

void
vtkFLTKRenderWindowInteractor::SetExitObserverToDefault()
{
  // New gives one reference and SetExitObserver takes its own, so Delete leaves the interactor
  // holding the only one.
  vtkFLTKBreakLoop * observer = vtkFLTKBreakLoop::New();
  SetExitObserver(observer);
  observer->Delete();
}

void
vtkFLTKRenderWindowInteractor::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Top:                  " << static_cast<void *>(Top) << "\n";
  os << indent << "TopLevelShell:        " << static_cast<void *>(TopLevelShell) << "\n";
  os << indent << "OwnTop:               " << (OwnTop ? "TRUE" : "FALSE") << "\n";
  os << indent << "ExitObserver:         " << static_cast<void *>(ExitObserver) << "\n";
  if (ExitObserver != nullptr)
  {
    ExitObserver->PrintSelf(os, indent.GetNextIndent());
  }
}
