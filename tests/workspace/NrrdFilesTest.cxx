// NRRD files on every road that reads them ("Open Scalar", "Open Tensor", "Color", "Load ROIs", "Open
// DWI"): header lines the toolkit's reader would end the program on, header fields it would read only
// in part or refuse in Teem's words, bzip2 data (of one stream or several), which the toolkit's copy of
// Teem cannot decompress, and Teem's reports on damaged files told in the user's words. Data in
// several files: NrrdDataFilesTest.cxx.
#include "NrrdRoads.h"

#include "formats/itkNrrdToDWIReader.h"

#include <gtest/gtest.h>

#include "../testing/Bzip2Bytes.h"
#include "../testing/GzipBytes.h"
#include "../testing/TeemPrograms.h"
#include "../testing/TestSupport.h"

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using namespace nrrdroads;
using kelvixtest::Bzip2;
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

const std::string kScalarHeader = "type: float\ndimension: 3\nsizes: 4 4 4\nendian: little\n";
} // namespace

// A header line of 1000 characters that is no NRRD field makes the toolkit's reader end the program
// ("buffer overflow detected") on every road: each refuses it, naming the line, before the toolkit
// reads. The same line as a comment, and a key/value pair as long, read; the line followed by a NUL
// byte and a key separator is no key/value pair to the toolkit, and is refused too.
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
  // The reader quotes a line up to a NUL byte, and takes no ":=" after one for a key/value pair.
  const std::string nul = dir / "nul.nrrd";
  WriteFile(
    nul, "NRRD0004\n" + line + std::string(1, '\0') + "note:=x\n" + kScalarHeader + "encoding: raw\n\n" + Floats(64));
  for (const auto & road : kRoads)
  {
    SCOPED_TRACE(road.name);
    EXPECT_EQ(ExceptionText([&] { road.read(path); }), refusal);
    EXPECT_NE(ExceptionText([&] { road.read(nul); }).find(" is damaged: its line 2, of 1008 characters"),
              std::string::npos);
  }
  WriteFile(path, "NRRD0004\n#" + line + "\n" + kScalarHeader + "note:=" + line + "\nencoding: raw\n\n" + Floats(64));
  EXPECT_EQ(kOpenScalar(path), Floats(64));
  WriteFile(path,
            "NRRD0004\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nkinds: space space space list\nendian: little\n"
            "encoding: raw\n" +
              DWIKeys() + "note:=" + line + "\n\n" + Floats(14));
  EXPECT_EQ(kOpenDWI(path).size(), 14u * 4u);
}

// Bzip2 data are read as the toolkit's plug-in reads other encodings: each road gives the voxels it
// gives for the same data unpacked, in one file or beside their header, in one bzip2 stream or in
// several (as pbzip2 writes them, one for each chunk of its input, and bzip2 -d reads them), and in a
// data file for each slice. Written by libbz2 here, and by Teem's unu when it is installed.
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
    unsigned int slices; // along the last axis, one data file each
    Road         read;
  } cases[] = {
    { "a scalar volume", kScalarHeader, Floats(64, -3), 4, kOpenScalar },
    { "labels", "type: uchar\ndimension: 3\nsizes: 4 4 4\n", labels, 4, kLoadROIs },
    { "colours",
      "type: float\ndimension: 4\nsizes: 3 2 2 2\nkinds: RGB-color space space space\nendian: little\n",
      Floats(24),
      2,
      kColor },
    { "masked tensors",
      "type: float\ndimension: 4\nsizes: 7 2 2 2\nkinds: 3D-masked-symmetric-matrix space space space\n"
      "endian: little\n",
      tensors,
      2,
      kOpenTensor },
    { "a DWI set, channels last",
      "type: float\ndimension: 4\nsizes: 2 2 1 7\nkinds: space space space list\nendian: little\n" + DWIKeys(),
      Floats(28, 100),
      7,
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
    // Two streams that part within a value; a data file for each slice, each in two streams.
    const std::size_t half = c.data.size() / 2 + 1, slice = c.data.size() / c.slices;
    WriteFile(dir / "streams.nrrd",
              "NRRD0004\n" + c.header + "encoding: bzip2\n\n" + Bzip2(c.data.substr(0, half)) +
                Bzip2(c.data.substr(half)));
    std::string list = "NRRD0004\n" + c.header + "encoding: bzip2\ndata file: LIST\n";
    for (unsigned int k = 0; k < c.slices; ++k)
    {
      const std::string name = "slice" + std::to_string(k) + ".raw.bz2";
      WriteFile(dir / name, Bzip2(c.data.substr(k * slice, 3)) + Bzip2(c.data.substr(k * slice + 3, slice - 3)));
      list += name + "\n";
    }
    WriteFile(dir / "slices.nhdr", list);
    const std::string unpacked = c.read(dir / "raw.nrrd");
    ASSERT_FALSE(unpacked.empty());
    for (const char * name : { "packed.nrrd", "packed.nhdr", "streams.nrrd", "slices.nhdr" })
      EXPECT_EQ(c.read(dir / name), unpacked) << name;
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
      "are cut short: the file ends inside bzip2 stream 1, before its check sum, so its bytes cannot be verified" },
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
    const std::string prefix = c.file == "dwi.nrrd" ? "Not a DWI set: " : "";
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
      "The NRRD header of <file> gives dimension \"-2147483648\": a NRRD file has 1 to 16 axes" },
    { "a direction that mixes numbers and nan",
      "directions.nrrd",
      "NRRD0004\ntype: float\ndimension: 3\nspace: left-posterior-superior\nsizes: 2 2 2\n"
      "space directions: (1,nan,0) (0,1,0) (0,0,1)\nendian: little\nencoding: raw\n\n" +
        Floats(8),
      "",
      "The NRRD header of <file> gives space directions \"(1,nan,0) (0,1,0) (0,0,1)\": the vector \"(1,nan,0)\" mixes "
      "numbers with \"nan\": a vector there is made of numbers only, or is \"none\"" },
    { "five gradient directions",
      "five.nrrd",
      dwi + DWIKeys(5) + "\n" + Floats(12),
      "",
      "Not a DWI set: This DWI volume contains less than 6 gradient directions!!! (5 in <file>)",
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

// The "kinds" line is optional: Teem reads a DWI set without it, and the toolkit's reader took every
// axis for one of space, refusing a set placed in space in its own words and reading one that is not as
// a volume of one value a voxel. A set whose first axis has as many samples as its gradients reads as
// the same set with "kinds: list domain domain domain", its voxels, channels and place alike; one whose
// channels come last and whose header marks no axis is refused saying that no kinds line names them.
TEST(NrrdFiles, ADWISetWithoutItsKindsLineReadsAsWithIt)
{
  ScratchDir        dir;
  const std::string space = "space: right-anterior-superior\nspace directions: none (1.5,0,0) (0,2,0) (0,0,3)\n"
                            "space origin: (10,20,30)\nmeasurement frame: (0,1,0) (1,0,0) (0,0,1)\n";
  const std::string voxels = Floats(28, 100);
  for (const bool placed : { true, false })
    for (const std::string encoding : { "raw", "gzip" })
    {
      SCOPED_TRACE(std::string(placed ? "in space, " : "") + encoding);
      const auto file = [&](const std::string & name, const std::string & kinds) {
        const std::string path = dir / name;
        WriteFile(path,
                  "NRRD0004\ntype: float\ndimension: 4\nsizes: 7 2 2 1\n" + kinds + (placed ? space : "") +
                    "endian: little\nencoding: " + encoding + "\n" + DWIKeys() + "\n" +
                    (encoding == "gzip" ? kelvixtest::Gzip(voxels) : voxels));
        return path;
      };
      const auto with = kelvix::ReadNrrdDWI(file("kinds.nrrd", "kinds: list domain domain domain\n"), 1, nullptr);
      const auto without = kelvix::ReadNrrdDWI(file("no-kinds.nrrd", ""), 1, nullptr);
      EXPECT_EQ(BytesOf(without.GetPointer()), BytesOf(with.GetPointer()));
      EXPECT_EQ(BytesOf(without.GetPointer()), voxels);
      EXPECT_EQ(without->GetNumberOfComponentsPerPixel(), 7u);
      EXPECT_EQ(without->GetLargestPossibleRegion(), with->GetLargestPossibleRegion());
      EXPECT_EQ(without->GetSpacing(), with->GetSpacing());
      EXPECT_EQ(without->GetOrigin(), with->GetOrigin());
      EXPECT_EQ(without->GetDirection(), with->GetDirection());
      ASSERT_EQ(without->GetDiffusionDirections().size(), 6u);
      for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(without->GetDiffusionDirections()[k], with->GetDiffusionDirections()[k]) << k;
      EXPECT_EQ(with->GetOrigin()[0], placed ? -10.0 : 0.0);
    }

  // Channels last in a header that marks no axis are not told from an axis of space.
  const std::string notPlaced = dir / "last.nrrd";
  WriteFile(notPlaced,
            "NRRD0004\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nendian: little\nencoding: raw\n" + DWIKeys() + "\n" +
              Floats(14));
  EXPECT_EQ(ExceptionText([&] { kOpenDWI(notPlaced); }),
            "Not a DWI set: The total number of channels in " + notPlaced +
              " is different from the number of gradients and baselines described in its header (it gives no "
              "\"kinds\" line that says which of its axes holds the channels, such as \"kinds: list domain domain "
              "domain\" when they come first)");
}

// Without a "kinds" line, the axis a DWI header gives no place in space ("none" among its space
// directions, or no spacing in a header without a space) holds its channels, wherever it stands, as
// Teem reads it: the set's other axes are the file's others, in their order. The first axis was taken
// for the channels whenever it had as many samples as the header has gradients (a first voxel of 1, 2,
// ... 7 where Teem reads 1, 8, ... 43), and channels last were refused, saying two axes were not at
// right angles. A marked axis of another length than the gradients is refused saying where it stands.
TEST(NrrdFiles, TheAxisADWIHeaderPlacesNowhereHoldsItsChannels)
{
  ScratchDir dir;
  const struct
  {
    const char * sizes;
    const char * placing; // the lines that mark the channels
    unsigned int channelAxis;
    const char * encoding;
    double       spacing[3]; // of the set's axes
  } cases[] = {
    { "7 7 5 3",
      "space: right-anterior-superior\nspace directions: (1,0,0) none (0,1.5,0) (0,0,2)\n",
      1,
      "raw",
      { 1, 1.5, 2 } },
    { "7 7 5 3",
      "space: right-anterior-superior\nspace directions: (1,0,0) none (0,1.5,0) (0,0,2)\n",
      1,
      "gzip",
      { 1, 1.5, 2 } },
    { "7 5 3 7",
      "space: right-anterior-superior\nspace directions: (1,0,0) (0,1.5,0) (0,0,2) none\n",
      3,
      "raw",
      { 1, 1.5, 2 } },
    { "7 5 3 7",
      "space: right-anterior-superior\nspace directions: (1,0,0) (0,1.5,0) (0,0,2) none\n",
      3,
      "gzip",
      { 1, 1.5, 2 } },
    // A matrix as wide as the gradients are many.
    { "7 7 2 7",
      "space: right-anterior-superior\nspace directions: (1,0,0) (0,1,0) (0,0,3) none\n",
      3,
      "raw",
      { 1, 1, 3 } },
    { "7 7 5 3", "spacings: 1 nan 1.5 2\n", 1, "raw", { 1, 1.5, 2 } },
    { "5 3 7 4", "spacings: 1 2 nan 3\n", 2, "raw", { 1, 2, 3 } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::string(c.sizes) + ", " + c.placing + c.encoding);
    std::istringstream        sizeWords(c.sizes);
    std::vector<unsigned int> sizes(4);
    for (unsigned int & n : sizes)
      sizeWords >> n;
    const unsigned int values = sizes[0] * sizes[1] * sizes[2] * sizes[3];
    const std::string  voxels = Floats(values, 1);
    const std::string  path = dir / "set.nrrd";
    WriteFile(path,
              std::string("NRRD0004\ntype: float\ndimension: 4\nsizes: ") + c.sizes + "\n" + c.placing +
                "endian: little\nencoding: " + c.encoding + "\n" + DWIKeys() + "\n" +
                (std::string(c.encoding) == "gzip" ? kelvixtest::Gzip(voxels) : voxels));
    const auto set = kelvix::ReadNrrdDWI(path, 1, nullptr);
    ASSERT_EQ(set->GetNumberOfComponentsPerPixel(), 7u);
    // Channel k of the set's voxel (x, y, z) is the file's value at that voxel's place on the other
    // axes and k on the channels' axis: 1 more than its index, x fastest.
    std::vector<unsigned int> spatial;
    for (unsigned int a = 0; a < 4; ++a)
      if (a != c.channelAxis)
        spatial.push_back(a);
    const auto region = set->GetLargestPossibleRegion();
    for (unsigned int d = 0; d < 3; ++d)
    {
      EXPECT_EQ(region.GetSize(d), sizes[spatial[d]]) << d;
      EXPECT_DOUBLE_EQ(set->GetSpacing()[d], c.spacing[d]) << d;
    }
    const float * got = set->GetBufferPointer();
    std::size_t   wrong = 0;
    for (unsigned int v = 0; v < values / 7; ++v)
      for (unsigned int k = 0; k < 7; ++k)
      {
        unsigned int place[4], rest = v;
        for (unsigned int d = 0; d < 3; ++d)
        {
          place[spatial[d]] = rest % sizes[spatial[d]];
          rest /= sizes[spatial[d]];
        }
        place[c.channelAxis] = k;
        const unsigned int index = place[0] + sizes[0] * (place[1] + sizes[1] * (place[2] + sizes[2] * place[3]));
        wrong += got[v * 7 + k] == static_cast<float>(index + 1) ? 0 : 1;
      }
    EXPECT_EQ(wrong, 0u);
  }

  // The axis a header marks, of another length than its gradients.
  const std::string six = dir / "six.nrrd";
  WriteFile(six,
            "NRRD0004\ntype: float\ndimension: 4\nsizes: 7 6 5 3\nspace: right-anterior-superior\nspace "
            "directions: (1,0,0) none (0,1.5,0) (0,0,2)\nendian: little\nencoding: raw\n" +
              DWIKeys() + "\n" + Floats(7 * 6 * 5 * 3));
  EXPECT_EQ(ExceptionText([&] { kOpenDWI(six); }),
            "Not a DWI set: The total number of channels in " + six +
              " is different from the number of gradients and baselines described in its header (its channels are "
              "its axis 1 counting from 0, the one axis it gives no place in space (\"none\" among its space "
              "directions, or no spacing): 6 of them, where it describes 7)");
}

// Teem ends a header line at a line feed, a carriage return, or both. The check of the data files'
// names split lines at line feeds only, so that a header of carriage returns alone passed it whole, and
// Teem filled a pattern of forty digits into its room for ten, corrupting the heap; the DWI reader read
// no gradient in it. A header reads, or is refused, in the same words whatever its line ends.
TEST(NrrdFiles, HeaderLinesEndAtALineFeedACarriageReturnOrBoth)
{
  ScratchDir        dir;
  const std::string voxels = Floats(28, 100);
  const std::string lf = dir / "lf.nrrd";
  WriteFile(lf,
            "NRRD0004\ntype: float\ndimension: 4\nsizes: 7 2 2 1\nkinds: list domain domain domain\nendian: "
            "little\nencoding: raw\n" +
              DWIKeys() + "\n" + voxels);
  const auto expected = kelvix::ReadNrrdDWI(lf, 1, nullptr);
  for (const std::string end : { "\r\n", "\r" })
  {
    SCOPED_TRACE(end == "\r" ? "CR" : "CRLF");
    const auto ended = [&](std::string header) {
      for (std::size_t at = 0; (at = header.find('\n', at)) != std::string::npos; at += end.size())
        header.replace(at, 1, end);
      return header;
    };
    const std::string sound = dir / "sound.nrrd";
    WriteFile(sound,
              ended("NRRD0004\ntype: float\ndimension: 4\nsizes: 7 2 2 1\nkinds: list domain domain domain\n"
                    "endian: little\nencoding: raw\n" +
                    DWIKeys() + "\n") +
                voxels);
    const auto set = kelvix::ReadNrrdDWI(sound, 1, nullptr);
    EXPECT_EQ(BytesOf(set.GetPointer()), BytesOf(expected.GetPointer()));
    EXPECT_EQ(set->GetDiffusionDirections(), expected->GetDiffusionDirections());
    EXPECT_EQ(set->GetB_Value(), expected->GetB_Value());

    const std::string wide = dir / "wide.nhdr";
    WriteFile(wide,
              ended("NRRD0004\ntype: float\ndimension: 4\nsizes: 7 1 1 1\nendian: little\nencoding: raw\n"
                    "data file: s%040d.raw 0 1 1\n" +
                    DWIKeys()));
    const std::string refusal = "The header of " + wide +
                                " names its data files with the pattern \"s%040d.raw\", whose number is wider than "
                                "ten digits";
    EXPECT_EQ(ExceptionText([&] { kOpenDWI(wide); }), refusal);
    EXPECT_EQ(ExceptionText([&] { kOpenScalar(wide); }), refusal);
    // The reader alone, as the DWI road's own reader and every other use it.
    EXPECT_NE(ExceptionText([&] {
                auto reader = itk::NrrdToDWIReader<DWImagesType>::New();
                reader->SetFileName(wide);
                reader->Update();
              }).find(refusal),
              std::string::npos);
  }
}

// Teem reads a number as far as it looks like one and keeps that much: a header written in a locale
// with decimal commas ("spacings: 1,5 2 2,5") would give spacings 1 2 2, "sizes: 4 4 4x" sizes 4 4 4.
// Every numeric field is read whole, with as many numbers as the axes and the space call for, or
// refused on every road naming the field and its text; numbers written as sscanf reads them whole
// (exponents, signs, hexadecimal, blanks inside a vector) give their values.
TEST(NrrdFiles, NumbersInTheHeaderAreReadWholeOrRefusedNamingTheFieldAndItsText)
{
  ScratchDir        dir;
  const std::string space = "space: left-posterior-superior\n";
  const std::string directions = "space directions: (1,0,0) (0,1,0) (0,0,1)\n";
  const std::string comma = " (NRRD numbers are written with a decimal point, not a comma)";
  const std::string separates = " (NRRD numbers are written with a decimal point; a comma separates them)";
  const struct
  {
    const char * what;
    std::string  fields;  // between the magic and "encoding: raw"
    std::string  refusal; // after "The NRRD header of <file> gives "
  } cases[] = {
    { "spacings with decimal commas",
      kScalarHeader + "spacings: 1,5 2 2,5\n",
      "spacings \"1,5 2 2,5\": \"1,5\" is not a number" + comma },
    { "a thickness with a decimal comma",
      kScalarHeader + "thicknesses: 1 1 2,5\n",
      "thicknesses \"1 1 2,5\": \"2,5\" is not a number" + comma },
    { "an axis minimum with a decimal comma",
      kScalarHeader + "axis mins: 0 0 0,5\n",
      "axis mins \"0 0 0,5\": \"0,5\" is not a number" + comma },
    { "an old minimum with a decimal comma",
      kScalarHeader + "old min: 0,5\n",
      "old min \"0,5\": \"0,5\" is not a number" + comma },
    { "a spacing of zero",
      kScalarHeader + "spacings: 1 0 1\n",
      "spacings \"1 0 1\": its second axis has a spacing of 0, which puts all its samples at one place" },
    { "a spacing with an exponent cut short",
      kScalarHeader + "spacings: 1e 1 1\n",
      "spacings \"1e 1 1\": \"1e\" is not a number" },
    { "a size with a letter after it",
      "type: float\ndimension: 3\nsizes: 4 4 4x\nendian: little\n",
      "sizes \"4 4 4x\": \"4x\" is not a whole number written in digits only" },
    { "a size with decimals",
      "type: float\ndimension: 3\nsizes: 4 4 4.0\nendian: little\n",
      "sizes \"4 4 4.0\": \"4.0\" is not a whole number written in digits only" },
    { "an axis of no samples",
      "type: float\ndimension: 3\nsizes: 4 0 4\nendian: little\n",
      "sizes \"4 0 4\": an axis has one sample at least, and its second has none" },
    { "sizes for fewer axes",
      "type: float\ndimension: 3\nsizes: 16 4\nendian: little\n",
      "sizes \"16 4\": 2 numbers for its 3 axes (\"dimension: 3\")" },
    { "a dimension with a decimal comma",
      "type: float\ndimension: 3,0\nsizes: 4 4 4\nendian: little\n",
      "dimension \"3,0\": \"3,0\" is not a whole number" + comma },
    { "a byte skip with a decimal comma",
      kScalarHeader + "byte skip: 1,5\n",
      "byte skip \"1,5\": \"1,5\" is not a whole number" + comma },
    { "a line skip of two numbers",
      kScalarHeader + "line skip: 1 2\n",
      "line skip \"1 2\": one number belongs there, not 2" },
    { "a space origin with decimal commas",
      kScalarHeader + space + directions + "space origin: (0,5, 1, 2)\n",
      "space origin \"(0,5, 1, 2)\": the vector \"(0,5, 1, 2)\" holds 4 numbers, where its space has 3 dimensions" +
        separates },
    { "a space origin of two points",
      kScalarHeader + space + directions + "space origin: (0,0,0) (1,1,1)\n",
      "space origin \"(0,0,0) (1,1,1)\": 2 vectors where one point belongs" },
    { "space directions with decimal commas",
      kScalarHeader + space + "space directions: (1,5,0,0) (0,2,0) (0,0,2,5)\n",
      "space directions \"(1,5,0,0) (0,2,0) (0,0,2,5)\": the vector \"(1,5,0,0)\" holds 4 numbers, where its space "
      "has 3 dimensions" +
        separates },
    { "a space direction with a unit",
      kScalarHeader + space + "space directions: (1.5mm,0,0) (0,1,0) (0,0,1)\n",
      "space directions \"(1.5mm,0,0) (0,1,0) (0,0,1)\": in the vector \"(1.5mm,0,0)\", \"1.5mm\" is not a number" },
    { "a vector with a comma after its last number",
      kScalarHeader + space + "space directions: (1,0,0,) (0,1,0) (0,0,1)\n",
      "space directions \"(1,0,0,) (0,1,0) (0,0,1)\": in the vector \"(1,0,0,)\", a number is missing after the last "
      "comma" },
    { "space directions for fewer axes",
      kScalarHeader + space + "space directions: (1,0,0) (0,1,0)\n",
      "space directions \"(1,0,0) (0,1,0)\": 2 vectors for its 3 axes" },
    { "a measurement frame with a decimal comma",
      kScalarHeader + space + directions + "measurement frame: (1,0,0) (0,1,0) (0,0,0,5)\n",
      "measurement frame \"(1,0,0) (0,1,0) (0,0,0,5)\": the vector \"(0,0,0,5)\" holds 4 numbers, where its space "
      "has 3 dimensions" +
        separates },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "numbers.nrrd";
    WriteFile(path, "NRRD0004\n" + c.fields + "encoding: raw\n\n" + Floats(64));
    for (const auto & road : kRoads)
    {
      SCOPED_TRACE(road.name);
      const std::string refusal = ExceptionText([&] { road.read(path); });
      EXPECT_EQ(refusal, "The NRRD header of " + path + " gives " + c.refusal);
    }
  }

  // Numbers as Teem's sscanf reads them whole give their values.
  const std::string path = dir / "sound.nrrd";
  WriteFile(path,
            "NRRD0004\ntype: float\ndimension: 3\nsizes: \t4 4  4 \n" + space +
              "space directions: (1.5,0,0) ( 0, 2e0, 0 )(0,0,+2.5)\nspace origin: (-1.25,0x10,3)\nendian: little\n"
              "encoding: raw\n\n" +
              Floats(64));
  const ScalarImageType::Pointer image = kelvix::ReadImage<ScalarImageType>(path, itk::NrrdImageIO::New(), 1, nullptr);
  const double                   spacing[3] = { 1.5, 2, 2.5 }, origin[3] = { -1.25, 16, 3 };
  for (unsigned int d = 0; d < 3; ++d)
  {
    EXPECT_EQ(image->GetSpacing()[d], spacing[d]) << d;
    EXPECT_EQ(image->GetOrigin()[d], origin[d]) << d;
  }
}

// Headers Teem refuses in words of its own ("didn't see ": " or ":=" in line", "didn't see required
// field: encoding", "couldn't parse endian "littl"") and the toolkit's refusal of a spacing without a
// direction in a space ("Error interpreting nrrd spacing (nrrdSpacingStatusScalarWithSpace)") are
// told by their line, field and value, on every road, before Teem reads the header. A spacing on the
// channel axis of a set in space is no fault.
TEST(NrrdFiles, HeaderFaultsAreToldByTheirLineFieldAndValue)
{
  ScratchDir        dir;
  const std::string scalar = "type: float\ndimension: 3\nsizes: 4 4 4\n";
  const std::string space = "space: left-posterior-superior\n";
  const struct
  {
    const char * what;
    std::string  fields;  // between the magic and the blank line
    std::string  refusal; // after "The NRRD header of <file> "
  } cases[] = {
    { "a line that is no field",
      scalar + "this line\nendian: little\nencoding: raw\n",
      "is damaged: its line 5 (\"this line\") is neither a field (\"name: value\") nor a key/value pair "
      "(\"key:=value\")" },
    { "an unknown field",
      scalar + "colour: red\nendian: little\nencoding: raw\n",
      "is damaged: its line 5 (\"colour: red\") names no NRRD field (\"colour\")" },
    { "no encoding",
      scalar + "endian: little\n",
      "lacks its \"encoding\" field, which every NRRD header gives: how its voxel data are stored: raw, ascii, hex, "
      "gzip or bzip2" },
    { "no byte order for values of four bytes",
      scalar + "encoding: raw\n",
      "lacks its \"endian\" field: its float values, stored raw, take more than one byte each, and their byte order "
      "(\"endian: little\" or \"endian: big\") is not given" },
    { "an unknown byte order",
      scalar + "endian: littl\nencoding: raw\n",
      "gives endian \"littl\": the byte order is \"little\" or \"big\"" },
    { "an unknown type",
      "type: flaot\ndimension: 3\nsizes: 4 4 4\nendian: little\nencoding: raw\n",
      "gives type \"flaot\": \"flaot\" is no NRRD type (such as uchar, short, ushort, int, float or double)" },
    { "an unknown kind",
      scalar + "kinds: space space lsit\nendian: little\nencoding: raw\n",
      "gives kinds \"space space lsit\": \"lsit\" is no NRRD kind (such as domain, space, list, vector, RGB-color or "
      "3D-symmetric-matrix)" },
    { "sizes given twice",
      scalar + "sizes: 4 4 4\nendian: little\nencoding: raw\n",
      "gives its \"sizes\" twice (in its lines 4 and 5)" },
    { "spacings before the dimension",
      "type: float\nspacings: 1 1 1\ndimension: 3\nsizes: 4 4 4\nendian: little\nencoding: raw\n",
      "gives its \"spacings\" before its \"dimension\", which must come first" },
    { "a spacing and no direction in the space the header names",
      scalar + space + "spacings: 1 2 3\nendian: little\nencoding: raw\n",
      "names a space (\"space: left-posterior-superior\") and gives its first axis a spacing (\"spacings: 1 2 3\") but "
      "no direction in that space (\"space directions\"), so where the volume lies in its space is not given: an axis "
      "in space has a direction vector, whose length is its spacing" },
    { "a spacing and a direction",
      scalar + "spacings: 1 2 3\n" + space +
        "space directions: (1,0,0) (0,1,0) (0,0,1)\nendian: little\nencoding: raw\n",
      "gives its first axis both a direction in space (\"space directions\") and a spacing (\"spacings: 1 2 3\"): an "
      "axis placed in space by its direction has \"nan\" there" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "fault.nrrd";
    WriteFile(path, "NRRD0004\n" + c.fields + "\n" + Floats(64));
    for (const auto & road : kRoads)
    {
      SCOPED_TRACE(road.name);
      const std::string refusal = ExceptionText([&] { road.read(path); });
      EXPECT_EQ(refusal, "The NRRD header of " + path + " " + c.refusal);
      ExpectNoTeemWords(refusal);
    }
  }
  const std::string set = "NRRD0004\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nkinds: space space space list\n";
  const std::string rest = "endian: little\nencoding: raw\n" + DWIKeys() + "\n" + Floats(14);
  WriteFile(dir / "plain.nrrd", set + rest);
  WriteFile(dir / "channels.nrrd",
            set + space + "space directions: (1,0,0) (0,1,0) (0,0,1) none\nspacings: nan nan nan 1\n" + rest);
  EXPECT_EQ(kOpenDWI(dir / "channels.nrrd"), kOpenDWI(dir / "plain.nrrd"));
}


// Teem refuses a header whose kinds do not fit their axes ("kinds: ... RGB-color" on an axis of 2)
// only after it opened the attached data, and closes the file it read them from; the DWI reader's
// look at the header closed it again (a double free). Refused in Teem's words on the road, the file
// closed once.
TEST(NrrdFiles, ADWIHeaderTeemRefusesAfterItsDataBeganIsRefusedWithItsFileClosedOnce)
{
  ScratchDir dir;
  const struct
  {
    const char * kinds;
    const char * sizes;
    std::string  cause;
  } cases[] = {
    { "RGB-color", "2 1 1 2", "axis 3 kind RGB-color requires size 3, but have 2" },
    { "3-vector", "2 1 1 2", "axis 3 kind 3-vector requires size 3, but have 2" },
    { "RGBA-color", "2 1 1 3", "axis 3 kind RGBA-color requires size 4, but have 3" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.kinds);
    const std::string path = dir / "colours.nrrd";
    WriteFile(path,
              std::string("NRRD0004\ntype: uchar\ndimension: 4\nsizes: ") + c.sizes + "\nkinds: space space space " +
                c.kinds + "\nencoding: raw\n\n" + std::string(8, '\0'));
    EXPECT_EQ(ExceptionText([&] { kOpenDWI(path); }), "The NRRD header of " + path + " is damaged: " + c.cause);
  }
}

// Teem reads a header line of any length whole. The DWI reader read a line longer than the bound of a
// header line (64 KiB) as two, and a comment of 65537 characters left an empty second part that ended
// the header before its gradients ("No T2 baselines were found"). Such lines, comments, keys and
// gradients alike, are read whole: the set reads as without them, as Teem reads it.
TEST(NrrdFiles, ADWIHeaderWithLinesLongerThanTheBoundReadsItsGradients)
{
  ScratchDir        dir;
  const std::string header = "NRRD0004\ntype: float\ndimension: 4\nsizes: 7 2 1 1\n"
                             "kinds: list domain domain domain\nendian: little\nencoding: raw\n";
  const std::string path = dir / "set.nrrd";
  WriteFile(path, header + DWIKeys() + "\n" + Floats(14, 1));
  const auto        expected = kelvix::ReadNrrdDWI(path, 1, nullptr);
  const std::string gradient = "DWMRI_gradient_0003:= 0 0 1", bValue = "DWMRI_b-value:=1000";
  std::vector<std::pair<std::string, std::string>> cases; // what, the keys with a long line
  for (const std::size_t length : { 65536, 65537, 70000, 200000 })
    for (const std::string & line : { "#" + std::string(length - 1, 'c'), "note:=" + std::string(length - 6, 'n') })
      cases.emplace_back(line.substr(0, 6) + std::to_string(length), line + "\n" + DWIKeys());
  for (const std::string & key : { gradient, bValue })
  {
    std::string keys = DWIKeys();
    cases.emplace_back(key, keys.replace(keys.find(key), key.size(), key + std::string(70000, ' ')));
  }
  for (const auto & [what, keys] : cases)
    for (const std::string end : { "\n", "\r", "\r\n" })
    {
      SCOPED_TRACE(what + (end == "\n" ? " LF" : end == "\r" ? " CR" : " CRLF"));
      std::string lines = keys;
      for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += end.size())
        lines.replace(at, 1, end);
      WriteFile(path, header + lines + end + Floats(14, 1));
      const auto set = kelvix::ReadNrrdDWI(path, 1, nullptr);
      EXPECT_EQ(BytesOf(set.GetPointer()), BytesOf(expected.GetPointer()));
      EXPECT_EQ(set->GetDiffusionDirections(), expected->GetDiffusionDirections());
      EXPECT_EQ(set->GetNumBaselines(), 1u);
      EXPECT_EQ(set->GetB_Value(), 1000.0);
    }
}
