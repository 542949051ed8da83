// Input, geometry and navigation of the slice views, without a window on screen.
#include "SliceViewTestUtils.h"
#include "../testing/StreamCapture.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace sliceview_test;

// Both buffer sides come from the largest axis: a 64 x 32 slice gets a 64 x 64 buffer, with three
// colour bytes per pixel.
TEST(SliceViewState, InputSizesTheBuffersFromTheLargestAxisAndResetsTheView)
{
  GreyView view;
  view.SetImage(MakeEncoded(1, 1, 1));
  EXPECT_EQ(view.m_BufferSizeX, 1);
  EXPECT_EQ(view.m_BufferSizeY, 1);
  EXPECT_EQ(view.m_SliceBuffer.size(), 1u);

  auto image = MakeImage<FloatImage>(64, 32, 10, [](int, int, int) { return 1.0f; });
  image->SetSpacing(itk::Vector<double, 3>(1.0).GetDataPointer());
  view.m_WindowMaxMode = itk::CLIP_FLIP;
  view.m_Zoom = 4;
  view.SetImage(image);
  EXPECT_EQ(view.m_BufferSizeX, 64);
  EXPECT_EQ(view.m_BufferSizeY, 64);
  EXPECT_EQ(view.m_ColorBuffer.size(), 3u * 64 * 64);
  EXPECT_EQ(view.m_DepthBuffer.size(), 64u * 64);
  EXPECT_EQ(view.m_WindowMaxMode, itk::CLIP_MAX);
  // A new volume resets the zoom and the clipping mode, whatever they were before.
  EXPECT_EQ(view.m_Zoom, 1.0f);
  // The centre falls at half the x and y sizes: 64 / 2 and 32 / 2.
  EXPECT_EQ(view.m_Center[0], 32);
  EXPECT_EQ(view.m_Center[1], 16);
  EXPECT_EQ(view.m_Center[2], 0);
  view.m_WindowMin = 0;
  view.m_WindowMax = 1;
  view.Update();
  // Every voxel is 1.0, which is the top of the 0..1 window, so row 31 (the last of the 32 slice
  // rows) is full white.
  EXPECT_EQ(view.Grey(10, 31), 255);
  EXPECT_EQ(view.Grey(10, 32), 0) << "rows past the slice stay black";
}

// A null, empty or unallocated volume leaves the previous one in place, together with its size and
// selected slice.
TEST(SliceViewState, EmptyOrUnallocatedVolumesAreIgnored)
{
  GreyView view;
  auto     image = MakeEncoded(4, 3, 2);
  view.SetImage(image);
  view.SelectSlice(1);

  auto empty = FloatImage::New();
  view.SetImage(empty);
  auto unallocated = FloatImage::New();
  unallocated->SetRegions(image->GetLargestPossibleRegion());
  view.SetImage(unallocated);
  view.SetImage(nullptr);
  EXPECT_EQ(view.GetInputImage().GetPointer(), image.GetPointer());
  // GetNumSlices reports the selected slice here.
  EXPECT_EQ(view.GetNumSlices(), 1u);
  EXPECT_EQ(view.m_Size[0], 4u);
}

TEST(SliceViewState, TransposeFlagsSurviveANewVolume)
{
  GreyView view;
  view.SetImage(MakeEncoded(8, 8, 4));
  view.Transpose(true);
  EXPECT_EQ(view.m_AxisOrder[0], 1u);
  view.SetImage(MakeEncoded(6, 6, 5));
  // A new volume rebuilds the axis order, but the transpose flag on axis 2 is kept.
  EXPECT_EQ(view.m_AxisOrder[0], 0u);
  EXPECT_TRUE(view.m_Transpose[2]);
  view.Transpose(true);
  EXPECT_EQ(view.m_AxisOrder[0], 0u) << "already set: nothing changes";
  // Clearing the kept flag swaps the first two axes, giving order 1, 0.
  view.Transpose(false);
  EXPECT_EQ(view.m_AxisOrder[0], 1u);
  EXPECT_EQ(view.m_AxisOrder[1], 0u);
}

TEST(SliceViewState, OrientationShowsTheSliceOfTheLastClickedPoint)
{
  GreyView view;
  view.SetImage(MakeEncoded(10, 8, 6));
  int          orientationCalls = 0;
  // The callback is a lambda without captures, so it reaches the local count through this static
  // pointer.
  static int * counter;
  counter = &orientationCalls;
  view.m_OrientationCallBack = [] { ++*counter; };

  view.m_ClickedIndex[0] = 7.8f;
  // The slice comes from the clicked index with its fraction dropped: 7.8 gives slice 7.
  view.SetOrientation(0);
  EXPECT_EQ(view.m_AxisOrder[0], 2u);
  EXPECT_EQ(view.m_AxisOrder[1], 1u);
  EXPECT_EQ(view.m_AxisOrder[2], 0u);
  EXPECT_EQ(view.GetNumSlices(), 7u);
  view.m_ClickedIndex[1] = 50;
  view.SetOrientation(1);
  EXPECT_EQ(view.GetNumSlices(), 7u) << "clamped to the last slice along y";
  // An orientation beyond 2 is stored as 2, and axis 2 becomes the one sliced through.
  view.SetOrientation(7);
  EXPECT_EQ(view.m_Orientation, 2u);
  EXPECT_EQ(view.m_AxisOrder[2], 2u);
  // Each of the three SetOrientation calls runs the callback once.
  EXPECT_EQ(orientationCalls, 3);
}

TEST(SliceViewState, ZoomSliceAndShiftStayWithinTheirLimits)
{
  GreyView view;
  view.SetImage(MakeEncoded(100, 20, 40));
  for (int i = 0; i < 10; ++i)
    view.ZoomIn();
  // The zoom tops out at 64 and bottoms out at 0.125, however many further steps are taken.
  EXPECT_EQ(view.m_Zoom, 64.0f);
  view.CenterWindow();
  for (int i = 0; i < 20; ++i)
    view.ZoomOut();
  EXPECT_EQ(view.m_Zoom, 0.125f);

  view.SelectSlice(500);
  // The slice index is clamped to the last slice along z: 40 - 1 = 39.
  EXPECT_EQ(view.GetNumSlices(), 39u);
  view.SelectSlice(12);
  EXPECT_EQ(view.GetNumSlices(), 12u);

  // Shifting pans a zoomed view; at zoom 1 or less every update recentres.
  view.ZoomIn();
  view.ZoomIn();
  view.ZoomIn();
  view.ZoomIn();
  view.m_Center[0] = 99;
  view.ShiftRight();
  // 99 is the last column of a 100-voxel row, so shifting right cannot pass it.
  EXPECT_EQ(view.m_Center[0], 99);
  view.m_Center[1] = 0;
  view.ShiftDown();
  // Row 0 is the lowest row: ShiftDown cannot go below it, and ShiftUp raises it to 1.
  EXPECT_EQ(view.m_Center[1], 0);
  view.ShiftUp();
  EXPECT_EQ(view.m_Center[1], 1);
  view.ShiftLeft();
  EXPECT_EQ(view.m_Center[0], 98);
}

TEST(SliceViewState, OverlayNeedsAnImageOfItsSize)
{
  GreyView view;
  auto     image = MakeEncoded(5, 4, 3);
  {
    kelvixtest::StreamCapture out(std::cout);
    view.SetInputOverlay(MakeLabels(image));
    // With no image set, the overlay is rejected and two lines are printed to standard output.
    EXPECT_EQ(out.Text(), "GLSliceView: Please set the input image before overlay\nGLSliceView: Overlay not set.\n");
  }
  EXPECT_FALSE(view.m_OverlayValid);

  view.SetImage(image);
  {
    kelvixtest::StreamCapture out(std::cout);
    view.SetInputOverlay(MakeLabels(MakeEncoded(5, 4, 2)));
    EXPECT_EQ(out.Text(),
              "GLSliceView: Error: overlay and input images should be the same size\n"
              "GLSliceView: Overlay not set.\n");
  }
  EXPECT_FALSE(view.m_OverlayValid);

  // The grey facade takes label overlays only.
  view.SetOverlay(MakeEncoded(5, 4, 3));
  EXPECT_FALSE(view.m_OverlayValid);

  view.SetOverlay(MakeLabels(image));
  EXPECT_TRUE(view.m_OverlayValid);
  EXPECT_TRUE(view.m_ShowOverlay);
  EXPECT_EQ(view.m_OverlayOpacity, 1.0f);
  // The overlay buffer holds four bytes for each pixel of the 5 x 5 buffer, whose side comes from
  // the largest axis of the 5 x 4 x 3 image.
  EXPECT_EQ(view.m_OverlayBuffer.size(), 4u * 5 * 5);

  view.SetImage(MakeEncoded(6, 4, 3));
  EXPECT_FALSE(view.m_OverlayValid) << "a volume of another size drops the overlay";
}

TEST(SliceViewState, SharedOverlayResizedElsewhereIsNotReadPastItsEnd)
{
  GreyView view;
  auto     image = MakeEncoded(8, 8, 8);
  view.SetImage(image);
  auto overlay = MakeLabels(image);
  view.SetOverlay(overlay);
  // The controller reallocates the shared overlay for a smaller volume before telling the view.
  LabelImage::RegionType small;
  small.SetSize({ { 2, 2, 2 } });
  overlay->SetRegions(small);
  overlay->Allocate(true);
  // Updating and painting a bubble at (6, 6, 6) after the overlay shrinks to 2 x 2 x 2 must leave
  // its voxels untouched.
  view.Update();
  view.SetBuble(6, 6, 6, 1, 3);
  EXPECT_EQ(overlay->GetPixel({ { 1, 1, 1 } }), 0);
}

TEST(SliceViewState, WindowPositionsMapToVoxels)
{
  // 4 x 2 slice in a 200 x 200 window: 50 pixels a voxel, 50 pixels of margin above and below.
  GreyView view(200, 200);
  view.SetImage(MakeEncoded(4, 2, 3));
  view.SelectSlice(2);
  float p[3];
  // Window y is counted from the bottom. For (75, 125): 75 / 50 = 1.5, and (200 - 125 - 50) / 50 =
  // 0.5.
  view.WindowToVoxel(75, 125, p);
  EXPECT_FLOAT_EQ(p[0], 1.5f);
  EXPECT_FLOAT_EQ(p[1], 0.5f);
  EXPECT_FLOAT_EQ(p[2], 2.0f);

  view.m_FlipX[2] = true;
  view.m_FlipY[2] = true;
  view.WindowToVoxel(75, 125, p);
  // Flipping mirrors within the slice: 4 - 1.5 = 2.5 and 2 - 0.5 = 1.5, with the row then clamped
  // to 1.0.
  EXPECT_FLOAT_EQ(p[0], 2.5f);
  EXPECT_FLOAT_EQ(p[1], 1.0f) << "1.5, kept within the visible rows";

  view.m_FlipX[2] = view.m_FlipY[2] = false;
  // 200 - 199 - 50 is negative, so the point is clamped to the first row and first column.
  view.WindowToVoxel(0, 199, p); // below the slice, in the margin
  EXPECT_FLOAT_EQ(p[0], 0.0f);
  EXPECT_FLOAT_EQ(p[1], 0.0f);

  // Zoomed out: the slice sits in the middle; the left margin maps to the first column.
  view.ZoomOut();
  view.Update();
  view.WindowToVoxel(5, 100, p);
  EXPECT_FLOAT_EQ(p[0], 0.0f);

  // Anisotropic voxels: y spacing 2 makes each row twice as high.
  auto         image = MakeEncoded(4, 2, 3);
  const double spacing[3] = { 1, 2, 1 };
  image->SetSpacing(spacing);
  view.SetImage(image);
  view.Update();
  view.WindowToVoxel(25, 139, p); // fit = min(200/4, 200/4) = 50: rows are 100 pixels high
  EXPECT_FLOAT_EQ(p[0], 0.5f);
  // With no margin, (200 - 139) / 100 = 0.61.
  EXPECT_NEAR(p[1], 0.61f, 1e-5);

  // MIP: the depth is the one of the maximum under the cursor.
  auto peak = MakeImage<FloatImage>(2, 2, 5, [](int x, int, int z) { return x == 1 && z == 3 ? 10.0f : 0.0f; });
  view.SetImage(peak);
  view.ImageMode(itk::IMG_MIP);
  // Both columns fit in 200 pixels at 100 each, so x = 150 falls in column 1, where the maximum
  // lies at z = 3.
  view.WindowToVoxel(150, 100, p);
  EXPECT_FLOAT_EQ(p[2], 3.0f);
}
