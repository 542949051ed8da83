/*
 * Ties an FLTK OpenGL window to a VTK render window and its interactor, so that VTK draws into it
 * and receives its events. The constructors choose a GL visual and then pair the two VTK objects
 * through SetInteractor and SetRenderWindow, which register each object and make each one
 * reachable from the other. A renderer asked for before the first render is queued in
 * QueuedRenderer and added by flush or GetRenderers. Events go from handle through
 * PassToInteractor to SetEventInformation and on to VTK events, while draw runs the interactor's
 * Render. A static Init counter acquires the object factory once and releases it once.
 */
#include "view3d/Fl_VTK_Window.h"

#include "DebugTrace.h"
#include "GlModeNames.h"
#include "GlWindowFlush.h"
#include "view3d/vtkFLTKObjectFactory.h"
#include "view3d/vtkFLTKOpenGLRenderWindow.h"
#include "view3d/vtkFLTKRenderWindowInteractor.h"

#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkProp.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <FL/Fl.H>

#include <iostream>

// The pane's traces name its source as the rest of the 3-D viewer's do.
#define kelvixPaneTrace(x) kelvixDebugTrace("Code/3DViewer/Fl_VTK_Window", x)

// Counts live Init objects: the first one constructed initializes the class and the last one
// destroyed finalizes it.
int                Fl_VTK_Window::Init::TranslationUnits = 0;
// Holds the one extra reference taken in ClassInitialize, which ClassFinalize drops.
vtkObjectFactory * Fl_VTK_Window::Factory = nullptr;

Fl_VTK_Window::Init::Init()
{
  // The post-increment makes this true only when the count was 0 before, that is, for the first
  // Init.
  if (TranslationUnits++ == 0)
  {
    Fl_VTK_Window::ClassInitialize();
  }
}

Fl_VTK_Window::Init::~Init()
{
  if (--TranslationUnits == 0)
  {
    Fl_VTK_Window::ClassFinalize();
  }
}

void
Fl_VTK_Window::ClassInitialize()
{
  // On failure the error is reported and Factory stays null, so ClassFinalize has nothing to
  // release.
  Factory = FlVtkWindowCheckForVtkFLTKObjectFactory();
  if (Factory == nullptr)
  {
    Fl::error("Fl_VTK_Window::ClassInitialize() Failed to get object factory.");
    return;
  }
  // This is the reference that ClassFinalize's Delete gives back.
  Factory->Register(nullptr);
}

void
Fl_VTK_Window::ClassFinalize()
{
  if (Factory != nullptr)
  {
    Factory->Delete();
    Factory = nullptr;
  }
}

Fl_VTK_Window::Fl_VTK_Window(int x, int y, int w, int h, const char * label)
    : Fl_Gl_Window(x, y, w, h, label)
{
  // The cast selects the interactor overload; a null interactor makes it create both VTK objects.
  Fl_VTK_Window_(static_cast<vtkRenderWindowInteractor *>(nullptr));
}

Fl_VTK_Window::Fl_VTK_Window(int w, int h, const char * label)
    : Fl_Gl_Window(w, h, label)
{
  Fl_VTK_Window_(static_cast<vtkRenderWindowInteractor *>(nullptr));
}

Fl_VTK_Window::Fl_VTK_Window(vtkRenderWindowInteractor * interactor, int x, int y, int w, int h, const char * label)
    : Fl_Gl_Window(x, y, w, h, label)
{
  Fl_VTK_Window_(interactor);
}

Fl_VTK_Window::Fl_VTK_Window(vtkRenderWindowInteractor * interactor, int w, int h, const char * label)
    : Fl_Gl_Window(w, h, label)
{
  Fl_VTK_Window_(interactor);
}

Fl_VTK_Window::Fl_VTK_Window(vtkRenderWindow * renderWindow, int x, int y, int w, int h, const char * label)
    : Fl_Gl_Window(x, y, w, h, label)
{
  Fl_VTK_Window_(renderWindow);
}

Fl_VTK_Window::Fl_VTK_Window(vtkRenderWindow * renderWindow, int w, int h, const char * label)
    : Fl_Gl_Window(w, h, label)
{
  Fl_VTK_Window_(renderWindow);
}

// Interactor-first wiring: the given interactor, or a new one, is installed, and its own render
// window is used if it has one, otherwise a new render window.
void
Fl_VTK_Window::Fl_VTK_Window_(vtkRenderWindowInteractor * interactor)
{
  // Asks for a double-buffered visual with no stereo or multisampling; desired_mode falls back to
  // single buffering, and a result of 0 leaves FLTK's visual as it is.
  int       doubleBuffer = 1, stereo = 0, multiSample = 0;
  const int glMode = desired_mode(doubleBuffer, stereo, multiSample);
  if (glMode != 0)
  {
    Fl::gl_visual(glMode);
  }
  type(242);
  xclass("vtkfltk, Vtkfltk");

  vtkRenderWindowInteractor * made = nullptr;
  if (interactor == nullptr)
  {
    interactor = made = vtkRenderWindowInteractor::New();
  }
  SetInteractor(interactor);

  vtkRenderWindow * madeWindow = nullptr;
  vtkRenderWindow * renderWindow = interactor->GetRenderWindow();
  if (renderWindow == nullptr)
  {
    renderWindow = madeWindow = vtkRenderWindow::New();
  }
  SetRenderWindow(renderWindow);

  // Objects made here drop their New reference once the window has registered its own, so the
  // window's reference is their only one.
  if (made != nullptr)
  {
    made->Delete();
  }
  if (madeWindow != nullptr)
  {
    madeWindow->Delete();
  }
}

// Render-window-first wiring: the given render window, or a new one, is installed together with
// its interactor, or a new interactor.
void
Fl_VTK_Window::Fl_VTK_Window_(vtkRenderWindow * renderWindow)
{
  int       doubleBuffer = 1, stereo = 0, multiSample = 0;
  const int glMode = desired_mode(doubleBuffer, stereo, multiSample);
  if (glMode != 0)
  {
    Fl::gl_visual(glMode);
  }
  type(242);
  xclass("vtkfltk, Vtkfltk");

  vtkRenderWindow * madeWindow = nullptr;
  if (renderWindow == nullptr)
  {
    renderWindow = madeWindow = vtkRenderWindow::New();
  }
  vtkRenderWindowInteractor * made = nullptr;
  vtkRenderWindowInteractor * interactor = renderWindow->GetInteractor();
  if (interactor == nullptr)
  {
    interactor = made = vtkRenderWindowInteractor::New();
  }
  SetInteractor(interactor);
  // SetInteractor has already switched to the interactor's own render window if it has one, so
  // that window takes precedence over the one passed in.
  if (interactor->GetRenderWindow() != nullptr)
  {
    SetRenderWindow(interactor->GetRenderWindow());
  }
  else
  {
    SetRenderWindow(renderWindow);
  }
  if (made != nullptr)
  {
    made->Delete();
  }
  if (madeWindow != nullptr)
  {
    madeWindow->Delete();
  }
}

Fl_VTK_Window::~Fl_VTK_Window()
{
  // Taken out of its parent group first, so the group keeps no pointer to a deleted child.
  if (parent() != nullptr)
  {
    parent()->remove(this);
  }
  // The render window and the interactor keep plain pointers back to this window; clear them
  // before letting go, or a later render or event of theirs would reach a deleted window.
  if (auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(RenderWindow))
  {
    // GL resources are released while this window's context is current.
    if (shown() && context() != nullptr)
    {
      make_current();
      fltkWindow->ReleaseContext();
    }
    // The back pointer is cleared only when it points here, since the render window may already
    // serve another pane.
    if (fltkWindow->GetFlWindow() == this)
    {
      fltkWindow->SetFlWindow(static_cast<Fl_VTK_Window *>(nullptr));
    }
  }
  if (auto * fltkInteractor = vtkFLTKRenderWindowInteractor::SafeDownCast(Interactor))
  {
    if (fltkInteractor->GetWidget() == this)
    {
      fltkInteractor->SetWidget(nullptr);
    }
  }
  if (Interactor != nullptr)
  {
    // The interactor is disabled before the pointer is dropped.
    Interactor->Disable();
    // The references are dropped only while owned; after BorrowReferences or Detach nothing more
    // is released here.
    if (m_OwnsReferences)
    {
      Interactor->UnRegister(nullptr);
    }
    Interactor = nullptr;
  }
  if (RenderWindow != nullptr)
  {
    if (m_OwnsReferences)
    {
      RenderWindow->UnRegister(nullptr);
    }
    RenderWindow = nullptr;
  }
  // The queued renderer still holds its reference from vtkRenderer::New, which m_OwnsReferences
  // does not cover.
  if (QueuedRenderer != nullptr)
  {
    QueuedRenderer->UnRegister(nullptr);
    QueuedRenderer = nullptr;
  }
}

// Drops the counts that SetInteractor and SetRenderWindow took but keeps both pointers, leaving
// the objects' lifetime to others. Repeat calls do nothing.
void
Fl_VTK_Window::BorrowReferences()
{
  if (!m_OwnsReferences)
  {
    return;
  }
  m_OwnsReferences = false;
  if (Interactor != nullptr)
  {
    Interactor->UnRegister(nullptr);
  }
  if (RenderWindow != nullptr)
  {
    RenderWindow->UnRegister(nullptr);
  }
}

// Unhooks the interactor from this widget, drops any owned references and nulls both pointers, so
// the destructor afterwards leaves both objects alone.
void
Fl_VTK_Window::Detach()
{
  if (auto * fltkInteractor = vtkFLTKRenderWindowInteractor::SafeDownCast(Interactor))
  {
    if (fltkInteractor->GetWidget() == this)
    {
      fltkInteractor->SetWidget(nullptr);
    }
  }
  if (m_OwnsReferences)
  {
    if (Interactor != nullptr)
    {
      Interactor->UnRegister(nullptr);
    }
    if (RenderWindow != nullptr)
    {
      RenderWindow->UnRegister(nullptr);
    }
  }
  Interactor = nullptr;
  RenderWindow = nullptr;
}

// Only schedules the render: FLTK later calls flush and draw, and the forced make-current makes
// that render bind this window's context.
void
Fl_VTK_Window::Update()
{
  kelvixPaneTrace(<< "Update()");
  if (auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(RenderWindow))
  {
    fltkWindow->SetForceMakeCurrent();
  }
  redraw();
}

void
Fl_VTK_Window::SetInteractor(vtkRenderWindowInteractor * interactor)
{
  // An equal pointer returns early; this also ends the mutual calls between SetInteractor and
  // SetRenderWindow.
  if (interactor == Interactor)
  {
    return;
  }
  kelvixPaneTrace(<< " setting Interactor to " << static_cast<const void *>(interactor) << ".");
  if (Interactor != nullptr)
  {
    Interactor->UnRegister(nullptr);
  }
  Interactor = interactor;
  if (Interactor == nullptr)
  {
    return;
  }
  // The new interactor is registered before cross-linking, so it stays alive while the render
  // window is swapped.
  Interactor->Register(nullptr);
  if (auto * fltkInteractor = vtkFLTKRenderWindowInteractor::SafeDownCast(Interactor))
  {
    fltkInteractor->SetWidget(this);
  }
  // The interactor's own render window wins; otherwise the current one is given to it.
  if (Interactor->GetRenderWindow() != nullptr)
  {
    SetRenderWindow(Interactor->GetRenderWindow());
  }
  else if (RenderWindow != nullptr)
  {
    Interactor->SetRenderWindow(RenderWindow);
  }
}

vtkRenderWindowInteractor *
Fl_VTK_Window::GetInteractor()
{
  kelvixPaneTrace(<< "GetInteractor(): returning " << static_cast<const void *>(Interactor));
  return Interactor;
}

void
Fl_VTK_Window::SetRenderWindow(vtkRenderWindow * renderWindow)
{
  // An equal pointer returns early, which ends the recursion when SetInteractor calls back here
  // with the same window.
  if (renderWindow == RenderWindow)
  {
    return;
  }
  kelvixPaneTrace(<< " setting RenderWindow to " << static_cast<const void *>(renderWindow) << ".");
  if (RenderWindow != nullptr)
  {
    if (auto * old = vtkFLTKOpenGLRenderWindow::SafeDownCast(RenderWindow))
    {
      if (old->GetFlWindow() == this)
      {
        old->SetFlWindow(static_cast<Fl_VTK_Window *>(nullptr));
      }
    }
    RenderWindow->UnRegister(nullptr);
  }
  RenderWindow = renderWindow;
  if (RenderWindow == nullptr)
  {
    return;
  }
  RenderWindow->Register(nullptr);
  if (auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(RenderWindow))
  {
    fltkWindow->SetFlWindow(this);
    // An FLTK render window may ask for a visual; its non-zero mode replaces the one the
    // constructor chose.
    const int glMode = fltkWindow->GetDesiredVisualMode();
    if (glMode != 0)
    {
      mode(glMode);
    }
  }
  // An existing interactor is handed to the window; otherwise the window's interactor is adopted,
  // and SetInteractor's call back here stops at the equality check.
  if (Interactor != nullptr)
  {
    RenderWindow->SetInteractor(Interactor);
  }
  else if (RenderWindow->GetInteractor() != nullptr)
  {
    SetInteractor(RenderWindow->GetInteractor());
  }
}

vtkRenderWindow *
Fl_VTK_Window::GetRenderWindow()
{
  kelvixPaneTrace(<< "GetRenderWindow(): returning " << static_cast<const void *>(RenderWindow));
  return RenderWindow;
}

// Moves any queued renderer into the render window (AddRenderer takes its own reference before the
// queue's is dropped) and makes sure at least one renderer exists.
vtkRendererCollection *
Fl_VTK_Window::GetRenderers()
{
  vtkRenderWindow * renderWindow = GetRenderWindow();
  if (renderWindow == nullptr)
  {
    Fl::error("GetRenderers() could not get RenderWindow!");
    return nullptr;
  }
  if (QueuedRenderer != nullptr)
  {
    kelvixPaneTrace(<< "GetRenderers() adding QueuedRenderer (" << static_cast<const void *>(QueuedRenderer)
                    << ") to RenderWindow (" << static_cast<const void *>(renderWindow) << ")");
    renderWindow->AddRenderer(QueuedRenderer);
    QueuedRenderer->UnRegister(nullptr);
    QueuedRenderer = nullptr;
  }
  vtkRendererCollection * renderers = renderWindow->GetRenderers();
  if (renderers == nullptr)
  {
    Fl::error("GetRenderers() could not get Renderers!");
    return nullptr;
  }
  if (renderers->GetNumberOfItems() == 0)
  {
    vtkRenderer * renderer = vtkRenderer::New();
    renderWindow->AddRenderer(renderer);
    renderer->Delete();
  }
  kelvixPaneTrace(<< "GetRenderers(): returning " << static_cast<const void *>(renderers));
  return renderers;
}

vtkRenderer *
Fl_VTK_Window::GetDefaultRenderer()
{
  // Only success is traced here; DefaultRenderer reports each failure itself.
  vtkRenderer * renderer = DefaultRenderer();
  if (renderer != nullptr)
  {
    kelvixPaneTrace(<< "GetDefaultRenderer() returning " << static_cast<const void *>(renderer) << ".");
  }
  return renderer;
}

// Returns the queued renderer if there is one, otherwise the render window's first renderer,
// creating a renderer when the collection is empty.
vtkRenderer *
Fl_VTK_Window::DefaultRenderer()
{
  if (QueuedRenderer != nullptr)
  {
    return QueuedRenderer;
  }
  vtkRenderWindow * renderWindow = GetRenderWindow();
  if (renderWindow == nullptr)
  {
    Fl::error("GetDefaultRenderer() failed to get RenderWindow!");
    return nullptr;
  }
  vtkRendererCollection * renderers = renderWindow->GetRenderers();
  if (renderers == nullptr)
  {
    Fl::error("GetDefaultRenderer() failed to get Renderers!");
    return nullptr;
  }
  if (renderers->GetNumberOfItems() == 0)
  {
    vtkRenderer * renderer = vtkRenderer::New();
    // Before the first render the new renderer is only queued, so repeated calls return that same
    // renderer until flush or GetRenderers adds it.
    if (renderWindow->GetNeverRendered())
    {
      QueuedRenderer = renderer; // held by the window's reference until the first flush
      return renderer;
    }
    renderWindow->AddRenderer(renderer);
    // After AddRenderer the render window holds the renderer, so the returned pointer stays valid
    // once New's reference is dropped.
    renderer->Delete();
    return renderer;
  }
  return renderers->GetFirstRenderer();
}

vtkCamera *
Fl_VTK_Window::GetDefaultCamera()
{
  vtkRenderer * renderer = GetDefaultRenderer();
  // The camera is null when there is no renderer.
  vtkCamera *   camera = renderer != nullptr ? renderer->GetActiveCamera() : nullptr;
  kelvixPaneTrace(<< "GetDefaultCamera() returning " << static_cast<const void *>(camera) << ".");
  return camera;
}

void
Fl_VTK_Window::AddViewProp(vtkProp * prop)
{
  // A null prop is ignored; other props go to the default renderer, which may still be queued.
  if (prop == nullptr)
  {
    return;
  }
  kelvixPaneTrace(<< "AddViewProp(" << static_cast<const void *>(prop) << ")");
  if (vtkRenderer * renderer = GetDefaultRenderer())
  {
    renderer->AddViewProp(prop);
  }
}

void
Fl_VTK_Window::RemovePropA(vtkProp * prop)
{
  if (prop == nullptr)
  {
    return;
  }
  kelvixPaneTrace(<< "RemoveProp(" << static_cast<const void *>(prop) << ")");
  if (vtkRenderer * renderer = GetDefaultRenderer())
  {
    renderer->RemoveViewProp(prop);
  }
}

void
Fl_VTK_Window::DeleteAllActors()
{
  // Only the default renderer is cleared; any other renderers in the render window keep their
  // props.
  if (vtkRenderer * renderer = GetDefaultRenderer())
  {
    renderer->RemoveAllViewProps();
  }
  std::cout << "All actors DELETED " << std::endl;
}

const char *
Fl_VTK_Window::GetClassName()
{
  return "Fl_VTK_Window";
}

// Calls the base resize directly, skipping the override below, so the interactor is not told of
// the new size.
void
Fl_VTK_Window::resize_(int x, int y, int w, int h)
{
  Fl_Gl_Window::resize(x, y, w, h);
}

void
Fl_VTK_Window::resize(int x, int y, int w, int h)
{
  kelvixPaneTrace(<< "Fl_VTK_Window::resize(" << x << "," << y << "," << w << "," << h << ") (subclass method)");
  // FLTK is laying the window out: resize it first, so that the render window, told the new
  // size next, finds the window at that size already and does not resize it back.
  resize_(x, y, w, h);
  if (Interactor != nullptr)
  {
    // Example: resize(0,0,400,300) sizes the FLTK window first and then gives the interactor 400
    // by 300.
    Interactor->UpdateSize(w, h);
  }
}

void
Fl_VTK_Window::flush()
{
  kelvixPaneTrace(<< "Fl_VTK_Window::flush()\n"
                  << "\tFl::damage(): " << Fl::damage());
  // The queued renderer is added before drawing, so the first frame already contains it.
  if (QueuedRenderer != nullptr && RenderWindow != nullptr)
  {
    kelvixPaneTrace(<< "\tAdding QueuedRenderer (" << static_cast<const void *>(QueuedRenderer) << ") to RenderWindow ("
                    << static_cast<const void *>(RenderWindow) << ")");
    RenderWindow->AddRenderer(QueuedRenderer);
    QueuedRenderer->UnRegister(nullptr);
    QueuedRenderer = nullptr;
  }
  // draw() itself, not through Fl_Gl_Window::flush: the render window swaps the frame it finished.
  kelvix::FlushGlWindow(*this, RenderWindow, [this] { draw(); });
  auto yesNo = [](bool value) { return value ? "YES" : "NO"; };
  kelvixPaneTrace(<< "\tcontext(): " << static_cast<const void *>(context()) << "\n"
                  << "\tvalid(): " << yesNo(valid() != 0) << "\n"
                  << "\tshown(): " << yesNo(shown() != 0) << "\n"
                  << "\tvisible(): " << yesNo(visible() != 0) << "\n"
                  << "\tmode(): ( " << kelvix::GlModeNames(mode()) << " )\n"
                  << "\tcan_do(): " << yesNo(can_do() != 0));
}

void
Fl_VTK_Window::draw()
{
  kelvixPaneTrace(<< "draw() (subclass method)");
  // Without both VTK objects there is nothing to draw.
  if (Interactor == nullptr || RenderWindow == nullptr)
  {
    return;
  }
  auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(RenderWindow);
  if (fltkWindow == nullptr)
  {
    Interactor->Render();
    return;
  }
  fltkWindow->BeginDraw(this);
  // The interactor is initialized on the first draw, inside the BeginDraw and EndDraw calls.
  if (!Interactor->GetInitialized())
  {
    Interactor->Initialize();
  }
  Interactor->Render();
  fltkWindow->EndDraw();
}

void
Fl_VTK_Window::hide()
{
  // The context is released while it can still be made current, before the base class hides the
  // window.
  if (auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(RenderWindow))
  {
    if (shown() && context() != nullptr)
    {
      make_current();
      fltkWindow->ReleaseContext();
    }
  }
  Fl_Gl_Window::hide();
}

// Copies FLTK's pointer position, modifier keys and key data into the interactor, keeping the
// previous position as the last one. Interactor must be set, as handle ensures.
void
Fl_VTK_Window::SetEventInformation(int keyCode, int repeatCount, const char * keySym)
{
  const int ctrl = Fl::event_state() & FL_CTRL;
  const int shift = Fl::event_state() & FL_SHIFT;
  const int x = Fl::event_x();
  // VTK counts rows upwards from the bottom of the window.
  const int y = Interactor->GetSize()[1] - 1 - Fl::event_y();
  Interactor->SetLastEventPosition(Interactor->GetEventPosition());
  Interactor->SetEventPosition(x, y);
  Interactor->SetControlKey(ctrl);
  Interactor->SetShiftKey(shift);
  Interactor->SetKeyCode(static_cast<char>(keyCode));
  Interactor->SetRepeatCount(repeatCount);
  // A null keySym, as sent for pointer events, leaves the interactor's key symbol unchanged.
  if (keySym != nullptr)
  {
    Interactor->SetKeySym(keySym);
  }
  Interactor->Modified();
}

void
Fl_VTK_Window::PassButton(bool press)
{
  SetEventInformation(0, 0, nullptr);
  // FL_Button plus n is button n: 1 is left, 2 is middle and 3 is right; any other button updates
  // only the position.
  switch (Fl::event_key() - FL_Button)
  {
    case 1:
      Interactor->InvokeEvent(press ? vtkCommand::LeftButtonPressEvent : vtkCommand::LeftButtonReleaseEvent);
      break;
    case 2:
      Interactor->InvokeEvent(press ? vtkCommand::MiddleButtonPressEvent : vtkCommand::MiddleButtonReleaseEvent);
      break;
    case 3:
      Interactor->InvokeEvent(press ? vtkCommand::RightButtonPressEvent : vtkCommand::RightButtonReleaseEvent);
      break;
    default:
      break;
  }
}

void
Fl_VTK_Window::PassKey(bool down)
{
  // The key's low byte becomes the key code; for example FL_Escape, 0xff1b, gives 0x1b.
  SetEventInformation(Fl::event_key() & 0xff, 1, Fl::event_text());
  // A key press sends KeyPress and then Char, while a release sends only KeyRelease.
  if (down)
  {
    Interactor->InvokeEvent(vtkCommand::KeyPressEvent);
    Interactor->InvokeEvent(vtkCommand::CharEvent);
  }
  else
  {
    Interactor->InvokeEvent(vtkCommand::KeyReleaseEvent);
  }
}

// Returns 1 or 0 for events the interactor takes, and -1 for events that handle should pass to
// Fl_Gl_Window.
int
Fl_VTK_Window::PassToInteractor(int event)
{
  // The pointer's events, each as the interactor's event of the same name.
  auto pointer = [this](unsigned long vtkEvent) {
    SetEventInformation(0, 0, nullptr);
    Interactor->InvokeEvent(vtkEvent);
    return 1;
  };
  switch (event)
  {
    case FL_PUSH:
    case FL_RELEASE:
      PassButton(event == FL_PUSH);
      return 1;
    case FL_ENTER:
      return pointer(vtkCommand::EnterEvent);
    case FL_LEAVE:
      return pointer(vtkCommand::LeaveEvent);
    case FL_DRAG:
    case FL_MOVE:
      return pointer(vtkCommand::MouseMoveEvent);
    case FL_MOUSEWHEEL:
      // The pane zooms with the wheel, which the trackball style turns into a dolly.
      if (Fl::event_dy() == 0)
      {
        return -1;
      }
      return pointer(Fl::event_dy() < 0 ? vtkCommand::MouseWheelForwardEvent : vtkCommand::MouseWheelBackwardEvent);
    case FL_FOCUS:
    case FL_UNFOCUS:
      // Returning 1 to FL_FOCUS tells FLTK the window accepts keyboard focus.
      return 1;
    case FL_KEYDOWN:
    case FL_SHORTCUT:
    case FL_KEYUP:
      PassKey(event != FL_KEYUP);
      // Not used up: FLTK goes on offering the key to other widgets as a shortcut.
      return 0;
    default:
      return -1;
  }
}

int
Fl_VTK_Window::handle(int event)
{
  // FL_NO_EVENT bypasses tracing and the interactor.
  if (event == FL_NO_EVENT)
  {
    return Fl_Gl_Window::handle(event);
  }
  // Drag and move events are not traced, because they arrive with every pointer motion.
  if (event != FL_DRAG && event != FL_MOVE)
  {
    kelvixPaneTrace(<< "Fl_VTK_Window::handle( " << event << " = " << GetEventAsString(event) << " )");
  }
  // Until both VTK objects exist and the window is shown, FLTK's own handling applies.
  if (GetInteractor() == nullptr || GetRenderWindow() == nullptr || !shown())
  {
    return Fl_Gl_Window::handle(event);
  }
  // What the window does itself, whether or not the interactor listens.
  if (event == FL_ENTER && window() != nullptr)
  {
    take_focus();
  }
  // The first show renders once, before any other render has taken place.
  if (event == FL_SHOW && RenderWindow->GetNeverRendered())
  {
    RenderWindow->Render();
  }
  // A disabled interactor gets no events; FLTK handles them instead.
  if (Interactor->GetEnabled() != 0)
  {
    const int used = PassToInteractor(event);
    if (used >= 0)
    {
      return used;
    }
  }
  return Fl_Gl_Window::handle(event);
}

const char *
Fl_VTK_Window::GetEventAsString(int event)
{
  static const char * const names[] = { "NO_EVENT",  "PUSH",     "RELEASE",   "ENTER",          "LEAVE",
                                        "DRAG",      "FOCUS",    "UNFOCUS",   "KEYDOWN",        "KEYUP",
                                        "CLOSE",     "MOVE",     "SHORTCUT",  "DEACTIVATE",     "ACTIVATE",
                                        "HIDE",      "SHOW",     "PASTE",     "SELECTIONCLEAR", "MOUSEWHEEL",
                                        "DND_ENTER", "DND_DRAG", "DND_LEAVE", "DND_RELEASE" };
  // The names follow FLTK's event numbers 0 to 23, so for example 19 gives "MOUSEWHEEL"; any other
  // number gives the unknown name.
  if (event < 0 || event >= static_cast<int>(sizeof(names) / sizeof(names[0])))
  {
    return "<UnknownEvent>";
  }
  return names[event];
}

// Finds the first mode Fl_Gl_Window::can_do accepts. Pass 0 keeps the requested buffering and pass
// 1 tries the opposite; within each pass stereo counts down from its request to 0, then
// multisampling. Example: doubleBuffer 1, stereo 1, multiSample 0 tries double+stereo, double,
// single+stereo, then single.
int
Fl_VTK_Window::desired_mode(int & doubleBuffer, int & stereo, int & multiSample)
{
  // A negative stereo request returns 0 without trying any mode.
  if (stereo < 0)
  {
    return 0;
  }
  auto candidate = [](int d, int s, int m) {
    int glMode = FL_RGB | FL_DEPTH;
    if (d != 0)
    {
      glMode |= FL_DOUBLE;
    }
    if (m > 0)
    {
      glMode |= FL_MULTISAMPLE;
    }
    if (s > 0)
    {
      glMode |= FL_STEREO;
    }
    return glMode;
  };
  for (int pass = 0; pass < 2; ++pass)
  {
    // Pass 1 flips the buffering: 0 becomes 1 and any other value becomes 0.
    const int d = pass == 0 ? doubleBuffer : (doubleBuffer == 0 ? 1 : 0);
    for (int s = stereo; s >= 0; --s)
    {
      for (int m = multiSample; m >= 0; --m)
      {
        const int glMode = candidate(d, s, m);
        if (Fl_Gl_Window::can_do(glMode))
        {
          // doubleBuffer and stereo are written back only when a fallback was needed; multiSample
          // is never written back.
          if (pass == 1)
          {
            doubleBuffer = d;
          }
          if (s == 0 && stereo != 0)
          {
            stereo = 0;
          }
          return glMode;
        }
      }
    }
  }
  // Returns 0 when no combination is supported.
  return 0;
}
