// What the scalar and label roads make of NIfTI and Analyze files before the toolkit's plug-in reads
// them: damaged files refused at once, naming the file and the cause (the plug-in would abort the
// program, invent voxels or say only "not recognized as a NIFTI file"), and sound files it reads read
// as it reads them.
#include "workspace/ImageFiles.h"

#include "formats/itkKelvixNiftiImageIO.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../../testing/GzipBytes.h"
#include "../../testing/LabelFiles.h"
#include "../../testing/NiftiFiles.h"
#include "../../testing/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;

// Both roads that read NIfTI files: the scalar volumes and the labels ("Load ROIs").
std::string
ScalarRoad(const std::string & file)
{
  return ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, itk::KelvixNiftiImageIO::New(), 1, nullptr); });
}
std::string
LabelRoad(const std::string & file)
{
  return ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, itk::KelvixNiftiImageIO::New(), 1, nullptr); });
}
// The label road of the DTI panel's "Load ROI", which leaves the plug-in to the registry: it offers the
// NIfTI plug-in the files of a pair (.hdr, .img, .img.gz).
std::string
RegistryLabelRoad(const std::string & file)
{
  return ExceptionText([&] { kelvix::ReadImage<OverlayImageType>(file, nullptr, 1, nullptr); });
}
} // namespace

TEST(NiftiChecks, DamagedFilesAreRefusedAtOnceNamingTheCause)
{
  const kelvixtest::ScratchDir dir("kelvix-niftichecks");
  constexpr float              infinity = std::numeric_limits<float>::infinity();
  // A 4 x 4 x 4 float volume (256 bytes of voxels) in the kind of file `kind` names (".nii",
  // ".nii.gz", ".hdr", ".hdr.gz"; ".img" and ".img.gz" for a pair opened by its voxels, whose header
  // stays scan.hdr), its header and its voxels changed before it is compressed.
  using Change = std::function<void(std::string & header, std::string & voxels, bool big)>;
  struct Case
  {
    std::string              name;
    std::vector<std::string> kinds;
    Change                   change;
    std::string              cause; // after the header's name; "@" stands for the data file
    int                      version = 1;
    bool                     registryTakes = true; // the registry finds a plug-in for a pair (else "no format")
  };
  std::vector<Case> cases = {
    { "a size field of 0 and an infinite sform",
      { ".nii", ".hdr", ".img" },
      [&](std::string & h, std::string &, bool big) {
        kelvixtest::PutValue(h, 0, std::int32_t{ 0 }, big);
        kelvixtest::PutValue(h, 284, -infinity, big);
      },
      " cannot be placed in space: its sform holds -inf in srow_x[1], where a transform has finite numbers" },
    // VNL aborts the program on it, whichever file of the pair is opened.
    { "a NaN in srow_z",
      { ".nii", ".hdr", ".img", ".img.gz" },
      [&](std::string & h, std::string &, bool big) {
        kelvixtest::PutValue(h, 312, std::numeric_limits<float>::quiet_NaN(), big);
      },
      " cannot be placed in space: its sform holds nan in srow_z[0], where a transform has finite numbers" },
    // VNL's decomposition of the transform never ends on it.
    { "a subnormal number in srow_y",
      { ".nii", ".hdr" },
      [](std::string & h, std::string &, bool big) {
        kelvixtest::PutValue(h, 308, std::numeric_limits<float>::denorm_min() * 49, big);
      },
      " cannot be placed in space: its sform holds 6.86636e-44 in srow_y[3], a number closer to 0 than single "
      "precision holds whole (1.17549e-38), on which the toolkit's arithmetic never ends" },
    { "an sform whose offset twice is not finite (the toolkit's arithmetic never ends)",
      { ".nii", ".hdr" },
      [](std::string & h, std::string &, bool big) { kelvixtest::PutValue(h, 292, -2e38f, big); },
      " cannot be placed in space: its sform (srow_x, srow_y, srow_z) holds -2e+38, beyond the 1e+15 mm a transform "
      "of this workstation can take" },
    { "NIfTI-2",
      { ".nii", ".nii.gz", ".hdr", ".img" },
      nullptr,
      " is a NIfTI-2 file: this workstation reads NIfTI-1 and Analyze 7.5 files only",
      2 },
    { "a negative size",
      { ".nii", ".nii.gz", ".img" },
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
      { ".hdr", ".img" },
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
      "The voxel data of @ are shorter than its header declares (256 of 1907264 bytes)",
      1,
      false },
    { "voxels cut short",
      { ".nii", ".hdr", ".img" },
      [](std::string &, std::string & v, bool) { v.resize(153); },
      "The voxel data of @ are shorter than its header declares (153 of 256 bytes)" },
    { "no voxels at all",
      { ".hdr", ".img" },
      [](std::string &, std::string & v, bool) { v.clear(); },
      "The voxel data of @ are shorter than its header declares (0 of 256 bytes)" },
    // Read as Analyze, the volume would lose its place in space; four NULs are an Analyze header's.
    { "a damaged magic",
      { ".nii", ".nii.gz" },
      [](std::string & h, std::string &, bool) { h.replace(344, 4, std::string("nX1\0", 4)); },
      " is damaged: its magic (bytes 344 to 347) is \"nX1\\0\", where a NIfTI-1 file holds \"n+1\\0\"" },
    { "a magic without its NUL",
      { ".nii" },
      [](std::string & h, std::string &, bool) { h.replace(344, 4, "n+1\xff"); },
      " is damaged: its magic (bytes 344 to 347) is \"n+1\\xff\", where a NIfTI-1 file holds \"n+1\\0\"" },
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
  // The library would take an intercept that is not a finite number for 0; nibabel refuses it.
  for (const float intercept : { std::numeric_limits<float>::quiet_NaN(), -infinity })
    cases.push_back({ "scl_inter " + std::to_string(intercept),
                      { ".nii", ".nii.gz", ".hdr" },
                      [intercept](std::string & h, std::string &, bool big) {
                        kelvixtest::PutValue(h, 112, 2.0f, big);
                        kelvixtest::PutValue(h, 116, intercept, big);
                      },
                      std::string(" is damaged: its header gives scl_inter = ") +
                        (std::isnan(intercept) ? "nan" : "-inf") +
                        " beside scl_slope = 2, where the intercept of a scale factor is a finite number" });
  // The library would read a single file's voxels from its extension flags or from inside its header
  // (nibabel refuses these offsets); 352 is the least a single file can have.
  for (const float offset : { 0.0f, 255.5f, 300.0f, 348.0f, 351.0f })
  {
    std::ostringstream text;
    text << offset;
    cases.push_back({ "vox_offset " + text.str(),
                      { ".nii", ".nii.gz" },
                      [offset](std::string & h, std::string &, bool big) { kelvixtest::PutValue(h, 108, offset, big); },
                      " is damaged: its header gives vox_offset = " + text.str() +
                        ": the voxels of a single NIfTI-1 file begin at byte 352 or later, after its 348-byte header "
                        "and 4 bytes of extension flags" });
  }
  int n = 0;
  for (const auto & c : cases)
    for (const std::string & kind : c.kinds)
      for (const bool big : { false, true })
      {
        SCOPED_TRACE(c.name + ", " + kind + (big ? ", big-endian" : ""));
        const std::string           stem = dir / ("case" + std::to_string(n++));
        const bool                  gz = kind.size() > 4 && kind.compare(kind.size() - 3, 3, ".gz") == 0;
        const bool                  opensData = kind.compare(0, 4, ".img") == 0;
        const bool                  pair = opensData || kind.compare(0, 4, ".hdr") == 0;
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
          WriteFile(opensData ? stem + ".hdr" : file, opensData ? header : pack(header));
          WriteFile(data, pack(voxels));
        }
        else
          WriteFile(file, pack(header + voxels));

        std::string expected = c.cause;
        if (const std::size_t at = expected.find('@'); at != std::string::npos)
          expected.replace(at, 1, data);
        else
          expected = (opensData ? stem + ".hdr, the header of " + file + "," : file) + expected;
        EXPECT_EQ(ScalarRoad(file), expected);
        EXPECT_EQ(LabelRoad(file), expected);
        if (pair && kind != ".hdr.gz" && c.registryTakes)
        {
          EXPECT_EQ(RegistryLabelRoad(file), expected);
        }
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
    EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(dir / p.header, itk::KelvixNiftiImageIO::New(), 1, nullptr)
                ->GetBufferPointer()[63],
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
        const auto        read = kelvix::ReadImage<ScalarImageType>(file, itk::KelvixNiftiImageIO::New(), 1, nullptr);
        const std::size_t n = read->GetBufferedRegion().GetNumberOfPixels();
        ASSERT_EQ(n, 15360u);
        const float * v = read->GetBufferPointer();
        EXPECT_EQ(*std::min_element(v, v + n), s.lowest);
        EXPECT_EQ(*std::max_element(v, v + n), s.highest);
        EXPECT_EQ(v[1001], static_cast<float>(s.voxels.value(1001) * s.voxels.slope + s.voxels.intercept));
      }

  // A slope of 0, or one that is no number, scales nothing: its intercept is left unused, a finite
  // number or not, as nibabel leaves it.
  const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
  for (const auto & [slope, intercept] : { std::pair<float, float>{ 0.0f, nan },
                                           std::pair<float, float>{ 0.0f, infinity },
                                           std::pair<float, float>{ nan, nan },
                                           std::pair<float, float>{ infinity, -infinity } })
    for (const std::string kind : { ".nii", ".hdr" })
    {
      SCOPED_TRACE("scl_slope " + std::to_string(slope) + ", scl_inter " + std::to_string(intercept) + ", " + kind);
      const std::string file = dir / ("unscaled" + std::to_string(n++) + kind);
      kelvixtest::WriteNifti(file, kelvixtest::NiftiTransforms{}, 1);
      std::string header = ReadFile(file);
      kelvixtest::PutValue(header, 112, slope, false);
      kelvixtest::PutValue(header, 116, intercept, false);
      WriteFile(file, header);
      const auto read = kelvix::ReadImage<ScalarImageType>(file, itk::KelvixNiftiImageIO::New(), 1, nullptr);
      ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 64u);
      EXPECT_EQ(read->GetBufferPointer()[0], 0.0f);
      EXPECT_EQ(read->GetBufferPointer()[63], 63.0f);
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
    const auto read = kelvix::ReadImage<ScalarImageType>(dir / name, itk::KelvixNiftiImageIO::New(), 1, nullptr);
    ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 64u);
    EXPECT_EQ(read->GetBufferPointer()[63], 63.0f);
  }
}

// A scale factor, or double precision, can give values that a volume of 32-bit floats does not hold:
// the toolkit's conversion would make them infinities, or zeros. They are refused, naming the first
// (in storage order) and how it came about; values a float holds, the largest and the least among
// them, are read as they are. Labels are read as doubles, and told as no labels afterwards.
TEST(NiftiChecks, ValuesAFloatVolumeCannotHoldAreRefusedNamingTheFirst)
{
  const kelvixtest::ScratchDir dir("kelvix-niftichecks");
  const double                 largest = std::numeric_limits<float>::max();
  const double                 least = std::numeric_limits<float>::denorm_min();
  // 4 x 4 x 4 voxels of the data type given, voxel n holding `value(n)`, scaled by `slope` and
  // `intercept`.
  const auto voxels =
    [](std::int16_t datatype, float slope, float intercept, std::function<double(std::size_t)> value) {
      kelvixtest::NiftiVoxels v;
      v.datatype = datatype;
      v.slope = slope;
      v.intercept = intercept;
      v.value = std::move(value);
      return v;
    };
  const std::string beyond = ", beyond the largest magnitude a volume of 32-bit floats holds (3.40282e+38)";
  const struct
  {
    std::string             name;
    kelvixtest::NiftiVoxels voxels;
    std::string             scalar; // after the file's name; empty: read
    std::string             labels; // value and voxel the label road names
  } cases[] = {
    { "int16 scaled by 1e38",
      voxels(4, 1e38f, 0, [](std::size_t n) { return static_cast<double>(n); }),
      " holds 4e+38 at voxel (0, 1, 0) (4 scaled by scl_slope 1e+38 and scl_inter 0)" + beyond,
      "1e+38 at voxel (1, 0, 0)" },
    { "int16 scaled by -1e38, shifted by 1e37",
      voxels(4, -1e38f, 1e37f, [](std::size_t n) { return static_cast<double>(n); }),
      " holds -3.9e+38 at voxel (0, 1, 0) (4 scaled by scl_slope -1e+38 and scl_inter 1e+37)" + beyond,
      "1e+37 at voxel (0, 0, 0)" },
    { "floats scaled by 1e30",
      voxels(16, 1e30f, 0, [](std::size_t n) { return n == 9 ? 1e9 : 0.0; }),
      " holds 1e+39 at voxel (1, 2, 0) (1e+09 scaled by scl_slope 1e+30 and scl_inter 0)" + beyond,
      "inf at voxel (1, 2, 0)" },
    { "doubles beyond a float",
      voxels(64, 1, 0, [](std::size_t n) { return n == 5   ? 1e39
                                                  : n == 9 ? -1e300
                                                           : 2.0; }),
      " holds 1e+39 at voxel (1, 1, 0)" + beyond,
      "1e+39 at voxel (1, 1, 0)" },
    { "doubles too close to 0 for a float",
      voxels(64, 1, 0, [](std::size_t n) { return n == 7 ? -1e-50 : 3.0; }),
      " holds -1e-50 at voxel (3, 1, 0), closer to 0 than a volume of 32-bit floats holds: it would read as 0",
      "-1e-50 at voxel (3, 1, 0)" },
    { "doubles at the ends of a float's range",
      voxels(64, 1, 0, [&](std::size_t n) { return n == 1   ? largest
                                                   : n == 2 ? -largest
                                                   : n == 3 ? least
                                                            : 0.0; }),
      "",
      "3.4028234663852886e+38 at voxel (1, 0, 0)" },
    { "int16 scaled up to the largest float",
      voxels(4, 1e37f, 0, [](std::size_t n) { return n == 63 ? 34.0 : static_cast<double>(n % 30); }),
      "",
      "1e+37 at voxel (1, 0, 0)" },
  };
  int n = 0;
  for (const auto & c : cases)
    for (const std::string kind : { ".nii", ".nii.gz", ".hdr" })
      for (const bool big : { false, true })
      {
        SCOPED_TRACE(c.name + ", " + kind + (big ? ", big-endian" : ""));
        kelvixtest::NiftiTransforms t;
        t.bigEndian = big;
        const std::string file = dir / ("values" + std::to_string(n++) + kind);
        kelvixtest::WriteNifti(file, t, 1, c.voxels);
        const std::string labelValue = c.labels.substr(0, c.labels.find(" at voxel "));
        EXPECT_EQ(LabelRoad(file),
                  kelvixtest::NoLabel(file, labelValue, c.labels.substr(c.labels.find(" at voxel ") + 10)));
        if (!c.scalar.empty())
        {
          EXPECT_EQ(ScalarRoad(file), file + c.scalar);
          continue;
        }
        const auto read = kelvix::ReadImage<ScalarImageType>(file, itk::KelvixNiftiImageIO::New(), 1, nullptr);
        for (std::size_t k = 0; k < 64; ++k)
          ASSERT_EQ(read->GetBufferPointer()[k],
                    static_cast<float>(c.voxels.value(k) * c.voxels.slope + c.voxels.intercept))
            << "voxel " << k;
      }
}

// The NIfTI library sets a float that is not a number to 0 as it reads, and 0 is a label: every road
// that reads labels refuses such a file, naming the file opened, the value and its voxel. "Load ROIs"
// reads a .nii with the NIfTI plug-in and a pair through the registry's, as the DTI panel's "Load
// ROI" does (AtlasTractsTest), whichever file of the pair is opened.
TEST(NiftiChecks, FloatLabelsThatAreNoNumbersAreRefusedOnEveryLabelRoad)
{
  const kelvixtest::ScratchDir dir("kelvix-niftichecks");
  int                          n = 0;
  for (const kelvixtest::DamagedLabelFile & damaged : kelvixtest::DamagedNiftiLabelFiles())
  {
    SCOPED_TRACE(damaged.what);
    const std::string stem = dir / ("labels" + std::to_string(n++));
    damaged.write(stem + ".nii");
    EXPECT_EQ(LabelRoad(stem + ".nii"), damaged.says(stem + ".nii"));
    damaged.write(stem + ".hdr");
    for (const std::string & opened : { stem + ".hdr", stem + ".img" })
    {
      EXPECT_EQ(LabelRoad(opened), damaged.says(opened));
      EXPECT_EQ(RegistryLabelRoad(opened), damaged.says(opened));
    }
  }
}

// A file the NIfTI plug-in does not recognize is told so once, with what is wrong in the user's
// words rather than the plug-in's repetition of the name; the header of a pair opened by its voxels
// must be there, and be a file (the NIfTI library, even when the registry only asks it whether it
// reads scan.img, would open a pipe and wait for good); and a NIfTI-2 pair, which the registry's
// plug-in does not take, is named NIfTI-2 on that road too.
TEST(NiftiChecks, FilesThatAreNoNiftiFilesAreToldSoOnceInTheUsersWords)
{
  const kelvixtest::ScratchDir dir("kelvix-niftichecks");
  WriteFile(dir / "short.nii", "not a NIfTI header");
  WriteFile(dir / "text.nii", std::string(400, 'x'));
  WriteFile(dir / "lone.img", std::string(256, '\0'));
  WriteFile(dir / "piped.img", std::string(256, '\0'));
  ASSERT_EQ(mkfifo((dir / "piped.hdr").c_str(), 0600), 0);
  kelvixtest::WriteNifti(dir / "two.hdr", kelvixtest::NiftiTransforms{}, 2);
  const std::string nifti2 = " is a NIfTI-2 file: this workstation reads NIfTI-1 and Analyze 7.5 files only";
  const struct
  {
    std::string file;
    bool        registry; // through the registry ("Load ROI"), else the NIfTI plug-in ("Open Scalar")
    std::string expected;
  } cases[] = {
    { dir / "short.nii",
      false,
      dir / "short.nii" +
        " is not a NIfTI file, or it is damaged: it is too short for a NIfTI header (18 of 348 bytes)" },
    { dir / "text.nii",
      false,
      dir / "text.nii" + " is not a NIfTI file, or it is damaged: its first 348 bytes are no NIfTI-1 or Analyze 7.5 "
                         "header" },
    { dir / "lone.img", false, "The header file " + dir / "lone.hdr" + " of " + dir / "lone.img" + " is missing" },
    { dir / "lone.img", true, dir / "lone.img" + " is in no image format this workstation reads" },
    { dir / "piped.img",
      false,
      "The header file " + dir / "piped.hdr" + " of " + dir / "piped.img" + " is a pipe, not a file" },
    { dir / "piped.img",
      true,
      "The header file " + dir / "piped.hdr" + " of " + dir / "piped.img" + " is a pipe, not a file" },
    { dir / "two.hdr", true, dir / "two.hdr" + nifti2 },
    { dir / "two.img", true, dir / "two.hdr, the header of " + dir / "two.img," + nifti2 },
    { dir / "two.img", false, dir / "two.hdr, the header of " + dir / "two.img," + nifti2 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file + (c.registry ? " (registry)" : ""));
    EXPECT_EQ(ExceptionText([&] {
                kelvix::ReadImage<ScalarImageType>(
                  c.file, c.registry ? nullptr : itk::KelvixNiftiImageIO::New().GetPointer(), 1, nullptr);
              }),
              c.expected);
  }
}

// A pair reads the same whichever of its files is opened, its voxels plain or compressed, its names in
// capitals or not; a single file whose header is followed by an extension keeps its voxels after it.
TEST(NiftiChecks, APairReadsTheSameWhicheverOfItsFilesIsOpened)
{
  const kelvixtest::ScratchDir dir("kelvix-niftichecks");
  kelvixtest::NiftiVoxels      shorts;
  shorts.datatype = 4;
  shorts.slope = 0.5f;
  shorts.intercept = -3;
  shorts.value = [](std::size_t n) { return static_cast<double>(3 * n); };
  // Through the NIfTI plug-in and, for a pair, through the registry's.
  const auto expectVoxels = [&](const std::string & file, bool pair) {
    for (const bool registry : { false, true })
    {
      if (registry && !pair)
        continue;
      const auto read = kelvix::ReadImage<ScalarImageType>(
        file, registry ? nullptr : itk::KelvixNiftiImageIO::New().GetPointer(), 1, nullptr);
      ASSERT_EQ(read->GetBufferedRegion().GetNumberOfPixels(), 64u);
      for (std::size_t k = 0; k < 64; ++k)
        ASSERT_EQ(read->GetBufferPointer()[k], static_cast<float>(1.5 * static_cast<double>(k) - 3)) << "voxel " << k;
    }
  };
  const struct
  {
    std::string written, opened;
  } pairs[] = {
    { "plain.hdr", "plain.img" },
    { "packed.hdr.gz", "packed.img.gz" },
    { "loud.hdr", "LOUD.IMG" }, // renamed in capitals, both files
  };
  for (const auto & p : pairs)
    for (const bool big : { false, true })
    {
      SCOPED_TRACE(p.opened + (big ? ", big-endian" : ""));
      kelvixtest::NiftiTransforms t;
      t.bigEndian = big;
      kelvixtest::WriteNifti(dir / p.written, t, 1, shorts);
      if (p.written == "loud.hdr")
      {
        std::filesystem::rename(dir / "loud.hdr", dir / "LOUD.HDR");
        std::filesystem::rename(dir / "loud.img", dir / "LOUD.IMG");
      }
      expectVoxels(dir / p.opened, true);
    }

  // An extension of 32 bytes (its size, its code, 24 bytes of comment) after the flags that announce
  // it; vox_offset points past it.
  kelvixtest::WriteNifti(dir / "extended.nii", kelvixtest::NiftiTransforms{}, 1, shorts);
  std::string bytes = ReadFile(dir / "extended.nii");
  std::string extension(32, ' ');
  kelvixtest::PutValue(extension, 0, std::int32_t{ 32 }, false);
  kelvixtest::PutValue(extension, 4, std::int32_t{ 6 }, false);
  bytes[348] = 1;
  bytes.insert(352, extension);
  kelvixtest::PutValue(bytes, 108, 384.0f, false);
  WriteFile(dir / "extended.nii", bytes);
  SCOPED_TRACE("extended.nii");
  expectVoxels(dir / "extended.nii", false);
}
