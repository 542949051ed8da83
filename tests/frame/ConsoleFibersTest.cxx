// The fibre panels from the window: a bundle tracked from a region painted on a slice, then cut,
// trimmed, projected and coloured from the edit and properties panels and read back from the bundle's
// poly data and the 3-D view's pixels; bad input on each panel; and the colour orientation index.
#include "ConsoleFibersFixtures.h"

#include <vtkActor.h>
#include <vtkDataArray.h>
#include <vtkImagePlaneWidget.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkProperty.h>
#include <vtkSphereSource.h>

#include <cmath>
#include <functional>

using namespace roads;
using namespace fibretest;

TEST(ConsoleFibers, CutTrimsAndColourModesChangeTheBundleShown)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  ASSERT_EQ(desk.TrackBundleA(), 1u);
  desk.ShowView();
  const int  w = desk.ViewW(), h = desk.ViewH();
  const auto left = desk.Project(TwoBundles::OX + 8, TwoBundles::OY + 5, double(desk.Slice()));
  const auto right = desk.Project(TwoBundles::OX + 30, TwoBundles::OY + 5, double(desk.Slice()));
  const auto redAt = [&](const std::array<int, 2> & at) {
    return [&, at](const std::vector<unsigned char> & v) { return Count(v, w, h, Red, at[0], at[1], 4) > 0; };
  };
  const auto bothEnds = [&](const std::vector<unsigned char> & v) { return redAt(left)(v) && redAt(right)(v); };
  ASSERT_TRUE(bothEnds(desk.ViewWhen(bothEnds)));

  // "Project" (DTI menu) writes the bundle into the overlay with its model line as the label.
  const std::size_t painted = desk.Labelled(1);
  c.ProjectAction();
  EXPECT_EQ(c.imageOverlay->GetPixel({ { 20, 5, desk.Slice() } }), 1);
  EXPECT_GT(desk.Labelled(1), painted);

  // "Sag R" of the edit panel at sagittal slice 20 keeps the points at x index 20 and above.
  c.SwitchPanel(c.m_DTIFibersEditPanel, SelectorInput2HiddenThenHidden);
  c.sliceSagital3D->bounds(0, 40);
  c.sliceSagital3D->value(20);
  Press(c.m_DTIFibersEditPanel, "Sag R");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  const auto cut = Fibres(desk.Bundle(0));
  ASSERT_EQ(cut.size(), 5u);
  for (const Fibre & f : cut)
    for (const auto & p : f.points)
      EXPECT_GE(VoxelX(p[0]), 20);
  const auto rightOnly = [&](const std::vector<unsigned char> & v) { return !redAt(left)(v) && redAt(right)(v); };
  EXPECT_TRUE(rightOnly(desk.ViewWhen(rightOnly)));

  // A surface model is clipped by the 3-D view's sagittal plane instead: what stays lies on the
  // side its normal points to.
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(c.m_Viewer3D->m_SliceWidgetX->GetOrigin());
  sphere->SetRadius(5);
  sphere->Update();
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->DeepCopy(sphere->GetOutput());
  c.AppendModel(surface, "sphere", MODEL_SURFACE, vtkSmartPointer<vtkActor>::New());
  c.m_modeldataBrowser->value(2);
  const vtkIdType whole = surface->GetNumberOfPoints();
  Press(c.m_DTIFibersEditPanel, "Sag L");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_GT(surface->GetNumberOfPoints(), 0);
  EXPECT_LT(surface->GetNumberOfPoints(), whole);
  double o[3], normal[3];
  c.m_Viewer3D->m_SliceWidgetX->GetOrigin(o);
  c.m_Viewer3D->m_SliceWidgetX->GetNormal(normal);
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
  {
    double p[3];
    surface->GetPoint(i, p);
    EXPECT_GE((p[0] - o[0]) * normal[0] + (p[1] - o[1]) * normal[1] + (p[2] - o[2]) * normal[2], -1e-6);
  }
  c.m_modeldataBrowser->value(1);

  // "Resize Fibers" with factor 0.5: every fibre keeps at most its first ceil(half the mean) points.
  float total = 0;
  for (const Fibre & f : cut)
    total += float(f.points.size());
  const auto keep = static_cast<std::size_t>(std::ceil(total / float(cut.size()) * 0.5f));
  c.m_DTIFibersFactor->value(0.5);
  Press(c.m_DTIFibersEditPanel, "Resize Fibers");
  const auto resized = Fibres(desk.Bundle(0));
  ASSERT_EQ(resized.size(), cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i)
    EXPECT_EQ(resized[i].points.size(), std::min(keep, cut[i].points.size()));

  // The colour modes of the properties panel: "sea" is a fixed colour, "FA" the points' values.
  c.SwitchPanel(c.m_DTIFibersPropertiesPanel, SelectorInput2HiddenThenHidden);
  Press(c.m_DTIFibersPropertiesPanel, "sea");
  double colour[3];
  desk.Actor(0)->GetProperty()->GetColor(colour);
  EXPECT_NEAR(colour[2], 0.7, 1e-9);
  const auto sea = [&](const std::vector<unsigned char> & v) {
    return Count(v, w, h, Red) == 0 && Count(v, w, h, SeaBlue) > 30;
  };
  const auto after = desk.ViewWhen(sea);
  EXPECT_TRUE(sea(after));

  Press(c.m_DTIFibersPropertiesPanel, "FA");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  vtkDataArray * fa = desk.Bundle(0)->GetPointData()->GetScalars();
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->GetNumberOfTuples(), desk.Bundle(0)->GetNumberOfPoints());
  EXPECT_NEAR(fa->GetRange()[0], 0.8, 0.01);
  EXPECT_TRUE(desk.Actor(0)->GetMapper()->GetScalarVisibility());
  EXPECT_DOUBLE_EQ(c.m_FiberRangeMin->value(), 0.2);
  EXPECT_DOUBLE_EQ(c.m_FiberRangeMax->value(), 0.7);
  EXPECT_NE(desk.ViewWhen([&](const std::vector<unsigned char> & v) { return v != after; }), after);

  // "set range" applies the properties panel's range sliders: FA 0.8 in [0.5, 1.1] is half way
  // along the colour table, green where the top of [0.2, 0.7] was blue.
  const ColourTest green = [](int r, int g, int b) { return g > 90 && r < g / 2 && b < g; };
  EXPECT_EQ(Count(desk.View(), w, h, green), 0);
  c.m_FiberRangeMin->value(0.5);
  c.m_FiberRangeMax->value(1.1);
  Press(c.m_DTIFibersPropertiesPanel, "set range");
  EXPECT_DOUBLE_EQ(desk.Actor(0)->GetMapper()->GetScalarRange()[0], 0.5);
  const auto greenShown = [&](const std::vector<unsigned char> & v) { return Count(v, w, h, green) > 30; };
  EXPECT_TRUE(greenShown(desk.ViewWhen(greenShown)));
}

TEST(ConsoleFibers, BadInputIsAlertedAndChangesNothing)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  desk.Paint(1, 1, 8, 5);
  dti.RungeKuttaButton->do_callback();
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  auto surface = vtkSmartPointer<vtkSphereSource>::New();
  surface->Update();
  c.AppendModel(surface->GetOutput(), "sphere", MODEL_SURFACE, vtkSmartPointer<vtkActor>::New());
  const vtkIdType points = desk.Bundle(0)->GetNumberOfPoints();

  struct Case
  {
    const char *          what;
    std::function<void()> act;
    const char *          alert;
  };
  const OverlayImageType::RegionType region = c.imageOverlay->GetLargestPossibleRegion();
  const std::vector<Case>            cases = {
               { "a step length of 0",
                 [&] {
        const double step = dti.m_StepLength->value();
        dti.m_StepLength->value(0.0);
        dti.RungeKuttaButton->do_callback();
        dti.m_StepLength->value(step);
      },
      "Step Length 0 cannot trace a fibre" },
    { "no tensor volume",
      [&] {
        c.m_tensordataBrowser->deselect();
        dti.RungeKuttaButton->do_callback();
      },
      "No tensor volume selected" },
    { "an empty region",
      [&] {
        Press(dti.m_TractographyGroup, "clear");
        ASSERT_EQ(desk.Labelled(1), 0u);
        dti.RungeKuttaButton->do_callback();
      },
      "Error: No seeds defined / ROIs detected for tractography" },
    { "a region of another size",
      [&] {
        c.imageOverlay->SetRegions(itk::Size<3>{ { 10, 10, 10 } });
        c.imageOverlay->Allocate(true);
        c.imageOverlay->SetPixel({ { 5, 5, 5 } }, 1);
        dti.RungeKuttaButton->do_callback();
      },
      "differ in size" },
    { "a selection before the whole-volume run", [&] { dti.SelectFibers->do_callback(); }, "Brute force" },
    { "a surface for a fibre edit",
      [&] {
        c.m_modeldataBrowser->value(2);
        c.OnRemoveLargeFibers(1.2);
      },
      "is not a fibre bundle" },
    { "no model for the measures",
      [&] {
        c.m_modeldataBrowser->deselect();
        kelvix::RunOperation([&] { dti.ComputeFiberMeasures(false); });
      },
      "No fibre bundle selected" },
  };
  for (const Case & k : cases)
  {
    c.m_tensordataBrowser->value(1);
    c.m_modeldataBrowser->value(1);
    k.act();
    const auto alerts = desk.alerts.Take();
    ASSERT_EQ(alerts.size(), 1u) << k.what;
    EXPECT_NE(alerts[0].find(k.alert), std::string::npos) << k.what << ": " << alerts[0];
    EXPECT_EQ(c.m_VectorModelData.size(), 2u) << k.what;
    EXPECT_EQ(desk.Bundle(0)->GetNumberOfPoints(), points) << k.what;
  }
  c.imageOverlay->SetRegions(region);
  c.imageOverlay->Allocate(true);

  // A bundle whose fibres were all cut away: its measures are refused, the displays keep their text.
  c.m_modeldataBrowser->value(1);
  kelvix::RunOperation([&] { dti.ComputeFiberMeasures(false); });
  const std::string shown = c.m_Mdisplay[0]->buffer()->text();
  c.sliceSagital3D->bounds(-10, 40);
  c.sliceSagital3D->value(-5);
  c.OnCutFibers(0, 1);
  EXPECT_EQ(desk.Bundle(0)->GetNumberOfLines(), 5);
  EXPECT_EQ(desk.Bundle(0)->GetNumberOfPoints(), 0);
  desk.alerts.Take();
  kelvix::RunOperation([&] { dti.ComputeFiberMeasures(false); });
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("no fibres"), std::string::npos) << alerts[0];
  EXPECT_EQ(c.m_Mdisplay[0]->buffer()->text(), shown);
}

TEST(ConsoleFibers, ColourOrientationIndexIsShownInTheFirstGreyRow)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  const std::size_t scalars = c.m_VectorData.size();
  kelvix::RunOperation([&] { dti.ColorOrientation2(); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  GreyViewerType * viewer = c.m_ImageViewer[0];
  const auto &     shown = viewer->GetInputImage();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->GetLargestPossibleRegion().GetSize(),
            (itk::Size<3>{ { TwoBundles::NX, TwoBundles::NY, TwoBundles::NZ } }));
  // The bundles run along x (red): 210 / 256; the isotropic rest is grey: 0.
  EXPECT_FLOAT_EQ(shown->GetPixel({ { 20, 5, 5 } }), 210.0f / 256.0f);
  EXPECT_FLOAT_EQ(shown->GetPixel({ { 20, 15, 6 } }), 210.0f / 256.0f);
  EXPECT_EQ(shown->GetPixel({ { 1, 1, 1 } }), 0.0f);
  EXPECT_EQ(c.m_VectorData.size(), scalars); // shown, not listed
  EXPECT_EQ(c.sliceNumberSlider[0]->maximum(), double(viewer->m_Size[viewer->m_Orientation % 3]));
  EXPECT_DOUBLE_EQ(dti.RGBToIndex2(1, 0, 0), 16.0);
  double index = -1;
  dti.RGBToIndex(0, 0, 1, index);
  EXPECT_DOUBLE_EQ(index, 42.0 / 256.0);

  c.m_tensordataBrowser->deselect();
  kelvix::RunOperation([&] { dti.ColorOrientation2(); });
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("No tensor volume selected"), std::string::npos) << alerts[0];
}
