// The controller's model roads, called as the main window's callbacks call them: surface models and
// fibre bundles into the model list and the scene, every legacy data set kind, isosurfaces, the voxel
// frame of the files written for other tools, and the auxiliary viewers.
#include "ConsoleFilesFixtures.h"

#include "models/PolyDataFiles.h"

#include <itkImageRegionIteratorWithIndex.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>

using namespace roads;

namespace
{
// Writes a legacy VTK poly-data file of `lines` polylines with a point scalar, as VTK writes it.
void
WriteFibres(const std::string & path, int lines)
{
  vtkNew<vtkPoints>     points;
  vtkNew<vtkCellArray>  cells;
  vtkNew<vtkFloatArray> fa;
  fa->SetName("FA");
  for (int l = 0; l < lines; ++l)
  {
    cells->InsertNextCell(3);
    for (int k = 0; k < 3; ++k)
    {
      cells->InsertCellPoint(points->InsertNextPoint(l, k, 0.5 * k));
      fa->InsertNextValue(0.1f * static_cast<float>(l + k));
    }
  }
  vtkNew<vtkPolyData> data;
  data->SetPoints(points);
  data->SetLines(cells);
  data->GetPointData()->SetScalars(fa);
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  writer->Write();
}

// Writes a legacy VTK unstructured grid: one tetrahedron on (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1),
// or no point and no cell at all.
void
WriteTetrahedron(const std::string & path, bool empty = false)
{
  vtkNew<vtkPoints>           points;
  vtkNew<vtkUnstructuredGrid> grid;
  grid->SetPoints(points);
  if (!empty)
  {
    for (const auto & corner : { std::array<double, 3>{ 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } })
      points->InsertNextPoint(corner.data());
    const vtkIdType ids[4] = { 0, 1, 2, 3 };
    grid->InsertNextCell(VTK_TETRA, 4, ids);
  }
  vtkNew<vtkUnstructuredGridWriter> writer;
  writer->SetInputData(grid);
  writer->SetFileName(path.c_str());
  writer->Write();
}
} // namespace

TEST(ConsoleFiles, ModelsAndFibresJoinTheModelListAndTheScene)
{
  ScratchDir dir;
  WriteSphere(dir / "sphere.vtk");
  WriteFibres(dir / "tracts.vtk", 4);
  AlertCapture    alerts;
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

  // Missing, cut short, a coordinate or a point value that is not a number, an image as a fibre bundle, a
  // grid whose array is of a type VTK's reader does not read (its reader of structured grids crashed on
  // it), a grid of cells without their types: an alert and no model.
  auto image = Ramp({ { 3, 3, 3 } });
  WriteVolume(image.GetPointer(), dir / "image.vtk");
  WriteFile(dir / "junk.vtk", "# vtk DataFile Version 3.0\njunk\nASCII\nDATASET POLYDATA\nPOINTS 99 float\n1 2");
  WriteFile(dir / "nan.vtk",
            "# vtk DataFile Version 3.0\nfibres\nASCII\nDATASET POLYDATA\nPOINTS 2 float\n0 0 0\n1 nan 0\n"
            "LINES 1 3\n2 0 1\n");
  const std::string nan = "point 1 (line 7) the coordinate \"nan\", which is not a finite number";
  WriteFile(dir / "nanvalue.vtk",
            "# vtk DataFile Version 3.0\nfibres\nASCII\nDATASET POLYDATA\nPOINTS 2 float\n0 0 0\n1 0 0\n"
            "LINES 1 3\n2 0 1\nPOINT_DATA 2\nSCALARS FA float\nLOOKUP_TABLE default\n0.5 nan\n");
  const std::string nanValue =
    "Cannot read poly data from " + dir / "nanvalue.vtk" +
    ": its arrays hold \"nan\" (line 13) among the values of their array \"FA\", which is not a "
    "finite number";
  WriteFile(dir / "int32.vtk",
            "# vtk DataFile Version 4.2\ngrid\nASCII\nDATASET STRUCTURED_GRID\nDIMENSIONS 2 1 1\nPOINTS 2 float\n"
            "0 0 0 1 0 0\nPOINT_DATA 2\nFIELD fd 1\nids 1 2 vtktypeint32\n1 2\n");
  const std::string int32 = "Cannot read a data set from " + dir / "int32.vtk" +
                            ": its arrays hold the array \"ids\" of \"vtktypeint32\" values, which VTK's reader does "
                            "not read";
  WriteFile(dir / "untyped.vtk",
            "# vtk DataFile Version 4.2\ngrid\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 4 float\n"
            "0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 5\n4 0 1 2 3\n");
  const std::string untyped = "Cannot read a data set from " + dir / "untyped.vtk" +
                              ": its CELLS section declares 1 cells, but it holds no CELL_TYPES section for them";
  const struct
  {
    std::string file;
    bool        fibres;
    std::string says;
  } refused[] = { { "missing.vtk", false, "" },     { "missing.vtk", true, "" },        { "junk.vtk", false, "" },
                  { "junk.vtk", true, "" },         { "nan.vtk", false, nan },          { "nan.vtk", true, nan },
                  { "image.vtk", true, "" },        { "nanvalue.vtk", true, nanValue }, { "int32.vtk", false, int32 },
                  { "untyped.vtk", false, untyped } };
  for (const auto & [file, fibres, says] : refused)
  {
    SCOPED_TRACE(file + (fibres ? " as fibres" : " as model"));
    alerts.alerts.clear();
    console.answers = { dir / file };
    fibres ? console.LoadFibers() : console.LoadModel();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_NE(alerts.alerts[0].find(says), std::string::npos) << alerts.alerts[0];
    EXPECT_EQ(console.m_VectorModelData.size(), 2u);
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

  // A version of a major number alone, as older tools write it, reads as VTK reads it.
  std::string old = ReadFile(dir / "saved.vtk"); // as the workstation writes it: version 4.2
  old.replace(0, old.find('\n'), "# vtk DataFile Version 2");
  WriteFile(dir / "old.vtk", old);
  alerts.alerts.clear();
  console.answers = { dir / "old.vtk" };
  console.LoadFibers();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ASSERT_EQ(console.m_VectorModelData.size(), 3u);
  EXPECT_EQ(console.m_VectorModelData[2].polyData->GetNumberOfLines(), 4);
}

namespace
{
// Counts the renders of the 3-D view's default renderer.
struct RenderCounter
{
  int                        renders = 0;
  vtkNew<vtkCallbackCommand> onRender;
  explicit RenderCounter(vtkRenderer * renderer)
  {
    onRender->SetClientData(&renders);
    onRender->SetCallback([](vtkObject *, unsigned long, void * count, void *) { ++*static_cast<int *>(count); });
    renderer->AddObserver(vtkCommand::EndEvent, onRender);
  }
  // Whether the view draws again within a minute (a loaded X server can take a while to map the window
  // and software OpenGL to draw it).
  bool
  DrawsAgain()
  {
    const int  before = renders;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (renders == before && std::chrono::steady_clock::now() < deadline)
      Fl::wait(0.01);
    return renders > before;
  }
};
} // namespace

// "Open model..." reads any legacy data set through the geometry filter: an unstructured grid of one
// tetrahedron and a 2 x 2 x 2 image become the surfaces they bound, a file that lies about its cells is
// refused. A data set without points becomes an empty model, which the shown 3-D view draws as nothing;
// the next model is still put in view.
TEST(ConsoleFiles, OpenModelTakesEveryLegacyDataSetKind)
{
  ScratchDir dir;
  WriteTetrahedron(dir / "tetrahedron.vtk");
  WriteTetrahedron(dir / "empty.vtk", true);
  WriteVolume(Ramp({ { 2, 2, 2 } }).GetPointer(), dir / "image.vtk");
  WriteFile(dir / "lying.vtk",
            "# vtk DataFile Version 4.2\nlie\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 4 float\n"
            "0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n10\n");
  AlertCapture    alerts;
  ScriptedConsole console;
  console.m_MainWindow->show();
  console.ViewMode3D();
  Fl::check();
  vtkRenderer * renderer = console.m_Viewer3D->GetDefaultRenderer();
  RenderCounter counter(renderer);

  console.answers = { dir / "empty.vtk" };
  console.LoadModel();
  EXPECT_TRUE(counter.DrawsAgain()) << "the 3-D view draws with the empty model";
  console.answers = { dir / "tetrahedron.vtk", dir / "image.vtk", dir / "lying.vtk" };
  console.LoadModel();
  console.LoadModel();
  console.LoadModel();
  Fl::flush();
  Fl::check();
  EXPECT_EQ(alerts.Take(),
            std::vector<std::string>{ "Cannot read a data set from " + dir / "lying.vtk" +
                                      ": its cell 0 is of type 10 with 3 points where that type has 4" });
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser),
            (std::vector<std::string>{ "empty.vtk", "tetrahedron.vtk", "image.vtk" }));
  const std::pair<vtkIdType, vtkIdType> counts[] = { { 0, 0 }, { 4, 4 }, { 8, 6 } };
  for (std::size_t i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(console.m_VectorModelData[i].name);
    EXPECT_EQ(console.m_VectorModelData[i].kind, MODEL_SURFACE);
    EXPECT_EQ(console.m_VectorModelData[i].polyData->GetNumberOfPoints(), counts[i].first);
    EXPECT_EQ(console.m_VectorModelData[i].polyData->GetNumberOfPolys(), counts[i].second);
  }
  EXPECT_EQ(ActorCount(console), 3);
  // The tetrahedron, the first model with something to see, was put in view.
  double focus[3];
  renderer->GetActiveCamera()->GetFocalPoint(focus);
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(focus[i], 0.5) << "axis " << i;

  console.DeleteModel(0);
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser), (std::vector<std::string>{ "tetrahedron.vtk", "image.vtk" }));
  EXPECT_EQ(ActorCount(console), 2);
  console.m_MainWindow->hide();
}

// "Open fibers..." of poly data without points adds an empty bundle, which the shown 3-D view draws as
// nothing; the next bundle is still put in view.
TEST(ConsoleFiles, OpenFibersTakesAnEmptyBundle)
{
  ScratchDir dir;
  WriteFibres(dir / "empty.vtk", 0);
  WriteFibres(dir / "tracts.vtk", 4);
  AlertCapture    alerts;
  ScriptedConsole console;
  console.m_MainWindow->show();
  console.ViewMode3D();
  Fl::check();
  vtkRenderer * renderer = console.m_Viewer3D->GetDefaultRenderer();
  RenderCounter counter(renderer);

  console.answers = { dir / "empty.vtk" };
  console.LoadFibers();
  EXPECT_TRUE(counter.DrawsAgain()) << "the 3-D view draws with the empty bundle";
  console.answers = { dir / "tracts.vtk" };
  console.LoadFibers();
  EXPECT_TRUE(counter.DrawsAgain()) << "the 3-D view draws with the bundle";
  EXPECT_EQ(alerts.Take(), std::vector<std::string>{});
  EXPECT_EQ(BrowserLines(console.m_modeldataBrowser), (std::vector<std::string>{ "empty.vtk", "tracts.vtk" }));
  ASSERT_EQ(console.m_VectorModelData.size(), 2u);
  const vtkIdType points[] = { 0, 12 };
  for (std::size_t i = 0; i < 2; ++i)
  {
    SCOPED_TRACE(console.m_VectorModelData[i].name);
    EXPECT_EQ(console.m_VectorModelData[i].kind, MODEL_FIBERS);
    EXPECT_EQ(console.m_VectorModelData[i].polyData->GetNumberOfPoints(), points[i]);
  }
  EXPECT_EQ(ActorCount(console), 2);
  // The bundle, the first thing with something to see, was put in view: the camera looks at its middle
  // (give or take its tubes' radius, 0.2).
  double bounds[6], focus[3];
  console.m_VectorModelData[1].polyData->GetBounds(bounds);
  renderer->GetActiveCamera()->GetFocalPoint(focus);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(focus[i], 0.5 * (bounds[2 * i] + bounds[2 * i + 1]), 0.2) << "axis " << i;
  console.m_MainWindow->hide();
}

namespace
{
// Distances in voxels from the index `centre` of a 16^3 volume: the contour at r is a sphere of
// radius r voxels about it.
ScalarImageType::Pointer
Ball(double cx = 8, double cy = 8, double cz = 8)
{
  auto ball = ScalarImageType::New();
  ball->SetRegions(ScalarImageType::RegionType(itk::Size<3>{ { 16, 16, 16 } }));
  ball->Allocate();
  itk::ImageRegionIteratorWithIndex<ScalarImageType> it(ball, ball->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(
      static_cast<float>(std::sqrt((i[0] - cx) * (i[0] - cx) + (i[1] - cy) * (i[1] - cy) + (i[2] - cz) * (i[2] - cz))));
  }
  return ball;
}
} // namespace

TEST(ConsoleFiles, IsosurfaceFollowsThePanelAndDoesNotClearTheWorkspace)
{
  LoadedWorkspace w;
  // A sphere of radius 5 in a 16^3 volume: distance values, so the contour at 5 is a closed surface.
  auto         ball = Ball();
  AlertCapture alerts;
  // The panel's own range (one value at "min" = 0 %, the volume's lowest value) bounds no surface:
  // said, and no empty model added. With no volume selected the button says so too.
  w.console.AppendScalar(ball, "ball");
  w.console.m_dataBrowser->value(2);
  testing::internal::CaptureStdout();
  w.console.OnMakeIsosurface();
  testing::internal::GetCapturedStdout();
  w.console.m_dataBrowser->deselect();
  w.console.OnMakeIsosurface();
  EXPECT_EQ(alerts.Take(),
            (std::vector<std::string>{
              "The isosurface of ball holds no surface at the chosen values (1 from min 0 % to Max 100 % of "
              "its voxel range; a single value lies at min): no model added",
              "No scalar volume selected: select one in the scalar data list" }));
  EXPECT_EQ(w.console.m_VectorModelData.size(), 1u);
  w.console.DeleteScalar(1);

  w.console.m_IsoNum->value(1);
  w.console.m_IsoMin->value(40); // 40 % of the range 0..13.86
  w.console.m_IsoReduction->value(100);
  testing::internal::CaptureStdout();
  w.console.DoModel(ball, "ball");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Create Isosurfaces: Extraction range min:0\t MAX:13.8564"), std::string::npos) << out;
  ASSERT_EQ(w.console.m_VectorModelData.size(), 2u);
  EXPECT_EQ(w.console.m_VectorModelData[1].name, "MODEL_ball");
  vtkPolyData * surface = w.console.m_VectorModelData[1].polyData;
  ASSERT_GT(surface->GetNumberOfPoints(), 100);
  double bounds[6];
  surface->GetBounds(bounds);
  EXPECT_NEAR((bounds[1] - bounds[0]) / 2, 0.4 * 13.8564, 0.6);
  EXPECT_NE(surface->GetPointData()->GetNormals(), nullptr);
  EXPECT_EQ(ActorCount(w.console), 2);
  w.console.DeleteModel(1);
  w.ExpectUnchanged();
}

// Models, bundles and VTK tensor volumes are in their image's voxel frame: the README's mapping
// x = origin + D (p - origin) brings them to world coordinates, and an oblique image says so once.
TEST(ConsoleFiles, FilesForOtherToolsAreInTheVoxelFrameAndAnObliqueImageSaysSoOnce)
{
  LoadedWorkspace        w;
  AlertCapture           alerts;
  const itk::Index<3>    centre{ { 6, 9, 7 } };
  auto                   ball = Ball(centre[0], centre[1], centre[2]);
  itk::Vector<double, 3> spacing;
  spacing[0] = 1.5;
  spacing[1] = 2.0;
  spacing[2] = 2.5;
  itk::Point<double, 3> origin;
  origin[0] = 10;
  origin[1] = -20;
  origin[2] = 5;
  ScalarImageType::DirectionType d; // a turn about z, then a mirror of z
  d.Fill(0.0);
  d[0][1] = -1;
  d[1][0] = 1;
  d[2][2] = -1;
  ball->SetSpacing(spacing);
  ball->SetOrigin(origin);
  ball->SetDirection(d);
  w.console.AppendScalar(ball, "oblique");
  w.console.m_dataBrowser->value(2);
  w.console.m_IsoNum->value(1);
  w.console.m_IsoMin->value(25); // 25 % of 0 .. |(9, 9, 8)| = 15.03: radius 3.76 voxels
  testing::internal::CaptureStdout();
  w.console.OnMakeIsosurface();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(alerts.alerts.empty()) << alerts.alerts[0];
  ASSERT_EQ(w.console.m_VectorModelData.size(), 2u);
  w.console.m_modeldataBrowser->value(2);
  w.console.answers = { w.dir / "ball.vtk" };
  w.console.SaveModelMenuItem->do_callback(w.console.BralokToolMainMenu);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].rfind("oblique has axes that are not the identity.", 0), 0u) << alerts.alerts[0];
  EXPECT_NE(alerts.alerts[0].find("\"Files written for other tools\""), std::string::npos) << alerts.alerts[0];

  // The file's points: the sphere about origin + centre x spacing; mapped, about the centre's world point.
  auto   read = kelvix::ReadSurface(w.dir / "ball.vtk");
  double bounds[6];
  read->GetBounds(bounds);
  itk::Point<double, 3> world;
  ball->TransformIndexToPhysicalPoint(centre, world);
  for (unsigned a = 0; a < 3; ++a)
  {
    const double p = 0.5 * (bounds[2 * a] + bounds[2 * a + 1]);
    EXPECT_NEAR(p, origin[a] + centre[a] * spacing[a], 0.3) << a;
    double mapped = origin[a];
    for (unsigned b = 0; b < 3; ++b)
      mapped += d[a][b] * (0.5 * (bounds[2 * b] + bounds[2 * b + 1]) - origin[b]);
    EXPECT_NEAR(mapped, world[a], 0.3) << a;
  }

  // Once a session: the next save says nothing; a new session says it again for an oblique tensor
  // volume saved to a .vtk name, not for the same volume in NRRD, which keeps the direction.
  w.console.answers = { w.dir / "again.vtk" };
  w.console.SaveModelMenuItem->do_callback(w.console.BralokToolMainMenu);
  EXPECT_EQ(alerts.alerts.size(), 1u);
  for (const char * name : { "t.nrrd", "t.vtk" })
  {
    ScriptedConsole session;
    auto            tensor = TensorImageType::New();
    tensor->SetRegions(TensorImageType::RegionType(itk::Size<3>{ { 2, 2, 2 } }));
    tensor->Allocate();
    tensor->FillBuffer(itk::DTITensor<float>(1, 0, 0, 1, 0, 1));
    tensor->SetDirection(d);
    DataTensorElementType element;
    element.name = "T";
    element.image = tensor;
    session.m_VectorTensorData.push_back(element);
    session.m_tensordataBrowser->value(1);
    session.answers = { w.dir / name };
    alerts.Take();
    session.SaveTensorVTKMenuItem->do_callback(session.BralokToolMainMenu);
    EXPECT_EQ(alerts.alerts.size(), std::string(name) == "t.vtk" ? 1u : 0u) << name;
    EXPECT_TRUE(fs::exists(w.dir / name)) << name;
  }
}

TEST(ConsoleFiles, AuxiliaryViewersOpenOneAfterAnotherUpToTen)
{
  BralokToolConsole console;
  auto              volume = Ramp({ { 4, 4, 150 } });
  volume->FillBuffer(0.0f);
  volume->SetPixel({ { 0, 0, 0 } }, 1234.5f);
  for (int press = 0; press < 11; ++press)
    console.ShowImageOut(console.auxViewerCount, volume);
  EXPECT_EQ(console.auxViewerCount, 10u);
  ASSERT_EQ(console.auxViewers.size(), 10u);
  auto & first = *console.auxViewers[0];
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
  for (auto & viewer : console.auxViewers)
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
