// The debug traces of the pane, its render window, its interactor and the glyph probe plane: written
// through VTK's output window in VTK's debug form while the object's debug flag is on, and not at all
// while it is off. The render window's swap of each frame, in the pane and in the volume viewer, is
// followed by its trace and by the swaps the program makes; with buffer swapping off, nothing swaps. The capability
// report lists the OpenGL extensions of a core context as well.

#include "WaitFor.h"
#include "ViewerFixture.h"

#include "view3d/PlaneWidget.h"
#include "view3d/fltkVTKImageViewer.h"
#include "view3d/vtkFLTKOpenGLRenderWindow.h"
#include "view3d/vtkFLTKRenderWindowInteractor.h"
#include "view3d/vtkFlRenderWindowInteractor.h"

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkProperty.h>
#include <vtkRendererCollection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// X11 last: it defines None, which GoogleTest uses as a name.
#include "../testing/OffScreenWindows.h"
#include <FL/x.H>
#include <GL/glx.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace
{
//! Buffer swaps made so far, by drawable.
std::map<GLXDrawable, int> &
Swaps()
{
  static std::map<GLXDrawable, int> swaps;
  return swaps;
}
} // namespace

// Every buffer swap of this program, FLTK's and VTK's alike, passes here on its way to the OpenGL
// library, so that a test sees how often each window was swapped.
extern "C" void
glXSwapBuffers(Display * display, GLXDrawable drawable)
{
  using Swap = void (*)(Display *, GLXDrawable);
  static const auto next = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
  ++Swaps()[drawable];
  next(display, drawable);
}

namespace
{
//! While it lives, VTK's output window keeps the debug texts it is given instead of printing them.
class DebugTexts
{
public:
  DebugTexts()
      : m_Previous(vtkOutputWindow::GetInstance())
  {
    m_Previous->Register(nullptr);
    vtkOutputWindow::SetInstance(m_Window);
  }
  ~DebugTexts()
  {
    vtkOutputWindow::SetInstance(m_Previous);
    m_Previous->UnRegister(nullptr);
  }
  DebugTexts(const DebugTexts &) = delete;
  DebugTexts &
  operator=(const DebugTexts &) = delete;

  const std::vector<std::string> &
  Texts() const
  {
    return m_Window->texts;
  }

private:
  class Window : public vtkOutputWindow
  {
  public:
    static Window *
    New()
    {
      return new Window;
    }
    void
    DisplayDebugText(const char * text) override
    {
      texts.emplace_back(text);
    }
    std::vector<std::string> texts;
  };
  vtkOutputWindow * m_Previous;
  vtkNew<Window>    m_Window;
};

//! Whether one of `texts` holds `part`.
bool
Holds(const std::vector<std::string> & texts, const std::string & part)
{
  for (const auto & text : texts)
  {
    if (text.find(part) != std::string::npos)
    {
      return true;
    }
  }
  return false;
}

//! Whether one of `texts` is all of `form`.
bool
Matches(const std::vector<std::string> & texts, const std::regex & form)
{
  for (const auto & text : texts)
  {
    if (std::regex_match(text, form))
    {
      return true;
    }
  }
  return false;
}

std::string
Address(const void * pointer)
{
  std::ostringstream os;
  os << pointer;
  return os.str();
}

std::string
Handle(Fl_Window * window)
{
  return Address(reinterpret_cast<void *>(fl_xid(window)));
}

//! The colour that `window` shows at (x, y), counted from its top-left corner, as the X server holds
//! it: what is on the screen, not what is left in a back buffer.
std::array<int, 3>
OnScreen(Fl_Window * window, int x, int y)
{
  XSync(fl_display, False);
  XImage * image = XGetImage(fl_display, fl_xid(window), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr)
  {
    ADD_FAILURE() << "the window's pixels cannot be read";
    return { -1, -1, -1 };
  }
  const unsigned long pixel = XGetPixel(image, 0, 0);
  auto channel = [pixel](unsigned long mask) { return static_cast<int>((pixel & mask) / (mask & ~(mask << 1))); };
  const std::array<int, 3> rgb = { channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask) };
  XDestroyImage(image);
  return rgb;
}

//! Which of `texts` are `frame` or `swap`, in their order, as "frame" and "swap".
std::vector<std::string>
FramesAndSwaps(const std::vector<std::string> & texts, const std::string & frame, const std::string & swap)
{
  std::vector<std::string> sequence;
  for (const auto & text : texts)
  {
    if (text.find(frame) != std::string::npos)
    {
      sequence.emplace_back("frame");
    }
    if (text.find(swap) != std::string::npos)
    {
      sequence.emplace_back("swap");
    }
  }
  return sequence;
}

//! A shown pane, its render window, its interactor and a probe plane on it, all with the debug flag
//! `debug`, and the texts written while they go through a redraw and the calls whose traces are
//! checked.
struct TracedPane
{
  explicit TracedPane(int debug)
  {
    shown.Show();
    renderWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(shown.viewer->GetRenderWindow());
    interactor = vtkFLTKRenderWindowInteractor::SafeDownCast(shown.viewer->GetInteractor());
    if (renderWindow == nullptr || interactor == nullptr)
    {
      ADD_FAILURE() << "the pane's render window or interactor is not the FLTK one";
      return;
    }
    widget->SetInteractor(interactor);
    widget->SetDefaultRenderer(shown.viewer->GetDefaultRenderer());
    DebugTexts capture;
    shown.viewer->SetDebug(debug);
    renderWindow->SetDebug(debug);
    interactor->SetDebug(debug);
    widget->SetDebug(debug);
    renderer = shown.viewer->GetDefaultRenderer();
    camera = shown.viewer->GetDefaultCamera();
    renderers = shown.viewer->GetRenderers();
    shown.viewer->DrawNow();
    // Asking for the desired mode below may give the window a new visual, and so a new context.
    drawnContext = shown.viewer->context();
    renderWindow->SetForceMakeCurrent();
    renderWindow->MakeCurrent();
    renderWindow->MakeCurrent();
    renderWindow->IsDirect();
    renderWindow->SupportsOpenGL();
    renderWindow->GetDesiredVisualMode();
    renderWindow->GetGenericDrawable();
    renderWindow->GetGenericParentId();
    renderWindow->SetBorders(0);

    // The interactor's window and shell again, a new exit observer, and Start(), which hands the
    // event loop to an observer of StartEvent and so returns at once.
    interactor->SetWidget(interactor->GetWidget());
    interactor->SetTopLevelShell(interactor->GetTopLevelShell());
    interactor->SetExitObserver(exitObserver);
    vtkNew<vtkCallbackCommand> loop;
    const unsigned long        tag = interactor->AddObserver(vtkCommand::StartEvent, loop);
    interactor->Start();
    interactor->RemoveObserver(tag);

    widget->SetEnabled(1);
    widget->SetEnabled(0);
    widget->SetRepresentation(7);
    representation = widget->GetRepresentation();
    widget->NormalToZAxisOn();
    widget->GetNormalToYAxis();
    handleProperty = widget->GetHandleProperty();
    widget->SetPlaneProperty(planeProperty);

    texts = capture.Texts();
    shown.viewer->SetDebug(0);
    renderWindow->SetDebug(0);
    interactor->SetDebug(0);
    widget->SetDebug(0);
  }
  ShownViewer<>                   shown;
  vtkFLTKOpenGLRenderWindow *     renderWindow = nullptr;
  vtkFLTKRenderWindowInteractor * interactor = nullptr;
  vtkNew<vtkFLTKBreakLoop>        exitObserver;
  vtkNew<PlaneWidget>             widget;
  vtkNew<vtkProperty>             planeProperty;
  vtkRenderer *                   renderer = nullptr;
  vtkCamera *                     camera = nullptr;
  vtkRendererCollection *         renderers = nullptr;
  vtkProperty *                   handleProperty = nullptr;
  int                             representation = -1;
  void *                          drawnContext = nullptr;
  std::vector<std::string>        texts;
};
} // namespace

TEST(DebugTraces, NothingIsWrittenWhileDebugIsOff)
{
  TracedPane pane(0);
  EXPECT_TRUE(pane.texts.empty()) << pane.texts.front();
}

TEST(DebugTraces, PaneTracesItsSceneAndItsFlush)
{
  TracedPane        pane(1);
  const std::string fromPane = "Fl_VTK_Window (" + Address(pane.shown.viewer) + "): ";
  const std::string cases[] = {
    fromPane + "GetDefaultRenderer() returning " + Address(pane.renderer) + ".",
    fromPane + "GetDefaultCamera() returning " + Address(pane.camera) + ".",
    fromPane + "GetRenderers(): returning " + Address(pane.renderers),
    fromPane + "Fl_VTK_Window::flush()\n\tFl::damage(): ",
    // The state of the OpenGL window after the flush drew it.
    "\tcontext(): " + Address(pane.drawnContext) + "\n\tvalid(): YES\n\tshown(): YES\n\tvisible(): YES\n" +
      "\tmode(): ( FL_RGB | FL_DOUBLE | FL_DEPTH",
    " )\n\tcan_do(): YES",
  };
  for (const auto & expected : cases)
  {
    EXPECT_TRUE(Holds(pane.texts, expected)) << expected;
  }
  // VTK's debug form, with the pane's own source name.
  const std::regex form("Debug: In Code/3DViewer/Fl_VTK_Window, line [0-9]+\nFl_VTK_Window \\(0x[0-9a-f]+\\): "
                        "GetDefaultCamera\\(\\) returning 0x[0-9a-f]+\\.\n\n");
  EXPECT_TRUE(Matches(pane.texts, form));
}

TEST(DebugTraces, RenderWindowTracesItsContextVisualAndHandles)
{
  TracedPane        pane(1);
  const std::string window = "vtkFLTKOpenGLRenderWindow (" + Address(pane.renderWindow) + "): ";
  const std::string context = Address(pane.drawnContext);
  const std::string cases[] = {
    window + "Frame() (subclass method)",
    window + "Frame(): Fl_Gl_Window::swap_buffers()",
    window + "IsDirect() (subclass method)",
    window + "IsDirect(): returning 0",
    window + "SupportsOpenGL() (subclass method)",
    window + "SupportsOpenGL(): returning 1",
    window + "GetDesiredVisualMode(): returning ( FL_RGB | FL_DOUBLE | FL_DEPTH",
    window + "GetGenericDrawable(): returning " + Handle(pane.shown.viewer),
    window + "GetGenericParentId(): returning " + Handle(pane.shown.window.get()),
    window + " setting Borders to 0.",
  };
  for (const auto & expected : cases)
  {
    EXPECT_TRUE(Holds(pane.texts, expected)) << expected;
  }
  // A forced make-current, then one that finds the context current.
  const auto forced = std::find_if(pane.texts.begin(), pane.texts.end(), [&](const std::string & text) {
    return text.find(window + "SetForceMakeCurrent() (subclass method)") != std::string::npos;
  });
  ASSERT_GE(pane.texts.end() - forced, 3);
  EXPECT_NE(forced[1].find(window + "MakeCurrent() (subclass method, is forced, "), std::string::npos) << forced[1];
  EXPECT_NE(
    forced[2].find(window + "MakeCurrent() (subclass method, not forced, is current, context: " + context + ")"),
    std::string::npos)
    << forced[2];

  const std::regex form("Debug: In Code/3DViewer/vtkFLTKOpenGLRenderWindow, line [0-9]+\n"
                        "vtkFLTKOpenGLRenderWindow \\(0x[0-9a-f]+\\): IsDirect\\(\\): returning 0\n\n");
  EXPECT_TRUE(Matches(pane.texts, form));
}

TEST(DebugTraces, InteractorTracesItsWindowShellExitObserverAndStart)
{
  TracedPane        pane(1);
  const std::string interactor = "vtkFLTKRenderWindowInteractor (" + Address(pane.interactor) + "): ";
  const std::string cases[] = {
    interactor + " setting Widget to (Fl_VTK_Window *) " + Address(pane.shown.viewer),
    interactor + " setting TopLevelShell to (Fl_Window *) " + Address(pane.shown.window.get()),
    // VTK's object-setter form, whose own text names the class and address once more.
    interactor + interactor + "setting ExitObserver to " + Address(pane.exitObserver.GetPointer()),
    interactor + "Start() (subclass method)",
  };
  for (const auto & expected : cases)
  {
    EXPECT_TRUE(Holds(pane.texts, expected)) << expected;
  }
  const std::regex form("Debug: In Code/3DViewer/vtkFLTKRenderWindowInteractor, line [0-9]+\n"
                        "vtkFLTKRenderWindowInteractor \\(0x[0-9a-f]+\\): Start\\(\\) \\(subclass method\\)\n\n");
  EXPECT_TRUE(Matches(pane.texts, form));
}

TEST(DebugTraces, PlaneWidgetTracesEnablingAndItsAccessors)
{
  TracedPane        pane(1);
  const std::string widget = "PlaneWidget (" + Address(pane.widget.GetPointer()) + "): ";
  ASSERT_EQ(pane.representation, 3); // 7 clamped
  const std::string cases[] = {
    widget + "Enabling plane widget",
    widget + "Disabling plane widget",
    // VTK's set and get macros' texts, which name the class and address once more.
    widget + widget + "setting Representation to 7",
    widget + widget + "returning Representation of 3",
    widget + widget + "setting NormalToZAxis to 1",
    widget + widget + "returning NormalToYAxis of 0",
    widget + widget + "returning HandleProperty address " + Address(pane.handleProperty),
    widget + widget + "setting PlaneProperty to " + Address(pane.planeProperty.GetPointer()),
  };
  for (const auto & expected : cases)
  {
    EXPECT_TRUE(Holds(pane.texts, expected)) << expected;
  }
  const std::regex form("Debug: In Code/TensorGlyphs/PlaneWidget, line [0-9]+\n"
                        "PlaneWidget \\(0x[0-9a-f]+\\): Disabling plane widget\n\n");
  EXPECT_TRUE(Matches(pane.texts, form));
}

// A renderer asked for before the first render waits for the first flush, which says it hands it over.
TEST(DebugTraces, FlushSaysItHandsTheQueuedRendererOver)
{
  ShownViewer<> shown;
  vtkRenderer * queued = shown.viewer->GetDefaultRenderer();
  DebugTexts    capture;
  shown.viewer->SetDebug(1);
  shown.Show();
  shown.viewer->SetDebug(0);
  ASSERT_EQ(shown.viewer->GetRenderWindow()->GetRenderers()->GetFirstRenderer(), queued);
  EXPECT_TRUE(Holds(capture.Texts(),
                    "\tAdding QueuedRenderer (" + Address(queued) + ") to RenderWindow (" +
                      Address(shown.viewer->GetRenderWindow()) + ")"));
}

// The render window swaps each frame it finished onto the window, once, after drawing it: the screen
// shows every new picture, and nothing else swaps the frame a second time.
TEST(DebugTraces, RenderWindowSwapsEachFrameOnceOntoThePane)
{
  kelvixtest::KeepWindowContentsOffScreen();
  ShownViewer<> shown;
  shown.Show();
  auto * renderWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(shown.viewer->GetRenderWindow());
  ASSERT_NE(renderWindow, nullptr);
  const std::string window = "vtkFLTKOpenGLRenderWindow (" + Address(renderWindow) + "): ";
  const GLXDrawable drawable = fl_xid(shown.viewer);
  const int         x = shown.viewer->w() / 2, y = shown.viewer->h() / 2;
  for (const std::array<int, 3> & colour : { std::array<int, 3>{ 255, 0, 0 }, std::array<int, 3>{ 0, 0, 255 } })
  {
    shown.viewer->GetDefaultRenderer()->SetBackground(colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0);
    const int  swapsBefore = Swaps()[drawable];
    DebugTexts capture;
    renderWindow->SetDebug(1);
    shown.viewer->DrawNow();
    renderWindow->SetDebug(0);
    EXPECT_EQ(FramesAndSwaps(capture.Texts(),
                             window + "Frame() (subclass method)",
                             window + "Frame(): Fl_Gl_Window::swap_buffers()"),
              (std::vector<std::string>{ "frame", "swap" }));
    EXPECT_EQ(Swaps()[drawable] - swapsBefore, 1);
    EXPECT_EQ(OnScreen(shown.viewer, x, y), colour);
  }
}

// The render window swaps a frame onto the window only when buffer swapping is on: with it off, the
// frame is still rendered, but neither the render window nor the window's flush swaps anything, and
// the screen keeps the picture it showed until swapping is on again.
TEST(DebugTraces, RenderWindowSwapsOnlyWhenSwappingIsOn)
{
  kelvixtest::KeepWindowContentsOffScreen();
  ShownViewer<> shown;
  shown.Show();
  auto * renderWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(shown.viewer->GetRenderWindow());
  ASSERT_NE(renderWindow, nullptr);
  const std::string window = "vtkFLTKOpenGLRenderWindow (" + Address(renderWindow) + "): ";
  const GLXDrawable drawable = fl_xid(shown.viewer);
  const int         x = shown.viewer->w() / 2, y = shown.viewer->h() / 2;
  using Colour = std::array<int, 3>;
  const Colour red{ 255, 0, 0 }, blue{ 0, 0, 255 }, green{ 0, 255, 0 };
  const struct
  {
    bool                     swapping;
    Colour                   background;
    std::vector<std::string> traced; // frames and swaps, in order
    int                      swaps;
    Colour                   screen;
  } steps[] = {
    { true, red, { "frame", "swap" }, 1, red },
    { false, blue, { "frame" }, 0, red },
    { false, green, { "frame" }, 0, red },
    { true, green, { "frame", "swap" }, 1, green },
  };
  for (const auto & step : steps)
  {
    SCOPED_TRACE(std::string(step.swapping ? "on, " : "off, ") + std::to_string(step.background[0]) + " " +
                 std::to_string(step.background[1]) + " " + std::to_string(step.background[2]));
    renderWindow->SetSwapBuffers(step.swapping ? 1 : 0);
    shown.viewer->GetDefaultRenderer()->SetBackground(
      step.background[0] / 255.0, step.background[1] / 255.0, step.background[2] / 255.0);
    const int  swapsBefore = Swaps()[drawable];
    DebugTexts capture;
    renderWindow->SetDebug(1);
    shown.viewer->DrawNow();
    renderWindow->SetDebug(0);
    EXPECT_EQ(FramesAndSwaps(capture.Texts(),
                             window + "Frame() (subclass method)",
                             window + "Frame(): Fl_Gl_Window::swap_buffers()"),
              step.traced);
    EXPECT_EQ(Swaps()[drawable] - swapsBefore, step.swaps);
    EXPECT_EQ(OnScreen(shown.viewer, x, y), step.screen);
  }
}

// The volume viewer's render window draws into the viewer's own widget, whose native handle it is
// given, and swaps that widget as it swaps the pane.
TEST(DebugTraces, VolumeViewerFramesAreSwappedOntoItsWidget)
{
  kelvixtest::KeepWindowContentsOffScreen();
  auto   viewer = fltk::VTKImageViewer<float>::New();
  auto * renderWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(viewer->GetRenderWindow());
  ASSERT_NE(renderWindow, nullptr);
  viewer->GetRenderer()->SetBackground(0.0, 1.0, 0.0);
  Counter    frames(renderWindow, vtkCommand::EndEvent);
  DebugTexts capture;
  renderWindow->SetDebug(1);
  viewer->Show();
  ASSERT_TRUE(WaitFor([&] { return frames.count > 0; }));
  renderWindow->SetDebug(0);
  vtkFlRenderWindowInteractor * widget = viewer->fltkRenderWindowInteractor;
  EXPECT_TRUE(
    Holds(capture.Texts(),
          "vtkFLTKOpenGLRenderWindow (" + Address(renderWindow) + "): Frame(): Fl_Gl_Window::swap_buffers()"));
  EXPECT_EQ(Swaps()[fl_xid(widget)], frames.count);
  EXPECT_EQ(OnScreen(widget, widget->w() / 2, widget->h() / 2), (std::array<int, 3>{ 0, 255, 0 }));
  viewer->Hide();
}

// glGetString(GL_EXTENSIONS) is refused by a core context; the report reads the names one by one. What
// it lists is checked against what every Mesa context of this kind offers (VTK draws through these
// extensions), and its version line against the version numbers the context gives as integers.
TEST(vtkFLTKOpenGLRenderWindow, CapabilitiesListEveryExtensionOnOneLine)
{
  ShownViewer<> shown;
  shown.Show();
  auto * renderWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(shown.viewer->GetRenderWindow());
  ASSERT_NE(renderWindow, nullptr);
  const std::string report = renderWindow->ReportCapabilities();
  const std::string label = "\nOpenGL extensions:  ";
  const auto        at = report.find(label);
  ASSERT_NE(at, std::string::npos) << report;
  ASSERT_EQ(report.back(), '\n');
  EXPECT_EQ(report.compare(0, 23, "OpenGL vendor string:  "), 0) << report;

  std::istringstream    line(report.substr(at + label.size(), report.size() - 1 - at - label.size()));
  std::set<std::string> names;
  std::string           name;
  while (line >> name)
  {
    EXPECT_EQ(name.compare(0, 3, "GL_"), 0) << name;
    names.insert(name);
  }
  for (const char * offered : { "GL_ARB_vertex_buffer_object",
                                "GL_ARB_vertex_array_object",
                                "GL_ARB_framebuffer_object",
                                "GL_ARB_shader_objects" })
  {
    EXPECT_EQ(names.count(offered), 1u) << offered;
  }

  shown.viewer->make_current();
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  EXPECT_GE(std::make_pair(major, minor), std::make_pair(3, 2)) << "VTK draws through OpenGL 3.2 or later";
  const std::string version = "\nOpenGL version string:  " + std::to_string(major) + "." + std::to_string(minor);
  EXPECT_NE(report.find(version), std::string::npos) << report;
}
