// gtest first: the X11 headers behind the GL windows define None, Bool and friends.
#include <gtest/gtest.h>

#include "gui/MainWindowWidgets.h"

#include <FL/Fl.H>


// Without the controller every hook is empty: the window holds no behaviour of its own, so the whole
// menu runs and neither the workspace nor the panels change.
TEST(BralokToolGUI, BareWindowRunsEveryMenuItemWithoutTouchingTheWorkspace)
{
  BralokToolGUI gui;
  gui.m_CurrentPanel = gui.m_PreferencesPanel;
  gui.m_MainWindow->show();
  Fl::check();
  const Fl_Menu_Item * menu = gui.BralokToolMainMenu->menu();
  int                  ran = 0;
  for (int i = 0; i < gui.BralokToolMainMenu->size(); ++i)
    if (menu[i].label() && menu[i].callback())
    {
      menu[i].do_callback(gui.BralokToolMainMenu);
      ++ran;
    }
  EXPECT_GT(ran, 60);
  EXPECT_TRUE(gui.m_VectorData.empty());
  EXPECT_TRUE(gui.m_VectorTensorData.empty());
  EXPECT_TRUE(gui.m_MainWindow->shown());                // "Quit Kelvix" reaches an empty hook
  EXPECT_EQ(gui.m_CurrentPanel, gui.m_PreferencesPanel); // panel switches are the controller's
  EXPECT_FALSE(gui.m_TensorConsole->m_GlyphsGroup->visible());
  for (Fl_Window * w : { gui.m_ScalarInputWindow,
                         gui.m_TensorInputWindow,
                         gui.m_DWIInputWindow,
                         gui.m_RawParametersWindow,
                         gui.m_AboutWindow })
    w->hide();
  gui.m_MainWindow->hide();
}

TEST(BralokToolGUI, StartUpStateOfTheAreas)
{
  BralokToolGUI gui;
  EXPECT_EQ(gui.m_MainWindow->resizable(), gui.m_ViewsGroup);
  EXPECT_TRUE(gui.m_ViewSplitGroup->visible());
  EXPECT_FALSE(gui.m_View3DGroup->visible());
  EXPECT_FALSE(gui.m_FullAreaBox->visible());
  for (int k = 0; k < 4; ++k)
  {
    EXPECT_FALSE(gui.m_QuadrantBox[k]->visible());
    EXPECT_FALSE(gui.m_Dism[k]->visible());
    EXPECT_TRUE(gui.m_Ampl[k]->visible());
    EXPECT_EQ(gui.m_checkbutton[k]->value(), 0);
    EXPECT_DOUBLE_EQ(gui.sliceNumberSlider[k]->maximum(), 100);
    EXPECT_EQ(gui.m_ViewerToolbar[k]->children(), 17); // sixteen places, "Expand" and "Reduce" share one
  }
  EXPECT_FALSE(gui.m_Ampl[3]->active());
  EXPECT_FALSE(gui.m_checkbutton[3]->active());
  // Only the first slider set is visible: no output of another set covers its outputs.
  EXPECT_TRUE(gui.sliderIW[0]->visible() && gui.sliderCMin[0]->visible() && gui.sliderIWOutput[0]->visible());
  EXPECT_FALSE(gui.sliderIW[1]->visible() || gui.sliderIW[3]->visible() || gui.sliderCMin[2]->visible());
  EXPECT_FALSE(gui.sliderIWOutput[3]->visible());
  // Only the preferences panel and the DTI controller are visible in the configuration area.
  int shown = 0;
  for (int i = 0; i < gui.m_ConfigGroup->children(); ++i)
    shown += gui.m_ConfigGroup->child(i)->visible() ? 1 : 0;
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(gui.m_PreferencesPanel->visible() && gui.m_TensorConsole->visible());
  EXPECT_FALSE(gui.m_SelectIOGroup->visible());
  EXPECT_TRUE(gui.m_ScalarDataPanel->visible());
  EXPECT_FALSE(gui.m_CameraLightsDataPanel->active());
}
