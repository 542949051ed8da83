#ifndef view3d_tests_ViewerFixture_h
#define view3d_tests_ViewerFixture_h

// Shared helpers of the window tests: a Viewer3D that keeps the frame it drew, a top-level FLTK
// window to hold it, an event sender and an event counter. The tests run under Xvfb.

#include "WaitFor.h"
#include "view3d/Viewer3D.h"
#include "../testing/FramePixels.h"

#include <vtkCallbackCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <array>
#include <memory>
#include <vector>

//! Reads every frame that VTK finishes, from the back buffer, before the render window swaps it onto
//! the screen.
class CapturingViewer : public Viewer3D
{
public:
  CapturingViewer(int x, int y, int w, int h, const char * label = nullptr)
      : Viewer3D(x, y, w, h, label)
  {}

  void
  draw() override
  {
    Viewer3D::draw();
    ++m_Draws;
  }

  //! Colour at display position (x, y), counted from the bottom-left corner as VTK does.
  std::array<int, 3>
  Pixel(int x, int y) const
  {
    return m_Frame.Pixel(x, y);
  }

  //! Display position of a world point, after the last render.
  std::array<int, 2>
  Project(double x, double y, double z)
  {
    vtkRenderer * renderer = GetDefaultRenderer();
    renderer->SetWorldPoint(x, y, z, 1.0);
    renderer->WorldToDisplay();
    const double * d = renderer->GetDisplayPoint();
    return { static_cast<int>(d[0] + 0.5), static_cast<int>(d[1] + 0.5) };
  }

  //! Redraws now and waits for the frame.
  void
  DrawNow()
  {
    const int before = m_Draws;
    redraw();
    WaitFor([&] { return m_Draws != before; });
  }

  int m_Draws = 0;

private:
  kelvixtest::FramePixels m_Frame{ GetRenderWindow() };
};

//! A top-level window holding one pane, shown and drawn once.
template<typename TViewer = CapturingViewer>
struct ShownViewer
{
  explicit ShownViewer(int size = 400)
  {
    window = std::make_unique<Fl_Window>(size + 20, size + 20, "view3d test");
    viewer = new TViewer(10, 10, size, size, "ImageViewer3D");
    window->end();
  }
  void
  Show()
  {
    window->show();
    WaitFor([&] { return viewer->shown() && viewer->GetInteractor()->GetEnabled(); });
  }
  std::unique_ptr<Fl_Window> window;
  TViewer *                  viewer = nullptr; // owned by the window
};

//! Delivers one FLTK event to a widget as the event loop would: position, modifier state and,
//! for a press or release, the mouse button.
inline void
Send(Fl_Widget * widget, int event, int x, int y, int button = 0, int state = 0)
{
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_state = state;
  if (button != 0)
  {
    Fl::e_keysym = FL_Button + button;
  }
  widget->handle(event);
}

//! Counts the times a VTK object raises one event.
struct Counter
{
  Counter(vtkObject * subject, unsigned long event)
  {
    command->SetCallback([](vtkObject *, unsigned long, void * data, void *) { ++*static_cast<int *>(data); });
    command->SetClientData(&count);
    subject->AddObserver(event, command);
  }
  int                        count = 0;
  vtkNew<vtkCallbackCommand> command;
};

#endif
