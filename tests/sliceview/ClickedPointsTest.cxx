// Clicked points, disc painting, boxes and the points file.
#include "SliceViewTestUtils.h"
#include "../testing/ProgramScratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

using namespace sliceview_test;

namespace
{

std::string
TempPath(const char * name)
{
  // Every path lands in the program's scratch folder, so tests never write next to the sources.
  return (kelvixtest::ProgramScratch() / name).string();
}

std::string
ReadAll(const std::string & path)
{
  std::ifstream      in(path);
  std::ostringstream text;
  // Streaming the whole buffer reads the file as one string; a missing file gives an empty string.
  text << in.rdbuf();
  return text.str();
}

void
WriteAll(const std::string & path, const std::string & text)
{
  // Binary mode writes each "\n" as a single byte, so the tests control the exact bytes the loader
  // sees.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::vector<float>>
Positions(const std::list<ClickedPoint> & points)
{
  // Keeps the list's order, front first, so expected vectors read newest point first.
  std::vector<std::vector<float>> out;
  for (const auto & p : points)
    out.push_back({ p.x, p.y, p.z });
  return out;
}

} // namespace

TEST(ClickedPoints, ASingleClickIsClampedAndReadsTheTruncatedVoxel)
{
  GreyView view;
  auto     image = MakeEncoded(4, 12, 6);
  view.SetImage(image);
  view.ChangeActiveClass(3);
  // The callback is a capture-less lambda turned into a function pointer, so it can reach only
  // statics and the tag passed through arg.
  static std::vector<float> calls;
  calls.clear();
  static float tag = 42;
  view.ClickSelectCallBack(
    [](float x, float y, float z, float value, int cls, void * arg) {
      calls.insert(calls.end(), { x, y, z, value, static_cast<float>(cls), *static_cast<float *>(arg) });
    },
    &tag);
  // x = -3.2 clamps to 0 while y = 10.7 and z = 5 stay inside 4 x 12 x 6; the value comes from the
  // truncated voxel (0, 10, 5), yet the point keeps y = 10.7 unrounded.
  view.clickSelect(-3.2f, 10.7f, 5);
  ASSERT_EQ(view.m_ClickedPoints.size(), 1u);
  const ClickedPoint & p = view.m_ClickedPoints.front();
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 10.7f);
  EXPECT_EQ(p.z, 5.0f);
  EXPECT_EQ(p.value, Encode(0, 10, 5));
  EXPECT_EQ(p.classValue, 3);
  EXPECT_EQ(calls, (std::vector<float>{ 0, 10.7f, 5, Encode(0, 10, 5), 3, 42 }));
}

TEST(ClickedPoints, ABallOfPointsSkipsVoxelsOutsideTheVolume)
{
  GreyView view;
  view.SetImage(MakeEncoded(5, 5, 5));
  view.m_ClickRadius = 1;
  view.clickSelect(0, 0, 0);
  // Radius 1 at the corner has seven candidates in the ball, of which only the four with no
  // negative coordinate lie inside the volume.
  EXPECT_EQ(Positions(view.m_ClickedPoints),
            (std::vector<std::vector<float>>{ { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, 0 } }));
  EXPECT_EQ(view.m_ClickedPoints.front().value, Encode(1, 0, 0));

  view.m_ClickedPoints.clear();
  // A negative radius yields no candidates at all, so the list stays empty.
  view.m_ClickRadius = -1;
  view.clickSelect(2, 2, 2);
  EXPECT_TRUE(view.m_ClickedPoints.empty());
}

TEST(ClickedPoints, TheLimitDropsTheOldestOncePerClick)
{
  GreyView view;
  view.SetImage(MakeEncoded(5, 5, 5));
  view.m_MaxClickedPoints = 3;
  // Four single clicks with a limit of 3 drop the first, leaving the newest three at the front.
  for (float x : { 0.f, 1.f, 2.f, 3.f })
    view.clickSelect(x, 0, 0);
  EXPECT_EQ(Positions(view.m_ClickedPoints),
            (std::vector<std::vector<float>>{ { 3, 0, 0 }, { 2, 0, 0 }, { 1, 0, 0 } }));
  view.m_ClickRadius = 1;
  view.clickSelect(2, 2, 2);
  // The 7-voxel ball drops only one old point, so 3 - 1 + 7 = 9 are left.
  EXPECT_EQ(view.m_ClickedPoints.size(), 2u + 7);
  view.m_ClickRadius = 0;
  view.clickSelect(4, 4, 4);
  EXPECT_EQ(view.m_ClickedPoints.size(), 10u) << "above the limit nothing is removed";
}

TEST(ClickedPoints, PaintingWritesTheDiscAndNothingElse)
{
  GreyView view;
  auto     image = MakeEncoded(6, 6, 4);
  view.SetImage(image);
  auto overlay = MakeLabels(image);
  view.SetOverlay(overlay);

  // The position truncates to (0, 0, 2); with radius 2, the disc in slice 2 clipped to
  // non-negative x and y covers (0,0), (1,0), (2,0), (0,1), (1,1) and (0,2), six voxels.
  view.SetBuble(0.7f, 0.2f, 2.9f, 2, 5);
  int count = 0;
  for (unsigned z = 0; z < 4; ++z)
    for (unsigned y = 0; y < 6; ++y)
      for (unsigned x = 0; x < 6; ++x)
      {
        const bool inDisc = z == 2 && x * x + y * y <= 4;
        EXPECT_EQ(overlay->GetPixel({ { x, y, z } }), inDisc ? 5 : 0) << x << "," << y << "," << z;
        count += inDisc;
      }
  EXPECT_EQ(count, 6);

  // A disc in the middle has (2r+1)^2 candidates, 13 of them within radius 2.
  view.SetBuble(3, 3, 1, 2, 300);
  int inner = 0;
  for (unsigned y = 0; y < 6; ++y)
    for (unsigned x = 0; x < 6; ++x)
      inner += overlay->GetPixel({ { x, y, 1 } }) == 44; // 300 keeps its low eight bits
  EXPECT_EQ(inner, 13);

  // In the slices across x the disc still lies in the first two axes' plane.
  view.SetOrientation(0);
  view.SetBuble(4, 4, 3, 0, 9);
  // Radius 0 paints just the voxel under the position.
  EXPECT_EQ(overlay->GetPixel({ { 4, 4, 3 } }), 9);

  // Nothing for a negative radius, a position outside, or not-a-number.
  auto before = std::vector<unsigned char>(overlay->GetBufferPointer(), overlay->GetBufferPointer() + 6 * 6 * 4);
  view.SetBuble(1, 1, 1, -1, 8);
  // z = 7 lies past the volume's 4 slices.
  view.SetBuble(1, 1, 7, 1, 8);
  view.SetBuble(std::numeric_limits<float>::quiet_NaN(), 1, 1, 1, 8);
  EXPECT_EQ(before, std::vector<unsigned char>(overlay->GetBufferPointer(), overlay->GetBufferPointer() + 6 * 6 * 4));
}

TEST(ClickedPoints, PaintingWithoutAnOverlayPaintsNothingButUpdates)
{
  GreyView view;
  view.SetImage(MakeEncoded(3, 3, 1));
  view.SetBuble(1, 1, 0, 1, 4);
  EXPECT_FALSE(view.m_OverlayValid);
  // Voxel (2, 2) holds the largest encoded value of the 3 x 3 x 1 image, so a rendered slice shows
  // it as 255.
  EXPECT_EQ(view.Grey(2, 2), 255) << "the slice was rendered: the largest voxel is white";
}

TEST(ClickedPoints, ABoxSpansPressAndRelease)
{
  GreyView view;
  view.SetImage(MakeEncoded(5, 5, 5));
  // The preset minimum lies above the new corner in x, so boxMax must swap the two to keep min
  // below max on each axis.
  view.m_BoxMin[0] = 4, view.m_BoxMin[1] = 1, view.m_BoxMin[2] = 2;
  view.boxMax(1, 3, 2);
  EXPECT_EQ(view.m_BoxMin[0], 1);
  EXPECT_EQ(view.m_BoxMax[0], 4);
  EXPECT_EQ(view.m_BoxMin[1], 1);
  EXPECT_EQ(view.m_BoxMax[1], 3);
}

TEST(ClickedPointsFile, WritesOneLinePerPointNewestFirstAndReadsThemBackReversed)
{
  const std::string path = TempPath("points.txt");
  GreyView          view;
  view.m_ClickedPoints = { ClickedPoint(12.5f, 40, 17, 103.25, 2), ClickedPoint(1.0f / 3, 0.00001f, 7, -2e6, -4) };
  ASSERT_TRUE(view.saveClickedPointsStored(path));
  // Fields are x y z value class, printed with six significant digits: 1/3 becomes 0.333333 and
  // -2e6 becomes -2e+06.
  EXPECT_EQ(ReadAll(path), "12.5 40 17 103.25 2\n0.333333 1e-05 7 -2e+06 -4\n");

  view.loadClickedPoints(path);
  ASSERT_EQ(view.m_ClickedPoints.size(), 2u);
  // Loading reverses the file, so the last line, the second point written, is at the front.
  const ClickedPoint & b = view.m_ClickedPoints.front();
  const ClickedPoint & a = view.m_ClickedPoints.back();
  EXPECT_FLOAT_EQ(b.x, 0.333333f);
  EXPECT_FLOAT_EQ(b.y, 1e-5f);
  EXPECT_EQ(b.value, -2e6);
  EXPECT_EQ(b.classValue, -4);
  EXPECT_EQ(a.x, 12.5f);
  EXPECT_EQ(a.y, 40.0f);
  EXPECT_EQ(a.z, 17.0f);
  EXPECT_EQ(a.value, 103.25);
  EXPECT_EQ(a.classValue, 2);
  std::remove(path.c_str());
}

TEST(ClickedPointsFile, ReadingStopsAtTheFirstLineItCannotRead)
{
  const std::string path = TempPath("partial.txt");
  GreyView          view;
  struct Case
  {
    const char * text;
    size_t       points;
    int          lastClass;
  };
  const Case cases[] = {
    { "1 2 3 4 5", 1, 5 },                                   // no final line feed
    { "1 2 3 4 5\n6 7 8 0.000123456 9\n1 1 1 1 1\n", 1, 5 }, // an 11-character field ends reading
    { "1 2 3 4 5\n1 2 3 1.23457e+06 6\n", 1, 5 },            // the writer's form of 1234567
    { "1 2 3 4 5\n6 7 8", 1, 5 },                            // end of file inside a line
    { "1 2 3 4 5\nx y z w 6\n", 2, 6 },                      // unparsable numbers read as 0
    { "", 0, 0 },
  };
  for (const Case & c : cases)
  {
    WriteAll(path, c.text);
    // The list starts with three points each time, so every case also shows that loading replaces
    // what was there.
    view.m_ClickedPoints = { ClickedPoint(), ClickedPoint(), ClickedPoint() };
    view.loadClickedPoints(path);
    ASSERT_EQ(view.m_ClickedPoints.size(), c.points) << c.text;
    if (c.points > 0)
    {
      EXPECT_EQ(view.m_ClickedPoints.front().classValue, c.lastClass) << c.text;
    }
  }
  // The final case, an empty file, leaves the list empty.
  EXPECT_EQ(view.m_ClickedPoints.size(), 0u);
  view.m_ClickedPoints = { ClickedPoint(1, 2, 3, 4, 2) };
  view.loadClickedPoints(path + ".missing");
  EXPECT_TRUE(view.m_ClickedPoints.empty()) << "an unreadable file still empties the list";
  // A folder that cannot be opened makes the save return false.
  EXPECT_FALSE(view.saveClickedPointsStored("/nonexistent-dir/points.txt"));
  std::remove(path.c_str());
}

TEST(ClickedPoints, TheColourViewRecordsTheRedChannelWithClassZero)
{
  ColorView view;
  auto      image = MakeImage<RGBImage>(4, 4, 3, [](int x, int y, int z) {
    itk::RGBPixel<float> c;
    c[0] = 0.2f + x, c[1] = 0.5f + y, c[2] = 1.0f + z;
    return c;
  });
  view.SetInputImage(image);
  view.ChangeActiveClass(5);
  view.m_ClickRadius = 2;
  // x = 1.5 truncates to voxel 1, whose red is 0.2 + 1 = 1.2; the colour view records one point
  // despite radius 2 and stores class 0 despite active class 5.
  view.clickSelect(1.5f, 2, 1);
  ASSERT_EQ(view.m_ClickedPoints.size(), 1u);
  EXPECT_FLOAT_EQ(view.m_ClickedPoints.front().value, 1.2f);
  EXPECT_EQ(view.m_ClickedPoints.front().classValue, 0);
  // Blue at slice z = 1 is 1.0 + 1 = 2.0.
  EXPECT_FLOAT_EQ(view.m_ClickedColor[2], 2.0f);
}
