// The viewers' colour tables and fixed texts.
#include "sliceview/itkSliceViewColorTables.h"
#include "sliceview/SliceViewTypes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
itk::ColorTable<float>::Pointer
Heat(unsigned n)
{
  // A heat table of n entries gives every entry a known colour, so entries a fill leaves alone can
  // be compared against a fresh one.
  auto table = itk::ColorTable<float>::New();
  table->UseHeatColors(n);
  return table;
}

void
ExpectColor(itk::ColorTable<float> * table, unsigned e, float r, float g, float b, const char * name)
{
  EXPECT_FLOAT_EQ(table->GetColorComponent(e, 'r'), r) << "entry " << e;
  EXPECT_FLOAT_EQ(table->GetColorComponent(e, 'g'), g) << "entry " << e;
  EXPECT_FLOAT_EQ(table->GetColorComponent(e, 'b'), b) << "entry " << e;
  EXPECT_EQ(table->GetColorName(e), name) << "entry " << e;
}
} // namespace

TEST(SliceViewColorTables, FARampRunsFromDarkBlueToDarkRed)
{
  auto table = Heat(62);
  itk::FillFAColorTable(table);
  // Filling keeps the table's size at 62.
  EXPECT_EQ(table->GetNumberOfColors(), 62u);
  ExpectColor(table, 0, 0, 0, 0.5625f, "undef");
  ExpectColor(table, 8, 0, 0.0625f, 1, "undef");
  ExpectColor(table, 16, 0, 0.5625f, 1, "undef");
  ExpectColor(table, 17, 0, 0.6875f, 1, "undef");
  ExpectColor(table, 23, 0.0625f, 1, 0.9375f, "undef");
  ExpectColor(table, 38, 1, 1, 0, "undef");
  ExpectColor(table, 54, 1, 0, 0, "undef");
  ExpectColor(table, 61, 0.5625f, 0, 0, "undef");
}

TEST(SliceViewColorTables, FillsStopAtTheTableSizeAndKeepTheRest)
{
  auto rois = Heat(32);
  // With 32 entries, the fill stops at entry 31.
  itk::FillROISColorTable(rois);
  ExpectColor(rois, 0, 1, 0, 0, "rojo");
  ExpectColor(rois, 15, 0.6f, 0.1f, 0.1f, "marron oscuro?");
  ExpectColor(rois, 31, 1, 0.8f, 0.7f, "undef");

  auto overlay = Heat(33);
  itk::FillROISColorTable(overlay);
  ExpectColor(overlay, 32, 0.3f, 0.6f, 0.6f, "undef");

  auto discrete = Heat(70);
  auto reference = Heat(70);
  itk::FillQWERTYColorTable(discrete);
  ExpectColor(discrete, 5, 0.702f, 0, 0.502f, "undef");
  ExpectColor(discrete, 63, 0.031f, 0, 0.031f, "undef");
  // The QWERTY fill covers entries 0..63, so in a 70-entry table, entries 64..69 must still equal
  // a fresh heat table of the same size.
  for (unsigned e = 64; e < 70; ++e)
    ExpectColor(discrete,
                e,
                reference->GetColorComponent(e, 'r'),
                reference->GetColorComponent(e, 'g'),
                reference->GetColorComponent(e, 'b'),
                reference->GetColorName(e).c_str());

  auto empty = itk::ColorTable<float>::New();
  itk::FillQWERTYColorTable(empty);
  // The fill does not grow an empty table.
  EXPECT_EQ(empty->GetNumberOfColors(), 0u);
}

TEST(SliceViewTexts, NameTablesAndHelpTextAreAsUsersKnowThem)
{
  EXPECT_STREQ(itk::ImageModeTypeName[itk::IMG_DX], "Deriv-X");
  EXPECT_STREQ(itk::ImageModeTypeName[itk::IMG_COLOR], "Color");
  EXPECT_STREQ(itk::IWModeTypeName[itk::CLIP_FLIP], "Flip");

  const std::string & help = itk::SliceViewHelpText;
  // Size and line count are pinned, so any edit to the help text shows here.
  EXPECT_EQ(help.size(), 1768u);
  std::istringstream lines(help);
  std::string        line;
  int                count = 0;
  while (std::getline(lines, line))
  {
    ++count;
    // For an empty line, line[0] is the terminating null character, so a blank line fails the
    // check instead of reading out of range.
    EXPECT_EQ(line[0], ' ') << "line " << count;
  }
  EXPECT_EQ(count, 57);
  EXPECT_EQ(help.substr(help.size() - 4), "\n \n ") << "two lines of one blank, the last without a line feed";
  // The space before the line feed and the three leading spaces are part of the text as users see
  // it.
  EXPECT_NE(help.find("one 2D slice or \n"), std::string::npos);
  EXPECT_NE(help.find("   < , - View the previous slice\n"), std::string::npos);
}
