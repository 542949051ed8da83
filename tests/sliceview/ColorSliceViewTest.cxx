// The colour viewer's buffers: per-channel windowing, colour MIP and non-cubic volumes.
#include "SliceViewTestUtils.h"

#include <gtest/gtest.h>

using namespace sliceview_test;

namespace
{
itk::RGBPixel<float>
RGB(float r, float g, float b)
{
  itk::RGBPixel<float> c;
  c[0] = r, c[1] = g, c[2] = b;
  return c;
}

unsigned char
Val(float v, float w0, float w1)
{
  // Expected grey for v in the window [w0, w1], truncated and clamped to 0..255; for example v = 4
  // in 0..8 gives 127.5, stored as 127.
  const float g = (v - w0) / (w1 - w0) * 255.0f;
  return g > 255 ? 255 : (g < 0 ? 0 : static_cast<unsigned char>(g));
}
} // namespace

TEST(ColorSliceView, EachChannelIsWindowedOnItsOwn)
{
  ColorView view;
  // The second pixel, (0.5, 2, -1), tests each channel against the window on its own: 0.5 inside,
  // 2 above and -1 below.
  auto image = MakeImage<RGBImage>(2, 1, 1, [](int x, int, int) { return x == 0 ? RGB(1, 0, 0) : RGB(0.5f, 2, -1); });
  view.SetInputImage(image);
  view.SetIntensityWindowingMin(0);
  view.SetIntensityWindowingMax(1);
  struct Case
  {
    itk::ImageModeType mode;
    unsigned char      red[3], mixed[3];
  };
  const Case cases[] = {
    { itk::IMG_VAL, { 255, 0, 0 }, { 127, 255, 0 } },
    { itk::IMG_INV, { 0, 255, 255 }, { 127, 0, 255 } },
    { itk::IMG_COLOR, { 255, 0, 0 }, { 127, 255, 0 } }, // windowed like IMG_VAL here
  };
  for (const Case & c : cases)
  {
    view.ImageMode(c.mode);
    for (int i = 0; i < 3; ++i)
    {
      EXPECT_EQ(view.RGB(0, 0)[i], c.red[i]) << "mode " << c.mode << " channel " << i;
      EXPECT_EQ(view.RGB(1, 0)[i], c.mixed[i]) << "mode " << c.mode << " channel " << i;
    }
  }
  view.ImageMode(itk::IMG_DX);
  // The derivative mode yields the mid grey 128 in red and blue at pixel (0, 0).
  EXPECT_EQ(view.RGB(0, 0)[0], 128);
  EXPECT_EQ(view.RGB(0, 0)[2], 128);
}

TEST(ColorSliceView, MipTakesTheColourOfTheLargestSumAndTheFirstOfEqualSums)
{
  ColorView view;
  // Pixel (0,0): sums 0.3, 1.2, 1.2 -> depth 1. Pixel (1,0): all sums below 3 * w0 -> black.
  auto image = MakeImage<RGBImage>(2, 1, 3, [](int x, int, int z) {
    if (x == 1)
      return RGB(-1, -1, -1);
    const itk::RGBPixel<float> profile[] = { RGB(0.1f, 0.1f, 0.1f), RGB(1, 0.2f, 0), RGB(0, 0.2f, 1) };
    return profile[z];
  });
  view.SetInputImage(image);
  view.SetIntensityWindowingMin(0);
  view.SetIntensityWindowingMax(1);
  view.ImageMode(itk::IMG_MIP);
  // The depth buffer stores the index of the slice chosen along the projection: z = 1 wins over z
  // = 2, whose sum is equal.
  EXPECT_EQ(view.m_DepthBuffer[0], 1);
  // The chosen colour (1, 0.2, 0) windows to red 255 and blue 0.
  EXPECT_EQ(view.RGB(0, 0)[0], 255);
  EXPECT_EQ(view.RGB(0, 0)[2], 0);
  // No slice's sum rises above the window's floor, so depth stays 0 and the pixel stays black.
  EXPECT_EQ(view.m_DepthBuffer[1], 0);
  EXPECT_EQ(view.RGB(1, 0)[0] + view.RGB(1, 0)[1] + view.RGB(1, 0)[2], 0);
}

TEST(ColorSliceView, NonCubicVolumesAreShownWholeInEveryOrientation)
{
  // z is the longest axis: slices across x put 9 voxels along the horizontal axis.
  const unsigned n[3] = { 3, 4, 9 };
  auto           image = MakeImage<RGBImage>(n[0], n[1], n[2], [](int x, int y, int z) {
    return RGB(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  });
  ColorView      view;
  view.SetInputImage(image);
  // Both buffer sides take the longest axis, 9, so every orientation's slice fits without
  // reallocating.
  EXPECT_EQ(view.m_BufferSizeX, 9);
  EXPECT_EQ(view.m_BufferSizeY, 9);
  view.SetIntensityWindowingMin(0);
  view.SetIntensityWindowingMax(8);
  for (unsigned o = 0; o < 3; ++o)
    for (bool transpose : { false, true })
    {
      SCOPED_TRACE(testing::Message() << "orientation " << o << " transpose " << transpose);
      // The flag is cleared before orienting, so each pass starts untransposed and Transpose alone
      // decides the layout.
      view.m_Transpose[o] = false;
      view.SetOrientation(static_cast<int>(o));
      view.Transpose(transpose);
      const unsigned hor = view.m_AxisOrder[0], ver = view.m_AxisOrder[1], dep = view.m_AxisOrder[2];
      // Depth 1 is a valid slice on every axis, since the shortest axis has 3 voxels.
      view.m_Center[dep] = 1;
      view.Update();
      // The visible extent matches the image's size along the two shown axes, not the 9 x 9
      // buffer.
      EXPECT_EQ(view.m_ViewMaxX, static_cast<int>(n[hor]) - 1);
      EXPECT_EQ(view.m_ViewMaxY, static_cast<int>(n[ver]) - 1);
      for (unsigned v = 0; v < n[ver]; ++v)
        for (unsigned h = 0; h < n[hor]; ++h)
        {
          unsigned idx[3];
          idx[hor] = h, idx[ver] = v, idx[dep] = 1;
          // Channel c holds the voxel's coordinate along axis c, windowed on 0..8, so each channel
          // checks one index.
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(view.RGB(h, v)[c], Val(static_cast<float>(idx[c]), 0, 8)) << "voxel " << h << "," << v;
        }
    }
}

TEST(ColorSliceView, ViewMaximumStaysAtTheImageEndWhenZoomed)
{
  ColorView view;
  view.SetInputImage(MakeImage<RGBImage>(16, 16, 2, [](int, int, int) { return RGB(1, 1, 1); }));
  view.ZoomIn();
  view.ZoomIn();
  view.m_Center[0] = 3;
  view.Update();
  // After two zooms about column 3, the right edge stays at the last column, 15, and the view
  // reaches back to the left of the centre.
  EXPECT_EQ(view.m_ViewMaxX, 15);
  EXPECT_LT(view.m_ViewMinX, 3);
}

TEST(ColorSliceView, HoveringReadsTheColourAndLeavesTheEventToOthers)
{
  ColorView view;
  view.SetInputImage(
    MakeImage<RGBImage>(10, 6, 2, [](int x, int y, int z) { return RGB(0.1f * x, 0.1f * y, static_cast<float>(z)); }));
  view.m_Center[0] = 1;
  view.m_Center[1] = 1;
  Fl::e_x = 100;
  Fl::e_y = 100;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  // The move is not taken, yet the colour under the cursor is still recorded.
  EXPECT_EQ(view.handle(FL_MOVE), 0) << "the colour view leaves move events to others";
  float p[3];
  view.WindowToVoxel(100, 100, p);
  // The expected colour uses the truncated voxel that WindowToVoxel gives for the same window
  // point.
  EXPECT_FLOAT_EQ(view.m_ClickedColor[0], 0.1f * static_cast<int>(p[0]));
  EXPECT_FLOAT_EQ(view.m_ClickedColor[1], 0.1f * static_cast<int>(p[1]));
}

TEST(ColorSliceView, EveryWindowedModeShowsEachChannelAsTheGreyViewShowsThatChannel)
{
  // Each channel its own pattern, with values below, inside and above the window; the grey view's
  // modes are checked against their formulas elsewhere.
  auto channel = [](int c, int x, int y, int z) {
    // Values run from -40 to 96 * 3.5 - 40 = 296 in steps of 3.5, so the window 10..200 sees
    // values below, inside and above it.
    return static_cast<float>(((x * (37 + c) + y * (101 - 7 * c) + z * (53 + 11 * c)) % 97) * 3.5 - 40);
  };
  auto colour = MakeImage<RGBImage>(
    6, 5, 4, [&](int x, int y, int z) { return RGB(channel(0, x, y, z), channel(1, x, y, z), channel(2, x, y, z)); });
  ColorView view;
  view.SetInputImage(colour);
  GreyView grey[3];
  for (int c = 0; c < 3; ++c)
    grey[c].SetImage(MakeImage<FloatImage>(6, 5, 4, [&](int x, int y, int z) { return channel(c, x, y, z); }));
  const itk::ImageModeType modes[] = { itk::IMG_VAL, itk::IMG_INV, itk::IMG_LOG,  itk::IMG_DX,
                                       itk::IMG_DY,  itk::IMG_DZ,  itk::IMG_BLEND };
  for (itk::ImageModeType mode : modes)
    for (unsigned o = 0; o < 3; ++o)
      for (int clip = 0; clip < 3; ++clip)
      {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " orientation " << o << " clip " << clip);
        auto setUp = [&](auto & v) {
          v.SetOrientation(static_cast<int>(o));
          v.m_WindowMin = 10;
          v.m_WindowMax = 200;
          // clip and 2 - clip pair the minimum and maximum clip modes, covering three
          // combinations.
          v.m_WindowMinMode = clip;
          v.m_WindowMaxMode = 2 - clip;
          // Each view shows slice 1 along its own depth axis, as set by the orientation just
          // chosen.
          v.m_Center[v.m_AxisOrder[2]] = 1;
          v.ImageMode(mode);
        };
        setUp(view);
        for (GreyView & g : grey)
          setUp(g);
        const auto size = colour->GetLargestPossibleRegion().GetSize();
        for (unsigned r = 0; r < size[view.m_AxisOrder[1]]; ++r)
          for (unsigned col = 0; col < size[view.m_AxisOrder[0]]; ++col)
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(view.RGB(col, r)[c], grey[c].Grey(col, r)) << col << "," << r << " channel " << c;
      }
}
