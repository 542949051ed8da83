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

#include "../testing/GzipBytes.h"
#include "../testing/LabelFiles.h"
#include "../testing/PipeRelease.h"
#include "../testing/TeemPrograms.h"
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
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 1024 1024 64\nencoding: gzip\nendian: little\n\n\x1f\x8b" +
              std::string(98, 'x'));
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
    { "packed.nrrd", "(its 100 compressed bytes hold at most 103200 of the 268435456 bytes declared)" },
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
// data's; a pipe blocks the reader that opens it for good (Teem opens a NRRD file's data files while
// it reads the header, the NIfTI library looks for a header's .img by opening it). Every road names
// such a file before anything opens it, whichever way the header names it.
TEST(ImageFiles, ADataFileThatIsNoRegularFileIsNamedBeforeAnythingOpensIt)
{
  ScratchDir        dir;
  const std::string nrrd = "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nendian: little\nencoding: raw\n";
  std::string       dwi = "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nkinds: space space space list\n"
                          "endian: little\nencoding: raw\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n";
  for (int k = 1; k < 7; ++k)
    dwi += "DWMRI_gradient_000" + std::to_string(k) + ":= " + (k % 2 ? "1 0 0\n" : "0 1 0\n");
  WriteFile(dir / "slice0.raw", std::string(128, '\0'));
  const kelvixtest::PipeRelease pipe(dir / "pipe");
  fs::create_directory(dir / "folder");
  for (const std::string kind : { "pipe", "folder" })
  {
    SCOPED_TRACE(kind);
    WriteFile(dir / "scan.nhdr", nrrd + "data file: " + kind + "\n");
    WriteFile(dir / "slices.nhdr", nrrd + "data file: slice%d.raw 0 1 1 3\n");
    WriteFile(dir / "listed.nhdr", nrrd + "data file: LIST 3\nslice0.raw\n" + kind + "\n");
    WriteFile(dir / "dwi.nhdr", dwi + "data file: " + kind + "\n");
    WriteFile(dir / "scan.mhd",
              "ObjectType = Image\nNDims = 3\nDimSize = 4 4 4\nElementType = MET_FLOAT\nElementDataFile = " + kind +
                "\n");
    WriteVolume<ScalarImageType>(Ramp({ { 4, 4, 4 } }), dir / (kind + "-x.hdr"), itk::NiftiImageIO::New());
    fs::remove(dir / (kind + "-x.img"));
    fs::create_symlink(dir / kind, dir / (kind + "-x.img"));
    fs::remove(dir / "slice1.raw");
    fs::create_symlink(dir / kind, dir / "slice1.raw");
    const struct
    {
      std::string                                header, data;
      std::function<itk::ImageIOBase::Pointer()> io;
    } cases[] = {
      { "scan.nhdr", kind, [] { return itk::NrrdImageIO::New(); } },
      { "slices.nhdr", "slice1.raw", [] { return itk::NrrdImageIO::New(); } },
      { "listed.nhdr", kind, [] { return itk::NrrdImageIO::New(); } },
      { "scan.mhd", kind, [] { return itk::MetaImageIO::New(); } },
      { kind + "-x.hdr", kind + "-x.img", [] { return itk::NiftiImageIO::New(); } },
    };
    const std::string a = kind == "pipe" ? "a pipe" : "a folder";
    for (const auto & c : cases)
      EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / c.header, c.io(), 1, nullptr); }),
                "The data file " + dir / c.data + " of " + dir / c.header + " is " + a + ", not a file");
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadNrrdDWI(dir / "dwi.nhdr", 1, nullptr); }),
              "The data file " + dir / kind + " of " + dir / "dwi.nhdr" + " is " + a + ", not a file");
    fs::remove(dir / (kind + "-x.img"));
  }
  // The file itself, and data files the header names in ways Teem would follow into a block, an
  // overflow or a missing file.
  WriteFile(dir / "stdin.nhdr", nrrd + "data file: -\n");
  WriteFile(dir / "two.nhdr", nrrd + "data file: slice%d-%d.raw 0 1 1 3\n");
  WriteFile(dir / "string.nhdr", nrrd + "data file: slice%d-%s.raw 0 1 1 3\n");
  WriteFile(dir / "wide.nhdr", nrrd + "data file: slice%040d.raw 0 1 1 3\n");
  WriteFile(dir / "lost.nhdr", nrrd + "data file: slice%d.raw 0 3 1 3\n");
  // Teem takes the first "%" that is no "%%" for the number, here past the pattern, which has none.
  WriteFile(dir / "numberless.nhdr", nrrd + "data file: same%%.raw 0 1 1 3 %d\n");
  fs::remove(dir / "slice1.raw");
  WriteFile(dir / "slice1.raw", std::string(128, '\0'));
  const struct
  {
    std::string file, expected;
  } named[] = {
    { "pipe", dir / "pipe" + " is a pipe, not an image file" },
    { "stdin.nhdr",
      "The header of " + dir / "stdin.nhdr" + " names the standard input (\"-\") as its data file, not a file" },
    { "two.nhdr",
      "The header of " + dir / "two.nhdr" +
        " names its data files with the pattern \"slice%d-%d.raw\", which holds more than one number" },
    { "string.nhdr",
      "The header of " + dir / "string.nhdr" +
        " names its data files with the pattern \"slice%d-%s.raw\", which holds a % that stands for no number" },
    { "wide.nhdr",
      "The header of " + dir / "wide.nhdr" +
        " names its data files with the pattern \"slice%040d.raw\", whose number is wider than ten digits" },
    { "lost.nhdr", "The data file " + dir / "slice2.raw" + " of " + dir / "lost.nhdr" + " is missing" },
    { "numberless.nhdr", "The data file " + dir / "same%.raw" + " of " + dir / "numberless.nhdr" + " is missing" },
  };
  for (const auto & n : named)
    EXPECT_EQ(
      ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(dir / n.file, itk::NrrdImageIO::New(), 1, nullptr); }),
      n.expected);
  // Sound data files in each form read.
  WriteFile(dir / "slices.nhdr", nrrd + "data file: slice%d.raw 0 1 1 3\n");
  WriteFile(dir / "listed.nhdr", nrrd + "data file: LIST 3\nslice0.raw\nslice1.raw\n");
  for (const char * file : { "slices.nhdr", "listed.nhdr" })
    EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(dir / file, itk::NrrdImageIO::New(), 1, nullptr)
                ->GetBufferedRegion()
                .GetNumberOfPixels(),
              64u)
      << file;
}

// Gzip data are measured exactly before a volume is allocated for them: the length a gzip trailer
// gives is taken modulo 2^32 (an honest 4 MiB member passes for 1025 x 1024 x 1024 floats; an empty
// last member for 1024^3 floats), and the readers stop before any trailer, so neither tells whether
// the data are whole and sound. The scalar road reads such data in one pass that checks every
// member; the DWI road measures them all first.
TEST(ImageFiles, GzipNrrdDataAreMeasuredExactlyOnTheScalarAndDWIRoads)
{
  ScratchDir  dir;
  std::string values; // 64 floats, 0 to 63: 256 bytes
  for (int k = 0; k < 64; ++k)
  {
    const float v = static_cast<float>(k);
    values.append(reinterpret_cast<const char *>(&v), 4);
  }
  std::mt19937 random(3);
  auto         noise = [&](std::size_t n) {
    std::string bytes(n, '\0');
    for (char & c : bytes)
      c = static_cast<char>(random());
    return Gzip(bytes, 1);
  };
  auto flipped = [](std::string bytes, std::size_t at, char bits) {
    bytes[at] = static_cast<char>(bytes[at] ^ bits);
    return bytes;
  };
  const std::string whole = Gzip(values);
  const std::string honest = noise(4u << 20);
  const std::string first = noise(4200000);
  // The same number of bytes under both roads: a volume of floats, and a DWI set of eight channels.
  const struct
  {
    const char * name;
    std::string  data, scalarSizes, dwiSizes;
    std::string  problem; // empty: the file reads
  } cases[] = {
    { "two members and zeros after them",
      Gzip(values.substr(0, 100)) + Gzip(values.substr(100)) + std::string(16, '\0'),
      "4 4 4",
      "2 2 2 8",
      "" },
    { "an honest 4 MiB member under 4299161600 bytes",
      honest,
      "1025 1024 1024",
      "1025 512 256 8",
      "are shorter than its header declares (its " + std::to_string(honest.size()) +
        " compressed bytes hold 4194304 of the 4299161600 bytes declared)" },
    { "an empty member after 4.2 MB under 2^32 bytes",
      first + Gzip(""),
      "1024 1024 1024",
      "1024 1024 128 8",
      "are shorter than its header declares (its " + std::to_string(first.size() + Gzip("").size()) +
        " compressed bytes hold 4200000 of the 4294967296 bytes declared)" },
    { "a stored byte changed, the trailer right",
      flipped(Gzip(values, 0), 15 + 41, 0x10),
      "4 4 4",
      "2 2 2 8",
      "are damaged: in gzip member 1, its check sum does not match its bytes" },
    { "whole data under a wrong length",
      flipped(whole, whole.size() - 4, 0x01),
      "4 4 4",
      "2 2 2 8",
      "are damaged: in gzip member 1, the length its trailer gives is not the 256 bytes it inflates to" },
    { "no gzip data",
      values,
      "4 4 4",
      "2 2 2 8",
      "are not gzip data, although its header declares them compressed with gzip" },
  };
  std::string keys = "modality:=DWMRI\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n";
  for (int k = 1; k < 8; ++k)
    keys += "DWMRI_gradient_000" + std::to_string(k) + ":= " + (k % 2 ? "1 0 0\n" : "0 1 0\n");
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string scalar = dir / "scalar.nrrd", dwi = dir / "dwi.nrrd";
    WriteFile(scalar,
              "NRRD0004\ntype: float\ndimension: 3\nsizes: " + c.scalarSizes + "\nencoding: gzip\nendian: little\n\n" +
                c.data);
    WriteFile(dwi,
              "NRRD0005\ntype: float\ndimension: 4\nsizes: " + c.dwiSizes +
                "\nkinds: space space space list\nencoding: gzip\nendian: little\n" + keys + "\n" + c.data);
    if (c.problem.empty())
    {
      const auto volume = kelvix::ReadImage<ScalarImageType>(scalar, itk::NrrdImageIO::New(), 1, nullptr);
      EXPECT_EQ(volume->GetBufferPointer()[63], 63.0f);
      const auto set = kelvix::ReadNrrdDWI(dwi, 1, nullptr);
      EXPECT_EQ(set->GetPixel({ { 1, 1, 1 } })[7], 63.0f); // channel 7 of the last voxel
      continue;
    }
    // Damage found while the scalar road reads comes after "Cannot read <file>: ", and a refusal of the DWI
    // reader after "Not a DWI set: <file>: " and the reader's name.
    for (const std::string & file : { scalar, dwi })
    {
      const std::string refusal = ExceptionText([&] {
        if (file == scalar)
          kelvix::ReadImage<ScalarImageType>(file, itk::NrrdImageIO::New(), 1, nullptr);
        else
          kelvix::ReadNrrdDWI(file, 1, nullptr);
      });
      EXPECT_NE(refusal.find("The voxel data of " + file + " " + c.problem), std::string::npos) << refusal;
    }
  }

  // Gzip NRRD files as Teem's unu writes them read back on both roads.
  const std::string unu = kelvixtest::TeemProgram("unu");
  if (unu.empty())
    GTEST_SKIP() << "Teem's unu (Debian's teem-apps, see scripts/install-deps.sh) is not installed";
  WriteFile(dir / "values.raw", values);
  WriteFile(
    dir / "scalar.nhdr",
    "NRRD0005\ntype: float\ndimension: 3\nsizes: 4 4 4\nencoding: raw\nendian: little\ndata file: values.raw\n");
  WriteFile(dir / "dwi.nhdr",
            "NRRD0005\ntype: float\ndimension: 4\nsizes: 2 2 2 8\nkinds: space space space list\nencoding: raw\n"
            "endian: little\ndata file: values.raw\n" +
              keys);
  for (const char * name : { "scalar", "dwi" })
    ASSERT_TRUE(kelvixtest::Run(unu + " save -f nrrd -e gzip -i '" + dir / (std::string(name) + ".nhdr") + "' -o '" +
                                dir / (std::string(name) + "-teem.nrrd") + "'"))
      << name;
  EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(dir / "scalar-teem.nrrd", itk::NrrdImageIO::New(), 1, nullptr)
              ->GetBufferPointer()[63],
            63.0f);
  EXPECT_EQ(kelvix::ReadNrrdDWI(dir / "dwi-teem.nrrd", 1, nullptr)->GetPixel({ { 1, 1, 1 } })[7], 63.0f);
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
  // A toolkit failure during the read gives its cause after the file's name: for Teem, the last link
  // of its chain of reports (ASCII data long enough for what the header declares, but not numbers).
  std::string letters;
  for (int k = 0; k < 600; ++k)
    letters += "x ";
  WriteFile(dir / "letters.nrrd", "NRRD0004\ntype: float\ndimension: 3\nsizes: 8 8 8\nencoding: ascii\n\n" + letters);
  EXPECT_EQ(ExceptionText(
              [&] { kelvix::ReadImage<ScalarImageType>(dir / "letters.nrrd", itk::NrrdImageIO::New(), 1, nullptr); }),
            "Cannot read " + dir / "letters.nrrd" + ": couldn't parse float 1 of 512 (\"x\")");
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
