// The DTI panel's tractography sub-panels on their own: which hook each control reaches and with
// what arguments, and the logic the panel keeps between its widgets (exclusive colour types, the
// exclusion list, the tract checks and their ROI counters, the tabs).
#include <gtest/gtest.h>

#include "gui/TensorGUI.h"

#include "../testing/PanelWidgets.h"

#include <FL/Fl_Check_Button.H>

#include <string>
#include <vector>

namespace
{
// A panel whose hooks record their calls.
struct RecordingPanel : TensorGUI
{
  RecordingPanel()
      : TensorGUI(5, 388, 400, 347)
  {}
  std::vector<std::string> calls;

  void
  SetFibersColor(int mode) override
  {
    calls.push_back("SetFibersColor " + std::to_string(mode));
  }
  void
  SelectFiberTracts(int label) override
  {
    calls.push_back("SelectFiberTracts " + std::to_string(label));
  }
  void
  SelectAutoFiberTracts(int tract) override
  {
    calls.push_back("SelectAutoFiberTracts " + std::to_string(tract));
  }
  void
  SelectFiberTractsConnection(int roi1, int roi2, std::vector<int> excluded) override
  {
    std::string call = "SelectFiberTractsConnection " + std::to_string(roi1) + " " + std::to_string(roi2) + " [";
    for (int e : excluded)
      call += " " + std::to_string(e);
    calls.push_back(call + " ]");
  }
  void
  CreateAutomaticFiberTract(std::vector<unsigned int> tracts) override
  {
    std::string call = "CreateAutomaticFiberTract [";
    for (unsigned int t : tracts)
      call += " " + std::to_string(t);
    calls.push_back(call + " ]");
  }
  void
  RungeKuttaTractography() override
  {
    calls.push_back("RungeKuttaTractography");
  }
  void
  BruteForceTractography() override
  {
    calls.push_back("BruteForceTractography");
  }
};

// The callback of the first widget under `root` labelled `label` that is not a group.
void
Press(Fl_Group * root, const std::string & label)
{
  kelvixtest::Trigger(root, label, kelvixtest::Labelled::NotGroup);
}

// A click on a check button: the toolkit toggles it, then calls back.
void
Click(Fl_Check_Button * check)
{
  check->value(!check->value());
  check->do_callback();
}

std::vector<int>
On(Fl_Check_Button * const * checks, int n)
{
  std::vector<int> on;
  for (int i = 0; i < n; ++i)
    if (checks[i]->value())
      on.push_back(i);
  return on;
}
} // namespace

TEST(TensorGUITractography, ColourTypesStayExclusiveAndSetFiberColorPassesTheCodeOfTheOneOn)
{
  RecordingPanel panel;
  EXPECT_EQ(On(panel.colortype, 13), std::vector<int>{ 0 });
  Press(panel.m_TractographyGroup, "Set fiber color");
  Click(panel.colortype[12]); // "sea"
  EXPECT_EQ(On(panel.colortype, 13), std::vector<int>{ 12 });
  Press(panel.m_TractographyGroup, "Set fiber color");
  // Clicking the check that is on leaves it on.
  Click(panel.colortype[12]);
  EXPECT_EQ(On(panel.colortype, 13), std::vector<int>{ 12 });
  Click(panel.colortype[4]); // "Distance"
  Press(panel.m_TractographyGroup, "Set fiber color");
  EXPECT_EQ(panel.calls, (std::vector<std::string>{ "SetFibersColor 0", "SetFibersColor 12", "SetFibersColor 4" }));
  EXPECT_FALSE(panel.colortype[3]->visible()); // "Curvature" is not offered
}

TEST(TensorGUITractography, TractLogicPassesTheRoisAndTheExclusionList)
{
  RecordingPanel panel;
  panel.m_Roi1->value(3);
  panel.m_Roi2->value(5);
  panel.m_RoiNot->value(1);
  Press(panel.m_TractographyGroup, "Tract. Logic");
  // "Ex. all": every other label of 1 to 32 follows "NOT", which may then occur twice.
  panel.m_ExcludeAll->value(1);
  Press(panel.m_TractographyGroup, "Tract. Logic");
  std::string all = "SelectFiberTractsConnection 3 5 [ 1";
  for (int k = 1; k <= 32; ++k)
    if (k != 3 && k != 5)
      all += " " + std::to_string(k);
  Press(panel.m_TractographyGroup, "Tract. OR");
  Press(panel.m_TractographyGroup, "Tractography");
  Press(panel.m_TractographyGroup, "Brute force");
  EXPECT_EQ(panel.calls,
            (std::vector<std::string>{ "SelectFiberTractsConnection 3 5 [ 1 ]",
                                       all + " ]",
                                       "SelectFiberTracts -1",
                                       "RungeKuttaTractography",
                                       "BruteForceTractography" }));
}

TEST(TensorGUITractography, TractChecksFillTheCurrentRoiCounterAndListTheTractsForTheButtons)
{
  RecordingPanel panel;
  Fl_Group *     autoGroup = panel.m_TractographyAutoGroup;
  Click(panel.chk[0]); // "1 cst" into "ROI 1", the counter current at start
  panel.m_roi_auto[1]->do_callback();
  Click(panel.chk[14]); // "15. cst" into "ROI 2"
  EXPECT_EQ(panel.m_roi_auto[0]->value(), 1);
  EXPECT_EQ(panel.m_roi_auto[1]->value(), 15);
  EXPECT_EQ(panel.m_roi_auto[2]->value(), 0);

  Press(autoGroup, "Do Tract");
  Press(autoGroup, "Select Tract");
  Press(autoGroup, "Auto Select");
  Press(autoGroup, "Tract Logic");
  EXPECT_EQ(panel.calls,
            (std::vector<std::string>{ "CreateAutomaticFiberTract [ 0 14 ]",
                                       "SelectFiberTracts 1",
                                       "SelectFiberTracts 15",
                                       "SelectAutoFiberTracts 1",
                                       "SelectAutoFiberTracts 15",
                                       "SelectFiberTractsConnection 1 15 [ 0 ]" }));

  // "Select all" switches all off while tract 1 is on, the deactivated ones too; then all on.
  Press(autoGroup, "Select all");
  EXPECT_TRUE(On(panel.chk, 31).empty());
  Press(autoGroup, "Select all");
  EXPECT_EQ(On(panel.chk, 31).size(), 31u);
}

TEST(TensorGUITractography, TabsShowOneSubPanelAndRememberIt)
{
  RecordingPanel panel;
  Fl_Group       io(0, 0, 10, 10);
  io.end();
  panel.SetConfigIO(&io);
  panel.m_TractographyGroup->show();
  Press(panel.m_TractographyGroup, "Tract. Auto");
  EXPECT_FALSE(panel.m_TractographyGroup->visible());
  EXPECT_TRUE(panel.m_TractographyAutoGroup->visible());
  EXPECT_FALSE(io.visible());
  EXPECT_EQ(panel.m_ActiveGroup, panel.m_TractographyAutoGroup);
  Press(panel.m_TractographyAutoGroup, "Measures");
  EXPECT_TRUE(panel.m_MeasuresGroup->visible());
  EXPECT_FALSE(panel.m_TractographyAutoGroup->visible());
  EXPECT_EQ(panel.m_ActiveGroup, panel.m_MeasuresGroup);
}
