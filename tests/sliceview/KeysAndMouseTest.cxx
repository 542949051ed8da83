// Key presses and mouse events, sent through the views' handlers as the toolkit would.
#include "SliceViewTestUtils.h"
#include "../testing/StreamCapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

using namespace sliceview_test;

namespace
{

struct KeyCase
{
  // A key sequence and the checks on the view after it.
  const char *                    keys;
  std::function<void(GreyView &)> check;
};

void
Press(GreyView & view, const std::string & keys)
{
  // Each key is released after its press, so repeated presses never count as a held key, which
  // would speed up slice stepping.
  for (char c : keys)
  {
    EXPECT_EQ(PressKey(view, c), 1) << "key '" << c << "' is a command";
    PressKey(view, c, FL_KEYUP);
  }
}

} // namespace

TEST(SliceViewKeys, EachKeyLeavesItsState)
{
  // A 10 x 8 x 6 volume with values 0 .. 100, slice 3, window 0 .. 100 before every case.
  auto image =
    MakeImage<FloatImage>(10, 8, 6, [](int x, int y, int z) { return static_cast<float>((x + y + z) * 100 / 21); });
  const KeyCase cases[] = {
    { "0",
      [](GreyView & v) {
        // Orientation 0 starts transposed, so the horizontal axis is z and the vertical is y.
        EXPECT_EQ(v.m_AxisOrder[0], 2u);
        EXPECT_EQ(v.m_AxisOrder[1], 1u);
        EXPECT_EQ(v.m_AxisOrder[2], 0u);
        EXPECT_TRUE(v.m_Transpose[0]);
      } },
    { "00",
      [](GreyView & v) {
        // A second 0 toggles the transpose, giving axes 1, 2.
        EXPECT_EQ(v.m_AxisOrder[0], 1u);
        EXPECT_EQ(v.m_AxisOrder[1], 2u);
      } },
    { "1",
      [](GreyView & v) {
        EXPECT_EQ(v.m_Orientation, 1u);
        EXPECT_EQ(v.m_AxisOrder[0], 0u);
        EXPECT_EQ(v.m_AxisOrder[1], 2u);
        EXPECT_FALSE(v.m_Transpose[1]);
      } },
    { "t2",
      [](GreyView & v) {
        EXPECT_FALSE(v.m_Transpose[2]);
        EXPECT_EQ(v.m_AxisOrder[0], 1u) << "2 clears the flag after choosing";
      } },
    { ".", [](GreyView & v) { EXPECT_EQ(v.GetNumSlices(), 4u); } },
    { ">>>>", [](GreyView & v) { EXPECT_EQ(v.GetNumSlices(), 5u) << "stops at the last slice"; } },
    { ",", [](GreyView & v) { EXPECT_EQ(v.GetNumSlices(), 2u); } },
    { "<<<<", [](GreyView & v) { EXPECT_EQ(v.GetNumSlices(), 0u); } },
    { "+", [](GreyView & v) { EXPECT_EQ(v.m_Zoom, 2.0f); } },
    { "=", [](GreyView & v) { EXPECT_EQ(v.m_Zoom, 2.0f); } },
    { "-_", [](GreyView & v) { EXPECT_EQ(v.m_Zoom, 0.25f); } },
    { "x",
      [](GreyView & v) {
        EXPECT_TRUE(v.m_FlipX[2]);
        EXPECT_FALSE(v.m_FlipX[0]);
      } },
    { "xx", [](GreyView & v) { EXPECT_FALSE(v.m_FlipX[2]); } },
    { "y", [](GreyView & v) { EXPECT_TRUE(v.m_FlipY[2]); } },
    { "1z",
      [](GreyView & v) {
        EXPECT_TRUE(v.m_FlipZ[1]);
        EXPECT_FALSE(v.m_FlipZ[2]);
      } },
    { "t",
      [](GreyView & v) {
        EXPECT_TRUE(v.m_Transpose[2]);
        EXPECT_EQ(v.m_AxisOrder[0], 1u);
      } },
    { "q", [](GreyView & v) { EXPECT_FLOAT_EQ(v.m_WindowMax, 98.0f); } },
    { "w", [](GreyView & v) { EXPECT_FLOAT_EQ(v.m_WindowMax, 102.0f); } },
    { "a", [](GreyView & v) { EXPECT_FLOAT_EQ(v.m_WindowMin, -2.0f); } },
    { "ss", [](GreyView & v) { EXPECT_FLOAT_EQ(v.m_WindowMin, 4.0f); } },
    { "e", [](GreyView & v) { EXPECT_EQ(v.m_WindowMaxMode, itk::CLIP_FLIP); } },
    { "ee", [](GreyView & v) { EXPECT_EQ(v.m_WindowMaxMode, itk::CLIP_MAX); } },
    { "eee", [](GreyView & v) { EXPECT_EQ(v.m_WindowMaxMode, itk::CLIP_FLIP); } },
    { "d", [](GreyView & v) { EXPECT_EQ(v.m_WindowMinMode, itk::CLIP_FLIP); } },
    { "dd", [](GreyView & v) { EXPECT_EQ(v.m_WindowMinMode, itk::CLIP_MIN); } },
    { "l", [](GreyView & v) { EXPECT_EQ(v.m_ImageMode, itk::IMG_INV); } },
    { "llllllll", [](GreyView & v) { EXPECT_EQ(v.m_ImageMode, itk::IMG_COLOR); } },
    { "lllllllll", [](GreyView & v) { EXPECT_EQ(v.m_ImageMode, itk::IMG_VAL); } },
    { "A", [](GreyView & v) { EXPECT_TRUE(v.m_ShowAxisLabels); } },
    { "C", [](GreyView & v) { EXPECT_FALSE(v.m_ShowCrosshairs); } },
    { "D", [](GreyView & v) { EXPECT_FALSE(v.m_ShowDetails); } },
    { "O", [](GreyView & v) { EXPECT_TRUE(v.m_ShowOverlay) << "the OpenGL views start with it off"; } },
    { "P", [](GreyView & v) { EXPECT_TRUE(v.m_PhysicalUnits); } },
    { "T", [](GreyView & v) { EXPECT_TRUE(v.m_ShowClickedPoints); } },
    { "V", [](GreyView & v) { EXPECT_FALSE(v.m_ShowValue); } },
    // Zoom 2 on a 10-voxel-wide view: the pan step is (10 / 10) / 2, at least 1.
    { "+k", [](GreyView & v) { EXPECT_EQ(v.m_Center[0], 6); } },
    { "+j", [](GreyView & v) { EXPECT_EQ(v.m_Center[0], 4); } },
    { "+i", [](GreyView & v) { EXPECT_EQ(v.m_Center[1], 5); } },
    { "+m", [](GreyView & v) { EXPECT_EQ(v.m_Center[1], 3); } },
    { "+xk", [](GreyView & v) { EXPECT_EQ(v.m_Center[0], 4) << "flipped: k moves the other way"; } },
    { "+yi", [](GreyView & v) { EXPECT_EQ(v.m_Center[1], 3); } },
    { "+kqlxr",
      [](GreyView & v) {
        EXPECT_EQ(v.m_Zoom, 1.0f);
        EXPECT_EQ(v.m_Center[0], 5);
        EXPECT_EQ(v.m_ImageMode, itk::IMG_VAL);
        EXPECT_FLOAT_EQ(v.m_WindowMax, 100.0f);
        EXPECT_TRUE(v.m_FlipX[2]) << "reset keeps the flips";
      } },
  };

  for (const KeyCase & c : cases)
  {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    // A fresh view for each case, with the same window and slice, keeps the cases independent.
    GreyView view;
    view.SetImage(image);
    view.SetIntensityWindowingMin(0);
    view.SetIntensityWindowingMax(100);
    view.SelectSlice(3);
    Press(view, c.keys);
    c.check(view);
  }
}

TEST(SliceViewKeys, UnknownKeysAreNotUsed)
{
  GreyView view;
  view.SetImage(MakeEncoded(4, 4, 4));
  for (char c : std::string("bcfgnouvBEFGHIMNQRSUWXYZ!*~ "))
    EXPECT_EQ(PressKey(view, c), 0) << "'" << c << "'";
  EXPECT_EQ(view.handle(FL_FOCUS), 0);
}

TEST(SliceViewKeys, AHeldSliceKeySpeedsUpAfterTenSteps)
{
  GreyView view;
  view.SetImage(MakeImage<FloatImage>(4, 4, 300, [](int, int, int) { return 0.0f; }));
  view.m_FastStep = 5;
  // A release first clears any held-key state before counting starts.
  PressKey(view, '.', FL_KEYUP);
  for (int i = 0; i < 15; ++i)
    PressKey(view, '.');
  // Of 15 presses without a release, the first 10 step once and the last 5 step by m_FastStep = 5:
  // 10 + 25 = 35.
  EXPECT_EQ(view.GetNumSlices(), 10u + 5 * 5);
  PressKey(view, '.', FL_KEYUP);
  PressKey(view, '.');
  EXPECT_EQ(view.GetNumSlices(), 36u) << "released: single steps again";
  PressKey(view, '.', FL_KEYUP);
}

TEST(SliceViewKeys, SliceKeysAtTheEndsChangeNothingAndCallNoCallback)
{
  static int sliceCalls;
  sliceCalls = 0;
  GreyView view;
  view.SetImage(MakeEncoded(4, 4, 3));
  view.m_SliceCallBack = [] { ++sliceCalls; };
  // At slice 0, ',' has nowhere to go, so no callback runs.
  PressKey(view, ',');
  PressKey(view, ',', FL_KEYUP);
  EXPECT_EQ(sliceCalls, 0);
  view.SelectSlice(2);
  sliceCalls = 0;
  // Slice 2 is the last of 3, so '.' stays put.
  PressKey(view, '.');
  PressKey(view, '.', FL_KEYUP);
  EXPECT_EQ(view.GetNumSlices(), 2u);
  EXPECT_EQ(sliceCalls, 0);
  PressKey(view, ',');
  PressKey(view, ',', FL_KEYUP);
  // Only a real change of slice calls the callback.
  EXPECT_EQ(sliceCalls, 1);
}

TEST(SliceViewKeys, PanStepFollowsViewSizeAndZoom)
{
  GreyView view;
  view.SetImage(MakeImage<FloatImage>(256, 256, 1, [](int, int, int) { return 0.0f; }));
  view.ZoomIn();
  // The view size is set directly, so the step uses a width of 256.
  view.m_ViewSizeX = 256; // as a 256-wide view would have it
  view.m_Center[0] = 100;
  PressKey(view, 'k');
  // At zoom 2 the step is (256 / 10) / 2 = 25 / 2, truncated to 12, moving the centre to 112.
  EXPECT_EQ(view.m_Center[0], 112) << "(256 / 10) / 2 truncated";
  for (int i = 0; i < 5; ++i)
    view.ZoomIn();
  EXPECT_EQ(view.m_Zoom, 64.0f);
  view.m_Center[0] = 100;
  PressKey(view, 'k');
  // At zoom 64, 25 / 64 truncates to 0, and the step is raised to its floor of 1.
  EXPECT_EQ(view.m_Center[0], 101);
}

TEST(SliceViewKeys, FacadeKeysClearOrDropPoints)
{
  GreyView view;
  view.SetImage(MakeEncoded(4, 4, 4));
  {
    kelvixtest::StreamCapture out(std::cout);
    // The shortcut is reported and returns 0 even with no points to drop.
    EXPECT_EQ(PressKey(view, 'n', FL_SHORTCUT), 0);
    view.m_ClickedPoints = { ClickedPoint(1, 1, 1, 0, 1), ClickedPoint(2, 2, 2, 0, 1) };
    PressKey(view, 'n', FL_SHORTCUT);
    EXPECT_EQ(out.Text(), "pressed n\npressed n\n");
  }
  ASSERT_EQ(view.m_ClickedPoints.size(), 1u);
  // Of the two points, the front one at (1,1,1) is dropped as the newest, leaving (2,2,2).
  EXPECT_EQ(view.m_ClickedPoints.front().x, 2.0f) << "the newest point goes";
  // b clears every point and still returns 0.
  EXPECT_EQ(PressKey(view, 'b', FL_SHORTCUT), 0);
  EXPECT_TRUE(view.m_ClickedPoints.empty());
}

TEST(SliceViewMouse, LeftButtonPaintsSelectsOrSpansABox)
{
  // 4 x 2 x 3 volume in a 200 x 200 window: voxel (x, y) covers columns 50x .. 50x+49 and rows
  // (from the top) 100 - 50y .. 149 - 50y.
  GreyView view(200, 200);
  auto     image = MakeEncoded(4, 2, 3);
  view.SetImage(image);
  auto overlay = MakeLabels(image);
  view.SetOverlay(overlay);
  view.SelectSlice(1);
  view.ChangeActiveClass(7);

  // Paint (the default mode): press and drag each paint a disc of radius 0.
  EXPECT_EQ(Mouse(view, FL_PUSH, 75, 125), 1);
  EXPECT_EQ(Mouse(view, FL_DRAG, 175, 60), 1);
  // Slice 0 beneath the painted voxel stays unpainted.
  EXPECT_EQ(overlay->GetPixel({ { 1, 0, 1 } }), 7);
  EXPECT_EQ(overlay->GetPixel({ { 3, 1, 1 } }), 7);
  EXPECT_EQ(overlay->GetPixel({ { 1, 0, 0 } }), 0);
  // A middle-button press does nothing.
  EXPECT_EQ(Mouse(view, FL_PUSH, 25, 125, FL_MIDDLE_MOUSE), 0);
  EXPECT_EQ(overlay->GetPixel({ { 0, 0, 1 } }), 0);
  // Hovering tracks the voxel under the cursor.
  EXPECT_EQ(Mouse(view, FL_MOVE, 125, 60), 1);
  // Column 125 maps to 125 / 50 = 2.5, the unrounded position, while the value comes from voxel
  // (2, 1, 1).
  EXPECT_FLOAT_EQ(view.m_ClickedIndex[0], 2.5f);
  EXPECT_EQ(view.m_ClickedValue, Encode(2, 1, 1));

  view.ClickMode(itk::CLICK_SELECT);
  EXPECT_EQ(Mouse(view, FL_PUSH, 25, 140), 1);
  ASSERT_EQ(view.m_ClickedPoints.size(), 1u);
  EXPECT_EQ(view.m_ClickedPoints.front().value, Encode(0, 0, 1));
  EXPECT_EQ(view.m_ClickedPoints.front().classValue, 7);
  // Moving the mouse in select mode does nothing and is not taken.
  EXPECT_EQ(Mouse(view, FL_MOVE, 25, 140), 0);

  view.ClickMode(itk::CLICK_BOX);
  EXPECT_EQ(Mouse(view, FL_PUSH, 175, 60), 1);
  EXPECT_EQ(Mouse(view, FL_DRAG, 100, 100), 1);
  EXPECT_EQ(Mouse(view, FL_RELEASE, 25, 140), 1);
  // The box runs from the push at column 175 to the release at column 25; its x ends at 0.5 and
  // 3.5, and 3.5 is cut to 3.0.
  EXPECT_FLOAT_EQ(view.m_BoxMin[0], 0.5f);
  EXPECT_FLOAT_EQ(view.m_BoxMax[0], 3.0f) << "3.5, kept within the visible columns";
  // Row 140 lies 10 rows above the bottom edge of voxel row 0, giving y = 10 / 50 = 0.2.
  EXPECT_FLOAT_EQ(view.m_BoxMin[1], 0.2f);

  view.ClickMode(itk::CLICK_NONE);
  // With no click mode, left press and release are not taken.
  EXPECT_EQ(Mouse(view, FL_PUSH, 25, 140), 0);
  EXPECT_EQ(Mouse(view, FL_RELEASE, 25, 140), 0);
  // Leaving the window hides the crosshairs and entering shows them again.
  EXPECT_EQ(view.handle(FL_LEAVE), 1);
  EXPECT_FALSE(view.m_ShowCrosshairs);
  EXPECT_EQ(view.handle(FL_ENTER), 1);
  EXPECT_TRUE(view.m_ShowCrosshairs);
}

TEST(SliceViewMouse, ADragOutsideTheSlicePaintsAtTheBorder)
{
  GreyView view(200, 200);
  auto     image = MakeEncoded(4, 2, 1);
  view.SetImage(image);
  auto overlay = MakeLabels(image);
  view.SetOverlay(overlay);
  view.ChangeActiveClass(2);
  view.Update();
  // The column -40 clamps to x = 0, and row 5 near the top falls on y = 1 of the 2-row image.
  Mouse(view, FL_DRAG, -40, 5);
  EXPECT_EQ(overlay->GetPixel({ { 0, 1, 0 } }), 2);
}

TEST(SliceViewKeys, KeysAndClicksBeforeAnyImageAreHarmless)
{
  GreyView view(100, 100);
  for (char c : std::string("012.,<>+=-_rxyztqwaseldimkjACDOPTV"))
  {
    PressKey(view, c);
    PressKey(view, c, FL_KEYUP);
  }
  for (int event : { FL_PUSH, FL_DRAG, FL_MOVE, FL_RELEASE })
    for (auto mode : { itk::CLICK_PAINT, itk::CLICK_SELECT, itk::CLICK_BOX, itk::CLICK_TRACK })
    {
      view.m_ClickMode = mode;
      Mouse(view, event, 50, 50);
    }
  // With no image, every key and every click mode leaves the points, centre and zoom at their
  // starting values.
  EXPECT_TRUE(view.m_ClickedPoints.empty());
  EXPECT_EQ(view.m_Center[0], 0);
  EXPECT_EQ(view.m_Center[2], 0);
  EXPECT_EQ(view.m_Zoom, 1.0f);
}
