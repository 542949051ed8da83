// Fibre tractography from the window, as a user walks it: regions painted on a slice with the
// tractography panel's ROI controls, bundles made with its buttons (seeded, whole-volume, connection)
// and selected by region logic, a new bundle brought into view, and presses that arrive while an
// operation runs. Results are read back from the model list, the bundles' poly data, the length files
// and the 3-D view's pixels.
#include "ConsoleFibersFixtures.h"
#include "../testing/ProcessMemory.h"
#include "../testing/ServerClicks.h"
#include "../testing/StreamCapture.h"
#include "../tractography/TractographyPhantom.h"

#include "tractography/WholeVolumeTractography.h"

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>

#include <functional>
#include <iostream>
#include <set>

using namespace roads;
using namespace fibretest;

TEST(ConsoleFibers, PaintedRegionGivesABundleInTheModelListAndTheViewInTheSeedColour)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  ASSERT_EQ(BrowserLines(c.m_tensordataBrowser), std::vector<std::string>{ "TENSOR_phantom.vtk" });
  ASSERT_EQ(c.m_tensordataBrowser->value(), 1);
  EXPECT_TRUE(dti.m_TractographyGroup->visible());

  // Label 1 in a disc of radius 1 around (8, 5) on the slice shown: five voxels of bundle A.
  desk.Paint(1, 1, 8, 5);
  EXPECT_EQ(desk.Labelled(1), 5u);
  desk.ShowView();
  EXPECT_EQ(Count(desk.View(), desk.ViewW(), desk.ViewH(), Red), 0);
  dti.RungeKuttaButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];

  EXPECT_EQ(BrowserLines(c.m_modeldataBrowser), std::vector<std::string>{ "Streamline 0 TENSOR_phantom.vtk" });
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_EQ(c.m_VectorModelData[0].kind, MODEL_FIBERS);
  // One fibre per seed, each along the whole bundle (33 mm between the end voxels) and no longer.
  const auto fibres = Fibres(desk.Bundle(0));
  ASSERT_EQ(fibres.size(), 5u);
  std::set<long> ys;
  for (const Fibre & f : fibres)
  {
    double lo = 1e9, hi = -1e9;
    for (const auto & p : f.points)
    {
      lo = std::min(lo, p[0]);
      hi = std::max(hi, p[0]);
      EXPECT_TRUE(TwoBundles::InA(VoxelY(p[1])));
      EXPECT_NEAR(p[2], double(desk.Slice()), 1e-6);
    }
    EXPECT_LE(VoxelX(lo), TwoBundles::X0 + 1);
    EXPECT_GE(VoxelX(hi), TwoBundles::X1 - 1);
    // Never longer than the bundle's voxels reach (from the near face of voxel 3 to the far face of 36).
    EXPECT_LE(hi - lo, double(TwoBundles::X1 - TwoBundles::X0 + 1));
    ys.insert(VoxelY(f.points[0][1]));
  }
  EXPECT_EQ(ys, (std::set<long>{ 4, 5, 6 }));
  // "FA" is the colour type at start: every point carries the FA of its voxel (0.8 on the bundle).
  vtkDataArray * fa = desk.Bundle(0)->GetPointData()->GetScalars();
  ASSERT_NE(fa, nullptr);
  ASSERT_EQ(fa->GetNumberOfTuples(), desk.Bundle(0)->GetNumberOfPoints());
  EXPECT_NEAR(fa->GetTuple1(0), 0.8, 0.01);

  // Label 1 is red; the view shows the bundle in red.
  EXPECT_DOUBLE_EQ(dti.m_FiberR->value(), 1.0);
  EXPECT_DOUBLE_EQ(dti.m_FiberG->value(), 0.0);
  double colour[3];
  desk.Actor(0)->GetProperty()->GetColor(colour);
  EXPECT_EQ(std::vector<double>(colour, colour + 3), (std::vector<double>{ 1, 0, 0 }));
  desk.ShowView();
  const auto red = [&](const std::vector<unsigned char> & v) {
    return Count(v, desk.ViewW(), desk.ViewH(), Red) > 100;
  };
  EXPECT_TRUE(red(desk.ViewWhen(red)));

  // A second run marks the fibre-visit image with the next bundle number + 1.
  dti.RungeKuttaButton->do_callback();
  ASSERT_EQ(c.m_VectorModelData.size(), 2u);
  EXPECT_EQ(dti.fiberVisitImage->GetPixel({ { 20, 5, desk.Slice() } }), 2);
  EXPECT_EQ(dti.fiberVisitImage->GetPixel({ { 20, 15, desk.Slice() } }), 0);
}

TEST(ConsoleFibers, WholeVolumeRunThenAndOfTwoRegionsKeepsOnlyFibresThroughBoth)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  // Region 1 across both bundles near their start, region 2 on bundle A near its end.
  desk.Paint(1, 1, 8, 5);
  desk.Paint(1, 1, 8, 15);
  desk.Paint(2, 1, 30, 5);
  ASSERT_EQ(desk.Labelled(1), 10u);
  ASSERT_EQ(desk.Labelled(2), 5u);

  // "Auto Select" of tract 2 first runs the whole volume, then takes the fibres of label 2.
  Click(dti.chk[1]);
  Press(dti.m_TractographyAutoGroup, "Auto Select");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_NE(dti.tractography, nullptr);
  const auto * firstRun = dti.tractography.get();
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  std::set<long> label2;
  for (const Fibre & f : Fibres(desk.Bundle(0)))
    label2.insert(VoxelY(f.points[0][1]));
  EXPECT_EQ(label2, (std::set<long>{ 4, 5, 6 }));
  // A second one reuses that run; "Brute force" replaces it.
  Press(dti.m_TractographyAutoGroup, "Auto Select");
  EXPECT_EQ(dti.tractography.get(), firstRun);
  dti.RungeKuttaButtonAll->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_NE(dti.tractography.get(), firstRun);
  c.m_VectorModelData.erase(1);
  c.m_VectorModelData.erase(0);

  dti.m_Roi1->value(1);
  dti.m_Roi2->value(2);
  dti.m_RoiNot->value(3);
  Fl_Widget * logic = Find(dti.m_TractographyGroup, "Tract. Logic");
  ASSERT_NE(logic, nullptr);
  logic->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_EQ(c.m_VectorModelData[0].name, "Streamline 0 TENSOR_phantom.vtk");
  // Through both regions: the three fibres of bundle A on the painted slice, each once.
  std::multiset<long> both;
  for (const Fibre & f : Fibres(desk.Bundle(0)))
  {
    both.insert(VoxelY(f.points[0][1]));
    EXPECT_NEAR(f.points[0][2], double(desk.Slice()), 1e-6);
  }
  EXPECT_EQ(both, (std::multiset<long>{ 4, 5, 6 }));

  // "Tract. OR" takes every labelled voxel: bundle B's fibres too, and the length file of label -1.
  dti.SelectFibers->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  std::set<long> any;
  for (const Fibre & f : Fibres(desk.Bundle(1)))
    any.insert(VoxelY(f.points[0][1]));
  EXPECT_EQ(any, (std::set<long>{ 4, 5, 6, 14, 15, 16 }));
  const std::string length = ReadFile(desk.dir / "longitudFibras-2.txt");
  ASSERT_EQ(length.rfind("tracto: -2 tamano :", 0), 0u) << length;
  const double mean = std::stod(length.substr(std::string("tracto: -2 tamano :").size()));
  EXPECT_GT(mean, 30.0);
  EXPECT_LE(mean, 34.0);
  EXPECT_EQ(length.back(), '\n');

  // NOT: with region 2 excluded nothing crosses region 1 and 2 and avoids 2; the panel's own entries
  // (1, 1, NOT 1) select nothing either. Each says so and adds no empty bundle.
  const struct
  {
    int         roi1, roi2, roiNot;
    std::string says;
  } empty[] = {
    { 1,
      2,
      2,
      "No fibre joins region 1 and region 2 without crossing an excluded region (the NOT region 2 is one of "
      "the two): no bundle added" },
    { 1,
      1,
      1,
      "No fibre joins region 1 and region 1 without crossing an excluded region (the NOT region 1 is one of "
      "the two): no bundle added" },
  };
  for (const auto & k : empty)
  {
    dti.m_Roi1->value(k.roi1);
    dti.m_Roi2->value(k.roi2);
    dti.m_RoiNot->value(k.roiNot);
    logic->do_callback();
    EXPECT_EQ(desk.alerts.Take(), std::vector<std::string>{ k.says });
    EXPECT_EQ(c.m_VectorModelData.size(), 2u);
  }

  // The run went with the volume it tracked: the same file opened again is a new study, tracked anew.
  desk.OpenPhantom();
  EXPECT_EQ(dti.tractography, nullptr);
  desk.Paint(1, 1, 8, 5);
  dti.SelectFibers->do_callback();
  ASSERT_EQ(desk.alerts.alerts.size(), 1u);
  EXPECT_NE(desk.alerts.alerts[0].find("Brute force"), std::string::npos) << desk.alerts.alerts[0];
  EXPECT_TRUE(c.m_VectorModelData.empty());
  // Within a study, the run belongs to the volume it tracked too: another tensor volume of the list is
  // refused.
  desk.alerts.Take();
  dti.RungeKuttaButtonAll->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  c.AppendTensor(TwoBundles::Make(), "another");
  c.m_tensordataBrowser->value(2);
  dti.SelectFibers->do_callback();
  ASSERT_EQ(desk.alerts.alerts.size(), 1u);
  EXPECT_NE(desk.alerts.alerts[0].find("another tensor volume"), std::string::npos) << desk.alerts.alerts[0];
  EXPECT_TRUE(c.m_VectorModelData.empty());
}

TEST(ConsoleFibers, ConnectionRunSeedsFromThePaintedRegionsForTheSelections)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  // Region 1 on bundle A near its start, region 2 on bundle A near its end.
  desk.Paint(1, 1, 8, 5);
  desk.Paint(2, 1, 30, 5);
  kelvix::RunOperation([&] { dti.RungeKuttaTractographyWithConnection(); });
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_NE(dti.tractography, nullptr);
  EXPECT_TRUE(dti.tractography->IsConnection());
  // One fibre from each of the ten painted voxels, each along the whole bundle.
  ASSERT_EQ(dti.tractography->GetFibers().size(), 10u);
  for (const auto & f : dti.tractography->GetFibers())
  {
    double lo = 1e9, hi = -1e9;
    for (const auto & p : f)
    {
      lo = std::min(lo, p[0]);
      hi = std::max(hi, p[0]);
    }
    EXPECT_LE(VoxelX(lo), TwoBundles::X0 + 1);
    EXPECT_GE(VoxelX(hi), TwoBundles::X1 - 1);
  }
  EXPECT_TRUE(c.m_VectorModelData.empty());

  // "Tract. Logic" selects from that run: every fibre joins the two regions.
  dti.m_Roi1->value(1);
  dti.m_Roi2->value(2);
  dti.m_RoiNot->value(3);
  Find(dti.m_TractographyGroup, "Tract. Logic")->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 1u);
  EXPECT_GT(desk.Bundle(0)->GetNumberOfLines(), 0);
  for (const Fibre & f : Fibres(desk.Bundle(0)))
    EXPECT_TRUE(TwoBundles::InA(VoxelY(f.points[0][1])));

  // "Auto Select" does not take it for the whole-volume run: it tracks the volume anew.
  const auto * connection = dti.tractography.get();
  Click(dti.chk[1]);
  Press(dti.m_TractographyAutoGroup, "Auto Select");
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_NE(dti.tractography.get(), connection);
  EXPECT_FALSE(dti.tractography->IsConnection());

  // An empty overlay is refused and the run stays.
  const auto * whole = dti.tractography.get();
  Press(dti.m_TractographyGroup, "clear");
  kelvix::RunOperation([&] { dti.RungeKuttaTractographyWithConnection(); });
  const auto alerts = desk.alerts.Take();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("Error: No seeds defined / ROIs detected for tractography"), std::string::npos) << alerts[0];
  EXPECT_EQ(dti.tractography.get(), whole);
}

// "Brute force" and "Auto Select" on a volume whose fibres close on themselves: each run stops at the
// memory budget (here half of what is left of 320 MB of address space beyond the allocator's room),
// the alert says what to change in the user's words, and the workspace stays as it was, the earlier
// run included.
TEST(ConsoleFibers, AWholeVolumeRunPastTheMemoryBudgetSaysWhatToChangeAndChangesNothing)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  dti.RungeKuttaButtonAll->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  const auto earlier = dti.tractography;
  ASSERT_NE(earlier, nullptr);
  c.AppendTensor(phantom::Loops(40), "loops");
  c.m_tensordataBrowser->value(2);
  Click(dti.chk[1]);

  const struct
  {
    const char *              name;
    std::function<void()>     press;
    std::vector<const char *> then; // the alerts that follow the refusal's
  } cases[] = {
    { "Brute force", [&] { dti.RungeKuttaButtonAll->do_callback(); }, {} },
    { "Auto Select",
      [&] { Press(dti.m_TractographyAutoGroup, "Auto Select"); },
      { "Error: Cannot do brute force full tract." } },
  };
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    {
      const kelvixtest::AddressSpaceLimit limit(std::size_t(320) << 20);
      ASSERT_TRUE(limit.IsSet());
      k.press();
    }
    const auto alerts = desk.alerts.Take();
    ASSERT_EQ(alerts.size(), 1 + k.then.size());
    // Past the budget, or, should the allocator run short first, when an allocation fails.
    EXPECT_EQ(alerts[0].rfind("Whole-volume tractography stopped: ", 0), 0u) << alerts[0];
    EXPECT_NE(alerts[0].find(". Raise Step Length (0.98 mm now) or FA threshold (0.15 now), or track a smaller region: "
                             "paint it and press \"Tractography\". Nothing was kept"),
              std::string::npos)
      << alerts[0];
    for (std::size_t i = 0; i < k.then.size(); ++i)
      EXPECT_EQ(alerts[1 + i], k.then[i]);
    // The run's filter raised it; the user reads the cause, not the filter's class and address.
    for (const std::string & alert : alerts)
      for (const char * toolkit : { "itk::ERROR", "ITK ERROR", "(0x", "Tractography(" })
        EXPECT_EQ(alert.find(toolkit), std::string::npos) << alert;
    EXPECT_EQ(dti.tractography, earlier);
    EXPECT_TRUE(c.m_VectorModelData.empty());
    EXPECT_EQ(BrowserLines(c.m_tensordataBrowser), (std::vector<std::string>{ "TENSOR_phantom.vtk", "loops" }));
    EXPECT_FALSE(kelvix::OperationRunning());
  }
}

TEST(ConsoleFibers, ANewBundleIsInTheViewAtOnceWhereverTheCameraLookedBefore)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  // "3D" with nothing in the scene: the camera is pointed at nothing. The view is never centred below.
  c.ViewMode3D();
  desk.Draw();
  const auto shows = [&](const ColourTest & colour) {
    return [&desk, colour](const std::vector<unsigned char> & v) {
      return Count(v, desk.ViewW(), desk.ViewH(), colour) > 100;
    };
  };
  desk.Paint(1, 1, 8, 5);
  dti.RungeKuttaButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  EXPECT_TRUE(shows(Red)(desk.ViewWhen(shows(Red))));

  // Zoomed in on bundle A, bundle B lies outside the view; a bundle made there comes into view (in the
  // seed colour of label 14, blue) with A.
  c.On3DZoom(4);
  desk.Draw();
  EXPECT_EQ(Count(desk.View(), desk.ViewW(), desk.ViewH(), SeaBlue), 0);
  Press(dti.m_TractographyGroup, "clear");
  desk.Paint(14, 1, 8, 15);
  dti.RungeKuttaButton->do_callback();
  ASSERT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
  ASSERT_EQ(c.m_VectorModelData.size(), 2u);
  const auto both = desk.ViewWhen(shows(SeaBlue));
  EXPECT_TRUE(shows(SeaBlue)(both));
  EXPECT_TRUE(shows(Red)(both));

  // A bundle that the view already takes in leaves the user's camera as it was.
  vtkCamera * camera = c.m_Viewer3D->GetDefaultCamera();
  double      position[3], focal[3];
  camera->GetPosition(position);
  camera->GetFocalPoint(focal);
  const double angle = camera->GetViewAngle();
  Press(dti.m_TractographyGroup, "clear");
  desk.Paint(1, 1, 20, 5);
  dti.RungeKuttaButton->do_callback();
  ASSERT_EQ(c.m_VectorModelData.size(), 3u);
  double after[3];
  camera->GetPosition(after);
  EXPECT_EQ(std::vector<double>(after, after + 3), std::vector<double>(position, position + 3));
  camera->GetFocalPoint(after);
  EXPECT_EQ(std::vector<double>(after, after + 3), std::vector<double>(focal, focal + 3));
  EXPECT_EQ(camera->GetViewAngle(), angle);
}

// A press on an operation's button that arrives while the operation runs is dropped, however the
// window comes to read it: while the 3-D view draws the new bundle ("Tractography", the view shown),
// after the operation, which reads no event while it tracks ("Brute force"), or during it, through its
// progress reports ("FA"). Each double click runs its operation once; a later click runs it again.
TEST(ConsoleFibers, APressArrivingWhileAnOperationRunsIsDropped)
{
  FibreDesk         desk;
  ScriptedConsole & c = *desk.console;
  TensorConsole &   dti = desk.dti();
  desk.Paint(1, 1, 8, 5);
  desk.ShowView();

  // The whole-volume runs are counted by the line each writes.
  kelvixtest::StreamCapture log(std::cout);
  const auto                wholeVolumeRuns = [&] {
    const std::string text = log.Text();
    std::size_t       runs = 0;
    for (std::size_t at = text.find("Doing tractography all"); at != std::string::npos;
         at = text.find("Doing tractography all", at + 1))
      ++runs;
    return runs;
  };

  // A click sent at the start of the 3-D view's next frame.
  vtkNew<vtkCallbackCommand> onFrame;
  Fl_Widget *                clickOnFrame = nullptr;
  onFrame->SetClientData(&clickOnFrame);
  onFrame->SetCallback([](vtkObject *, unsigned long, void * data, void *) {
    Fl_Widget *& button = *static_cast<Fl_Widget **>(data);
    if (button)
      kelvixtest::SendClick(button);
    button = nullptr;
  });
  const unsigned long observer = c.m_Viewer3D->GetRenderWindow()->AddObserver(vtkCommand::StartEvent, onFrame);

  struct Case
  {
    const char *                 name;
    Fl_Group *                   panel;
    Fl_Widget *                  button;
    bool                         secondDuringTheFrame; // else right behind the first click
    std::function<std::size_t()> results;
  };
  const Case cases[] = {
    { "Tractography", dti.m_TractographyGroup, dti.RungeKuttaButton, true, [&] { return c.m_VectorModelData.size(); } },
    { "Brute force", dti.m_TractographyGroup, dti.RungeKuttaButtonAll, false, wholeVolumeRuns },
    { "FA",
      dti.m_ScalarMagnitudesGroup,
      Find(dti.m_ScalarMagnitudesGroup, "FA"),
      false,
      [&] { return c.m_VectorData.size(); } },
  };
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.name);
    ASSERT_NE(k.button, nullptr);
    dti.m_TractographyGroup->hide();
    k.panel->show();
    kelvixtest::HandleSentEvents();
    const std::size_t before = k.results();
    kelvixtest::SendClick(k.button);
    if (k.secondDuringTheFrame)
      clickOnFrame = k.button;
    else
      kelvixtest::SendClick(k.button);
    kelvixtest::HandleSentEvents();
    EXPECT_EQ(clickOnFrame, nullptr) << "the view was not drawn during the operation";
    EXPECT_EQ(k.results(), before + 1);
    EXPECT_FALSE(kelvix::OperationRunning());

    kelvixtest::SendClick(k.button);
    kelvixtest::HandleSentEvents();
    EXPECT_EQ(k.results(), before + 2);
  }
  c.m_Viewer3D->GetRenderWindow()->RemoveObserver(observer);
  EXPECT_TRUE(desk.alerts.alerts.empty()) << desk.alerts.alerts[0];
}
