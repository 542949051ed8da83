// The three-dimensional pane under Xvfb: what it shows, its camera presets and its scene
// operations.

#include "ViewerFixture.h"
#include "../testing/TestSupport.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkImagePlaneWidget.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRendererCollection.h>
#include <vtkSphereSource.h>
#include <vtkLineSource.h>
#include <vtkUnsignedCharArray.h>
#include <vtkPropCollection.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>

namespace
{
// 40^3 voxels of spacing 1 at the origin, v = 2x + y: linear, so the cubic reslice reproduces it
// exactly, and the three slices through (10, 10, 10) show different grey levels.
vtkSmartPointer<vtkImageData>
RampVolume()
{
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(40, 40, 40);
  image->AllocateScalars(VTK_FLOAT, 1);
  auto * v = static_cast<float *>(image->GetScalarPointer());
  for (int z = 0; z < 40; ++z)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        *v++ = static_cast<float>(2 * x + y);
  return image;
}

// Parallel polylines along x at y = -20, z = 20, 28, 36.
vtkSmartPointer<vtkPolyData>
Bundle(int fibres, int pointsPerFibre, double length)
{
  vtkNew<vtkPoints>    points;
  vtkNew<vtkCellArray> lines;
  for (int f = 0; f < fibres; ++f)
  {
    lines->InsertNextCell(pointsPerFibre);
    for (int p = 0; p < pointsPerFibre; ++p)
    {
      lines->InsertCellPoint(points->InsertNextPoint(length * p / (pointsPerFibre - 1), -20, 20 + 8 * f));
    }
  }
  auto bundle = vtkSmartPointer<vtkPolyData>::New();
  bundle->SetPoints(points);
  bundle->SetLines(lines);
  return bundle;
}

vtkSmartPointer<vtkPolyData>
SphereWithScalars(double cx, double cy, double cz, double radius, float scalar)
{
  vtkNew<vtkSphereSource> sphere;
  sphere->SetCenter(cx, cy, cz);
  sphere->SetRadius(radius);
  sphere->SetThetaResolution(48);
  sphere->SetPhiResolution(48);
  sphere->Update();
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->DeepCopy(sphere->GetOutput());
  vtkNew<vtkFloatArray> scalars;
  scalars->SetNumberOfValues(data->GetNumberOfPoints());
  scalars->Fill(scalar);
  data->GetPointData()->SetScalars(scalars);
  return data;
}

} // namespace

TEST(Viewer3D, ShowsSlicesSurfaceAndTubesWithTheirColours)
{
  ShownViewer<>     shown;
  CapturingViewer * viewer = shown.viewer;

  auto volume = RampVolume();
  for (int axis = 0; axis < 3; ++axis)
  {
    viewer->renderSlice(volume, axis);
    viewer->SelectSlice(axis, 10);
  }
  auto             surface = SphereWithScalars(60, 20, 20, 6, 0.0f);
  vtkNew<vtkActor> surfaceActor;
  viewer->ConnectMapper(surface, surfaceActor);
  auto             bundle = Bundle(3, 20, 40);
  vtkNew<vtkActor> bundleActor;
  double           yellow[3] = { 1, 1, 0 };
  viewer->renderTracts(bundle, bundleActor, yellow, 3.0);

  vtkCamera * camera = viewer->GetDefaultCamera();
  camera->SetFocalPoint(30, 10, 25);
  camera->SetPosition(230, 210, 225);
  camera->SetViewUp(0, 0, 1);
  viewer->ResetView();
  shown.Show();
  viewer->DrawNow();
  ASSERT_GT(viewer->m_Draws, 0);

  // The three slices share one grey table over the volume's range (the widgets' default), so
  // the grey level is one increasing line of the voxel value v = 2x + y for all three planes:
  // taken from two points of the sagittal slice, it predicts the others, which lie at other
  // values on other planes.
  struct Probe
  {
    const char * what;
    double       x, y, z;
  };
  const Probe probes[] = {
    { "sagittal slice x = 10", 10, 20, 30 }, { "sagittal slice x = 10", 10, 35, 30 },
    { "coronal slice y = 10", 15, 10, 30 },  { "coronal slice y = 10", 35, 10, 30 },
    { "axial slice z = 10", 15, 15, 10 },    { "axial slice z = 10", 30, 20, 10 },
  };
  std::array<int, 3> grey[6];
  for (int i = 0; i < 6; ++i)
  {
    const auto at = viewer->Project(probes[i].x, probes[i].y, probes[i].z);
    grey[i] = viewer->Pixel(at[0], at[1]);
    EXPECT_NEAR(grey[i][1], grey[i][0], 2) << probes[i].what << " is grey";
    EXPECT_NEAR(grey[i][2], grey[i][0], 2) << probes[i].what << " is grey";
    EXPECT_GT(grey[i][0], 20) << probes[i].what;
    EXPECT_LT(grey[i][0], 250) << probes[i].what;
  }
  auto         value = [&](int i) { return 2 * probes[i].x + probes[i].y; };
  const double slope = (grey[1][0] - grey[0][0]) / (value(1) - value(0));
  ASSERT_GT(slope, 1.0);
  for (int i = 2; i < 6; ++i)
  {
    EXPECT_NEAR(grey[i][0], grey[0][0] + slope * (value(i) - value(0)), 6) << probes[i].what;
  }

  // The surface: scalar 0 maps to the first entry of its table (hue 0: red); the point facing
  // the headlight also carries the white specular highlight.
  const double s = 6.0 / std::sqrt(3.0);
  const auto   surfaceAt = viewer->Project(60 + s, 20 + s, 20 + s);
  const auto   red = viewer->Pixel(surfaceAt[0], surfaceAt[1]);
  EXPECT_GT(red[0], 220);
  EXPECT_LT(red[1], red[0] - 60);
  EXPECT_NEAR(red[1], red[2], 12);

  // The middle tube, in the bundle's colour (yellow).
  const auto tubeAt = viewer->Project(20, -20 + 1.5, 28 + 1.5);
  const auto tube = viewer->Pixel(tubeAt[0], tubeAt[1]);
  EXPECT_GT(tube[0], 120);
  EXPECT_GT(tube[1], 120);
  EXPECT_LT(tube[2], std::min(tube[0], tube[1]) - 60);

  // Background stays black.
  const auto corner = viewer->Pixel(2, 2);
  EXPECT_LE(corner[0] + corner[1] + corner[2], 6);
}

TEST(Viewer3D, SurfaceTableRangeIsTheTruncatedScalarRange)
{
  Viewer3D            viewer(0, 0, 100, 100);
  vtkNew<vtkPolyData> data;
  data->DeepCopy(SphereWithScalars(0, 0, 0, 1, 0.0f));
  auto * scalars = vtkFloatArray::SafeDownCast(data->GetPointData()->GetScalars());
  scalars->SetValue(0, -2.7f);
  scalars->SetValue(1, 5.9f);
  vtkNew<vtkActor> actor;
  viewer.ConnectMapper(data, actor);

  auto * table = vtkLookupTable::SafeDownCast(actor->GetMapper()->GetLookupTable());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetTableRange()[0], -2.0);
  EXPECT_EQ(table->GetTableRange()[1], 5.0);
  EXPECT_EQ(table->GetNumberOfTableValues(), 128);
  EXPECT_TRUE(actor->GetMapper()->GetScalarVisibility());
  EXPECT_EQ(actor->GetProperty()->GetSpecular(), 0.3);
  EXPECT_EQ(actor->GetProperty()->GetSpecularPower(), 20.0);
  EXPECT_EQ(viewer.GetDefaultRenderer()->GetViewProps()->GetNumberOfItems(), 1);
}

TEST(Viewer3D, ColourAndScalarRangeSwitchScalarColouring)
{
  Viewer3D         viewer(0, 0, 100, 100);
  auto             data = SphereWithScalars(0, 0, 0, 1, 0.5f);
  vtkNew<vtkActor> actor;
  viewer.ConnectMapper(data, actor);
  viewer.ChangeColor(actor, 0.1, 0.2, 0.3);
  EXPECT_FALSE(actor->GetMapper()->GetScalarVisibility());
  EXPECT_EQ(actor->GetProperty()->GetDiffuseColor()[2], 0.3);
  viewer.SetScalarRange(actor, -1, 4);
  EXPECT_TRUE(actor->GetMapper()->GetScalarVisibility());
  EXPECT_EQ(actor->GetMapper()->GetScalarRange()[0], -1.0);
  EXPECT_EQ(actor->GetMapper()->GetScalarRange()[1], 4.0);
  // The property clamps: coefficients to 0..1, the specular power to 0..128.
  viewer.ChangeOpacity(actor, 1.5f);
  viewer.ChangeSpecularPower(actor, 500.0f);
  EXPECT_EQ(actor->GetProperty()->GetOpacity(), 1.0);
  EXPECT_EQ(actor->GetProperty()->GetSpecularPower(), 128.0);
}

// A fibre's tubes follow what the bundle is drawn by: every point whose value a blend would lose stays
// while the values are shown (blended along the tubes before the table colours them), its shape alone
// decides while it is drawn in one colour. Whichever operation switches the colouring.
TEST(Viewer3D, FibreTubesKeepThePointValuesTheyShow)
{
  Viewer3D              viewer(0, 0, 100, 100);
  auto                  bundle = Bundle(1, 41, 40);
  vtkNew<vtkFloatArray> values;
  for (int p = 0; p < 41; ++p)
    values->InsertNextValue(static_cast<float>(std::sin(p / 4.0)));
  bundle->GetPointData()->SetScalars(values);
  vtkNew<vtkActor> actor;
  viewer.ConnectMapperFiber(bundle, actor);
  vtkMapper * mapper = actor->GetMapper();
  EXPECT_TRUE(mapper->GetInterpolateScalarsBeforeMapping());
  // Points the tubes pass through: each gives a ring of three.
  const auto kept = [&] {
    mapper->Update();
    return vtkPolyData::SafeDownCast(mapper->GetInputDataObject(0, 0))->GetNumberOfPoints() / 3;
  };

  const struct
  {
    const char *          step;
    std::function<void()> act;
    bool                  shown;
  } steps[] = {
    { "as added (the toolkit's default)", [] {}, true },
    { "ShowPointValues off", [&] { Viewer3D::ShowPointValues(actor, false); }, false },
    { "SetScalarRange", [&] { viewer.SetScalarRange(actor, -1, 1); }, true },
    { "ChangeColor", [&] { viewer.ChangeColor(actor, 0.1, 0.2, 0.3); }, false },
    { "ShowPointValues on", [&] { Viewer3D::ShowPointValues(actor, true); }, true },
  };
  for (const auto & s : steps)
  {
    SCOPED_TRACE(s.step);
    s.act();
    EXPECT_EQ(mapper->GetScalarVisibility() != 0, s.shown);
    if (s.shown)
      EXPECT_GT(kept(), 20);
    else
      EXPECT_EQ(kept(), 2); // a straight line: its two ends
  }
}

TEST(Viewer3D, TractsCarryOneColourFieldArray)
{
  Viewer3D              viewer(0, 0, 100, 100);
  auto                  bundle = Bundle(2, 5, 10);
  vtkNew<vtkFloatArray> old;
  old->SetName("Old");
  bundle->GetFieldData()->AddArray(old);
  double           rgb[3] = { 0.2, 0.4, 0.6 };
  vtkNew<vtkActor> actor;
  viewer.renderTracts(bundle, actor, rgb, 0.5);
  viewer.renderTracts(bundle, actor, rgb, 0.5);

  vtkFieldData * field = bundle->GetFieldData();
  ASSERT_EQ(field->GetNumberOfArrays(), 1);
  auto * colour = vtkUnsignedCharArray::SafeDownCast(field->GetArray("Color"));
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->GetNumberOfComponents(), 4);
  EXPECT_EQ(colour->GetNumberOfTuples(), 2);
  EXPECT_EQ(colour->GetValue(5), 127);
  EXPECT_EQ(actor->GetProperty()->GetColor()[1], 0.4);
}

TEST(Viewer3D, SliceColourTableHidesItsLowestEntryAndTheDefaultComesBack)
{
  Viewer3D viewer(0, 0, 100, 100);
  viewer.SetSliceColor();
  vtkScalarsToColors * shared = viewer.m_SliceWidgetX->GetLookupTable();
  EXPECT_EQ(viewer.m_SliceWidgetY->GetLookupTable(), shared);
  EXPECT_EQ(viewer.m_SliceWidgetZ->GetLookupTable(), shared);
  double rgba[4];
  vtkLookupTable::SafeDownCast(shared)->GetTableValue(0, rgba);
  EXPECT_EQ(rgba[3], 0.0);
  viewer.SetSliceColorDefault();
  EXPECT_NE(viewer.m_SliceWidgetX->GetLookupTable(), shared);
}

// "Load Model" reads through the checked reader: a file VTK's own legacy reader would crash on, or one
// that holds no poly data, is refused with its name and reason and adds nothing; a sound one is shown.
TEST(Viewer3D, LoadedFilesAreCheckedAndOnlySoundPolyDataIsAdded)
{
  Viewer3D                     viewer(0, 0, 100, 100);
  const kelvixtest::ScratchDir scratch("kelvix-view3d");
  const std::string            header = "# vtk DataFile Version 3.0\nx\nASCII\n";
  const struct
  {
    const char * name;
    std::string  text;
    std::string  refusal; // the start of what is said, after the file's name
  } refused[] = {
    { "image.vtk",
      header + "DATASET STRUCTURED_POINTS\nDIMENSIONS 2 1 1\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 2\n"
               "SCALARS s float 1\nLOOKUP_TABLE default\n1 2\n",
      " is not a legacy VTK poly data file" },
    { "cut.vtk",
      header + "DATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 2 0 0\nLINES 1 4\n3 0",
      ": it ends inside its LINES section" },
    { "missing.vtk", "", "" },
  };
  for (const auto & c : refused)
  {
    const std::string fileName = scratch / c.name;
    if (!c.text.empty())
      std::ofstream(fileName, std::ios::binary) << c.text;
    const std::string said = kelvixtest::ExceptionText([&] { viewer.LoadFile(fileName); });
    EXPECT_NE(said.find(fileName + c.refusal), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(viewer.GetDefaultRenderer()->GetViewProps()->GetNumberOfItems(), 0) << c.name;
  }

  const std::string sound = scratch / "sound.vtk";
  std::ofstream(sound, std::ios::binary) << header << "DATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 2 0 0\n"
                                         << "LINES 1 4\n3 0 1 2\n";
  EXPECT_EQ(kelvixtest::ExceptionText([&] { viewer.LoadFile(sound); }), "");
  ASSERT_EQ(viewer.GetDefaultRenderer()->GetViewProps()->GetNumberOfItems(), 1);
  auto * actor = vtkActor::SafeDownCast(viewer.GetDefaultRenderer()->GetViewProps()->GetItemAsObject(0));
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(actor->GetMapper()->GetInput()->GetNumberOfPoints(), 3);
}

// VTK 9 has no vtkStreamLine: the tubes take the output port of whatever poly-data algorithm
// traces the streamline (vtkStreamTracer in the tractography); a line source stands in here.
TEST(Viewer3D, StreamlineTubesFollowTheTracerOutput)
{
  Viewer3D              viewer(0, 0, 100, 100);
  vtkNew<vtkLineSource> line;
  line->SetPoint1(1, 5, 5);
  line->SetPoint2(6, 5, 5);

  vtkNew<vtkActor> actor;
  viewer.renderTractsNew(line, actor);
  actor->GetMapper()->Update();
  auto * tubes = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput());
  ASSERT_NE(tubes, nullptr);
  double bounds[6];
  tubes->GetBounds(bounds);
  EXPECT_NEAR(bounds[0], 1.0, 1e-3);
  EXPECT_NEAR(bounds[1], 6.0, 1e-3);
  // One side asked for, raised to three by the tube filter: a triangular prism of radius 0.2.
  EXPECT_EQ(tubes->GetNumberOfPoints(), 6);
  EXPECT_NEAR(std::max(bounds[3] - bounds[2], bounds[5] - bounds[4]), 0.2 * std::sqrt(3.0), 1e-3);
  EXPECT_EQ(actor->GetProperty()->GetColor()[0], 1.0);
  EXPECT_EQ(actor->GetProperty()->GetColor()[1], 0.0);
  EXPECT_EQ(viewer.GetDefaultRenderer()->GetViewProps()->GetNumberOfItems(), 1);
}

TEST(Viewer3D, NullActorsAndDataChangeNothing)
{
  Viewer3D         viewer(0, 0, 100, 100);
  vtkNew<vtkActor> actor;
  double           rgb[3] = { 1, 0, 0 };
  viewer.ConnectMapper(nullptr, actor);
  viewer.ConnectMapperFiber(nullptr, actor);
  viewer.renderTracts(nullptr, actor, rgb, 1.0);
  viewer.renderSlice(nullptr, 0);
  viewer.ChangeColor(nullptr, 1, 0, 0);
  viewer.SetScalarRange(nullptr, 0, 1);
  viewer.RemovePropA(nullptr);
  viewer.AddViewProp(nullptr);
  EXPECT_EQ(actor->GetMapper(), nullptr);
  EXPECT_EQ(viewer.GetDefaultRenderer()->GetViewProps()->GetNumberOfItems(), 0);
  EXPECT_FALSE(viewer.m_SliceWidgetX->GetEnabled());
}
