// DICOM folders and files as the field's tools write them (pydicom, dcmtk, GDCM), read as those tools
// read them or refused naming the file and the cause: series that GDCM's series details split, slices
// of one series of another pixel spacing, a series stacked at a gantry tilt, padding after the pixel
// data, headers GDCM's reader would stop on, and the bound of memory of the header pass, which only a
// reading process takes on.
#include "formats/itkDICOMSliceCheck.h"
#include "formats/itkReadingProcess.h"
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include "itkGDCMImageIO.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../testing/Sanitizer.h"
#include "../formats/dicom/GEDicomSlice.h"
#include "../testing/ChildText.h"
#include "../testing/DicomEdits.h"
#include "../testing/TestSupport.h"
#include "DicomReads.h"

namespace
{
namespace fs = std::filesystem;

using dicomreads::CTValue;
using dicomreads::DicomData;
using dicomreads::ReadSeriesQuietly;
using kelvixtest::DicomEdit;
using kelvixtest::DicomShorts;
using kelvixtest::DicomText;
using kelvixtest::EditDicom;
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-dicom")
  {}
};

const gdcm::Tag kThickness(0x0018, 0x0050);
const gdcm::Tag kSequenceName(0x0018, 0x0024);
const gdcm::Tag kPosition(0x0020, 0x0032);
const gdcm::Tag kOrientation(0x0020, 0x0037);

// The test data's CT series (slice s at (-10, 20, 2.5 s), 4 x 3 pixels, 0.7 mm, intercept -1024; stored
// value 100 s + 10 y + x - 20) written to `folder` as 1.dcm to 3.dcm, slice s changed by edits(s).
std::string
CTSeries(const std::string & folder, const std::function<std::vector<DicomEdit>(unsigned)> & edits)
{
  fs::create_directories(folder);
  for (unsigned s = 0; s < 3; ++s)
    EditDicom(
      DicomData("ct/" + std::to_string(s + 1) + ".dcm"), folder + "/" + std::to_string(s + 1) + ".dcm", edits(s));
  return folder;
}

const gdcm::Tag kSeriesNumber(0x0020, 0x0011);
const gdcm::Tag kPixelSpacing(0x0028, 0x0030);
} // namespace

// GDCM's series details set slices of one Series Instance UID apart when a detail is written otherwise:
// a Slice Thickness of "2.50" beside "2.5" (1 slice of 3 read), or none (2 slices of 3, at 5 mm); a
// Series Number of "09", "9.0" or "10" beside "9", or none (1 slice of 3, and a note that the folder
// holds 2 series). The Series Instance UID names the series: pydicom reads such a folder as 3 slices at
// 2.5 mm, and so does the series road, saying nothing of several series. Slices of it that cannot make
// one volume with the others are not left out without a word: the read is refused, naming them.
TEST(DicomFolders, SlicesOfOneSeriesThatGdcmsDetailsSetApartReadAsOneVolume)
{
  ScratchDir dir;
  const struct
  {
    const char *           name;
    unsigned               slice;
    std::vector<DicomEdit> edits;
    std::vector<DicomEdit> others; // of the other slices
  } cases[] = {
    { "thickness 2.50", 1, { { kThickness, DicomText("2.50") } }, {} },
    { "no thickness", 2, { { kThickness, std::nullopt } }, {} },
    { "another sequence name", 0, { { kSequenceName, DicomText("*tfl3d1") } }, {} },
    { "no series number", 1, { { kSeriesNumber, std::nullopt } }, { { kSeriesNumber, DicomText("9") } } },
    { "series number 09 beside 9", 1, { { kSeriesNumber, DicomText("09") } }, { { kSeriesNumber, DicomText("9") } } },
    { "series number 9.0 beside 9", 1, { { kSeriesNumber, DicomText("9.0") } }, { { kSeriesNumber, DicomText("9") } } },
    { "series number 10 beside 9", 1, { { kSeriesNumber, DicomText("10") } }, { { kSeriesNumber, DicomText("9") } } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = CTSeries(dir / c.name, [&](unsigned s) { return s == c.slice ? c.edits : c.others; });
    std::string       failure, printed;
    const auto        volume = ReadSeriesQuietly(folder, failure, &printed);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(printed.find(" series; the first"), std::string::npos) << printed;
    ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
    EXPECT_NEAR(volume->GetSpacing()[2], 2.5, 1e-9);
    for (unsigned s = 0; s < 3; ++s)
      EXPECT_EQ(volume->GetPixel({ { 3, 2, s } }), CTValue(s, 3, 2)) << s;
  }

  // A slice of another Sequence Name at the second slice's place: the series cannot be one volume.
  const std::string folder = CTSeries(dir / "again", [](unsigned) { return std::vector<DicomEdit>(); });
  EditDicom(DicomData("ct/2.dcm"),
            folder + "/4.dcm",
            { { kSequenceName, DicomText("*tfl3d1") },
              { gdcm::Tag(0x0008, 0x0018), DicomText("1.2.826.0.1.3680043.2.1125.9.1.4") } });
  std::string failure;
  ReadSeriesQuietly(folder, failure);
  EXPECT_EQ(failure,
            "The slices " + folder + "/2.dcm and " + folder + "/4.dcm of the series in " + folder +
              " share one position (their Image Position (Patient) (0020,0032) along the slice normal): a volume "
              "has one slice at each position");
}

// GDCM's series identifier begins with the Series Instance UID: of three slices of series 9, one without
// it sorted first and was read alone, in place of the series ("the first (series 9, 1 file)"). An image
// without the UID (or with an empty one) beside images with one is refused on the series road and the DWI
// road, naming both; a folder none of whose images has one reads as one series.
TEST(DicomFolders, AnImageWithoutASeriesInstanceUIDBesideASeriesIsRefusedNamingBoth)
{
  ScratchDir      dir;
  const gdcm::Tag kSeriesUID(0x0020, 0x000e);
  const struct
  {
    const char *               name;
    std::vector<unsigned>      without; // the slices without the UID
    std::optional<std::string> value;   // their UID: none, or empty
    std::string                message; // "@N" is file N, "@" the folder
  } cases[] = {
    { "last without", { 2 }, std::nullopt, "@3 has no" },
    { "last empty", { 2 }, DicomText(""), "@3 has no" },
    { "first and last without", { 0, 2 }, std::nullopt, "@1 and @3 have no" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = CTSeries(dir / c.name, [&](unsigned s) {
      std::vector<DicomEdit> edits{ { kSeriesNumber, DicomText("9") } };
      if (std::find(c.without.begin(), c.without.end(), s) != c.without.end())
        edits.push_back({ kSeriesUID, c.value });
      return edits;
    });
    const std::string named = folder + (c.without.front() == 0 ? "/2.dcm" : "/1.dcm");
    std::string       expected = c.message + " Series Instance UID (0020,000E), and " + named + " in " + folder +
                           " has one: an image without one would be read in place of the series of " + named +
                           ", whose slice it may be";
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;)
      expected.replace(at, 2, folder + "/" + expected[at + 1] + ".dcm");
    std::string failure;
    ReadSeriesQuietly(folder, failure);
    EXPECT_EQ(failure, expected);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(folder, 1, nullptr); }),
              "Not a DWI series: " + folder + ": " + expected);
  }

  const std::string none = CTSeries(dir / "none", [&](unsigned) {
    return std::vector<DicomEdit>{ { kSeriesNumber, DicomText("9") }, { kSeriesUID, std::nullopt } };
  });
  std::string       failure;
  const auto        volume = ReadSeriesQuietly(none, failure);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
  for (unsigned s = 0; s < 3; ++s)
    EXPECT_EQ(volume->GetPixel({ { 3, 2, s } }), CTValue(s, 3, 2)) << s;
}

// A slice of a series with another Pixel Spacing than the others would be read at the first slice's
// spacing, without a word: the series is refused naming both slices, as slices of another size or
// orientation are.
TEST(DicomFolders, ASliceOfAnotherPixelSpacingIsRefusedNamingBothSlices)
{
  ScratchDir        dir;
  const std::string folder = CTSeries(dir / "spacing", [](unsigned s) {
    return std::vector<DicomEdit>{ { kPixelSpacing, DicomText(s == 1 ? "0.8\\0.5" : "0.75\\0.5") } };
  });
  std::string       failure;
  ReadSeriesQuietly(folder, failure);
  EXPECT_EQ(failure,
            "The slices " + folder + "/1.dcm and " + folder + "/2.dcm of the series in " + folder +
              " differ in pixel spacing (their Pixel Spacing (0028,0030) is \"0.75\\0.5\" and \"0.8\\0.5\"): a "
              "volume's slices share one spacing");

  // Spacings written otherwise but equal as numbers are one spacing.
  const std::string same = CTSeries(dir / "same", [](unsigned s) {
    return std::vector<DicomEdit>{ { kPixelSpacing, DicomText(s == 1 ? "0.750\\0.50" : "0.75\\0.5") } };
  });
  const auto        volume = ReadSeriesQuietly(same, failure);
  EXPECT_EQ(failure, "");
  ASSERT_TRUE(volume);
  EXPECT_NEAR(volume->GetSpacing()[0], 0.5, 1e-9);
  EXPECT_NEAR(volume->GetSpacing()[1], 0.75, 1e-9);
}

// A CT series acquired with the gantry tilted by 15 degrees: its slices, 3 mm apart along their normal,
// step 3.106 mm along z. The toolkit would stack them 3.106 mm apart, a volume 3.5 % too long and
// sheared; the series is refused naming the tilt, whatever the size of its slices (laid out otherwise
// for one row or one column).
TEST(DicomFolders, ASeriesStackedAtAGantryTiltIsRefusedNamingTheTilt)
{
  ScratchDir   dir;
  const double tilt = 15.0 * 3.14159265358979323846 / 180.0;
  char         orientation[64];
  std::snprintf(orientation, sizeof orientation, "1\\0\\0\\0\\%.6f\\%.6f", std::cos(tilt), std::sin(tilt));
  const struct
  {
    const char * name;
    unsigned     columns, rows;
  } cases[] = { { "4 x 3", 4, 3 }, { "one row", 5, 1 }, { "one column", 1, 4 } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = CTSeries(dir / c.name, [&](unsigned s) {
      char position[64];
      std::snprintf(position, sizeof position, "-10\\20\\%.6f", 3.0 / std::cos(tilt) * s);
      return std::vector<DicomEdit>{
        { kOrientation, DicomText(orientation) },
        { kPosition, DicomText(position) },
        { gdcm::Tag(0x0018, 0x1120), DicomText("15") },
        { gdcm::Tag(0x0028, 0x0010), DicomShorts({ c.rows }) },
        { gdcm::Tag(0x0028, 0x0011), DicomShorts({ c.columns }) },
        { gdcm::Tag(0x7fe0, 0x0010), std::string(2 * c.rows * c.columns, '\0'), gdcm::VR::OW },
      };
    });
    std::string       failure;
    ReadSeriesQuietly(folder, failure);
    EXPECT_EQ(failure,
              "The slices of the series in " + folder +
                " are stacked at a tilt, as a CT scanner's tilted gantry stacks them: the Image Position (Patient) "
                "(0020,0032) of " +
                folder + "/1.dcm and " + folder +
                "/3.dcm lies 15.0 degrees off their normal (from one to the other it moves 1.61 mm across the "
                "slices for 6.00 mm along their normal): this workstation reads a series whose slices are stacked "
                "along their normal");
  }
}

// Zeros after the Pixel Data to the end of the file, of any count (a writer's padding), which dcmtk and
// pydicom read past; GDCM's image reader stops on 4 to 7 of them (and 12 to 15, 20, 100...). The slice
// reads with its values alone (the DICOM row's plug-in, and the registry's), and a series of such slices
// reads whole, in the explicit CT series and in the implicit MR series.
TEST(DicomFiles, ZeroPaddingAfterThePixelDataReads)
{
  ScratchDir dir;
  for (const std::size_t zeros : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 24, 64, 100, 1000 })
  {
    SCOPED_TRACE(zeros);
    const std::string folder = CTSeries(dir / std::to_string(zeros), [](unsigned) { return std::vector<DicomEdit>(); });
    const std::string file = folder + "/2.dcm";
    const std::size_t unpadded = ReadFile(file).size();
    for (unsigned s = 1; s <= 3; ++s)
    {
      const std::string slice = folder + "/" + std::to_string(s) + ".dcm";
      WriteFile(slice, ReadFile(slice) + std::string(zeros, '\0'));
    }
    ScalarImageType::Pointer alone, registry;
    EXPECT_EQ(
      ExceptionText([&] { alone = kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr); }),
      "");
    EXPECT_EQ(ExceptionText([&] { registry = kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr); }), "");
    std::string failure;
    const auto  volume = ReadSeriesQuietly(folder, failure);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(alone);
    ASSERT_TRUE(registry);
    ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
    // The file is left as it was.
    EXPECT_EQ(ReadFile(file).size(), unpadded + zeros);
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x)
      {
        EXPECT_EQ(alone->GetPixel({ { x, y, 0 } }), CTValue(1, x, y));
        EXPECT_EQ(registry->GetPixel({ { x, y, 0 } }), CTValue(1, x, y));
        for (unsigned s = 0; s < 3; ++s)
          EXPECT_EQ(volume->GetPixel({ { x, y, s } }), CTValue(s, x, y));
      }

    // The MR series, of implicit elements.
    const std::string mr = dir / ("mr-" + std::to_string(zeros));
    fs::create_directories(mr);
    for (unsigned s = 1; s <= 3; ++s)
      WriteFile(mr + "/" + std::to_string(s) + ".dcm",
                ReadFile(DicomData("mr/" + std::to_string(s) + ".dcm")) + std::string(zeros, '\0'));
    const auto mrVolume = ReadSeriesQuietly(mr, failure);
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(mrVolume);
    // MR slice s at (x, y): its slope (0.5, 1.25, 2) times 1000 s + 10 y + x + 7.
    EXPECT_EQ(mrVolume->GetPixel({ { 3, 2, 2 } }), 2.0f * (2000 + 20 + 3 + 7));
  }
}

namespace
{
// Where the element `tag` of the file meta information of `bytes` ends (explicit little endian).
std::size_t
EndOfMetaElement(const std::string & bytes, std::uint16_t element)
{
  const auto number = [&](std::size_t at, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
  };
  for (std::size_t at = 132; number(at, 2) == 0x0002;)
  {
    const std::string vr = bytes.substr(at + 4, 2);
    const bool        wide = vr == "OB" || vr == "OW" || vr == "UN" || vr == "SQ" || vr == "UT";
    const std::size_t end = at + (wide ? 12 + number(at + 8, 4) : 8 + number(at + 6, 2));
    if (number(at + 2, 2) == element)
      return end;
    at = end;
  }
  return std::string::npos;
}
} // namespace

// Headers GDCM's reader stops on (an item of an odd length; a file meta information cut at the end of
// an element, before its Transfer Syntax UID or after it, or one of an element of no value
// representation or of an undefined length, or written as implicit elements that run past the end)
// are refused naming the element. An RT Dose image without Number of Frames (as pydicom's test file
// rtdose_1frame.dcm) is refused naming the element GDCM's image reader needs.
TEST(DicomFiles, HeadersGdcmsReaderStopsOnAreRefusedNamingTheElement)
{
  ScratchDir        dir;
  const std::string slice = ReadFile(DicomData("ct/1.dcm"));
  // A Request Attributes Sequence whose one item holds a Code Value of 5 bytes: 13 bytes.
  const std::string item = std::string("\x08\x00\x00\x01SH\x05\x00", 8) + "ABCDE";
  const std::string sequence = std::string("\x40\x00\x75\x02SQ\0\0", 8) + std::string("\x15\0\0\0", 4) +
                               std::string("\xFE\xFF\x00\xE0\x0D\0\0\0", 8) + item;
  const std::size_t pixelData = slice.find(std::string("\xe0\x7f\x10\x00OW", 6));
  ASSERT_NE(pixelData, std::string::npos);
  const struct
  {
    const char * name;
    std::string  bytes;
    std::string  refusal; // after "<file> "
  } cases[] = {
    { "odd-item.dcm",
      slice.substr(0, pixelData) + sequence + slice.substr(pixelData),
      "is damaged: an item of its Request Attributes Sequence (0040,0275) declares 13 bytes, an odd number, where "
      "DICOM's items hold an even number (its header is damaged)" },
    { "meta-cut.dcm",
      slice.substr(0, EndOfMetaElement(slice, 0x0003)),
      "is damaged: it ends after its Media Storage SOP Instance UID (0002,0003), inside its file meta information "
      "(it is cut short)" },
    { "meta-cut-after-its-syntax.dcm",
      slice.substr(0, EndOfMetaElement(slice, 0x0010)),
      "is damaged: it ends after its Transfer Syntax UID (0002,0010), inside its file meta information (it is cut "
      "short)" },
    { "meta-vr-none-of-dicoms.dcm",
      slice.substr(0, EndOfMetaElement(slice, 0x0002) + 4) + "TI" + slice.substr(EndOfMetaElement(slice, 0x0002) + 6),
      "is damaged: its Media Storage SOP Instance UID (0002,0003) gives \"TI\" as its value representation, which is "
      "none of DICOM's (its file meta information is damaged)" },
    { "meta-undefined-length.dcm",
      slice.substr(0, EndOfMetaElement(slice, 0x0000) + 8) + "\xff\xff\xff\xff" +
        slice.substr(EndOfMetaElement(slice, 0x0000) + 12),
      "is damaged: its File Meta Information Version (0002,0001) (OB) declares an undefined length, which no element "
      "of a file meta information has (its file meta information is damaged)" },
    { "meta-implicit-past-the-end.dcm",
      slice.substr(0, 132) + std::string("\x02\x00\x00\x00\xff\xff\xff\x7f", 8) + "abcd",
      "is damaged: its file meta information, written as implicit elements, gives its File Meta Information Group "
      "Length (0002,0000) 2147483647 bytes, past the end of the file" },
    { "rtdose.dcm",
      ReadFile(DicomData("other/rtdose-1frame.dcm")),
      "is an RT Dose image without Number of Frames (0028,0008), which the DICOM library (GDCM) needs to read it" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    WriteFile(file, c.bytes);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr); }),
              file + " " + c.refusal);
  }
}

// A DICOM DWI folder of Siemens mosaics is refused naming the folder once, and the first mosaic.
TEST(DicomFolders, AFolderOfMosaicsIsRefusedNamingTheFolderOnce)
{
  ScratchDir        dir;
  const std::string folder = dir / "mosaic";
  fs::create_directory(folder);
  for (unsigned f = 0; f < 2; ++f)
  {
    auto image = kelvixtest::DicomSlice::New();
    image->SetRegions(kelvixtest::DicomSlice::SizeType{ { 4, 4, 1 } });
    image->Allocate();
    image->FillBuffer(static_cast<short>(100 + f));
    kelvixtest::WriteGEDicomSlice(image,
                                  f + 1,
                                  { { "0020|1041", "0" },
                                    { "0008|0008", "ORIGINAL\\PRIMARY\\DIFFUSION\\NONE\\ND\\MOSAIC" },
                                    { "0043|1039", f == 0 ? "0" : "1000" } },
                                  folder + "/im" + std::to_string(f) + ".dcm");
  }
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(folder, 1, nullptr); }),
            "Not a DWI series: " + folder + ": " + folder +
              "/im0.dcm is a mosaic (several slices tiled in one image: its Image Type (0008,0008) says MOSAIC), "
              "which cannot be laid out as a DWI set");
}

namespace
{
rlim_t
SoftAddressLimit()
{
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  return limit.rlim_cur;
}

void
NoMemoryHere()
{
  throw std::bad_alloc();
}
} // namespace

// The header pass of a DICOM folder bounds the address space and sets the new-handler of the whole
// process while it reads each header: another thread's allocations would fail meanwhile. A process
// that has not made itself a reading process (this test's, which calls the library directly) keeps its
// limit and its handler: a thread that sets aside 200 MB over and over while the pass reads a folder of
// 60 slices never fails. A reading process (a child here, made one as the reader program makes itself
// one) is bounded while each header is read, and given back its limit and handler after.
TEST(DicomFolders, TheHeaderPassBoundsTheAddressSpaceOfAReadingProcessAlone)
{
  ScratchDir        dir;
  const std::string folder = dir / "many";
  fs::create_directories(folder);
  for (unsigned s = 0; s < 60; ++s)
  {
    char position[32];
    std::snprintf(position, sizeof position, "-10\\20\\%u", 2 * s);
    EditDicom(DicomData("ct/1.dcm"),
              folder + "/" + std::to_string(100 + s) + ".dcm",
              { { kPosition, DicomText(position) },
                { gdcm::Tag(0x0008, 0x0018), DicomText("1.2.826.0.1.3680043.2.1125.9.7." + std::to_string(s)) } });
  }
  const auto checkFolder = [&] {
    return itk::DICOMSliceCheck::CheckFolder(folder, true, itk::DICOMSliceCheck::SeriesOrder::ByPosition);
  };

  ASSERT_FALSE(itk::ReadingProcess::IsContained());
  const rlim_t           limit = SoftAddressLimit();
  const std::new_handler handler = std::set_new_handler(NoMemoryHere);
  std::atomic<bool>      done{ false };
  std::atomic<long>      tries{ 0 }, failures{ 0 };
  std::thread            other([&] {
    while (!done)
    {
      try
      {
        std::unique_ptr<char[]> block(new char[200u << 20]);
        block[0] = 1;
      }
      catch (const std::bad_alloc &)
      {
        ++failures;
      }
      ++tries;
    }
  });
  std::string            failure;
  std::size_t            files = 0;
  // Passes go on until the other thread has set aside its blocks a few times, however slowly it starts.
  for (int pass = 0; pass < 3 || tries.load() < 3; ++pass)
    failure += ExceptionText([&] { files = checkFolder().fileNames.size(); });
  done = true;
  other.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(files, 60u);
  EXPECT_EQ(failures.load(), 0) << "of " << tries.load();
  EXPECT_EQ(SoftAddressLimit(), limit);
  EXPECT_EQ(std::set_new_handler(handler), NoMemoryHere);

  // In a reading process: the limit and the handler each time the pass says how far it has come (from
  // the second file on, while the header before is read), and after it.
  const std::string seen = kelvixtest::TextOfAChild([&] {
    const rlim_t before = SoftAddressLimit();
    std::set_new_handler(NoMemoryHere);
    long told = 0, bounded = 0, handled = 0;
    itk::ReadingProcess::Contain(nullptr, [&](float) {
      ++told;
      bounded += SoftAddressLimit() < before;
      handled += std::get_new_handler() != NoMemoryHere;
    });
    checkFolder();
    return std::to_string(told) + " told, " + std::to_string(bounded) + " bounded, " + std::to_string(handled) +
           " handled; after: " + (SoftAddressLimit() == before ? "limit back" : "limit lowered") + ", " +
           (std::get_new_handler() == NoMemoryHere ? "handler back" : "handler changed");
  });
#ifdef KELVIX_TEST_ASAN
  EXPECT_EQ(seen, "61 told, 0 bounded, 0 handled; after: limit back, handler back");
#else
  EXPECT_EQ(seen, "61 told, 60 bounded, 61 handled; after: limit back, handler back");
#endif
}
