// NRRD files on every road that reads them ("Open Scalar", "Open Tensor", "Color", "Load ROIs", "Open
// DWI"): header lines the toolkit's reader would end the program on, bzip2 data, which the toolkit's
// copy of Teem cannot decompress, and Teem's reports on damaged files told in the user's words.
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <itkNrrdImageIO.h>

#include <bzlib.h>

#include <gtest/gtest.h>

#include "../testing/TeemPrograms.h"
#include "../testing/TestSupport.h"

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-nrrd")
  {}
};

// The voxels a road gives, byte for byte, and its refusal.
using Road = std::function<std::string(const std::string & path)>;

template<typename TImage>
std::string
BytesOf(const TImage * image)
{
  // A DWI set holds its channels one value at a time; images hold whole pixels.
  const std::size_t pixel = std::is_same_v<TImage, DWImagesType>
                              ? image->GetNumberOfComponentsPerPixel() * sizeof(typename TImage::InternalPixelType)
                              : sizeof(typename TImage::PixelType);
  return std::string(reinterpret_cast<const char *>(image->GetBufferPointer()),
                     image->GetBufferedRegion().GetNumberOfPixels() * pixel);
}

template<typename TImage>
Road
Registry()
{
  return
    [](const std::string & path) { return BytesOf(kelvix::ReadImage<TImage>(path, nullptr, 1, nullptr).GetPointer()); };
}

const Road kOpenScalar = [](const std::string & path) {
  return BytesOf(kelvix::ReadImage<ScalarImageType>(path, itk::NrrdImageIO::New(), 1, nullptr).GetPointer());
};
const Road kOpenTensor = Registry<TensorImageType>();
const Road kColor = Registry<ColorImageType>();
const Road kLoadROIs = Registry<OverlayImageType>();
const Road kOpenDWI = [](const std::string & path) {
  return BytesOf(kelvix::ReadNrrdDWI(path, 1, nullptr).GetPointer());
};

// `bytes` compressed by libbz2 as one bzip2 stream.
std::string
Bzip2(std::string bytes)
{
  std::vector<char> out(bytes.size() + bytes.size() / 100 + 700);
  auto              size = static_cast<unsigned int>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, bytes.data(), static_cast<unsigned int>(bytes.size()), 9, 0, 0),
            BZ_OK);
  return std::string(out.data(), size);
}

// `count` little-endian floats from `first` on, one apart.
std::string
Floats(unsigned int count, float first = 0)
{
  std::string bytes;
  for (unsigned int k = 0; k < count; ++k)
  {
    const float v = first + static_cast<float>(k);
    bytes.append(reinterpret_cast<const char *>(&v), 4);
  }
  return bytes;
}

// The DWMRI keys of one baseline and `weighted` weighted channels.
std::string
DWIKeys(int weighted = 6)
{
  std::string  keys = "modality:=DWMRI\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n";
  const char * directions[] = {
    "1 0 0", "0 1 0", "0 0 1", "0.7071 0.7071 0", "0.7071 0 0.7071", "0 0.7071 0.7071", "0.5774 0.5774 0.5774"
  };
  EXPECT_LE(weighted, 7);
  for (int k = 1; k <= weighted && k <= 7; ++k)
    keys += "DWMRI_gradient_000" + std::to_string(k) + ":= " + directions[k - 1] + "\n";
  return keys;
}

const std::string kScalarHeader = "type: float\ndimension: 3\nsizes: 4 4 4\nendian: little\n";
} // namespace

// A header line of 1000 characters that is no NRRD field makes the toolkit's reader end the program
// ("buffer overflow detected") on every road: each refuses it, naming the line, before the toolkit
// reads. The same line as a comment, and a key/value pair as long, read.
TEST(NrrdFiles, AHeaderLineTheReaderCannotReportIsRefusedOnEveryRoad)
{
  ScratchDir        dir;
  const std::string line(1000, 'x');
  const std::string path = dir / "long.nrrd";
  WriteFile(path, "NRRD0004\n" + line + "\n" + kScalarHeader + "encoding: raw\n\n" + Floats(64));
  const std::string refusal = "The NRRD header of " + path + " is damaged: its line 2, of 1000 characters (\"" +
                              line.substr(0, 60) +
                              "...\"), is no NRRD field, and the NRRD reader cannot report a line that long (954 "
                              "characters at most)";
  const struct
  {
    const char * road;
    Road         read;
  } roads[] = {
    { "Open Scalar", kOpenScalar }, { "Open Tensor", kOpenTensor }, { "Color", kColor },
    { "Load ROIs", kLoadROIs },     { "Open DWI", kOpenDWI },
  };
  for (const auto & r : roads)
  {
    SCOPED_TRACE(r.road);
    EXPECT_EQ(ExceptionText([&] { r.read(path); }), refusal);
  }
  WriteFile(path, "NRRD0004\n#" + line + "\n" + kScalarHeader + "note:=" + line + "\nencoding: raw\n\n" + Floats(64));
  EXPECT_EQ(kOpenScalar(path), Floats(64));
  WriteFile(path,
            "NRRD0004\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nkinds: space space space list\nendian: little\n"
            "encoding: raw\n" +
              DWIKeys() + "note:=" + line + "\n\n" + Floats(14));
  EXPECT_EQ(kOpenDWI(path).size(), 14u * 4u);
}

// Bzip2 data are read with the system's Teem, as the toolkit's plug-in reads other encodings: each road
// gives the voxels it gives for the same data unpacked, in one file or beside their header. Written by
// libbz2 here, and by Teem's unu when it is installed.
TEST(NrrdFiles, Bzip2FilesReadOnEveryRoadAsTheirDataUnpacked)
{
  ScratchDir        dir;
  std::string       tensors;
  const std::string tensor =
    Floats(1, 1) + Floats(1, 2) + std::string(8, '\0') + Floats(1, 3) + std::string(4, '\0') + Floats(1, 5);
  for (int k = 0; k < 8; ++k)
    tensors += tensor; // mask 1, xx 2, yy 3, zz 5
  std::string labels;
  for (int k = 0; k < 64; ++k)
    labels += static_cast<char>(k * 3);
  const struct
  {
    const char * what;
    std::string  header; // without encoding and data file
    std::string  data;
    Road         read;
  } cases[] = {
    { "a scalar volume", kScalarHeader, Floats(64, -3), kOpenScalar },
    { "labels", "type: uchar\ndimension: 3\nsizes: 4 4 4\n", labels, kLoadROIs },
    { "colours",
      "type: float\ndimension: 4\nsizes: 3 2 2 2\nkinds: RGB-color space space space\nendian: little\n",
      Floats(24),
      kColor },
    { "masked tensors",
      "type: float\ndimension: 4\nsizes: 7 2 2 2\nkinds: 3D-masked-symmetric-matrix space space space\n"
      "endian: little\n",
      tensors,
      kOpenTensor },
    { "a DWI set, channels last",
      "type: float\ndimension: 4\nsizes: 2 2 1 7\nkinds: space space space list\nendian: little\n" + DWIKeys(),
      Floats(28, 100),
      kOpenDWI },
  };
  const std::string unu = kelvixtest::TeemProgram("unu");
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "raw.nrrd", "NRRD0004\n" + c.header + "encoding: raw\n\n" + c.data);
    WriteFile(dir / "packed.nrrd", "NRRD0004\n" + c.header + "encoding: bzip2\n\n" + Bzip2(c.data));
    WriteFile(dir / "packed.nhdr", "NRRD0004\n" + c.header + "encoding: bzip2\ndata file: packed.raw.bz2\n");
    WriteFile(dir / "packed.raw.bz2", Bzip2(c.data));
    const std::string unpacked = c.read(dir / "raw.nrrd");
    ASSERT_FALSE(unpacked.empty());
    EXPECT_EQ(c.read(dir / "packed.nrrd"), unpacked);
    EXPECT_EQ(c.read(dir / "packed.nhdr"), unpacked);
    if (unu.empty())
      continue;
    for (const char * name : { "teem.nrrd", "teem.nhdr" })
    {
      ASSERT_TRUE(kelvixtest::Run(unu + " save -f nrrd -e bz2 -i '" + dir / "raw.nrrd" + "' -o '" + dir / name + "'"));
      EXPECT_EQ(c.read(dir / name), unpacked) << name;
    }
  }
  if (unu.empty())
    GTEST_SKIP() << "Teem's unu (Debian's teem-apps, see scripts/install-deps.sh) is not installed";
}

// Damaged bzip2 data are measured before a volume is allocated for them, and refused naming what they
// lack, on the scalar road and on the DWI road.
TEST(NrrdFiles, Bzip2DataThatDoNotHoldTheVolumeAreRefusedBeforeReading)
{
  ScratchDir        dir;
  const std::string whole = Bzip2(Floats(64)), shortData = Bzip2(Floats(60));
  const std::string dwiHeader = "NRRD0004\ntype: float\ndimension: 4\nsizes: 2 2 2 8\nkinds: space space space list\n"
                                "endian: little\nencoding: bzip2\n" +
                                DWIKeys(7) + "\n";
  WriteFile(dir / "short.nrrd", "NRRD0004\n" + kScalarHeader + "encoding: bzip2\n\n" + shortData);
  WriteFile(dir / "cut.nrrd", "NRRD0004\n" + kScalarHeader + "encoding: bzip2\n\n" + whole.substr(0, whole.size() - 4));
  WriteFile(dir / "plain.nrrd", "NRRD0004\n" + kScalarHeader + "encoding: bzip2\n\n" + Floats(64));
  WriteFile(dir / "dwi.nrrd", dwiHeader + shortData);
  const struct
  {
    std::string file;
    Road        read;
    std::string refusal; // after "The voxel data of <file> "
  } cases[] = {
    { "short.nrrd",
      kOpenScalar,
      "are shorter than its header declares (its " + std::to_string(shortData.size()) +
        " compressed bytes hold 240 of the 256 bytes declared)" },
    { "cut.nrrd",
      kOpenScalar,
      "are cut short: the file ends inside their bzip2 stream, so its last bytes cannot be verified" },
    { "plain.nrrd", kLoadROIs, "are not bzip2 data, although its header declares them compressed with bzip2" },
    { "dwi.nrrd",
      kOpenDWI,
      "are shorter than its header declares (its " + std::to_string(shortData.size()) +
        " compressed bytes hold 240 of the 256 bytes declared)" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    const std::string path = dir / c.file;
    const std::string prefix = c.file == "dwi.nrrd" ? "Not a DWI set: " + path + ": " : "";
    EXPECT_EQ(ExceptionText([&] { c.read(path); }), prefix + "The voxel data of " + path + " " + c.refusal);
  }
}

// Teem's reports that leave the user to decode them (a failed fseek, a value or a byte it could not
// get, a dimension it read as unsigned, a vector that mixes numbers with "nan") are told in the user's
// words, and the DWI reader's "less than 6 gradient directions!!!" names the file and what it holds.
TEST(NrrdFiles, TeemsReportsOnDamagedFilesAreToldInTheUsersWords)
{
  ScratchDir  dir;
  std::string values, hex;
  for (int k = 0; k < 214; ++k)
    values += std::to_string(100 + k) + " ";
  for (int k = 0; k < 238; ++k)
    hex += "00 ";
  const std::string small = "NRRD0004\ntype: float\ndimension: 3\nsizes: 3 4 5\nendian: little\n";
  const std::string dwi = "NRRD0004\ntype: float\ndimension: 4\nsizes: 2 1 1 6\nkinds: space space space list\n"
                          "endian: little\nencoding: raw\n";
  const std::string attached = small + "encoding: raw\nbyte skip: -1\n\n" + std::string(100, '\0');
  const struct
  {
    const char * what;
    std::string  file; // <name>: written with the text after it; <name>=<data> a data file beside it
    std::string  text;
    std::string  data;
    std::string  refusal; // <file> for the file's path, <data> for its data file's
    bool         dwi = false;
  } cases[] = {
    { "data that end before the last bytes their header puts them in",
      "last-bytes.nrrd",
      attached,
      "",
      "The voxel data of <file> are shorter than its header declares (it holds " + std::to_string(attached.size()) +
        " bytes, and its header puts them in its last 240 bytes)" },
    { "a data file short of those bytes",
      "last-bytes.nhdr",
      small + "encoding: raw\nbyte skip: -1\ndata file: last-bytes.raw\n",
      std::string(200, '\0'),
      "The voxel data of <data> are shorter than its header declares (it holds 200 bytes, and its header puts them "
      "in its last 240 bytes)" },
    { "ASCII values short of what the header declares",
      "ascii.nrrd",
      "NRRD0004\ntype: float\ndimension: 3\nsizes: 6 6 6\nencoding: ascii\n\n" + values,
      "",
      "The voxel data of <file> are shorter than its header declares (214 of 216 values)" },
    { "hex bytes short of what the header declares",
      "hex.nrrd",
      small + "encoding: hex\n\n" + hex,
      "",
      "The voxel data of <file> are shorter than its header declares (238 of 240 bytes)" },
    { "a dimension of -2^31",
      "dimension.nrrd",
      "NRRD0004\ntype: float\ndimension: -2147483648\nsizes: 2 2 2\nencoding: raw\n\n" + Floats(8),
      "",
      "The NRRD header of <file> gives dimension -2147483648: a NRRD file has 1 to 16 axes" },
    { "a direction that mixes numbers and nan",
      "directions.nrrd",
      "NRRD0004\ntype: float\ndimension: 3\nspace: left-posterior-superior\nsizes: 2 2 2\n"
      "space directions: (1,nan,0) (0,1,0) (0,0,1)\nendian: little\nencoding: raw\n\n" +
        Floats(8),
      "",
      "The NRRD header of <file> gives space directions (1,nan,0) (0,1,0) (0,0,1): a vector there is made of numbers "
      "only, or is \"none\" for an axis outside space, and one mixes numbers with \"nan\"" },
    { "five gradient directions",
      "five.nrrd",
      dwi + DWIKeys(5) + "\n" + Floats(12),
      "",
      "Not a DWI set: <file>: This DWI volume contains less than 6 gradient directions!!! (5 in <file>)",
      true },
  };
  const std::vector<std::string> teemWords = {
    "fseek", "parse element", "hit EOF", "outside valid range", "existance"
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = dir / c.file;
    WriteFile(path, c.text);
    std::string dataFile;
    if (!c.data.empty())
    {
      dataFile = dir / (c.file.substr(0, c.file.find('.')) + ".raw");
      WriteFile(dataFile, c.data);
    }
    std::string refusal = c.refusal;
    for (const auto & [mark, text] : { std::pair<std::string, std::string>{ "<file>", path }, { "<data>", dataFile } })
      for (std::size_t at; (at = refusal.find(mark)) != std::string::npos;)
        refusal.replace(at, mark.size(), text);
    const std::vector<Road> roads =
      c.dwi ? std::vector<Road>{ kOpenDWI } : std::vector<Road>{ kOpenScalar, kOpenTensor };
    for (const Road & road : roads)
    {
      const std::string text = ExceptionText([&] { road(path); });
      EXPECT_EQ(text, refusal);
      for (const std::string & words : teemWords)
        EXPECT_EQ(text.find(words), std::string::npos) << words;
    }
  }
}
