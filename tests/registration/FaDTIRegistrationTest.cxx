/*
 * Runs the atlas-to-subject tensor registration on synthetic atlases and checks what it returns.
 * RegisterAtlasToSubject is driven end to end. Labels warped back through a smooth deformation
 * must overlap the subject's far better than before. One and eight threads must give identical
 * bytes, and a subject on another grid must get labels on its own origin and spacing. The
 * registration filter is also driven directly, to check where it prints that it sets its masks and
 * that invalid inputs raise a named error and leave neither labels nor parameters. SmallAtlas and
 * Slab build the inputs, and Failure turns a thrown toolkit exception into its text.
 */
#include "ExceptionText.h"
#include "RegistrationFixtures.h"

#include "registration/itkFaDTIRegistration.h"

#include "itkRegionOfInterestImageFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <string>

using kelvix::registration::Atlas;
using kelvix::registration::MakeSyntheticAtlas;
using kelvix::registration::RegisterAtlasToSubject;

namespace
{
using Registration = itk::FaDTIRegistration<regtest::TensorImage, regtest::TensorImage, regtest::LabelImage>;

// Keeps the physical extent fixed and lets the voxel size follow the grid. For example, 96 x 96 x
// 48 voxels are about 2.40 x 2.40 x 3.125 mm, and 32 x 32 x 16 voxels are about 7.19 x 7.19 x
// 9.375 mm.
Atlas
SmallAtlas(unsigned int nx, unsigned int ny, unsigned int nz)
{
  // A brain of about 230 x 230 x 150 mm whatever the grid.
  itk::Vector<double, 3> spacing;
  spacing[0] = 230.0 / nx;
  spacing[1] = 230.0 / ny;
  spacing[2] = 150.0 / nz;
  return MakeSyntheticAtlas(itk::Size<3>{ { nx, ny, nz } }, spacing);
}

// The middle `n` voxels of `image` along `axis`.
template<typename TImage>
typename TImage::Pointer
Slab(const TImage * image, unsigned int axis, unsigned int n)
{
  auto region = image->GetLargestPossibleRegion();
  // Integer halves centre the slab: 16 slices with n = 1 start at index 8, 32 columns with n = 4
  // cover indices 14 to 17, and 32 rows with n = 7 cover 13 to 19.
  region.SetIndex(axis, static_cast<itk::IndexValueType>(region.GetSize(axis) / 2 - n / 2));
  region.SetSize(axis, n);
  auto roi = itk::RegionOfInterestImageFilter<TImage, TImage>::New();
  roi->SetInput(image);
  roi->SetRegionOfInterest(region);
  roi->Update();
  return roi->GetOutput();
}

using regtest::Failure;
} // namespace

TEST(FaDTIRegistration, AtlasLabelsReturnWhereTheWarpMovedThem)
{
  const Atlas atlas = SmallAtlas(96, 96, 48);
  // Up to 6 mm (2.5 voxels) of smooth warp.
  const Atlas subject = regtest::WarpAtlas(atlas, regtest::SmoothWarp{ { 230, 230, 150 }, 6.0 });
  // Copied before the call so the last check below can tell whether registration changed the
  // atlas's own origin.
  const auto  origin = atlas.tensors->GetOrigin();
  const auto  result = RegisterAtlasToSubject(atlas.tensors, atlas.labels, subject.tensors);
  ASSERT_TRUE(result.labels);
  // The expected count is 3 x 35 x 35 x 35 = 128625 values.
  EXPECT_EQ(result.parameters.Size(), 3u * 35 * 35 * 35);
  EXPECT_EQ(result.labels->GetLargestPossibleRegion(), subject.labels->GetLargestPossibleRegion());
  EXPECT_EQ(atlas.tensors->GetOrigin(), origin) << "the caller's atlas keeps its geometry";

  // Baseline: the subject's labels against the atlas labels as they are, before any registration.
  const auto before = regtest::DicePerLabel(subject.labels, atlas.labels);
  const auto after = regtest::DicePerLabel(subject.labels, result.labels);
  ASSERT_EQ(before.size(), 33u);
  double       meanBefore = 0, meanAfter = 0;
  unsigned int improved = 0;
  std::cout << "label  Dice unregistered  Dice registered" << std::endl;
  for (const auto & [label, dice] : before)
  {
    // A label missing from the registered volume counts as Dice 0 rather than being skipped, so
    // losing a label pulls the mean down.
    const double registered = after.count(label) ? after.at(label) : 0.0;
    std::cout << std::setw(5) << label << std::setw(19) << std::fixed << std::setprecision(3) << dice << std::setw(17)
              << registered << std::endl;
    meanBefore += dice;
    meanAfter += registered;
    // The comparison adds 1 for each label whose overlap rose.
    improved += registered > dice;
  }
  // Both means divide by the 33 baseline labels, so a label absent after registration is averaged
  // in as a zero.
  meanBefore /= before.size();
  meanAfter /= before.size();
  std::cout << " mean" << std::setw(19) << meanBefore << std::setw(17) << meanAfter << std::endl;
  // Registration must reach a mean Dice above 0.8, gain more than 0.25 over the baseline, and
  // raise at least 28 of the 33 labels.
  EXPECT_GT(meanAfter, 0.8);
  EXPECT_GT(meanAfter, meanBefore + 0.25);
  EXPECT_GE(improved, 28u);
}

TEST(FaDTIRegistration, SameResultForOneAndEightThreads)
{
  const Atlas atlas = SmallAtlas(64, 64, 32);
  const Atlas subject = regtest::WarpAtlas(atlas, regtest::SmoothWarp{ { 230, 230, 150 }, 5.0 });
  const auto  one = RegisterAtlasToSubject(atlas.tensors, atlas.labels, subject.tensors, 1);
  const auto  eight = RegisterAtlasToSubject(atlas.tensors, atlas.labels, subject.tensors, 8);
  ASSERT_EQ(one.parameters.Size(), eight.parameters.Size());
  // memcmp compares bit patterns, which is stricter than == on doubles: it tells -0.0 from 0.0.
  EXPECT_EQ(
    0, std::memcmp(one.parameters.data_block(), eight.parameters.data_block(), one.parameters.Size() * sizeof(double)));
  const std::size_t n = one.labels->GetBufferedRegion().GetNumberOfPixels();
  EXPECT_EQ(0, std::memcmp(one.labels->GetBufferPointer(), eight.labels->GetBufferPointer(), n));
  // Identical all-zero parameters would also pass the comparisons above, so at least one parameter
  // must be non-zero.
  bool moved = false;
  for (unsigned int i = 0; i < one.parameters.Size(); ++i)
  {
    moved = moved || one.parameters[i] != 0.0;
  }
  EXPECT_TRUE(moved);
}

TEST(FaDTIRegistration, SubjectOfAnotherSizeGetsTheLabelGridOnItsOwnGeometry)
{
  const Atlas  atlas = SmallAtlas(48, 48, 24);
  const Atlas  subject = SmallAtlas(40, 44, 26);
  const double origin[3] = { -12, 4, 30 };
  // subject is const, but its tensors member points to the image, so the image's origin can still
  // be changed.
  subject.tensors->SetOrigin(origin);
  const auto result = RegisterAtlasToSubject(atlas.tensors, atlas.labels, subject.tensors);
  // The result keeps the atlas label grid of 48 x 48 x 24 voxels rather than the subject's 40 x 44
  // x 26, yet takes the subject's origin (-12, 4, 30) and its spacing.
  EXPECT_EQ(result.labels->GetLargestPossibleRegion().GetSize(), atlas.labels->GetLargestPossibleRegion().GetSize());
  EXPECT_EQ(result.labels->GetOrigin(), subject.tensors->GetOrigin());
  EXPECT_EQ(result.labels->GetSpacing(), subject.tensors->GetSpacing());
}

// The background is masked at the last level of a pyramid of two or more levels, which says so before
// its level's parameters are updated.
TEST(FaDTIRegistration, SaysWhereItSetsTheMasks)
{
  const Atlas atlas = SmallAtlas(32, 32, 16);
  const struct
  {
    unsigned int levels;
    std::string  line; // empty: never written
  } cases[] = { { 1, "" }, { 2, "Setting masks at 1\n" }, { 3, "Setting masks at 2\n" } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::to_string(c.levels) + " levels");
    auto registration = Registration::New();
    registration->SetFixedImage(atlas.tensors);
    registration->SetMovingImage(atlas.tensors);
    registration->SetLabelImage(atlas.labels);
    registration->SetNLevels(c.levels);
    // Capture starts before Start and is read right after it, before any continue, so each case
    // closes its own capture.
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(registration->Start());
    const std::string out = testing::internal::GetCapturedStdout();
    const auto        at = out.find("Setting masks at ");
    if (c.line.empty())
    {
      EXPECT_EQ(at, std::string::npos) << out;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << out;
    // Compares the exact text at the match, trailing newline included, so a longer level number
    // such as 12 cannot pass for 1.
    EXPECT_EQ(out.compare(at, c.line.size(), c.line), 0) << out;
    // Searching from one past the match must find no second message.
    EXPECT_EQ(out.find("Setting masks at ", at + 1), std::string::npos) << "written once";
    // Between the updates of the level before and of the last level.
    std::size_t updatesBefore = 0;
    // Counts the updates printed before the message. The loop ends when find returns npos, which
    // is larger than any position. With 3 levels, two updates must come first.
    for (auto u = out.find("Update parameters"); u < at; u = out.find("Update parameters", u + 1))
      ++updatesBefore;
    EXPECT_EQ(updatesBefore, c.levels - 1);
    // The last level's update must still follow the message.
    EXPECT_NE(out.find("Update parameters", at), std::string::npos);
  }
}

TEST(FaDTIRegistration, RefusesWhatItCannotRegister)
{
  const Atlas atlas = SmallAtlas(32, 32, 16);
  // Two slices more along z than the atlas, so its labels do not match the moving volume's size.
  const Atlas other = SmallAtlas(32, 32, 18);
  // Never given a region, so it has no voxels.
  auto        empty = regtest::TensorImage::New();
  // A single slice (as the toolkit's pyramid once refused it, with a region error), and slabs too thin
  // for the block matching (fixed) or for the pyramid a 32-voxel subject gives (moving: shrunk 4 times).
  const auto oneSlice = Slab(atlas.tensors.GetPointer(), 2, 1);
  const auto oneSliceLabels = Slab(atlas.labels.GetPointer(), 2, 1);
  const auto fourColumns = Slab(atlas.tensors.GetPointer(), 0, 4);
  const auto sevenRows = Slab(atlas.tensors.GetPointer(), 1, 7);
  const auto sevenRowsLabels = Slab(atlas.labels.GetPointer(), 1, 7);
  const struct
  {
    const char *                        name;
    // Each case configures a fresh registration, and a case that omits a setter leaves that input
    // unset.
    std::function<void(Registration *)> setup;
    const char *                        message;
  } cases[] = {
    { "no levels",
      [&](Registration * r) {
        r->SetFixedImage(atlas.tensors);
        r->SetMovingImage(atlas.tensors);
        r->SetLabelImage(atlas.labels);
        r->SetNLevels(0);
      },
      "at least one pyramid level" },
    { "labels of another size",
      [&](Registration * r) {
        r->SetFixedImage(atlas.tensors);
        r->SetMovingImage(atlas.tensors);
        r->SetLabelImage(other.labels);
      },
      "must have the size of the moving tensor volume" },
    { "no label volume",
      [&](Registration * r) {
        r->SetFixedImage(atlas.tensors);
        r->SetMovingImage(atlas.tensors);
      },
      "must be set" },
    { "empty subject",
      [&](Registration * r) {
        r->SetFixedImage(empty);
        r->SetMovingImage(atlas.tensors);
        r->SetLabelImage(atlas.labels);
      },
      "must not be empty" },
    { "single-slice subject",
      [&](Registration * r) {
        r->SetFixedImage(oneSlice);
        r->SetMovingImage(atlas.tensors);
        r->SetLabelImage(atlas.labels);
      },
      "The fixed tensor volume [32, 32, 1] is too thin for the registration's pyramid: it has 1 voxel along z and "
      "needs at least 5 there" },
    { "single-slice atlas",
      [&](Registration * r) {
        // Both volumes are one slice thick, yet the expected message names the fixed volume.
        r->SetFixedImage(oneSlice);
        r->SetMovingImage(oneSlice);
        r->SetLabelImage(oneSliceLabels);
      },
      "The fixed tensor volume [32, 32, 1] is too thin" },
    { "subject of four columns",
      [&](Registration * r) {
        r->SetFixedImage(fourColumns);
        r->SetMovingImage(atlas.tensors);
        r->SetLabelImage(atlas.labels);
      },
      "it has 4 voxels along x and needs at least 5 there" },
    { "atlas thinner than the subject's pyramid",
      [&](Registration * r) {
        r->SetFixedImage(atlas.tensors);
        r->SetMovingImage(sevenRows);
        r->SetLabelImage(sevenRowsLabels);
      },
      "The moving tensor volume [32, 7, 16] is too thin for the registration's pyramid: it has 7 voxels along y and "
      "needs at least 8 there (its coarsest level, shrunk 4 times along y, has to keep 2)" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    auto registration = Registration::New();
    c.setup(registration);
    // Failure returns an empty string when Start throws nothing. Finding a non-empty message in
    // that string gives npos, so a call that succeeds fails this check.
    EXPECT_NE(Failure([&] { registration->Start(); }).find(c.message), std::string::npos);
    EXPECT_EQ(registration->GetOutput(), nullptr) << "a failure leaves no label volume";
    EXPECT_EQ(registration->GetParameters().Size(), 0u);
  }
}
