// Display buffers of the grey views, filled by update() without a window on screen.
#include "SliceViewTestUtils.h"

#include "sliceview/DataRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <thread>
#include <vector>

using namespace sliceview_test;

namespace
{

// The text's byte rules, written out independently of the view.
unsigned char
ExpectedByte(float g, int minMode, int maxMode)
{
  // NaN always becomes black, whatever the clip modes.
  if (std::isnan(g))
    return 0;
  if (g > 255)
  {
    if (maxMode == itk::CLIP_MIN)
      return 0;
    if (maxMode == itk::CLIP_FLIP)
    {
      // Above 255 with CLIP_FLIP, the value is mirrored about 256 and then clamped. For example,
      // 300 gives 212, and 255.5 gives trunc(256.5) = 256, which is clamped to 255.
      const float f = std::trunc(512 - g);
      return f < 0 ? 0 : (f > 255 ? 255 : static_cast<unsigned char>(f));
    }
    return 255;
  }
  if (g < 0)
  {
    if (minMode == itk::CLIP_MAX)
      return 255;
    if (minMode == itk::CLIP_FLIP)
      return -g > 255 ? 255 : static_cast<unsigned char>(-g);
    return 0;
  }
  // Inside the range, the byte is truncated, not rounded. For example, 127.9 gives 127.
  return static_cast<unsigned char>(g);
}

// Reference value of one pixel, by image index, straight from the mode table.
unsigned char
ExpectedGrey(const FloatImage * img,
             int                mode,
             float              w0,
             float              w1,
             int                minMode,
             int                maxMode,
             itk::Index<3>      i,
             unsigned           dep)
{
  const auto  size = img->GetLargestPossibleRegion().GetSize();
  // N maps the window onto 0 to 255 linearly. For example, with w0 10 and w1 200, u 105 gives
  // 127.5.
  auto        N = [&](float u) { return (u - w0) / (w1 - w0) * 255.0f; };
  const float v = img->GetPixel(i);
  float       g = 0;
  switch (mode)
  {
    case itk::IMG_INV:
      // Inverse mapping: w1 gives 0 and w0 gives 255.
      g = (w1 - v) / (w1 - w0) * 255.0f;
      break;
    case itk::IMG_LOG:
      // The 1e-8 keeps the argument of the logarithm above zero at v equal to w0. For v below w0
      // the logarithm is NaN, which ExpectedByte turns into 0.
      g = static_cast<float>(std::log(static_cast<double>(v) - w0 + 1e-8) /
                             std::log(static_cast<double>(w1) - w0 + 1e-8) * 255);
      break;
    case itk::IMG_DX:
    case itk::IMG_DY:
    case itk::IMG_DZ:
    {
      // The axis is the mode's offset from IMG_DX, which relies on IMG_DX, IMG_DY and IMG_DZ being
      // consecutive values.
      const int a = mode - itk::IMG_DX;
      if (i[a] == 0)
        return 128;
      auto n = i;
      --n[a];
      // The difference of the windowed values of this voxel and its lower neighbour, centred on
      // mid grey.
      g = N(v) - N(img->GetPixel(n)) + 128;
      break;
    }
    case itk::IMG_BLEND:
    {
      auto before = i, after = i;
      // The neighbours are clamped to the volume, so at depth 0 the sum is v + 2v + after, and the
      // edge voxel counts itself twice.
      before[dep] = std::max<long>(i[dep] - 1, 0);
      after[dep] = std::min<long>(i[dep] + 1, static_cast<long>(size[dep]) - 1);
      g = N((img->GetPixel(before) + 2 * v + img->GetPixel(after)) * 0.25f);
      break;
    }
    case itk::IMG_MIP:
    {
      // Starting the maximum at w0 makes a column lying wholly below the window map to N(w0) = 0.
      float m = w0;
      auto  k = i;
      for (k[dep] = 0; k[dep] < static_cast<long>(size[dep]); ++k[dep])
        if (img->GetPixel(k) > m)
          m = img->GetPixel(k);
      g = N(m);
      break;
    }
    case itk::IMG_COLOR:
      g = v;
      break;
    default:
      g = N(v);
  }
  return ExpectedByte(g, minMode, maxMode);
}

void
SetOrientation(GreyView & view, unsigned o, bool transpose)
{
  // The stored transpose for o is cleared first, so each case starts from the untransposed layout
  // before the wanted transpose is applied.
  view.m_Transpose[o] = false;
  view.SetOrientation(static_cast<int>(o));
  view.Transpose(transpose);
}

} // namespace

TEST(SliceRendering, RawModeShowsEachVoxelAtItsBufferPositionInEveryOrientationZoomAndFlip)
{
  const unsigned n[3] = { 7, 5, 3 };
  auto           image = MakeEncoded(n[0], n[1], n[2]);
  GreyView       view;
  view.SetImage(image);
  // Both buffer sides equal the largest image size, 7, so every orientation and transpose fits.
  EXPECT_EQ(view.m_BufferSizeX, 7);
  EXPECT_EQ(view.m_BufferSizeY, 7);

  for (unsigned o = 0; o < 3; ++o)
    for (bool transpose : { false, true })
      for (float zoom : { 1.0f, 2.0f, 4.0f })
        for (int flip = 0; flip < 3; ++flip)
        {
          SCOPED_TRACE(testing::Message()
                       << "orientation " << o << " transpose " << transpose << " zoom " << zoom << " flip " << flip);
          SetOrientation(view, o, transpose);
          // flip 0 means no flip, 1 flips X, and 2 flips Y.
          view.m_FlipX[o] = flip == 1;
          view.m_FlipY[o] = flip == 2;
          view.ImageMode(itk::IMG_COLOR);
          const unsigned hor = view.m_AxisOrder[0], ver = view.m_AxisOrder[1], dep = view.m_AxisOrder[2];
          view.m_Center[dep] = 1;
          // Off-centre, so that a zoomed window reaches past the image on two sides.
          view.m_Center[hor] = 0;
          view.m_Center[ver] = static_cast<int>(n[ver]) - 1;
          view.m_Zoom = zoom;
          view.Update();
          if (zoom == 1)
          {
            EXPECT_EQ(view.m_ViewMinX, 0);
            EXPECT_EQ(view.m_ViewMaxX, static_cast<int>(n[hor]) - 1);
            // At zoom 1 the whole slice is shown and the centre is put back in the middle. For
            // example, n 7 gives 3.
            EXPECT_EQ(view.m_Center[hor], static_cast<int>(n[hor] / 2));
            EXPECT_EQ(view.m_Center[ver], static_cast<int>(n[ver] / 2));
          }
          else
          {
            EXPECT_LE(view.m_ViewMinX, 0);
          }
          int shown = 0;
          for (int r = 0; r < view.m_BufferSizeY; ++r)
            for (int c = 0; c < view.m_BufferSizeX; ++c)
            {
              // Buffer cell (c, r) shows slice position (m_ViewMinX + c, m_ViewMinY + r). Cells
              // outside the view bounds must stay 0.
              const int     h = view.m_ViewMinX + c, v = view.m_ViewMinY + r;
              unsigned char expected = 0;
              if (h >= 0 && v >= 0 && h <= view.m_ViewMaxX && v <= view.m_ViewMaxY)
              {
                itk::Index<3> i;
                i[hor] = h, i[ver] = v, i[dep] = 1;
                expected = static_cast<unsigned char>(image->GetPixel(i));
                ++shown;
              }
              ASSERT_EQ(view.Grey(c, r), expected) << "buffer " << c << "," << r;
            }
          EXPECT_GT(shown, 0);
        }
}

TEST(SliceRendering, EveryModeAndClipModeMatchesItsFormulaInEveryOrientation)
{
  // Values below, inside and above the window, ties, and negative logarithm arguments.
  auto image = MakeImage<FloatImage>(
    6, 5, 4, [](int x, int y, int z) { return static_cast<float>(((x * 37 + y * 101 + z * 53) % 97) * 3.5 - 40); });
  GreyView view;
  view.SetImage(image);
  const float w0 = 10, w1 = 200;
  // The loop relies on the modes from IMG_VAL to IMG_COLOR being consecutive values.
  for (int mode = itk::IMG_VAL; mode <= itk::IMG_COLOR; ++mode)
    for (unsigned o = 0; o < 3; ++o)
      for (int minMode = 0; minMode < 3; ++minMode)
        for (int maxMode = 0; maxMode < 3; ++maxMode)
        {
          SCOPED_TRACE(testing::Message()
                       << "mode " << mode << " orientation " << o << " clip " << minMode << "/" << maxMode);
          view.SetOrientation(static_cast<int>(o));
          view.m_WindowMin = w0;
          view.m_WindowMax = w1;
          view.m_WindowMinMode = minMode;
          view.m_WindowMaxMode = maxMode;
          const unsigned hor = view.m_AxisOrder[0], ver = view.m_AxisOrder[1], dep = view.m_AxisOrder[2];
          const auto     size = image->GetLargestPossibleRegion().GetSize();
          // Depth size - 2 has a neighbour on both sides for blending and a lower neighbour for
          // IMG_DZ.
          view.m_Center[dep] = static_cast<int>(size[dep]) - 2;
          view.ImageMode(static_cast<itk::ImageModeType>(mode));
          for (unsigned v = 0; v < size[ver]; ++v)
            for (unsigned h = 0; h < size[hor]; ++h)
            {
              itk::Index<3> i;
              i[hor] = h, i[ver] = v, i[dep] = view.m_Center[dep];
              ASSERT_EQ(view.Grey(h, v), ExpectedGrey(image, mode, w0, w1, minMode, maxMode, i, dep)) << "voxel " << i;
            }
        }
}

TEST(SliceRendering, ClipModesPlaceValuesOutsideTheWindow)
{
  // In IMG_COLOR the grey value is the voxel itself, so each voxel is one g of the clip rules.
  const float values[] = { 300, 255.5f, -20, -300, 100, 0 };
  auto        image = MakeImage<FloatImage>(6, 1, 1, [&](int x, int, int) { return values[x]; });
  GreyView    view;
  view.SetImage(image);
  view.SetIntensityWindowingMin(-1000); // the window plays no part in IMG_COLOR
  view.ImageMode(itk::IMG_COLOR);

  struct Case
  {
    int           minMode, maxMode;
    unsigned char expected[6];
  };
  const Case cases[] = {
    { itk::CLIP_MIN, itk::CLIP_MAX, { 255, 255, 0, 0, 100, 0 } },
    { itk::CLIP_FLIP, itk::CLIP_FLIP, { 212, 255, 20, 255, 100, 0 } },
    { itk::CLIP_MAX, itk::CLIP_MIN, { 0, 0, 255, 255, 100, 0 } },
  };
  for (const Case & c : cases)
  {
    view.m_WindowMinMode = c.minMode;
    view.m_WindowMaxMode = c.maxMode;
    view.Update();
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(view.Grey(x, 0), c.expected[x]) << "value " << values[x] << " clip " << c.minMode << "/" << c.maxMode;
  }
}

TEST(SliceRendering, DerivativesShowMidGreyOnTheFirstVoxelOfTheirAxis)
{
  auto     image = MakeEncoded(4, 4, 3);
  GreyView view;
  view.SetImage(image);
  // With the window set to 0 to 255, N(u) = u, so each derivative is a plain difference plus 128.
  view.SetIntensityWindowingMin(0);
  view.SetIntensityWindowingMax(255);
  view.SelectSlice(0);
  view.ImageMode(itk::IMG_DX);
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(view.Grey(0, y), 128);
  EXPECT_NE(view.Grey(1, 1), 128); // +1 per step in x: 128 + 255/255
  view.ImageMode(itk::IMG_DY);
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(view.Grey(x, 0), 128);
  view.ImageMode(itk::IMG_DZ);
  // On slice 0, no pixel has a lower neighbour along z, so every pixel is mid grey.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(view.Grey(i % 4, i / 4), 128);
  view.SelectSlice(1);
  EXPECT_NEAR(view.Grey(2, 2), 128 + 64, 1); // one slice is +64
}

TEST(SliceRendering, ConstantVolumeAndEmptyWindowDoNotDivideByZero)
{
  auto     image = MakeImage<FloatImage>(3, 1, 1, [](int x, int, int) { return 4.0f + x; }); // 4 5 6
  GreyView view;
  view.SetImage(image);
  // An empty window: the lower and upper bounds are both 5.
  view.SetIntensityWindowingMin(5);
  view.SetIntensityWindowingMax(5);
  for (int mode = itk::IMG_VAL; mode <= itk::IMG_COLOR; ++mode)
  {
    view.ImageMode(static_cast<itk::ImageModeType>(mode));
    if (mode == itk::IMG_VAL || mode == itk::IMG_BLEND)
    {
      EXPECT_EQ(view.Grey(0, 0), 0) << "below follows the lower clip mode";
      EXPECT_EQ(view.Grey(1, 0), 0) << "on the window gives 0";
      EXPECT_EQ(view.Grey(2, 0), 255) << "above follows the upper clip mode";
    }
  }
  // Swapping the clip modes swaps the results: below the window becomes white and above it becomes
  // black.
  view.m_WindowMinMode = itk::CLIP_MAX;
  view.m_WindowMaxMode = itk::CLIP_MIN;
  view.ImageMode(itk::IMG_VAL);
  EXPECT_EQ(view.Grey(0, 0), 255);
  EXPECT_EQ(view.Grey(1, 0), 0);
  EXPECT_EQ(view.Grey(2, 0), 0);

  // Log with an upside-down window has no logarithm: every pixel 0.
  view.SetIntensityWindowingMin(6);
  view.SetIntensityWindowingMax(4);
  view.m_WindowMinMode = itk::CLIP_FLIP;
  view.m_WindowMaxMode = itk::CLIP_FLIP;
  view.ImageMode(itk::IMG_LOG);
  for (int x = 0; x < 3; ++x)
    EXPECT_EQ(view.Grey(x, 0), 0);

  auto constant = MakeImage<FloatImage>(4, 4, 2, [](int, int, int) { return 7.0f; });
  view.SetImage(constant);
  // SetImage sets the window to the data range, which is empty for a constant volume.
  EXPECT_EQ(view.m_WindowMin, 7.0f);
  EXPECT_EQ(view.m_WindowMax, 7.0f);
  for (int mode = itk::IMG_VAL; mode <= itk::IMG_COLOR; ++mode)
  {
    view.ImageMode(static_cast<itk::ImageModeType>(mode));
    // ln(1e-8) / ln(1e-8): the log of a constant volume is the top of the window. A difference
    // of two values on an empty window has no value (0); slice 0 has no lower neighbour (128).
    unsigned char expected = 0;
    if (mode == itk::IMG_LOG)
      expected = 255;
    else if (mode == itk::IMG_COLOR)
      expected = 7;
    else if (mode == itk::IMG_DZ)
      expected = 128;
    EXPECT_EQ(view.Grey(2, 2), expected) << "mode " << mode;
  }
}

TEST(SliceRendering, NotANumberAndInfinitiesAreDrawnSafelyAndLeaveTheRangeAlone)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = { nan, inf, -inf, 0, 50, 100 };
  auto        image = MakeImage<FloatImage>(6, 2, 2, [&](int x, int, int) { return values[x]; });
  GreyView    view;
  view.SetImage(image);
  // The data range skips NaN and both infinities, so it is 0 to 100 from the three finite columns.
  EXPECT_EQ(view.m_DataMin, 0.0);
  EXPECT_EQ(view.m_DataMax, 100.0);
  view.Update();
  EXPECT_EQ(view.Grey(0, 0), 0);   // NaN
  EXPECT_EQ(view.Grey(1, 0), 255); // +inf is above the window
  EXPECT_EQ(view.Grey(2, 0), 0);   // -inf below it
  // With the window equal to the data range, 100 is its top and maps to 255.
  EXPECT_EQ(view.Grey(5, 0), 255);

  view.m_UseColorTable = true;
  for (int mode = itk::IMG_VAL; mode <= itk::IMG_COLOR; ++mode)
    for (int clip = 0; clip < 3; ++clip)
    {
      view.m_WindowMinMode = clip;
      view.m_WindowMaxMode = clip;
      view.ImageMode(static_cast<itk::ImageModeType>(mode));
      // Column 0 and slice 0 have no lower neighbour along x and z: mid grey, not the voxel.
      const unsigned char expected = mode == itk::IMG_DX || mode == itk::IMG_DZ ? 128 : 0;
      EXPECT_EQ(view.Grey(0, 1), expected) << "NaN in mode " << mode;
    }
  // The colour table is on, and the first colour byte, for the NaN voxel, stays 0.
  EXPECT_EQ(view.m_ColorBuffer[0], 0) << "NaN has no colour";

  auto allNaN = MakeImage<FloatImage>(2, 2, 1, [&](int, int, int) { return nan; });
  view.SetImage(allNaN);
  // With nothing finite to take a range from, both bounds are 0.
  EXPECT_EQ(view.m_DataMin, 0.0);
  EXPECT_EQ(view.m_DataMax, 0.0);
}

// A large volume's range is scanned in parts on several threads, several values an instruction: the
// range is the one a pass in order over every finite voxel gives, wherever its bounds and the voxels
// that are not finite lie (the first value, either side of a part's end, the tail past the last whole
// step), and a volume of nothing finite has none.
TEST(SliceRendering, TheRangeOfALargeVolumeIsThatOfEveryFiniteVoxelWhereverItLies)
{
  const float        nan = std::numeric_limits<float>::quiet_NaN();
  const float        inf = std::numeric_limits<float>::infinity();
  const std::size_t  count = (std::size_t{ 1 } << 25) + 13; // two parts and more, and a tail
  std::vector<float> data(count);
  for (std::size_t i = 0; i < count; ++i)
    data[i] = static_cast<float>(i % 1000) - 500.0f;
  const std::size_t half = count / 2;
  // NaN is placed at the first voxel, on both sides of the middle and at the last voxel, where a
  // scan in parts would start or end.
  for (const std::size_t at : { std::size_t{ 0 }, half - 1, half, count - 1 })
    data[at] = nan;
  data[3] = inf;
  data[half + 1] = -inf;
  const struct
  {
    std::size_t at;
    float       value;
  } bounds[] = { { 1, -1e6f }, { half - 2, 2e6f }, { half + 2, -3e6f }, { count - 2, 4e6f } };
  float low = 0, high = 0;
  ASSERT_TRUE(itk::FiniteDataRange(data.data(), count, low, high));
  EXPECT_EQ(low, -500.0f);
  EXPECT_EQ(high, 499.0f);
  for (const auto & bound : bounds)
  {
    SCOPED_TRACE(bound.at);
    const float kept = data[bound.at];
    data[bound.at] = bound.value;
    ASSERT_TRUE(itk::FiniteDataRange(data.data(), count, low, high));
    EXPECT_EQ(low, std::min(bound.value, -500.0f));
    EXPECT_EQ(high, std::max(bound.value, 499.0f));
    // The voxel is restored, so each case tests one planted bound at a time.
    data[bound.at] = kept;
  }
  // The asking thread waits while the others scan, hearing how far they have come, in one run to the
  // end; the range is the same.
  std::vector<float> heard;
  const auto         asking = std::this_thread::get_id();
  bool               elsewhere = false;
  // The callback's captures refer to locals of this test, so it is cleared right after the scan,
  // before any ASSERT can leave the test.
  itk::SetRangeScanWait([&](float done) {
    heard.push_back(done);
    elsewhere = elsewhere || std::this_thread::get_id() != asking;
  });
  data[half + 2] = -3e6f;
  const bool found = itk::FiniteDataRange(data.data(), count, low, high);
  itk::SetRangeScanWait(nullptr);
  ASSERT_TRUE(found);
  EXPECT_EQ(low, -3e6f);
  EXPECT_EQ(high, 499.0f);
  if (std::thread::hardware_concurrency() > 1) // one processor scans alone, without waiting
  {
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    // The last progress report is 1.0, meaning every part has finished.
    EXPECT_EQ(heard.back(), 1.0f);
    EXPECT_FALSE(elsewhere);
  }
  // Every part, and a short buffer, without a finite value.
  std::fill(data.begin(), data.end(), nan);
  // A single -inf among the NaN values still leaves nothing finite.
  data[half] = -inf;
  low = high = 7;
  EXPECT_FALSE(itk::FiniteDataRange(data.data(), count, low, high));
  EXPECT_FALSE(itk::FiniteDataRange(data.data(), 5, low, high));
  // After a false return, low and high keep the values they had on entry.
  EXPECT_EQ(low, 7.0f);
  // A zero bound is +0, whichever zero came first.
  const float zeros[] = { -0.0f, 0.0f, -0.0f };
  ASSERT_TRUE(itk::FiniteDataRange(zeros, 3, low, high));
  EXPECT_FALSE(std::signbit(low));
  EXPECT_FALSE(std::signbit(high));
}

TEST(SliceRendering, MipKeepsTheFirstDepthOfTheMaximumAndReadsTheOverlayThere)
{
  // Along z: pixel (0,0) peaks at z = 2 (twice: 2 and 3), pixel (1,0) never rises above w0.
  auto     image = MakeImage<FloatImage>(2, 1, 4, [](int x, int, int z) {
    if (x == 1)
      return -5.0f;
    const float profile[] = { 1, 3, 9, 9 };
    return profile[z];
  });
  GreyView view;
  view.SetImage(image);
  auto overlay = MakeLabels(image);
  overlay->SetPixel({ { 0, 0, 2 } }, 1);
  overlay->SetPixel({ { 1, 0, 0 } }, 2);
  view.SetOverlay(overlay);
  view.SetIntensityWindowingMin(0);
  view.SetIntensityWindowingMax(9);
  view.SelectSlice(0);
  view.ImageMode(itk::IMG_MIP);
  // For a tie, the first depth reached wins: 9 occurs at z 2 and z 3, and 2 is kept.
  EXPECT_EQ(view.m_DepthBuffer[0], 2);
  EXPECT_EQ(view.Grey(0, 0), 255);
  EXPECT_EQ(view.m_DepthBuffer[1], 0);
  EXPECT_EQ(view.Grey(1, 0), 0);
  // Label 1 (red) at the depth of the maximum, label 2 (yellow) at depth 0 of the black pixel.
  const unsigned char * o = view.m_OverlayBuffer.data();
  EXPECT_EQ(o[0], 255);
  EXPECT_EQ(o[1], 0);
  EXPECT_EQ(o[4], 255);
  EXPECT_EQ(o[5], 255);
}

TEST(SliceRendering, LabelOverlayUsesTheOverlayTableAndOpacity)
{
  auto     image = MakeEncoded(16, 16, 1);
  GreyView view;
  view.SetImage(image);
  // Each label from 0 to 255 occurs once, at the pixel with index x + 16y.
  auto overlay = MakeImage<LabelImage>(16, 16, 1, [](int x, int y, int) { return x + 16 * y; }); // labels 0..255
  view.SetOverlay(overlay);
  view.SetOverlayOpacity(0.7f);
  const unsigned char * o = view.m_OverlayBuffer.data();
  auto                  entryByte = [&](unsigned e, char c) {
    return static_cast<unsigned char>(view.m_OverlayColorTable->GetColorComponent(e, c) * 255.0f);
  };
  EXPECT_EQ(o[0] + o[1] + o[2] + o[3], 0) << "label 0 is transparent";
  for (int label = 1; label < 256; ++label)
  {
    // Labels 1 to 31 use entry label - 1. Every label from 32 up shares the last entry, 31.
    const unsigned        e = label <= 31 ? label - 1 : 31;
    const unsigned char * px = o + 4 * label;
    ASSERT_EQ(px[0], entryByte(e, 'r')) << "label " << label;
    ASSERT_EQ(px[1], entryByte(e, 'g')) << "label " << label;
    ASSERT_EQ(px[2], entryByte(e, 'b')) << "label " << label;
    // Alpha is the opacity times 255, truncated: 0.7 × 255 = 178.5, which gives 178.
    ASSERT_EQ(px[3], 178) << "label " << label;
  }
  EXPECT_EQ(o[4 * 1 + 0], 255);   // label 1: entry 0, red
  EXPECT_EQ(o[4 * 200 + 0], 255); // entry 31: (1, 0.8, 0.7)
  // 0.8 × 255 = 204, and 0.7 × 255 = 178.5, which truncates to 178.
  EXPECT_EQ(o[4 * 200 + 1], 204);
  EXPECT_EQ(o[4 * 200 + 2], 178);
}

TEST(SliceRendering, FloatOverlayCarriesPackedColours)
{
  // The float overlay belongs to the views of packed colours.
  struct FloatOverlayView : itk::GLSliceView<float, float>
  {
    FloatOverlayView()
        : itk::GLSliceView<float, float>(0, 0, 64, 64)
    {}
    using itk::GLSliceView<float, float>::m_OverlayBuffer;
  };
  auto             image = MakeEncoded(2, 1, 1);
  FloatOverlayView view;
  view.SetInputImage(image);
  auto          overlay = MakeImage<FloatImage>(2, 1, 1, [](int, int, int) { return 0.0f; });
  unsigned char packed[4] = { 10, 20, 30, 200 };
  float         f;
  // The float's four bytes are the overlay colour: red, green, blue and alpha, in that order.
  std::memcpy(&f, packed, 4);
  overlay->SetPixel({ { 1, 0, 0 } }, f);
  view.SetInputOverlay(overlay);
  view.m_OverlayOpacity = 0.5f;
  view.update();
  const auto & buffer = view.m_OverlayBuffer;
  // The 0.0f pixel has all bytes zero, and it is left transparent.
  EXPECT_EQ(buffer[0] + buffer[1] + buffer[2] + buffer[3], 0);
  EXPECT_EQ(buffer[4], 10);
  EXPECT_EQ(buffer[5], 20);
  EXPECT_EQ(buffer[6], 30);
  // The alpha byte is scaled by the opacity: 200 × 0.5 = 100.
  EXPECT_EQ(buffer[7], 100);
}

TEST(SliceRendering, ColourModeUsesEntryBelowTheScaledValue)
{
  // Colour range 0 to 1 is split into 62 steps, and the entry used is floor(62v) - 1. So 0.5/62 is
  // below one step (black), 1/62 and 1.5/62 give entry 0, 0.5 gives 31 - 1 = 30, and 1.0 gives 61.
  // The value 7 is capped at 61.
  const float values[] = { 0.5f / 62, 1.0f / 62, 1.5f / 62, 0.5f, 1.0f, 7.0f, -1.0f };
  auto        image = MakeImage<FloatImage>(7, 1, 1, [&](int x, int, int) { return values[x]; });
  GreyView    view;
  view.SetImage(image);
  view.m_UseColorTable = true;
  view.SetColorMin(0);
  view.SetColorMax(1);
  auto rgb = [&](int x) { return &view.m_ColorBuffer[3 * x]; };
  auto entry = [&](unsigned e, int c) {
    return static_cast<unsigned char>(255 * view.m_ColorTable->GetColorComponent(e, "rgb"[c]));
  };
  EXPECT_EQ(rgb(0)[0] + rgb(0)[1] + rgb(0)[2], 0) << "below one step: black";
  EXPECT_EQ(rgb(6)[0] + rgb(6)[1] + rgb(6)[2], 0) << "negative: black";
  for (int c = 0; c < 3; ++c)
  {
    EXPECT_EQ(rgb(1)[c], entry(0, c));
    EXPECT_EQ(rgb(2)[c], entry(0, c));
    EXPECT_EQ(rgb(3)[c], entry(30, c));
    EXPECT_EQ(rgb(4)[c], entry(61, c));
    EXPECT_EQ(rgb(5)[c], entry(61, c));
  }
  // 0.5625 × 255 = 143.4, which truncates to 143.
  EXPECT_EQ(rgb(4)[0], 143); // last FA entry (0.5625, 0, 0)

  // With the colour range empty, every value is black.
  view.SetColorMax(0); // empty range
  for (int x = 0; x < 7; ++x)
    EXPECT_EQ(rgb(x)[0] + rgb(x)[1] + rgb(x)[2], 0);
}

TEST(SliceRendering, ChangeColorTablePicksTheTableAndUnknownValuesGiveFA)
{
  GreyView view;
  struct Case
  {
    int      arg;
    unsigned entries;
    float    r5, g5, b5; // entry 5
  };
  // Argument 7 is not a known table and gets the same table as argument 0.
  const Case cases[] = {
    { 0, 62, 0, 0, 0.875f }, { 1, 32, 0, 1, 0 }, { 3, 62, 0.702f, 0, 0.502f }, { 7, 62, 0, 0, 0.875f }
  };
  for (const Case & c : cases)
  {
    view.ChangeColorMode(c.arg);
    EXPECT_EQ(view.m_ColorTable->GetNumberOfColors(), c.entries) << c.arg;
    EXPECT_FLOAT_EQ(view.m_ColorTable->GetColorComponent(5, 'r'), c.r5) << c.arg;
    EXPECT_FLOAT_EQ(view.m_ColorTable->GetColorComponent(5, 'g'), c.g5) << c.arg;
    EXPECT_FLOAT_EQ(view.m_ColorTable->GetColorComponent(5, 'b'), c.b5) << c.arg;
  }
  view.ChangeColorMode(2);
  // Argument 2 gives the table whose colour names start with "Heat".
  EXPECT_EQ(view.m_ColorTable->GetColorName(5).substr(0, 4), "Heat");
}
