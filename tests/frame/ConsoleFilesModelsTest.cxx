// The controller's model roads: surface models and fibre bundles into the model list and the scene,
// isosurfaces, slices of a volume in the 3-D view, and the auxiliary viewer windows.
#include "ConsoleFilesWorkspace.h"

#include <vtkImageData.h>
#include <vtkImagePlaneWidget.h>

#include <fstream>

using namespace roads;

TEST(ConsoleFiles, ModelsAndFibresJoinTheModelListAndTheScene)
{
  ScratchDir dir;
  WriteSphere(dir / "sphere.vtk");
  WriteFibres(dir / "tracts.vtk", 4);
  AlertCapture alerts;
  ScriptedConsole console;
  console.answers = { dir / "sphere.vtk", dir / "tracts.vtk" };
  console.LoadModel();
  console.LoadFibers();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser), (std::vector<std::string>{ "sphere.vtk", "tracts.vtk" }));
  EXPECT_EQ(console.m_VectorModelData[0].kind, MODEL_SURFACE);
  EXPECT_EQ(console.m_VectorModelData[1].kind, MODEL_FIBERS);
  EXPECT_EQ(console.m_VectorModelData[1].objectIndex, 1);
  EXPECT_EQ(console.m_VectorModelData[1].polyData->GetNumberOfLines(), 4);
  ASSERT_NE(console.m_VectorModelData[1].polyData->GetPointData()->GetScalars(), nullptr);
  EXPECT_FLOAT_EQ(console.m_VectorModelData[1].polyData->GetPointData()->GetScalars()->GetTuple1(5), 0.3f);
  EXPECT_EQ(ActorCount(console), 2);
  EXPECT_EQ(console.patterns, (std::vector<std::string>{ "*.{vtk}", "*.{vtk}" }));

  // Missing, not poly data, not VTK at all: an alert and no model.
  auto image = Ramp({ { 3, 3, 3 } });
  WriteVolume(image.GetPointer(), dir / "image.vtk");
  WriteText(dir / "junk.vtk", "# vtk DataFile Version 3.0\njunk\nASCII\nDATASET POLYDATA\nPOINTS 99 float\n1 2");
  for (const std::string file : { "missing.vtk", "image.vtk", "junk.vtk" })
  {
    for (int fibres = 0; fibres < 2; ++fibres)
    {
      SCOPED_TRACE(file + (fibres ? " as fibres" : " as model"));
      alerts.alerts.clear();
      console.answers = { dir / file };
      fibres ? console.LoadFibers() : console.LoadModel();
      EXPECT_EQ(alerts.alerts.size(), 1u);
      EXPECT_EQ(console.m_VectorModelData.size(), 2u);
    }
  }
  // A cancelled chooser adds nothing and says nothing.
  alerts.alerts.clear();
  console.LoadModel();
  EXPECT_TRUE(console.currentFileName.empty());
  EXPECT_TRUE(alerts.alerts.empty());

  // Saved models read back; a failed save says so.
  console.m_modeldataBrowser->value(2);
  console.answers = { dir / "saved.vtk" };
  console.SaveModel();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  console.answers = { dir / "saved.vtk" };
  console.LoadFibers();
  ASSERT_EQ(console.m_VectorModelData.size(), 3u);
  EXPECT_EQ(console.m_VectorModelData[2].polyData->GetNumberOfPoints(), 12);
  EXPECT_EQ(console.m_VectorModelData[2].polyData->GetPointData()->GetScalars()->GetNumberOfTuples(), 12);
  console.answers = { dir / "no/such/dir/x.vtk" };
  console.SaveModel();
  EXPECT_EQ(alerts.alerts.size(), 1u);

  // WriteFibers writes the given bundle as ASCII legacy VTK; a cancelled chooser writes nothing.
  console.answers = { dir / "written.vtk", "" };
  console.WriteFibers(console.m_VectorModelData[1].polyData);
  console.WriteFibers(console.m_VectorModelData[1].polyData);
  std::ifstream written(dir / "written.vtk");
  std::string   firstLine, title, type;
  std::getline(written, firstLine);
  std::getline(written, title);
  std::getline(written, type);
  EXPECT_EQ(firstLine, "# vtk DataFile Version 4.2");
  EXPECT_EQ(type, "ASCII");

  // Deleting takes the actor out of the scene; an index past the end changes nothing.
  console.DeleteModel(3);
  EXPECT_EQ(console.m_VectorModelData.size(), 3u);
  console.DeleteModel(0);
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser), (std::vector<std::string>{ "tracts.vtk", "saved.vtk" }));
  EXPECT_EQ(console.m_VectorModelData.size(), 2u);
  EXPECT_EQ(ActorCount(console), 2);
}

TEST(ConsoleFiles, IsosurfaceFollowsThePanelAndDoesNotClearTheWorkspace)
{
  LoadedWorkspace w;
  // A sphere of radius 5 in a 16^3 volume: distance values, so the contour at 5 is a closed surface.
  auto ball = ScalarImageType::New();
  ball->SetRegions(ScalarImageType::RegionType(itk::Size<3>{ { 16, 16, 16 } }));
  ball->Allocate();
  itk::ImageRegionIteratorWithIndex<ScalarImageType> it(ball, ball->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(static_cast<float>(std::sqrt((i[0] - 8.0) * (i[0] - 8.0) + (i[1] - 8.0) * (i[1] - 8.0) + (i[2] - 8.0) * (i[2] - 8.0))));
  }
  w.console.m_IsoNum->value(1);
  w.console.m_IsoMin->value(40); // 40 % of the range 0..13.86
  w.console.m_IsoReduction->value(100);
  testing::internal::CaptureStdout();
  w.console.DoModel(ball, "ball");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Create Isosurfaces: Extraction range min:0\t MAX:13.8564"), std::string::npos) << out;
  ASSERT_EQ(w.console.m_VectorModelData.size(), 2u);
  EXPECT_EQ(w.console.m_VectorModelData[1].name, "MODEL_ball");
  vtkPolyData* surface = w.console.m_VectorModelData[1].polyData;
  ASSERT_GT(surface->GetNumberOfPoints(), 100);
  double bounds[6];
  surface->GetBounds(bounds);
  EXPECT_NEAR((bounds[1] - bounds[0]) / 2, 0.4 * 13.8564, 0.6);
  EXPECT_NE(surface->GetPointData()->GetNormals(), nullptr);
  EXPECT_EQ(ActorCount(w.console), 2);
  w.console.DeleteModel(1);
  w.ExpectUnchanged();
}

TEST(ConsoleFiles, SliceOfTheSelectedVolumeGoesToThe3DView)
{
  LoadedWorkspace w;
  vtkDataObject* before = w.console.m_Viewer3D->m_SliceWidgetZ->GetInput();
  w.console.m_dataBrowser->deselect();
  w.console.ViewSliceIn3DWindow(2);
  EXPECT_EQ(w.console.m_Viewer3D->m_SliceWidgetZ->GetInput(), before);
  w.console.m_dataBrowser->value(1);
  w.console.ViewSliceIn3DWindow(2);
  auto* shown = vtkImageData::SafeDownCast(w.console.m_Viewer3D->m_SliceWidgetZ->GetInput());
  ASSERT_NE(shown, nullptr);
  int dims[3];
  shown->GetDimensions(dims);
  EXPECT_EQ(dims[0] * 100 + dims[1] * 10 + dims[2], 654);
  EXPECT_EQ(shown->GetSpacing()[0], 1.5);
  EXPECT_EQ(shown->GetScalarComponentAsFloat(5, 4, 3, 0), 345.0f);
  // The slice owns its voxels: deleting the volume leaves it intact.
  w.console.DeleteScalar(0);
  EXPECT_EQ(shown->GetScalarComponentAsFloat(5, 4, 3, 0), 345.0f);
}

TEST(ConsoleFiles, AuxiliaryViewersOpenOneAfterAnotherUpToTen)
{
  BralokToolConsole console;
  auto volume = Ramp({ { 4, 4, 150 } });
  volume->FillBuffer(0.0f);
  volume->SetPixel({ { 0, 0, 0 } }, 1234.5f);
  for (int press = 0; press < 11; ++press)
    console.ShowImageOut(console.auxViewerCount, volume);
  EXPECT_EQ(console.auxViewerCount, 10u);
  ASSERT_EQ(console.auxViewers.size(), 10u);
  auto& first = *console.auxViewers[0];
  EXPECT_STREQ(first.viewerWindow->label(), "Aux 0");
  EXPECT_STREQ(console.auxViewers[9]->viewerWindow->label(), "Aux 9");
  EXPECT_TRUE(console.auxViewers[9]->viewerWindow->shown());
  EXPECT_EQ(first.GetSliceViewPointer()->GetInputImage().GetPointer(), volume.GetPointer());
  EXPECT_FALSE(first.viewDetails());
  EXPECT_FALSE(first.viewValue());
  // The window sliders keep three significant digits of 0..1234.5.
  EXPECT_FLOAT_EQ(first.intensityWindowingMaxSlider->value(), 1230.0f);
  EXPECT_FLOAT_EQ(first.intensityWindowingMinSlider->value(), 0.0f);
  EXPECT_FLOAT_EQ(first.intensityWindowingMaxSlider->maximum(), 1242.3f);
  EXPECT_FLOAT_EQ(first.intensityWindowingMinSlider->minimum(), -12.3f);
  EXPECT_EQ(first.sliceNumberSlider->maximum(), 100.0);
  for (auto& viewer : console.auxViewers)
    viewer->Hide();

  // A constant volume still gives usable sliders.
  auto flat = Ramp({ { 2, 2, 2 } });
  flat->FillBuffer(5.0f);
  BralokToolConsole other;
  other.ShowImageOut(0, flat);
  EXPECT_LT(other.auxViewers[0]->intensityWindowingMinSlider->minimum(),
            other.auxViewers[0]->intensityWindowingMaxSlider->maximum());
  other.auxViewers[0]->Hide();
}
