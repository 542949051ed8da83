// The two transforms of NIfTI-1 headers written byte by byte: which one the volume the toolkit reads
// follows, told only when they disagree or when the qform cannot be built.
#include "formats/NiftiTransforms.h"

#include "workspace/ImageFiles.h"

#include "formats/itkKelvixNiftiImageIO.h"

#include <gtest/gtest.h>

#include "../../testing/NiftiFiles.h"
#include "../../testing/TestSupport.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using kelvixtest::NiftiTransforms;

// Two transforms that disagree: 1 mm voxels on the scanner's axes in the qform; in the sform, 2 mm
// voxels turned by 30 degrees and shifted.
NiftiTransforms
Disagreeing(float voxelSize = 1)
{
  NiftiTransforms t;
  for (int i = 1; i < 4; ++i)
    t.pixdim[i] = voxelSize;
  const float offset[3] = { 10, -5, 7 };
  kelvixtest::SetTurnedSForm(t, 2.0, 30.0, offset);
  return t;
}
} // namespace

TEST(NiftiTransforms, TheTransformTheVolumeFollowsIsToldOnlyWhenTheTwoDisagree)
{
  const std::string qformOneMillimetre = "voxels of 1 x 1 x 1 mm, not rotated, first voxel at 0, 0, 0 mm";
  const std::string qformTwoMillimetres = "voxels of 2 x 2 x 2 mm, not rotated, first voxel at 0, 0, 0 mm";
  const std::string sformTurned = "voxels of 2 x 2 x 2 mm, rotated by 30 degrees, first voxel at 10, -5, 7 mm";

  NiftiTransforms bigEndian = Disagreeing();
  bigEndian.bigEndian = true;
  NiftiTransforms aligned = Disagreeing(2); // a transform to another volume's space
  aligned.sformCode = 2;
  NiftiTransforms agreeing; // a mirrored, turned and shifted frame written both ways
  const float     offset[3] = { 10, -5, 7 };
  agreeing.pixdim[0] = -1;
  agreeing.pixdim[1] = agreeing.pixdim[2] = agreeing.pixdim[3] = 2;
  agreeing.quatern[2] = static_cast<float>(std::sin(15.0 * M_PI / 180.0));
  for (int i = 0; i < 3; ++i)
    agreeing.qoffset[i] = offset[i];
  kelvixtest::SetTurnedSForm(agreeing, 2.0, 30.0, offset, true);
  NiftiTransforms sformOnly = Disagreeing(2);
  sformOnly.qformCode = 0;

  using Used = kelvix::NiftiTransform;
  const struct
  {
    const char *    what;
    std::string     name;
    NiftiTransforms transforms;
    Used            used;
    std::string     usedSays, otherSays;
  } cases[] = {
    // Voxel sizes in the sform that pixdim does not have: the toolkit falls back on the qform.
    { "2 mm only in the sform", "a.nii", Disagreeing(), Used::QForm, qformOneMillimetre, sformTurned },
    { "the same, big-endian", "b.nii", bigEndian, Used::QForm, qformOneMillimetre, sformTurned },
    { "the same, compressed", "c.nii.gz", Disagreeing(), Used::QForm, qformOneMillimetre, sformTurned },
    { "2 mm in both", "d.nii", Disagreeing(2), Used::SForm, sformTurned, qformTwoMillimetres },
    { "aligned sform", "e.nii", aligned, Used::QForm, qformTwoMillimetres, sformTurned },
    { "agreeing", "f.nii", agreeing, Used::NothingToTell, "", "" },
    { "sform only", "g.nii", sformOnly, Used::NothingToTell, "", "" },
  };
  const kelvixtest::ScratchDir scratch("kelvix-nifti");
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.what);
    const std::string path = scratch / k.name;
    kelvixtest::WriteNifti1(path, k.transforms);
    kelvix::NiftiTransformDisagreement found;
    const ScalarImageType::Pointer     image =
      kelvix::ReadImage<ScalarImageType>(path, itk::KelvixNiftiImageIO::New(), 1, nullptr, "", &found);
    EXPECT_EQ(found.used, k.used);
    if (k.used == Used::NothingToTell)
    {
      EXPECT_EQ(found.message, "");
      continue;
    }
    const std::string used = k.used == Used::QForm ? "qform" : "sform";
    const std::string other = k.used == Used::QForm ? "sform" : "qform";
    EXPECT_EQ(found.message,
              path + " holds two transforms from voxels to space that disagree. The " + used + " is used (" +
                k.usedSays + "); the " + other + " is not (" + k.otherSays +
                "). The volume, and every copy saved from it, has the " + used +
                "'s geometry; the coordinates are the file's own (right, anterior, superior).");
    // The toolkit's choice stands: the volume has the voxel size of the transform named as used.
    EXPECT_NEAR(image->GetSpacing()[0], k.usedSays.rfind("voxels of 2", 0) == 0 ? 2.0 : 1.0, 1e-5);
  }
  // A file that is no NIfTI file has nothing to say.
  const std::string other = scratch / "plain.mha";
  kelvixtest::WriteFile(other,
                        "ObjectType = Image\nNDims = 3\nDimSize = 1 1 1\nElementType = MET_UCHAR\n"
                        "ElementDataFile = LOCAL\n" +
                          std::string(1, '\0'));
  kelvix::NiftiTransformDisagreement found{ Used::QForm, "said before" };
  kelvix::ReadImage<ScalarImageType>(other, nullptr, 1, nullptr, "", &found);
  EXPECT_EQ(found.used, kelvix::NiftiTransform::NothingToTell);
  EXPECT_EQ(found.message, "");
}

// A qform built from numbers that are not finite is a rotation of NaNs: the note says it is not
// usable, and what the volume follows instead. An sform of such numbers would stop the toolkit's
// reader with an abort: the file is refused before it reads it.
TEST(NiftiTransforms, AQFormOfNumbersThatAreNotFiniteIsToldAsNotUsable)
{
  const float     offset[3] = { 10, -5, 7 };
  NiftiTransforms sformTaken; // 1 mm voxels in pixdim and in the sform: the toolkit takes the sform
  sformTaken.quatern[0] = INFINITY;
  kelvixtest::SetTurnedSForm(sformTaken, 1.0, 30.0, offset);
  NiftiTransforms neitherTaken = sformTaken; // 2 mm voxels in the sform only: the toolkit takes neither
  kelvixtest::SetTurnedSForm(neitherTaken, 2.0, 30.0, offset);
  NiftiTransforms qformOnly;
  qformOnly.quatern[1] = NAN;
  qformOnly.qoffset[0] = 3;
  qformOnly.sformCode = 0;

  using Used = kelvix::NiftiTransform;
  const std::string notUsable =
    " holds a qform that is not usable (its rotation, offset or voxel sizes are not all finite numbers)";
  const std::string coordinates = "; the coordinates are the file's own (right, anterior, superior).";
  const std::string identity = "voxels of 1 x 1 x 1 mm, not rotated, first voxel at 0, 0, 0 mm";
  const struct
  {
    const char *    name;
    NiftiTransforms transforms;
    Used            used;
    std::string     says; // after the file's name
  } cases[] = {
    { "sform.nii",
      sformTaken,
      Used::SForm,
      notUsable +
        ". The sform is used (voxels of 1 x 1 x 1 mm, rotated by 30 degrees, first voxel at 10, -5, 7 mm). The volume, "
        "and every copy saved from it, has the sform's geometry" +
        coordinates },
    { "neither.nii",
      neitherTaken,
      Used::Neither,
      notUsable +
        ", and its sform (voxels of 2 x 2 x 2 mm, rotated by 30 degrees, first voxel at 10, -5, 7 mm) is not used "
        "either. The volume, and every copy saved from it, has " +
        identity + coordinates },
    // The toolkit keeps the qform's offset, not its rotation.
    { "qform.nii",
      qformOnly,
      Used::Neither,
      notUsable +
        ". The volume, and every copy saved from it, has voxels of 1 x 1 x 1 mm, not rotated, first voxel at 3, 0, 0 "
        "mm" +
        coordinates },
  };
  const kelvixtest::ScratchDir scratch("kelvix-nifti");
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    const std::string path = scratch / k.name;
    kelvixtest::WriteNifti1(path, k.transforms);
    kelvix::NiftiTransformDisagreement found;
    kelvix::ReadImage<ScalarImageType>(path, itk::KelvixNiftiImageIO::New(), 1, nullptr, "", &found);
    EXPECT_EQ(found.used, k.used);
    EXPECT_EQ(found.message, path + k.says);
  }

  for (const bool offsetOnly : { false, true })
  {
    NiftiTransforms infinite;
    (offsetOnly ? infinite.srow[0][3] : infinite.srow[1][1]) = INFINITY;
    const std::string path = scratch / "infinite.nii";
    kelvixtest::WriteNifti1(path, infinite);
    EXPECT_EQ(kelvixtest::ExceptionText(
                [&] { kelvix::ReadImage<ScalarImageType>(path, itk::KelvixNiftiImageIO::New(), 1, nullptr); }),
              path + " cannot be placed in space: its sform holds inf in " + (offsetOnly ? "srow_x[3]" : "srow_y[1]") +
                ", where a transform has finite numbers");
  }
}

namespace
{
// Voxels of `size` (x, y, z) turned by `degrees` about the third axis, the first at `offset`, in the
// header's unit of length `units`, written both ways or in the sform alone.
NiftiTransforms
Placed(std::uint8_t units, const double (&size)[3], double degrees, const float (&offset)[3], bool sformAlone)
{
  NiftiTransforms t;
  t.xyztUnits = units;
  const double a = degrees * M_PI / 180.0;
  const double rotation[3][3] = { { std::cos(a), -std::sin(a), 0 }, { std::sin(a), std::cos(a), 0 }, { 0, 0, 1 } };
  for (int r = 0; r < 3; ++r)
  {
    t.pixdim[r + 1] = static_cast<float>(size[r]);
    for (int c = 0; c < 3; ++c)
      t.srow[r][c] = static_cast<float>(rotation[r][c] * size[c]);
    t.srow[r][3] = t.qoffset[r] = offset[r];
  }
  t.quatern[2] = static_cast<float>(std::sin(a / 2)); // the same turn as a quaternion
  if (sformAlone)
    t.qformCode = 0;
  return t;
}
} // namespace

// nibabel places a volume by its qform or sform in the unit of length that xyzt_units gives, and the
// workstation works in millimetres. The toolkit made the voxel sizes of a file in metres or microns
// millimetres but left its origin in the file's unit, 20 mm from where nibabel places a volume whose
// first voxel lies 0.02 m out; and it refused a sound sform without a qform when the voxels are small
// (0.002 mm), though it takes the same sform at 1 mm. Each volume is placed as nibabel places it, in
// millimetres, on the Nifti row and through the registry (a pair, as "Load ROIs" reads it), its
// voxels scaled as the header says; and the note on two transforms compares them in millimetres.
TEST(NiftiTransforms, VolumesArePlacedInMillimetresWhateverTheHeaderUnitAndByASoundSFormAlone)
{
  constexpr std::uint8_t metres = 1, millimetres = 2, microns = 3;
  const double           small[3] = { 0.002, 0.002, 0.003 }, large[3] = { 2, 2, 3 };
  const float            offset[3] = { 0.01f, 0.02f, 0.03f }, farOffset[3] = { 10, 20, 30 };
  const double           c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const struct
  {
    const char *    what;
    std::string     name; // .hdr: read through the registry
    NiftiTransforms transforms;
    double          spacing[3];
    double          origin[3];         // in the toolkit's frame: left, posterior, superior
    double          firstDirection[3]; // of the first axis
  } cases[] = {
    { "metres, both transforms",
      "m.nii",
      Placed(metres, small, 0, offset, false),
      { 2, 2, 3 },
      { -10, -20, 30 },
      { -1, 0, 0 } },
    { "metres, a pair", "m.hdr", Placed(metres, small, 0, offset, false), { 2, 2, 3 }, { -10, -20, 30 }, { -1, 0, 0 } },
    { "microns, both transforms",
      "u.nii",
      Placed(microns, large, 0, farOffset, false),
      { 0.002, 0.002, 0.003 },
      { -0.01, -0.02, 0.03 },
      { -1, 0, 0 } },
    { "millimetres, a sform alone of 0.002 mm voxels",
      "s.nii",
      Placed(millimetres, small, 0, farOffset, true),
      { 0.002, 0.002, 0.003 },
      { -10, -20, 30 },
      { -1, 0, 0 } },
    { "the same turned by 30 degrees",
      "t.nii",
      Placed(millimetres, small, 30, farOffset, true),
      { 0.002, 0.002, 0.003 },
      { -10, -20, 30 },
      { -c30, -s30, 0 } },
    { "metres, a sform alone of 0.002 m voxels",
      "ms.nii",
      Placed(metres, small, 0, offset, true),
      { 2, 2, 3 },
      { -10, -20, 30 },
      { -1, 0, 0 } },
    { "the same, a pair",
      "ms.hdr",
      Placed(metres, small, 0, offset, true),
      { 2, 2, 3 },
      { -10, -20, 30 },
      { -1, 0, 0 } },
  };
  const kelvixtest::ScratchDir scratch("kelvix-nifti");
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.what);
    const std::string       path = scratch / k.name;
    kelvixtest::NiftiVoxels voxels; // 16-bit integers, each half the value it stores
    voxels.datatype = 4;
    voxels.slope = 0.5f;
    kelvixtest::WriteNifti(path, k.transforms, 1, voxels);
    kelvix::NiftiTransformDisagreement found;
    const bool                         pair = k.name.find(".hdr") != std::string::npos;
    const kelvix::ScalarFormatReader   row = kelvix::ScalarFormatReaderOfRow(10);
    const ScalarImageType::Pointer     image =
      kelvix::ReadImage<ScalarImageType>(path, pair ? nullptr : row.io, 1, nullptr, "", &found);
    EXPECT_EQ(found.used, kelvix::NiftiTransform::NothingToTell) << found.message;
    for (unsigned int i = 0; i < 3; ++i)
    {
      EXPECT_NEAR(image->GetSpacing()[i], k.spacing[i], 1e-6 * k.spacing[i]) << i;
      EXPECT_NEAR(image->GetOrigin()[i], k.origin[i], 1e-5 * std::max(1.0, std::abs(k.origin[i]))) << i;
      EXPECT_NEAR(image->GetDirection()[i][0], k.firstDirection[i], 1e-6) << i;
    }
    EXPECT_EQ(image->GetPixel({ { 3, 1, 2 } }), 0.5f * (3 + 4 * 1 + 16 * 2));
  }

  // A file refused before the transform is looked at stays refused, with an sform alone too, in words that
  // name what it holds.
  const std::string matrix = scratch / "matrix.nii";
  kelvixtest::WriteNifti1(matrix, Placed(millimetres, small, 0, farOffset, true));
  std::string bytes = kelvixtest::ReadFile(matrix);
  kelvixtest::PutValue(bytes, 68, std::int16_t{ 1004 }, false); // intent_code: a general matrix a voxel
  kelvixtest::WriteFile(matrix, bytes);
  EXPECT_EQ(kelvixtest::ExceptionText(
              [&] { kelvix::ReadImage<ScalarImageType>(matrix, kelvix::ScalarFormatReaderOfRow(10).io, 1, nullptr); }),
            matrix + " holds general matrices of one value a voxel (intent general matrix, 1004), which no volume of "
                     "the workstation holds");

  // Two transforms in metres that disagree are told in millimetres.
  const double    one[3] = { 0.001, 0.001, 0.001 };
  const float     shifted[3] = { 0.01f, -0.005f, 0.007f };
  NiftiTransforms disagreeing = Placed(metres, one, 0, shifted, false);
  kelvixtest::SetTurnedSForm(disagreeing, 0.002, 30.0, shifted);
  const std::string path = scratch / "disagreeing.nii";
  kelvixtest::WriteNifti1(path, disagreeing);
  kelvix::NiftiTransformDisagreement found;
  kelvix::ReadImage<ScalarImageType>(path, kelvix::ScalarFormatReaderOfRow(10).io, 1, nullptr, "", &found);
  EXPECT_EQ(
    found.message,
    path + " holds two transforms from voxels to space that disagree. The qform is used (voxels of 1 x 1 x 1 mm, not "
           "rotated, first voxel at 10, -5, 7 mm); the sform is not (voxels of 2 x 2 x 2 mm, rotated by 30 degrees, "
           "first voxel at 10, -5, 7 mm). The volume, and every copy saved from it, has the qform's geometry; the "
           "coordinates are the file's own (right, anterior, superior).");
}
