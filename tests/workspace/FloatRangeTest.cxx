// Double values beyond the largest float, in the NRRD, MetaImage and legacy VTK files the roads read into
// volumes of floats: the conversion made them infinities without a word, where the NIfTI road refuses
// them. Every road refuses them naming the value and its voxel; values that round to a float's range
// read as that float.
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <gtest/gtest.h>

#include "../testing/GzipBytes.h"
#include "../testing/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::WriteFile;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-float-range")
  {}
};

// `count` doubles 1, 2, 3 ..., `value` at `at`, little-endian (big-endian when `big`).
std::string
Doubles(std::size_t count, std::size_t at, double value, bool big = false)
{
  std::string bytes;
  for (std::size_t k = 0; k < count; ++k)
  {
    const double v = k == at ? value : static_cast<double>(k + 1);
    char         b[8];
    std::memcpy(b, &v, 8);
    if (big)
      std::reverse(b, b + 8);
    bytes.append(b, 8);
  }
  return bytes;
}

// The same as the words of an ASCII file.
std::string
DoubleWords(std::size_t count, std::size_t at, const std::string & value)
{
  std::string words;
  for (std::size_t k = 0; k < count; ++k)
    words += (k == at ? value : std::to_string(k + 1)) + "\n";
  return words;
}

const std::string kDWIKeys = "modality:=DWMRI\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n"
                             "DWMRI_gradient_0001:= 1 0 0\nDWMRI_gradient_0002:= 0 1 0\nDWMRI_gradient_0003:= 0 0 1\n"
                             "DWMRI_gradient_0004:= 1 1 0\nDWMRI_gradient_0005:= 1 0 1\nDWMRI_gradient_0006:= 0 1 1\n";

std::string
Nrrd(const std::string & fields, const std::string & data, bool gzip = false, bool big = false)
{
  return "NRRD0004\ntype: double\ndimension: " + fields + "endian: " + (big ? "big" : "little") +
         "\nencoding: " + (gzip ? "gzip" : "raw") + "\n\n" + (gzip ? kelvixtest::Gzip(data) : data);
}

std::string
MetaImage(const std::string & data)
{
  return "ObjectType = Image\nNDims = 3\nDimSize = 4 3 2\nElementType = MET_DOUBLE\nElementByteOrderMSB = False\n"
         "ElementDataFile = LOCAL\n" +
         data;
}

std::string
Vtk(bool binary, const std::string & data)
{
  return std::string("# vtk DataFile Version 3.0\nvalues\n") + (binary ? "BINARY" : "ASCII") +
         "\nDATASET STRUCTURED_POINTS\nDIMENSIONS 4 3 2\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 24\nSCALARS s "
         "double 1\nLOOKUP_TABLE default\n" +
         data + "\n";
}

using Road = std::function<void(const std::string &)>;
const Road kScalar = [](const std::string & path) { kelvix::ReadImage<ScalarImageType>(path, nullptr, 1, nullptr); };
const Road kColour = [](const std::string & path) { kelvix::ReadImage<ColorImageType>(path, nullptr, 1, nullptr); };
const Road kTensor = [](const std::string & path) { kelvix::ReadImage<TensorImageType>(path, nullptr, 1, nullptr); };
const Road kDWI = [](const std::string & path) { kelvix::ReadNrrdDWI(path, 1, nullptr); };
} // namespace

// A volume of 4 x 3 x 2 voxels whose voxel (1, 1, 0) holds 1e300 or -1e300, or a channel of it does.
TEST(FloatRange, DoublesBeyondTheLargestFloatAreRefusedNamingTheValueAndItsVoxel)
{
  ScratchDir    dir;
  constexpr int n = 24, at = 5;
  const struct
  {
    const char * name;
    std::string  file;
    Road         road;
    const char * value;
    const char * place;       // after "at voxel (1, 1, 0)"
    bool         set = false; // the DWI road, which says the file is no DWI set first
  } cases[] = {
    { "raw.nrrd", Nrrd("3\nsizes: 4 3 2\n", Doubles(n, at, 1e300)), kScalar, "1e+300", "" },
    { "gzip.nrrd", Nrrd("3\nsizes: 4 3 2\n", Doubles(n, at, -1e300), true), kScalar, "-1e+300", "" },
    { "colour.nrrd",
      Nrrd("4\nsizes: 3 4 3 2\nkinds: RGB-color domain domain domain\n", Doubles(3 * n, 3 * at + 1, 1e300)),
      kColour,
      "1e+300",
      ", component 1" },
    { "tensors.nrrd",
      Nrrd("4\nsizes: 6 4 3 2\nkinds: 3D-symmetric-matrix domain domain domain\n", Doubles(6 * n, 6 * at + 2, 1e300)),
      kTensor,
      "1e+300",
      ", component 2" },
    { "values.mha", MetaImage(Doubles(n, at, 1e300)), kScalar, "1e+300", "" },
    { "binary.vtk", Vtk(true, Doubles(n, at, -1e300, true)), kScalar, "-1e+300", "" },
    { "ascii.vtk", Vtk(false, DoubleWords(n, at, "1e300")), kScalar, "1e+300", "" },
    // A DWI set read straight from raw data, channels first or last, in either byte order; through the
    // toolkit's plug-in (gzip); and with Teem, its channels an axis the header places nowhere.
    { "first.nrrd",
      Nrrd("4\nsizes: 7 4 3 2\nkinds: list domain domain domain\n" + kDWIKeys, Doubles(7 * n, 7 * at + 3, 1e300)),
      kDWI,
      "1e+300",
      ", component 3",
      true },
    { "last.nrrd",
      Nrrd("4\nsizes: 4 3 2 7\nkinds: domain domain domain list\n" + kDWIKeys, Doubles(7 * n, 3 * n + at, 1e300)),
      kDWI,
      "1e+300",
      ", component 3",
      true },
    { "big-endian.nrrd",
      Nrrd("4\nsizes: 7 4 3 2\nkinds: list domain domain domain\n" + kDWIKeys,
           Doubles(7 * n, 7 * at + 3, -1e300, true),
           false,
           true),
      kDWI,
      "-1e+300",
      ", component 3",
      true },
    { "gzip-dwi.nrrd",
      Nrrd("4\nsizes: 7 4 3 2\nkinds: list domain domain domain\n" + kDWIKeys, Doubles(7 * n, 7 * at + 3, 1e300), true),
      kDWI,
      "1e+300",
      ", component 3",
      true },
    { "marked.nrrd",
      Nrrd("4\nsizes: 4 7 3 2\nspacings: 1 nan 1 1\n" + kDWIKeys, Doubles(7 * n, 1 + 4 * 3 + 4 * 7 * 1, 1e300)),
      kDWI,
      "1e+300",
      ", component 3",
      true },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    WriteFile(path, c.file);
    const std::string refusal = path + " holds " + c.value + " at voxel (1, 1, 0)" + c.place +
                                ", beyond the largest magnitude a volume of 32-bit floats holds (3.40282e+38)";
    EXPECT_EQ(ExceptionText([&] { c.road(path); }), (c.set ? "Not a DWI set: " : "") + refusal);
  }
}

// The largest float as writers spell it (3.4028235e38, a little above it as a double) rounds to it:
// read as it, of either sign, as are infinities, which a float holds.
TEST(FloatRange, DoublesThatRoundToAFloatReadAsIt)
{
  ScratchDir        dir;
  const std::string path = dir / "edges.nrrd";
  std::string       data = Doubles(4, 0, 3.4028235e38);
  const double      rest[] = { -3.4028235e38, std::numeric_limits<double>::infinity(), 1e-3 };
  std::memcpy(&data[8], rest, sizeof rest);
  WriteFile(path, Nrrd("3\nsizes: 2 2 1\n", data));
  const auto  image = kelvix::ReadImage<ScalarImageType>(path, nullptr, 1, nullptr);
  const float max = std::numeric_limits<float>::max();
  EXPECT_EQ(std::vector<float>(image->GetBufferPointer(), image->GetBufferPointer() + 4),
            (std::vector<float>{ max, -max, std::numeric_limits<float>::infinity(), 1e-3f }));
}
