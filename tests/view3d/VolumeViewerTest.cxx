// The volume viewer casts a scalar volume on the CPU into its own FLTK window under Xvfb.

#include "WaitFor.h"
#include "view3d/fltkVTKImageViewer.h"
#include "../testing/FramePixels.h"

#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkFixedPointVolumeRayCastMapper.h>
#include <vtkPiecewiseFunction.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <FL/Fl.H>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using ImageType = itk::Image<float, 3>;

// 32^3 voxels of 0.25 mm centred on the origin; a ball of radius 3 mm at `inside`, `outside`
// around it, with a one-voxel linear rim so the ray caster sees a gradient to shade.
ImageType::Pointer
Ball(float inside, float outside)
{
  // The origin is -(31 × 0.25) / 2, so voxel 0 sits at -3.875 mm and voxel 31 at +3.875 mm,
  // symmetric about zero.
  auto                  image = ImageType::New();
  ImageType::RegionType region;
  region.SetSize({ { 32, 32, 32 } });
  image->SetRegions(region);
  image->SetSpacing(0.25);
  const double origin[3] = { -3.875, -3.875, -3.875 };
  image->SetOrigin(origin);
  image->Allocate();
  for (int z = 0; z < 32; ++z)
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
      {
        // The distance uses the physical point origin + 0.25 × index, so it must change along with
        // SetSpacing and SetOrigin.
        const double r = std::sqrt(std::pow(origin[0] + 0.25 * x, 2) + std::pow(origin[1] + 0.25 * y, 2) +
                                   std::pow(origin[2] + 0.25 * z, 2));
        // t is 1 for r ≤ 2.75, 0 for r ≥ 3, and linear between; e.g. r = 2.875 gives 0.5, so
        // Ball(255, 0) stores 127.5 there.
        const double t = std::min(1.0, std::max(0.0, (3.0 - r) / 0.25));
        image->SetPixel({ { x, y, z } }, static_cast<float>(outside + t * (inside - outside)));
      }
  return image;
}

// Each frame that VTK finishes, read inside the widget's draw(), before the render window swaps it.
struct FrameGrabber
{
  explicit FrameGrabber(vtkRenderWindow * window)
      : frame(window)
  {}
  void
  WaitForFrame(int before)
  {
    // The caller passes the frame count taken before its action, so an older frame cannot end the
    // wait; WaitFor's result is ignored, and callers assert on Frames() afterwards.
    WaitFor([&] { return frame.Frames() != before; });
  }
  int
  Darkest() const
  {
    // Scans every byte of every channel; a result of 255 means the whole frame is white, and an
    // empty frame also gives 255.
    int darkest = 255;
    for (unsigned char c : frame.Pixels())
      darkest = std::min<int>(darkest, c);
    return darkest;
  }
  int
  CountBelow(int level) const
  {
    const std::vector<unsigned char> & pixels = frame.Pixels();
    int                                count = 0;
    // Steps by 3 and reads only the first byte of each packed RGB pixel, counting pixels whose
    // first channel is below the level.
    for (size_t i = 0; i < pixels.size(); i += 3)
      count += pixels[i] < level ? 1 : 0;
    return count;
  }
  kelvixtest::FramePixels frame;
};
} // namespace

// Reads the viewer's default transfer functions, mapper and camera without ever showing the
// window.
TEST(VTKImageViewer, TransferFunctionsHideVoxelsUpTo80)
{
  auto                   viewer = fltk::VTKImageViewer<float>::New();
  vtkVolumeProperty *    property = viewer->GetVolume()->GetProperty();
  vtkPiecewiseFunction * opacity = property->GetScalarOpacity(0);
  EXPECT_DOUBLE_EQ(opacity->GetValue(0), 0.0);
  EXPECT_DOUBLE_EQ(opacity->GetValue(80), 0.0);
  // 167.5 lies midway between 80 and 255, so together with the other checks this fits a linear
  // ramp: (167.5 - 80) / (255 - 80) = 0.5.
  EXPECT_NEAR(opacity->GetValue(167.5), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(opacity->GetValue(255), 1.0);
  double rgb[3];
  property->GetRGBTransferFunction(0)->GetColor(10, rgb);
  // A sum of 3.0 means red, green and blue are each 1.0 at scalar 10.
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3.0) << "every sample white before shading";
  EXPECT_TRUE(property->GetShade(0));
  EXPECT_NE(vtkFixedPointVolumeRayCastMapper::SafeDownCast(viewer->GetVolume()->GetMapper()), nullptr);
  const double * position = viewer->GetRenderer()->GetActiveCamera()->GetPosition();
  EXPECT_EQ(position[2], 20.0);
}

TEST(VTKImageViewer, RaycastsAVolumeIntoItsWindowAndKeepsItAcrossHideAndShow)
{
  auto         viewer = fltk::VTKImageViewer<float>::New();
  FrameGrabber grabber(viewer->GetRenderWindow());
  auto         ball = Ball(255.0f, 0.0f);
  viewer->SetImage(ball);
  viewer->Show();
  // Passing 0 waits for the first frame the window draws.
  grabber.WaitForFrame(0);
  ASSERT_GT(grabber.frame.Frames(), 0);
  ASSERT_EQ(grabber.frame.Width(), 425);

  // White background at the corners, a shaded ball in the middle.
  EXPECT_EQ(grabber.frame.Pixels()[0], 255);
  // The first byte belongs to one corner pixel and the last byte to the opposite corner, both
  // outside the ball.
  EXPECT_EQ(grabber.frame.Pixels().back(), 255);
  EXPECT_LT(grabber.Darkest(), 200);
  const int ballPixels = grabber.CountBelow(250);
  // The rim gives a gradient, so shading darkens part of the ball below 200, while more than 500
  // pixels fall below 250.
  EXPECT_GT(ballPixels, 500);

  double camera[3];
  viewer->GetRenderer()->GetActiveCamera()->GetPosition(camera);
  viewer->Hide();
  // Lets FLTK process the hide before the count is taken, so a frame drawn while hiding is not
  // mistaken for the frame after showing again.
  Fl::wait(0.05);
  const int before = grabber.frame.Frames();
  viewer->Show();
  grabber.WaitForFrame(before);
  ASSERT_GT(grabber.frame.Frames(), before);
  // The tolerance is 2 %: a ball of 1000 pixels must come back within 20 of that count.
  EXPECT_NEAR(grabber.CountBelow(250), ballPixels, ballPixels / 50);
  const double * after = viewer->GetRenderer()->GetActiveCamera()->GetPosition();
  // Exact equality on x and z shows that showing the window again does not reset the camera.
  EXPECT_EQ(after[0], camera[0]);
  EXPECT_EQ(after[2], camera[2]);
}

TEST(VTKImageViewer, VoxelsAt80AndBelowAreTransparent)
{
  auto         viewer = fltk::VTKImageViewer<float>::New();
  FrameGrabber grabber(viewer->GetRenderWindow());
  // The brightest voxel is 80, which the default opacity makes fully transparent.
  auto         faint = Ball(80.0f, 0.0f);
  viewer->SetImage(faint);
  viewer->Show();
  grabber.WaitForFrame(0);
  ASSERT_GT(grabber.frame.Frames(), 0);
  EXPECT_EQ(grabber.Darkest(), 255) << "nothing above 80: the whole view is background";
}

TEST(vtkFlRenderWindowInteractor, TranslatesEventsOnceInitialized)
{
  auto                          viewer = fltk::VTKImageViewer<float>::New();
  vtkFlRenderWindowInteractor * widget = viewer->fltkRenderWindowInteractor;
  std::vector<unsigned long>    events;
  vtkNew<vtkCallbackCommand>    log;
  log->SetClientData(&events);
  log->SetCallback([](vtkObject *, unsigned long id, void * clientData, void *) {
    static_cast<std::vector<unsigned long> *>(clientData)->push_back(id);
  });
  for (unsigned long id : { vtkCommand::LeftButtonPressEvent,
                            vtkCommand::MouseMoveEvent,
                            vtkCommand::KeyPressEvent,
                            vtkCommand::CharEvent,
                            vtkCommand::KeyReleaseEvent })
  {
    // A priority of 1.0 places the logger ahead of observers added at the default priority.
    widget->AddObserver(id, log, 1.0f);
  }

  // Sets FLTK's global event state directly, so handle() reads these values without a real event;
  // FL_Button + 1 is FLTK's left mouse button.
  Fl::e_x = 0;
  Fl::e_y = 0;
  Fl::e_state = FL_SHIFT;
  Fl::e_keysym = FL_Button + 1;
  EXPECT_EQ(widget->handle(FL_PUSH), 0) << "refused before Initialize";
  EXPECT_TRUE(events.empty());

  viewer->Show();
  EXPECT_EQ(widget->handle(FL_PUSH), 1);
  EXPECT_EQ(widget->GetEventPosition()[0], 0);
  // VTK counts y upward from the bottom, so FLTK row 0 becomes h() - 1.
  EXPECT_EQ(widget->GetEventPosition()[1], widget->h() - 1) << "top-left pixel";
  EXPECT_EQ(widget->GetShiftKey(), FL_SHIFT);
  EXPECT_EQ(events, std::vector<unsigned long>{ vtkCommand::LeftButtonPressEvent });

  // The default style holds VTK's event focus from a press to its release.
  widget->handle(FL_RELEASE);
  events.clear();
  Fl::e_keysym = 'a';
  // The key press returns 0 yet raises a mouse move, a key press and a char event, in that order.
  EXPECT_EQ(widget->handle(FL_KEYDOWN), 0);
  EXPECT_EQ(
    events,
    (std::vector<unsigned long>{ vtkCommand::MouseMoveEvent, vtkCommand::KeyPressEvent, vtkCommand::CharEvent }));
  events.clear();
  widget->handle(FL_KEYUP);
  EXPECT_TRUE(events.empty()) << "a key release raises nothing";
  // The render window takes its width from the widget.
  EXPECT_EQ(viewer->GetRenderWindow()->GetSize()[0], widget->w());
}

TEST(VTKImageViewer, ShownWithoutAnImageShowsItsBackground)
{
  auto         viewer = fltk::VTKImageViewer<float>::New();
  FrameGrabber grabber(viewer->GetRenderWindow());
  viewer->Show();
  grabber.WaitForFrame(0);
  ASSERT_GT(grabber.frame.Frames(), 0);
  // With no image, every byte of the frame is the white background.
  EXPECT_EQ(grabber.Darkest(), 255);
}

TEST(vtkFlRenderWindowInteractor, TimersAreFltkTimeoutsAndEndWithTheirDestruction)
{
  auto                          viewer = fltk::VTKImageViewer<float>::New();
  vtkFlRenderWindowInteractor * widget = viewer->fltkRenderWindowInteractor;
  viewer->Show();
  int                        fired = 0;
  vtkNew<vtkCallbackCommand> onTimer;
  onTimer->SetClientData(&fired);
  onTimer->SetCallback([](vtkObject *, unsigned long, void * count, void *) { ++*static_cast<int *>(count); });
  widget->AddObserver(vtkCommand::TimerEvent, onTimer);

  // Fires every 10 ms through FLTK's loop; the callback counts each TimerEvent.
  const int id = widget->CreateRepeatingTimer(10);
  WaitFor([&] { return fired >= 3; });
  EXPECT_GE(fired, 3);
  widget->DestroyTimer(id);
  EXPECT_EQ(widget->GetNumberOfPendingTimers(), 0);
  const int after = fired;
  // Ten periods later, a timer still running would have fired again.
  ASSERT_TRUE(SettleFor(0.1));
  // The count taken just after DestroyTimer must still hold once the settle timeout has fired.
  EXPECT_EQ(fired, after);
}
