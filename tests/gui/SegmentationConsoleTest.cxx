// The segmentation panel and its controller as the main window holds them: the panel shown with its
// "Input 1", "Input 2" and "Output" choices bound to a scalar list, the progress widgets, the grey
// viewers, the class counter and the points display; alerts captured and the file chooser scripted.
// gtest first: the X11 headers behind the GL windows define None, Bool and friends.
#include <gtest/gtest.h>

#include "../segmentation/KidneyPhantom.h"
#include "../testing/TestSupport.h"

#include "gui/ListBinding.h"
#include "gui/SegmentationConsole.h"
#include "pictures/Pictures.h"
#include "segmentation/KidneySegmentation.h"
#include "sliceview/fltkMyImageViewer.h"
#include "widgets/OperationGuard.h"
#include "widgets/ProgressBar.h"
#include "widgets/UserInterfaceThread.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>


namespace
{
namespace fs = std::filesystem;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-segmentation")
  {}
};

// Runs the test in `folder` ("prueba_resultados.vtk" is written to the working folder).
using kelvixtest::WorkingFolder;

// A grey viewer that lets the test read the class it paints with.
struct ProbeViewer : GreyViewerType
{
  using GreyViewerType::GreyViewerType;
  int
  ActiveClass() const
  {
    return m_ActiveClass;
  }
};

// A volume of the given size whose voxel (x, y, z) holds f(x, y, z).
template<typename F>
ScalarImageType::Pointer
Volume(unsigned nx, unsigned ny, unsigned nz, F f)
{
  auto                      image = ScalarImageType::New();
  ScalarImageType::SizeType size = { { nx, ny, nz } };
  image->SetRegions(size);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<ScalarImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(static_cast<float>(f(i[0], i[1], i[2])));
  }
  return image;
}

std::vector<float>
Voxels(const ScalarImageType * image)
{
  const float * p = image->GetBufferPointer();
  return std::vector<float>(p, p + image->GetLargestPossibleRegion().GetNumberOfPixels());
}

// The main window's side of the panel, wired in the order the main controller wires it.
struct Harness
{
  VolumesContainer<DataElementType>      volumes;
  VolumesContainer<DataModelElementType> models;
  Fl_Double_Window                       window{ 420, 760, "Segmentation" };
  Fl_Group *                             selectIO;
  Fl_Choice *                            input1;
  Fl_Choice *                            input2;
  Fl_Choice *                            output;
  fltk::ProgressBar *                    bar;
  Fl_Value_Output *                      percent;
  Fl_Counter *                           classValue;
  Fl_Value_Output *                      numPoints;
  SegmentationConsole *                  console;
  Fl_Double_Window                       viewerWindow{ 300, 100, "Viewers" };
  ProbeViewer *                          viewers[3];
  unsigned int                           activeRow = 1;
  unsigned int                           colourVolumes = 0;

  std::vector<std::string> alerts;
  kelvix::AlertHandler     previousAlert;
  std::deque<std::string>  answers; // chooser answers in order; "" cancels
  std::vector<std::string> chooserCalls;

  Harness()
  {
    window.begin();
    selectIO = new Fl_Group(5, 5, 410, 80, "Select input-output:");
    input1 = new Fl_Choice(60, 10, 150, 20, "Input 1");
    input2 = new Fl_Choice(60, 35, 150, 20, "Input 2");
    output = new Fl_Choice(260, 10, 150, 20, "Output");
    selectIO->end();
    bar = new fltk::ProgressBar(5, 100, 300, 15);
    bar->range(0, 100);
    percent = new Fl_Value_Output(310, 100, 50, 15);
    classValue = new Fl_Counter(5, 130, 100, 20);
    numPoints = new Fl_Value_Output(120, 130, 50, 20);
    console = new SegmentationConsole(5, 388, 400, 347);
    window.end();
    viewerWindow.begin();
    for (int k = 0; k < 3; ++k)
      viewers[k] = new ProbeViewer(k * 100, 0, 100, 100);
    viewerWindow.end();

    output->add("New");
    output->value(0);
    addChoice(volumes, output);
    addChoice(volumes, input1);
    addChoice(volumes, input2);

    for (int k = 0; k < 3; ++k)
      viewerArray[k] = viewers[k];
    console->SetActiveInput(activeRow);
    console->SetDataBrowser(nullptr);
    console->SetModelDataBrowser(nullptr);
    console->SetDestino(output);
    console->SetOp1(input1);
    console->SetOp2(input2);
    console->SetImageViewers(viewerArray);
    console->SetVectorData(&volumes);
    console->SetVectorModelData(&models);
    console->SetConfigIO(selectIO);
    console->SetThreads(2);
    console->SetNImagesCargadas(colourVolumes);
    console->SetProgressSliders(bar);
    console->SetProgressCounter(percent);
    console->SetClassValue(classValue);
    console->SetNumPoints(numPoints);
    console->Show();

    previousAlert = kelvix::SetAlertHandler([this](const std::string & m) { alerts.push_back(m); });
    console->fileChooser = [this](const char * title, const char * pattern) {
      chooserCalls.push_back(std::string(title) + " " + pattern);
      if (answers.empty())
        return std::string();
      std::string next = answers.front();
      answers.pop_front();
      return next;
    };
    kelvix::MarkUserInterfaceThread();
    window.show();
    Fl::check();
  }
  ~Harness()
  {
    kelvix::SetAlertHandler(previousAlert);
    window.hide();
    Fl::check();
  }

  // What a segmentation button of the main window does: hide the current panel, show the group
  // and the input-output controls, hide "Input 2".
  void
  Open(Fl_Group * group)
  {
    group->show();
    selectIO->show();
    input2->hide();
    Fl::check();
  }

  void
  Add(const std::string & name, ScalarImageType::Pointer image)
  {
    DataElementType e;
    e.name = name;
    e.image = image;
    volumes.push_back(e);
  }

  std::vector<std::string>
  Names() const
  {
    std::vector<std::string> n;
    for (const auto & e : volumes)
      n.push_back(e.name);
    return n;
  }

  void
  Press(Fl_Widget * w)
  {
    w->do_callback();
    Fl::check();
  }

  GreyViewerType * viewerArray[3] = { nullptr, nullptr, nullptr };
};

// Alerts are wrapped to the window's width: a line break counts as the blank it replaced.
bool
Contains(std::string text, const std::string & part)
{
  for (char & c : text)
    if (c == '\n')
      c = ' ';
  return text.find(part) != std::string::npos;
}
} // namespace

// ------------------------------------------------------------------------------------- the panel

TEST(SegmentationPanel, GroupsCloseBeforeTheirOperationAndKeepTheirPictureButtons)
{
  Harness               h;
  SegmentationConsole & c = *h.console;
  struct Group
  {
    Fl_Group *  group;
    Fl_Button * apply;
    Fl_Button * applyClose;
    Fl_Button * close;
  };
  const Group groups[] = {
    { c.m_LevelSetsGroup, c.m_LevelSetsApply, c.m_LevelSetsApplyClose, c.m_LevelSetsClose },
    { c.m_MRFKidneyGroup, c.m_MRFApply, c.m_MRFApplyClose, c.m_MRFClose },
    { c.m_ThresholdGroup, c.m_ThresholdApply, c.m_ThresholdApplyClose, c.m_ThresholdClose },
    { c.m_KNNGroup, c.m_KNNApply, c.m_KNNApplyClose, c.m_KNNClose },
    { c.m_WatershedGroup, c.m_WatershedApply, c.m_WatershedApplyClose, c.m_WatershedClose },
  };
  for (const Group & g : groups)
  {
    EXPECT_FALSE(g.group->visible()) << g.group->label();
    EXPECT_EQ(g.apply->image(), kelvix::pictures::image_apply());
    EXPECT_EQ(g.applyClose->image(), kelvix::pictures::image_apply_close());
    EXPECT_EQ(g.close->image(), kelvix::pictures::image_Close());
    EXPECT_EQ(g.apply->label(), nullptr);
    EXPECT_EQ(g.applyClose->label(), nullptr);
    EXPECT_EQ(g.close->label(), nullptr);
  }
  EXPECT_FALSE(c.m_KNNPointsGroup->visible());
  EXPECT_FALSE(c.m_KNNPreview->active());

  // Apply leaves the group shown; apply-and-close and close give the input-output controls back.
  // With an empty workspace every operation is refused, so only the panel changes.
  for (const Group & g : groups)
  {
    h.Open(g.group);
    h.Press(g.apply);
    EXPECT_TRUE(g.group->visible_r()) << g.group->label();
    h.Press(g.applyClose);
    EXPECT_FALSE(g.group->visible()) << g.group->label();
    EXPECT_TRUE(h.input2->visible());
    EXPECT_FALSE(h.selectIO->visible());
    h.Open(g.group);
    h.Press(g.close);
    EXPECT_FALSE(g.group->visible()) << g.group->label();
    EXPECT_TRUE(h.input2->visible());
    EXPECT_FALSE(h.selectIO->visible());
  }
  EXPECT_TRUE(h.volumes.empty());

  // The controller's level-set values over the panel's.
  EXPECT_DOUBLE_EQ(c.m_MaxRMSChange->value(), 0.02);
  EXPECT_DOUBLE_EQ(c.m_Curvature->value(), 1);
  EXPECT_DOUBLE_EQ(c.m_LowerThreshold->value(), 0);
  EXPECT_DOUBLE_EQ(c.m_SmoothTimeStep->value(), 0.125);
  EXPECT_DOUBLE_EQ(c.m_LevelSetIterations->value(), 100);
  EXPECT_DOUBLE_EQ(c.m_Radius->value(), 15);
}

TEST(SegmentationPanel, TrainShowsThePointsSubpanelAndDoneReturnsWithTheActiveViewersPoints)
{
  Harness               h;
  SegmentationConsole & c = *h.console;
  h.Open(c.m_KNNGroup);
  h.Press(c.m_KNNTrain);
  EXPECT_TRUE(c.m_buttonDonePM->visible_r());
  EXPECT_FALSE(c.m_KNNTrain->visible_r());
  EXPECT_FALSE(c.KNN_FilePageBrowser->visible_r());
  EXPECT_FALSE(c.m_KNNApply->visible_r());

  // The active row is 1: its viewer holds three clicked points, another viewer two.
  for (int k = 0; k < 3; ++k)
    h.viewers[1]->m_ClickedPoints.emplace_back(float(k), 2.0f, 0.0f, 5.0, 1);
  for (int k = 0; k < 2; ++k)
    h.viewers[0]->m_ClickedPoints.emplace_back(float(k), 1.0f, 0.0f, 5.0, 1);
  h.classValue->value(4);
  h.Press(c.m_buttonDonePM);
  EXPECT_DOUBLE_EQ(h.numPoints->value(), 3);
  EXPECT_EQ(h.viewers[1]->ActiveClass(), 4);
  EXPECT_NE(h.viewers[0]->ActiveClass(), 4);
  EXPECT_FALSE(c.m_KNNPointsGroup->visible());
  EXPECT_TRUE(c.m_KNNTrain->visible_r());
  EXPECT_TRUE(c.m_KNNApply->visible_r());
}

// ------------------------------------------------------------------------------- the operations

TEST(SegmentationConsole, EveryOperationRefusesWithoutAnInput1Row)
{
  ScratchDir               dir;
  KidneyPhantom::Ellipsoid truth;
  KidneyPhantom::WriteMarks(dir / "kidney.Punt.vtk", KidneyPhantom::Marks(truth, 24, 1, 1));
  Harness               h;
  SegmentationConsole & c = *h.console;
  h.answers = { dir / "kidney" };
  h.Press(c.m_MRFExplore);
  c.KNN_FilePageBrowser->value((dir / "absent.txt").c_str());
  h.Press(c.KNN_FilePageBrowser);
  WorkingFolder folder(dir.path);
  for (Fl_Button * b : { c.m_ThresholdApply, c.m_OtsuButton, c.m_LevelSetsApply, c.m_KNNApply, c.m_MRFApply })
  {
    h.alerts.clear();
    h.Press(b);
    ASSERT_EQ(h.alerts.size(), 1u);
    EXPECT_EQ(h.alerts[0], "Choose the input volume in \"Input 1\"");
  }
  EXPECT_FALSE(fs::exists(dir / "prueba_resultados.vtk"));
  EXPECT_TRUE(h.volumes.empty());
}

TEST(SegmentationConsole, ThresholdStoresTheMaskAtTheOutputRow)
{
  Harness               h;
  SegmentationConsole & c = *h.console;
  // Grey values 0..255 over the volume.
  auto ramp = Volume(16, 16, 2, [](long x, long y, long z) { return (x + 16 * y + 256 * z) % 256; });
  h.Add("ramp", ramp);
  h.Open(c.m_ThresholdGroup);
  struct Case
  {
    double above, below;
  };
  for (const Case & k : { Case{ 200, 50 }, Case{ 255, 0 }, Case{ 10, 100 } })
  {
    h.input1->value(0);
    h.output->value(0); // "New": the new row becomes the selected row of every choice
    h.bar->value(37);
    c.m_ThresholdAbove->value(k.above);
    c.m_ThresholdBelow->value(k.below);
    h.Press(c.m_ThresholdApply);
    EXPECT_TRUE(h.alerts.empty()) << h.alerts.front();
    const ScalarImageType *  mask = h.volumes[h.volumes.size() - 1].image;
    std::size_t              wrong = 0;
    const std::vector<float> in = Voxels(ramp), out = Voxels(mask);
    for (std::size_t i = 0; i < in.size(); ++i)
      wrong += out[i] != ((k.below <= in[i] && in[i] <= k.above) ? 1.0f : 0.0f);
    EXPECT_EQ(wrong, 0u) << "above " << k.above << " below " << k.below;
    EXPECT_DOUBLE_EQ(h.bar->value(), 0);
    EXPECT_DOUBLE_EQ(h.percent->value(), 0);
  }
  EXPECT_EQ(h.Names(), (std::vector<std::string>{ "ramp", "New_1", "New_2", "New_3" }));

  // An existing "Output" row has its image replaced and keeps its name: here by Otsu on a volume
  // of two grey values, whose lower one lies on the inside of the threshold.
  auto twoGreys = Volume(16, 16, 2, [](long x, long, long) { return x < 6 ? 20 : 200; });
  h.volumes[0].image = twoGreys;
  h.input1->value(0);
  h.output->value(2); // "New_1"
  h.Press(c.m_OtsuButton);
  EXPECT_TRUE(h.alerts.empty());
  const std::vector<float> otsu = Voxels(h.volumes[1].image);
  const std::vector<float> greys = Voxels(twoGreys);
  for (std::size_t i = 0; i < greys.size(); ++i)
    ASSERT_EQ(otsu[i], greys[i] == 20 ? 1.0f : 0.0f) << i;
  EXPECT_EQ(h.volumes[1].name, "New_1");
  EXPECT_EQ(h.volumes.size(), 4u);

  // A refused Otsu (no split with one bin) stores nothing and leaves the progress display.
  const ScalarImageType * before = h.volumes[1].image;
  h.bar->value(37);
  c.m_OtsuBins->value(1);
  h.Press(c.m_OtsuButton);
  ASSERT_EQ(h.alerts.size(), 1u);
  EXPECT_TRUE(Contains(h.alerts[0], "bins")) << h.alerts[0];
  EXPECT_EQ(h.volumes[1].image.GetPointer(), before);
  EXPECT_DOUBLE_EQ(h.bar->value(), 37);
}

TEST(SegmentationConsole, LevelSetGrowsFromTheSeedToTheDiscEdgeOnTheFirstSlice)
{
  Harness               h;
  SegmentationConsole & c = *h.console;
  // Slice 0: a bright disc of radius 20 on a dark ground; the other slices are bright everywhere.
  const double cx = 32, cy = 30, radius = 20;
  auto         volume = Volume(
    64, 60, 3, [&](long x, long y, long z) { return z > 0 || std::hypot(x - cx, y - cy) <= radius ? 100.0 : 0.0; });
  h.Add("disc", volume);
  h.Open(c.m_LevelSetsGroup);
  c.m_LowerThreshold->value(50);
  c.m_UpperThreshold->value(150);
  c.m_CenterX->value(cx);
  c.m_CenterY->value(cy);
  c.m_Radius->value(4);
  c.m_LevelSetIterations->value(400);
  h.output->value(0); // "New"
  h.Press(c.m_LevelSetsApply);
  ASSERT_TRUE(h.alerts.empty()) << h.alerts.front();
  ASSERT_EQ(h.volumes.size(), 2u);
  const ScalarImageType * phi = h.volumes[1].image;
  const auto              size = phi->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 64u);
  EXPECT_EQ(size[1], 60u);
  EXPECT_EQ(size[2], 1u);
  // Inside (negative) up to the edge of the disc, outside beyond it; the seed circle alone reached
  // only radius 4.
  std::size_t wrong = 0;
  for (long y = 0; y < 60; ++y)
    for (long x = 0; x < 64; ++x)
    {
      const double r = std::hypot(x - cx, y - cy);
      const float  v = phi->GetPixel({ { x, y, 0 } });
      if (r < radius - 1.5)
        wrong += !(v < 0);
      else if (r > radius + 1.5)
        wrong += !(v > 0);
    }
  EXPECT_EQ(wrong, 0u);

  // A seed outside the slice is refused: an alert, nothing stored.
  c.m_CenterX->value(64);
  h.input1->value(0);
  h.Press(c.m_LevelSetsApplyClose);
  ASSERT_EQ(h.alerts.size(), 1u);
  EXPECT_TRUE(Contains(h.alerts[0], "seed")) << h.alerts[0];
  EXPECT_EQ(h.volumes.size(), 2u);
  EXPECT_FALSE(c.m_LevelSetsGroup->visible());
}

TEST(SegmentationConsole, LevelSetShowsItsFrontEveryDisplayRefreshIterationsAndAClickMovesTheSeed)
{
  Harness               h;
  SegmentationConsole & c = *h.console;
  const double          cx = 30, cy = 28, radius = 16;
  auto                  volume = Volume(
    60, 56, 2, [&](long x, long y, long z) { return z > 0 || std::hypot(x - cx, y - cy) <= radius ? 100.0 : 0.0; });
  h.Add("disc", volume);
  // The viewer of the active row (row 1) shows the volume; the band is overlaid on it.
  h.viewers[1]->SetInputImage(volume);
  h.Open(c.m_LevelSetsGroup);
  c.m_LowerThreshold->value(50);
  c.m_UpperThreshold->value(150);
  c.m_Radius->value(3);
  c.m_LevelSetIterations->value(40);
  c.m_MaxRMSChange->value(0);
  c.m_DisplayRefresh->value(8);

  // A click in a grey viewer, as the viewer reports it, seeds the level set.
  SegmentationConsole::ClickSelectCallback(static_cast<float>(cx), static_cast<float>(cy), 0, 100, 1, &c);
  EXPECT_DOUBLE_EQ(c.m_CenterX->value(), cx);
  EXPECT_DOUBLE_EQ(c.m_CenterY->value(), cy);

  const unsigned int before = SegmentationConsole::iterationCounter;
  h.input1->value(0);
  h.output->value(0);
  h.Press(c.m_LevelSetsApply);
  ASSERT_TRUE(h.alerts.empty()) << h.alerts.front();
  ASSERT_EQ(h.volumes.size(), 2u);
  // Every iteration is counted; the widgets show the last refreshed one.
  EXPECT_EQ(SegmentationConsole::iterationCounter - before, 40u);
  EXPECT_GT(c.m_ElapsedIterations->value(), 40 - 8);
  EXPECT_LE(c.m_ElapsedIterations->value(), 40);
  EXPECT_GT(c.m_RMSChange->value(), 0);
  // The run ends with the progress display cleared.
  EXPECT_DOUBLE_EQ(h.bar->value(), 0);
  // The overlay: the front, 1 on a ring around the seed in the first slice, 0 elsewhere.
  const auto * overlay = h.viewers[1]->GetInputOverlay();
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(overlay->GetLargestPossibleRegion().GetSize(), volume->GetLargestPossibleRegion().GetSize());
  std::size_t                                                          ring = 0, astray = 0;
  itk::ImageRegionConstIteratorWithIndex<itk::Image<unsigned char, 3>> it(overlay, overlay->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    if (it.Get() == 0)
      continue;
    const auto i = it.GetIndex();
    ++ring;
    astray += i[2] != 0 || std::hypot(i[0] - cx, i[1] - cy) > radius + 1.5;
  }
  EXPECT_GT(ring, 20u);
  EXPECT_EQ(astray, 0u);
  EXPECT_FLOAT_EQ(h.viewers[1]->m_OverlayOpacity, 1.0f);
  EXPECT_EQ(h.viewers[0]->GetInputOverlay(), nullptr);
}

namespace
{
struct Prototype
{
  int grey, label;
};

void
WritePrototypes(const std::string & name, const std::vector<Prototype> & prototypes)
{
  std::ofstream f(name);
  for (const Prototype & p : prototypes)
    f << "1.5 2 3 " << p.grey << ".0 " << p.label << '\n';
}

// The class held by most of the k prototypes nearest to grey level v; among equal counts the label
// met first, nearest first. Fails the test when the k nearest are not decided by distance alone.
int
BruteForceVote(int v, const std::vector<Prototype> & prototypes, unsigned k)
{
  std::vector<Prototype> sorted = prototypes;
  std::stable_sort(sorted.begin(), sorted.end(), [v](const Prototype & a, const Prototype & b) {
    return std::abs(a.grey - v) < std::abs(b.grey - v);
  });
  for (unsigned i = 1; i < sorted.size() && i <= k; ++i)
    EXPECT_NE(std::abs(sorted[i].grey - v), std::abs(sorted[i - 1].grey - v)) << "tie at grey " << v;
  std::map<int, int> votes;
  for (unsigned i = 0; i < k; ++i)
    ++votes[sorted[i].label];
  int best = 0, count = 0;
  for (unsigned i = 0; i < k; ++i)
    if (votes[sorted[i].label] > count)
    {
      best = sorted[i].label;
      count = votes[best];
    }
  return best;
}
} // namespace

TEST(SegmentationConsole, NearestNeighbourClassesEqualABruteForceVote)
{
  ScratchDir                   dir;
  const std::vector<Prototype> prototypes = { { 10, 1 }, { 31, 2 }, { 52, 1 }, { 100, 2 }, { 203, 3 } };
  WritePrototypes(dir / "prototypes.txt", prototypes);
  // Grey values chosen so that no two prototypes are equally near one of them.
  const std::vector<int> greys = { 0, 12, 19, 25, 44, 60, 77, 130, 160, 190, 255 };
  auto                   volume = Volume(static_cast<unsigned>(greys.size()), 3, 1, [&](long x, long y, long) {
    return greys[static_cast<std::size_t>(x)] + (y == 2 ? 0.7 : 0.0); // fractions truncate
  });
  Harness                h;
  SegmentationConsole &  c = *h.console;
  h.Add("grey", volume);
  h.Open(c.m_KNNGroup);
  h.answers = { dir / "prototypes.txt" };
  h.Press(c.m_KNNExplore);
  EXPECT_EQ(h.chooserCalls, (std::vector<std::string>{ "Points Filename *.{txt,mhd}" }));
  EXPECT_STREQ(c.KNN_FilePageBrowser->value(), (dir / "prototypes.txt").c_str());
  for (unsigned k : { 1u, 3u, 5u })
  {
    h.input1->value(0);
    h.output->value(0);
    c.m_KNNk->value(k);
    h.Press(c.m_KNNApply);
    ASSERT_TRUE(h.alerts.empty()) << h.alerts.front();
    const ScalarImageType * labels = h.volumes[h.volumes.size() - 1].image;
    for (long y = 0; y < 3; ++y)
      for (std::size_t x = 0; x < greys.size(); ++x)
        EXPECT_EQ(labels->GetPixel({ { static_cast<long>(x), y, 0 } }), BruteForceVote(greys[x], prototypes, k))
          << "grey " << greys[x] << " k " << k;
  }
  EXPECT_EQ(h.volumes.size(), 4u);
}

TEST(SegmentationConsole, EachUnusablePrototypesFileIsAlertedAndChangesNothing)
{
  ScratchDir        dir;
  const std::string good = "0 0 0 10 1\n0 0 0 90 2\n0 0 0 200 1\n";
  struct Case
  {
    const char * what;
    std::string  text; // file contents; none when empty
    unsigned     k;
    float        maximum; // largest voxel value
    const char * says;    // part of the alert
  };
  const Case cases[] = {
    { "three numbers", "0 0 0 10 1\n0 0 10\n", 1, 255, "line 2" },
    { "long line", "0 0 0 10 1\n0 0 0 20 " + std::string(3000, '1') + "\n", 1, 255, "2047" },
    { "grey beyond the map", "0 0 0 10 1\n0 0 0 256 2\n", 1, 255, "grey value" },
    { "negative grey", "0 0 0 -4 1\n", 1, 255, "grey value" },
    { "label beyond the vote", "0 0 0 10 1\n0 0 0 20 9\n", 1, 255, "class label" },
    { "k above the prototypes", good, 4, 255, "k is 4" },
    { "missing file", "", 1, 255, "Cannot open" },
    { "huge grey maximum", good, 1, 3.0e9f, "grey levels" },
  };
  Harness               h;
  SegmentationConsole & c = *h.console;
  h.Open(c.m_KNNGroup);
  int n = 0;
  for (const Case & k : cases)
  {
    auto volume = Volume(8, 8, 1, [&](long x, long y, long) { return x == 7 && y == 7 ? k.maximum : 5.0f * x; });
    h.Add("input", volume);
    auto kept = Volume(2, 2, 1, [](long, long, long) { return 42; });
    h.Add("kept", kept);
    h.input1->value(static_cast<int>(h.volumes.size()) - 2);
    h.output->value(static_cast<int>(h.volumes.size())); // the "kept" row
    const std::string file = dir / ("prototypes" + std::to_string(n++) + ".txt");
    if (!k.text.empty())
      std::ofstream(file) << k.text;
    h.answers = { file };
    h.Press(c.m_KNNExplore);
    c.m_KNNk->value(k.k);
    h.alerts.clear();
    const std::size_t count = h.volumes.size();
    h.Press(c.m_KNNApply);
    ASSERT_EQ(h.alerts.size(), 1u) << k.what;
    EXPECT_TRUE(Contains(h.alerts[0], k.says)) << k.what << ": " << h.alerts[0];
    EXPECT_EQ(h.volumes.size(), count) << k.what;
    EXPECT_EQ(h.volumes[count - 1].image.GetPointer(), kept.GetPointer()) << k.what;
  }

  // A cancelled chooser keeps the name chosen before; on a fresh panel there is none to use.
  h.answers = { "" };
  h.Press(c.m_KNNExplore);
  EXPECT_EQ(c.GetPrototypesFile(), dir / ("prototypes" + std::to_string(n - 1) + ".txt"));
  Harness fresh;
  fresh.Add("input", Volume(4, 4, 1, [](long x, long, long) { return x; }));
  fresh.answers = { "" };
  fresh.Press(fresh.console->m_KNNExplore);
  EXPECT_STREQ(fresh.console->KNN_FilePageBrowser->value(), "");
  fresh.Press(fresh.console->m_KNNApply);
  ASSERT_EQ(fresh.alerts.size(), 1u);
  EXPECT_TRUE(Contains(fresh.alerts[0], "No prototypes file")) << fresh.alerts[0];
  EXPECT_EQ(fresh.volumes.size(), 1u);
}

// The read of the prototypes file shows where the window shows reads, from the press of apply; its
// Cancel stops the classification, nothing stored, and the next apply classifies. A file of zeros is
// refused at its first megabyte.
TEST(SegmentationConsole, TheReadOfThePrototypesFileShowsAndMayBeCancelled)
{
  struct Display : kelvix::ReadWatcher
  {
    std::vector<std::string> begun;
    int                      ended = 0;
    bool                     cancel = false;
    float                    last = -1;
    void
    Begin(const std::string & file) override
    {
      begun.push_back(file);
    }
    bool
    Cancelled(float progress) override
    {
      last = progress;
      return cancel;
    }
    void
    End() override
    {
      ++ended;
    }
    void
    Refused() override
    {
      ADD_FAILURE() << "a prototypes file read is refused by an exception";
    }
  } display;
  ScratchDir        dir;
  const std::string file = dir / "prototypes.txt";
  WritePrototypes(file, { { 10, 1 }, { 100, 2 } });
  Harness                     h;
  SegmentationConsole &       c = *h.console;
  kelvix::ReadWatcher * const previous = kelvix::ShowFileReadsWith(&display);
  h.Add("grey", Volume(4, 4, 1, [](long x, long, long) { return 30.0f * x; }));
  h.Open(c.m_KNNGroup);
  h.answers = { file };
  h.Press(c.m_KNNExplore);
  c.m_KNNk->value(1);
  for (bool cancel : { true, false })
  {
    SCOPED_TRACE(cancel ? "cancelled" : "read");
    display.cancel = cancel;
    h.alerts.clear();
    h.input1->value(0);
    h.output->value(0); // "New"
    h.Press(c.m_KNNApply);
    EXPECT_EQ(display.begun.back(), file);
    EXPECT_EQ(display.ended, static_cast<int>(display.begun.size())) << "the read no longer shows";
    EXPECT_EQ(h.volumes.size(), cancel ? 1u : 2u);
    if (cancel)
    {
      ASSERT_EQ(h.alerts.size(), 1u);
      EXPECT_EQ(h.alerts[0], kelvix::AlertText("The read of " + file + " was cancelled")); // as the box wraps it
    }
    else
    {
      EXPECT_TRUE(h.alerts.empty()) << h.alerts.front();
      EXPECT_EQ(display.last, 1.0f);
    }
  }
  // A file of zeros is one line: refused within its first megabyte, whatever its length (2 GB, sparse).
  std::ofstream(file, std::ios::trunc).close();
  fs::resize_file(file, std::uintmax_t{ 2 } << 30);
  display.cancel = false;
  h.alerts.clear();
  h.Press(c.m_KNNApply);
  ASSERT_EQ(h.alerts.size(), 1u);
  // The alert box wraps the message where a blank stands, or within a path longer than its width.
  const auto unwrapped = [](std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char k) { return k == ' ' || k == '\n'; }), text.end());
    return text;
  };
  EXPECT_TRUE(Contains(unwrapped(h.alerts[0]),
                       unwrapped("Prototypes file \"" + file + "\", line 1: the line is longer than 2047 characters.")))
    << h.alerts[0];
  EXPECT_LT(display.last, 0.001f) << "read past its first megabyte";
  EXPECT_EQ(h.volumes.size(), 2u);
  kelvix::ShowFileReadsWith(previous);
}

namespace
{
double
MeanDistance(vtkPolyData * surface, const KidneyPhantom::SurfaceDistance & distance)
{
  double sum = 0;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
    sum += distance(surface->GetPoint(i));
  return sum / static_cast<double>(surface->GetNumberOfPoints());
}
} // namespace

TEST(SegmentationConsole, KidneyFitThroughThePanelWritesTheFittedSurfaceAndRefusesBadMarkings)
{
  ScratchDir               dir;
  WorkingFolder            folder(dir.path);
  KidneyPhantom::Ellipsoid truth;
  // The marking is 25 % too narrow across and 25 % too wide in depth.
  KidneyPhantom::WriteMarks(dir / "kidney.Punt.vtk", KidneyPhantom::Marks(truth, 24, 0.75, 1.25));
  Harness               h;
  SegmentationConsole & c = *h.console;
  // The kidney steps rotate the spacing by the active row; row 0 keeps the phantom's frame.
  unsigned int row0 = 0;
  c.SetActiveInput(row0);
  h.Add("us", KidneyPhantom::MakeVolume(truth, 7));
  h.Open(c.m_MRFKidneyGroup);
  h.answers = { dir / "kidney" };
  h.Press(c.m_MRFExplore);
  EXPECT_EQ(h.chooserCalls, (std::vector<std::string>{ "Image Filename *.{vtk,txt}" }));
  EXPECT_STREQ(c.ME_FilePageBrowser->value(), (dir / "kidney").c_str());

  h.Press(c.m_MRFApplyClose);
  ASSERT_TRUE(h.alerts.empty()) << h.alerts.front();
  EXPECT_FALSE(c.m_MRFKidneyGroup->visible());
  // The surface goes to the file only: the workspace keeps its volume and gains no model.
  EXPECT_EQ(h.volumes.size(), 1u);
  EXPECT_TRUE(h.models.empty());

  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName("prueba_resultados.vtk");
  reader->Update();
  vtkPolyData * fitted = reader->GetOutput();
  const int     P = c.GetKidney().GetPlantilla()->GetP();
  ASSERT_EQ(fitted->GetNumberOfPoints(), P * 50);
  EXPECT_EQ(fitted->GetNumberOfPolys(), (P - 1) * 50);
  vtkSmartPointer<vtkStructuredPoints> neutral;
  neutral.TakeReference(c.GetKidney().GetPlantilla()->GeneraRhoNulo());
  auto initial = vtkSmartPointer<vtkPolyData>::New();
  initial->DeepCopy(c.GetKidney().GetPlantilla()->ConstruyeModelo(neutral));
  const KidneyPhantom::SurfaceDistance distance(truth);
  const double                         initialDistance = MeanDistance(initial, distance);
  const double                         fittedDistance = MeanDistance(fitted, distance);
  std::cout << "Mean distance to the true surface (voxels): template " << initialDistance << ", fitted "
            << fittedDistance << std::endl;
  RecordProperty("TemplateMeanDistance", std::to_string(initialDistance));
  RecordProperty("FittedMeanDistance", std::to_string(fittedDistance));
  EXPECT_LT(fittedDistance, 0.5 * initialDistance);

  // Unusable markings and settings: an alert, and no step after the refused one runs.
  auto swapped = KidneyPhantom::Marks(truth, -24, 1, 1);
  auto eleven = KidneyPhantom::Marks(truth, 24, 1, 1);
  eleven.pop_back();
  KidneyPhantom::WriteMarks(dir / "eleven.Punt.vtk", eleven);
  KidneyPhantom::WriteMarks(dir / "swapped.Punt.vtk", swapped);
  std::ofstream(dir / "text.Punt.vtk") << "twelve points, honestly\n";
  // Marks files made by hand: a value the reader cannot take, and a point declared but not there.
  {
    std::ofstream nan(dir / "nan.Punt.vtk"), cut(dir / "cut.Punt.vtk");
    const auto    marks = KidneyPhantom::Marks(truth, 24, 1, 1);
    for (std::ofstream * f : { &nan, &cut })
      *f << "# vtk DataFile Version 3.0\nby hand\nASCII\nDATASET POLYDATA\nPOINTS 12 float\n";
    for (std::size_t i = 0; i < marks.size(); ++i)
    {
      nan << marks[i][0] << ' ' << (i == 6 ? std::string("nan") : std::to_string(marks[i][1])) << ' ' << marks[i][2]
          << '\n';
      if (i < 11)
        cut << marks[i][0] << ' ' << marks[i][1] << ' ' << marks[i][2] << '\n';
    }
  }
  // A file of zeros is one line: refused at its first, whatever its length (2 GB, sparse).
  std::ofstream(dir / "zeros.Punt.vtk").close();
  fs::resize_file(dir / "zeros.Punt.vtk", std::uintmax_t{ 2 } << 30);
  // Volumes the fit cannot use, each added to the workspace and chosen as "Input 1".
  auto constant = KidneyPhantom::MakeVolume(truth, 7, 64, 64, 48);
  constant->FillBuffer(100);
  auto withNaN = KidneyPhantom::MakeVolume(truth, 7, 64, 64, 48);
  withNaN->SetPixel({ { 30, 31, 32 } }, std::nanf(""));
  struct Case
  {
    const char *             what;
    std::string              prefix;
    double                   fileLoad;
    const char *             says;
    ScalarImageType::Pointer volume; // the phantom when none
  };
  const Case cases[] = {
    { "eleven points", dir / "eleven", 1, "holds 11 points", nullptr },
    { "end sections swapped", dir / "swapped", 1, "End section", nullptr },
    { "not a poly-data file", dir / "text", 1, "is not a legacy VTK poly data file", nullptr },
    { "no marks file", dir / "absent", 1, "Cannot open", nullptr },
    { "File load 0", dir / "kidney", 0, "File load", nullptr },
    { "nan in a mark",
      dir / "nan",
      1,
      "point 6 (number 7 of 12 in the file, end section A) has the y coordinate \"nan\"",
      nullptr },
    { "a mark missing", dir / "cut", 1, "declares 12 points but holds 11", nullptr },
    { "2 GB of zeros",
      dir / "zeros",
      1,
      "line 1 is longer than 65536 characters; the lines of a marked-points file are short.",
      nullptr },
    { "constant volume", dir / "kidney", 1, "no contrast: every voxel is 100", constant },
    { "a NaN voxel",
      dir / "kidney",
      1,
      "1 voxel that is not a finite number (the first at voxel (30, 31, 32))",
      withNaN },
    { "one slice", dir / "kidney", 1, "single slice along z", KidneyPhantom::MakeVolume(truth, 7, 64, 64, 1) },
  };
  for (const Case & k : cases)
  {
    fs::remove("prueba_resultados.vtk");
    h.answers = { k.prefix };
    h.Press(c.m_MRFExplore);
    c.m_FileLoad->value(k.fileLoad);
    if (k.volume)
      h.Add("bad", k.volume);
    h.input1->value(static_cast<int>(h.volumes.size()) - 1);
    const std::vector<float> before = Voxels(h.volumes[h.volumes.size() - 1].image);
    const std::size_t        rows = h.volumes.size();
    h.alerts.clear();
    h.Press(c.m_MRFApply);
    ASSERT_EQ(h.alerts.size(), 1u) << k.what;
    EXPECT_TRUE(Contains(h.alerts[0], k.says)) << k.what << ": " << h.alerts[0];
    EXPECT_FALSE(fs::exists("prueba_resultados.vtk")) << k.what;
    EXPECT_EQ(h.volumes.size(), rows) << k.what;
    EXPECT_TRUE(h.models.empty()) << k.what;
    const std::vector<float> after = Voxels(h.volumes[h.volumes.size() - 1].image);
    EXPECT_EQ(0, std::memcmp(before.data(), after.data(), before.size() * sizeof(float))) << k.what;
  }

  // Without a chosen prefix (the chooser cancelled) the set-up step refuses.
  Harness fresh;
  fresh.Add("us", KidneyPhantom::MakeVolume(truth, 7, 32, 32, 32));
  fresh.answers = { "" };
  fresh.Press(fresh.console->m_MRFExplore);
  EXPECT_EQ(fresh.console->GetKidneyPrefix(), "");
  fresh.Press(fresh.console->m_MRFApply);
  ASSERT_EQ(fresh.alerts.size(), 1u);
  EXPECT_TRUE(Contains(fresh.alerts[0], "No kidney file prefix")) << fresh.alerts[0];
  EXPECT_FALSE(fs::exists("prueba_resultados.vtk"));
}
