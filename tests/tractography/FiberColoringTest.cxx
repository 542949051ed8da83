/*
 * Checks ComputeFiberScalars, which gives one float per bundle point for a colour mode along with
 * a mapper range and, for some modes, slider settings, and InstallFiberScalars, which makes that
 * array the bundle's active scalars. Tensor modes read the phantom below, whose two halves have
 * known FA, MD and largest eigenvalue; size, distance and curvature work from the geometry alone
 * and take no tensors. Fixed-colour modes, invalid modes, empty bundles and edited bundles without
 * point data are checked as separate cases.
 */
#include "BundleFixture.h"
#include "TractographyPhantom.h"

#include "tractography/FiberColoring.h"
#include "tractography/FiberEditing.h"

#include <gtest/gtest.h>

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cmath>

using fixture::Bundle;
using fixture::Line;

namespace
{
// Voxels with x < 5 hold a line tensor diag(1, 0, 0) (FA 1, MD 1/3, largest eigenvalue 1); the
// others hold diag(2, 2, 2) (FA 0, MD 2, largest eigenvalue 2).
kelvix::TensorImageType::Pointer
Tensors()
{
  return phantom::Volume(10, 4, 4, [](long x, long, long) {
    // The six arguments are the upper triangle xx, xy, xz, yy, yz, zz, so these give the diagonals
    // named above.
    return x < 5 ? kelvix::TensorPixelType(1, 0, 0, 0, 0, 0) : kelvix::TensorPixelType(2, 0, 0, 2, 0, 2);
  });
}
} // namespace

TEST(FiberColoring, TensorModesReadTheVoxelOfEveryPointAndGiveZeroOutside)
{
  auto tensors = Tensors();
  // x = 3, 4, 5, 6 inside; x = -2 and 12 outside the volume.
  auto bundle = Bundle({ Line({ 3, 1, 1 }, { 1, 0, 0 }, 4), Line({ -2, 1, 1 }, { 14, 0, 0 }, 2) });
  struct Case
  {
    int    mode;
    float  values[6];
    double range[2];
    double sliders[5]; // minimum, maximum, step, low, high
  };
  // The first fibre's points at x 3, 4 fall in the first half and x 5, 6 in the second; the last
  // two values are the outside points. Mapper range and sliders are fixed per mode: FA's range
  // 0.2..0.7 and MD's 0.06..0.1 do not follow the computed values.
  const Case cases[] = {
    { kelvix::ColorModeFA, { 1, 1, 0, 0, 0, 0 }, { 0.2, 0.7 }, { 0, 1, 0.01, 0.2, 0.7 } },
    { kelvix::ColorModeMD, { 1.0f / 3, 1.0f / 3, 2, 2, 0, 0 }, { 0.06, 0.1 }, { 0.06, 0.15, 0.001, 0.06, 0.1 } },
    { kelvix::ColorModeMajorEig, { 1, 1, 2, 2, 0, 0 }, { 0, 2 }, { 0, 2, 0.01, 0, 2 } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.mode);
    const auto scalars = kelvix::ComputeFiberScalars(c.mode, bundle, tensors);
    ASSERT_TRUE(scalars.Scalars);
    ASSERT_EQ(scalars.Scalars->GetNumberOfTuples(), bundle->GetNumberOfPoints());
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(scalars.Scalars->GetValue(i), c.values[i], 1e-6) << i;
    EXPECT_EQ(scalars.MapperRange[0], c.range[0]);
    EXPECT_EQ(scalars.MapperRange[1], c.range[1]);
    EXPECT_TRUE(scalars.SetsSliders);
    EXPECT_EQ(scalars.SliderMinimum, c.sliders[0]);
    EXPECT_EQ(scalars.SliderMaximum, c.sliders[1]);
    EXPECT_EQ(scalars.SliderStep, c.sliders[2]);
    EXPECT_EQ(scalars.SliderLow, c.sliders[3]);
    EXPECT_EQ(scalars.SliderHigh, c.sliders[4]);
  }
  // Tensor modes refuse a null tensor image with an exception rather than returning zeros.
  EXPECT_THROW(kelvix::ComputeFiberScalars(kelvix::ColorModeFA, bundle, nullptr), itk::ExceptionObject);
}

TEST(FiberColoring, SizeAndDistanceFollowTheFibreAndNeedPointData)
{
  // Eleven points 1.27 apart give ten segments, a length of 12.7; the single point is a fibre of
  // length 0.
  auto       bundle = Bundle({ Line({ 0, 0, 0 }, { 1.27, 0, 0 }, 11), Line({ 5, 5, 5 }, { 0, 0, 0 }, 1) }, true);
  const auto size = kelvix::ComputeFiberScalars(kelvix::ColorModeSize, bundle, nullptr);
  ASSERT_TRUE(size.Scalars);
  // Every point of a fibre gets that fibre's whole length, first and last alike.
  EXPECT_NEAR(size.Scalars->GetValue(0), 12.7, 1e-4);
  EXPECT_NEAR(size.Scalars->GetValue(10), 12.7, 1e-4);
  EXPECT_EQ(size.Scalars->GetValue(11), 0.0f); // a fibre of one point has size 0
  EXPECT_EQ(size.MapperRange[0], 0.0);
  EXPECT_NEAR(size.MapperRange[1], 12.7, 1e-4);
  // The slider maximum is the whole-number part, 12, and the step 0.12 equals (12 - 0) / 100.
  EXPECT_EQ(size.SliderMaximum, 12.0);
  EXPECT_EQ(size.SliderStep, 0.12);

  const auto distance = kelvix::ComputeFiberScalars(kelvix::ColorModeDistance, bundle, nullptr);
  ASSERT_TRUE(distance.Scalars);
  for (int j = 0; j < 11; ++j)
    EXPECT_NEAR(distance.Scalars->GetValue(j), 1.27 * j, 1e-4);
  EXPECT_EQ(distance.Scalars->GetValue(11), 0.0f);
  EXPECT_EQ(distance.SliderMaximum, 12.0);

  // A single fibre of length 12.7: the range collapses and the step is 0.
  auto       one = Bundle({ Line({ 0, 0, 0 }, { 1.27, 0, 0 }, 11) }, true);
  const auto single = kelvix::ComputeFiberScalars(kelvix::ColorModeSize, one, nullptr);
  EXPECT_NEAR(single.MapperRange[0], 12.7, 1e-4);
  // With one fibre the minimum and maximum are both 12.7, so the slider span and its step are 0.
  EXPECT_EQ(single.SliderLow, 12.0);
  EXPECT_EQ(single.SliderStep, 0.0);

  // An edited bundle has no point data: neither mode installs anything.
  auto edited = kelvix::CutFibers(bundle, kelvix::VolumeGeometry(), 0, 0, 0);
  // Unlike an unknown mode or an empty bundle, this case returns an empty result instead of
  // throwing.
  EXPECT_FALSE(kelvix::ComputeFiberScalars(kelvix::ColorModeSize, edited, nullptr).Scalars);
  EXPECT_FALSE(kelvix::ComputeFiberScalars(kelvix::ColorModeDistance, edited, nullptr).Scalars);
}

TEST(FiberColoring, CurvatureGivesEveryPointATurnAngle)
{
  auto bundle =
    Bundle({ { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 }, { 2, 1, 0 }, { 2, 2, 0 } }, // a right angle at point 2
             { { 0, 0, 0 }, { 1, 0, 0 } } });                                     // two points
  const auto c = kelvix::ComputeFiberScalars(kelvix::ColorModeCurvature, bundle, nullptr);
  ASSERT_TRUE(c.Scalars);
  ASSERT_EQ(c.Scalars->GetNumberOfTuples(), 7);
  // End points and both points of the two-point fibre have no turn and get 0; only the middle
  // point of the first fibre turns.
  const float expected[7] = { 0, 0, static_cast<float>(M_PI / 2), 0, 0, 0, 0 };
  for (int i = 0; i < 7; ++i)
    EXPECT_NEAR(c.Scalars->GetValue(i), expected[i], 1e-6) << i;
  // The upper mapper bound is 1.0 even though the largest angle is pi/2, and curvature sets no
  // sliders.
  EXPECT_EQ(c.MapperRange[1], 1.0);
  EXPECT_FALSE(c.SetsSliders);
}

TEST(FiberColoring, ModesAndFixedColours)
{
  double rgb[3] = { -1, -1, -1 };
  EXPECT_TRUE(kelvix::GetFixedFiberColor(kelvix::ColorModeSea, rgb));
  EXPECT_EQ(rgb[0], 0.1);
  EXPECT_EQ(rgb[2], 0.7);
  EXPECT_TRUE(kelvix::GetFixedFiberColor(kelvix::ColorModeSkin, rgb));
  EXPECT_EQ(rgb[1], 0.8);
  // Only the fixed-colour modes fill the colour; every mode listed here returns false.
  for (int mode : { -1, 0, 2, 5, 13, 14 })
    EXPECT_FALSE(kelvix::GetFixedFiberColor(mode, rgb)) << mode;
  EXPECT_FALSE(kelvix::IsFiberColorMode(14));
  EXPECT_FALSE(kelvix::IsFiberColorMode(-1));
  auto bundle = Bundle({ Line({ 0, 0, 0 }, { 1, 0, 0 }, 3) });
  // RGB, Blue and the out-of-range mode 14 have no per-point scalars and are refused.
  for (int mode : { int(kelvix::ColorModeRGB), int(kelvix::ColorModeBlue), 14 })
    EXPECT_THROW(kelvix::ComputeFiberScalars(mode, bundle, nullptr), itk::ExceptionObject) << mode;
  // An empty bundle throws even for a mode that needs no tensors.
  EXPECT_THROW(kelvix::ComputeFiberScalars(kelvix::ColorModeSize, Bundle({}), nullptr), itk::ExceptionObject);

  // Installing makes the array the active scalars, covering every point.
  const auto d = kelvix::ComputeFiberScalars(kelvix::ColorModeCurvature, bundle, nullptr);
  kelvix::InstallFiberScalars(bundle, d);
  EXPECT_EQ(bundle->GetPointData()->GetScalars(), d.Scalars.GetPointer());
}
