// The pixel modules of DicomPixelModules.h read through the reader program as the window reads them: on
// the DICOM row of "Open Scalar", the registry's road and the series road, each with the workstation's
// rule, or refused in words. In place GDCM asserted on some (the reader died: "the DICOM reader stopped
// on it, so the file is damaged") and read others with values no file holds.
#include "reading/ReadFiles.h"

#include "../testing/TestSupport.h"
#include "../workspace/DicomPixelModules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kelvix::reading::ImagePlugin;
using kelvixtest::ExceptionText;

std::vector<double>
Values(const ScalarImageType & image)
{
  return std::vector<double>(image.GetBufferPointer(),
                             image.GetBufferPointer() + image.GetLargestPossibleRegion().GetNumberOfPixels());
}

// Each of `rows` read through the reader on every road as it says, or refused in its words.
void
ReadEachThroughTheReader(const std::vector<pixelmodules::Row> & rows)
{
  kelvixtest::ScratchDir scratch("kelvix-dicom-pixel-modules");
  for (const pixelmodules::Row & row : rows)
  {
    SCOPED_TRACE(row.what);
    const fs::path folder = scratch / "series";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string file = (folder / "layout.dcm").string();
    row.Write(file);
    const struct
    {
      const char *                                  road;
      std::function<ScalarImageType::Pointer(void)> read;
    } roads[] = {
      { "DICOM row",
        [&] {
          return kelvix::reading::ReadImageThroughReader<ScalarImageType>(file, ImagePlugin::Row(7), 1, nullptr);
        } },
      { "registry",
        [&] {
          return kelvix::reading::ReadImageThroughReader<ScalarImageType>(file, ImagePlugin::Registry(), 1, nullptr);
        } },
      { "series", [&] { return kelvix::reading::ReadFirstDicomSeriesThroughReader(folder.string(), 1, nullptr); } },
    };
    for (const auto & road : roads)
    {
      SCOPED_TRACE(road.road);
      std::vector<double> read;
      EXPECT_EQ(ExceptionText([&] { read = Values(*road.read()); }), row.Refusal(file));
      if (row.refusal.empty())
      {
        EXPECT_EQ(read, row.Expected());
      }
    }
  }
}
} // namespace

TEST(DicomPixelModules, EachReadsThroughTheReaderByTheWorkstationsRuleOrIsRefusedInWords)
{
  ReadEachThroughTheReader(pixelmodules::Rows());
}

// Samples of every word size whose bits above the bits stored are set, and 16-bit samples of a
// big-endian data set written as bytes, read through the reader with the values of their bits stored;
// pixel module values of one byte are refused giving their length.
TEST(DicomPixelModules, EveryWordSizeReadsThroughTheReaderWithTheValuesOfItsBitsStoredAlone)
{
  ReadEachThroughTheReader(pixelmodules::StoredBitsRows());
  ReadEachThroughTheReader(pixelmodules::OneByteRows());
}
