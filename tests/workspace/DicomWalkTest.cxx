// DICOM files in the layouts the element walk follows before GDCM sees them, as GDCM reads them: with
// and without the preamble (the file meta information first, or the data set alone), in explicit and
// implicit little endian and in big endian, with a file meta information of implicit elements, a
// deflated data set, JPEG frames. Sound ones read with the values pydicom and dcmtk read, padded with
// zeros or not, on the DICOM row, as a series and as a DWI folder; damaged ones are refused naming the
// file and the cause, never handed to GDCM, which asserts on some and reads others wrong.
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../formats/dicom/GEDicomSlice.h"
#include "../testing/DicomEdits.h"
#include "../testing/GzipBytes.h"
#include "../testing/TestSupport.h"
#include "DicomReads.h"

namespace
{
namespace fs = std::filesystem;

using dicomreads::CTValue;
using dicomreads::DicomData;
using dicomreads::ExpectSameVoxels;
using dicomreads::OpenOnTheDicomRow;
using dicomreads::ReadSeriesQuietly;
using kelvixtest::DicomShorts;
using kelvixtest::EditDicom;
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-dicom-walk")
  {}
};

std::uint32_t
Number(const std::string & bytes, std::size_t at, int n)
{
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

std::string
Little(std::uint32_t value, int n)
{
  std::string bytes;
  for (int i = 0; i < n; ++i)
    bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

// The file meta information of a file with the preamble (explicit little endian), element by element.
struct MetaElement
{
  std::uint16_t element;
  std::string   vr;
  std::string   value;
};
std::vector<MetaElement>
MetaOf(const std::string & file, std::size_t & dataSet)
{
  std::vector<MetaElement> meta;
  std::size_t              at = 132;
  while (Number(file, at, 2) == 0x0002)
  {
    const std::string vr = file.substr(at + 4, 2);
    const bool        wide = vr == "OB" || vr == "OW" || vr == "UN" || vr == "SQ" || vr == "UT";
    const std::size_t header = wide ? 12 : 8;
    const std::size_t length = wide ? Number(file, at + 8, 4) : Number(file, at + 6, 2);
    meta.push_back({ static_cast<std::uint16_t>(Number(file, at + 2, 2)), vr, file.substr(at + header, length) });
    at += header + length;
  }
  dataSet = at;
  return meta;
}

// `file` with its file meta information written again, as implicit elements or not, its Transfer
// Syntax UID `syntax` when one is given (as it stands: no padding is added), its group length counted.
std::string
WithMeta(const std::string & file, bool implicit, const std::string & syntax = std::string())
{
  std::size_t              dataSet = 0;
  std::vector<MetaElement> meta = MetaOf(file, dataSet);
  std::string              elements;
  for (MetaElement & e : meta)
  {
    if (e.element == 0x0010 && !syntax.empty())
      e.value = syntax;
    if (e.element == 0x0000)
      continue;
    const bool wide = e.vr == "OB" || e.vr == "OW" || e.vr == "UN";
    elements += Little(0x0002, 2) + Little(e.element, 2) +
                (implicit ? Little(static_cast<std::uint32_t>(e.value.size()), 4)
                          : e.vr + (wide ? std::string(2, '\0') + Little(static_cast<std::uint32_t>(e.value.size()), 4)
                                         : Little(static_cast<std::uint32_t>(e.value.size()), 2))) +
                e.value;
  }
  const std::string groupLength = Little(0x0002, 2) + Little(0, 2) + (implicit ? Little(4, 4) : "UL" + Little(4, 2)) +
                                  Little(static_cast<std::uint32_t>(elements.size()), 4);
  return file.substr(0, 132) + groupLength + elements + file.substr(dataSet);
}

// The file meta information first (the preamble and "DICM" left out), or the data set alone.
std::string
WithoutThePreamble(const std::string & file, bool meta)
{
  std::size_t dataSet = 0;
  MetaOf(file, dataSet);
  return file.substr(meta ? 132 : dataSet);
}

// The CT slice 1 as dcmtk's dcmconv writes it deflated (+td): its file meta information, and its data
// set deflated again from `dataSet(inflated data set)`.
std::string
DeflatedCT(const std::function<std::string(const std::string &)> & dataSet)
{
  const std::string plain = ReadFile(DicomData("ct/1.dcm"));
  std::size_t       start = 0;
  MetaOf(plain, start);
  std::size_t deflatedStart = 0;
  MetaOf(ReadFile(DicomData("other/ct-1-deflated.dcm")), deflatedStart);
  return ReadFile(DicomData("other/ct-1-deflated.dcm")).substr(0, deflatedStart) +
         kelvixtest::RawDeflate(dataSet(plain.substr(start)));
}

} // namespace

// DICOM slices without the preamble and "DICM", as pydicom writes them without a preamble and dcmtk's
// dcmconv -F writes the data set alone (explicit and implicit little endian, big endian), followed by
// zeros or not: GDCM asserted on 4 to 7 zeros of them and refused 13 ("GDCM cannot read its image").
// The zeros are padding, with the preamble or without: each reads on the DICOM row with the values of
// the file itself; so does a slice larger than the walk's window, a series of them, and a GE DWI folder
// of them.
TEST(DicomWalk, SlicesWithoutThePreamblePaddedWithZerosReadOnEveryRoad)
{
  ScratchDir dir;
  for (const char * source : { "ct/1.dcm", "mr/1.dcm", "other/ct-1-big-endian.dcm" })
    for (const bool meta : { true, false })
      for (const std::size_t zeros : { 0, 3, 4, 6, 13, 100 })
      {
        SCOPED_TRACE(std::string(source) + (meta ? ", file meta information first, " : ", data set alone, ") +
                     std::to_string(zeros) + " zeros");
        const std::string file = dir / "slice.dcm";
        WriteFile(file, WithoutThePreamble(ReadFile(DicomData(source)), meta) + std::string(zeros, '\0'));
        ScalarImageType::Pointer volume;
        ASSERT_EQ(ExceptionText([&] { volume = OpenOnTheDicomRow(file); }), "");
        ExpectSameVoxels(volume.GetPointer(), OpenOnTheDicomRow(DicomData(source)).GetPointer());
      }
  EXPECT_EQ(OpenOnTheDicomRow(DicomData("other/ct-1-big-endian.dcm"))->GetPixel({ { 3, 2, 0 } }), CTValue(0, 3, 2));

  // A slice larger than the window through which the walk reads a file (64 KiB from the DICOM signature
  // at byte 128, the first it reads), whose Pixel Data end where the window does, then zeros.
  const std::string ct = ReadFile(DicomData("ct/1.dcm"));
  const std::size_t header = kelvixtest::WithPixels(ct, 1, 1, std::string(2, '\0')).size() - 2;
  const auto        columns = static_cast<std::uint16_t>((128 + (std::size_t{ 1 } << 16) - header) / 2);
  std::string       pixels(2 * std::size_t{ columns }, '\0');
  for (std::size_t k = 0; k < pixels.size(); k += 2)
    pixels[k] = static_cast<char>(k % 251);
  const std::string wide = kelvixtest::WithPixels(ct, 1, columns, pixels);
  ASSERT_EQ(wide.size(), 128 + (std::size_t{ 1 } << 16));
  for (const std::size_t zeros : { 0, 4, 13 })
  {
    SCOPED_TRACE("a slice of 65664 bytes, " + std::to_string(zeros) + " zeros");
    const std::string file = dir / "wide.dcm";
    WriteFile(file, wide + std::string(zeros, '\0'));
    ScalarImageType::Pointer volume;
    ASSERT_EQ(ExceptionText([&] { volume = OpenOnTheDicomRow(file); }), "");
    EXPECT_EQ(volume->GetPixel({ { 250, 0, 0 } }), static_cast<float>(500 % 251) - 1024);
  }

  for (const std::size_t zeros : { 4, 13 })
  {
    SCOPED_TRACE(zeros);
    const std::string folder = dir / ("series-" + std::to_string(zeros));
    fs::create_directory(folder);
    for (unsigned s = 1; s <= 3; ++s)
      WriteFile(folder + "/" + std::to_string(s) + ".dcm",
                WithoutThePreamble(ReadFile(DicomData("ct/" + std::to_string(s) + ".dcm")), s != 2) +
                  std::string(zeros, '\0'));
    std::string failure;
    const auto  volume = ReadSeriesQuietly(folder, failure);
    ASSERT_EQ(failure, "");
    for (unsigned s = 0; s < 3; ++s)
      EXPECT_EQ(volume->GetPixel({ { 3, 2, s } }), CTValue(s, 3, 2)) << s;
  }

  const std::string ge = dir / "ge", padded = dir / "ge-padded";
  fs::create_directory(ge);
  fs::create_directory(padded);
  const double spacing[2] = { 0.9, 0.9 };
  kelvixtest::WriteGEDWIFolder(
    ge, spacing, [](unsigned file, unsigned, unsigned voxel) { return static_cast<short>(10 * file + voxel); });
  for (const auto & entry : fs::directory_iterator(ge))
    WriteFile(padded + "/" + entry.path().filename().string(),
              WithoutThePreamble(ReadFile(entry.path().string()), true) + std::string(4, '\0'));
  DWImagesType::Pointer set;
  ASSERT_EQ(ExceptionText([&] { set = kelvix::ReadDicomDWI(padded, 1, nullptr); }), "");
  ExpectSameVoxels(set.GetPointer(), kelvix::ReadDicomDWI(ge, 1, nullptr).GetPointer());
}

// Layouts the walk left to GDCM, which it now follows as GDCM reads them: a file meta information
// written as implicit elements after the preamble (of an explicit and of an implicit data set), and a
// deflated data set (dcmtk's dcmconv +td). Each reads with the values of the slice itself, followed by
// zeros or not (GDCM asserted on 4 or 6 zeros after the first kind and refused 13; zeros after a
// deflated stream it reads past).
TEST(DicomWalk, ImplicitFileMetaInformationAndDeflatedDataSetsRead)
{
  ScratchDir dir;
  const struct
  {
    const char * what;
    std::string  bytes;
    std::string  source;
  } cases[] = {
    { "implicit file meta information, explicit data set",
      WithMeta(ReadFile(DicomData("ct/1.dcm")), true),
      "ct/1.dcm" },
    { "implicit file meta information, implicit data set",
      WithMeta(ReadFile(DicomData("mr/1.dcm")), true),
      "mr/1.dcm" },
    { "deflated data set", ReadFile(DicomData("other/ct-1-deflated.dcm")), "ct/1.dcm" },
  };
  for (const auto & c : cases)
    for (const std::size_t zeros : { 0, 4, 6, 13 })
    {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(zeros) + " zeros");
      const std::string file = dir / "slice.dcm";
      WriteFile(file, c.bytes + std::string(zeros, '\0'));
      ScalarImageType::Pointer volume;
      ASSERT_EQ(ExceptionText([&] { volume = OpenOnTheDicomRow(file); }), "");
      ExpectSameVoxels(volume.GetPointer(), OpenOnTheDicomRow(DicomData(c.source)).GetPointer());
    }
}

// Sound deflated files as dcmtk's dcmconv +td and GDCM's gdcmconv -d write them, of several sizes and
// contents (12-bit noise of 45 x 45, a 16-bit ramp of 256 x 256, a constant 8-bit 61 x 67, 8-bit RGB noise),
// a deflated CT series and a GE DWI folder of 64 x 64 slices each deflated by GDCM, read voxel for voxel as their
// sources on the DICOM row and the registry's, the series road and the DWI road. GDCM's read of such a
// header with the Pixel Data left out returned false for most of them (the state of the file beneath its
// inflating stream), which was taken for a lack of memory: "... inflates to 774 bytes before its pixel
// data, more than the checks may hold in memory".
TEST(DicomWalk, SoundDeflatedFilesReadAsTheirSourcesOnEveryRoad)
{
  ScratchDir        dir;
  const std::string deflated = DicomData("deflated/");
  const auto        ramp = [](unsigned x, unsigned y) { return static_cast<float>((7 * x + 3 * y) % 65536); };
  const struct
  {
    const char *                                 file;
    const char *                                 source; // or, when none, `value` of each voxel
    std::function<float(unsigned x, unsigned y)> value;
  } cases[] = {
    { "noise12-45x45-deflated.dcm", "noise12-45x45.dcm", nullptr },
    { "noise12-45x45-gdcm-deflated.dcm", "noise12-45x45.dcm", nullptr },
    { "rgb-16x16-deflated.dcm", "rgb-16x16.dcm", nullptr },
    { "ramp16-256x256-deflated.dcm", nullptr, ramp },
    { "const8-61x67-deflated.dcm", nullptr, [](unsigned, unsigned) { return 85.0f; } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    const ScalarImageType::Pointer expected = c.source ? OpenOnTheDicomRow(deflated + c.source) : nullptr;
    for (const int row : { 7, 0 })
    {
      SCOPED_TRACE(row);
      const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(row);
      ScalarImageType::Pointer         volume;
      ASSERT_EQ(
        ExceptionText([&] { volume = kelvix::ReadImage<ScalarImageType>(deflated + c.file, format.io, 1, nullptr); }),
        "");
      if (expected)
      {
        ExpectSameVoxels(volume.GetPointer(), expected.GetPointer());
        continue;
      }
      const itk::Size<3> size = volume->GetLargestPossibleRegion().GetSize();
      unsigned           wrong = 0;
      for (unsigned y = 0; y < size[1]; ++y)
        for (unsigned x = 0; x < size[0]; ++x)
          wrong += volume->GetPixel({ { x, y, 0 } }) != c.value(x, y);
      EXPECT_EQ(wrong, 0u);
    }
  }

  std::string failure;
  const auto  series = ReadSeriesQuietly(deflated + "series", failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(series->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 45, 45, 3 } }));
  for (unsigned s = 0; s < 3; ++s)
    for (const auto & [x, y] : { std::pair<unsigned, unsigned>{ 0, 0 }, { 44, 0 }, { 17, 30 }, { 44, 44 } })
      EXPECT_EQ(series->GetPixel({ { x, y, s } }), CTValue(s, x, y)) << s << ": " << x << ", " << y;

  const std::string ge = dir / "ge", deflatedGE = dir / "ge-deflated";
  fs::create_directory(ge);
  fs::create_directory(deflatedGE);
  const double spacing[2] = { 0.9, 0.9 };
  kelvixtest::WriteGEDWIFolder(
    ge,
    spacing,
    [](unsigned file, unsigned, unsigned voxel) { return static_cast<short>((37 * file + voxel) % 3000); },
    64,
    64);
  for (const auto & entry : fs::directory_iterator(ge))
    kelvixtest::DeflateDicomAsGDCMDoes(entry.path(), deflatedGE + "/" + entry.path().filename().string());
  DWImagesType::Pointer set;
  ASSERT_EQ(ExceptionText([&] { set = kelvix::ReadDicomDWI(deflatedGE, 1, nullptr); }), "");
  ExpectSameVoxels(set.GetPointer(), kelvix::ReadDicomDWI(ge, 1, nullptr).GetPointer());
}

// Files GDCM asserted on, read with invented voxels or with uninitialised memory (a DICOM file cut
// inside its Pixel Data without the preamble in big endian read its missing voxels as 0; a deflated
// data set whose Pixel Data hold 12 of their 24 bytes read whatever memory held), or read at a size
// the header does not give (a JPEG frame of 4 x 3 where Rows says 400; uncompressed pixel data under a
// JPEG syntax), all of which pydicom refuses: each is refused on the DICOM row, naming the file and
// the cause, and a series that holds it as its second slice is refused so too. So is a data set of no class
// with Bits Stored but no Rows, which GDCM's image reader asserted on.
TEST(DicomWalk, FilesTheWalkCannotFollowWholeAreRefusedInPlainWords)
{
  ScratchDir        dir;
  const std::string ct = ReadFile(DicomData("ct/1.dcm"));
  const std::string bigEndian = ReadFile(DicomData("other/ct-1-big-endian.dcm"));
  const std::string jpeg = ReadFile(DicomData("other/ct-1-jpeg-lossless.dcm"));
  const std::string jpegSyntax = jpeg.substr(jpeg.find("1.2.840.10008.1.2.4."), 22);
  const std::size_t soi = jpeg.find("\xFF\xD8");
  const std::string rows400 = dir / "rows-400.dcm";
  EditDicom(
    DicomData("other/ct-1-jpeg-lossless.dcm"), rows400, { { gdcm::Tag(0x0028, 0x0010), DicomShorts({ 400 }) } });
  // The Pixel Data of the CT slice as the implicit file meta information leaves them: declaring 1 MiB more.
  std::string       longer = WithMeta(ct, true);
  const std::size_t pixelData = longer.rfind(std::string("\xe0\x7f\x10\x00OW\0\0", 8));
  longer.replace(pixelData + 8, 4, Little(24 + (1u << 20), 4));
  const std::string deflated = ReadFile(DicomData("other/ct-1-deflated.dcm"));
  std::size_t       deflatedStart = 0;
  MetaOf(deflated, deflatedStart);
  // A data set of no class, without Rows, Columns and Bits Allocated but with Bits Stored: GDCM's image
  // reader takes it for an old ACR-NEMA image of its 8 bits allocated, and asserts.
  const std::string noModule = dir / "no-module.dcm";
  EditDicom(DicomData("ct/1.dcm"),
            noModule,
            { { gdcm::Tag(0x0008, 0x0016), std::nullopt },
              { gdcm::Tag(0x0028, 0x0010), std::nullopt },
              { gdcm::Tag(0x0028, 0x0011), std::nullopt },
              { gdcm::Tag(0x0028, 0x0100), std::nullopt } });
  const std::string voxels = "The voxel data of ";
  const struct
  {
    const char * what;
    std::string  bytes;
    std::string  before, after; // the refusal: before + file + after
  } cases[] = {
    { "big endian without the preamble, cut 2 bytes into its Pixel Data",
      WithoutThePreamble(bigEndian, true).substr(0, bigEndian.size() - 134),
      voxels,
      " are shorter than its header declares (22 of 24 bytes)" },
    { "big endian, its data set alone, cut 20 bytes into its Pixel Data",
      WithoutThePreamble(bigEndian, false).substr(0, WithoutThePreamble(bigEndian, false).size() - 20),
      voxels,
      " are shorter than its header declares (4 of 24 bytes)" },
    { "big endian with the preamble, cut 2 bytes into its Pixel Data",
      bigEndian.substr(0, bigEndian.size() - 2),
      voxels,
      " are shorter than its header declares (22 of 24 bytes)" },
    { "an implicit file meta information, cut 2 bytes into its Pixel Data",
      WithMeta(ct, true).substr(0, WithMeta(ct, true).size() - 2),
      voxels,
      " are shorter than its header declares (22 of 24 bytes)" },
    { "an implicit file meta information, its Pixel Data running 1 MiB past the end",
      longer,
      "The Pixel Data (7FE0,0010) of ",
      " declares 1048600 bytes, and the file holds 24 after its header" },
    { "a Transfer Syntax UID of 70 bytes",
      WithMeta(ct, false, "1.2.840.10008.1.2.1" + std::string(51, '\0')),
      "",
      " is damaged: its Transfer Syntax UID (0002,0010) is 70 bytes long, and a UID holds at most 64 (its file meta "
      "information is damaged)" },
    { "a deflated data set whose Pixel Data hold 12 of their 24 bytes",
      DeflatedCT([](const std::string & set) { return set.substr(0, set.size() - 12); }),
      voxels,
      " are shorter than its header declares (12 of 24 bytes)" },
    { "a deflated data set of 4 zeros after its last element",
      DeflatedCT([](const std::string & set) { return set + std::string(4, '\0'); }),
      "",
      " is damaged: its deflated data set holds 4 zeros after its last element, which GDCM does not read past" },
    { "a deflated stream of 8 zeros at its start",
      deflated.substr(0, deflatedStart) + std::string(8, '\0') + deflated.substr(deflatedStart + 8),
      "",
      " is damaged: its deflated data set does not inflate (invalid stored block lengths)" },
    { "a deflated stream of 8 zeros in its middle, which inflates to other elements",
      deflated.substr(0, deflated.size() - 40) + std::string(8, '\0') + deflated.substr(deflated.size() - 32),
      "",
      " is damaged: its Pixel Representation (0028,0103) gives \"2 \" as its value representation, which is none of "
      "DICOM's (its header is damaged)" },
    { "a deflated stream cut short",
      deflated.substr(0, deflated.size() - 8),
      "",
      " is damaged: its deflated data set ends before its compressed stream does (it is cut short)" },
    { "a JPEG frame of 4 x 3 where Rows says 400",
      ReadFile(rows400),
      "The JPEG stream of frame 1 of ",
      " holds 4 x 3 pixels (columns x rows) of 1 component, and its Columns (0028,0011), Rows (0028,0010) and "
      "Samples per Pixel (0028,0002) give 4 x 400 of 1" },
    { "uncompressed pixel data under a JPEG syntax",
      WithMeta(ct, false, jpegSyntax),
      "The Pixel Data (7FE0,0010) of ",
      " are stored uncompressed (24 bytes), and its transfer syntax (" + jpegSyntax +
        ") is a compressed one, whose pixel data are stored as fragments" },
    { "a data set alone of no class, with Bits Stored but no Rows, Columns or Bits Allocated",
      WithoutThePreamble(ReadFile(noModule), false),
      "",
      " has no Rows (0028,0010)" },
    { "a fragment that is no JPEG stream",
      jpeg.substr(0, soi) + "\x0A" + jpeg.substr(soi + 1),
      "The first fragment of the Pixel Data (7FE0,0010) of ",
      " is no JPEG stream: it begins with 0A D8, where a JPEG stream begins with FF D8, and its transfer syntax (" +
        jpegSyntax + ") is JPEG" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "slice.dcm";
    WriteFile(file, c.bytes);
    EXPECT_EQ(ExceptionText([&] { OpenOnTheDicomRow(file); }), c.before + file + c.after);

    const std::string folder = dir / "series";
    fs::create_directory(folder);
    for (const char * slice : { "1.dcm", "3.dcm" })
      fs::copy_file(DicomData(std::string("ct/") + slice), folder + "/" + slice, fs::copy_options::overwrite_existing);
    const std::string second = folder + "/2.dcm";
    WriteFile(second, c.bytes);
    std::string failure;
    ReadSeriesQuietly(folder, failure);
    EXPECT_EQ(failure, c.before + second + c.after);
  }
}
