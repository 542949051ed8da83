// FLTK events reaching the pane move its camera as the trackball style says; key commands,
// camera presets, the event translation itself and the interactor's FLTK timers.

#include "WaitFor.h"
#include "ViewerFixture.h"

#include "view3d/vtkFLTKRenderWindowInteractor.h"
#include "view3d/vtkInteractorStyleTrackballCamera2.h"

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkSphereSource.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
int
SendKey(Fl_Widget * widget, char key)
{
  // Static, so the text that Fl::e_text points at stays valid after SendKey returns and while the
  // widget reads it.
  static char text[2];
  text[0] = key;
  text[1] = '\0';
  Fl::e_keysym = key;
  Fl::e_text = text;
  Fl::e_length = 1;
  // Clearing the modifier state drops any FL_SHIFT or FL_CTRL left over from an earlier Send, so
  // the key arrives bare; the result is the widget's own handle() return, nonzero only if it used
  // the key.
  Fl::e_state = 0;
  return widget->handle(FL_KEYDOWN);
}

void
ExpectSameVector(const double * a, const double * b, double tolerance, const char * what)
{
  // Each component is checked and reported on its own, tagged with the caller's label and the
  // index, so a failure shows which axis is off.
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(a[i], b[i], tolerance) << what << " component " << i;
  }
}

// Records the VTK events raised on an interactor.
struct EventLog
{
  explicit EventLog(vtkObject * subject)
  {
    // The callback gets the log back through the client data set below and appends the event id,
    // so events lists ids in the order the subject raised them.
    command->SetCallback([](vtkObject *, unsigned long id, void * clientData, void *) {
      static_cast<EventLog *>(clientData)->events.push_back(id);
    });
    command->SetClientData(this);
    for (unsigned long id : { vtkCommand::LeftButtonPressEvent,
                              vtkCommand::LeftButtonReleaseEvent,
                              vtkCommand::MiddleButtonPressEvent,
                              vtkCommand::RightButtonPressEvent,
                              vtkCommand::MouseMoveEvent,
                              vtkCommand::KeyPressEvent,
                              vtkCommand::CharEvent,
                              vtkCommand::KeyReleaseEvent,
                              vtkCommand::MouseWheelForwardEvent })
    {
      // Priority 1.0 is above the default 0, so this observer runs before the style's
      // default-priority observers and records each event even if a later one stops it.
      subject->AddObserver(id, command, 1.0f);
    }
  }
  vtkNew<vtkCallbackCommand> command;
  std::vector<unsigned long> events;
};

// A pane with a sphere at the origin, the trackball style installed, shown and drawn.
struct TrackballScene
{
  // The whole scene is built before Show and the first DrawNow; the tests below take their camera
  // copies only after this first draw.
  TrackballScene()
  {
    sphere->SetRadius(5);
    mapper->SetInputConnection(sphere->GetOutputPort());
    actor->SetMapper(mapper);
    shown.viewer->AddViewProp(actor);
    shown.viewer->GetInteractor()->SetInteractorStyle(style);
    shown.viewer->ResetView();
    shown.Show();
    shown.viewer->DrawNow();
  }
  vtkCamera *
  Camera()
  {
    return shown.viewer->GetDefaultCamera();
  }

  // Declared first, so it is destroyed last, after the actor, mapper, source and style that it
  // shows and uses.
  ShownViewer<>                              shown;
  vtkNew<vtkSphereSource>                    sphere;
  vtkNew<vtkPolyDataMapper>                  mapper;
  vtkNew<vtkActor>                           actor;
  vtkNew<vtkInteractorStyleTrackballCamera2> style;
};
} // namespace

TEST(TrackballCamera2, LeftDragTurnsTheCameraByTheStyleAzimuth)
{
  TrackballScene    scene;
  vtkNew<vtkCamera> expected;
  // The expected camera starts as an exact copy, so after the drag only the style's rotation can
  // separate the two.
  expected->DeepCopy(scene.Camera());
  // 40 pixels across a 400-pixel pane: 40 x (-20 / 400) x MotionFactor 10 = -20 degrees.
  expected->Azimuth(-20.0);
  expected->OrthogonalizeViewUp();

  Send(scene.shown.viewer, FL_PUSH, 200, 200, 1);
  Send(scene.shown.viewer, FL_DRAG, 240, 200, 1);
  Send(scene.shown.viewer, FL_RELEASE, 240, 200, 1);

  ExpectSameVector(scene.Camera()->GetPosition(), expected->GetPosition(), 1e-6, "position");
  ExpectSameVector(scene.Camera()->GetFocalPoint(), expected->GetFocalPoint(), 1e-6, "focal point");
  // After the release the style holds no motion, so a later drag starts from scratch.
  EXPECT_EQ(scene.style->GetState(), VTKIS_NONE);
}

TEST(TrackballCamera2, WheelDolliesAndComesBack)
{
  TrackballScene scene;
  const double   before = scene.Camera()->GetDistance();
  // FLTK reports a wheel step away from the user as a negative e_dy.
  Fl::e_dy = -1; // wheel forward
  Send(scene.shown.viewer, FL_MOUSEWHEEL, 200, 200);
  // 1.21 is 1.1 squared: one wheel step dollies by the same base 1.1 that the dolly test below
  // uses, with exponent 2.
  EXPECT_NEAR(scene.Camera()->GetDistance(), before / 1.21, 1e-6 * before);
  Fl::e_dy = 1;
  Send(scene.shown.viewer, FL_MOUSEWHEEL, 200, 200);
  // The backward step divides by the same factor, so one step each way restores the distance.
  EXPECT_NEAR(scene.Camera()->GetDistance(), before, 1e-6 * before);
}

TEST(TrackballCamera2, MiddleDragPointsTheCameraWhereItStands)
{
  TrackballScene    scene;
  vtkNew<vtkCamera> expected;
  expected->DeepCopy(scene.Camera());
  // dx 20: yaw 20 x (-4 / 400) x 10 = -2 degrees; dy 10 (upwards): pitch 10 x (4 / 400) x 10 = 1.
  expected->Yaw(-2.0);
  expected->Pitch(1.0);
  expected->OrthogonalizeViewUp();

  Send(scene.shown.viewer, FL_PUSH, 200, 200, 2);
  Send(scene.shown.viewer, FL_DRAG, 220, 190, 2);
  Send(scene.shown.viewer, FL_RELEASE, 220, 190, 2);

  ExpectSameVector(scene.Camera()->GetPosition(), expected->GetPosition(), 1e-6, "position");
  ExpectSameVector(scene.Camera()->GetFocalPoint(), expected->GetFocalPoint(), 1e-6, "focal point");
}

TEST(TrackballCamera2, StateIsChosenAtThePress)
{
  TrackballScene scene;
  const double   before = scene.Camera()->GetDistance();
  // The direction is copied into an array because GetDirectionOfProjection returns a pointer into
  // the camera, whose values the drag below changes.
  const double   direction[3] = { scene.Camera()->GetDirectionOfProjection()[0],
                                  scene.Camera()->GetDirectionOfProjection()[1],
                                  scene.Camera()->GetDirectionOfProjection()[2] };
  // Shift and Control at the press: dolly; letting go of Shift during the drag changes nothing.
  Send(scene.shown.viewer, FL_PUSH, 200, 200, 1, FL_SHIFT | FL_CTRL);
  EXPECT_EQ(scene.style->GetState(), VTKIS_DOLLY);
  Send(scene.shown.viewer, FL_DRAG, 200, 180, 1, FL_CTRL);
  EXPECT_EQ(scene.style->GetState(), VTKIS_DOLLY);
  // A second button during the motion starts nothing, and its release ends nothing.
  Send(scene.shown.viewer, FL_PUSH, 200, 180, 2, FL_CTRL);
  Send(scene.shown.viewer, FL_RELEASE, 200, 180, 2, FL_CTRL);
  EXPECT_EQ(scene.style->GetState(), VTKIS_DOLLY);
  Send(scene.shown.viewer, FL_RELEASE, 200, 180, 1);
  EXPECT_EQ(scene.style->GetState(), VTKIS_NONE);

  // 20 pixels up over a centre row of 200: 1.1^(10 x 20 / 200) = 1.1 closer.
  EXPECT_NEAR(scene.Camera()->GetDistance(), before / 1.1, 1e-3);
  // A dolly moves the camera along its line of sight, so the direction is unchanged to within
  // rounding.
  ExpectSameVector(scene.Camera()->GetDirectionOfProjection(), direction, 1e-9, "direction");
}

TEST(TrackballCamera2, KeyRResetsTheCameraAndKeysAreNotUsedUp)
{
  TrackballScene    scene;
  vtkNew<vtkCamera> reset;
  reset->DeepCopy(scene.Camera());
  // Both distance and focal point are moved away from the copy, so the reset is seen in each.
  scene.Camera()->Dolly(3.0);
  scene.Camera()->SetFocalPoint(4, 4, 4);

  // The return of 0 is the point: the window handles 'r' but does not consume it, so FLTK may
  // still offer the key elsewhere.
  EXPECT_EQ(SendKey(scene.shown.viewer, 'r'), 0);
  ExpectSameVector(scene.Camera()->GetFocalPoint(), reset->GetFocalPoint(), 1e-6, "focal point");
  EXPECT_NEAR(scene.Camera()->GetDistance(), reset->GetDistance(), 1e-6);
}

TEST(Viewer3D, CameraPresetsLookAlongTheirAxes)
{
  TrackballScene scene; // a sphere of radius 5 at the origin: bounds -5 to 5 on every axis
  struct Preset
  {
    unsigned int view;
    const char * button;
    double       direction[3];
    double       viewUp[3];
  };
  // Each row gives the view index, the label used in failure messages, the expected direction of
  // projection and the expected view-up.
  const Preset presets[] = {
    { 0, "A", { 0, 1, 0 }, { 0, 0, 1 } },  { 1, "P", { 0, -1, 0 }, { 0, 0, 1 } }, { 2, "L", { 1, 0, 0 }, { 0, 0, 1 } },
    { 3, "R", { -1, 0, 0 }, { 0, 0, 1 } }, { 4, "I", { 0, 0, 1 }, { 0, 1, 0 } },  { 5, "S", { 0, 0, -1 }, { 0, 1, 0 } },
  };
  for (const Preset & preset : presets)
  {
    scene.shown.viewer->SetView(preset.view);
    ExpectSameVector(scene.Camera()->GetDirectionOfProjection(), preset.direction, 1e-6, preset.button);
    ExpectSameVector(scene.Camera()->GetViewUp(), preset.viewUp, 1e-6, preset.button);
  }
  vtkNew<vtkCamera> before;
  before->DeepCopy(scene.Camera());
  // Index 6 is past the six presets; the tolerance of 0 demands that the camera position stays
  // exactly where it was.
  scene.shown.viewer->SetView(6);
  ExpectSameVector(scene.Camera()->GetPosition(), before->GetPosition(), 0, "view 6");
}

TEST(Fl_VTK_Window, TranslatesFltkEventsForTheInteractor)
{
  ShownViewer<>   shown;
  Fl_VTK_Window * window = shown.viewer;
  EventLog        log(window->GetInteractor());

  // Before the first draw the interactor is not enabled: no VTK event.
  Send(window, FL_PUSH, 10, 10, 1);
  EXPECT_TRUE(log.events.empty());

  shown.Show();
  vtkRenderWindowInteractor * interactor = window->GetInteractor();
  ASSERT_TRUE(interactor->GetEnabled());
  // FLTK counts rows from the top and VTK from the bottom, so the window maps FLTK y to h - 1 - y:
  // with h = 400, row 399 becomes 0 and row 0 becomes 399.
  const int h = interactor->GetSize()[1];
  ASSERT_EQ(h, 400);

  Send(window, FL_PUSH, 0, h - 1, 1, FL_CTRL);
  EXPECT_EQ(interactor->GetEventPosition()[1], 0) << "bottom row";
  // The control flag is passed through as the FL_CTRL bit value, not as 1.
  EXPECT_EQ(interactor->GetControlKey(), FL_CTRL);
  Send(window, FL_RELEASE, 0, 0, 1);
  EXPECT_EQ(interactor->GetEventPosition()[1], h - 1) << "top row";
  EXPECT_EQ((std::vector<unsigned long>{ vtkCommand::LeftButtonPressEvent, vtkCommand::LeftButtonReleaseEvent }),
            log.events);

  log.events.clear();
  // Setting the keysym by hand and calling handle directly makes this a push of button 4 with no
  // Send; the window still claims it by returning 1.
  Fl::e_keysym = FL_Button + 4;
  EXPECT_EQ(window->handle(FL_PUSH), 1);
  EXPECT_TRUE(log.events.empty()) << "button 4 raises nothing";

  EXPECT_EQ(SendKey(window, 'k'), 0);
  // A key down raises both a key press and a char event; no key release follows until a key up.
  EXPECT_EQ((std::vector<unsigned long>{ vtkCommand::KeyPressEvent, vtkCommand::CharEvent }), log.events);
  EXPECT_EQ(interactor->GetKeyCode(), 'k');

  EXPECT_STREQ(Fl_VTK_Window::GetEventAsString(-1), "<UnknownEvent>");
  EXPECT_STREQ(Fl_VTK_Window::GetEventAsString(24), "<UnknownEvent>");
  // 19 is FLTK's FL_MOUSEWHEEL; -1 and 24 fall outside the names the window knows.
  EXPECT_STREQ(Fl_VTK_Window::GetEventAsString(19), "MOUSEWHEEL");
  EXPECT_STREQ(window->GetClassName(), "Fl_VTK_Window");
}

TEST(vtkFLTKRenderWindowInteractor, TimersAreFltkTimeouts)
{
  ShownViewer<> shown;
  shown.Show();
  auto * interactor = vtkFLTKRenderWindowInteractor::SafeDownCast(shown.viewer->GetInteractor());
  ASSERT_NE(interactor, nullptr);

  std::vector<int>           fired;
  vtkNew<vtkCallbackCommand> onTimer;
  onTimer->SetClientData(&fired);
  onTimer->SetCallback([](vtkObject *, unsigned long, void * clientData, void * callData) {
    // The timer id reaches observers through the call data; -1 is recorded for a timer event that
    // carries none.
    static_cast<std::vector<int> *>(clientData)->push_back(callData ? *static_cast<int *>(callData) : -1);
  });
  interactor->AddObserver(vtkCommand::TimerEvent, onTimer);

  // WaitFor keeps the FLTK loop running until the predicate holds, so timeouts get a chance to
  // fire.
  auto      waitFor = [&](size_t count) { WaitFor([&] { return fired.size() >= count; }); };
  const int repeating = interactor->CreateRepeatingTimer(10);
  waitFor(3);
  EXPECT_GE(fired.size(), 3u);
  // The first firing carries the id that CreateRepeatingTimer returned.
  EXPECT_EQ(fired.front(), repeating);
  interactor->DestroyTimer(repeating);
  EXPECT_EQ(interactor->GetNumberOfPendingTimers(), 0);
  fired.clear();

  const int oneShot = interactor->CreateOneShotTimer(10);
  waitFor(1);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired.front(), oneShot);
  // Ten periods later, a timer that repeated would have fired again.
  ASSERT_TRUE(SettleFor(0.1));
  EXPECT_EQ(fired.size(), 1u) << "a one-shot timer fires once";
  EXPECT_EQ(interactor->GetNumberOfPendingTimers(), 0);

  // The legacy pair: one 0.01 s timeout per call, none delivered while disabled.
  fired.clear();
  EXPECT_EQ(interactor->CreateTimer(VTKI_TIMER_FIRST), 1);
  // Both legacy calls report success, yet DestroyTimer does not take back the timeout already
  // armed, as the next lines show.
  EXPECT_EQ(interactor->DestroyTimer(), 1);
  waitFor(1);
  ASSERT_TRUE(SettleFor(0.1));
  EXPECT_EQ(fired.size(), 1u) << "the armed timeout still fires once";
  // Disabled, the interactor still arms a timeout for the next call but no longer passes its
  // firing on as a TimerEvent.
  interactor->Disable();
  fired.clear();
  interactor->CreateTimer(VTKI_TIMER_FIRST);
  // The 0.01 s timeout has run before a 0.1 s one does; disabled, it delivers nothing.
  ASSERT_TRUE(SettleFor(0.1));
  EXPECT_TRUE(fired.empty());
}

TEST(Fl_VTK_Window, DesiredModeFindsADoubleBufferedDepthVisual)
{
  int doubleBuffer = 1, stereo = 0, multiSample = 0;
  // Double buffering with no stereo and no multisampling asks FLTK for an RGB, double-buffered
  // visual with a depth buffer.
  EXPECT_EQ(Fl_VTK_Window::desired_mode(doubleBuffer, stereo, multiSample), FL_RGB | FL_DOUBLE | FL_DEPTH);
  // The flags are passed by reference; a mode that is found leaves doubleBuffer as the caller set
  // it.
  EXPECT_EQ(doubleBuffer, 1);
  int noMultiSample = -1;
  // A request value of -1 for multisampling or for stereo yields mode 0.
  EXPECT_EQ(Fl_VTK_Window::desired_mode(doubleBuffer, stereo, noMultiSample), 0);
  int noStereo = -1;
  EXPECT_EQ(Fl_VTK_Window::desired_mode(doubleBuffer, noStereo, multiSample), 0);
}

TEST(Fl_VTK_Window, ResizingTellsTheInteractorAndTheRenderWindow)
{
  ShownViewer<> shown;
  shown.Show();
  // Resizing to 300 x 200 at (10, 10) must reach three places: the FLTK widget, the interactor and
  // the render window.
  shown.viewer->resize(10, 10, 300, 200);
  EXPECT_EQ(shown.viewer->w(), 300);
  EXPECT_EQ(shown.viewer->h(), 200);
  EXPECT_EQ(shown.viewer->GetInteractor()->GetSize()[0], 300);
  EXPECT_EQ(shown.viewer->GetInteractor()->GetSize()[1], 200);
  EXPECT_EQ(shown.viewer->GetRenderWindow()->GetSize()[0], 300);
  EXPECT_EQ(shown.viewer->GetRenderWindow()->GetSize()[1], 200);
  shown.viewer->DrawNow();
  // Row 199 is the bottom of the new 200-pixel height, so the y flip must use the new size and
  // give 0, not 200 as the old 400 would.
  Send(shown.viewer, FL_MOVE, 0, 199);
  EXPECT_EQ(shown.viewer->GetInteractor()->GetEventPosition()[1], 0) << "bottom row of the new size";
}

TEST(vtkFLTKBreakLoop, HidesEveryShownWindowSoThatTheLoopEnds)
{
  std::vector<std::unique_ptr<Fl_Window>> windows;
  for (int i = 0; i < 3; ++i)
  {
    windows.push_back(std::make_unique<Fl_Window>(50, 50));
    windows.back()->end();
    windows.back()->show();
  }
  // One short pass of the FLTK loop lets the three windows come up before first_window is checked.
  Fl::wait(0.01);
  ASSERT_NE(Fl::first_window(), nullptr);
  vtkNew<vtkFLTKBreakLoop> breakLoop;
  // The command is run with no caller and no call data; it acts on FLTK's own window list alone.
  breakLoop->Execute(nullptr, vtkCommand::ExitEvent, nullptr);
  // With no shown window left, FLTK's run loop has nothing to wait for and returns.
  EXPECT_EQ(Fl::first_window(), nullptr);
  for (const auto & window : windows)
  {
    EXPECT_FALSE(window->shown());
  }
}
