// The two "Points Management" panels with the main window on screen: they act on the clicked points,
// the overlay display and the click mode of the active grey viewer, and on nothing else.
#include "DTIFixtures.h"

#include "../testing/HeldFifo.h"

#include "formats/ClickedPointsFile.h"
#include "sliceview/fltkMyImageViewer.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>

#include <filesystem>
#include <fstream>

using namespace dtitest;

namespace
{
std::vector<std::array<float, 4>>
Points(const GreyViewerType * viewer)
{
  std::vector<std::array<float, 4>> points;
  for (const auto & p : viewer->m_ClickedPoints)
    points.push_back({ p.x, p.y, p.z, static_cast<float>(p.classValue) });
  return points;
}

struct PointsStation : Workstation
{
  GreyViewerType * viewer;
  Fl_Group *       first;
  Fl_Group *       second;
  PointsStation()
      : viewer(console->m_ImageViewer[0])
      , first(console->m_PointsPanel1)
      , second(console->m_PointsPanel2)
  {
    // The first panel's launcher lies in the "Basic Operations" data panel, which this build hides.
    Fl_Widget * launcher = Find(console->m_BasicOpDataPanel, "Points Manag.");
    if (launcher)
      launcher->do_callback();
    else
      console->SwitchPanel(first, SelectorShownInput2Hidden);
    Fl::check();
  }
};
} // namespace

TEST(ConsolePoints, PointsAreLoadedSavedDeletedNewestFirstAndShown)
{
  PointsStation            ws;
  roads::ScriptedConsole & c = *ws.console;
  EXPECT_TRUE(ws.first->visible());
  EXPECT_TRUE(c.m_SelectIOGroup->visible());
  EXPECT_FALSE(c.m_Op2->visible());

  roads::WriteFile(ws.dir / "points.txt", "1 2 3 10 1\n4 5 6 20 2\n");
  c.answers = { ws.dir / "points.txt" };
  Press(ws.first, "Load Points");
  ASSERT_EQ(Points(ws.viewer).size(), 2u);
  EXPECT_EQ(Points(ws.viewer)[0], (std::array<float, 4>{ 4, 5, 6, 2 })); // the newest at the head

  c.answers = {}; // cancelled: the points stay
  Press(ws.first, "Load Points");
  EXPECT_EQ(Points(ws.viewer).size(), 2u);

  c.answers = { ws.dir / "saved.txt" };
  Press(ws.first, "Save Points");
  std::ifstream saved(ws.dir / "saved.txt");
  std::string   line;
  std::getline(saved, line);
  EXPECT_EQ(line, "4 5 6 20 2");
  c.answers = { ws.dir / "no/such/folder/saved.txt" };
  Press(ws.first, "Save Points");
  ASSERT_EQ(ws.alerts.alerts.size(), 1u);
  EXPECT_NE(ws.alerts.alerts[0].find("Cannot write the points"), std::string::npos);

  Press(ws.first, "Delete Last");
  EXPECT_EQ(Points(ws.viewer), (std::vector<std::array<float, 4>>{ { 1, 2, 3, 1 } }));
  Press(ws.first, "Delete Last");
  EXPECT_TRUE(Points(ws.viewer).empty());
  Press(ws.first, "Delete Last"); // an empty list stays empty
  EXPECT_TRUE(Points(ws.viewer).empty());

  Press(ws.first, "Show");
  EXPECT_TRUE(ws.viewer->m_ShowClickedPoints);
  Press(ws.first, "Hide");
  EXPECT_FALSE(ws.viewer->m_ShowClickedPoints);
  c.answers = { ws.dir / "points.txt" };
  Press(ws.second, "Load Points");
  Press(ws.second, "Clear points");
  EXPECT_TRUE(Points(ws.viewer).empty());
}

// A pipe, a folder or a device chosen as the points file is refused for what it is without being
// opened (a pipe would block the window for good), and the points stay. The pipe holds a writer and a
// point, so that a regression that opened and read it would read the point, not hang.
TEST(ConsolePoints, APipeAFolderOrADeviceIsNotOpenedAsThePointsFile)
{
  PointsStation            ws;
  roads::ScriptedConsole & c = *ws.console;
  roads::WriteFile(ws.dir / "points.txt", "1 2 3 10 1\n");
  c.answers = { ws.dir / "points.txt" };
  Press(ws.first, "Load Points");
  ASSERT_EQ(Points(ws.viewer).size(), 1u);
  const std::string          pipe = ws.dir / "pipe.txt", folder = ws.dir / "folder.txt", zero = ws.dir / "zero.txt";
  const kelvixtest::HeldFifo fifo(pipe, "4 5 6 20 2\n");
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::pair<std::string, std::string> cases[] = {
    { pipe, pipe + " is a pipe, not a points file" },
    { folder, folder + " is a folder, not a points file" },
    { zero, zero + " is a device, not a points file" },
  };
  for (const auto & [file, said] : cases)
  {
    SCOPED_TRACE(file);
    c.answers = { file };
    Press(ws.second, "Load Points");
    EXPECT_EQ(ws.alerts.Take(), std::vector<std::string>{ said });
    EXPECT_EQ(Points(ws.viewer), (std::vector<std::array<float, 4>>{ { 1, 2, 3, 1 } }));
  }
  EXPECT_FALSE(fifo.Opened());
}

// The points file is read inside the operation guard: the read shows with its "Cancel" and may be
// cancelled, a file of more points than a viewer keeps is refused in words at once, and a file that
// gives no point empties the list and says why. Refused and cancelled reads leave the points as
// they were, and the next load reads.
TEST(ConsolePoints, APointsFileIsReadWithinItsBoundAndMayBeCancelled)
{
  PointsStation            ws;
  roads::ScriptedConsole & c = *ws.console;
  const std::string        sound = ws.dir / "points.txt", tooMany = ws.dir / "too-many.txt",
                    dangling = ws.dir / "dangling.txt", loop = ws.dir / "loop.txt", zeros = ws.dir / "zeros.txt";
  roads::WriteFile(sound, "1 2 3 10 1\n4 5 6 20 2\n");
  {
    // One point more than a viewer keeps, written a block at a time.
    std::ofstream     out(tooMany, std::ios::binary);
    std::string       block;
    const std::size_t perBlock = 1 << 16;
    for (std::size_t i = 0; i < perBlock; ++i)
      block += "1 2 3 4 1\n";
    for (std::size_t i = 0; i < kelvix::MaximumClickedPoints / perBlock; ++i)
      out << block;
    out << "1 2 3 4 1\n";
  }
  std::filesystem::create_symlink(ws.dir / "gone.txt", dangling);
  std::filesystem::create_symlink(loop, loop);
  roads::WriteFile(zeros, std::string(1 << 20, '\0'));
  const std::vector<std::array<float, 4>> before = { { 7, 7, 7, 3 } };
  struct Case
  {
    std::string file;
    bool        cancel;
    std::string said;        // the start of the alert
    std::size_t pointsAfter; // of the list the case leaves
  };
  const Case cases[] = {
    { sound, false, "", 2 },
    { sound, true, "The read of " + sound + " was cancelled", 1 },
    { tooMany,
      false,
      "The points file " + tooMany + " (" + std::to_string(std::filesystem::file_size(tooMany)) +
        " bytes) holds more than 16777216 points, the most a viewer keeps: it was not read",
      1 },
    { dangling, false, "No point was read: " + dangling + " is a link to " + ws.dir / "gone.txt", 0 },
    { loop, false, "No point was read: " + loop + " is a loop of symbolic links", 0 },
    { zeros, false, "No point was read: the first line of " + zeros + " holds a field longer than nine", 0 },
  };
  for (const Case & k : cases)
  {
    SCOPED_TRACE(k.file + (k.cancel ? ", cancelled" : ""));
    ws.viewer->m_ClickedPoints = { ClickedPoint(7, 7, 7, 0, 3) };
    bool cancelShown = false, loadActive = true;
    // The Cancel the user presses while the read shows: the first repaint of the read runs it.
    struct During
    {
      roads::ScriptedConsole & console;
      bool                     cancel;
      bool &                   shown;
      bool &                   loadActive;
    } during{ c, k.cancel, cancelShown, loadActive };
    Fl::add_timeout(
      0.0,
      [](void * data) {
        auto & d = *static_cast<During *>(data);
        d.shown = d.console.m_CancelReadButton->visible();
        d.loadActive = d.console.m_PointsLoad1->active();
        if (d.cancel && d.shown)
          d.console.m_CancelReadButton->do_callback();
      },
      &during);
    c.answers = { k.file };
    Press(ws.first, "Load Points");
    Fl::remove_timeout(nullptr, &during);
    const std::vector<std::string> alerts = ws.alerts.Take();
    if (k.said.empty())
      EXPECT_TRUE(alerts.empty()) << alerts.front();
    else
    {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].rfind(k.said, 0), 0u) << alerts[0];
    }
    ASSERT_EQ(Points(ws.viewer).size(), k.pointsAfter);
    if (k.pointsAfter == 1)
    {
      EXPECT_EQ(Points(ws.viewer), before) << "a refused or cancelled read changes nothing";
    }
    if (k.file == sound)
    {
      EXPECT_TRUE(cancelShown) << "the read showed its Cancel";
      EXPECT_FALSE(loadActive) << "the load buttons wait while it reads";
    }
    EXPECT_FALSE(c.m_CancelReadButton->visible());
    EXPECT_TRUE(c.m_PointsLoad1->active());
    // A read that gave the viewer its points ends full; a cancelled, refused or empty one empty.
    EXPECT_EQ(c.m_ProgressBar->value(), k.said.empty() ? 100.0 : 0.0);
  }
  // After all these, a sound file loads.
  c.answers = { sound };
  Press(ws.second, "Load Points");
  EXPECT_EQ(Points(ws.viewer), (std::vector<std::array<float, 4>>{ { 4, 5, 6, 2 }, { 1, 2, 3, 1 } }));
  EXPECT_EQ(c.m_ProgressBar->value(), 100.0);
  EXPECT_TRUE(ws.alerts.Take().empty());
}

TEST(ConsolePoints, BothPanelsApplyTheSecondPanelsClassAndRadiusAndCountThePoints)
{
  PointsStation            ws;
  roads::ScriptedConsole & c = *ws.console;
  c.m_ClassValue->value(7);
  c.Class_value_old->value(3);
  c.Class_value_old->do_callback(); // the first panel's counter applies the second's value
  c.clickedRadius->value(4);
  c.clickedRadius_old->value(9);
  c.clickedRadius_old->do_callback();
  EXPECT_EQ(ws.viewer->m_ClickRadius, 4);
  ws.viewer->m_ClickRadius = 0;
  ws.viewer->ClickMode(itk::CLICK_SELECT);
  ws.viewer->clickSelect(10, 20, 0);
  ws.viewer->clickSelect(11, 21, 0);
  ASSERT_EQ(Points(ws.viewer).size(), 2u);
  EXPECT_EQ(Points(ws.viewer)[0][3], 7.0f);

  // The second panel's apply counts into the first panel's output, hidden as it is.
  c.SwitchPanel(ws.second, SelectorShownInput2Hidden);
  EXPECT_FALSE(ws.first->visible());
  ws.second->child(1)->do_callback(); // apply
  EXPECT_EQ(c.m_NumPoints->value(), 2.0);
  // Apply and close changes the class only, then hides the panel and the selector and shows "Input 2".
  ws.viewer->clickSelect(12, 22, 0);
  c.m_ClassValue->value(2);
  ws.second->child(2)->do_callback();
  EXPECT_EQ(c.m_NumPoints->value(), 2.0);
  EXPECT_FALSE(ws.second->visible());
  EXPECT_FALSE(c.m_SelectIOGroup->visible());
  EXPECT_TRUE(c.m_Op2->visible());
  ws.viewer->clickSelect(13, 23, 0);
  EXPECT_EQ(Points(ws.viewer)[0][3], 2.0f);
  // The first panel's apply and close counts as well; its close only hides.
  c.SwitchPanel(ws.first, SelectorShownInput2Hidden);
  ws.first->child(2)->do_callback();
  EXPECT_EQ(c.m_NumPoints->value(), 4.0);
  EXPECT_FALSE(ws.first->visible());
  c.SwitchPanel(ws.first, SelectorShownInput2Hidden);
  ws.first->child(3)->do_callback();
  EXPECT_FALSE(ws.first->visible());
  EXPECT_EQ(c.m_CurrentPanel, ws.first); // closing leaves the switch's current panel
}

TEST(ConsolePoints, ClickModeOverlayDisplayAndOpacity)
{
  PointsStation            ws;
  roads::ScriptedConsole & c = *ws.console;
  EXPECT_EQ(c.m_click_mode1->value(), 1);
  c.m_click_mode->value(1); // the user checks "point mode"
  c.m_click_mode->do_callback();
  EXPECT_EQ(c.m_click_mode1->value(), 0);
  EXPECT_EQ(ws.viewer->m_ClickMode, itk::CLICK_SELECT);
  c.m_click_mode->value(0); // and unchecks it: "ROI mode" shows checked, the viewer stays in points
  c.m_click_mode->do_callback();
  EXPECT_EQ(c.m_click_mode1->value(), 1);
  EXPECT_EQ(ws.viewer->m_ClickMode, itk::CLICK_SELECT);
  c.m_click_mode1->value(1);
  c.m_click_mode1->do_callback();
  EXPECT_EQ(ws.viewer->m_ClickMode, itk::CLICK_PAINT);

  Press(ws.second, "Hide");
  Fl_Widget * hideRegions = nullptr;
  Fl_Widget * showRegions = nullptr;
  Fl_Group *  parameters = ws.second->child(0)->as_group();
  for (int i = 0; i < parameters->children(); ++i)
  {
    Fl_Widget * w = parameters->child(i);
    if (w->label() && std::string(w->label()) == "Hide" && w->x() > 200)
      hideRegions = w;
    if (w->label() && std::string(w->label()) == "Show" && w->x() > 200)
      showRegions = w;
  }
  ASSERT_TRUE(hideRegions && showRegions);
  hideRegions->do_callback();
  EXPECT_FALSE(ws.viewer->m_ShowOverlay);
  showRegions->do_callback();
  EXPECT_TRUE(ws.viewer->m_ShowOverlay);
  c.m_OverlayOpacity->value(0.3);
  c.m_OverlayOpacity->do_callback();
  EXPECT_FLOAT_EQ(ws.viewer->m_OverlayOpacity, 0.3f);
}

TEST(ConsolePoints, WithTheColourRowActiveNothingIsTouched)
{
  PointsStation            ws;
  roads::ScriptedConsole & c = *ws.console;
  for (GreyViewerType * v : c.m_ImageViewer)
  {
    v->ClickMode(itk::CLICK_SELECT);
    v->m_ClickRadius = 0;
    v->clickSelect(5, 5, 0);
  }
  c.activeInput = 3;
  c.answers = { ws.dir / "never.txt" };
  for (const char * label : { "Load Points", "Save Points", "Delete Last", "Clear all", "Hide", "Show" })
    Press(ws.first, label);
  for (const char * label : { "Load ROIs", "Save ROIs", "Set Overlay" })
    Press(ws.second, label);
  c.m_click_mode1->do_callback();
  c.m_OverlayOpacity->do_callback();
  c.Class_value_old->do_callback();
  c.clickedRadius->do_callback();
  ws.first->child(1)->do_callback();
  EXPECT_EQ(c.patterns.size(), 0u); // no chooser was opened
  for (GreyViewerType * v : c.m_ImageViewer)
  {
    EXPECT_EQ(Points(v).size(), 1u);
    EXPECT_EQ(v->m_ClickMode, itk::CLICK_SELECT);
    EXPECT_EQ(v->m_ClickRadius, 0);
  }
  EXPECT_TRUE(ws.alerts.alerts.empty());
}

// The DTI panel's back-trace seeds act on the panel's grey viewer alone: "show" shows its clicked
// points, "clicked radius" is its click radius, "clear" removes its points.
TEST(ConsolePoints, TheBackTraceSeedsActOnThePanelsGreyViewer)
{
  PointsStation            ws;
  roads::ScriptedConsole & c = *ws.console;
  TensorConsole &          dti = ws.dti();
  for (GreyViewerType * v : c.m_ImageViewer)
  {
    v->m_ClickedPoints.push_front(ClickedPoint(1, 2, 3, 4, 1));
    v->ViewClickedPoints(false);
    v->SetClickRadius(0);
  }
  Press(dti.m_BackTraceGroup, "show");
  auto * radius = dynamic_cast<Fl_Valuator *>(Find(dti.m_BackTraceGroup, "clicked radius"));
  ASSERT_NE(radius, nullptr);
  radius->value(3);
  radius->do_callback();
  EXPECT_TRUE(ws.viewer->m_ShowClickedPoints);
  EXPECT_EQ(ws.viewer->m_ClickRadius, 3);
  Press(dti.m_BackTraceGroup, "clear");
  EXPECT_TRUE(Points(ws.viewer).empty());
  for (GreyViewerType * v : { c.m_ImageViewer[1], c.m_ImageViewer[2] })
  {
    EXPECT_FALSE(v->m_ShowClickedPoints);
    EXPECT_EQ(v->m_ClickRadius, 0);
    EXPECT_EQ(Points(v).size(), 1u);
  }
}
