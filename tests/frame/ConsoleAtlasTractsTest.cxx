// The automatic tracts, the "ROIs Measures" table and the back-trace paths from the window: a synthetic
// atlas in the folder KELVIX_APPDATA_DIR names, subjects made from it by known warps and opened through
// the tensor road, the DTI panel's buttons pressed as a user presses them. Results are read back from
// the model list, the bundles, the overlays, the files of the working folder, the "ROIs Measures"
// window and the 3-D view's pixels.
#include "DTIFixtures.h"
#include "View3DFrames.h"

#include "../registration/RegistrationFixtures.h"
#include "../testing/LabelFiles.h"

#include "formats/itkKelvixImageFileReader.h"
#include "registration/SyntheticAtlas.h"
#include "tractography/AtlasTracts.h"
#include "tractography/FiberBundle.h"
#include "tractography/WholeVolumeTractography.h"

#include <FL/Fl_Check_Button.H>
#include <FL/fl_draw.H>
#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

using dtitest::Find;
using dtitest::Press;
using kelvix::LabelImageType;
using roads::BrowserLines;
namespace fs = std::filesystem;

namespace
{
// ---- The atlas folder

// KELVIX_APPDATA_DIR for one scope (null: unset), restored afterwards.
struct AtlasFolderVariable : kelvixtest::EnvironmentVariable
{
  explicit AtlasFolderVariable(const char * value)
      : EnvironmentVariable("KELVIX_APPDATA_DIR", value)
  {}
};

// A brain of 230 x 230 x 150 mm on a grid of the given size.
kelvix::registration::Atlas
MakeAtlas(unsigned int nx, unsigned int ny, unsigned int nz)
{
  itk::Vector<double, 3> spacing;
  spacing[0] = 230.0 / nx;
  spacing[1] = 230.0 / ny;
  spacing[2] = 150.0 / nz;
  return kelvix::registration::MakeSyntheticAtlas(itk::Size<3>{ { nx, ny, nz } }, spacing);
}

// The atlas seen through a smooth warp of up to `amplitude` mm, with the labels the warp carried.
kelvix::registration::Atlas
Subject(const kelvix::registration::Atlas & atlas, double amplitude)
{
  return regtest::WarpAtlas(atlas, regtest::SmoothWarp{ { 230, 230, 150 }, amplitude });
}

// ---- Bundles

// True when a point of fibre (n, ids) lies in a voxel of `label`.
bool
Crosses(vtkPolyData * bundle, vtkIdType n, const vtkIdType * ids, const LabelImageType * labels, unsigned int label)
{
  for (vtkIdType j = 0; j < n; ++j)
  {
    double p[3];
    bundle->GetPoint(ids[j], p);
    LabelImageType::PointType point;
    point[0] = p[0];
    point[1] = p[1];
    point[2] = p[2];
    LabelImageType::IndexType v;
    if (labels->TransformPhysicalPointToIndex(point, v) && labels->GetPixel(v) == label)
      return true;
  }
  return false;
}

// Share of the bundle's fibres that cross every one of `regions`.
double
ShareCrossing(vtkPolyData * bundle, const LabelImageType * labels, const std::vector<unsigned int> & regions)
{
  vtkIdType         crossing = 0, fibres = 0, n = 0;
  const vtkIdType * ids = nullptr;
  vtkCellArray *    lines = bundle->GetLines();
  for (lines->InitTraversal(); lines->GetNextCell(n, ids);)
  {
    ++fibres;
    bool all = true;
    for (unsigned int region : regions)
      all = all && Crosses(bundle, n, ids, labels, region);
    crossing += all;
  }
  return fibres > 0 ? double(crossing) / double(fibres) : 0.0;
}

// The first and last point of every polyline.
std::vector<std::array<std::array<double, 3>, 2>>
Ends(vtkPolyData * bundle)
{
  std::vector<std::array<std::array<double, 3>, 2>> ends;
  vtkIdType                                         n = 0;
  const vtkIdType *                                 ids = nullptr;
  vtkCellArray *                                    lines = bundle->GetLines();
  for (lines->InitTraversal(); lines->GetNextCell(n, ids);)
  {
    std::array<std::array<double, 3>, 2> e{};
    if (n > 0)
    {
      bundle->GetPoint(ids[0], e[0].data());
      bundle->GetPoint(ids[n - 1], e[1].data());
    }
    ends.push_back(e);
  }
  return ends;
}

double
Distance(const std::array<double, 3> & a, const std::array<double, 3> & b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

std::array<double, 3>
Colour(vtkActor * actor)
{
  std::array<double, 3> c;
  actor->GetProperty()->GetColor(c.data());
  return c;
}

bool
InScene(BralokToolConsole & c, vtkActor * actor)
{
  return c.m_Viewer3D->GetDefaultRenderer()->GetActors()->IsItemPresent(actor) != 0;
}

// ---- Reading files and images

LabelImageType::Pointer
ReadLabels(const std::string & path)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto reader = itk::KelvixImageFileReader<LabelImageType>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

bool
SameVoxels(const LabelImageType * a, const LabelImageType * b)
{
  const std::size_t n = a->GetBufferedRegion().GetNumberOfPixels();
  return a->GetLargestPossibleRegion() == b->GetLargestPossibleRegion() &&
         std::equal(a->GetBufferPointer(), a->GetBufferPointer() + n, b->GetBufferPointer());
}

// Mean Dice of the labels 1 to 31 of `reference` against `test`.
double
MeanDice(const LabelImageType * reference, const LabelImageType * test)
{
  double sum = 0;
  int    count = 0;
  for (const auto & [label, dice] : regtest::DicePerLabel(reference, test))
    if (label <= 31)
    {
      sum += dice;
      ++count;
    }
  return count ? sum / count : 0.0;
}

// Closed-form means over the voxels of `label`: FA and MD of the tensors there.
struct RegionMeans
{
  double fa = 0, md = 0;
};
RegionMeans
MeansIn(const TensorImageType * tensors, const LabelImageType * labels, unsigned int label)
{
  RegionMeans       m;
  std::size_t       n = 0;
  const std::size_t voxels = labels->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < voxels; ++i)
  {
    if (labels->GetBufferPointer()[i] != label)
      continue;
    const auto & t = tensors->GetBufferPointer()[i];
    const double xx = t[0], xy = t[1], xz = t[2], yy = t[3], yz = t[4], zz = t[5];
    const double norm2 = xx * xx + yy * yy + zz * zz + 2 * (xy * xy + xz * xz + yz * yz);
    const double trace = xx + yy + zz;
    m.fa += norm2 > 1e-10 ? std::sqrt((3 * norm2 - trace * trace) / (2 * norm2)) : 0.0;
    m.md += trace / 3;
    ++n;
  }
  if (n)
  {
    m.fa /= double(n);
    m.md /= double(n);
  }
  return m;
}

// The number formatted as a cell of the "ROIs Measures" table.
double
Cell(const std::string & row, std::size_t column)
{
  // A row is its four-character label, then nine characters per tract.
  return std::stod(row.substr(4 + 9 * column, 9));
}

std::vector<std::string>
Lines(const std::string & text)
{
  std::vector<std::string> lines;
  std::istringstream       in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// ---- The workstation with an atlas folder and the working folder in a scratch folder

struct AtlasDesk
    : roads::View3DFrames
    , dtitest::Workstation
{
  // "longitudFibras*.txt" and "ROIs_deform.mhd" go to the working folder.
  kelvixtest::WorkingFolder working{ dir.path };

  AtlasDesk() { CountFrames(*console); }

  // "Open tensor...", the file chosen with "Explore...", then "Ok".
  void
  OpenTensor(const std::string & path)
  {
    Menu(BralokToolGUI::OpenTensorMenuItem);
    console->answers = { path };
    Press(console->m_TensorInputWindow, "&Explore...");
    Press(console->m_TensorInputWindow, "Ok");
  }

  // Only the given tract checks (1 to 31) on.
  void
  CheckTracts(const std::vector<int> & tracts)
  {
    for (Fl_Check_Button * check : dti().chk)
      check->value(0);
    for (int k : tracts)
    {
      dti().chk[k - 1]->value(1);
      dti().chk[k - 1]->do_callback();
    }
  }

  void
  PressAuto(const std::string & label)
  {
    Press(dti().m_TractographyAutoGroup, label);
  }

  // A button of the measures sub-panel's "ROIs" group.
  void
  PressRegionMeasures(const std::string & label)
  {
    Fl_Widget * rois = Find(dti().m_MeasuresGroup, "ROIs");
    ASSERT_NE(rois, nullptr);
    ASSERT_NE(rois->as_group(), nullptr);
    Press(rois->as_group(), label);
  }

  GreyViewerType *
  Viewer()
  {
    return console->m_ImageViewer[0];
  }
  vtkPolyData *
  Bundle(std::size_t i)
  {
    return console->m_VectorModelData[i].polyData;
  }
  vtkActor *
  Actor(std::size_t i)
  {
    return console->m_VectorModelData[i].actor;
  }

  // Pixels of the 3-D view passing `test` in a frame drawn now.
  int
  PixelsWhere(const std::function<bool(int, int, int)> & test)
  {
    Draw();
    Fl::flush();
    console->m_MainWindow->make_current();
    Fl_Widget *                view = console->m_Viewer3D;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(3 * view->w() * view->h()));
    fl_read_image(rgb.data(), view->x(), view->y(), view->w(), view->h(), 0);
    int count = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      count += test(rgb[i], rgb[i + 1], rgb[i + 2]);
    return count;
  }
  // The same once a frame shows more than `least` of them, or after a minute.
  int
  PixelsOnceMoreThan(int least, const std::function<bool(int, int, int)> & test)
  {
    int count = 0;
    WaitUntil([&] { return (count = PixelsWhere(test)) > least; });
    return count;
  }
};

bool
Red(int r, int g, int b)
{
  return r > 90 && g < 40 && b < 40;
}
} // namespace

TEST(ConsoleAtlasTracts, NormalizeThenDoTractBuildsEachCheckedTractThroughItsRegionAndAnotherVolumeRegistersAgain)
{
  AtlasDesk           desk;
  BralokToolConsole & c = *desk.console;
  TensorConsole &     dti = desk.dti();
  const auto          atlas = MakeAtlas(96, 96, 48);
  kelvix::registration::WriteAtlas(atlas, desk.dir / "atlas");
  AtlasFolderVariable folder((desk.dir / "atlas/").c_str());
  const auto          subject = Subject(atlas, 6.0);
  kelvix::registration::WriteTensorVTK(subject.tensors, desk.dir / "subject.vtk");
  desk.OpenTensor(desk.dir / "subject.vtk");
  ASSERT_EQ(BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_subject.vtk" });
  ASSERT_EQ(c.m_tensordataBrowser->value(), 1);
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  OverlayImageType * painted = dti.m_ImageOverlay;
  ASSERT_EQ(painted, c.imageOverlay.GetPointer());
  ASSERT_EQ(desk.Viewer()->GetInputOverlay(), painted);
  dti.m_TractographyAutoGroup->show();

  // "Normalize": the viewer shows the atlas labels carried onto the subject; the tractography
  // operations still read the painted overlay.
  desk.PressAuto("Normalize");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_TRUE(dti.atlasTracts);
  // Held here, so that no later image can take its address.
  const LabelImageType::Pointer registered = dti.atlasTracts->GetROIImage();
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(desk.Viewer()->GetInputOverlay(), registered);
  EXPECT_EQ(dti.m_ImageOverlay, painted);
  EXPECT_TRUE(dti.seedsRegistered);
  const double before = MeanDice(subject.labels, atlas.labels), after = MeanDice(subject.labels, registered);
  std::cout << "mean Dice of the tract labels: " << before << " unregistered, " << after << " registered" << std::endl;
  EXPECT_GT(after, before + 0.1);

  // "Do Tract" with three tracts on: one bundle each, named after the subject, in the seed colour of
  // its tract, in the scene, its fibres through the region the warp put there.
  desk.ShowView();
  EXPECT_EQ(desk.PixelsWhere(Red), 0);
  desk.CheckTracts({ 1, 15, 29 });
  desk.PressAuto("Do Tract");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_EQ(dti.atlasTracts->GetROIImage(), registered) << "the volume was registered already";
  EXPECT_EQ(dti.m_ImageOverlay, registered);
  ASSERT_TRUE(dti.tractography);
  EXPECT_TRUE(dti.tractography->BelongsTo(c.m_VectorTensorData[0].image));
  EXPECT_EQ(BrowserLines(c.m_modeldataBrowser),
            (std::vector<std::string>{ "Streamline 0 TENSOR_subject.vtk",
                                       "Streamline 1 TENSOR_subject.vtk",
                                       "Streamline 2 TENSOR_subject.vtk" }));
  const unsigned int labels[3] = { 1, 15, 29 };
  for (std::size_t i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(labels[i]);
    EXPECT_GT(desk.Bundle(i)->GetNumberOfLines(), 10);
    EXPECT_GE(ShareCrossing(desk.Bundle(i), subject.labels, { labels[i] }), 0.9);
    double seed[3];
    ASSERT_TRUE(kelvix::GetColorFromSeed(labels[i], seed));
    EXPECT_EQ(Colour(desk.Actor(i)), (std::array<double, 3>{ seed[0], seed[1], seed[2] }));
    EXPECT_TRUE(InScene(c, desk.Actor(i)));
    EXPECT_TRUE(fs::exists(desk.dir / kelvix::FiberLengthFileName(int(labels[i]))));
  }
  // Tract 1 is drawn in red.
  desk.ShowView();
  EXPECT_GT(desk.PixelsOnceMoreThan(50, Red), 50);

  // "ROIs Measures" for FA and MD of the three tracts: means over the carried labels, as computed here
  // from the tensors.
  dti.m_RegionMeasureCheck[0]->value(1);
  dti.m_RegionMeasureCheck[2]->value(1);
  dti.m_MeasuresGroup->show();
  desk.PressRegionMeasures("Compute");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_TRUE(dti.m_PanelROIsMeasures->shown());
  ASSERT_EQ(dti.m_ROIsText->buffer(), dti.m_ROIsBuffer);
  char *            raw = dti.m_ROIsBuffer->text();
  const std::string table = raw;
  free(raw);
  const auto rows = Lines(table);
  ASSERT_EQ(rows.size(), 3u) << table;
  EXPECT_EQ(rows[0], "       01       15       29   ");
  ASSERT_EQ(rows[1].substr(0, 4), "FA: ");
  ASSERT_EQ(rows[2].substr(0, 4), "MD: ");
  for (std::size_t k = 0; k < 3; ++k)
  {
    SCOPED_TRACE(labels[k]);
    const RegionMeans expected = MeansIn(c.m_VectorTensorData[0].image, registered, labels[k]);
    EXPECT_GT(expected.fa, 0.3);
    EXPECT_NEAR(Cell(rows[1], k), expected.fa, 2e-5);
    EXPECT_NEAR(Cell(rows[2], k), expected.md, 2e-5);
  }
  // "Save file": a cancelled chooser writes nothing; a chosen file receives the table.
  desk.panelAnswers = { "", desk.dir / "regions.txt" };
  desk.PressRegionMeasures("Save file");
  EXPECT_FALSE(fs::exists(desk.dir / "regions.txt"));
  desk.PressRegionMeasures("Save file");
  EXPECT_EQ(roads::ReadFile(desk.dir / "regions.txt"), table);

  // Another subject opened: "Do Tract" registers the atlas onto it and tracks it.
  const auto other = Subject(atlas, -4.0);
  kelvix::registration::WriteTensorVTK(other.tensors, desk.dir / "other.vtk");
  desk.OpenTensor(desk.dir / "other.vtk");
  ASSERT_EQ(BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_other.vtk" });
  EXPECT_FALSE(dti.tractography) << "the run went with the volume it was made on";
  desk.CheckTracts({ 15 });
  desk.PressAuto("Do Tract");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  LabelImageType * carried = dti.atlasTracts->GetROIImage();
  EXPECT_NE(carried, registered);
  EXPECT_EQ(dti.m_ImageOverlay, carried);
  EXPECT_EQ(desk.Viewer()->GetInputOverlay(), carried);
  EXPECT_GT(MeanDice(other.labels, carried), MeanDice(other.labels, atlas.labels) + 0.1);
  EXPECT_TRUE(dti.tractography->BelongsTo(c.m_VectorTensorData[0].image));
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_EQ(c.m_VectorModelData[0].name, "Streamline 0 TENSOR_other.vtk");
  EXPECT_GE(ShareCrossing(desk.Bundle(0), other.labels, { 15 }), 0.9);

  // "Do Connect": the carried labels in "ROIs_deform.mhd" of the working folder, then the left and the
  // right corticospinal tracts between their regions and their cortical targets.
  desk.PressAuto("Do Connect");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_TRUE(fs::exists(desk.dir / "ROIs_deform.mhd"));
  EXPECT_TRUE(SameVoxels(ReadLabels(desk.dir / "ROIs_deform.mhd"), carried));
  ASSERT_EQ(c.m_VectorModelData.size(), 3u);
  EXPECT_GE(ShareCrossing(desk.Bundle(1), other.labels, { 1, 32 }), 0.8);
  EXPECT_GE(ShareCrossing(desk.Bundle(2), other.labels, { 15, 33 }), 0.8);
  EXPECT_TRUE(InScene(c, desk.Actor(2)));
}

// "Do Tract" with the 3-D view shown: the view is drawn once for all the bundles, and the progress bar,
// left full by an earlier step, starts from 0 and moves on with each tract. So it goes again on the
// same volume; "Select Tract", which builds a bundle per ticked tract, draws the view once too.
TEST(ConsoleAtlasTracts, DoTractWithTheViewShownDrawsItOnceAndTheProgressBarMovesTractByTract)
{
  AtlasDesk           desk;
  BralokToolConsole & c = *desk.console;
  TensorConsole &     dti = desk.dti();
  const auto          atlas = MakeAtlas(48, 48, 24);
  kelvix::registration::WriteAtlas(atlas, desk.dir / "atlas");
  AtlasFolderVariable folder((desk.dir / "atlas/").c_str());
  kelvix::registration::WriteTensorVTK(Subject(atlas, 4.0).tensors, desk.dir / "subject.vtk");
  desk.OpenTensor(desk.dir / "subject.vtk");
  dti.m_TractographyAutoGroup->show();
  desk.PressAuto("Normalize");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  desk.ShowView();
  ASSERT_NE(dti.m_ProgressBar, nullptr);

  // The frames of the view and the values the progress bar shows whenever the window handles events.
  struct Watch
  {
    int                 frames = 0;
    std::vector<double> shown;
    Fl_Valuator *       bar = nullptr;
  } watch;
  watch.bar = dti.m_ProgressBar;
  vtkNew<vtkCallbackCommand> onFrame;
  onFrame->SetClientData(&watch.frames);
  onFrame->SetCallback([](vtkObject *, unsigned long, void * frames, void *) { ++*static_cast<int *>(frames); });
  const unsigned long observer = c.m_Viewer3D->GetRenderWindow()->AddObserver(vtkCommand::EndEvent, onFrame);
  const auto          onCheck = [](void * data) {
    auto * w = static_cast<Watch *>(data);
    if (w->shown.empty() || w->shown.back() != w->bar->value())
      w->shown.push_back(w->bar->value());
  };

  const struct
  {
    const char *        button;
    std::vector<int>    tracts;
    std::vector<double> progress; // none: not watched
  } rounds[] = { { "Do Tract", { 1, 8, 15, 22, 29 }, { 0, 20, 40, 60, 80, 100 } },
                 { "Do Tract", { 2, 9 }, { 0, 50, 100 } },
                 { "Select Tract", { 1, 15, 29 }, {} } };
  std::size_t bundles = 0;
  for (const auto & round : rounds)
  {
    SCOPED_TRACE(std::string(round.button) + " of " + std::to_string(round.tracts.size()));
    desk.CheckTracts(round.tracts);
    dti.m_ProgressBar->value(100);
    watch.frames = 0;
    watch.shown.clear();
    Fl::add_check(onCheck, &watch);
    desk.PressAuto(round.button);
    Fl::remove_check(onCheck, &watch);
    ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
    bundles += round.tracts.size();
    ASSERT_EQ(c.m_VectorModelData.size(), bundles);
    EXPECT_EQ(watch.frames, 1);
    if (!round.progress.empty())
    {
      ASSERT_EQ(watch.shown.size(), round.progress.size());
      for (std::size_t k = 0; k < round.progress.size(); ++k)
        EXPECT_NEAR(watch.shown[k], round.progress[k], 1e-3) << k;
    }
    for (std::size_t i = 0; i < bundles; ++i)
      EXPECT_TRUE(InScene(c, desk.Actor(i)));
  }
  c.m_Viewer3D->GetRenderWindow()->RemoveObserver(observer);
  const auto lit = [](int r, int g, int b) { return std::max({ r, g, b }) > 60; };
  EXPECT_GT(desk.PixelsWhere(lit), 500);
}

// "Do Tract" with every tract unticked ("Select all" pressed twice) says so and does nothing: no
// registration, no whole-volume run, no bundle, no file. So it is after a first "Do Tract", and in the
// next study.
TEST(ConsoleAtlasTracts, TractButtonsWithNoTractTickedSaySoAndDoNothing)
{
  AtlasDesk           desk;
  BralokToolConsole & c = *desk.console;
  TensorConsole &     dti = desk.dti();
  const auto          atlas = MakeAtlas(32, 32, 16);
  kelvix::registration::WriteAtlas(atlas, desk.dir / "atlas");
  AtlasFolderVariable folder((desk.dir / "atlas/").c_str());
  kelvix::registration::WriteTensorVTK(Subject(atlas, 3.0).tensors, desk.dir / "subject.vtk");
  kelvix::registration::WriteTensorVTK(Subject(atlas, -3.0).tensors, desk.dir / "other.vtk");
  desk.OpenTensor(desk.dir / "subject.vtk");
  dti.m_TractographyAutoGroup->show();
  const auto unticked = [&] {
    return std::none_of(std::begin(dti.chk), std::end(dti.chk), [](Fl_Check_Button * k) { return k->value(); });
  };
  // The two selection buttons, which build a bundle per ticked tract, say so too.
  const auto saysNoTract = [&] {
    desk.PressAuto("Do Tract");
    EXPECT_EQ(desk.alerts.Take(), std::vector<std::string>{ kelvix::NoTractTickedMessage });
    for (const char * button : { "Auto Select", "Select Tract" })
    {
      desk.PressAuto(button);
      EXPECT_EQ(desk.alerts.Take(),
                std::vector<std::string>{ "No tract is ticked: tick the tracts to select in \"Tracts\"" })
        << button;
    }
  };

  desk.PressAuto("Select all");
  desk.PressAuto("Select all");
  ASSERT_TRUE(unticked());
  OverlayImageType * painted = dti.m_ImageOverlay;
  saysNoTract();
  EXPECT_FALSE(dti.atlasTracts && dti.atlasTracts->GetROIImage());
  EXPECT_FALSE(dti.seedsRegistered);
  EXPECT_FALSE(dti.tractography);
  EXPECT_FALSE(dti.fiberVisitImage);
  EXPECT_TRUE(c.m_VectorModelData.empty());
  EXPECT_EQ(dti.m_ImageOverlay, painted);

  // After a "Do Tract" of one tract, the run, the labels and the bundle stay as they are.
  desk.CheckTracts({ 1 });
  desk.PressAuto("Do Tract");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  const auto                    run = dti.tractography;
  const LabelImageType::Pointer labels = dti.atlasTracts->GetROIImage();
  const OverlayImageType *      visit = dti.fiberVisitImage;
  ASSERT_TRUE(run);
  desk.PressAuto("Select all");
  ASSERT_TRUE(unticked());
  saysNoTract();
  EXPECT_EQ(dti.tractography, run);
  EXPECT_EQ(dti.atlasTracts->GetROIImage(), labels);
  EXPECT_EQ(dti.fiberVisitImage.GetPointer(), visit);
  EXPECT_EQ(c.m_VectorModelData.size(), 1u);

  // The next study: nothing is registered onto it nor tracked.
  desk.OpenTensor(desk.dir / "other.vtk");
  ASSERT_EQ(BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_other.vtk" });
  saysNoTract();
  EXPECT_FALSE(dti.atlasTracts && dti.atlasTracts->GetROIImage());
  EXPECT_FALSE(dti.tractography);
  EXPECT_TRUE(c.m_VectorModelData.empty());
}

TEST(ConsoleAtlasTracts, AnAtlasThatCannotBeReadIsAlertedByCauseAndChangesNothing)
{
  AtlasDesk           desk;
  BralokToolConsole & c = *desk.console;
  TensorConsole &     dti = desk.dti();
  const auto          atlas = MakeAtlas(32, 32, 16);
  kelvix::registration::WriteAtlas(atlas, desk.dir / "atlas");
  // Folders with one of the files missing, and with labels of another size than the tensors.
  kelvix::registration::WriteAtlas(atlas, desk.dir / "nolabels");
  fs::remove(desk.dir / "nolabels/ROIs.mhd");
  kelvix::registration::WriteAtlas(atlas, desk.dir / "notensors");
  fs::remove(desk.dir / "notensors/modelo.vtk");
  auto mixed = atlas;
  mixed.labels = MakeAtlas(24, 24, 16).labels;
  kelvix::registration::WriteAtlas(mixed, desk.dir / "mixed");
  kelvix::registration::WriteTensorVTK(atlas.tensors, desk.dir / "subject.vtk");
  desk.OpenTensor(desk.dir / "subject.vtk");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  OverlayImageType * painted = dti.m_ImageOverlay;
  desk.CheckTracts({ 1 });

  struct Case
  {
    std::string                name;
    std::optional<std::string> value; // of KELVIX_APPDATA_DIR; none: unset
    std::string                cause; // a text the alert must hold
  };
  std::vector<Case> cases = {
    { "unset variable", std::nullopt, "KELVIX_APPDATA_DIR" },
    { "no final separator", desk.dir / "atlas", "atlasmodelo.vtk" },
    { "missing labels", desk.dir / "nolabels/", "ROIs.mhd" },
    { "missing tensors", desk.dir / "notensors/", "modelo.vtk" },
    { "labels of another size", desk.dir / "mixed/", "size" },
  };
  // Damaged labels, and values that are no labels, named as "Load ROIs" names them.
  for (const kelvixtest::DamagedLabelFile & damaged : kelvixtest::DamagedLabelFiles())
  {
    const std::string folder = desk.dir / ("damaged" + std::to_string(cases.size())) + "/";
    kelvix::registration::WriteAtlas(atlas, folder);
    damaged.write(folder + "ROIs.mhd");
    cases.push_back({ damaged.what, folder, damaged.says(folder + "ROIs.mhd") });
  }
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.name);
    AtlasFolderVariable folder(k.value ? k.value->c_str() : nullptr);
    desk.PressAuto("Normalize");
    auto alerts = desk.alerts.Take();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find(k.cause), std::string::npos) << alerts[0];

    for (const char * button : { "Do Tract", "Do Connect" })
    {
      SCOPED_TRACE(button);
      desk.PressAuto(button);
      alerts = desk.alerts.Take();
      ASSERT_EQ(alerts.size(), 2u);
      EXPECT_NE(alerts[0].find(k.cause), std::string::npos) << alerts[0];
      EXPECT_EQ(alerts[1], "Error: Cannot register seeds to data");
    }
    // Nothing changed: no labels, no whole-volume run, no bundle, no file, the painted overlay.
    EXPECT_EQ(dti.atlasTracts->GetROIImage(), nullptr);
    EXPECT_FALSE(dti.seedsRegistered);
    EXPECT_FALSE(dti.tractography);
    EXPECT_TRUE(c.m_VectorModelData.empty());
    EXPECT_EQ(dti.m_ImageOverlay, painted);
    EXPECT_EQ(desk.Viewer()->GetInputOverlay(), painted);
    EXPECT_FALSE(fs::exists(desk.dir / "ROIs_deform.mhd"));
    EXPECT_FALSE(fs::exists(desk.dir / "longitudFibras0.txt"));
  }
}

TEST(ConsoleAtlasTracts, AStudyOpenedAfterDoTractOfAnotherSizeGetsItsOwnOverlayAndTracksFromWhatIsPaintedOnIt)
{
  AtlasDesk           desk;
  BralokToolConsole & c = *desk.console;
  TensorConsole &     dti = desk.dti();
  const auto          atlas = MakeAtlas(48, 48, 24);
  kelvix::registration::WriteAtlas(atlas, desk.dir / "atlas");
  AtlasFolderVariable folder((desk.dir / "atlas/").c_str());
  kelvix::registration::WriteTensorVTK(Subject(atlas, 4.0).tensors, desk.dir / "subject.vtk");
  desk.OpenTensor(desk.dir / "subject.vtk");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  dti.m_TractographyAutoGroup->show();

  // The first study in "3D": "Normalize", then "Do Tract" of three tracts. The bundles are in view at
  // once.
  c.ViewMode3D();
  desk.Draw();
  const auto lit = [](int r, int g, int b) { return std::max({ r, g, b }) > 60; };
  EXPECT_EQ(desk.PixelsWhere(lit), 0);
  desk.PressAuto("Normalize");
  desk.CheckTracts({ 1, 15, 29 });
  desk.PressAuto("Do Tract");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 3u);
  ASSERT_NE(dti.m_ImageOverlay, c.imageOverlay.GetPointer());
  EXPECT_GT(desk.PixelsOnceMoreThan(500, lit), 500);
  dti.m_RegionMeasureCheck[0]->value(1);
  dti.m_MeasuresGroup->show();
  desk.PressRegionMeasures("Compute");
  ASSERT_GT(dti.m_ROIsBuffer->length(), 0);

  // The second study, a DWI set of another size opened and processed: it starts with its own overlay,
  // and nothing made for the first volumes is kept.
  desk.OpenDWI(dtitest::WriteHead(desk.dir, "head", dtitest::Head{}, 15.0), "Open and process");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "head.nhdr" });
  EXPECT_TRUE(c.m_VectorModelData.empty());
  EXPECT_EQ(c.imageOverlay->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 32, 32, 12 } }));
  EXPECT_EQ(dti.m_ImageOverlay, c.imageOverlay.GetPointer());
  EXPECT_EQ(desk.Viewer()->GetInputOverlay(), c.imageOverlay.GetPointer());
  EXPECT_FALSE(dti.atlasTracts);
  EXPECT_FALSE(dti.tractography);
  EXPECT_FALSE(dti.fiberVisitImage);
  EXPECT_FALSE(dti.seedsRegistered);
  EXPECT_EQ(dti.m_ROIsBuffer->length(), 0) << "the region measures of the first study";

  // A region painted on the bundle of the head, then "Tractography": one bundle along it.
  const long slice = long(desk.Viewer()->GetNumSlices());
  ASSERT_TRUE(dtitest::InBundleCore(12, 15, static_cast<unsigned int>(slice)));
  desk.Viewer()->SetBuble(12, 15, float(slice), 1, 1.0f);
  dti.m_TensorDataBrowser->value(1);
  dti.RungeKuttaButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(BrowserLines(c.m_modeldataBrowser), std::vector<std::string>{ "Streamline 0 head.nhdr" });
  double bounds[6];
  desk.Bundle(0)->GetBounds(bounds);
  EXPECT_GT(bounds[1] - bounds[0], 10 * c.m_VectorTensorData[0].image->GetSpacing()[0]) << "along the bundle, in x";
  EXPECT_GT(desk.PixelsOnceMoreThan(100, lit), 100);
}

TEST(ConsoleAtlasTracts, LoadedLabelsNeedNoAtlasAndAnEmptyRegionIsAlertedBesideTheOtherTracts)
{
  AtlasDesk           desk;
  BralokToolConsole & c = *desk.console;
  TensorConsole &     dti = desk.dti();
  AtlasFolderVariable noAtlas(nullptr); // a registration would fail
  const auto          atlas = MakeAtlas(48, 48, 24);
  kelvix::registration::WriteTensorVTK(atlas.tensors, desk.dir / "subject.vtk");
  const LabelImageType::Pointer labels = atlas.labels;
  for (std::size_t i = 0; i < labels->GetBufferedRegion().GetNumberOfPixels(); ++i)
    if (labels->GetBufferPointer()[i] == 2)
      labels->GetBufferPointer()[i] = 0;
  roads::WriteVolume(labels.GetPointer(), desk.dir / "rois.mhd");
  roads::WriteVolume(MakeAtlas(24, 24, 12).labels.GetPointer(), desk.dir / "small.mhd");
  desk.OpenTensor(desk.dir / "subject.vtk");
  OverlayImageType * painted = dti.m_ImageOverlay;

  // A cancelled chooser and labels of another size than the subject change nothing.
  desk.panelAnswers = { "", desk.dir / "small.mhd" };
  desk.PressAuto("Load ROI");
  EXPECT_TRUE(desk.alerts.alerts.empty());
  desk.PressAuto("Load ROI");
  auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("size"), std::string::npos) << alerts[0];
  EXPECT_EQ(desk.panelTitles, (std::vector<std::string>{ "Header Filename", "Header Filename" }));
  EXPECT_EQ(desk.panelPresets, (std::vector<std::string>{ ".mhd", ".mhd" }));
  EXPECT_EQ(dti.m_ImageOverlay, painted);
  EXPECT_FALSE(dti.seedsRegistered);
  // Damaged label files, and values that are no labels, are alerted by cause.
  for (const kelvixtest::DamagedLabelFile & damaged : kelvixtest::DamagedLabelFiles())
  {
    SCOPED_TRACE(damaged.what);
    const std::string path = desk.dir / "damaged.mhd";
    damaged.write(path);
    desk.panelAnswers = { path };
    desk.PressAuto("Load ROI");
    EXPECT_EQ(desk.alerts.Take(), std::vector<std::string>{ damaged.says(path) });
    EXPECT_EQ(dti.m_ImageOverlay, painted);
    EXPECT_EQ(desk.Viewer()->GetInputOverlay(), painted);
    EXPECT_FALSE(dti.seedsRegistered);
  }

  // Labels of the subject's space: they are the overlay at once, and "Do Tract" needs no atlas. Tract 2
  // has no voxel left: it is alerted by name, the two others are built.
  desk.panelAnswers = { desk.dir / "rois.mhd" };
  desk.PressAuto("Load ROI");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  LabelImageType * loaded = dti.atlasTracts->GetROIImage();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(SameVoxels(loaded, labels));
  EXPECT_EQ(dti.m_ImageOverlay, loaded);
  EXPECT_EQ(desk.Viewer()->GetInputOverlay(), loaded);
  desk.CheckTracts({ 1, 2, 15 });
  desk.PressAuto("Do Tract");
  alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], std::string("Tract 2 (ml left): ") + kelvix::NoSeedsMessage);
  ASSERT_EQ(c.m_VectorModelData.size(), 2u);
  EXPECT_GE(ShareCrossing(desk.Bundle(0), labels, { 1 }), 0.99);
  EXPECT_GE(ShareCrossing(desk.Bundle(1), labels, { 15 }), 0.99);
  EXPECT_EQ(dti.atlasTracts->GetROIImage(), loaded);
  EXPECT_FALSE(fs::exists(desk.dir / "longitudFibras1.txt"));

  // The region measures of the tracts just built, which no button reaches. The atlas correlation,
  // with the subject as its own atlas and the regions its tracts visited as the atlas regions: 1
  // in each visited region (the loaded labels carry no registration), 0 where no fibre went.
  fs::create_directories(desk.dir / "atlas");
  fs::copy_file(desk.dir / "subject.vtk", desk.dir / "atlas/modelo.vtk");
  ASSERT_NE(dti.fiberVisitImage, nullptr);
  kelvixtest::WriteVolume(dti.fiberVisitImage.GetPointer(), desk.dir / "atlas/regiones.vtk");
  AtlasFolderVariable atlasFolder((desk.dir / "atlas/").c_str());
  kelvix::RunOperation([&] { dti.CorrelateTractRegion({ 0, 1, 14 }, 7); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  std::istringstream correlation(roads::ReadFile(desk.dir / "CorrelacionMedidas.txt"));
  std::string        line;
  for (unsigned int m = 0; m < 15; ++m)
  {
    ASSERT_TRUE(std::getline(correlation, line));
    EXPECT_EQ(line, "Medida " + std::to_string(m) + ":");
    for (const unsigned int t : { 0u, 1u, 14u })
    {
      ASSERT_TRUE(std::getline(correlation, line));
      const std::string prefix = "Region: " + std::to_string(t) + " Valor: ";
      ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
      EXPECT_NEAR(std::stod(line.substr(prefix.size())), t == 1 ? 0.0 : 1.0, 1e-5) << line;
    }
  }
  EXPECT_FALSE(std::getline(correlation, line));

  // The angle coherence of the same regions: one line per tract, a mean angle in radians.
  kelvix::RunOperation([&] { dti.ComputeAngleCoherenceTractRegion({ 0, 1, 14 }, 7); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  std::istringstream coherence(roads::ReadFile(desk.dir / "Coherencia.txt"));
  for (const unsigned int t : { 0u, 1u, 14u })
  {
    ASSERT_TRUE(std::getline(coherence, line));
    const std::string prefix = "Region: " + std::to_string(t) + " Valor: ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const double angle = std::stod(line.substr(prefix.size()));
    if (t == 1)
      EXPECT_EQ(angle, 0.0);
    else
    {
      EXPECT_GT(angle, 0.0);
      EXPECT_LT(angle, M_PI / 2);
    }
  }
  EXPECT_FALSE(std::getline(coherence, line));

  // Without a tensor volume both say so and leave their files.
  const std::string before = roads::ReadFile(desk.dir / "Coherencia.txt");
  c.m_tensordataBrowser->deselect();
  kelvix::RunOperation([&] { dti.ComputeAngleCoherenceTractRegion({ 0 }, 0); });
  kelvix::RunOperation([&] { dti.CorrelateTractRegion({ 0 }, 0); });
  alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_NE(alerts[0].find("No tensor volume selected"), std::string::npos) << alerts[0];
  EXPECT_NE(alerts[1].find("No tensor volume selected"), std::string::npos) << alerts[1];
  EXPECT_EQ(roads::ReadFile(desk.dir / "Coherencia.txt"), before);
}

TEST(ConsoleAtlasTracts, BackTraceFromPaintedSeedsGivesBundlesDownTheDistanceMap)
{
  AtlasDesk           desk;
  BralokToolConsole & c = *desk.console;
  TensorConsole &     dti = desk.dti();
  // A distance map of 1.5 mm voxels from the origin (10, -4, 2): the distance in voxels to voxel
  // (16, 16, 8), where it is 0.
  const itk::Index<3>   bottom = { { 16, 16, 8 } };
  itk::Point<double, 3> origin;
  origin[0] = 10;
  origin[1] = -4;
  origin[2] = 2;
  auto map = roads::Ramp({ { 32, 32, 16 } }, itk::Vector<double, 3>(1.5), origin);
  itk::ImageRegionIteratorWithIndex<ScalarImageType> it(map, map->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(float(std::sqrt(double((i[0] - bottom[0]) * (i[0] - bottom[0]) + (i[1] - bottom[1]) * (i[1] - bottom[1]) +
                                  (i[2] - bottom[2]) * (i[2] - bottom[2])))));
  }
  roads::WriteVolume(map.GetPointer(), desk.dir / "distance.mha");
  c.currentFileName = desk.dir / "distance.mha";
  c.formatIndex = 1;
  c.Abrir(1);
  ASSERT_EQ(BrowserLines(c.m_dataBrowser), std::vector<std::string>{ "distance.mha" });
  c.m_dataBrowser->value(1);
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];

  // Two seeds painted on the slice of the bottom, 15 and 12.6 voxels away from it.
  const double seeds[2][2] = { { 4, 7 }, { 28, 20 } };
  for (const auto & s : seeds)
    desk.Viewer()->SetBuble(float(s[0]), float(s[1]), float(bottom[2]), 0, 1.0f);
  ASSERT_EQ(std::count(c.imageOverlay->GetBufferPointer(),
                       c.imageOverlay->GetBufferPointer() + c.imageOverlay->GetBufferedRegion().GetNumberOfPixels(),
                       1),
            2);
  auto world = [&](double x, double y, double z) {
    return std::array<double, 3>{ origin[0] + 1.5 * x, origin[1] + 1.5 * y, origin[2] + 1.5 * z };
  };
  const auto bottomWorld = world(bottom[0], bottom[1], bottom[2]);

  // "geo path" stays inactive as the panel is built; its callback traces with the panel's values
  // (Runge-Kutta, h 1, sigma 3) and publishes the world points in the "R", "G", "B" colour.
  EXPECT_FALSE(dti.GeoPathButton->active());
  dti.GeoPathButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_EQ(c.m_VectorModelData[0].name, "New streamline");
  auto ends = Ends(desk.Bundle(0));
  ASSERT_EQ(ends.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k)
  {
    SCOPED_TRACE(k);
    // Seeds come in reverse raster order: the later painted one (higher y) first.
    const auto & s = seeds[1 - k];
    EXPECT_LE(Distance(ends[k][0], world(s[0], s[1], bottom[2])), 1.5 * 1.8);
    EXPECT_LE(Distance(ends[k][1], bottomWorld), 1.5 * 1.8);
  }
  EXPECT_EQ(Colour(desk.Actor(0)), (std::array<double, 3>{ 1, 0, 0 }));
  EXPECT_TRUE(InScene(c, desk.Actor(0)));

  // The builders no control reaches, on the same paths: splines and straight lines in voxel
  // coordinates, magenta and blue.
  dti.CreateStreamLine();
  dti.CreateStreamLineStraight();
  ASSERT_EQ(c.m_VectorModelData.size(), 3u);
  EXPECT_EQ(BrowserLines(c.m_modeldataBrowser).back(), "New streamline");
  const std::array<double, 3> bottomVoxel = { double(bottom[0]), double(bottom[1]), double(bottom[2]) };
  for (std::size_t model : { 1u, 2u })
  {
    SCOPED_TRACE(model);
    ends = Ends(desk.Bundle(model));
    ASSERT_EQ(ends.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k)
    {
      const auto & s = seeds[1 - k];
      // The spline runs from the first voxel after the seed to its last knot, within 3 voxels of the end.
      EXPECT_LE(Distance(ends[k][0], { s[0], s[1], double(bottom[2]) }), 1.8);
      EXPECT_LE(Distance(ends[k][1], bottomVoxel), model == 1 ? 3.0 : 1.0);
    }
    EXPECT_TRUE(InScene(c, desk.Actor(model)));
  }
  EXPECT_EQ(desk.Bundle(2)->GetNumberOfPoints(), 4);
  EXPECT_EQ(Colour(desk.Actor(1)), (std::array<double, 3>{ 1, 0, 1 }));
  EXPECT_EQ(Colour(desk.Actor(2)), (std::array<double, 3>{ 0, 0, 1 }));

  // "tract vtk": the model holds the seeds at their world positions; the actor draws streamlines down
  // the gradient to the bottom.
  dti.TrachtographyVTKButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 4u);
  vtkPolyData * seedPoints = desk.Bundle(3);
  ASSERT_EQ(seedPoints->GetNumberOfPoints(), 2);
  EXPECT_EQ(seedPoints->GetNumberOfCells(), 0);
  std::array<double, 3> p;
  seedPoints->GetPoint(0, p.data());
  EXPECT_LE(Distance(p, world(seeds[1][0], seeds[1][1], bottom[2])), 1e-3);
  vtkMapper * mapper = desk.Actor(3)->GetMapper();
  ASSERT_NE(mapper, nullptr);
  mapper->Update();
  vtkDataSet * tubes = mapper->GetInput();
  double       nearest = 1e9;
  for (vtkIdType i = 0; i < tubes->GetNumberOfPoints(); ++i)
  {
    tubes->GetPoint(i, p.data());
    nearest = std::min(nearest, Distance(p, bottomWorld));
  }
  EXPECT_LE(nearest, 1.5 * 2) << "the streamlines reach the bottom";
  EXPECT_TRUE(InScene(c, desk.Actor(3)));

  // Steepest descent keeps no world points: the bundle has no fibres. Without seeds nothing is traced.
  dti.m_BackTraceMethod->value(1);
  dti.GeoPathButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 5u);
  EXPECT_EQ(desk.Bundle(4)->GetNumberOfLines(), 0);
  dti.CreateStreamLineStraight();
  ends = Ends(desk.Bundle(5));
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0][1], bottomVoxel);
  c.ClearOverlay();
  dti.GeoPathButton->do_callback();
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kelvix::NoSeedsMessage);
  EXPECT_EQ(c.m_VectorModelData.size(), 6u);
}
