/*
 * Implements a VTK OpenGL render window that draws into an FLTK OpenGL window whose context FLTK
 * creates, owns and swaps. Two pointers track the window: FlWindow is the Fl_VTK_Window whose
 * geometry, cursor, label and visibility this class drives (deleted here only when OwnFlWindow is
 * set), and m_Drawable is the Fl_Gl_Window actually drawn into, which may be an adopted plain
 * Fl_Gl_Window with no FlWindow. Real rendering happens only between BeginDraw() and EndDraw(),
 * which the window's draw() brackets; BeginDraw initialises VTK once for each new context, and
 * Render() called elsewhere just asks FLTK for a redraw. Window, display and parent ids come from
 * FLTK's X11 layer, and visual modes go through Fl_VTK_Window::desired_mode.
 */
#include "view3d/vtkFLTKOpenGLRenderWindow.h"

#include "DebugTrace.h"
#include "GlModeNames.h"
#include "view3d/Fl_VTK_Window.h"
#include "view3d/vtkFLTKRenderWindowInteractor.h"

#include <vtkCommand.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtk_glew.h>

// X11 headers last: they define None, Success, Bool and friends.
#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Group.H>
#include <FL/x.H>
#include <GL/glx.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace
{
// True when the current context draws without graphics hardware (Mesa's llvmpipe and softpipe, and
// its older "Software Rasterizer").
bool
SoftwareRenderer()
{
  // glGetString needs a current context; a null answer (no context, or an error) counts as
  // hardware.
  const auto * name = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  if (name == nullptr)
  {
    return false;
  }
  const std::string renderer(name);
  // Substring match, so any renderer string containing one of these names counts as software.
  for (const char * software : { "llvmpipe", "softpipe", "Software Rasterizer" })
  {
    if (renderer.find(software) != std::string::npos)
    {
      return true;
    }
  }
  return false;
}
} // namespace

// The render window's traces name its source as the rest of the 3-D viewer's do.
#define kelvixWindowTrace(x) kelvixDebugTrace("Code/3DViewer/vtkFLTKOpenGLRenderWindow", x)

vtkFLTKOpenGLRenderWindow *
vtkFLTKOpenGLRenderWindow::New()
{
  // Same lookup as the factory's New(): a registry replacement is used only if it is of this type.
  if (vtkObject * made = vtkObjectFactory::CreateInstance("vtkFLTKOpenGLRenderWindow"))
  {
    if (auto * window = vtkFLTKOpenGLRenderWindow::SafeDownCast(made))
    {
      return window;
    }
    made->Delete();
  }
  auto * window = new vtkFLTKOpenGLRenderWindow;
  window->InitializeObjectBase();
  return window;
}

vtkFLTKOpenGLRenderWindow::vtkFLTKOpenGLRenderWindow()
{
  // FLTK owns the context; Frame() swaps its buffers.
  this->SetOwnContext(0);
  this->SetSupportsOpenGL(1);
}

vtkFLTKOpenGLRenderWindow::~vtkFLTKOpenGLRenderWindow()
{
  // VTK's resources are released while the window and its context still exist; the window is
  // deleted only afterwards.
  this->Finalize();
  if (FlWindow != nullptr)
  {
    // Both pointers are cleared before the delete, so any call back into this object during the
    // window's teardown finds no window.
    Fl_VTK_Window * window = FlWindow;
    FlWindow = nullptr;
    m_Drawable = nullptr;
    if (OwnFlWindow)
    {
      // Our own window holds borrowed pointers to us and to the interactor: detach it first.
      window->Detach();
      delete window;
    }
  }
  // Renderers keep a pointer to their render window; the base destructors detach them, but only
  // after this class's part is gone.
  vtkCollectionSimpleIterator it;
  this->Renderers->InitTraversal(it);
  while (vtkRenderer * renderer = this->Renderers->GetNextRenderer(it))
  {
    renderer->SetRenderWindow(nullptr);
  }
}

void
vtkFLTKOpenGLRenderWindow::SetFlWindow(Fl_VTK_Window * window)
{
  kelvixWindowTrace(<< "SetFlWindow(" << static_cast<void *>(window) << ")");
  // Returns early only when the window is already both the managed and the drawn-into window;
  // replacing an adopted drawable still goes through.
  if (window == FlWindow && window == m_Drawable)
  {
    return;
  }
  if (m_Drawable != nullptr && m_Drawable != window)
  {
    // Another context: VTK's resources of the old one cannot be used there.
    m_InitializedContext = nullptr;
  }
  FlWindow = window;
  m_Drawable = window;
  if (window == nullptr)
  {
    OwnFlWindow = 0;
  }
  // A cursor that was hidden stays hidden on the new window: HideCursor sets the flag again and
  // applies FL_CURSOR_NONE to FlWindow.
  if (CursorHidden)
  {
    CursorHidden = 0;
    HideCursor();
  }
  this->Modified();
}

void
vtkFLTKOpenGLRenderWindow::SetFlWindow(void * window)
{
  SetFlWindow(static_cast<Fl_VTK_Window *>(window));
}

Fl_VTK_Window *
vtkFLTKOpenGLRenderWindow::GetFlWindow()
{
  kelvixWindowTrace(<< "GetFlWindow(): returning " << static_cast<void *>(FlWindow));
  return FlWindow;
}

void
vtkFLTKOpenGLRenderWindow::SetFlParent(Fl_Group * parent)
{
  kelvixWindowTrace(<< "SetFlParent(" << static_cast<void *>(parent) << ")");
  // The parent can be set once; later calls report an error and keep the first one.
  if (FlParent != nullptr)
  {
    vtkErrorMacro(<< "FlParent is already set.");
    return;
  }
  FlParent = parent;
}

void
vtkFLTKOpenGLRenderWindow::SetFlParent(void * parent)
{
  SetFlParent(static_cast<Fl_Group *>(parent));
}

Fl_Group *
vtkFLTKOpenGLRenderWindow::GetFlParent()
{
  // The parent is taken lazily from the window's FLTK parent the first time it is asked for and
  // none was set.
  if (FlParent == nullptr && FlWindow != nullptr && FlWindow->parent() != nullptr)
  {
    SetFlParent(FlWindow->parent());
  }
  kelvixWindowTrace(<< "GetFlParent(): returning " << static_cast<void *>(FlParent));
  return FlParent;
}

void
vtkFLTKOpenGLRenderWindow::PrefFullScreen()
{
  kelvixWindowTrace(<< "PrefFullScreen()");
  // Only records whole-screen geometry without borders, from FLTK's screen size; SetFullScreen is
  // what changes the FLTK window.
  this->Position[0] = 0;
  this->Position[1] = 0;
  this->Size[0] = Fl::w();
  this->Size[1] = Fl::h();
  this->Borders = 0;
}

void
vtkFLTKOpenGLRenderWindow::AdoptWindow(Fl_Gl_Window * window)
{
  // An Fl_VTK_Window becomes both FlWindow and the drawable; any other Fl_Gl_Window is only drawn
  // into.
  if (auto * vtkWindow = dynamic_cast<Fl_VTK_Window *>(window))
  {
    SetFlWindow(vtkWindow);
    return;
  }
  if (window == m_Drawable)
  {
    return;
  }
  // Forgetting FlWindow makes WindowInitialize treat the render window as adopted, leaving showing
  // and geometry to the widget's owner.
  if (FlWindow != nullptr && FlWindow == m_Drawable)
  {
    FlWindow = nullptr;
  }
  m_Drawable = window;
  // Clearing the recorded context makes the next BeginDraw initialise VTK in the new window's
  // context.
  m_InitializedContext = nullptr;
}

void
vtkFLTKOpenGLRenderWindow::BeginDraw(Fl_Gl_Window * window)
{
  // Drawing from a different widget adopts it on the spot.
  if (window != m_Drawable)
  {
    m_Drawable = window;
    m_InitializedContext = nullptr;
  }
  this->Mapped = 1;
  this->Position[0] = window->x();
  this->Position[1] = window->y();
  if (this->Size[0] != window->w() || this->Size[1] != window->h())
  {
    // The base SetSize is called directly: this class's SetSize would try to resize the FLTK
    // window, which is being laid out during draw().
    this->vtkOpenGLRenderWindow::SetSize(window->w(), window->h());
  }
  // One initialisation per context: the pointer comparison skips the work on every later frame and
  // catches the new context FLTK makes after a hide.
  if (m_InitializedContext != window->context())
  {
    // A software renderer works out every sample of a multisampled frame itself: with VTK's eight
    // samples a pixel, a scene of 31 fibre bundles took it four seconds a frame instead of half a
    // second. Graphics hardware keeps them.
    if (SoftwareRenderer())
    {
      this->SetMultiSamples(0);
    }
    // A new context (first draw, or FLTK made a new one after a hide): VTK loads the OpenGL
    // functions and sets up its state and framebuffers in it.
    this->InitializeFromCurrentContext();
    m_InitializedContext = window->context();
  }
  // Set last, so Render() only renders for real once the context is initialised.
  m_Drawing = true;
}

void
vtkFLTKOpenGLRenderWindow::EndDraw()
{
  m_Drawing = false;
}

void
vtkFLTKOpenGLRenderWindow::ReleaseContext()
{
  // Does nothing when VTK was never initialised in a context; the caller must have that context
  // current, as Finalize ensures.
  if (m_InitializedContext != nullptr)
  {
    this->ReleaseGraphicsResources(this);
    m_InitializedContext = nullptr;
  }
}

void
vtkFLTKOpenGLRenderWindow::Render()
{
  kelvixWindowTrace(<< "Render() (subclass method)");
  // Inside the window's draw() the context is current and initialised, so VTK renders directly.
  if (m_Drawing)
  {
    this->vtkGenericOpenGLRenderWindow::Render();
    return;
  }
  // Outside the window's draw() the context may not be the window's current one, and FLTK would
  // not know that its picture changed: ask FLTK for a redraw instead, which renders from draw().
  if (m_Drawable == nullptr)
  {
    // With no window yet, one is created (or shown) first, so the redraw below has a target.
    WindowInitialize();
  }
  if (m_Drawable != nullptr)
  {
    m_Drawable->redraw();
  }
}

void
vtkFLTKOpenGLRenderWindow::MakeCurrent()
{
  kelvixWindowTrace(<< "MakeCurrent() (subclass method, " << (ForceMakeCurrent ? "is" : "not") << " forced, "
                    << (IsCurrent() ? "is" : "not")
                    << " current, context: " << (m_Drawable != nullptr ? m_Drawable->context() : nullptr) << ")");
  // An unshown window has no context to make current; whatever context is current stays so.
  if (m_Drawable == nullptr || !m_Drawable->shown())
  {
    return;
  }
  // Skips make_current when already current; ForceMakeCurrent overrides that for exactly one call
  // and is cleared afterwards.
  if (!ForceMakeCurrent && m_Drawable->context() != nullptr && IsCurrent())
  {
    return;
  }
  m_Drawable->make_current();
  ForceMakeCurrent = 0;
}

bool
vtkFLTKOpenGLRenderWindow::IsCurrent()
{
  // GLX-specific: FLTK's context pointer is compared with GLX's current context.
  return m_Drawable != nullptr && m_Drawable->context() != nullptr &&
         glXGetCurrentContext() == static_cast<GLXContext>(m_Drawable->context());
}

void
vtkFLTKOpenGLRenderWindow::Frame()
{
  kelvixWindowTrace(<< "Frame() (subclass method)");
  MakeCurrent();
  // VTK's own frame work: its framebuffer blitted to the window's back buffer.
  this->vtkGenericOpenGLRenderWindow::Frame();
  // Counts every Frame() call, including those where the window is not shown and nothing is
  // swapped.
  ++m_FrameCount;
  // The window drawn into is the Fl_VTK_Window or the widget adopted through SetWindowId(): the
  // volume viewer's frame is swapped as the pane's is.
  if (m_Drawable == nullptr || !m_Drawable->shown())
  {
    return;
  }
  // Buffers are swapped through FLTK only for a double-buffered, non-aborted frame with swapping
  // on; otherwise glFlush pushes the commands out.
  if (!this->AbortRender && this->DoubleBuffer && this->SwapBuffers)
  {
    m_Drawable->swap_buffers();
    kelvixWindowTrace(<< "Frame(): Fl_Gl_Window::swap_buffers()");
  }
  else
  {
    glFlush();
  }
}

void
vtkFLTKOpenGLRenderWindow::Start()
{
  kelvixWindowTrace(<< "Start() (subclass method)");
  // Without a drawable or a context there is nothing to bind; Initialize creates or shows a window
  // first.
  if (m_Drawable == nullptr || m_Drawable->context() == nullptr)
  {
    Initialize();
  }
  MakeCurrent();
  // VTK's own start binds its render framebuffer for the frame.
  this->vtkGenericOpenGLRenderWindow::Start();
}

void
vtkFLTKOpenGLRenderWindow::Initialize()
{
  kelvixWindowTrace(<< "Initialize()");
  // A shown drawable needs no set-up; WindowInitialize would show and re-layout it again.
  if (m_Drawable != nullptr && m_Drawable->shown())
  {
    return;
  }
  WindowInitialize();
}

void
vtkFLTKOpenGLRenderWindow::WindowInitialize()
{
  kelvixWindowTrace(<< "WindowInitialize()");
  // Fallbacks when no window exists yet: a negative position becomes 5 and a size below 1 becomes
  // 300, so Size (0,0) gives a 300 by 300 window.
  int x = this->Position[0] < 0 ? 5 : this->Position[0];
  int y = this->Position[1] < 0 ? 5 : this->Position[1];
  int w = this->Size[0] < 1 ? 300 : this->Size[0];
  int h = this->Size[1] < 1 ? 300 : this->Size[1];
  CheckDisplayConnection();
  if (m_Drawable != nullptr && FlWindow == nullptr)
  {
    // An adopted window: it is shown by its owner and draws us from its own draw().
    return;
  }
  if (FlWindow != nullptr)
  {
    // An existing FLTK window's geometry wins over the values stored here.
    x = FlWindow->x();
    y = FlWindow->y();
    w = FlWindow->w();
    h = FlWindow->h();
    if (FlParent != nullptr && FlWindow->parent() != FlParent)
    {
      FlParent->add(FlWindow);
    }
    if (FlWindow->GetRenderWindow() != this)
    {
      FlWindow->SetRenderWindow(this);
    }
    FlWindow->resize_(x, y, w, h);
    if (FlParent == nullptr && FlWindow->parent() != nullptr)
    {
      SetFlParent(FlWindow->parent());
    }
  }
  else
  {
    // Rendering with no window to draw into (a render window made inside a VTK class): make an
    // Fl_VTK_Window of our own. It is deleted with this render window.
    Fl_Group * current = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto * window = new Fl_VTK_Window(this, x, y, w, h, this->WindowName);
    Fl_Group::current(current);
    // A new FLTK window makes itself the current group; end() stops later widgets from landing in
    // it.
    window->end();
    // The window's references to us and to the interactor would keep both alive for ever; the
    // render window owns the window instead.
    window->BorrowReferences();
    FlWindow = window;
    m_Drawable = window;
    OwnFlWindow = 1;
    if (FlParent != nullptr)
    {
      FlParent->add(window);
    }
  }
  // The visual mode is applied before the window is shown, because FLTK picks the visual when the
  // window is first shown.
  GetDesiredVisualMode();
  FlWindow->border(this->Borders ? 1 : 0);
  if (FlParent != nullptr)
  {
    FlParent->show();
  }
  else
  {
    FlWindow->show();
  }
  // Pending FLTK events are processed so the window is mapped before the mapped state and geometry
  // are read back.
  Fl::check();
  this->Mapped = FlWindow->shown() ? 1 : 0;
  this->Position[0] = FlWindow->x();
  this->Position[1] = FlWindow->y();
  this->Size[0] = FlWindow->w();
  this->Size[1] = FlWindow->h();
}

void
vtkFLTKOpenGLRenderWindow::Finalize()
{
  kelvixWindowTrace(<< "Finalize()");
  // Resources are released only while a context exists, and that context is made current first so
  // VTK deletes its objects in the right one.
  if (m_Drawable != nullptr && m_Drawable->shown() && m_Drawable->context() != nullptr)
  {
    m_Drawable->make_current();
    ReleaseContext();
    // Waits for the deletions to finish before an owned window is hidden and FLTK drops the
    // context.
    glFinish();
    // Only a window this object created is hidden here; other windows are shown and hidden by
    // their owners.
    if (OwnFlWindow && FlWindow != nullptr && FlWindow->shown())
    {
      FlWindow->hide();
    }
  }
  // Cleared in every case, so the next draw initialises VTK afresh and the capability report is
  // rebuilt.
  m_InitializedContext = nullptr;
  Capabilities.clear();
}

void
vtkFLTKOpenGLRenderWindow::WindowRemap()
{
  kelvixWindowTrace(<< "WindowRemap() (subclass method)");
  // Finalize hides only an owned window; Initialize shows it again, or creates one when there is
  // none.
  Finalize();
  Initialize();
}

void
vtkFLTKOpenGLRenderWindow::SetForceMakeCurrent()
{
  kelvixWindowTrace(<< "SetForceMakeCurrent() (subclass method)");
  // Takes effect at the next MakeCurrent(), which clears it.
  ForceMakeCurrent = 1;
}

int
vtkFLTKOpenGLRenderWindow::SupportsOpenGL()
{
  kelvixWindowTrace(<< "SupportsOpenGL() (subclass method)");
  // FLTK's OpenGL window made the context VTK renders in; Mesa's llvmpipe and every current
  // driver give it OpenGL 3.2 or better.
  const int supported = 1;
  kelvixWindowTrace(<< "SupportsOpenGL(): returning " << supported);
  return supported;
}

vtkTypeBool
vtkFLTKOpenGLRenderWindow::IsDirect()
{
  kelvixWindowTrace(<< "IsDirect() (subclass method)");
  kelvixWindowTrace(<< "IsDirect(): returning " << UsingHardware);
  return UsingHardware;
}

const char *
vtkFLTKOpenGLRenderWindow::ReportCapabilities()
{
  kelvixWindowTrace(<< "ReportCapabilities() (subclass method)");
  // Without a shown window and a context there is nothing to query; a placeholder text is
  // returned.
  if (m_Drawable == nullptr || !m_Drawable->shown() || m_Drawable->context() == nullptr)
  {
    Capabilities = "no OpenGL context yet\n";
    return Capabilities.c_str();
  }
  MakeCurrent();
  // glGetString may give null: never copy through a fixed buffer.
  auto text = [](GLenum name) {
    const auto * value = reinterpret_cast<const char *>(glGetString(name));
    return std::string(value != nullptr ? value : "(unknown)");
  };
  // GL_EXTENSIONS is no name for glGetString in a core context: the list is read name by name.
  std::string extensions;
  GLint       count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  // glGetStringi is a function pointer loaded at VTK's initialisation; if it is missing, the list
  // stays empty, as it does when the count is 0.
  for (GLint i = 0; i < count && glGetStringi != nullptr; ++i)
  {
    if (const auto * name = reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))))
    {
      if (!extensions.empty())
      {
        extensions += ' ';
      }
      extensions += name;
    }
  }
  Capabilities = "OpenGL vendor string:  " + text(GL_VENDOR) + "\nOpenGL renderer string:  " + text(GL_RENDERER) +
                 "\nOpenGL version string:  " + text(GL_VERSION) + "\nOpenGL extensions:  " + extensions + "\n";
  return Capabilities.c_str();
}

vtkTypeBool
vtkFLTKOpenGLRenderWindow::GetEventPending()
{
  kelvixWindowTrace(<< "GetEventPending(): returning FALSE");
  // FLTK's event loop owns the events, so VTK's event-driven render aborts never trigger.
  return 0;
}

int
vtkFLTKOpenGLRenderWindow::GetDesiredVisualMode()
{
  // desired_mode may adjust double-buffering and stereo in place, and those two values are copied
  // back; the multisample count is not.
  int doubleBuffer = this->DoubleBuffer;
  int stereo = this->StereoCapableWindow;
  int multiSamples = this->MultiSamples;
  int glMode = Fl_VTK_Window::desired_mode(doubleBuffer, stereo, multiSamples);
  this->DoubleBuffer = doubleBuffer;
  this->StereoCapableWindow = stereo;
  // A mode of 0 is recorded as is and leaves the FLTK window's mode untouched.
  if (glMode == 0)
  {
    Mode = 0;
    kelvixWindowTrace(<< "GetDesiredVisualMode(): returning ( " << kelvix::GlModeNames(Mode) << " )");
    return 0;
  }
  // When FLTK has no visual for the wanted mode and a previous mode exists, that mode is reused if
  // it has a visual and is not -1; otherwise RGB, double-buffered, with depth. For example, Mode
  // -1 with an unsupported request gives FL_RGB | FL_DOUBLE | FL_DEPTH.
  if (!Fl::gl_visual(glMode) && Mode != 0)
  {
    glMode = (Mode != -1 && Fl::gl_visual(Mode)) ? Mode : (FL_RGB | FL_DOUBLE | FL_DEPTH);
  }
  if (FlWindow != nullptr && FlWindow->mode() != glMode)
  {
    FlWindow->mode(glMode);
    // The mode is read back from the window, so Mode records what FLTK holds rather than what was
    // asked for.
    glMode = FlWindow->mode();
  }
  Mode = glMode;
  kelvixWindowTrace(<< "GetDesiredVisualMode(): returning ( " << kelvix::GlModeNames(Mode) << " )");
  return Mode;
}

void
vtkFLTKOpenGLRenderWindow::CheckDisplayConnection()
{
  fl_open_display();
}

void
vtkFLTKOpenGLRenderWindow::SetDisplayId(void *)
{
  // FLTK's one display connection is the only one.
  CheckDisplayConnection();
}

void
vtkFLTKOpenGLRenderWindow::SetDisplayInfo(const char * name)
{
  // A null or empty name keeps FLTK's current display setting.
  if (name != nullptr && name[0] != '\0')
  {
    Fl::display(name);
  }
  CheckDisplayConnection();
}

vtkTypeBool
vtkFLTKOpenGLRenderWindow::GetMapped()
{
  // Derived from FLTK's shown state on each call; Modified() runs only when it changes.
  const vtkTypeBool mapped = (m_Drawable != nullptr && m_Drawable->shown()) ? 1 : 0;
  if (mapped != this->Mapped)
  {
    this->Mapped = mapped;
    this->Modified();
  }
  kelvixWindowTrace(<< "GetMapped() returning " << this->Mapped << ".");
  return this->Mapped;
}

void
vtkFLTKOpenGLRenderWindow::SetMapped(vtkTypeBool mapped)
{
  kelvixWindowTrace(<< "SetMapped(" << mapped << ") (subclass method)");
  if (mapped != this->Mapped)
  {
    this->Mapped = mapped;
    this->Modified();
  }
  if (FlWindow == nullptr)
  {
    // With no window, mapping creates and shows one through WindowRemap; unmapping has nothing to
    // hide.
    if (mapped)
    {
      WindowRemap();
    }
    return;
  }
  if (!mapped)
  {
    if (FlWindow->shown())
    {
      FlWindow->hide();
    }
    return;
  }
  if (FlWindow->shown())
  {
    return;
  }
  WindowRemap();
  if (!FlWindow->shown())
  {
    // A pane hidden inside a window that stayed shown: showing its parent does not show it again.
    FlWindow->show();
    Fl::check();
  }
  // Reflects what FLTK actually did, not the requested value.
  this->Mapped = FlWindow->shown() ? 1 : 0;
}

void
vtkFLTKOpenGLRenderWindow::SetStereoCapableWindow(vtkTypeBool capable)
{
  if (capable == this->StereoCapableWindow)
  {
    return;
  }
  // GetMapped refreshes the flag; a stereo visual can only be chosen before the window is first
  // shown.
  if (GetMapped())
  {
    vtkWarningMacro(<< "Requesting StereoCapableWindow must be performed before a window is realized, i.e. "
                       "before a render.");
    return;
  }
  kelvixWindowTrace(<< " setting StereoCapableWindow to " << capable << ".");
  this->StereoCapableWindow = capable;
  this->Modified();
}

void
vtkFLTKOpenGLRenderWindow::SetShowWindow(bool)
{
  // The FLTK window is shown and hidden by its owner, or by SetMapped.
}

void
vtkFLTKOpenGLRenderWindow::SetUseOffScreenBuffers(bool offScreen)
{
  kelvixWindowTrace(<< "SetOffScreenRendering( " << offScreen << " )");
}

// FLTK creates the X window when the FLTK window is shown, so there is nothing to create here.
void
vtkFLTKOpenGLRenderWindow::CreateAWindow()
{}

// The FLTK window is hidden or deleted by Finalize, the destructor or its owner.
void
vtkFLTKOpenGLRenderWindow::DestroyWindow()
{}

void
vtkFLTKOpenGLRenderWindow::SetWindowId(void * id)
{
  kelvixWindowTrace(<< "SetWindowId(" << id << ")");
  CheckDisplayConnection();
  // fl_find maps an X window id to the FLTK window that manages it; the dynamic_cast also rejects
  // windows that are not OpenGL windows.
  Fl_Window * found = fl_find(reinterpret_cast<Window>(id));
  auto *      glWindow = dynamic_cast<Fl_Gl_Window *>(found);
  if (glWindow == nullptr)
  {
    vtkWarningMacro(<< "SetWindowId(): Fl_Window corresponding to window ID ( " << id << " ) not found.");
    return;
  }
  if (glWindow != m_Drawable)
  {
    // Adopt it: the window's own draw() brackets our render with BeginDraw()/EndDraw().
    AdoptWindow(glWindow);
  }
}

void
vtkFLTKOpenGLRenderWindow::SetParentId(void * id)
{
  kelvixWindowTrace(<< "SetParentId(" << id << ")");
  CheckDisplayConnection();
  Fl_Window * found = fl_find(reinterpret_cast<Window>(id));
  if (found == nullptr)
  {
    vtkWarningMacro(<< "SetParentId(): Fl_Window corresponding to window ID ( " << id << " ) not found.");
    return;
  }
  SetFlParent(found);
}

void *
vtkFLTKOpenGLRenderWindow::GetGenericDisplayId()
{
  CheckDisplayConnection();
  return fl_display;
}

void *
vtkFLTKOpenGLRenderWindow::GetGenericWindowId()
{
  // An X window id exists only while the FLTK window is shown; null otherwise.
  void * id = (m_Drawable != nullptr && m_Drawable->shown()) ? reinterpret_cast<void *>(fl_xid(m_Drawable)) : nullptr;
  kelvixWindowTrace(<< "GetGenericWindowId(): returning " << id);
  return id;
}

void *
vtkFLTKOpenGLRenderWindow::GetGenericParentId()
{
  Fl_Group *  parent = GetFlParent();
  // as_window() is null for a parent that is a plain group, which gets a warning and no id.
  Fl_Window * window = parent != nullptr ? parent->as_window() : nullptr;
  if (window == nullptr)
  {
    vtkWarningMacro(<< "GetGenericParentId(): Parent (" << static_cast<void *>(parent)
                    << ") is not a Fl_Window subclass.");
    return nullptr;
  }
  void * id = window->shown() ? reinterpret_cast<void *>(fl_xid(window)) : nullptr;
  kelvixWindowTrace(<< "GetGenericParentId(): returning " << id);
  return id;
}

void *
vtkFLTKOpenGLRenderWindow::GetGenericContext()
{
  void * context = m_Drawable != nullptr ? m_Drawable->context() : nullptr;
  kelvixWindowTrace(<< "GetGenericContext()  returning " << context);
  return context;
}

void *
vtkFLTKOpenGLRenderWindow::GetGenericDrawable()
{
  void * id = (m_Drawable != nullptr && m_Drawable->shown()) ? reinterpret_cast<void *>(fl_xid(m_Drawable)) : nullptr;
  kelvixWindowTrace(<< "GetGenericDrawable(): returning " << id);
  return id;
}

void
vtkFLTKOpenGLRenderWindow::SetWindowInfo(const char * info)
{
  long handle = 0;
  // Reads a decimal number; null or unparsable text becomes handle 0, which SetWindowId then looks
  // up like any other id.
  if (info == nullptr || std::sscanf(info, "%ld", &handle) != 1)
  {
    handle = 0;
  }
  SetWindowId(reinterpret_cast<void *>(handle));
}

void
vtkFLTKOpenGLRenderWindow::SetParentInfo(const char * info)
{
  long handle = 0;
  if (info == nullptr || std::sscanf(info, "%ld", &handle) != 1)
  {
    handle = 0;
  }
  SetParentId(reinterpret_cast<void *>(handle));
}

void
vtkFLTKOpenGLRenderWindow::SetNextWindowId(void *)
{
  vtkWarningMacro(<< "SetNextWindowId() not implemented.");
}

void
vtkFLTKOpenGLRenderWindow::SetNextWindowInfo(const char * info)
{
  long handle = 0;
  if (info == nullptr || std::sscanf(info, "%ld", &handle) != 1)
  {
    handle = 0;
  }
  SetNextWindowId(reinterpret_cast<void *>(handle));
}

int *
vtkFLTKOpenGLRenderWindow::GetPosition()
{
  // The stored position follows the FLTK window, which may have been moved by the user or the
  // window manager.
  if (FlWindow != nullptr && (FlWindow->x() != this->Position[0] || FlWindow->y() != this->Position[1]))
  {
    this->Position[0] = FlWindow->x();
    this->Position[1] = FlWindow->y();
    this->Modified();
  }
  kelvixWindowTrace(<< "GetPosition(): returning (" << this->Position[0] << "," << this->Position[1] << ")");
  return this->Position;
}

void
vtkFLTKOpenGLRenderWindow::SetPosition(int x, int y)
{
  kelvixWindowTrace(<< "SetPosition(" << x << "," << y << ")");
  if (x != this->Position[0] || y != this->Position[1])
  {
    this->Position[0] = x;
    this->Position[1] = y;
    this->Modified();
  }
  // The FLTK window is moved only outside its draw(); Fl::check lets a shown window apply the
  // move.
  if (FlWindow != nullptr && !m_Drawing && (FlWindow->x() != x || FlWindow->y() != y))
  {
    FlWindow->resize_(x, y, FlWindow->w(), FlWindow->h());
    if (FlWindow->shown())
    {
      Fl::check();
    }
  }
}

int *
vtkFLTKOpenGLRenderWindow::GetSize()
{
  if (FlWindow != nullptr && (FlWindow->w() != this->Size[0] || FlWindow->h() != this->Size[1]))
  {
    this->Size[0] = FlWindow->w();
    this->Size[1] = FlWindow->h();
    this->Modified();
  }
  // Returns the base class's Size array, now in step with the FLTK window.
  return this->vtkOpenGLRenderWindow::GetSize();
}

void
vtkFLTKOpenGLRenderWindow::SetSize(int w, int h)
{
  kelvixWindowTrace(<< "SetSize(" << w << "," << h << ") (subclass method)");
  if (w != this->Size[0] || h != this->Size[1])
  {
    this->vtkOpenGLRenderWindow::SetSize(w, h);
  }
  // Never resize the FLTK window from inside its own draw(): FLTK is laying it out.
  if (FlWindow != nullptr && !m_Drawing && (FlWindow->w() != w || FlWindow->h() != h))
  {
    FlWindow->resize_(FlWindow->x(), FlWindow->y(), w, h);
    if (FlWindow->shown())
    {
      // Fl::flush makes a shown window apply the new size before its position is read back.
      Fl::flush();
    }
    this->Position[0] = FlWindow->x();
    this->Position[1] = FlWindow->y();
  }
}

int *
vtkFLTKOpenGLRenderWindow::GetScreenSize()
{
  CheckDisplayConnection();
  ScreenSize[0] = Fl::w();
  ScreenSize[1] = Fl::h();
  kelvixWindowTrace(<< "GetScreenSize(): returning (" << ScreenSize[0] << "," << ScreenSize[1] << ")");
  return ScreenSize;
}

void
vtkFLTKOpenGLRenderWindow::SetWindowName(const char * name)
{
  // copy_label gives FLTK its own copy of the name, independent of later changes to WindowName.
  this->vtkOpenGLRenderWindow::SetWindowName(name);
  if (FlWindow != nullptr)
  {
    FlWindow->copy_label(this->WindowName);
  }
}

void
vtkFLTKOpenGLRenderWindow::HideCursor()
{
  kelvixWindowTrace(<< "HideCursor()");
  CursorHidden = 1;
  if (FlWindow != nullptr)
  {
    FlWindow->cursor(FL_CURSOR_NONE);
  }
}

void
vtkFLTKOpenGLRenderWindow::ShowCursor()
{
  kelvixWindowTrace(<< "ShowCursor()");
  CursorHidden = 0;
  ApplyCursor();
}

void
vtkFLTKOpenGLRenderWindow::SetCurrentCursor(int shape)
{
  kelvixWindowTrace(<< "SetCurrentCursor(" << shape << ") (subclass method)");
  // InvokeEvent returns nonzero when an observer aborted the event; such an observer handles the
  // cursor itself and FLTK's cursor is left alone.
  if (this->InvokeEvent(vtkCommand::CursorChangedEvent, &shape))
  {
    return;
  }
  this->vtkRenderWindow::SetCurrentCursor(shape);
  ApplyCursor();
}

void
vtkFLTKOpenGLRenderWindow::ApplyCursor()
{
  if (FlWindow == nullptr || CursorHidden)
  {
    return;
  }
  // Indexed by VTK's cursor numbers 0 to 8: 2 (north-east) and 4 (south-west) share FLTK's NESW
  // arrow, 3 and 5 share NWSE; larger numbers leave the cursor unchanged.
  static const Fl_Cursor cursors[] = { FL_CURSOR_DEFAULT, FL_CURSOR_ARROW, FL_CURSOR_NESW,
                                       FL_CURSOR_NWSE,    FL_CURSOR_NESW,  FL_CURSOR_NWSE,
                                       FL_CURSOR_NS,      FL_CURSOR_WE,    FL_CURSOR_MOVE };
  const int              shape = this->CurrentCursor;
  if (shape >= 0 && shape <= 8)
  {
    FlWindow->cursor(cursors[shape], FL_BLACK, FL_WHITE);
  }
}

void
vtkFLTKOpenGLRenderWindow::SetFullScreen(vtkTypeBool fullScreen)
{
  kelvixWindowTrace(<< "SetFullScreen(" << fullScreen << ") (subclass method)");
  if (fullScreen == this->FullScreen)
  {
    return;
  }
  // An unmapped window only records the preferred whole-screen geometry and returns.
  if (!this->Mapped)
  {
    PrefFullScreen();
    return;
  }
  this->FullScreen = fullScreen;
  if (FlWindow != nullptr)
  {
    if (fullScreen)
    {
      // Geometry and border are saved in OldScreen so leaving full screen can restore them.
      this->OldScreen[0] = FlWindow->x();
      this->OldScreen[1] = FlWindow->y();
      this->OldScreen[2] = FlWindow->w();
      this->OldScreen[3] = FlWindow->h();
      this->OldScreen[4] = FlWindow->border();
      PrefFullScreen();
      if (!FlWindow->take_focus())
      {
        vtkWarningMacro(<< "SetFullScreen(): Failed to take focus before going to FullScreen!");
      }
      FlWindow->fullscreen();
    }
    else
    {
      FlWindow->fullscreen_off(this->OldScreen[0], this->OldScreen[1], this->OldScreen[2], this->OldScreen[3]);
      FlWindow->border(this->OldScreen[4]);
    }
  }
  this->Modified();
}

void
vtkFLTKOpenGLRenderWindow::SetBorders(vtkTypeBool borders)
{
  if (borders == this->Borders)
  {
    return;
  }
  kelvixWindowTrace(<< " setting Borders to " << borders << ".");
  if (FlWindow != nullptr)
  {
    FlWindow->border(borders ? 1 : 0);
    // The border is read back: FLTK may refuse the change once the window is shown, in which case
    // Borders keeps its old value.
    if ((FlWindow->border() != 0) != (borders != 0))
    {
      vtkWarningMacro(<< "Border change request failed. This must usually be performed before a window has been "
                         "realized.");
      return;
    }
  }
  this->Borders = borders;
  this->Modified();
}

void
vtkFLTKOpenGLRenderWindow::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "FlParent:           " << static_cast<void *>(FlParent) << "\n";
  os << indent << "FlWindow:           " << static_cast<void *>(FlWindow) << "\n";
  os << indent << "Mode:               ( " << kelvix::GlModeNames(Mode) << " )\n";
  os << indent << "OwnFlWindow:        " << (OwnFlWindow ? "Yes" : "No") << "\n";
  os << indent << "ScreenSize:         ( " << ScreenSize[0] << ", " << ScreenSize[1] << " )\n";
  os << indent << "CursorHidden:        " << (CursorHidden ? "Yes" : "No") << "\n";
  os << indent << "ForceMakeCurrent:    " << (ForceMakeCurrent ? "Yes" : "No") << "\n";
  os << indent << "UsingHardware:       " << (UsingHardware ? "Yes" : "No") << "\n";
  os << indent << "Capabilities:       \n\"" << Capabilities << "\"\n";
}
