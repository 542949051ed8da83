// NRRD data in several files ("data file: LIST", a pattern of names), on every road that reads them:
// the files measured before anything is allocated for them, and the numbers of a pattern read whole
// and counted before Teem or the toolkit's NRRD library reads the header.
#include "NrrdRoads.h"

#include "formats/itkNrrdToDWIReader.h"

#include <gtest/gtest.h>

#include "../testing/GzipBytes.h"
#include "../testing/TeemPrograms.h"
#include "../testing/TestSupport.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace nrrdroads;
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;
} // namespace

// Data in several files ("data file: LIST", a pattern) are measured file by file before anything is
// allocated for them, each holding an equal share of the data, and a file that falls short is named
// (Teem's words: "fread got only 0 2-sized things, not 12"; with "byte skip: -1", "failed to
// fseek(dataFile, 24, SEEK_END)").
TEST(NrrdFiles, DataInSeveralFilesAreMeasuredNamingTheFileThatFallsShort)
{
  ScratchDir        dir;
  const std::string shorts = "NRRD0004\ntype: short\ndimension: 3\nsizes: 3 4 3\nendian: little\n";
  const std::string slice(24, '\1');
  const struct
  {
    const char *             what;
    std::string              header;
    std::vector<std::string> data; // slice0.raw, slice1.raw, ...
    std::string              refusal;
    std::vector<Road>        roads;
  } cases[] = {
    { "a list with a short slice",
      shorts + "encoding: raw\ndata file: LIST\nslice0.raw\nslice1.raw\nslice2.raw\n",
      { slice, slice, std::string(6, '\1') },
      "The voxel data of <dir>slice2.raw (data file 3 of the 3 that <file> names) are shorter than its header "
      "declares (6 of 24 bytes)",
      { kOpenScalar, kOpenTensor, kLoadROIs } },
    { "a pattern with an empty slice",
      shorts + "encoding: raw\ndata file: slice%d.raw 0 2 1\n",
      { slice, "", slice },
      "The voxel data of <dir>slice1.raw (data file 2 of the 3 that <file> names) are shorter than its header "
      "declares (0 of 24 bytes)",
      { kOpenScalar, kLoadROIs } },
    { "a list whose data are the last bytes of each file",
      shorts + "encoding: raw\nbyte skip: -1\ndata file: LIST\nslice0.raw\nslice1.raw\nslice2.raw\n",
      { "header" + slice, slice, std::string(6, '\1') },
      "The voxel data of <dir>slice2.raw (data file 3 of the 3 that <file> names) are shorter than its header "
      "declares (it holds 6 bytes, and its header puts them in its last 24 bytes)",
      { kOpenScalar, kOpenTensor, kOpenDWI } },
    { "gzip slices, one short",
      shorts + "encoding: gzip\ndata file: LIST\nslice0.raw\nslice1.raw\nslice2.raw\n",
      { kelvixtest::Gzip(slice), kelvixtest::Gzip(slice.substr(4)), kelvixtest::Gzip(slice) },
      "The voxel data of <dir>slice1.raw (data file 2 of the 3 that <file> names) are shorter than its header "
      "declares (its " +
        std::to_string(kelvixtest::Gzip(slice.substr(4)).size()) +
        " compressed bytes hold 20 of the 24 bytes declared)",
      { kOpenScalar } },
    { "a DWI set with a file for each channel, one short",
      "NRRD0004\ntype: float\ndimension: 4\nsizes: 2 1 1 7\nkinds: space space space list\nendian: little\n"
      "encoding: raw\n" +
        DWIKeys() +
        "data file: LIST\nslice0.raw\nslice1.raw\nslice2.raw\nslice3.raw\nslice4.raw\nslice5.raw\n"
        "slice6.raw\n",
      { Floats(2), Floats(2), Floats(2), Floats(1), Floats(2), Floats(2), Floats(2) },
      "Not a DWI set: The voxel data of <dir>slice3.raw (data file 4 of the 7 that <file> names) are shorter "
      "than its header declares (4 of 8 bytes)",
      { kOpenDWI } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "slices.nhdr";
    WriteFile(path, c.header);
    for (std::size_t k = 0; k < c.data.size(); ++k)
      WriteFile(dir / ("slice" + std::to_string(k) + ".raw"), c.data[k]);
    std::string refusal = Placed(c.refusal, path);
    for (std::size_t at; (at = refusal.find("<dir>")) != std::string::npos;)
      refusal.replace(at, 5, dir / "");
    for (const Road & road : c.roads)
    {
      const std::string text = ExceptionText([&] { road(path); });
      EXPECT_EQ(text, refusal);
      ExpectNoTeemWords(text);
    }
  }
}

// Teem and the toolkit's NRRD library read the numbers after a pattern of data file names with
// sscanf's "%d", which wraps a number beyond 32 bits (4294967297 as 1: a pattern of forty digits the
// check then passed on overran their room for ten digits), and count the files in a loop of ints that
// never ends where it would pass the largest, running it again for each file. Each number is read
// whole within the range they read and the count is held against the sizes before they read the
// header, on every road; the check follows a header line of any length, as Teem does, and refuses a
// data file's name longer than it reads whole.
TEST(NrrdFiles, DataFilePatternsAreReadWholeAndCountedBeforeTheLibrariesReadThem)
{
  ScratchDir        dir;
  const std::string header = "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 2 3\nencoding: raw\n";
  const std::string comment = "#" + std::string(70000, 'c') + "\n";
  const std::string wide = "\"s%040d\", whose number is wider than ten digits";
  const struct
  {
    const char * what;
    std::string  before; // lines between the header's fields and its data file line
    std::string  numbers;
    std::string  refusal; // after "... names its data files with the pattern "
  } cases[] = {
    { "forty digits and a step beyond 32 bits", "", "%040d 1 3 4294967297", wide },
    { "the same behind a comment of 70000 characters", comment, "%040d 1 3 4294967297", wide },
    { "a step beyond 32 bits",
      "",
      "%d 1 3 4294967297",
      "\"s%d\", whose step \"4294967297\" is not a whole number from -2147483648 to 2147483647" },
    { "a first number below -2^31",
      "",
      "%d -2147483649 -2147483647 1",
      "\"s%d\", whose first number \"-2147483649\" is not a whole number from -2147483648 to 2147483647" },
    { "axes a file holds that %u would wrap to 1",
      "",
      "%d 1 3 1 -4294967295",
      "\"s%d\", whose number of axes a data file holds \"-4294967295\" is not a whole number from 1 to 3" },
    { "no step", "", "%d 1 3", "\"s%d\", whose step is missing" },
    { "a count that would pass the largest int",
      "",
      "%d 2147483647 2147483647 1",
      "\"s%d\", whose numbers from 2147483647 to 2147483647 by 1 run past 2147483647, the largest number the NRRD "
      "reader counts its files with, and its count would never end" },
    { "a count down past the smallest int",
      "",
      "%d -2147483646 -2147483648 -1",
      "\"s%d\", whose numbers from -2147483646 to -2147483648 by -1 run past -2147483648, the smallest number the "
      "NRRD reader counts its files with, and its count would never end" },
    { "two billion files for three slices",
      "",
      "%d 0 2147483646 1",
      "\"s%d\", whose numbers from 0 to 2147483646 by 1 name 2147483647 files, where its sizes (\"2 2 3\") call for "
      "3, one for each piece of 2 axes" },
    { "files of three axes that do not divide the slices",
      "",
      "%d 1 2 1 3",
      "\"s%d\", whose numbers from 1 to 2 by 1 name 2 files, where its sizes (\"2 2 3\") call for a number that "
      "divides the 3 slices of its last axis" },
    // Teem's own test of the direction, (last - first) * step < 0 in ints, wraps to 1073741824 here:
    // no file, and a division by that count.
    { "numbers that never reach the last",
      "",
      "%d 0 -1610612736 2 3",
      "\"s%d\", whose numbers from 0 to -1610612736 by 2 name no file" },
  };
  for (const int k : { 1, 2, 3 })
    WriteFile(dir / ("s" + std::to_string(k)), std::string(4, '\1'));
  WriteFile(dir / "s2147483647", std::string(16, '\1'));
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "slices.nhdr";
    WriteFile(path, header + c.before + "data file: s" + c.numbers + "\n");
    const std::string refusal = "The header of " + path + " names its data files with the pattern " + c.refusal;
    for (const auto & road : kRoads)
      EXPECT_EQ(ExceptionText([&] { road.read(path); }), refusal) << road.name;
    // The DWI reader alone, as other uses take it, runs the check too.
    EXPECT_NE(ExceptionText([&] {
                auto reader = itk::NrrdToDWIReader<DWImagesType>::New();
                reader->SetFileName(path);
                reader->Update();
              }).find(refusal),
              std::string::npos);
  }
  // A name of a list longer than the check reads whole.
  const std::string listed = dir / "listed.nhdr";
  WriteFile(listed, header + "data file: LIST\n" + std::string(70000, 'n') + "\ns2\ns3\n");
  for (const auto & road : kRoads)
    EXPECT_EQ(ExceptionText([&] { road.read(listed); }),
              "The header of " + listed +
                " names its data files in its line 7, of 70000 characters: more than the 65536 that the check of its "
                "data files reads")
      << road.name;
}

// Patterns the libraries read soundly read as Teem reads them: the zero flag before a width of ten,
// the numbers at the ends of the range of ints, a count down, and a pattern behind a comment longer
// than the bound of a header line.
TEST(NrrdFiles, DataFilePatternsTeemReadsReadItsFilesInItsOrder)
{
  ScratchDir        dir;
  const std::string header = "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 2 3\nencoding: raw\n";
  const struct
  {
    std::string  lines; // from the data file line on
    long long    names[3];
    const char * format;
  } cases[] = {
    { "data file: s%010d 1 3 1\n", { 1, 2, 3 }, "s%010lld" },
    { "data file: s%d 2147483644 2147483646 1\n", { 2147483644, 2147483645, 2147483646 }, "s%lld" },
    { "data file: s%d -2147483648 -2147483646 1\n", { -2147483648LL, -2147483647, -2147483646 }, "s%lld" },
    { "data file: s%03d 3 1 -1\n", { 3, 2, 1 }, "s%03lld" },
    { "#" + std::string(70000, 'c') + "\ndata file: s%d 7 9 1\n", { 7, 8, 9 }, "s%lld" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.lines.substr(c.lines.size() - 24));
    std::string voxels;
    for (int k = 0; k < 3; ++k)
    {
      char name[32];
      std::snprintf(name, sizeof name, c.format, c.names[k]);
      const std::string slice(4, static_cast<char>(10 * k + 1));
      WriteFile(dir / name, slice);
      voxels += slice;
    }
    const std::string path = dir / "slices.nhdr";
    WriteFile(path, header + c.lines);
    EXPECT_EQ(kLoadROIs(path), voxels);
    EXPECT_EQ(kOpenScalar(path).size(), 12u * sizeof(float));
  }
}

// Teem keeps the one data file of a pattern ("data file: w%d.raw 1 1 1") open, as it keeps a file named
// alone, but the checks looked for that file among the named ones only and took the header for it:
// compressed data were refused as "not gzip data" (or no bzip2 data), the header measured in their
// place. Data written by Teem's unu read as unu reads them, in every encoding, named alone, by a
// pattern of one file, in a list of one or by a pattern of two, on the NRRD row, "Load ROIs" and the
// tensor road.
TEST(NrrdFiles, DataFilesOfAPatternOrAListReadAsTeemReadsThemInEveryEncoding)
{
  const std::string unu = kelvixtest::TeemProgram("unu");
  if (unu.empty())
    GTEST_SKIP() << "Teem's unu (Debian's teem-apps, see scripts/install-deps.sh) is not installed";
  ScratchDir dir;
  const auto run = [&](const std::string & arguments) {
    ASSERT_TRUE(kelvixtest::Run(unu + " " + arguments)) << arguments;
  };
  // `bytes` as unu writes them in `encoding`, in the data file of a detached header.
  const auto written = [&](const std::string & bytes, const std::string & encoding) {
    WriteFile(dir / "piece.bytes", bytes);
    run("make -i '" + dir / "piece.bytes" + "' -t uchar -s " + std::to_string(bytes.size()) + " -o '" +
        dir / "piece.nrrd" + "'");
    run("save -f nrrd -e " + encoding + " -i '" + dir / "piece.nrrd" + "' -o '" + dir / "teem.nhdr" + "'");
    const char * ending = encoding == "gzip" ? ".gz" : encoding == "bzip2" ? ".bz2" : "";
    return ReadFile(dir / ("teem.raw" + std::string(ending)));
  };
  struct Layout
  {
    const char *             what;
    std::string              line;  // the header's data file line
    std::vector<std::string> files; // each holding an equal share of the voxels
  };
  // The number of axes each file holds, after the numbers of a pattern or LIST, when the default (all
  // but the last) does not make one file, and two.
  const auto layouts = [](const std::string & one, const std::string & two) {
    return std::vector<Layout>{
      { "a file named alone", "data file: one.dat", { "one.dat" } },
      { "a pattern of one file", "data file: w%d.dat 1 1 1" + one, { "w1.dat" } },
      { "a list of one file", "data file: LIST" + one + "\nlist.dat", { "list.dat" } },
      { "a pattern of two files", "data file: p%02d.dat 1 2 1" + two, { "p01.dat", "p02.dat" } },
    };
  };
  // Labels 1 to 6 in one slice; tensors of two voxels, the mask 1 before six components each.
  const std::string labels = "\1\2\3\4\5\6";
  const std::string tensors = Floats(7, 1) + Floats(7, 1).replace(4, 24, Floats(6, 20));
  const struct
  {
    std::string                                      header, voxels;
    std::vector<Layout>                              layouts;
    std::vector<std::pair<std::string, std::string>> reads; // a road's name and the voxels it gives
  } volumes[] = {
    { "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 3 2 1\n",
      labels,
      layouts("", " 1"),
      { { "Open Scalar", Floats(6, 1) }, { "Load ROIs", labels } } },
    { "NRRD0004\ntype: float\ndimension: 4\nsizes: 7 1 1 2\nkinds: 3D-masked-symmetric-matrix space space space\n"
      "endian: little\n",
      tensors,
      layouts(" 4", ""),
      { { "Open Tensor", Floats(6, 2) + Floats(6, 20) } } },
  };
  const std::map<std::string, Road> roads = { { "Open Scalar", kOpenScalar },
                                              { "Load ROIs", kLoadROIs },
                                              { "Open Tensor", kOpenTensor } };
  for (const std::string encoding : { "raw", "gzip", "bzip2" })
    for (const auto & volume : volumes)
      for (const Layout & layout : volume.layouts)
      {
        SCOPED_TRACE(encoding + ", " + layout.what + ", " + volume.reads.front().first);
        const std::size_t share = volume.voxels.size() / layout.files.size();
        for (std::size_t k = 0; k < layout.files.size(); ++k)
          WriteFile(dir / layout.files[k], written(volume.voxels.substr(k * share, share), encoding));
        const std::string path = dir / "volume.nhdr";
        WriteFile(path, volume.header + "encoding: " + encoding + "\n" + layout.line + "\n");
        run("save -f nrrd -e raw -i '" + path + "' -o '" + dir / "teem.nhdr" + "'");
        EXPECT_EQ(ReadFile(dir / "teem.raw"), volume.voxels) << "as unu reads it";
        for (const auto & read : volume.reads)
          EXPECT_EQ(ExceptionText([&] { EXPECT_EQ(roads.at(read.first)(path), read.second); }), "") << read.first;
      }
}
