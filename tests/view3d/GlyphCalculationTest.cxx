// Glyph sets in the 3-D pane under Xvfb: the glyphs of the probe plane follow the plane when it
// is dragged or moved to a slice, the plane carries exactly one observer however often the set
// is recomputed, and a released set leaves nothing behind that the plane or the mouse can reach.

#include "ViewerFixture.h"
#include "WaitFor.h"
#include "../testing/StreamCapture.h"

#include "glyphs/DTGlyph.h"
#include "glyphs/DTSqGlyph.h"
#include "view3d/GlyphCalculation.h"
#include "view3d/PlaneWidget.h"

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace
{
using TensorImage = GlyphCalculation::TensorImageType;

// 10 x 10 x 8 voxels of spacing 2 from the origin: bounds 0..18, 0..18, 0..14. Linear tensors
// whose size grows with z, so each slice's glyphs can be told apart by their tensors.
TensorImage::Pointer
Volume()
{
  auto image = TensorImage::New();
  image->SetRegions(TensorImage::SizeType{ { 10, 10, 8 } });
  const double spacing[3] = { 2, 2, 2 };
  image->SetSpacing(spacing);
  image->Allocate();
  for (unsigned int k = 0; k < 8; ++k)
    for (unsigned int j = 0; j < 10; ++j)
      for (unsigned int i = 0; i < 10; ++i)
        image->SetPixel({ { i, j, k } }, itk::DTITensor<float>(1.0f + k, 0, 0, 0.2f, 0, 0.1f));
  return image;
}

// Bounds of the glyphs along `axis`.
std::array<double, 2>
Extent(vtkPolyData * glyphs, int axis)
{
  double b[6];
  glyphs->GetBounds(b);
  return { b[2 * axis], b[2 * axis + 1] };
}

// A shown pane and a glyph set on an axial plane (Z flag), cones of scale 1, made the way the
// DTI controller makes one.
struct GlyphScene
{
  GlyphScene()
  {
    shown.Show();
    properties.m_ProbePlaneWidgetX = false;
    properties.m_ProbePlaneWidgetZ = true;
    glyphs = std::make_unique<GlyphCalculation>(3, 7);
    glyphs->SetImageViewer3D(shown.viewer);
    glyphs->SetActor(actor);
    glyphs->SetProperty(&properties);
    glyphs->CalcInputValues(volume);
    Quietly([&] {
      glyphs->DoCalc();
      glyphs->PostExecute();
    });
    shown.viewer->ResetView();
    shown.viewer->DrawNow();
  }
  // The glyph shapes name themselves on standard output.
  template<typename F>
  static void
  Quietly(F f)
  {
    kelvixtest::StreamCapture quiet(std::cout);
    f();
  }
  std::array<int, 2>
  Screen(double x, double y, double z)
  {
    const auto d = shown.viewer->Project(x, y, z);
    return { d[0], shown.viewer->h() - 1 - d[1] };
  }
  vtkPolyData *
  Shown()
  {
    return vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0));
  }

  ShownViewer<>                     shown;
  TensorImage::Pointer              volume = Volume();
  GlyphProperties                   properties;
  vtkNew<vtkActor>                  actor;
  std::unique_ptr<GlyphCalculation> glyphs;
};
} // namespace

TEST(GlyphCalculation, ProbePlaneIsFilledWithGlyphsOnceItIsPlaced)
{
  GlyphScene scene;
  // Placed through the middle of the volume (z = 7, between slices 3 and 4), with the plane
  // resolution of the Z flag (d1 - 1, d2 - 1) = (9, 7): 10 x 8 glyphs, at once.
  vtkPolyData * shown = scene.Shown();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown, scene.glyphs->GetPolyData());
  const vtkIdType cone = 5;
  ASSERT_EQ(shown->GetNumberOfPoints(), 10 * 8 * cone);
  const auto z = Extent(shown, 2);
  EXPECT_LT(z[0], 7.0);
  EXPECT_GT(z[1], 7.0);
  EXPECT_LT(z[1] - z[0], 1.2); // one flat layer of cones, nothing elsewhere
  EXPECT_NEAR(shown->GetPointData()->GetTensors()->GetComponent(0, 0), 1.0 + 3.5, 1e-5);
  EXPECT_TRUE(scene.glyphs->GetPlaneWidget()->GetEnabled());
  EXPECT_EQ(scene.glyphs->GetModelIdentifier(), 7);
  EXPECT_EQ(scene.glyphs->GetTensorIdentifier(), 3);
}

TEST(GlyphCalculation, MovingThePlaneReplacesTheGlyphsOfThePlane)
{
  GlyphScene    scene;
  vtkPolyData * shown = scene.Shown();

  // To a slice: axial slice 6 is z = 12.
  scene.glyphs->SetGlyphSlice(2, 6);
  EXPECT_NEAR(scene.glyphs->GetPlaneWidget()->GetCenter()[2], 12.0, 1e-12);
  EXPECT_EQ(scene.Shown(), shown); // the same data object, new content
  EXPECT_NEAR(0.5 * (Extent(shown, 2)[0] + Extent(shown, 2)[1]), 12.0, 0.6);
  EXPECT_NEAR(shown->GetPointData()->GetTensors()->GetComponent(0, 0), 7.0, 1e-5);
  // A slice along an axis whose flag is off leaves the plane.
  scene.glyphs->SetGlyphSlice(0, 2);
  EXPECT_NEAR(scene.glyphs->GetPlaneWidget()->GetCenter()[2], 12.0, 1e-12);

  // With the mouse: seen from aside, a middle drag pushes the plane along its normal.
  scene.shown.viewer->GetDefaultCamera()->Elevation(-60);
  scene.shown.viewer->GetDefaultCamera()->OrthogonalizeViewUp();
  scene.shown.viewer->DrawNow();
  const auto start = scene.Screen(4, 5, 12);
  Send(scene.shown.viewer, FL_PUSH, start[0], start[1], 2);
  Send(scene.shown.viewer, FL_DRAG, start[0], start[1] + 60, 2);
  Send(scene.shown.viewer, FL_RELEASE, start[0], start[1] + 60, 2);
  const double planeZ = scene.glyphs->GetPlaneWidget()->GetCenter()[2];
  EXPECT_GT(std::fabs(planeZ - 12.0), 1.0);
  EXPECT_NEAR(0.5 * (Extent(shown, 2)[0] + Extent(shown, 2)[1]), planeZ, 0.6);
  EXPECT_NEAR(shown->GetPointData()->GetTensors()->GetComponent(0, 0), 1.0 + planeZ / 2.0, 1e-4);
  // And what the pane shows is the new glyphs.
  scene.shown.viewer->DrawNow();
  EXPECT_EQ(scene.Shown()->GetNumberOfPoints(), 10 * 8 * 5);
}

TEST(GlyphCalculation, PlaneCarriesOneObserverHoweverOftenTheSetIsRecomputed)
{
  GlyphScene scene;
  // Restyle several times, switching between the two glyph filters: the probe pipeline is
  // rebuilt each time, and each time the plane is placed and followed anew.
  for (int shape : { 0, 5, 2, 5 })
  {
    scene.glyphs->GetProperty()->m_SourceType = shape;
    GlyphScene::Quietly([&] { scene.glyphs->UpdateGlyphs(); });
  }
  GlyphPipeline & pipeline = scene.glyphs->GetPipeline();
  ASSERT_EQ(pipeline.GetActiveFilter(), static_cast<vtkPolyDataAlgorithm *>(pipeline.GetSuperquadricFilter()));
  Counter superquadricRuns(pipeline.GetSuperquadricFilter(), vtkCommand::EndEvent);
  Counter coneRuns(pipeline.GetGlyphFilter(), vtkCommand::EndEvent);
  Counter moves(scene.glyphs->GetPlaneWidget(), vtkCommand::InteractionEvent);

  scene.glyphs->SetGlyphSlice(2, 2);
  EXPECT_EQ(moves.count, 1);
  EXPECT_EQ(superquadricRuns.count, 1); // one follower, on the filter in use
  EXPECT_EQ(coneRuns.count, 0);

  // Released, the plane follows nobody and disappears.
  scene.glyphs->ReleasePlaneWidget();
  EXPECT_FALSE(scene.glyphs->GetPlaneWidget()->GetEnabled());
  scene.glyphs->GetPlaneWidget()->UpdatePlacement();
  EXPECT_EQ(moves.count, 2);
  EXPECT_EQ(superquadricRuns.count, 1);
}

TEST(GlyphCalculation, ReleasedSetKeepsItsGlyphsAndLeavesNothingForTheMouse)
{
  GlyphScene                   scene;
  const auto                   shownPoints = scene.Shown()->GetNumberOfPoints();
  PlaneWidget *                plane = scene.glyphs->GetPlaneWidget();
  vtkSmartPointer<vtkPolyData> shown = scene.Shown();
  // A newer set takes over: the older one's plane is released, then the older set goes.
  scene.glyphs->ReleasePlaneWidget();
  EXPECT_FALSE(plane->GetEnabled());
  scene.glyphs.reset();
  // The actor keeps showing the last glyphs through its mapper.
  EXPECT_EQ(scene.Shown(), shown.Get());
  EXPECT_EQ(scene.Shown()->GetNumberOfPoints(), shownPoints);
  scene.shown.viewer->DrawNow();
  // Drags where the plane was reach no freed object (ASan or valgrind would say so).
  const auto start = scene.Screen(4, 5, 7);
  for (int button : { 1, 2, 3 })
  {
    Send(scene.shown.viewer, FL_PUSH, start[0], start[1], button);
    Send(scene.shown.viewer, FL_DRAG, start[0] + 20, start[1] + 20, button);
    Send(scene.shown.viewer, FL_RELEASE, start[0] + 20, start[1] + 20, button);
  }
  EXPECT_EQ(scene.Shown()->GetNumberOfPoints(), shownPoints);
}

TEST(GlyphCalculation, WithoutProbeFlagsEveryVoxelGetsAGlyphAndThePlaneIsOff)
{
  GlyphScene scene;
  scene.glyphs->GetProperty()->m_ProbePlaneWidgetZ = false;
  GlyphScene::Quietly([&] { scene.glyphs->UpdateGlyphs(); });
  EXPECT_EQ(scene.Shown()->GetNumberOfPoints(), 10 * 10 * 8 * 5);
  EXPECT_FALSE(scene.glyphs->GetPlaneWidget()->GetEnabled());

  // The invariant window, here on Cs = 3 l3 / trace = 0.3 / (1.3 + k) for slice k: 0.23 for
  // slice 0, 0.13 and below for the others. The filter's own threshold (0.5) keeps nothing.
  scene.glyphs->GetProperty()->m_FilterOnOff = true;
  scene.glyphs->GetProperty()->m_FilterDataPointsType = 5;
  GlyphScene::Quietly([&] { scene.glyphs->UpdateGlyphs(); });
  EXPECT_EQ(scene.Shown()->GetNumberOfPoints(), 0);
  scene.glyphs->SetFilterValue(0, 5, 0.2f); // off: nothing changes
  EXPECT_EQ(scene.Shown()->GetNumberOfPoints(), 0);
  scene.glyphs->SetFilterValue(1, 5, 0.2f); // (0.15, 0.25): slice 0
  EXPECT_EQ(scene.Shown()->GetNumberOfPoints(), 10 * 10 * 5);
}
