// Files of other formats that begin as a DICOM file without the preamble may (an element of group 0002
// or 0008, or "DICM" at the first byte): the registry's DICOM plug-in asks whether they are DICOM, and
// GDCM, reading them from their first byte in one way after another, asserted on a length past the
// end of the file or set aside gigabytes one declared. They are not DICOM: the road refuses them in
// its own format's words. A DICOM slice without its preamble still reads as the slice does.
#include "workspace/ImageFiles.h"

#include <gtest/gtest.h>

#include "../testing/ChildText.h"
#include "../testing/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::ScratchDir;
using kelvixtest::WriteFile;

std::string
Bytes(std::initializer_list<unsigned char> bytes)
{
  return std::string(bytes.begin(), bytes.end());
}

// What "Open Scalar" with format row `row` says of `file`: read in a child process, so that a probe
// that hands the file to GDCM again ends the child, not the test ("" when the file was read).
std::string
OpenScalarSays(const std::string & file, int row)
{
  const std::string said = kelvixtest::TextOfAChild([&] {
    const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(row);
    const std::string                text =
      ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, format.io, 1, nullptr, format.formatName); });
    return "said:" + text;
  });
  return said.rfind("said:", 0) == 0 ? said.substr(5) : "the read ended the process";
}

std::uint32_t
Little32(const std::string & bytes, std::size_t at)
{
  std::uint32_t value = 0;
  for (unsigned k = 0; k < 4; ++k)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return value;
}
} // namespace

TEST(NotDicomFiles, FilesThatBeginAsDicomWithoutThePreambleAreRefusedInTheirOwnFormatsWords)
{
  ScratchDir        dir("kelvix-not-dicom");
  const std::string notVOL = " is not a Kretz VOL file, or it is damaged: ";
  const struct
  {
    const char * what;
    std::string  bytes;
    int          row; // 2 "VOL", 8 "VTK": the registry's roads
    std::string  message;
  } cases[] = {
    { "a group 0002 element whose implicit length runs past the end",
      Bytes({ 0x02, 0x00, 0x0a, 0x02, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x0a, 0x2f }),
      2,
      notVOL + "it is shorter than the 16 bytes of the Kretz identifier" },
    { "a group 0002 element before the Kretz identifier",
      Bytes({ 0x02, 0x00, 0x00, 0x00 }) + "ZFILE q.0    F\x01LZI",
      2,
      notVOL + "it does not begin with the Kretz identifier \"KRETZFILE 1.0\"" },
    { "an explicit group 0008 element whose value runs past the end",
      Bytes({ 0x08, 0x00, 0x00, 0x31, 'O', 'B', 'p', '.', 0x7e, 0x00, 0x00, 0x00, 0x20, 0x50 }) + std::string(16, '\0'),
      8,
      " is not a VTK file, or it is damaged" },
    { "an explicit meta group without a transfer syntax, then text",
      Bytes({ 0x02, 0x00, 0x00, 0x00, 'U', 'L', 0x04, 0x00, 0x08, 0x00, 0x00, 0x00 }) + "# vtk DataFile Version 3.0\n",
      8,
      " is not a VTK file, or it is damaged" },
    { "\"DICM\" at the first byte, then a MetaImage header",
      std::string("DICMOB\0\x82", 8) + "pe = Image\nElementDataFile = LOCAL\n" + std::string(16, '\xff'),
      2,
      notVOL + "it does not begin with the Kretz identifier \"KRETZFILE 1.0\"" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "file";
    WriteFile(file, c.bytes);
    EXPECT_EQ(OpenScalarSays(file, c.row), file + c.message);
  }
}

// The CT slice without its preamble and "DICM" (its file meta information first), and its data set
// alone (an element of group 0008 first), read on the DICOM row as the slice itself does.
TEST(NotDicomFiles, DicomSlicesWithoutThePreambleStillRead)
{
  ScratchDir        dir("kelvix-not-dicom");
  const std::string slice = ReadFile(std::string(KELVIX_TEST_DATA_DIR) + "/dicom/ct/1.dcm");
  ASSERT_EQ(slice.substr(128, 4), "DICM");
  const std::size_t dataSet = 144 + Little32(slice, 140);
  const std::string whole = dir / "whole.dcm";
  WriteFile(whole, slice);
  const auto read = [](const std::string & file) {
    const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(7);
    return kelvix::ReadImage<ScalarImageType>(file, format.io, 1, nullptr, format.formatName);
  };
  const ScalarImageType::Pointer expected = read(whole);
  const struct
  {
    const char * what;
    std::string  bytes;
    char         group; // of the first element
  } cases[] = { { "file meta information first", slice.substr(132), 0x02 },
                { "data set alone", slice.substr(dataSet), 0x08 } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.bytes.substr(0, 2), std::string({ c.group, '\0' }));
    const std::string file = dir / "slice.dcm";
    WriteFile(file, c.bytes);
    ScalarImageType::Pointer volume;
    ASSERT_EQ(ExceptionText([&] { volume = read(file); }), "");
    ASSERT_EQ(volume->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
    EXPECT_EQ(volume->GetSpacing(), expected->GetSpacing());
    EXPECT_EQ(volume->GetOrigin(), expected->GetOrigin());
    const std::size_t n = expected->GetLargestPossibleRegion().GetNumberOfPixels();
    EXPECT_TRUE(std::equal(expected->GetBufferPointer(), expected->GetBufferPointer() + n, volume->GetBufferPointer()));
  }
}
