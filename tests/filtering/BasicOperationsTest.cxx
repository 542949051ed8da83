/*
 * Tests the float-volume operations of kelvix::filtering: arithmetic on two volumes, relabelling,
 * rescaling and inversion, erosion and dilation, numbering of connected objects, and the gradient
 * magnitude. Each operation takes its input and a parameter struct, where `{}` gives the defaults,
 * and returns a new image; failures come back as exceptions whose text DescriptionOf returns.
 * Expected values come from small built volumes worked out by hand.
 */
#include "FilteringPhantoms.h"
#include "filtering/BasicOperations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace phantoms;
namespace ops = kelvix::filtering;

namespace
{
// Counts the pixels exactly equal to `value` over the whole buffer.
long
CountOf(const Volume * image, float value)
{
  long n = 0;
  for (std::size_t i = 0; i < image->GetPixelContainer()->Size(); ++i)
  {
    n += image->GetBufferPointer()[i] == value;
  }
  return n;
}
} // namespace

TEST(BasicOperations, TwoInputOperationsRefuseVolumesOnDifferentGrids)
{
  using TwoInputs = std::function<ops::ScalarImagePointer(const Volume *, const Volume *)>;
  // A table of the three two-input operations, so each one goes through the same mismatched
  // volumes.
  const std::pair<const char *, TwoInputs> operations[] = {
    { "Add", [](const Volume * a, const Volume * b) { return ops::Add(a, b); } },
    { "Multiply", [](const Volume * a, const Volume * b) { return ops::Multiply(a, b); } },
    { "Difference", [](const Volume * a, const Volume * b) { return ops::AbsoluteDifference(a, b); } },
  };
  auto         first = Filled(6, 5, 4, 3.0f);
  auto         moved = Filled(6, 5, 4, 2.0f);
  const double origin[3] = { 0.0, 0.0, 10.0 };
  moved->SetOrigin(origin);
  auto         finer = Filled(6, 5, 4, 2.0f);
  const double spacing[3] = { 1.0, 0.5, 1.0 };
  finer->SetSpacing(spacing);
  auto                  bigger = Filled(7, 5, 4, 2.0f);
  auto                  turned = Filled(6, 5, 4, 2.0f);
  Volume::DirectionType direction;
  direction.Fill(0.0);
  // This direction swaps x and y, so the volumes differ only in orientation.
  direction[0][1] = direction[1][0] = direction[2][2] = 1.0;
  turned->SetDirection(direction);
  const std::pair<const Volume *, const char *> mismatches[] = { { moved, "origins differ" },
                                                                 { finer, "spacings differ" },
                                                                 { bigger, "sizes differ" },
                                                                 { turned, "orientations differ" } };
  for (const auto & [name, operation] : operations)
  {
    for (const auto & [second, message] : mismatches)
    {
      EXPECT_NE(DescriptionOf([&] { operation(first, second); }).find(message), std::string::npos)
        << name << ": " << message;
    }
  }
  auto same = Filled(6, 5, 4, 2.0f);
  // On matching grids the operations run: 3 + 2 = 5, 3 * 2 = 6 and |2 - 3| = 1.
  EXPECT_EQ(ops::Add(first, same)->GetPixel({ { 1, 2, 3 } }), 5.0f);
  EXPECT_EQ(ops::Multiply(first, same)->GetPixel({ { 1, 2, 3 } }), 6.0f);
  EXPECT_EQ(ops::AbsoluteDifference(same, first)->GetPixel({ { 1, 2, 3 } }), 1.0f);
  // A null second input is reported by naming input 2.
  EXPECT_NE(DescriptionOf([&] { ops::Add(first, nullptr); }).find("Input 2"), std::string::npos);
}

TEST(BasicOperations, RelabelChangesOnlyTheChosenValue)
{
  auto labels = Filled(4, 4, 4, 0.0f);
  labels->SetPixel({ { 1, 1, 1 } }, 2.0f);
  labels->SetPixel({ { 2, 2, 2 } }, 1.0f);
  // The defaults turn 0 into 1; everything else keeps its value.
  const auto relabelled = ops::Relabel(labels, {});
  // 64 voxels minus the two set voxels leaves 62 zeros; turned into 1 and added to the existing 1
  // at (2, 2, 2) they give 63.
  EXPECT_EQ(CountOf(relabelled, 1.0f), 63);
  EXPECT_EQ(relabelled->GetPixel({ { 1, 1, 1 } }), 2.0f);
  ops::RelabelParameters same;
  // With from equal to to, Relabel must leave every bit as it was.
  same.from = same.to = 2.0f;
  EXPECT_TRUE(BitIdentical<Volume>(ops::Relabel(labels, same), labels));
}

TEST(BasicOperations, RescaleAndInvertUseThePanelDefaults)
{
  auto ramp = Filled(4, 1, 1, 0.0f);
  for (long x = 0; x < 4; ++x)
  {
    ramp->SetPixel({ { x, 0, 0 } }, -2.0f + 2.0f * x); // -2, 0, 2, 4
  }
  // The defaults map the range -2..4 onto 0..255: 0 lies a third of the way up, 255 / 3 = 85.
  const auto rescaled = ops::Rescale(ramp, {});
  EXPECT_FLOAT_EQ(rescaled->GetPixel({ { 0, 0, 0 } }), 0.0f);
  EXPECT_FLOAT_EQ(rescaled->GetPixel({ { 1, 0, 0 } }), 85.0f);
  EXPECT_FLOAT_EQ(rescaled->GetPixel({ { 3, 0, 0 } }), 255.0f);

  auto grey = Filled(2, 1, 1, 0.0f);
  grey->SetPixel({ { 1, 0, 0 } }, 255.0f);
  // With the defaults, 0 and 255 swap.
  const auto inverted = ops::Invert(grey, {});
  EXPECT_EQ(inverted->GetPixel({ { 0, 0, 0 } }), 255.0f);
  EXPECT_EQ(inverted->GetPixel({ { 1, 0, 0 } }), 0.0f);
}

TEST(BasicOperations, ErodeWorksInsideEachSliceAndDilateInAllThreeAxes)
{
  // A 5 x 5 x 5 cube of 1. Every boundary voxel of the object (one with a neighbour outside it, in
  // 3-D) is painted over with the kernel: the flat 3 x 3 x 1 kernel clears two layers from the x
  // and y faces but only the boundary slices themselves along z, which leaves the column
  // (4, 4, 3..5); a kernel reaching along z would leave its middle voxel only.
  auto cube = Filled(9, 9, 9, 0.0f);
  for (long z = 2; z < 7; ++z)
  {
    for (long y = 2; y < 7; ++y)
    {
      for (long x = 2; x < 7; ++x)
      {
        cube->SetPixel({ { x, y, z } }, 1.0f);
      }
    }
  }
  // Erode prints its kernel size and radius, and the radius [1, 1, 0] shows that the kernel does
  // not reach along z.
  testing::internal::CaptureStdout();
  const auto eroded = ops::Erode(cube, {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "size: 9 radius: [1, 1, 0]\n");
  EXPECT_EQ(CountOf(eroded, 1.0f), 3);
  EXPECT_EQ(eroded->GetPixel({ { 4, 4, 3 } }), 1.0f);
  EXPECT_EQ(eroded->GetPixel({ { 4, 4, 5 } }), 1.0f);

  // One voxel of 1 grows into the ball of radius 1, which reaches the slices above and below.
  auto dot = Filled(7, 7, 7, 0.0f);
  dot->SetPixel({ { 3, 3, 3 } }, 1.0f);
  const auto dilated = ops::Dilate(dot, {});
  EXPECT_EQ(dilated->GetPixel({ { 3, 3, 2 } }), 1.0f);
  EXPECT_EQ(dilated->GetPixel({ { 3, 3, 4 } }), 1.0f);
  EXPECT_EQ(dilated->GetPixel({ { 3, 2, 3 } }), 1.0f);
  // (3, 3, 5) is two slices away from the dot, beyond the radius, so it stays 0.
  EXPECT_EQ(dilated->GetPixel({ { 3, 3, 5 } }), 0.0f);

  // Another object value is left alone.
  ops::MorphologyParameters two;
  two.objectValue = 2.0f;
  // No voxel holds 2, so dilating that value changes nothing.
  EXPECT_TRUE(BitIdentical<Volume>(ops::Dilate(dot, two), dot));
}

TEST(BasicOperations, RelabelComponentsNumbersObjectsByDecreasingSize)
{
  auto labels = Filled(10, 4, 4, 0.0f);
  labels->SetPixel({ { 0, 0, 0 } }, 1.0f); // a one-voxel object labelled 1
  for (long x = 4; x < 10; ++x)
  {
    labels->SetPixel({ { x, 2, 2 } }, 2.0f); // a six-voxel object labelled 2
  }
  // Numbering goes by object size and not by input label: the six-voxel object becomes 1 and the
  // single voxel becomes 2.
  const auto relabelled = ops::RelabelComponents(labels);
  EXPECT_EQ(relabelled->GetPixel({ { 5, 2, 2 } }), 1.0f);
  EXPECT_EQ(relabelled->GetPixel({ { 0, 0, 0 } }), 2.0f);
}

TEST(BasicOperations, GradientMagnitudeIsInPhysicalUnits)
{
  auto ramp = Filled(8, 6, 5, 0.0f);
  for (long z = 0; z < 5; ++z)
  {
    for (long y = 0; y < 6; ++y)
    {
      for (long x = 0; x < 8; ++x)
      {
        ramp->SetPixel({ { x, y, z } }, 3.0f * x);
      }
    }
  }
  const double spacing[3] = { 2.0, 1.0, 1.0 };
  // The values rise by 3 per voxel over 2 mm along x, so the physical gradient is 3 / 2 = 1.5.
  ramp->SetSpacing(spacing);
  EXPECT_FLOAT_EQ(ops::GradientMagnitude(ramp)->GetPixel({ { 4, 3, 2 } }), 1.5f);
}
