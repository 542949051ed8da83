// NRRD data in several files ("data file: LIST", a pattern of names), on every road that reads them:
// the files measured before anything is allocated for them.
#include "NrrdRoads.h"

#include <gtest/gtest.h>

#include "../testing/GzipBytes.h"
#include "../testing/TestSupport.h"

#include <string>
#include <vector>

namespace
{
using namespace nrrdroads;
using kelvixtest::ExceptionText;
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
      "Not a DWI set: <file>: The voxel data of <dir>slice3.raw (data file 4 of the 7 that <file> names) are shorter "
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
