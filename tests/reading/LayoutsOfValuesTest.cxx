// Files whose voxels hold other than one plain value (several values a voxel, colours, complex numbers,
// general matrices, axes past the fifth, scaled values, a slice off the origin, the data types of a
// Stimulate header), read on the roads that take them, in the workstation's own process and through the
// reader program alike: with the values and the place a tool of the field reads, or refused in words
// that say what the file holds.
#include "reading/ReadFiles.h"

#include "workspace/ImageFiles.h"

#include "../testing/TeemPrograms.h"
#include "../testing/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kelvix::reading::ImagePlugin;
using kelvixtest::ExceptionText;
using kelvixtest::ScratchDir;

constexpr int kNiftiRow = 10; // "Open Scalar"'s NIfTI row; row 0 is the registry, which reads pairs only
constexpr int kRegistry = 0;

// What a read gave: its voxels' values (the components one after the other), its geometry, or the words
// of its refusal.
struct Read
{
  std::string           refusal;
  std::vector<double>   values;
  std::array<double, 9> axes{}; // direction times spacing, row by row, in the toolkit's frame
  std::array<double, 3> origin{};
};

template<typename TImage>
Read
Taken(const typename TImage::Pointer & image)
{
  Read              read;
  const auto *      buffer = reinterpret_cast<const float *>(image->GetBufferPointer());
  const std::size_t count = image->GetPixelContainer()->Size() * sizeof(*image->GetBufferPointer()) / sizeof(float);
  read.values.assign(buffer, buffer + count);
  for (unsigned int r = 0; r < 3; ++r)
  {
    read.origin[r] = image->GetOrigin()[r];
    for (unsigned int c = 0; c < 3; ++c)
      read.axes[3 * r + c] = image->GetDirection()[r][c] * image->GetSpacing()[c];
  }
  return read;
}

// The file read on the road of `TImage` by `row`, here and through the reader program: the two must
// agree, value for value and word for word.
template<typename TImage>
Read
ReadBothWays(const std::string & file, int row)
{
  const kelvix::ScalarFormatReader road = kelvix::ScalarFormatReaderOfRow(row);
  Read                             here, there;
  here.refusal =
    ExceptionText([&] { here = Taken<TImage>(kelvix::ReadImage<TImage>(file, road.io, 1, nullptr, road.formatName)); });
  there.refusal = ExceptionText([&] {
    there = Taken<TImage>(kelvix::reading::ReadImageThroughReader<TImage>(file, ImagePlugin::Row(row), 2, nullptr));
  });
  EXPECT_EQ(here.refusal, there.refusal);
  EXPECT_EQ(here.values, there.values);
  EXPECT_EQ(here.axes, there.axes);
  EXPECT_EQ(here.origin, there.origin);
  return here;
}

// nibabel's values and affine of a layout (write_nifti_layouts.py).
struct Expected
{
  std::vector<double>    values;
  std::array<double, 12> affine{}; // voxel indices to right, anterior, superior mm, row by row
};

std::map<std::string, Expected>
Manifest(const ScratchDir & dir)
{
  std::map<std::string, Expected> expected;
  std::ifstream                   manifest(dir / "manifest.txt");
  for (std::string line; std::getline(manifest, line);)
  {
    std::vector<std::string> field;
    std::stringstream        fields(line);
    for (std::string f; std::getline(fields, f, '|');)
      field.push_back(f);
    if (field.size() != 4)
      continue;
    Expected & e = expected[field[0]];
    e.values.resize(fs::file_size(field[2]) / 8);
    std::ifstream(field[2], std::ios::binary).read(reinterpret_cast<char *>(e.values.data()), e.values.size() * 8);
    std::istringstream numbers(field[3]);
    for (double & v : e.affine)
      numbers >> v;
  }
  return expected;
}

// The values as floats, and the place as nibabel's affine gives it (right and anterior are the
// toolkit's left and posterior negated).
void
ExpectAsNibabelReadsIt(const Read & read, const Expected & expected)
{
  ASSERT_EQ(read.refusal, "");
  ASSERT_EQ(read.values.size(), expected.values.size());
  for (std::size_t i = 0; i < read.values.size(); ++i)
    EXPECT_EQ(read.values[i], static_cast<float>(expected.values[i])) << "value " << i;
  for (unsigned int r = 0; r < 3; ++r)
  {
    const double flip = r < 2 ? -1.0 : 1.0;
    EXPECT_NEAR(read.origin[r], flip * expected.affine[4 * r + 3], 1e-9) << "origin " << r;
    for (unsigned int c = 0; c < 3; ++c)
      EXPECT_NEAR(read.axes[3 * r + c], flip * expected.affine[4 * r + c], 1e-9) << "axis " << c << ", row " << r;
  }
}

// Each layout nibabel writes, on each road that reads NIfTI: "Open Scalar" (a single file on the NIfTI
// row), "Load ROIs" (labels), colours, and the tensor road (a pair, through the registry, as the window
// opens tensor images). Each refusal of the plug-in's layout step and of a road's question to it has its
// row.
TEST(LayoutsOfValues, NiftiLayoutsReadWithNibabelsValuesAndPlaceOrAreRefusedNamingWhatTheyHold)
{
  if (!kelvixtest::Run("/usr/bin/python3 -c 'import nibabel, numpy'"))
    GTEST_SKIP() << "/usr/bin/python3 has no nibabel or numpy (python3-nibabel)";
  ScratchDir dir("kelvix-layouts-of-values");
  ASSERT_TRUE(kelvixtest::Run("/usr/bin/python3 '" KELVIX_READING_DATA_DIR "/write_nifti_layouts.py' '" +
                              dir.path.string() + "'"));
  const auto expected = Manifest(dir);
  ASSERT_EQ(expected.size(), 20u) << "the layouts read with values";

  enum Road
  {
    Scalar,
    Labels,
    Colours,
    Tensors
  };
  const std::string volumes = " holds 2 volumes (a 4-D image, such as a DWI set), and a scalar volume is one of them. "
                              "DWI sets open with \"Open DWI...\" in the File menu, from NRRD files (.nhdr, .nrrd) "
                              "or DICOM folders.";
  const std::string noTensor =
    ", and a tensor volume holds 6 values a voxel (a symmetric matrix's) or 9 (a full matrix's)";
  const std::string oneTensor = ", and a tensor volume is one volume of 6 or 9 values a voxel";
  const std::string beyond = ", beyond the largest magnitude a volume of 32-bit floats holds (3.40282e+38)";
  const struct
  {
    const char * layout;
    Road         road;
    std::string  words; // the refusal's, after the file's name; empty: read with nibabel's values
  } rows[] = {
    // Several values a voxel, one rule whatever the intent: none is one value, nor one label.
    { "vector2", Scalar, " holds 2 values a voxel (intent vector, 1007), and a scalar volume holds one value a voxel" },
    { "vector3", Scalar, " holds 3 values a voxel (intent vector, 1007), and a scalar volume holds one value a voxel" },
    { "displacement3",
      Scalar,
      " holds 3 values a voxel (intent displacement vector, 1006), and a scalar volume holds one value a voxel" },
    { "rgbvector3",
      Scalar,
      " holds 3 values a voxel (intent RGB vector, 2003), and a scalar volume holds one value a voxel" },
    { "none3", Scalar, " holds 3 values a voxel (no intent), and a scalar volume holds one value a voxel" },
    { "none3", Labels, " holds 3 values a voxel (no intent), and a label volume holds one label a voxel" },
    { "matrix6float",
      Scalar,
      " holds 6 values a voxel (intent symmetric matrix, 1005), and a scalar volume holds one value a voxel" },
    // A colour is three values a voxel, or four: no other count is taken for one.
    { "vector2",
      Colours,
      " holds 2 values a voxel (intent vector, 1007), and a colour volume holds three values a voxel" },
    { "vector21colours",
      Colours,
      " holds 21 values a voxel (intent vector, 1007), and a colour volume holds three values a voxel" },
    { "matrix6float",
      Colours,
      " holds 6 values a voxel (intent symmetric matrix, 1005), and a colour volume holds three values a voxel" },
    { "vector3colours", Colours, "" },
    { "vector4colours", Colours, "" },
    // The layouts no volume holds, refused before a value is placed: a symmetric matrix of a count no
    // triangle holds, complex numbers, general matrices, colours several to a voxel, several values a
    // voxel with more on an axis past the fifth.
    { "matrix7",
      Scalar,
      " holds symmetric matrices of 7 values a voxel (intent symmetric matrix, 1005), a count that no matrix's "
      "triangle holds (3, 6, 10, 15 ...)" },
    { "matrix11",
      Tensors,
      " holds symmetric matrices of 11 values a voxel (intent symmetric matrix, 1005), a count that no matrix's "
      "triangle holds (3, 6, 10, 15 ...)" },
    { "complex64",
      Scalar,
      " holds complex numbers (complex64), of which no volume of the workstation holds more than the real values" },
    { "complex64",
      Tensors,
      " holds complex numbers (complex64), of which no volume of the workstation holds more than the real values" },
    { "float128",
      Scalar,
      " holds 128-bit floating-point numbers (float128), which the toolkit's NIfTI plug-in does not read" },
    { "genmatrix6",
      Scalar,
      " holds general matrices of 6 values a voxel (intent general matrix, 1004, 2 by 3), which no volume of the "
      "workstation holds" },
    { "genmatrix6",
      Tensors,
      " holds general matrices of 6 values a voxel (intent general matrix, 1004, 2 by 3), which no volume of the "
      "workstation holds" },
    { "rgb24several",
      Colours,
      " holds 3 values a voxel (intent vector, 1007), each a colour of three bytes: a layout of colours the "
      "workstation does not read" },
    { "vector3axis6",
      Scalar,
      " holds 3 values a voxel (intent vector, 1007) and more on its axis 6 (dim[6] = 2): a layout the workstation "
      "does not read" },
    // Axes past the fifth: of one sample no axes, longer ones volumes, whatever the intent.
    { "ones6vector", Scalar, "" },
    { "ones6symmetric", Scalar, "" },
    { "axis6vector", Scalar, volumes },
    { "axis7vector", Scalar, volumes },
    { "axis6symmetric", Scalar, volumes },
    { "axis7symmetric", Labels, volumes },
    { "axis7symmetric", Tensors, " holds 2 volumes of one value a voxel" + oneTensor },
    // Colours of one colour a voxel are colours whatever the intent, from one axis to three.
    { "rgb24vector", Scalar, "" },
    { "rgb24vector", Colours, "" },
    { "rgba32vector", Scalar, "" },
    { "rgba32vector", Colours, "" },
    { "rgb24symmetric", Scalar, "" },
    { "rgb24symmetric", Colours, "" },
    { "rgba32symmetric", Scalar, "" },
    { "rgba32symmetric", Colours, "" },
    { "rgb24vector1d", Scalar, "" },
    // The tensor road takes one volume of six or nine values a voxel, and says what else a file holds.
    { "vector3", Tensors, " holds 3 values a voxel (intent vector, 1007)" + noTensor },
    { "rgb24", Tensors, " holds a colour of three bytes a voxel (RGB24)" + noTensor },
    { "series", Tensors, " holds 2 volumes of one value a voxel" + oneTensor },
    { "series3", Tensors, " holds 3 volumes of one value a voxel" + oneTensor },
    { "matrix6volumes", Tensors, " holds 2 volumes of 6 values a voxel (intent symmetric matrix, 1005)" + oneTensor },
    // Scaled beyond what a float holds, from each type a converter stores a matrix in: refused on the
    // tensor road as on the others.
    { "matrix6hugeint16",
      Tensors,
      " holds 6e+38 at voxel (1, 0, 0), its value 1 of 6 (2 scaled by scl_slope 3e+38 and scl_inter 0)" + beyond },
    { "matrix6hugeuint8",
      Tensors,
      " holds -6.8e+38 at voxel (1, 0, 0), its value 1 of 6 (2 scaled by scl_slope -3.4e+38 and scl_inter 0)" +
        beyond },
    { "matrix6hugeint32",
      Tensors,
      " holds 6e+38 at voxel (1, 0, 0), its value 1 of 6 (2 scaled by scl_slope 3e+38 and scl_inter 0)" + beyond },
    { "matrix6hugefloat32",
      Tensors,
      " holds -6.8e+38 at voxel (1, 0, 0), its value 1 of 6 (2 scaled by scl_slope -3.4e+38 and scl_inter 0)" +
        beyond },
    // Read with nibabel's values: a symmetric matrix's six values in the standard's order, every one
    // scaled; colours never scaled; integers above 2^24 scaled from the integer; a slice where its
    // transform places it.
    { "matrix6", Tensors, "" },
    { "rgb24", Scalar, "" },
    { "rgb24slope", Scalar, "" },
    { "rgba32", Scalar, "" },
    { "rgba32slope", Scalar, "" },
    { "int32scaled", Scalar, "" },
    { "slice", Scalar, "" },
  };
  for (const auto & row : rows)
  {
    // Pairs on the tensor road; single files elsewhere.
    const std::string file = dir / (std::string(row.layout) + (row.road == Tensors ? ".hdr" : ".nii"));
    SCOPED_TRACE(file + (row.road == Scalar    ? " as scalars"
                         : row.road == Labels  ? " as labels"
                         : row.road == Colours ? " as colours"
                                               : " as tensors"));
    const Read read = row.road == Scalar    ? ReadBothWays<ScalarImageType>(file, kNiftiRow)
                      : row.road == Labels  ? ReadBothWays<OverlayImageType>(file, kNiftiRow)
                      : row.road == Colours ? ReadBothWays<ColorImageType>(file, kNiftiRow)
                                            : ReadBothWays<TensorImageType>(file, kRegistry);
    if (row.words.empty())
      ExpectAsNibabelReadsIt(read, expected.at(std::string(row.layout) + (row.road == Colours ? "/colours" : "")));
    else
      EXPECT_EQ(read.refusal, file + row.words);
  }
}

// A Stimulate header and its data file (big-endian values), of each of the format's data types.
TEST(LayoutsOfValues, StimulateDataTypesReadAsTheFormatGivesThem)
{
  ScratchDir dir("kelvix-layouts-of-values");
  const auto write = [&](const std::string & type, const std::vector<unsigned char> & bigEndian) {
    const std::string name = type[0] == ':' ? "glued" : type;
    const std::string header = dir / (name + ".spr");
    std::ofstream(header) << "numDim: 3\ndim: 2 1 1\ninterval: 1 1 1\ndataType:" << (type[0] == ':' ? "" : " ")
                          << type.substr(type[0] == ':') << "\n";
    std::ofstream(dir / (name + ".sdt"), std::ios::binary)
      .write(reinterpret_cast<const char *>(bigEndian.data()), static_cast<std::streamsize>(bigEndian.size()));
    return header;
  };
  const struct
  {
    const char *               type;
    std::vector<unsigned char> data;
    std::vector<double>        values; // empty: refused
  } rows[] = {
    { "BYTE", { 200, 7 }, { 200, 7 } },                                              // unsigned
    { "WORD", { 0xFF, 0xFD, 0x01, 0x00 }, { -3, 256 } },                             // 16-bit signed
    { "LWORD", { 0x00, 0x01, 0x86, 0xA0, 0xFF, 0xFF, 0xFF, 0xFE }, { 100000, -2 } }, // 32-bit signed
    { "REAL", { 0x40, 0x20, 0, 0, 0xC1, 0x10, 0, 0 }, { 2.5, -9 } },                 // 32-bit float
    { "COMPLEX", { 0x40, 0x20, 0, 0, 0xC1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, {} },
    { "UBYTE", { 1, 2 }, {} },
    { ":REAL", { 0x40, 0x20, 0, 0, 0xC1, 0x10, 0, 0 }, {} }, // glued to the field's name
  };
  for (const auto & row : rows)
  {
    const std::string file = write(row.type, row.data);
    SCOPED_TRACE(file);
    const Read read = ReadBothWays<ScalarImageType>(file, kRegistry);
    if (row.values.empty())
    {
      const std::string type = row.type;
      EXPECT_EQ(read.refusal,
                type == "COMPLEX" ? file + " holds complex values (dataType COMPLEX), of which no volume of the "
                                           "workstation holds more than the real values"
                : type == "UBYTE"
                  ? file + " gives the data type \"UBYTE\", none of the Stimulate format's (BYTE, WORD, LWORD, REAL, "
                           "COMPLEX)"
                  : file + " gives its data type in the word \"dataType:REAL\", with no blank after the colon: the "
                           "Stimulate plug-in reads the type from the word after \"dataType:\", as the format's "
                           "writers put it (\"dataType: REAL\")");
      continue;
    }
    ASSERT_EQ(read.refusal, "");
    EXPECT_EQ(read.values, row.values);
  }

  // The plug-in stops reading its header at a line longer than its buffer, before the data type below it.
  const std::string header = write("LWORD", { 0, 0, 0, 1, 0, 0, 0, 2 });
  std::ofstream(header) << "numDim: 3\nfidName: " << std::string(300, 'f') << "\ndim: 2 1 1\ndataType: LWORD\n";
  EXPECT_EQ(ReadBothWays<ScalarImageType>(header, kRegistry).refusal,
            header + " holds a header line longer than the 254 characters the Stimulate plug-in reads of a line");
}
} // namespace
