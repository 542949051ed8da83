// The DTI panel's own logic, on a panel that is built but never shown: what its buttons pass to the
// hooks, the exclusive and select-all check buttons, the tabs and close buttons, and the region text
// saved to a file.
#include <gtest/gtest.h>

#include "gui/TensorConsole.h"
#include "pictures/Pictures.h"
#include "widgets/OperationGuard.h"

#include "../testing/PanelWidgets.h"
#include "../testing/TestSupport.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Text_Buffer.H>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// The panel with hooks that record their arguments.
struct RecordingPanel : TensorGUI
{
  RecordingPanel()
      : TensorGUI(5, 388, 400, 347)
  {}
  struct Call
  {
    unsigned int type;
    std::string  name;
    unsigned int viewer;
  };
  std::vector<Call>         maps;
  std::vector<unsigned int> tracts, measures;
  bool                      coherence = false;
  int                       regionCalls = 0;
  std::vector<bool>         fiberSaves;
  void
  ComputeScalarValue(unsigned int type, const char * name, unsigned int viewer) override
  {
    maps.push_back({ type, name, viewer });
  }
  void
  EvaluateTractRegion(std::vector<unsigned int> t, std::vector<unsigned int> m, bool c) override
  {
    tracts = t, measures = m, coherence = c, ++regionCalls;
  }
  void
  ComputeFiberMeasures(bool save) override
  {
    fiberSaves.push_back(save);
  }
  std::vector<int> fiberColours;
  void
  SetFibersColor(int mode) override
  {
    fiberColours.push_back(mode);
  }
  using TensorGUI::SetFibersColor;
};

using kelvixtest::Find;

// The panel is never shown: a press is its widget's callback.
void
Press(Fl_Group * root, const std::string & label)
{
  kelvixtest::Trigger(root, label);
}

std::vector<int>
Values(Fl_Check_Button * const * checks, int n)
{
  std::vector<int> v;
  for (int i = 0; i < n; ++i)
    v.push_back(checks[i]->value());
  return v;
}
} // namespace

TEST(TensorGUI, MapButtonsPassTheirMeasureCodeNameAndThePanelsRow)
{
  RecordingPanel panel;
  unsigned int   row = 0;
  panel.SetActiveInput(row);
  row = 2; // the panel keeps the row it was given
  const std::vector<std::pair<std::string, std::pair<unsigned int, std::string>>> buttons = {
    { "FA", { 0, "FA" } },    { "RA", { 1, "RA" } },    { "MD", { 5, "MD" } },    { "Cl", { 12, "Cl" } },
    { "Cp", { 13, "Cp" } },   { "Cs", { 14, "Cs" } },   { "Eig 1", { 2, "E1" } }, { "Eig 2", { 3, "E2" } },
    { "Eig 3", { 4, "E3" } }, { "Dxx", { 6, "Dxx" } },  { "Dxy", { 7, "Dxy" } },  { "Dxz", { 8, "Dxz" } },
    { "Dyy", { 9, "Dyy" } },  { "Dyz", { 10, "Dyz" } }, { "Dzz", { 11, "Dzz" } },
  };
  for (const auto & [label, call] : buttons)
  {
    Press(panel.m_ScalarMagnitudesGroup, label);
    ASSERT_FALSE(panel.maps.empty());
    EXPECT_EQ(panel.maps.back().type, call.first) << label;
    EXPECT_EQ(panel.maps.back().name, call.second) << label;
    EXPECT_EQ(panel.maps.back().viewer, 0u) << label;
  }
  EXPECT_EQ(panel.maps.size(), buttons.size());
}

TEST(TensorGUI, RegionAndFibreMeasureChecksBuildTheirListsAndSelectAllToggles)
{
  RecordingPanel panel;
  Fl_Group *     measures = panel.m_MeasuresGroup;
  // Region "Compute" with "Eigenvalues" and "Dyz" only: 3, 4, 5, 13; no tract check on: no tracts.
  panel.SetRegionMeasureChecks(0);
  panel.m_RegionMeasureCheck[3]->value(1);
  panel.m_RegionMeasureCheck[9]->value(1);
  panel.m_RegionCoherence->value(1);
  Press(measures->child(0)->as_group(), "Compute");
  EXPECT_EQ(panel.regionCalls, 1);
  EXPECT_EQ(panel.measures, (std::vector<unsigned int>{ 3, 4, 5, 13 }));
  EXPECT_TRUE(panel.tracts.empty());
  EXPECT_TRUE(panel.coherence);

  // "Select All" with "FA" on switches the eleven off and leaves "Coherence"; pressed again, on.
  panel.m_RegionMeasureCheck[0]->value(1);
  Press(measures->child(0)->as_group(), "Select All");
  EXPECT_EQ(Values(panel.m_RegionMeasureCheck, 11), std::vector<int>(11, 0));
  EXPECT_EQ(panel.m_RegionCoherence->value(), 1);
  Press(measures->child(0)->as_group(), "Select All");
  EXPECT_EQ(Values(panel.m_RegionMeasureCheck, 11), std::vector<int>(11, 1));
  Press(measures->child(0)->as_group(), "Compute");
  EXPECT_EQ(panel.measures, (std::vector<unsigned int>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 }));

  // Fibre "Select All" with "FA" off: all ten on, the hidden three too; "Compute" and "Save file".
  Fl_Group * fibres = measures->child(1)->as_group();
  panel.m_FiberMeasureCheck[0]->value(0);
  Press(fibres, "Select All");
  EXPECT_EQ(Values(panel.m_FiberMeasureCheck, 10), std::vector<int>(10, 1));
  EXPECT_FALSE(panel.m_FiberMeasureCheck[5]->visible());
  Press(fibres, "Compute");
  panel.fileChooser = [](const char * title, const char * pattern, const char * preset) {
    EXPECT_STREQ(title, "Filename");
    EXPECT_STREQ(pattern, "*");
    EXPECT_STREQ(preset, "");
    return std::string();
  };
  Press(fibres, "Save file");
  EXPECT_EQ(panel.fiberSaves, (std::vector<bool>{ false, true }));
  EXPECT_TRUE(panel.m_FileName.empty()); // cancelled: measures computed, nothing to write to
}

TEST(TensorGUI, RegionTextIsSavedByteForByteAndACancelOrAnEmptyTableWritesNothing)
{
  RecordingPanel panel;
  Fl_Text_Buffer buffer;
  panel.m_ROIsBuffer = &buffer;
  const kelvixtest::ScratchDir scratch("kelvix-rois");
  const std::filesystem::path  dir = scratch.path;
  const std::string            text = "Tract 1\tFA 0.512 +- 0.031\nTract 2\tFA 0.48\n\xc3\xa9\n";
  buffer.text(text.c_str());
  std::string answer = (dir / "rois.txt").string();
  int         asked = 0;
  panel.fileChooser = [&](const char * title, const char * pattern, const char * preset) {
    EXPECT_STREQ(title, "Filename");
    EXPECT_STREQ(pattern, "*.txt");
    EXPECT_STREQ(preset, "");
    ++asked;
    return answer;
  };
  auto written = [&] {
    std::ifstream in(dir / "rois.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ofstream(dir / "rois.txt") << "an older, longer text that must go away entirely";
  Press(panel.m_MeasuresGroup->child(0)->as_group(), "Save file");
  EXPECT_EQ(written(), text);
  EXPECT_EQ(panel.m_FileName, answer);

  answer.clear();
  Press(panel.m_MeasuresGroup->child(0)->as_group(), "Save file");
  EXPECT_TRUE(panel.m_FileName.empty());
  EXPECT_EQ(written(), text);

  // An empty table (nothing computed yet, or a new study) is said before a name is asked for.
  struct Alerts
  {
    std::vector<std::string> shown;
    kelvix::AlertHandler     previous = kelvix::SetAlertHandler([this](const std::string & m) { shown.push_back(m); });
    ~Alerts() { kelvix::SetAlertHandler(previous); }
  } alerts;
  buffer.text("");
  answer = (dir / "rois.txt").string();
  asked = 0;
  Press(panel.m_MeasuresGroup->child(0)->as_group(), "Save file");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(alerts.shown,
            std::vector<std::string>{ "No region measures to save: press \"Compute\" in the ROIs group first" });
  EXPECT_EQ(written(), text);
}

TEST(TensorGUI, GlyphColourAndPlaneChecksStayExclusive)
{
  RecordingPanel panel;
  EXPECT_EQ(panel.m_GlyphColorType, 0);
  EXPECT_EQ(panel.colortypeG[0]->value(), 1);
  Press(panel.m_GlyphColorGroup, "Dzz");
  EXPECT_EQ(panel.m_GlyphColorType, 8);
  std::vector<int> expected(11, 0);
  expected[8] = 1;
  EXPECT_EQ(Values(panel.colortypeG, 11), expected);

  // "Axial" is on at start; switching the "Sagital" box on switches it off; switching that off again
  // leaves no plane.
  EXPECT_EQ(panel.m_filterPlaneZ->value(), 1);
  panel.m_filterPlaneX->value(1);
  panel.m_filterPlaneX->do_callback();
  EXPECT_EQ(panel.m_filterPlaneZ->value(), 0);
  EXPECT_EQ(panel.m_filterPlaneY->value(), 0);
  panel.m_filterPlaneX->value(0);
  panel.m_filterPlaneX->do_callback();
  EXPECT_EQ(panel.m_filterPlaneX->value() + panel.m_filterPlaneY->value() + panel.m_filterPlaneZ->value(), 0);
}

TEST(TensorGUI, TabsAndCloseButtonsHideTheirPanelAndTheSelector)
{
  RecordingPanel panel;
  Fl_Group       selector(0, 0, 10, 10);
  selector.end();
  panel.SetConfigIO(&selector);
  panel.m_MeasuresGroup->show();
  Press(panel.m_MeasuresGroup, "Tract. Auto");
  EXPECT_FALSE(panel.m_MeasuresGroup->visible());
  EXPECT_TRUE(panel.m_TractographyAutoGroup->visible());
  EXPECT_FALSE(selector.visible());
  EXPECT_EQ(panel.m_ActiveGroup, panel.m_TractographyAutoGroup);
  EXPECT_FALSE(Find(panel.m_MeasuresGroup, "Measures")->active());

  // The scalar maps' close icon hides its panel and the selector; the glyphs' hides only its panel.
  selector.show();
  panel.m_ScalarMagnitudesGroup->show();
  panel.CloseSubPanel(panel.m_ScalarMagnitudesGroup);
  EXPECT_FALSE(panel.m_ScalarMagnitudesGroup->visible());
  EXPECT_FALSE(selector.visible());
  selector.show();
  panel.m_GlyphsGroup->show();
  Fl_Widget * close = nullptr;
  for (int i = 0; i < panel.m_GlyphsGroup->children(); ++i)
    if (panel.m_GlyphsGroup->child(i)->image() == kelvix::pictures::image_Close())
      close = panel.m_GlyphsGroup->child(i);
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->visible()); // hidden, as the panel's other icons
  close->do_callback();
  EXPECT_FALSE(panel.m_GlyphsGroup->visible());
  EXPECT_TRUE(selector.visible());
}

TEST(TensorGUI, ColourWithoutArgumentTakesTheCheckThatIsOnAndShowMakesOneHiddenWindow)
{
  RecordingPanel panel;
  panel.SetFibersColor();
  panel.colortype[2]->value(1); // "RGB" switched on
  panel.colortype[2]->do_callback();
  panel.SetFibersColor();
  EXPECT_EQ(panel.fiberColours, (std::vector<int>{ 0, 2 }));

  // An empty 100 x 100 window whose user data is the panel; it is made once and not shown.
  EXPECT_EQ(panel.m_ShowWindow, nullptr);
  Fl_Group * current = Fl_Group::current();
  panel.Show();
  ASSERT_NE(panel.m_ShowWindow, nullptr);
  Fl_Double_Window * window = panel.m_ShowWindow.get();
  EXPECT_EQ(window->w(), 100);
  EXPECT_EQ(window->h(), 100);
  EXPECT_EQ(window->user_data(), static_cast<void *>(&panel));
  EXPECT_EQ(window->children(), 0);
  EXPECT_FALSE(window->shown());
  EXPECT_EQ(Fl_Group::current(), current); // later widgets do not land in it
  panel.Show();
  EXPECT_EQ(panel.m_ShowWindow.get(), window);
}
