// The filtering and basic-operations controllers inside the main window, as the main controller wires
// them: a menu switch shows a parameter group, and with its controller group shown (the main window
// keeps it hidden) the group's buttons work on the main window's own lists and progress widgets.
#include "ConsoleFilesFixtures.h"

#include "pictures/Pictures.h"

#include "../testing/PanelWidgets.h"

#include <FL/Fl_Button.H>

using kelvixtest::ButtonWith;

TEST(ModuleControllers, MenuSwitchesShowTheirGroupsWhoseButtonsWorkOnTheMainWindowsLists)
{
  roads::AlertCapture alerts;
  BralokToolConsole   console;
  console.m_MainWindow->show();
  EXPECT_FALSE(console.FilteringSubMenu->visible());
  EXPECT_FALSE(console.BasicOpSubMenu->visible());
  console.m_VectorData.generateNewData(roads::Ramp({ { 6, 5, 4 } }), "a");
  console.m_VectorData.generateNewData(
    roads::Ramp({ { 6, 5, 4 } }, itk::Vector<double, 3>(1.0), itk::Point<double, 3>(0.0), 1000), "b");

  // "Filtering/Mean": the group and "Select input-output:" shown, "Input 2" hidden; the controller
  // group itself stays hidden, so nothing of it is drawn until it is shown.
  console.MeanMenuItem->do_callback(console.BralokToolMainMenu);
  FilteringConsole * filtering = console.m_FilteringConsole;
  EXPECT_EQ(console.m_CurrentPanel, filtering->m_MeanGroup);
  EXPECT_TRUE(filtering->m_MeanGroup->visible());
  EXPECT_FALSE(filtering->m_MeanGroup->visible_r());
  EXPECT_TRUE(console.m_SelectIOGroup->visible());
  EXPECT_FALSE(console.m_Op2->visible());
  filtering->show();
  EXPECT_TRUE(filtering->m_MeanGroup->visible_r());

  // A ramp is its own mean inside; "New" appends New_2, listed in the data browser.
  filtering->m_MeanRadiusX->value(1);
  filtering->m_MeanRadiusY->value(0);
  filtering->m_MeanRadiusZ->value(0);
  console.m_Op1->value(1);
  console.m_Destino->value(0);
  ButtonWith(filtering->m_MeanGroup, kelvix::pictures::image_apply())->do_callback();
  ASSERT_EQ(console.m_VectorData.size(), 3u);
  EXPECT_EQ(console.m_VectorData[2].name, "New_2");
  EXPECT_EQ(console.m_dataBrowser->size(), 3);
  EXPECT_FLOAT_EQ(console.m_VectorData[2].image->GetPixel({ { 3, 2, 1 } }), 1123.0f);
  EXPECT_EQ(console.m_ProgressBar->value(), 0.0);
  EXPECT_EQ(console.m_ProgressCounter->value(), 0.0);

  ButtonWith(filtering->m_MeanGroup, kelvix::pictures::image_Close())->do_callback();
  EXPECT_FALSE(filtering->m_MeanGroup->visible());
  EXPECT_FALSE(console.m_SelectIOGroup->visible());
  EXPECT_TRUE(console.m_Op2->visible());

  // "Basic Operations/Add...": "Input 2" stays shown; the sum replaces the "Output" row b.
  console.AddMenuItem->do_callback(console.BralokToolMainMenu);
  BasicOpConsole * basic = console.m_BasicOpConsole;
  EXPECT_EQ(console.m_CurrentPanel, basic->m_AddGroup);
  EXPECT_TRUE(console.m_SelectIOGroup->visible() && console.m_Op2->visible());
  basic->show();
  console.m_Op1->value(0);
  console.m_Op2->value(1);
  console.m_Destino->value(2);
  ButtonWith(basic->m_AddGroup, kelvix::pictures::image_apply_close())->do_callback();
  EXPECT_FALSE(basic->m_AddGroup->visible() || console.m_SelectIOGroup->visible());
  ASSERT_EQ(console.m_VectorData.size(), 3u);
  EXPECT_EQ(console.m_VectorData[1].name, "b");
  EXPECT_FLOAT_EQ(console.m_VectorData[1].image->GetPixel({ { 5, 4, 3 } }), 2.0f * 345.0f + 1000.0f);
  EXPECT_FLOAT_EQ(console.m_VectorData[0].image->GetPixel({ { 5, 4, 3 } }), 345.0f);
  EXPECT_TRUE(alerts.alerts.empty());
  console.m_MainWindow->hide();
}
