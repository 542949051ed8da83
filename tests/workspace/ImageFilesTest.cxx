// The image file roads without any window: the MetaImage size check, reading with the workstation's
// reader, raw volumes, reorientation, writing, overlays and the image description.
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include "formats/itkKelvixImageIOFactory.h"

#include <itkCommand.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkGDCMImageIO.h>
#include <itkJPEGImageIO.h>
#include <itkMetaImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
#include <itkPNGImageIO.h>
#include <itkTIFFImageIO.h>
#include <itkProcessObject.h>

#include <gtest/gtest.h>

#include "../testing/DicomEdits.h"
#include "../testing/GzipBytes.h"
#include "../testing/LabelFiles.h"
#include "../testing/SyntheticVolumes.h"
#include "../testing/TestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
namespace fs = std::filesystem;

using kelvixtest::ExceptionText;
using kelvixtest::Gzip;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-files")
  {}
};

using kelvixtest::Ramp;
using kelvixtest::WriteVolume;

// The last progress value reported to the command.
struct ProgressLog
{
  itk::MemberCommand<ProgressLog>::Pointer command = itk::MemberCommand<ProgressLog>::New();
  float                                    last = -1;
  int                                      calls = 0;
  ProgressLog() { command->SetCallbackFunction(this, &ProgressLog::Record); }
  void
  Record(itk::Object * caller, const itk::EventObject &)
  {
    last = static_cast<itk::ProcessObject *>(caller)->GetProgress();
    ++calls;
  }
};
} // namespace

TEST(ImageFiles, MetaImageDataShorterThanTheHeaderDeclaresAreRefusedBeforeReading)
{
  ScratchDir        dir;
  const std::string header = "ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_FLOAT\n";
  WriteFile(dir / "local.mha", header + "ElementDataFile = LOCAL\n" + std::string(255, '\0'));
  WriteFile(dir / "whole.mha", header + "ElementDataFile = LOCAL\n" + std::string(256, '\0'));
  WriteFile(dir / "short.mhd", header + "ElementDataFile = short.dat\n");
  WriteFile(dir / "short.dat", std::string(255, '\0'));
  WriteFile(dir / "exact.mhd", header + "ElementDataFile = exact.dat\n");
  WriteFile(dir / "exact.dat", std::string(256, '\0'));
  WriteFile(dir / "lost.mhd", header + "ElementDataFile = lost.dat\n");
  WriteFile(dir / "packed.mha", header + "CompressedData = True\nElementDataFile = LOCAL\nxx");
  WriteFile(dir / "local.raw", header + "ElementDataFile = LOCAL\n");
  struct Case
  {
    const char * file;
    bool         metaPlugin;
    bool         refused;
  } cases[] = {
    { "local.mha", false, true },   { "short.mhd", false, true },
    { "short.mhd", true, true },    { "whole.mha", false, false },
    { "exact.mhd", false, false },  { "lost.mhd", false, false }, // the toolkit reports the missing data file itself
    { "packed.mha", false, false },                               // compressed data are left to the toolkit
    { "local.raw", false, false }, // not a MetaImage name, and no MetaImage plug-in given
  };
  for (const Case & c : cases)
  {
    itk::ImageIOBase::Pointer io = c.metaPlugin ? itk::MetaImageIO::New().GetPointer() : nullptr;
    const std::string         failure = ExceptionText([&] { kelvix::CheckMetaImageDataSize(dir / c.file, io); });
    if (c.refused)
      EXPECT_NE(failure.find("are shorter than its header declares (255 of 256 bytes)"), std::string::npos)
        << c.file << ": " << failure;
    else
      EXPECT_EQ(failure, "") << c.file;
  }
  // A plug-in of another format is not checked, whatever the name.
  EXPECT_EQ(ExceptionText([&] { kelvix::CheckMetaImageDataSize(dir / "local.mha", itk::NrrdImageIO::New()); }), "");
  // Reading refuses the short file before any voxel is allocated.
  EXPECT_NE(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / "local.mha", nullptr, 1, nullptr); }), "");
}

namespace
{
// One voxel type of label files: a file of twelve labels in that type, read back as they stand, and a
// file of that type with a value that is no label, refused naming that value and its voxel.
struct LabelType
{
  const char *               element;
  std::vector<unsigned char> labels;
  std::string                labelBytes;
  std::string                otherBytes;
  std::string                value;
  std::string                voxel;
};

// The twelve labels of every type that holds them; signed bytes stop at 127.
const std::initializer_list<double> kLabels = { 0, 1, 2, 31, 32, 33, 100, 127, 128, 200, 126, 255 };
const std::initializer_list<double> kCharLabels = { 0, 1, 2, 31, 32, 33, 100, 127, 3, 4, 126, 5 };

template<typename T>
LabelType
Labels(const char * element, std::initializer_list<double> other, const char * value, const char * voxel)
{
  const auto labels = std::is_same_v<T, std::int8_t> ? kCharLabels : kLabels;
  return { element,
           std::vector<unsigned char>(labels.begin(), labels.end()),
           kelvixtest::ValueBytes<T>(labels),
           kelvixtest::ValueBytes<T>(other),
           value,
           voxel };
}
} // namespace

// The toolkit's conversion into 8-bit labels keeps the low 8 bits of a wider integer and drops the
// fraction of a float (300 becomes 44, -1 255, 1.7 1), and a float beyond 8 bits is undefined: a label
// file of any voxel type is taken only when all its values are labels.
TEST(ImageFiles, LabelsOfEveryVoxelTypeAreTakenAsTheFileHoldsThemOrRefusedNamingTheFirstOtherValue)
{
  ScratchDir      dir;
  const double    nan = std::nan("");
  const double    inf = std::numeric_limits<double>::infinity();
  const LabelType types[] = {
    Labels<std::uint8_t>("MET_UCHAR", { 0, 255, 7, 8, 9, 10 }, "", ""), // every value is a label
    Labels<std::int8_t>("MET_CHAR", { 0, 1, -1, 2, -128, 3 }, "-1", "(2, 0, 0)"),
    Labels<std::uint16_t>("MET_USHORT", { 0, 255, 7, 256, 9, 10 }, "256", "(0, 1, 0)"),
    Labels<std::int16_t>("MET_SHORT", { 0, 1, 2, 33, 300, -1 }, "300", "(1, 1, 0)"),
    Labels<std::uint32_t>("MET_UINT", { 4294967295.0, 1, 2, 3, 4, 5 }, "4294967295", "(0, 0, 0)"),
    Labels<std::int32_t>("MET_INT", { 1, 2, 3, 4, 5, -2147483648.0 }, "-2147483648", "(2, 1, 0)"),
    Labels<std::int64_t>("MET_LONG_LONG", { 1, 1099511627776.0, 3, 4, 5, 6 }, "1099511627776", "(1, 0, 0)"),
    Labels<std::uint64_t>("MET_ULONG_LONG", { 1, 2, 3, 4, 5, 70000 }, "70000", "(2, 1, 0)"),
    Labels<float>("MET_FLOAT", { 0, 1, 31, 32.9, 1.7, 2 }, "32.9", "(0, 1, 0)"),
    Labels<float>("MET_FLOAT", { 0, 1, 255.5, 3, 4, 5 }, "255.5", "(2, 0, 0)"),
    Labels<float>("MET_FLOAT", { 0, -0.25, 2, 3, 4, 5 }, "-0.25", "(1, 0, 0)"),
    Labels<float>("MET_FLOAT", { 0, 1, 2, nan, 4, 5 }, "nan", "(0, 1, 0)"),
    Labels<double>("MET_DOUBLE", { 0, 1, 2, 3, 0.1, 5 }, "0.1", "(1, 1, 0)"),
    Labels<double>("MET_DOUBLE", { 0, 1, 2, 3, 4, -inf }, "-inf", "(2, 1, 0)"),
  };
  for (const LabelType & t : types)
  {
    SCOPED_TRACE(t.element + (" " + t.value));
    const std::string good = dir / "labels.mha";
    kelvixtest::WriteMetaImage(
      good, t.element, { 3, 2, 2 }, t.labelBytes, "", "ElementSpacing = 2 3 4\nOffset = 1 2 3\n");
    const auto labels = kelvix::ReadImage<OverlayImageType>(good, nullptr, 1, nullptr);
    ASSERT_EQ(labels->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 3, 2, 2 } }));
    EXPECT_EQ(labels->GetSpacing()[2], 4.0);
    EXPECT_EQ(labels->GetOrigin()[1], 2.0);
    EXPECT_EQ(std::vector<unsigned char>(labels->GetBufferPointer(), labels->GetBufferPointer() + 12), t.labels);

    const std::string other = dir / "other.mha";
    kelvixtest::WriteMetaImage(other, t.element, { 3, 2, 1 }, t.otherBytes);
    const std::string failure = ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(other, nullptr, 1, nullptr); });
    EXPECT_EQ(failure, t.value.empty() ? "" : kelvixtest::NoLabel(other, t.value, t.voxel));
  }
}

// NRRD data are measured against the header before the toolkit's plug-in allocates the whole volume:
// raw data exactly, attached or in their own file after its skips; gzip data by what they inflate to;
// text data against the most their bytes can give.
TEST(ImageFiles, NrrdDataShorterThanTheHeaderDeclaresAreRefusedBeforeReading)
{
  ScratchDir        dir;
  const std::string small = "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nendian: little\n";
  WriteFile(dir / "huge.nrrd",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 65536 65536 65537\nencoding: raw\nendian: little\n\n" +
              std::string(16384, '\0'));
  WriteFile(dir / "short.nrrd", small + "encoding: raw\n\n" + std::string(255, '\0'));
  WriteFile(dir / "whole.nrrd", small + "encoding: raw\n\n" + std::string(256, '\0'));
  WriteFile(dir / "short.nhdr", small + "encoding: raw\nbyte skip: 10\ndata file: short.data\n");
  WriteFile(dir / "short.data", std::string(10 + 255, '\0'));
  WriteFile(dir / "skipped.nhdr", small + "encoding: raw\nbyte skip: 10\ndata file: skipped.data\n");
  WriteFile(dir / "skipped.data", std::string(10 + 256, '\0'));
  WriteFile(dir / "packed.nrrd",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 1024 1024 64\nencoding: gzip\nendian: little\n\n" +
              std::string(100, 'x'));
  WriteFile(dir / "text.nrrd", small + "encoding: ascii\n\n1 2 3\n");
  // 80000 bytes that deflate cannot shrink, under a header declaring 256^3 floats: more compressed
  // bytes than the most-deflate-gives bound needs. The check must find them short without allocating
  // the 64 MiB declared.
  std::mt19937 random(7);
  std::string  noise(80000, '\0');
  for (char & c : noise)
    c = static_cast<char>(random());
  const std::string deflated = Gzip(noise);
  WriteFile(dir / "deflated.nrrd",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 256 256 256\nencoding: gzip\nendian: little\n\n" + deflated);
  std::string values;
  for (int k = 0; k < 64; ++k)
    values += std::string(3, static_cast<char>(k)) + '\x41';
  WriteFile(dir / "members.nrrd",
            small + "encoding: gzip\n\n" + Gzip(values.substr(0, 100)) + Gzip(values.substr(100)));
  const std::string skipped = Gzip(std::string(10, 's') + values.substr(0, 200));
  WriteFile(dir / "skipped.nrrd", small + "encoding: gzip\nbyte skip: 10\n\n" + skipped);
  const std::string whole = Gzip(values);
  WriteFile(dir / "cut.nrrd", small + "encoding: gzip\n\n" + whole.substr(0, whole.size() / 2));

  WriteFile(dir / "hex.nrrd", small + "encoding: hex\n\n" + std::string(100, 'a'));
  const struct
  {
    std::string file;
    std::string refusal; // empty: the check lets the file through
  } cases[] = {
    { "huge.nrrd", " are shorter than its header declares (16384 of 1125917086711808 bytes)" },
    { "short.nrrd", " are shorter than its header declares (255 of 256 bytes)" },
    { "whole.nrrd", "" },
    { "short.nhdr",
      "The voxel data of " + dir / "short.data" + " are shorter than its header declares (255 of 256 bytes)" },
    { "skipped.nhdr", "" },
    { "packed.nrrd", "(its 100 compressed bytes hold at most 103200 of the 268435456 declared)" },
    { "text.nrrd", "(its 6 characters hold at most 3 of the 64 values declared)" },
    { "deflated.nrrd",
      " are shorter than its header declares (its " + std::to_string(deflated.size()) +
        " compressed bytes hold 80000 of the 67108864 bytes declared)" },
    { "members.nrrd", "" }, // two gzip members, read on as one stream
    // The byte skip is taken from the inflated data.
    { "skipped.nrrd",
      "(its " + std::to_string(skipped.size()) + " compressed bytes hold 200 of the 256 bytes declared)" },
    { "cut.nrrd",
      " are shorter than its header declares (its " + std::to_string(whole.size() / 2) + " compressed bytes hold " },
    { "hex.nrrd", "(its 100 characters hold at most 50 of the 256 bytes declared)" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    const std::string failure =
      ExceptionText([&] { kelvix::CheckImageFile(dir / c.file, itk::NrrdImageIO::New(), true); });
    if (c.refusal.empty())
      EXPECT_EQ(failure, "");
    else
      EXPECT_NE(failure.find(c.refusal), std::string::npos) << failure;
  }
  // The scalar road refuses the huge file by its length, not by a failed allocation.
  EXPECT_EQ(ExceptionText([&] {
              kelvix::ReadImage<ScalarImageType>(dir / "huge.nrrd", itk::NrrdImageIO::New(), 1, nullptr);
            }).rfind("The voxel data of " + dir / "huge.nrrd" + " are shorter than its header declares", 0),
            0u);
}

// A data file beside its header that is a folder opens like a file, and its size would pass for the
// data's: the road names it as a folder.
TEST(ImageFiles, ADataFileThatIsAFolderIsNamedAsOne)
{
  ScratchDir dir;
  WriteFile(dir / "scan.nhdr",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nendian: little\nencoding: raw\n"
            "data file: scan.data\n");
  fs::create_directory(dir / "scan.data");
  WriteFile(dir / "scan.mhd",
            "ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_FLOAT\nElementDataFile = scan.raw\n");
  fs::create_directory(dir / "scan.raw");
  WriteVolume<ScalarImageType>(Ramp({ { 4, 4, 4 } }), dir / "scan.hdr", itk::NiftiImageIO::New());
  fs::remove(dir / "scan.img");
  fs::create_directory(dir / "scan.img");
  const struct
  {
    std::string                                header, data;
    std::function<itk::ImageIOBase::Pointer()> io;
  } cases[] = {
    { "scan.nhdr", "scan.data", [] { return itk::NrrdImageIO::New(); } },
    { "scan.mhd", "scan.raw", [] { return itk::MetaImageIO::New(); } },
    { "scan.hdr", "scan.img", [] { return itk::NiftiImageIO::New(); } },
  };
  for (const auto & c : cases)
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / c.header, c.io(), 1, nullptr); }),
              "The data file " + dir / c.data + " of " + dir / c.header + " is a folder, not a file");
}

TEST(ImageFiles, ReadVolumesLeaveNoPipelineBehindAndReportTheirProgress)
{
  ScratchDir dir;
  auto       ramp = Ramp({ { 6, 5, 4 } });
  kelvix::WriteImage<ScalarImageType>(ramp, dir / "ramp.mha");
  ProgressLog progress;
  const auto  one = kelvix::ReadImage<ScalarImageType>(dir / "ramp.mha", nullptr, 1, progress.command);
  const auto  three = kelvix::ReadImage<ScalarImageType>(dir / "ramp.mha", nullptr, 3, nullptr);
  EXPECT_EQ(one->GetSource(), nullptr);
  EXPECT_GT(progress.calls, 0);
  EXPECT_FLOAT_EQ(progress.last, 1.0f);
  ASSERT_EQ(one->GetLargestPossibleRegion().GetSize(), ramp->GetLargestPossibleRegion().GetSize());
  for (std::size_t k = 0; k < 120; ++k)
  {
    ASSERT_EQ(one->GetBufferPointer()[k], ramp->GetBufferPointer()[k]) << k;
    ASSERT_EQ(three->GetBufferPointer()[k], ramp->GetBufferPointer()[k]) << k;
  }
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / "missing.mha", nullptr, 1, nullptr); }),
            "File not found: " + dir / "missing.mha");
}

TEST(ImageFiles, RawVolumesAreReadFromTheEndOfTheFileInEitherByteOrder)
{
  using C = itk::IOComponentEnum;
  const std::vector<std::pair<int, C>> rows = { { 1, C::UCHAR }, { 2, C::CHAR },  { 3, C::USHORT },
                                                { 4, C::SHORT }, { 5, C::FLOAT }, { 6, C::DOUBLE } };
  for (const auto & [row, type] : rows)
    EXPECT_EQ(kelvix::RawComponentTypeOfRow(row), type) << row;
  EXPECT_FALSE(kelvix::RawComponentTypeOfRow(0));
  EXPECT_FALSE(kelvix::RawComponentTypeOfRow(7));

  ScratchDir  dir;
  std::string bytes = "any header";
  for (std::uint16_t v = 0; v < 24; ++v)
  {
    bytes += static_cast<char>(v & 0xff); // little endian
    bytes += static_cast<char>(v >> 8);
  }
  WriteFile(dir / "ramp.raw", bytes);
  kelvix::RawParameters raw;
  raw.dimensions[0] = 4.7; // fractions are dropped
  raw.dimensions[1] = 3;
  raw.dimensions[2] = 2;
  raw.spacing[0] = 0.5;
  raw.spacing[1] = -1; // not positive: 1
  raw.spacing[2] = 2;
  raw.componentType = C::USHORT;
  raw.byteOrderRow = 1;
  const auto little = kelvix::ReadImage<ScalarImageType>(dir / "ramp.raw", kelvix::MakeRawImageIO(raw), 1, nullptr);
  ASSERT_EQ(little->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 2 } }));
  EXPECT_EQ(little->GetPixel({ { 3, 2, 1 } }), 23.0f);
  EXPECT_EQ(little->GetSpacing()[0], 0.5);
  EXPECT_EQ(little->GetSpacing()[1], 1.0);
  raw.byteOrderRow = 2;
  const auto big = kelvix::ReadImage<ScalarImageType>(dir / "ramp.raw", kelvix::MakeRawImageIO(raw), 1, nullptr);
  EXPECT_EQ(big->GetPixel({ { 1, 0, 0 } }), 256.0f);
}

TEST(ImageFiles, OrientationCodesReorderTheVoxels)
{
  auto ramp = Ramp({ { 3, 4, 5 } });
  // The identity direction is RAI: RPI turns the second axis round.
  const auto rpi = kelvix::OrientImage(ramp, 2);
  ASSERT_EQ(rpi->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 3, 4, 5 } }));
  EXPECT_EQ(rpi->GetPixel({ { 1, 0, 2 } }), ramp->GetPixel({ { 1, 3, 2 } }));
  // AIL puts the second axis first, the third second and the first, turned round, last.
  const auto ail = kelvix::OrientImage(ramp, 0);
  ASSERT_EQ(ail->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 5, 3 } }));
  EXPECT_EQ(ail->GetPixel({ { 1, 2, 0 } }), ramp->GetPixel({ { 2, 1, 2 } }));
}

TEST(ImageFiles, WrittenVolumesReadBackAndAWriterWithoutInputRaises)
{
  ScratchDir dir;
  auto       labels = Ramp<OverlayImageType>({ { 5, 4, 2 } });
  kelvix::WriteImage<OverlayImageType>(labels, dir / "labels.nrrd");
  const auto read = kelvix::ReadImage<OverlayImageType>(dir / "labels.nrrd", nullptr, 1, nullptr);
  EXPECT_EQ(read->GetPixel({ { 4, 3, 1 } }), labels->GetPixel({ { 4, 3, 1 } }));
  EXPECT_EQ(ExceptionText([&] { kelvix::WriteImage<OverlayImageType>(nullptr, dir / "none.nrrd"); }),
            "Cannot write " + dir / "none.nrrd" + ": there is no volume to write");
  EXPECT_EQ(ExceptionText([&] { kelvix::WriteImage<OverlayImageType>(labels, dir / "labels.unknown"); }),
            "Cannot write " + dir / "labels.unknown" +
              ": no image format this workstation writes takes the name \"labels.unknown\"");
  EXPECT_EQ(ExceptionText([&] {
              kelvix::WriteImage<OverlayImageType>(labels, dir / "no-folder/labels.nrrd");
            }).rfind("Cannot write " + dir / "no-folder/labels.nrrd" + ": ", 0),
            0u);
  EXPECT_FALSE(fs::exists(dir / "none.nrrd"));
}

TEST(ImageFiles, LabelsJoinTheOverlayOnlyWhenTheSizesMatch)
{
  auto overlay = OverlayImageType::New();
  auto shown = Ramp({ { 5, 4, 2 } });
  auto labels = Ramp<OverlayImageType>({ { 5, 4, 2 } });
  auto other = Ramp<OverlayImageType>({ { 4, 5, 2 } });
  EXPECT_FALSE(kelvix::CopyLabelsIntoOverlay(overlay, shown, other));
  EXPECT_EQ(overlay->GetBufferedRegion().GetNumberOfPixels(), 0u);
  ASSERT_TRUE(kelvix::CopyLabelsIntoOverlay(overlay, shown, labels));
  EXPECT_EQ(overlay->GetLargestPossibleRegion(), shown->GetLargestPossibleRegion());
  EXPECT_EQ(overlay->GetPixel({ { 4, 3, 1 } }), labels->GetPixel({ { 4, 3, 1 } }));
  EXPECT_FALSE(kelvix::CopyLabelsIntoOverlay(overlay, nullptr, labels));
}

TEST(ImageFiles, DescriptionGivesDirectionOriginAndRangeInSinglePrecision)
{
  auto image = Ramp({ { 2, 2, 2 } });
  image->FillBuffer(-3.0f);
  image->SetPixel({ { 1, 1, 1 } }, 7.25f);
  itk::Point<double, 3> origin;
  origin[0] = 1.5;
  origin[1] = -2;
  origin[2] = 0.1; // 0.100000001490116 in single precision
  image->SetOrigin(origin);
  ScalarImageType::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = 1;
  direction[1][0] = -1;
  direction[2][2] = 1;
  image->SetDirection(direction);
  const auto d = kelvix::DescribeImage(image);
  EXPECT_EQ(d.orientation,
            "Orientation \n 0.000000, 1.000000, 0.000000 \n -1.000000 0.000000 0.000000 \n "
            "0.000000 0.000000 1.000000");
  EXPECT_EQ(d.origin, "Origin 1.500000, -2.000000, 0.100000");
  EXPECT_EQ(d.range, "Min -3.000000, Max 7.250000");
  EXPECT_EQ(d.minimum, -3.0f);
  EXPECT_EQ(d.maximum, 7.25f);
}

// Every scalar road checks the file against its header before reading: several of the toolkit's
// plug-ins hand out the voxels missing from a file cut short as zeros (NIfTI, VTK, DICOM, JPEG) or
// drop pages (TIFF), and the others describe the failure in the toolkit's words only. The whole file
// reads back as written; the file cut short is refused, in words that name the file first.
TEST(ImageFiles, AFileCutShortIsRefusedInEveryFormatAndTheWholeFileReadsBack)
{
  ScratchDir dir;
  using Slice = itk::Image<unsigned char, 2>;
  auto slice = Slice::New();
  slice->SetRegions(Slice::SizeType{ { 48, 40 } });
  slice->Allocate();
  for (std::size_t k = 0; k < 48 * 40; ++k)
    slice->GetBufferPointer()[k] = static_cast<unsigned char>(1 + (k * 7) % 200);
  auto volume = Ramp({ { 24, 20, 12 } });
  for (std::size_t k = 0; k < 24 * 20 * 12; ++k)
    volume->GetBufferPointer()[k] += 1; // no voxel is 0, so zeros for missing voxels would show
  auto labels = Ramp<OverlayImageType>({ { 24, 20, 12 } });

  const struct
  {
    const char *                               name;
    std::function<itk::ImageIOBase::Pointer()> io;     // the road's plug-in; null: the registry's
    bool                                       slice;  // a 2-D picture (PNG, JPEG)
    bool                                       labels; // unsigned char voxels (DICOM)
    bool                                       exact;  // lossless
  } cases[] = {
    { "volume.mha", [] { return itk::MetaImageIO::New(); }, false, false, true },
    { "volume.nii", [] { return itk::NiftiImageIO::New(); }, false, false, true },
    { "volume.nii.gz", [] { return itk::NiftiImageIO::New(); }, false, false, true },
    { "volume.hdr", [] { return itk::NiftiImageIO::New(); }, false, false, true },
    { "volume.nrrd", [] { return itk::NrrdImageIO::New(); }, false, false, true },
    { "volume.vtk", [] { return itk::ImageIOBase::Pointer(); }, false, false, true },
    { "volume.tif", [] { return itk::TIFFImageIO::New(); }, false, false, true },
    { "labels.dcm", [] { return itk::GDCMImageIO::New(); }, false, true, true },
    { "slice.png", [] { return itk::PNGImageIO::New(); }, true, false, true },
    { "slice.jpg", [] { return itk::JPEGImageIO::New(); }, true, false, false },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string whole = dir / c.name;
    const auto        io = c.io();
    if (c.slice)
      WriteVolume<Slice>(slice, whole, io);
    else if (c.labels)
      WriteVolume<OverlayImageType>(labels, whole, io);
    else
      WriteVolume<ScalarImageType>(volume, whole, io);
    const auto        read = kelvix::ReadImage<ScalarImageType>(whole, c.io(), 1, nullptr);
    const std::size_t n = read->GetBufferedRegion().GetNumberOfPixels();
    ASSERT_EQ(n, c.slice ? 48u * 40u : 24u * 20u * 12u);
    std::size_t differing = 0;
    for (std::size_t k = 0; k < n; ++k)
    {
      const float expected = c.slice    ? slice->GetBufferPointer()[k]
                             : c.labels ? labels->GetBufferPointer()[k]
                                        : volume->GetBufferPointer()[k];
      differing += std::abs(read->GetBufferPointer()[k] - expected) > (c.exact ? 0.0f : 8.0f);
    }
    EXPECT_EQ(differing, 0u);

    // The voxels are cut short: for the two-file Analyze header, in its .img.
    const bool        pair = std::string(c.name) == "volume.hdr";
    const std::string data = pair ? dir / "volume.img" : whole;
    const std::string bytes = ReadFile(data);
    const std::string cutName = pair ? dir / "cut.hdr" : dir / (std::string("cut-") + c.name);
    if (pair)
    {
      WriteFile(cutName, ReadFile(whole));
      WriteFile(dir / "cut.img", bytes.substr(0, bytes.size() * 6 / 10));
    }
    else
      WriteFile(cutName, bytes.substr(0, bytes.size() * 6 / 10));
    const std::string failure = ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(cutName, c.io(), 1, nullptr); });
    EXPECT_NE(failure, "") << "a file cut short was read";
    EXPECT_NE(failure.find(pair ? dir / "cut.img" : cutName), std::string::npos) << failure;
    EXPECT_NE(failure.rfind("ITK ERROR", 0), 0u) << failure;
    EXPECT_NE(failure.rfind("itk::ERROR", 0), 0u) << failure;
  }
}

// A 4-D file (a DWI set, say) read as a scalar volume would keep its first volume and lose its
// orientation: it is refused with the number of volumes it holds and where such sets open.
TEST(ImageFiles, FourDimensionalFilesAreRefusedWithTheNumberOfVolumesTheyHold)
{
  ScratchDir dir;
  using Series = itk::Image<float, 4>;
  auto series = Series::New();
  series->SetRegions(Series::SizeType{ { 6, 5, 4, 7 } });
  series->Allocate(true);
  using Single = itk::Image<float, 4>;
  auto single = Single::New();
  single->SetRegions(Single::SizeType{ { 6, 5, 4, 1 } });
  single->Allocate(true);
  for (const char * name : { "dwi.nii.gz", "dwi.nii", "dwi.nrrd", "dwi.mha" })
  {
    SCOPED_TRACE(name);
    const bool nifti = std::string(name).find(".nii") != std::string::npos;
    WriteVolume<Series>(series, dir / name, nifti ? itk::NiftiImageIO::New().GetPointer() : nullptr);
    itk::ImageIOBase::Pointer io = nifti ? itk::NiftiImageIO::New().GetPointer() : nullptr;
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / name, io, 1, nullptr); }),
              dir / name +
                " holds 7 volumes (a 4-D image, such as a DWI set), and a scalar volume is one of them. DWI "
                "sets open with \"Open DWI...\" in the File menu, from NRRD files (.nhdr, .nrrd) or DICOM folders.");
    EXPECT_NE(ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(dir / name, io, 1, nullptr); }), "");
    // One volume along the fourth axis is a volume like any other.
    const std::string one = dir / (std::string("one-") + name);
    WriteVolume<Single>(single, one, nifti ? itk::NiftiImageIO::New().GetPointer() : nullptr);
    EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(one, io, 1, nullptr)->GetLargestPossibleRegion().GetSize(),
              (itk::Size<3>{ { 6, 5, 4 } }));
  }
}

// Failures say what is wrong in the user's words first; the toolkit's detail, if any, follows.
TEST(ImageFiles, FailuresNameTheFileAndWhatIsWrongBeforeAnyToolkitDetail)
{
  ScratchDir dir;
  WriteFile(dir / "notes.txt", "hello");
  WriteFile(dir / "scan.nii", "not a NIfTI header");
  WriteFile(dir / "short.raw", std::string(100, '\0'));
  fs::create_directory(dir / "folder.mha");
  kelvix::RawParameters raw;
  raw.dimensions[0] = raw.dimensions[1] = 8;
  raw.dimensions[2] = 2;
  raw.componentType = itk::IOComponentEnum::FLOAT;
  const struct
  {
    std::string                                file;
    std::function<itk::ImageIOBase::Pointer()> io;
    std::string                                expected;
  } cases[] = {
    { dir / "missing.mha", [] { return itk::MetaImageIO::New(); }, "File not found: " + dir / "missing.mha" },
    { dir / "missing.vol", [] { return itk::ImageIOBase::Pointer(); }, "File not found: " + dir / "missing.vol" },
    { dir / "folder.mha",
      [] { return itk::ImageIOBase::Pointer(); },
      dir / "folder.mha" + " is a folder, not an image file" },
    { dir / "scan.nii",
      [] { return itk::NiftiImageIO::New(); },
      dir / "scan.nii" + " is not a NIfTI file, or it is damaged: " },
    { dir / "notes.txt",
      [] { return itk::NrrdImageIO::New(); },
      dir / "notes.txt" + " is not a NRRD file, or it is damaged: " },
    { dir / "notes.txt",
      [] { return itk::ImageIOBase::Pointer(); },
      dir / "notes.txt" + " is in no image format this workstation reads" },
    { dir / "short.raw",
      [&] { return kelvix::MakeRawImageIO(raw); },
      "The raw file " + dir / "short.raw" +
        " holds 100 bytes, fewer than the 512 that the dimensions and the pixel type call for" },
  };
  for (const auto & c : cases)
  {
    // The description begins with the expected words (those of a damaged file go on with the
    // toolkit's detail).
    const std::string failure = ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(c.file, c.io(), 1, nullptr); });
    EXPECT_EQ(failure.rfind(c.expected, 0), 0u) << failure;
  }
  // A format the caller expects names the format when the registry finds no plug-in.
  EXPECT_EQ(ExceptionText([&] { kelvix::CheckImageFile(dir / "notes.txt", nullptr, true, "Kretz VOL"); }),
            dir / "notes.txt" + " is not a Kretz VOL file, or it is damaged");
  // A toolkit failure during the read keeps its detail after the file's name (compressed data that are
  // not a gzip stream, long enough for what the header declares).
  WriteFile(dir / "cut.nrrd",
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 8 8 8\nencoding: gzip\nendian: little\n\n" +
              std::string(100, 'x'));
  EXPECT_EQ(ExceptionText([&] {
              kelvix::ReadImage<ScalarImageType>(dir / "cut.nrrd", itk::NrrdImageIO::New(), 1, nullptr);
            }).rfind("Cannot read " + dir / "cut.nrrd" + ": ", 0),
            0u);
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir / "no-folder", 1, nullptr); }),
            "Folder not found: " + dir / "no-folder");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir.path.string(), 1, nullptr); }),
            "No DICOM series in " + dir.path.string());
}

// The size check of DICOM files finds the pixel data element by its tag, whose four bytes may also
// stand among the voxels: such a file still reads, whole.
TEST(ImageFiles, ADicomFileWhoseVoxelsHoldThePixelDataTagStillReads)
{
  ScratchDir          dir;
  auto                labels = Ramp<OverlayImageType>({ { 16, 16, 4 } });
  unsigned char *     v = labels->GetBufferPointer();
  const unsigned char planted[] = { 0xE0, 0x7F, 0x10, 0x00, 0x4F, 0x57, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00 };
  for (std::size_t at : { std::size_t{ 100 }, std::size_t{ 700 } })
    std::copy(std::begin(planted), std::end(planted), v + at);
  WriteVolume<OverlayImageType>(labels, dir / "planted.dcm", itk::GDCMImageIO::New());
  const auto read = kelvix::ReadImage<ScalarImageType>(dir / "planted.dcm", itk::GDCMImageIO::New(), 1, nullptr);
  ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 16u * 16u * 4u);
  EXPECT_EQ(read->GetBufferPointer()[700], 0xE0);
  EXPECT_EQ(read->GetBufferPointer()[1023], labels->GetBufferPointer()[1023]);
}

namespace
{
// The DICOM series of tests/workspace/data/dicom, written by pydicom (make_series.py there): what each
// stored value of slice s at (x, y) reads as, and the geometry.
struct DicomSeries
{
  const char *                                        folder;
  std::function<double(unsigned, unsigned, unsigned)> value; // slice, x, y
  double                                              spacing[3];
};
const DicomSeries kDicomSeries[] = {
  // CT: signed 16-bit, Rescale Intercept -1024 and Slope 1.
  { "ct", [](unsigned s, unsigned x, unsigned y) { return 100.0 * s + 10 * y + x - 20 - 1024; }, { 0.7, 0.7, 2.5 } },
  // MR: unsigned 12-bit, a Rescale Slope of 0.5, 1.25 and 2 from slice to slice.
  { "mr",
    [](unsigned s, unsigned x, unsigned y) {
      return (1000.0 * s + 10 * y + x + 7) * (s == 0 ? 0.5 : s == 1 ? 1.25 : 2);
    },
    { 1.2, 0.9, 3 } },
};

std::string
DicomData(const std::string & name)
{
  return std::string(KELVIX_TEST_DATA_DIR) + "/dicom/" + name;
}

using kelvixtest::DicomEdit;
using kelvixtest::DicomShorts;
using kelvixtest::DicomText;
using kelvixtest::EditDicom;
} // namespace

// A CT series (intercept -1024) and an MR series (a slope of its own in each slice), as scanners write
// them, read with their rescaled values through every road: each file alone with the DICOM plug-in and
// through the registry, and the series.
TEST(ImageFiles, DicomSeriesAreReadWithTheirRescale)
{
  for (const DicomSeries & series : kDicomSeries)
  {
    SCOPED_TRACE(series.folder);
    testing::internal::CaptureStdout();
    const auto volume = kelvix::ReadFirstDicomSeries(DicomData(series.folder), 1, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(volume->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 3, 3 } }));
    for (unsigned i = 0; i < 3; ++i)
      EXPECT_NEAR(volume->GetSpacing()[i], series.spacing[i], 1e-6) << i;
    for (unsigned s = 0; s < 3; ++s)
    {
      const std::string file = DicomData(series.folder + std::string("/") + std::to_string(s + 1) + ".dcm");
      const auto        alone = kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr);
      const auto        registry = kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr);
      for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 4; ++x)
        {
          const auto expected = static_cast<float>(series.value(s, x, y));
          EXPECT_EQ(volume->GetPixel({ { x, y, s } }), expected) << s << " " << x << " " << y;
          EXPECT_EQ(alone->GetPixel({ { x, y, 0 } }), expected);
          EXPECT_EQ(registry->GetPixel({ { x, y, 0 } }), expected);
        }
    }
  }
}

// Every stored pixel type, either signedness, with and without a rescale, reads whole with the
// rescaled values, the extremes of each type included; the same file cut by two bytes is refused,
// measured against the stored size (not the size of the rescaled values).
TEST(ImageFiles, DicomPixelTypesReadWholeWithTheirRescaleAndAreRefusedCutShort)
{
  ScratchDir dir;
  const struct
  {
    unsigned     bits;
    bool         isSigned;
    const char * slope; // null: no rescale tags
    const char * intercept;
  } cases[] = {
    { 8, false, nullptr, nullptr }, { 8, true, "1", "-100" },       { 16, false, "0.5", "0" },
    { 16, true, "1", "-1024" },     { 16, true, nullptr, nullptr }, { 32, false, "2", "10" },
    { 32, true, "0.25", "-3" },     { 32, true, nullptr, nullptr },
  };
  for (const auto & c : cases)
  {
    const std::string name = std::to_string(c.bits) + (c.isSigned ? "s" : "u") + (c.slope ? "r" : "");
    SCOPED_TRACE(name);
    // Twelve stored values from the type's lowest to its highest.
    const double        low = c.isSigned ? -std::ldexp(1.0, static_cast<int>(c.bits) - 1) : 0.0;
    const double        high = std::ldexp(1.0, static_cast<int>(c.bits) - (c.isSigned ? 1 : 0)) - 1;
    std::string         pixels;
    std::vector<double> stored;
    for (unsigned k = 0; k < 12; ++k)
    {
      const double v = k == 11 ? high : std::floor(low + (high - low) * k / 11.0);
      stored.push_back(v);
      const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
      for (unsigned b = 0; b < c.bits / 8; ++b)
        pixels.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
    std::vector<DicomEdit> edits = {
      { gdcm::Tag(0x0028, 0x0100), DicomShorts({ c.bits }) },
      { gdcm::Tag(0x0028, 0x0101), DicomShorts({ c.bits }) },
      { gdcm::Tag(0x0028, 0x0102), DicomShorts({ c.bits - 1 }) },
      { gdcm::Tag(0x0028, 0x0103), DicomShorts({ c.isSigned ? 1u : 0u }) },
      { gdcm::Tag(0x0028, 0x1052), c.intercept ? DicomText(c.intercept) : std::nullopt },
      { gdcm::Tag(0x0028, 0x1053), c.slope ? DicomText(c.slope) : std::nullopt },
      { gdcm::Tag(0x7fe0, 0x0010), pixels, c.bits == 8 ? gdcm::VR::OB : gdcm::VR::OW },
    };
    const std::string file = dir / (name + ".dcm");
    EditDicom(DicomData("ct/1.dcm"), file, edits);
    const auto read = kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr);
    ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 12u);
    const double slope = c.slope ? std::atof(c.slope) : 1.0;
    const double intercept = c.intercept ? std::atof(c.intercept) : 0.0;
    for (unsigned k = 0; k < 12; ++k)
      EXPECT_EQ(read->GetBufferPointer()[k], static_cast<float>(slope * stored[k] + intercept)) << k;

    const std::string cut = dir / (name + "-cut.dcm");
    const std::string bytes = ReadFile(file);
    WriteFile(cut, bytes.substr(0, bytes.size() - 2));
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(cut, itk::GDCMImageIO::New(), 1, nullptr); }),
              "The voxel data of " + cut + " are shorter than its header declares (" +
                std::to_string(12 * c.bits / 8 - 2) + " of " + std::to_string(12 * c.bits / 8) + " bytes)");
  }
}

// One tag of a good CT slice changed: GDCM, as the toolkit links it, would end the program on most of
// these (its assertions) or read them with values no file holds. Each is refused at once, naming the
// file, the tag and its value, on every road that reads DICOM: the file alone with the DICOM plug-in,
// through the registry, a series folder and a DWI folder.
TEST(ImageFiles, DicomHeadersGdcmCannotReadAreRefusedNamingTheTag)
{
  ScratchDir  dir;
  const auto  text = [](const char * value) { return DicomText(value); };
  const auto  shorts = [](unsigned v) { return DicomShorts({ v }); };
  std::string lut(64, '\0'); // 32 entries of 16 bits
  struct Case
  {
    std::string            name;
    std::vector<DicomEdit> edits;
    std::string            message;           // "@" stands for the file's path
    const char *           base = "ct/1.dcm"; // the good slice
    std::size_t            keep = 0;          // bytes kept of the file written (0: all)
  };
  std::vector<Case> cases = {
    { "intercept-no-slope",
      { { gdcm::Tag(0x0028, 0x1053), std::nullopt } },
      "@ has a Rescale Intercept (0028,1052) (-1024.0) but no Rescale Slope (0028,1053)" },
    // GDCM, asked for the order of an MR series, asserts on this one.
    { "mr-intercept-no-slope",
      { { gdcm::Tag(0x0028, 0x1053), std::nullopt } },
      "@ has a Rescale Intercept (0028,1052) (0.0) but no Rescale Slope (0028,1053)",
      "mr/1.dcm" },
    // GDCM's data-set reader asserts on a file cut inside its meta information.
    { "cut-in-meta-information",
      {},
      "@ is a damaged DICOM file, which the DICOM library (GDCM) cannot read without stopping the program",
      "ct/1.dcm",
      200 },
    { "slope-zero",
      { { gdcm::Tag(0x0028, 0x1053), text("0") } },
      "The Rescale Slope (0028,1053) of @ is 0, which would make every voxel the intercept" },
    { "slope-nan",
      { { gdcm::Tag(0x0028, 0x1053), text("nan") } },
      "The Rescale Slope (0028,1053) of @ is \"nan\", which is not a finite number" },
    { "palette-without-tables",
      { { gdcm::Tag(0x0028, 0x0004), text("PALETTE COLOR") } },
      "The Photometric Interpretation (0028,0004) of @ is \"PALETTE COLOR\", and its Red Palette Color Lookup Table "
      "Descriptor (0028,1101) is missing" },
    { "palette-too-short",
      { { gdcm::Tag(0x0028, 0x0004), text("PALETTE COLOR") },
        { gdcm::Tag(0x0028, 0x0103), shorts(0) },
        { gdcm::Tag(0x0028, 0x1101), DicomShorts({ 32, 0, 16 }) },
        { gdcm::Tag(0x0028, 0x1102), DicomShorts({ 32, 0, 16 }) },
        { gdcm::Tag(0x0028, 0x1103), DicomShorts({ 32, 0, 16 }) },
        { gdcm::Tag(0x0028, 0x1201), lut },
        { gdcm::Tag(0x0028, 0x1202), lut },
        { gdcm::Tag(0x0028, 0x1203), lut },
        { gdcm::Tag(0x0028, 0x1052), text("0") } },
      "A pixel of @ is 65516, and its palette has 32 entries" },
    { "rgb-one-sample",
      { { gdcm::Tag(0x0028, 0x0004), text("RGB") } },
      "The Photometric Interpretation (0028,0004) of @ is \"RGB\" and its Samples per Pixel 1: it calls for three "
      "samples a pixel" },
    { "rows-as-text",
      { { gdcm::Tag(0x0028, 0x0010), text("3"), gdcm::VR::DS } },
      "The Rows (0028,0010) of @ is stored as DS, not as US" },
    { "frames-0",
      { { gdcm::Tag(0x0028, 0x0008), text("0") } },
      "The Number of Frames (0028,0008) of @ is \"0\", not a whole number of frames" },
    { "spacing-inf",
      { { gdcm::Tag(0x0028, 0x0030), text("2.5\\inf") } },
      "The Pixel Spacing (0028,0030) of @ is \"2.5\\inf\", which is not a finite number" },
    { "spacing-0",
      { { gdcm::Tag(0x0028, 0x0030), text("0\\0") } },
      "The Pixel Spacing (0028,0030) of @ is \"0\\0\": a spacing is one or two positive numbers" },
    { "pixels-cut",
      { { gdcm::Tag(0x7fe0, 0x0010), std::string(22, '\1'), gdcm::VR::OW } },
      "The voxel data of @ are shorter than its header declares (22 of 24 bytes)" },
  };
  // GDCM asserts on 2 and 5 samples a pixel and on 12 and 1 bits allocated; the toolkit's plug-in says
  // "Unhandled PixelFormat: " and no more on 7, 17 and 64 bits.
  for (unsigned samples : { 2u, 5u })
    cases.push_back({ "samples-" + std::to_string(samples),
                      { { gdcm::Tag(0x0028, 0x0002), shorts(samples) } },
                      "The Samples per Pixel (0028,0002) of @ is " + std::to_string(samples) +
                        ": DICOM images have 1 sample a pixel (grey levels, or a palette) or 3 (colour)" });
  for (unsigned bits : { 12u, 1u, 7u, 17u, 64u })
    cases.push_back({ "bits-" + std::to_string(bits),
                      { { gdcm::Tag(0x0028, 0x0100), shorts(bits) } },
                      "The Bits Allocated (0028,0100) of @ is " + std::to_string(bits) +
                        ": this workstation reads DICOM images of 8, 16 or 32 bits a sample" });
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    fs::create_directory(folder);
    const std::string file = folder + "/1.dcm";
    EditDicom(DicomData(c.base), file, c.edits);
    if (c.keep)
      WriteFile(file, ReadFile(file).substr(0, c.keep));
    std::string expected = c.message;
    expected.replace(expected.find('@'), 1, file);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr); }),
              expected);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr); }), expected);
    // In a folder beside a good slice of its series.
    fs::copy_file(DicomData(std::string(c.base, 3) + "2.dcm"), folder + "/2.dcm");
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(folder, 1, nullptr); }), expected);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(folder, 1, nullptr); }),
              "Not a DWI series: " + folder + ": " + expected);
  }
}

// Slices of a series that share a position would be stacked at a spacing no file holds (GDCM orders
// them by Instance Number, the toolkit takes a spacing of 1): four copies of one slice, and the
// channels of a DWI acquisition opened as a volume, are refused naming the slices.
TEST(ImageFiles, DicomSlicesThatShareAPositionAreRefusedNamingThem)
{
  ScratchDir dir;
  fs::create_directory(dir / "four");
  fs::create_directory(dir / "channels");
  std::vector<std::string> four, channels;
  for (unsigned k = 0; k < 4; ++k)
  {
    const std::vector<DicomEdit> number = {
      { gdcm::Tag(0x0008, 0x0018), DicomText("1.2.826.0.1.3680043.2.1125.9.7." + std::to_string(k)) },
      { gdcm::Tag(0x0020, 0x0013), DicomText(std::to_string(k + 1)) },
    };
    four.push_back(dir / ("four/" + std::to_string(k) + ".dcm"));
    EditDicom(DicomData("ct/1.dcm"), four.back(), number);
    // Two channels of three slices: each position twice.
    channels.push_back(dir / ("channels/" + std::to_string(k) + ".dcm"));
    EditDicom(DicomData("ct/" + std::to_string(k % 2 + 1) + ".dcm"), channels.back(), number);
  }
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir / "four", 1, nullptr); }),
            "The slices " + four[0] + ", " + four[1] + ", " + four[2] + " and " + four[3] + " of the series in " +
              dir / "four" +
              " share one position (their Image Position (Patient) (0020,0032) along the slice normal): a volume "
              "has one slice at each position");
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadFirstDicomSeries(dir / "channels", 1, nullptr); }),
            "The slices " + channels[0] + " and " + channels[2] + " of the series in " + dir / "channels" +
              " share one position (their Image Position (Patient) (0020,0032) along the slice normal): a volume "
              "has one slice at each position");
}
