/*
 * Makes an FLTK OpenGL widget act as the VTK interactor: FLTK owns the event loop and the drawing,
 * and this class passes both on to VTK. SetRenderWindow sizes the render window to the widget and,
 * for the FLTK specialization, makes it draw into this widget. draw() syncs the size, makes the GL
 * context current, passes the native window id, and brackets Render() with BeginDraw/EndDraw.
 * handle() turns FLTK mouse and key events into VTK events, with y flipped to VTK's bottom-left
 * origin. hide() and the destructor release the render window's context while it is still current.
 */
#include "view3d/vtkFlRenderWindowInteractor.h"

#include "GlWindowFlush.h"
#include "view3d/vtkFLTKOpenGLRenderWindow.h"

#include <vtkCommand.h>
#include <vtkRenderWindow.h>

#include <FL/Fl.H>
#include <FL/x.H>

vtkFlRenderWindowInteractor *
vtkFlRenderWindowInteractor::New()
{
  return new vtkFlRenderWindowInteractor;
}

vtkFlRenderWindowInteractor::vtkFlRenderWindowInteractor()
    : Fl_Gl_Window(0, 0, 300, 300, "")
{
  // Closes the group the constructor opened, so widgets created afterwards are not added as
  // children of this GL window.
  end();
}

vtkFlRenderWindowInteractor::vtkFlRenderWindowInteractor(int x, int y, int w, int h, const char * label)
    : Fl_Gl_Window(x, y, w, h, label)
{
  end();
}

vtkFlRenderWindowInteractor::~vtkFlRenderWindowInteractor()
{
  // Detached from its parent and its timeout removed first, so neither a container nor a pending
  // timer reaches a destroyed widget.
  if (parent() != nullptr)
  {
    parent()->remove(this);
  }
  Fl::remove_timeout(OnTimerGlobal, this);
  m_Timers.Clear();
  if (this->RenderWindow != nullptr)
  {
    if (shown() && context() != nullptr)
    {
      // The context must be current while the render window releases its GL resources.
      make_current();
      if (auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(this->RenderWindow))
      {
        fltkWindow->ReleaseContext();
      }
    }
    // The render window holds this interactor; let go of each other before the widget goes.
    vtkRenderWindow * renderWindow = this->RenderWindow;
    // The extra reference keeps the render window alive while both links are cut, since clearing
    // the interactor's render window drops the interactor's own reference.
    renderWindow->Register(nullptr);
    if (renderWindow->GetInteractor() == this)
    {
      renderWindow->SetInteractor(nullptr);
    }
    this->vtkRenderWindowInteractor::SetRenderWindow(nullptr);
    if (auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(renderWindow))
    {
      // The drawable is cleared only if it is this widget, so a render window already moved
      // elsewhere is left untouched.
      if (fltkWindow->GetDrawable() == this)
      {
        fltkWindow->AdoptWindow(nullptr);
      }
    }
    renderWindow->UnRegister(nullptr);
  }
  // FLTK, not VTK's reference count, ends a widget's life: the count still holds the
  // construction's reference, which VTK would report as a leak.
  this->ReferenceCount = 0;
}

void
vtkFlRenderWindowInteractor::SetRenderWindow(vtkRenderWindow * renderWindow)
{
  this->vtkRenderWindowInteractor::SetRenderWindow(renderWindow);
  if (this->RenderWindow != nullptr)
  {
    // The widget's current size is pushed into the render window, because VTK would otherwise
    // render at its own default size until the first draw().
    this->RenderWindow->SetSize(w(), h());
    if (auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(this->RenderWindow))
    {
      // Drawn into this widget from its draw(), never into a window of its own.
      fltkWindow->AdoptWindow(this);
    }
  }
}

void
vtkFlRenderWindowInteractor::Initialize()
{
  if (this->RenderWindow == nullptr)
  {
    vtkErrorMacro(<< "vtkFlRenderWindowInteractor::Initialize has no render window");
    return;
  }
  // The size is read from the render window, not the widget, so it matches whatever
  // SetRenderWindow or UpdateSize set last.
  const int * size = this->RenderWindow->GetSize();
  const int   width = size[0];
  const int   height = size[1];
  this->Enable();
  this->Size[0] = width;
  this->Size[1] = height;
  this->Initialized = 1;
}

void
vtkFlRenderWindowInteractor::Enable()
{
  // Modified is raised only on a real change, so calling this repeatedly does not touch the
  // modification time.
  if (this->Enabled)
  {
    return;
  }
  this->Enabled = 1;
  this->Modified();
}

void
vtkFlRenderWindowInteractor::Disable()
{
  if (!this->Enabled)
  {
    return;
  }
  this->Enabled = 0;
  this->Modified();
}

void
vtkFlRenderWindowInteractor::Start()
{
  // The application's FLTK loop drives this widget, so there is no loop here to start.
  vtkErrorMacro(<< "vtkFlRenderWindowInteractor::Start() interactor cannot control event loop.");
}

void
vtkFlRenderWindowInteractor::UpdateSize(int width, int height)
{
  if (this->RenderWindow == nullptr)
  {
    return;
  }
  // No-op without a render window or when the size is unchanged. For example, going from 300x300
  // to 400x300 calls SetSize(400,300) and then syncs the position, which is only checked when the
  // size changes.
  if (width == this->Size[0] && height == this->Size[1])
  {
    return;
  }
  this->Size[0] = width;
  this->Size[1] = height;
  this->RenderWindow->SetSize(width, height);
  const int * position = this->RenderWindow->GetPosition();
  if (position[0] != x() || position[1] != y())
  {
    this->RenderWindow->SetPosition(x(), y());
  }
}

int
vtkFlRenderWindowInteractor::CreateTimer(int timerType)
{
  // Same scheduling as the other interactor: a first timeout, then repeat_timeout at a 10 ms
  // cadence calling OnTimerGlobal.
  if (timerType == VTKI_TIMER_FIRST)
  {
    Fl::add_timeout(0.01, OnTimerGlobal, this);
  }
  else
  {
    Fl::repeat_timeout(0.01, OnTimerGlobal, this);
  }
  return 1;
}

int
vtkFlRenderWindowInteractor::DestroyTimer()
{
  // A timeout already armed still expires once.
  return 1;
}

int
vtkFlRenderWindowInteractor::InternalCreateTimer(int timerId, int timerType, unsigned long duration)
{
  return m_Timers.Create(timerId, timerType == RepeatingTimer, duration);
}

int
vtkFlRenderWindowInteractor::InternalDestroyTimer(int platformTimerId)
{
  return m_Timers.Destroy(platformTimerId);
}

void
vtkFlRenderWindowInteractor::OnTimer()
{
  if (this->Enabled)
  {
    this->InvokeEvent(vtkCommand::TimerEvent, nullptr);
  }
}

// Adapter for FLTK's void* callback signature; a null widget is ignored.
void
OnTimerGlobal(void * widget)
{
  if (widget != nullptr)
  {
    static_cast<vtkFlRenderWindowInteractor *>(widget)->OnTimer();
  }
}

void
vtkFlRenderWindowInteractor::draw()
{
  if (this->RenderWindow == nullptr)
  {
    return;
  }
  // The size is synced before rendering, so a resize since the last frame is picked up before
  // drawing.
  UpdateSize(w(), h());
  // The context is made current before the window id is set and before Render, so VTK draws into
  // this widget's context.
  make_current();
  this->RenderWindow->SetWindowId(reinterpret_cast<void *>(fl_xid(this)));
  auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(this->RenderWindow);
  if (fltkWindow != nullptr)
  {
    fltkWindow->BeginDraw(this);
  }
  this->Render();
  if (fltkWindow != nullptr)
  {
    fltkWindow->EndDraw();
  }
}

void
vtkFlRenderWindowInteractor::flush()
{
  // draw() itself, not through Fl_Gl_Window::flush: the render window swaps the frame it finished.
  kelvix::FlushGlWindow(*this, this->RenderWindow, [this] { draw(); });
}

void
vtkFlRenderWindowInteractor::hide()
{
  // The GL resources are released while the window is still shown and its context exists; after
  // Fl_Gl_Window::hide the context can no longer be made current.
  if (auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(this->RenderWindow))
  {
    if (shown() && context() != nullptr)
    {
      make_current();
      fltkWindow->ReleaseContext();
    }
  }
  Fl_Gl_Window::hide();
}

void
vtkFlRenderWindowInteractor::resize(int x, int y, int w, int h)
{
  // VTK's size is updated before FLTK's, so a redraw triggered by the resize renders at the new
  // size.
  UpdateSize(w, h);
  Fl_Gl_Window::resize(x, y, w, h);
}

int
vtkFlRenderWindowInteractor::handle(int event)
{
  // Returning 0 while disabled tells FLTK the event went unused.
  if (!this->Enabled)
  {
    return 0;
  }
  this->SetLastEventPosition(this->EventPosition);
  // y is flipped to VTK's bottom origin: with h() 300, event_y 0 becomes 299.
  this->SetEventPosition(Fl::event_x(), h() - Fl::event_y() - 1);
  this->ControlKey = Fl::event_state() & FL_CTRL;
  this->ShiftKey = Fl::event_state() & FL_SHIFT;
  // Only the low 8 bits of the FLTK key code are kept as VTK's char key code.
  this->KeyCode = static_cast<char>(Fl::event_key() & 0xff);
  this->RepeatCount = 1;
  this->Modified();

  switch (event)
  {
    case FL_PUSH:
      // Taking focus on a press makes later key events come here; returning 1 claims the push, so
      // FLTK sends this widget the drag and release that follow.
      take_focus();
      switch (Fl::event_button())
      {
        case FL_LEFT_MOUSE:
          this->InvokeEvent(vtkCommand::LeftButtonPressEvent, nullptr);
          break;
        case FL_MIDDLE_MOUSE:
          this->InvokeEvent(vtkCommand::MiddleButtonPressEvent, nullptr);
          break;
        case FL_RIGHT_MOUSE:
          this->InvokeEvent(vtkCommand::RightButtonPressEvent, nullptr);
          break;
        default:
          break;
      }
      return 1;
    case FL_RELEASE:
      switch (Fl::event_button())
      {
        case FL_LEFT_MOUSE:
          this->InvokeEvent(vtkCommand::LeftButtonReleaseEvent, nullptr);
          break;
        case FL_MIDDLE_MOUSE:
          this->InvokeEvent(vtkCommand::MiddleButtonReleaseEvent, nullptr);
          break;
        case FL_RIGHT_MOUSE:
          this->InvokeEvent(vtkCommand::RightButtonReleaseEvent, nullptr);
          break;
        default:
          break;
      }
      return 1;
    case FL_DRAG:
    case FL_MOVE:
      this->InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
      return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
      // Returning 1 for FL_FOCUS is how an FLTK widget accepts keyboard focus.
      return 1;
    case FL_KEYDOWN:
      // A mouse move is sent first so observers see the current position before the key events;
      // returning 0 leaves the key reported as unused to FLTK.
      this->InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
      this->InvokeEvent(vtkCommand::KeyPressEvent, nullptr);
      this->InvokeEvent(vtkCommand::CharEvent, nullptr);
      return 0;
    default:
      return Fl_Gl_Window::handle(event);
  }
}
