// gtest first: the X11 headers behind the GL windows define None, Bool and friends.
#include <gtest/gtest.h>

#include "frame/BralokToolConsole.h"
#include "gui/ImageViewer.h"
#include "gui/MainWindowWidgets.h"
#include "gui/ViewerAccess.h"
#include "pictures/Pictures.h"
#include "widgets/OperationGuard.h"

#include "../testing/PanelWidgets.h"
#include "../testing/SyntheticVolumes.h"

#include <FL/Fl.H>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using kelvixtest::LinearRamp;

using kelvixtest::Find;
using kelvixtest::FindByPicture;

// A console with its window on screen (the viewers draw).
struct ShownConsole
{
  // The fixture owns the console by value, so the console is built before the constructor body
  // shows its window and lives exactly as long as the fixture.
  BralokToolConsole console;
  ShownConsole()
  {
    // Fl::check processes the pending events once without blocking, so the window is actually
    // mapped before a test body starts reading viewers.
    console.m_MainWindow->show();
    Fl::check();
  }
  // Hiding in the destructor also runs when an assertion fails, so a failed test does not leave
  // its window open for the next one.
  ~ShownConsole() { console.m_MainWindow->hide(); }
  // Lets the tests write c->member as if the fixture were a pointer to the console.
  BralokToolConsole *
  operator->()
  {
    return &console;
  }
};

// Copies the text of every line of an FLTK browser, whose lines are numbered from 1, so the loop
// runs from 1 to size() inclusive; an empty browser yields an empty vector.
std::vector<std::string>
BrowserLines(const Fl_Browser * b)
{
  std::vector<std::string> lines;
  for (int i = 1; i <= b->size(); ++i)
    lines.push_back(b->text(i));
  return lines;
}
} // namespace

// Loading with Distribuir replaces the scalar list with one entry named after the last path
// component, empties the tensor list and keeps the DWI list.
TEST(ConsoleRows, DistributionReplacesTheWorkspaceAndSetsTheRowFromTheData)
{
  ShownConsole c;
  c->m_VectorData.generateNewData(LinearRamp(3, 3, 3, 0, 1), "old");
  c->m_VectorDWIData.push_back(DataDWIElementType{ 0, "DWI", DWImagesType::New() });
  DataTensorElementType tensor;
  tensor.name = "Tensor";
  c->m_VectorTensorData.push_back(tensor);

  // The active row is set to the same row passed to Distribuir, row 1.
  c->activeInput = 1;
  c->Distribuir(LinearRamp(8, 6, 5, 10, 30), 1, "/data/study/ramp.mhd");

  ASSERT_EQ(c->m_VectorData.size(), 1u);
  EXPECT_EQ(c->m_VectorData[0].name, "ramp.mhd");
  EXPECT_EQ(BrowserLines(c->m_dataBrowser), std::vector<std::string>{ "ramp.mhd" });
  EXPECT_EQ(c->m_Destino->size() - 1, 2); // "New" and the volume
  EXPECT_TRUE(c->m_VectorTensorData.empty());
  EXPECT_EQ(c->m_VectorDWIData.size(), 1u); // DWI sets survive a load

  // Window sliders from the data range 10..30: range 20, step 20 / 50 and 20 / 100.
  EXPECT_DOUBLE_EQ(c->sliderIW[1]->minimum(), -30);
  EXPECT_DOUBLE_EQ(c->sliderIW[1]->maximum(), 50);
  EXPECT_DOUBLE_EQ(c->sliderIL[1]->minimum(), -10);
  EXPECT_DOUBLE_EQ(c->sliderIL[1]->maximum(), 70);
  EXPECT_NEAR(c->sliderIW[1]->step(), 0.4, 1e-6);
  // The window starts at the full data range: the window at the minimum 10 and the level at the
  // maximum 30, mirrored by the output sliders.
  EXPECT_DOUBLE_EQ(c->sliderIW[1]->value(), 10);
  EXPECT_DOUBLE_EQ(c->sliderIL[1]->value(), 30);
  EXPECT_DOUBLE_EQ(c->sliderIWOutput[1]->value(), 10);
  EXPECT_DOUBLE_EQ(c->sliderILOutput[1]->value(), 30);
  // The colour min and max sliders span exactly the data range 10..30.
  EXPECT_DOUBLE_EQ(c->sliderCMin[1]->minimum(), 10);
  EXPECT_DOUBLE_EQ(c->sliderCMax[1]->maximum(), 30);
  EXPECT_NEAR(c->sliderCMin[1]->step(), 0.2, 1e-6);

  // Five slices along z: the middle one, and a slider over 0..4.
  GreyViewerType * viewer = c->m_ImageViewer[1];
  // Throughout these tests GetNumSlices is compared with a slice index, not with a count.
  EXPECT_EQ(viewer->GetNumSlices(), 2u);
  EXPECT_DOUBLE_EQ(c->sliceNumberSlider[1]->maximum(), 4);
  EXPECT_DOUBLE_EQ(c->sliceNumberSlider[1]->value(), 2);

  // The overlay has the volume's size, holds zeros and is shown at 0.8.
  EXPECT_EQ(c->imageOverlay->GetBufferedRegion().GetSize(), (itk::Size<3>{ { 8, 6, 5 } }));
  EXPECT_EQ(c->imageOverlay->GetPixel({ { 7, 5, 4 } }), 0);
  EXPECT_TRUE(viewer->m_ShowOverlay);
  EXPECT_FLOAT_EQ(viewer->m_OverlayOpacity, 0.8f);

  // The other rows show their blank volumes.
  EXPECT_EQ(c->m_ImageViewer[0]->GetInputImage(), c->displayImage[0]);
}

TEST(ConsoleRows, MiddleSliceAndWindowOfSmallAndConstantVolumes)
{
  ShownConsole c;
  const struct
  {
    unsigned slices, middle;
  } cases[] = { { 1, 0 }, { 2, 0 }, { 5, 2 } };
  for (const auto & k : cases)
  {
    c->Distribuir(LinearRamp(4, 4, k.slices, 0, 1), 0, "v.mhd");
    EXPECT_EQ(c->m_ImageViewer[0]->GetNumSlices(), k.middle) << k.slices;
    EXPECT_DOUBLE_EQ(c->sliceNumberSlider[0]->maximum(), k.slices - 1.0);
  }
  // For a constant volume the range is 0, so the window bounds collapse to 7 - 0 and 7 + 0, and
  // the step 0 / 50 is 0.
  c->Distribuir(LinearRamp(4, 4, 3, 7, 7), 0, "constant.mhd");
  EXPECT_DOUBLE_EQ(c->sliderIW[0]->minimum(), 7);
  EXPECT_DOUBLE_EQ(c->sliderIW[0]->maximum(), 7);
  EXPECT_DOUBLE_EQ(c->sliderIW[0]->step(), 0);
}

TEST(ConsoleRows, RowsPastTheGreyViewersFallBackToRowZeroAndNoVolumeChangesNothing)
{
  ShownConsole c;
  for (int row : { 3, -1, 7 })
  {
    // This expression gives 3 for each of the rows 3, -1 and 7, so the active row is the colour
    // row in every pass while the volume is expected in grey viewer 0.
    c->activeInput = static_cast<unsigned>(row < 0 ? 3 : row % 4);
    c->Distribuir(LinearRamp(4, 4, 4, 0, 1), row, "r.mhd");
    // Each load replaces the scalar list, so entry 0 is always the volume just loaded.
    EXPECT_EQ(c->m_ImageViewer[0]->GetInputImage(), c->m_VectorData[0].image) << row;
  }
  // A null volume leaves the list as it was, still holding the last "r.mhd".
  c->Distribuir(nullptr, 0, "missing.mhd");
  ASSERT_EQ(c->m_VectorData.size(), 1u);
  EXPECT_EQ(c->m_VectorData[0].name, "r.mhd");
}

TEST(ConsoleRows, OverlayFollowsTheShownVolumeOnlyWhenSizesMatch)
{
  ShownConsole c;
  c->Distribuir(LinearRamp(6, 6, 3, 0, 1), 0, "a.mhd");
  // A voxel is set to 5 so that the following ClearOverlay has something to zero.
  c->imageOverlay->SetPixel({ { 1, 1, 1 } }, 5);
  c->ClearOverlay();
  EXPECT_EQ(c->imageOverlay->GetPixel({ { 1, 1, 1 } }), 0);

  // Row 2 shows a volume of another size: SetOverlay leaves it without the overlay.
  c->m_ImageViewer[2]->SetImage(LinearRamp(5, 5, 5, 0, 1));
  // The flag is reset first, so the expectation shows that SetOverlay did not turn it on for a 5 x
  // 5 x 5 volume while the overlay is 6 x 6 x 3.
  c->m_ImageViewer[2]->m_ShowOverlay = false;
  c->SetOverlay(2);
  EXPECT_FALSE(c->m_ImageViewer[2]->m_ShowOverlay);
  c->SetOverlay(3); // the colour row has no overlay: nothing happens
  // No assertion follows: the calls pass by returning normally.
  c->SetOverlay(-1);
}

TEST(ConsoleRows, DeleteAndRenameIgnoreIndexesOutsideTheLists)
{
  // No window is shown here, since only the lists and the browser are touched.
  BralokToolConsole console;
  console.m_VectorData.generateNewData(LinearRamp(2, 2, 2, 0, 1), "a");
  console.m_VectorData.generateNewData(LinearRamp(2, 2, 2, 0, 1), "b");
  // -1 and 2 lie just outside the valid indexes 0 and 1 of the two-entry list.
  for (int index : { -1, 2 })
  {
    console.DeleteScalar(index);
    console.DeleteTensor(index);
    console.RenameScalar(index, "x");
    console.RenameModel(index, "x");
    console.RenameTensor(index, "x");
  }
  EXPECT_EQ(BrowserLines(console.m_dataBrowser), (std::vector<std::string>{ "a", "b" }));
  // Renaming index 1 and then deleting index 0 leaves only "c", so a rename updates the browser
  // text and a delete removes by list index.
  console.RenameScalar(1, "c");
  console.DeleteScalar(0);
  EXPECT_EQ(BrowserLines(console.m_dataBrowser), std::vector<std::string>{ "c" });
}

TEST(ConsoleRows, SlicesMoveTogetherAcrossSameSizeVolumesExceptInThreePlusOne)
{
  ShownConsole c;
  // Rows 0 and 1 share the size 8 x 8 x 20 but hold different values; row 2 has 30 slices and so
  // does not follow.
  auto         same = LinearRamp(8, 8, 20, 0, 1);
  c->m_ImageViewer[0]->SetImage(same);
  c->m_ImageViewer[1]->SetImage(LinearRamp(8, 8, 20, 0, 2));
  c->m_ImageViewer[2]->SetImage(LinearRamp(8, 8, 30, 0, 1));
  c->sliceNumberSlider[0]->value(12);
  // Setting an FLTK value does not run the callback, so do_callback stands in for a user's drag.
  c->sliceNumberSlider[0]->do_callback();
  EXPECT_EQ(c->m_ImageViewer[0]->GetNumSlices(), 12u);
  EXPECT_EQ(c->m_ImageViewer[1]->GetNumSlices(), 12u);
  EXPECT_DOUBLE_EQ(c->sliceNumberSlider[1]->value(), 12);
  EXPECT_NE(c->m_ImageViewer[2]->GetNumSlices(), 12u);

  // In view mode 2 a slice change moves only its own row: row 0 goes to 5 while row 1 stays at 12.
  c->viewMode = 2;
  c->OnSliceChange(5, 0);
  EXPECT_EQ(c->m_ImageViewer[0]->GetNumSlices(), 5u);
  EXPECT_EQ(c->m_ImageViewer[1]->GetNumSlices(), 12u);

  // The arrows stop at the first and the last slice.
  c->viewMode = 0;
  Fl_Widget * previous = Find(c->m_QuadrantGroup[2], "@<");
  Fl_Widget * next = Find(c->m_QuadrantGroup[2], "@>");
  // From slice 0, "previous" keeps 0; from 29, the last of 30 slices, "next" keeps 29.
  c->OnSliceChange(0, 2);
  previous->do_callback();
  EXPECT_EQ(c->m_ImageViewer[2]->GetNumSlices(), 0u);
  EXPECT_DOUBLE_EQ(c->sliceNumberSlider[2]->value(), 0);
  c->OnSliceChange(29, 2);
  next->do_callback();
  EXPECT_EQ(c->m_ImageViewer[2]->GetNumSlices(), 29u);
  EXPECT_DOUBLE_EQ(c->sliceNumberSlider[2]->value(), 29);
}

TEST(ConsoleRows, OrientationSpreadsToSameSizeViewersExceptInThreePlusOne)
{
  ShownConsole c;
  for (int row = 0; row < 3; ++row)
    c->m_ImageViewer[row]->SetImage(LinearRamp(8, 10, 12, 0, static_cast<float>(row + 1)));
  c->m_Orientation[2]->value(1); // "Y"
  c->m_Orientation[2]->do_callback();
  for (int row = 0; row < 3; ++row)
  {
    EXPECT_EQ(c->m_ImageViewer[row]->m_Orientation, 1u) << row;
    EXPECT_EQ(c->m_Orientation[row]->value(), 1) << row;
    // Along y there are 10 slices, so the slider maximum is 9 and the middle is 4.
    EXPECT_EQ(c->m_ImageViewer[row]->GetNumSlices(), 4u) << row; // (10 - 1) / 2
    EXPECT_DOUBLE_EQ(c->sliceNumberSlider[row]->maximum(), 9) << row;
    EXPECT_DOUBLE_EQ(c->sliceNumberSlider[row]->value(), 4) << row;
  }
  // In view mode 2 the change stays on row 2 and row 0 keeps orientation 1.
  c->viewMode = 2;
  c->m_Orientation[2]->value(0);
  c->m_Orientation[2]->do_callback();
  EXPECT_EQ(c->m_ImageViewer[2]->m_Orientation, 0u);
  EXPECT_EQ(c->m_ImageViewer[0]->m_Orientation, 1u);
}

TEST(ConsoleRows, ActiveWindowCheckChoosesTheRowAndItsSliderSet)
{
  ShownConsole c;
  auto         shown = [&](Fl_Widget * w) { return w->visible() != 0; };
  // Both checks are on before row 2's callback runs, which is expected to turn row 0's check off.
  c->m_checkbutton[0]->value(1);
  c->m_checkbutton[2]->value(1);
  c->m_checkbutton[2]->do_callback();
  EXPECT_EQ(c->activeInput, 2u);
  EXPECT_EQ(c->m_checkbutton[0]->value(), 0);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(shown(c->sliderIW[k]), k == 2) << k;
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(shown(c->sliderCMax[k]), k == 2) << k;

  // Switching it off keeps row 2 active and its sliders shown.
  c->m_checkbutton[2]->value(0);
  c->m_checkbutton[2]->do_callback();
  EXPECT_EQ(c->activeInput, 2u);
  EXPECT_TRUE(shown(c->sliderIW[2]));

  // The colour row shows only its grey pair and leaves the colour sliders alone.
  c->m_checkbutton[3]->value(1);
  c->m_checkbutton[3]->do_callback();
  EXPECT_EQ(c->activeInput, 3u);
  EXPECT_TRUE(shown(c->sliderIW[3]) && shown(c->sliderIL[3]));
  EXPECT_FALSE(shown(c->sliderIW[2]));
  EXPECT_TRUE(shown(c->sliderCMax[2]));

  // Viewer controls of the preferences panel address grey viewers only: with row 3 active they
  // change no viewer.
  const bool flipped = c->m_ImageViewer[0]->m_FlipX[c->m_ImageViewer[0]->m_Orientation];
  Find(c->m_PreferencesPanel, "Flip X")->do_callback();
  EXPECT_EQ(c->m_ImageViewer[0]->m_FlipX[c->m_ImageViewer[0]->m_Orientation], flipped);

  // "P" of quadrant 0 makes row 0 active again only while its check is on.
  Find(c->m_ViewerToolbar[0], "P")->do_callback();
  EXPECT_EQ(c->activeInput, 3u);
  c->m_checkbutton[0]->value(1);
  Find(c->m_ViewerToolbar[0], "P")->do_callback();
  EXPECT_EQ(c->activeInput, 0u);
  EXPECT_EQ(c->m_checkbutton[3]->value(), 0);
}

TEST(ConsoleRows, ToolbarTogglesReadTheViewerAndFlipsBelongToTheOrientation)
{
  ShownConsole c;
  c->Distribuir(LinearRamp(6, 7, 8, 0, 1), 0, "t.mhd");
  GreyViewerType * viewer = c->m_ImageViewer[0];
  // These buttons carry pictures instead of labels, so they are found by image; the assertion
  // stops the test if either one is missing.
  Fl_Widget *      flipY = FindByPicture(c->m_ViewerToolbar[0], kelvix::pictures::image_FlipY());
  Fl_Widget *      details = FindByPicture(c->m_ViewerToolbar[0], kelvix::pictures::image_Prop());
  ASSERT_TRUE(flipY && details);

  // Flips live in arrays indexed by orientation, so a flip in o is not seen in (o + 1) % 3.
  const unsigned o = viewer->m_Orientation;
  flipY->do_callback();
  EXPECT_TRUE(viewer->m_FlipY[o]);
  viewer->SetOrientation((o + 1) % 3);
  EXPECT_FALSE(viewer->m_FlipY[(o + 1) % 3]); // the other orientation shows unflipped
  viewer->SetOrientation(o);
  flipY->do_callback();
  EXPECT_FALSE(viewer->m_FlipY[o]); // twice restores

  // Comparing with the prior value avoids assuming the starting state of the details flag.
  const bool before = viewer->m_ShowDetails;
  details->do_callback();
  EXPECT_NE(viewer->m_ShowDetails, before);

  // The colour quadrant's shift and colour buttons do nothing; its letters button has no callback.
  Fl_Widget * colourRAS = Find(c->m_ViewerToolbar[3], "RAS");
  ASSERT_NE(colourRAS, nullptr);
  EXPECT_EQ(colourRAS->callback(), Fl_Widget::default_callback);
}

TEST(ConsoleRows, IntensityWindowOfTheColourRowOnlyShowsTheValue)
{
  ShownConsole c;
  // The ramp runs from 0 to 10, so 3 is a valid window minimum.
  c->Distribuir(LinearRamp(4, 4, 4, 0, 10), 0, "w.mhd");
  c->sliderIW[0]->value(3);
  c->sliderIW[0]->do_callback();
  EXPECT_FLOAT_EQ(c->m_ImageViewer[0]->m_WindowMin, 3.0f);
  EXPECT_DOUBLE_EQ(c->sliderIWOutput[0]->value(), 3);
  // The maxima of the three grey viewers are recorded so the row 3 level update can be shown to
  // reach only the output slider.
  const float windows[3] = { c->m_ImageViewer[0]->m_WindowMax,
                             c->m_ImageViewer[1]->m_WindowMax,
                             c->m_ImageViewer[2]->m_WindowMax };
  c->UpdateIntensityL(3, 42.0f);
  EXPECT_DOUBLE_EQ(c->sliderILOutput[3]->value(), 42);
  for (int row = 0; row < 3; ++row)
    EXPECT_FLOAT_EQ(c->m_ImageViewer[row]->m_WindowMax, windows[row]);
}

TEST(ConsoleRows, ViewShowsTheSelectedVolumeInTheActiveRow)
{
  ShownConsole c;
  c->m_VectorData.generateNewData(LinearRamp(4, 4, 3, 0, 1), "a");
  c->m_VectorData.generateNewData(LinearRamp(5, 5, 7, 0, 1), "b");
  // None of these three calls is expected to put a volume in viewer 0, which keeps its blank
  // image.
  c->ViewData(0, -1);
  c->ViewData(0, 2);
  c->ViewData(3, 0);
  EXPECT_EQ(c->m_ImageViewer[0]->GetInputImage(), c->displayImage[0]);

  c->activeInput = 2;
  c->m_dataBrowser->select(2);
  Find(c->m_ScalarDataPanel, "View")->do_callback();
  EXPECT_EQ(c->m_ImageViewer[2]->GetInputImage(), c->m_VectorData[1].image);
  EXPECT_DOUBLE_EQ(c->sliceNumberSlider[2]->maximum(), 6);
}

TEST(ConsoleRows, RenamingGoesThroughTheVolumesManagementWindow)
{
  BralokToolConsole console;
  console.m_VectorData.generateNewData(LinearRamp(2, 2, 2, 0, 1), "first");
  console.m_VectorData.generateNewData(LinearRamp(2, 2, 2, 0, 1), "second");
  console.m_VectorDWIData.push_back(DataDWIElementType{ 0, "DWI", DWImagesType::New() });
  Fl_Widget * rename = Find(console.m_ScalarDataPanel, "Rename");
  Fl_Widget * ok = Find(console.m_VolumesManagementWindow, "Ok");
  ASSERT_TRUE(rename && ok);

  // Without a selection the window stays closed, and the button says what it needs.
  std::vector<std::string>   alerts;
  // The handler is swapped only around the press and then restored, so alerts raised later are not
  // captured into this vector.
  const kelvix::AlertHandler previous = kelvix::SetAlertHandler([&](const std::string & m) { alerts.push_back(m); });
  console.m_dataBrowser->deselect();
  rename->do_callback();
  kelvix::SetAlertHandler(previous);
  EXPECT_FALSE(console.m_VolumesManagementWindow->shown());
  EXPECT_EQ(alerts, std::vector<std::string>{ "No scalar volume selected: select one in the scalar data list" });

  console.m_dataBrowser->select(2);
  rename->do_callback();
  EXPECT_TRUE(console.m_VolumesManagementWindow->shown());
  EXPECT_STREQ(console.NewNameEdit->value(), "second");
  EXPECT_STREQ(console.NewNameKind->value(), "S");
  console.NewNameEdit->value("renamed");
  ok->do_callback();
  EXPECT_FALSE(console.m_VolumesManagementWindow->shown());
  EXPECT_EQ(console.m_VectorData[1].name, "renamed");

  // DWI sets are renamed in their own list.
  console.m_DWIdataBrowser->select(1);
  Find(console.m_DWIDataPanel, "Rename")->do_callback();
  console.NewNameEdit->value("study");
  ok->do_callback();
  EXPECT_EQ(console.m_VectorDWIData[0].name, "study");
  EXPECT_EQ(console.m_VectorData[0].name, "first");
}

TEST(ConsoleRows, SliceToggleOfTheThreeDimensionalToolbarSetsTheSliderRangeFromTheSelectedVolume)
{
  ShownConsole c;
  // The volume is 16 x 12 x 6, so the axial maximum becomes 6 while the sagittal slider, not
  // toggled, keeps 1.
  c->Distribuir(LinearRamp(16, 12, 6, 0, 1), 0, "s.mhd");
  c->m_dataBrowser->select(1);
  c->sliceAxial3D->value(1);
  c->m_AxialToggle->value(1);
  c->m_AxialToggle->do_callback();
  EXPECT_DOUBLE_EQ(c->sliceAxial3D->minimum(), 0);
  EXPECT_DOUBLE_EQ(c->sliceAxial3D->maximum(), 6); // the size itself
  EXPECT_DOUBLE_EQ(c->sliceAxial3D->value(), 1);   // the value stays
  EXPECT_DOUBLE_EQ(c->sliceSagital3D->maximum(), 1);

  // Without a selection the toggle leaves the ranges as they were.
  c->m_dataBrowser->deselect();
  c->m_SagitalToggle->value(1);
  c->m_SagitalToggle->do_callback();
  EXPECT_DOUBLE_EQ(c->sliceSagital3D->maximum(), 1);
  c->m_AxialToggle->value(0);
  c->m_AxialToggle->do_callback();
  EXPECT_DOUBLE_EQ(c->sliceAxial3D->maximum(), 6);
}

TEST(ConsoleRows, ThreeDimensionalStepButtonsStopAtSliceOneAndHaveNoUpperBound)
{
  BralokToolConsole console;
  // The axial pair is the third "@<" / "@>" pair of the toolbar.
  std::vector<Fl_Widget *> down, up;
  // The toolbar's children are scanned in order, so the arrows are collected in the order in which
  // the toolbar holds them.
  for (int i = 0; i < console.m_View3DToolbar->children(); ++i)
  {
    Fl_Widget * w = console.m_View3DToolbar->child(i);
    // The label is checked first because a widget may have no label.
    if (w->label() && std::strcmp(w->label(), "@<") == 0)
      down.push_back(w);
    if (w->label() && std::strcmp(w->label(), "@>") == 0)
      up.push_back(w);
  }
  ASSERT_EQ(down.size(), 3u);
  ASSERT_EQ(up.size(), 3u);
  EXPECT_DOUBLE_EQ(console.sliceAxial3D->value(), 1); // start
  // Starting at 1, "down" keeps 1; from 2 it goes to 1; "up" from the maximum goes one past it.
  down[2]->do_callback();
  EXPECT_DOUBLE_EQ(console.sliceAxial3D->value(), 1);
  console.sliceAxial3D->value(2);
  down[2]->do_callback();
  EXPECT_DOUBLE_EQ(console.sliceAxial3D->value(), 1);
  console.sliceAxial3D->value(console.sliceAxial3D->maximum());
  up[2]->do_callback();
  EXPECT_DOUBLE_EQ(console.sliceAxial3D->value(), console.sliceAxial3D->maximum() + 1);
  EXPECT_DOUBLE_EQ(console.sliceCoronal3D->value(), 1); // other axes untouched
}
