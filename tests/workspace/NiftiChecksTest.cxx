// What the scalar and label roads make of NIfTI and Analyze files before the toolkit's plug-in reads
// them: damaged files refused at once, naming the file and the cause (the plug-in would abort the
// program, invent voxels or say only "not recognized as a NIFTI file"), and sound files it reads read
// as it reads them.
#include "workspace/ImageFiles.h"

#include <itkNiftiImageIO.h>

#include <gtest/gtest.h>

#include "../testing/GzipBytes.h"
#include "../testing/NiftiFiles.h"
#include "../testing/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

// Both roads that read NIfTI files: the scalar volumes and the labels ("Load ROIs").
std::string
ScalarRoad(const std::string & file)
{
  return ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, itk::NiftiImageIO::New(), 1, nullptr); });
}
std::string
LabelRoad(const std::string & file)
{
  return ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, itk::NiftiImageIO::New(), 1, nullptr); });
}
} // namespace

TEST(NiftiChecks, DamagedFilesAreRefusedAtOnceNamingTheCause)
{
  const kelvixtest::ScratchDir dir("kelvix-niftichecks");
  constexpr float              infinity = std::numeric_limits<float>::infinity();
  // A 4 x 4 x 4 float volume (256 bytes of voxels) in the kind of file `kind` names (".nii",
  // ".nii.gz", ".hdr", ".hdr.gz"), its header and its voxels changed before it is compressed.
  using Change = std::function<void(std::string & header, std::string & voxels, bool big)>;
  const struct
  {
    const char *             name;
    std::vector<std::string> kinds;
    Change                   change;
    std::string              cause; // after the file's name; "@" stands for the data file
    int                      version = 1;
  } cases[] = {
    { "a size field of 0 and an infinite sform",
      { ".nii", ".hdr" },
      [&](std::string & h, std::string &, bool big) {
        kelvixtest::PutValue(h, 0, std::int32_t{ 0 }, big);
        kelvixtest::PutValue(h, 284, -infinity, big);
      },
      " cannot be placed in space: its sform (srow_x, srow_y, srow_z) holds numbers that are not finite" },
    { "an sform whose offset twice is not finite (the toolkit's arithmetic never ends)",
      { ".nii", ".hdr" },
      [](std::string & h, std::string &, bool big) { kelvixtest::PutValue(h, 292, -2e38f, big); },
      " cannot be placed in space: its sform (srow_x, srow_y, srow_z) holds -2e+38, beyond the 1e+15 mm a transform "
      "of this workstation can take" },
    { "NIfTI-2",
      { ".nii", ".nii.gz", ".hdr" },
      nullptr,
      " is a NIfTI-2 file: this workstation reads NIfTI-1 and Analyze 7.5 files only",
      2 },
    { "a negative size",
      { ".nii", ".nii.gz" },
      [](std::string & h, std::string &, bool big) { kelvixtest::PutValue(h, 44, std::int16_t{ -5 }, big); },
      " is damaged: its header gives dim[2] = -5 as the size of axis 2, which must be 1 or more" },
    { "a larger negative size",
      { ".nii" },
      [](std::string & h, std::string &, bool big) { kelvixtest::PutValue(h, 44, std::int16_t{ -24 }, big); },
      " is damaged: its header gives dim[2] = -24 as the size of axis 2, which must be 1 or more" },
    { "nine dimensions",
      { ".nii" },
      [](std::string & h, std::string &, bool big) { kelvixtest::PutValue(h, 40, std::int16_t{ 9 }, big); },
      " is damaged: its header gives dim[0] = 9 as its number of dimensions, which must be 1 to 7" },
    { "no data type",
      { ".hdr" },
      [](std::string & h, std::string &, bool big) { kelvixtest::PutValue(h, 70, std::int16_t{ 1234 }, big); },
      " is damaged: its header gives the data type 1234, which is no NIfTI-1 data type" },
    { "one-bit voxels",
      { ".nii" },
      [](std::string & h, std::string &, bool big) { kelvixtest::PutValue(h, 70, std::int16_t{ 1 }, big); },
      " holds voxels of one bit (NIfTI data type 1), which this workstation does not read" },
    { "vox_offset not a number",
      { ".nii" },
      [](std::string & h, std::string &, bool big) {
        kelvixtest::PutValue(h, 108, std::numeric_limits<float>::quiet_NaN(), big);
      },
      " is damaged: its header gives vox_offset = nan, which is no place in a file" },
    { "no magic, and 48 bytes of voxels (read as Analyze)",
      { ".nii" },
      [](std::string & h, std::string & v, bool) {
        h.replace(344, 4, std::string(4, '\0'));
        v.resize(48);
      },
      "The voxel data of @ are shorter than its header declares (48 of 256 bytes)" },
    { "no size field, no magic, and sizes far beyond the voxels (read as Analyze all the same)",
      { ".hdr" },
      [](std::string & h, std::string &, bool big) {
        kelvixtest::PutValue(h, 0, std::int32_t{ 0 }, big);
        h.replace(344, 4, std::string(4, '\0'));
        kelvixtest::PutValue(h, 46, std::int16_t{ 29801 }, big);
      },
      "The voxel data of @ are shorter than its header declares (256 of 1907264 bytes)" },
    { "voxels cut short",
      { ".nii", ".hdr" },
      [](std::string &, std::string & v, bool) { v.resize(153); },
      "The voxel data of @ are shorter than its header declares (153 of 256 bytes)" },
    { "an sform of zeros and no qform",
      { ".nii" },
      [](std::string & h, std::string &, bool big) {
        kelvixtest::PutValue(h, 252, std::int16_t{ 0 }, big);
        for (std::size_t k = 0; k < 12; ++k)
          kelvixtest::PutValue(h, 280 + 4 * k, 0.0f, big);
      },
      " cannot be placed in space: it has no qform (qform_code 0), and its sform (srow_x, srow_y, srow_z) is all "
      "zeros" },
    { "a sheared sform and no qform",
      { ".nii" },
      [](std::string & h, std::string &, bool big) {
        kelvixtest::PutValue(h, 252, std::int16_t{ 0 }, big);
        kelvixtest::PutValue(h, 284, 1.0f, big); // srow_x[1]: the second axis leans on the first
      },
      " cannot be placed in space: it has no qform (qform_code 0), and its sform (srow_x, srow_y, srow_z) has axes "
      "that are not at right angles to one another" },
  };
  int n = 0;
  for (const auto & c : cases)
    for (const std::string & kind : c.kinds)
      for (const bool big : { false, true })
      {
        SCOPED_TRACE(std::string(c.name) + ", " + kind + (big ? ", big-endian" : ""));
        const std::string           stem = dir / ("case" + std::to_string(n++));
        const bool                  gz = kind.size() > 4 && kind.compare(kind.size() - 3, 3, ".gz") == 0;
        const bool                  pair = kind.compare(0, 4, ".hdr") == 0;
        kelvixtest::NiftiTransforms t;
        t.bigEndian = big;
        kelvixtest::WriteNifti(stem + (pair ? ".hdr" : ".nii"), t, c.version);
        const std::string headerFile = stem + (pair ? ".hdr" : ".nii");
        std::string       bytes = ReadFile(headerFile);
        const std::size_t headerSize = c.version == 2 ? 544 : 352;
        std::string       header = pair ? bytes : bytes.substr(0, headerSize);
        std::string       voxels = pair ? ReadFile(stem + ".img") : bytes.substr(headerSize);
        if (c.change)
          c.change(header, voxels, big);
        std::filesystem::remove(headerFile);
        std::filesystem::remove(stem + ".img");
        const std::string file = stem + kind;
        const std::string data = pair ? stem + ".img" + (gz ? ".gz" : "") : file;
        auto              pack = [&](const std::string & b) { return gz ? kelvixtest::Gzip(b) : b; };
        if (pair)
        {
          WriteFile(file, pack(header));
          WriteFile(data, pack(voxels));
        }
        else
          WriteFile(file, pack(header + voxels));

        std::string expected = c.cause;
        if (const std::size_t at = expected.find('@'); at != std::string::npos)
          expected.replace(at, 1, data);
        else
          expected = file + expected;
        EXPECT_EQ(ScalarRoad(file), expected);
        EXPECT_EQ(LabelRoad(file), expected);
      }
}

// Gzip data are measured exactly, every member's check sum and length compared with its trailer;
// the data file of a header is found where the NIfTI library looks for it (a data file that is no
// regular file: ImageFilesTest).
TEST(NiftiChecks, DataFilesAreFoundAndMeasuredAsTheLibraryReadsThem)
{
  const kelvixtest::ScratchDir dir("kelvix-niftichecks");
  kelvixtest::WriteNifti(dir / "whole.nii", kelvixtest::NiftiTransforms{}, 1);
  const std::string whole = ReadFile(dir / "whole.nii");
  const std::string packed = kelvixtest::Gzip(whole);

  std::string sum = packed;
  sum[sum.size() - 8] ^= 0x01; // the check sum in the trailer
  WriteFile(dir / "sum.nii.gz", sum);
  std::string length = packed;
  length[length.size() - 4] ^= 0x01; // the length in the trailer
  WriteFile(dir / "length.nii.gz", length);
  WriteFile(dir / "trailer.nii.gz", packed.substr(0, packed.size() - 6));
  WriteFile(dir / "cut.nii.gz", packed.substr(0, 100));
  WriteFile(dir / "short.nii.gz", kelvixtest::Gzip(whole.substr(0, whole.size() - 10)));
  // scan.nii.gz beside a scan.nii that holds other voxels: the library would take those.
  WriteFile(dir / "twin.nii.gz", packed);
  std::string other = whole;
  other[400] ^= 0x01;
  WriteFile(dir / "twin.nii", other);
  kelvixtest::WriteNifti(dir / "lost.hdr", kelvixtest::NiftiTransforms{}, 1);
  std::filesystem::remove(dir / "lost.img");

  const struct
  {
    std::string file, expected;
  } cases[] = {
    { "sum.nii.gz",
      "The voxel data of " + dir / "sum.nii.gz" +
        " are damaged: in gzip member 1, its check sum does not match its "
        "bytes" },
    { "length.nii.gz",
      "The voxel data of " + dir / "length.nii.gz" +
        " are damaged: in gzip member 1, the length its trailer gives is not the 608 bytes it inflates to" },
    { "trailer.nii.gz",
      "The voxel data of " + dir / "trailer.nii.gz" +
        " are cut short: the file ends inside gzip member 1, before its check sum and length, so its bytes cannot be "
        "verified" },
    { "cut.nii.gz",
      dir / "cut.nii.gz" + " is cut short: the file ends inside its gzip data, before a NIfTI header is whole" },
    { "short.nii.gz",
      "The voxel data of " + dir / "short.nii.gz" + " are shorter than its header declares (its " +
        std::to_string(kelvixtest::Gzip(whole.substr(0, whole.size() - 10)).size()) +
        " compressed bytes hold 246 of the 256 bytes declared)" },
    { "twin.nii.gz",
      "The voxels of " + dir / "twin.nii.gz" + " cannot be read: the NIfTI library would take them from " +
        dir / "twin.nii" + ", which lies beside it under the same name and holds other voxels" },
    { "lost.hdr", "The data file " + dir / "lost.img" + " of " + dir / "lost.hdr" + " is missing" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ScalarRoad(dir / c.file), c.expected);
  }

  // The library looks for the voxels of a header in .img, .img.gz, .nii and .nii.gz beside it, in
  // capitals when the header's name is; all of them are measured.
  const struct
  {
    std::string header, data;
    bool        packData;
  } pairs[] = {
    { "packed.hdr", "packed.img.gz", true },
    { "other.hdr", "other.nii", false },
    { "LOUD.HDR", "LOUD.IMG", false },
  };
  const std::string voxels = whole.substr(352);
  for (const auto & p : pairs)
  {
    SCOPED_TRACE(p.header);
    WriteFile(dir / p.header, ReadFile(dir / "lost.hdr"));
    WriteFile(dir / p.data, p.packData ? kelvixtest::Gzip(voxels) : voxels);
    EXPECT_EQ(
      kelvix::ReadImage<ScalarImageType>(dir / p.header, itk::NiftiImageIO::New(), 1, nullptr)->GetBufferPointer()[63],
      63.0f);
    WriteFile(dir / p.data, p.packData ? kelvixtest::Gzip(voxels.substr(0, 100)) : voxels.substr(0, 100));
    EXPECT_EQ(ScalarRoad(dir / p.header).rfind("The voxel data of " + dir / p.data + " are shorter than", 0), 0u);
  }
}

// Converters store scanners' integers with a scale factor: the file holds the integers, the
// volume the scaled values. The header's size field may be damaged where its magic is sound, and an
// Analyze header may stand in a .nii file: the toolkit reads both, and so do the roads.
TEST(NiftiChecks, ScaledIntegersAndHeadersTheToolkitReadsAreRead)
{
  const kelvixtest::ScratchDir dir("kelvix-niftichecks");
  kelvixtest::NiftiVoxels      shorts; // 16 x 30 x 32 int16 voxels (30720 bytes), 0 .. 7679, halved
  shorts.size[0] = 16;
  shorts.size[1] = 30;
  shorts.size[2] = 32;
  shorts.datatype = 4;
  shorts.slope = 0.5f;
  shorts.value = [](std::size_t n) { return static_cast<double>(n % 7680); };
  kelvixtest::NiftiVoxels bytes = shorts; // 15360 uint8 voxels, 0 .. 255, times 2 plus 10
  bytes.datatype = 2;
  bytes.slope = 2;
  bytes.intercept = 10;
  bytes.value = [](std::size_t n) { return static_cast<double>(n % 256); };
  const struct
  {
    const char *            name;
    kelvixtest::NiftiVoxels voxels;
    float                   lowest, highest;
  } scaled[] = {
    { "int16, scl_slope 0.5", shorts, 0.0f, 3839.5f },
    { "uint8, scl_slope 2, scl_inter 10", bytes, 10.0f, 520.0f },
  };
  int n = 0;
  for (const auto & s : scaled)
    for (const std::string kind : { ".nii", ".nii.gz", ".hdr", ".hdr.gz" })
      for (const bool big : { false, true })
      {
        SCOPED_TRACE(std::string(s.name) + ", " + kind + (big ? ", big-endian" : ""));
        kelvixtest::NiftiTransforms t;
        t.bigEndian = big;
        // A name of its own: the NIfTI library takes the voxels of scan.nii.gz from a scan.nii beside it.
        const std::string file = dir / ("scaled" + std::to_string(n++) + kind);
        kelvixtest::WriteNifti(file, t, 1, s.voxels);
        const auto        read = kelvix::ReadImage<ScalarImageType>(file, itk::NiftiImageIO::New(), 1, nullptr);
        const std::size_t n = read->GetBufferedRegion().GetNumberOfPixels();
        ASSERT_EQ(n, 15360u);
        const float * v = read->GetBufferPointer();
        EXPECT_EQ(*std::min_element(v, v + n), s.lowest);
        EXPECT_EQ(*std::max_element(v, v + n), s.highest);
        EXPECT_EQ(v[1001], static_cast<float>(s.voxels.value(1001) * s.voxels.slope + s.voxels.intercept));
      }

  kelvixtest::WriteNifti(dir / "scan.nii", kelvixtest::NiftiTransforms{}, 1);
  std::string sizeless = ReadFile(dir / "scan.nii");
  kelvixtest::PutValue(sizeless, 0, std::int32_t{ 0 }, false);
  std::string analyze = ReadFile(dir / "scan.nii");
  analyze.replace(344, 4, std::string(4, '\0'));
  for (const auto & [name, content] : { std::pair<std::string, std::string>{ "sizeless.nii", sizeless },
                                        std::pair<std::string, std::string>{ "analyze.nii", analyze } })
  {
    SCOPED_TRACE(name);
    WriteFile(dir / name, content);
    const auto read = kelvix::ReadImage<ScalarImageType>(dir / name, itk::NiftiImageIO::New(), 1, nullptr);
    ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 64u);
    EXPECT_EQ(read->GetBufferPointer()[63], 63.0f);
  }
}
