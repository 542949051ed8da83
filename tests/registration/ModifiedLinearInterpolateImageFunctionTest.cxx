/*
 * Tests the linear interpolator variant that answers positions outside the image from the border
 * voxels instead of refusing them. Ramp images, whose values fit x + 10y + 100z, make expected
 * values easy to work out. The tests cover single points inside and outside, an axis one voxel
 * thick, and a warp whose padding value never appears.
 */
#include "RegistrationFixtures.h"

#include "registration/itkModifiedLinearInterpolateImageFunction.h"

#include "itkImageRegionIteratorWithIndex.h"
#include "itkWarpImageFilter.h"

#include <gtest/gtest.h>

namespace
{
using Image = itk::RegFloatImageType;
using Interpolator = itk::ModifiedLinearInterpolateImageFunction<Image, double>;

using regtest::Ramp;
} // namespace

TEST(ModifiedLinearInterpolateImageFunction, AnswersEveryPointByRepeatingTheBorderVoxels)
{
  auto image = Ramp(4, 3, 2);
  auto interpolator = Interpolator::New();
  interpolator->SetInputImage(image);
  const struct
  {
    const char * name;
    double       index[3];
    double       expected;
  } cases[] = {
    { "voxel centre", { 1, 1, 1 }, 111 },
    { "midpoint along x", { 1.5, 1, 1 }, 111.5 },
    { "half a voxel beyond the last x", { 3.5, 1, 0 }, 13 },
    { "a hundred voxels beyond the last x", { 103, 1, 0 }, 13 },
    { "outside on all axes, below", { -5, -5, -5 }, 0 },
    { "outside on all axes, above", { 10, 10, 10 }, 123 },
    { "in the border band of y, between the z slices", { 0.25, 2.5, 0.5 }, 0.25 + 20 + 50 },
    { "trilinear inside", { 2.25, 0.5, 0.75 }, 2.25 + 5 + 75 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    Interpolator::ContinuousIndexType index;
    for (unsigned int d = 0; d < 3; ++d)
    {
      index[d] = c.index[d];
    }
    EXPECT_NEAR(interpolator->EvaluateAtContinuousIndex(index), c.expected, 1e-9);
  }
  Image::PointType far;
  far.Fill(1e6);
  // The physical-point check reports inside even a million units away, matching the clamping
  // above.
  EXPECT_TRUE(interpolator->IsInsideBuffer(far));
  Interpolator::ContinuousIndexType outside;
  outside.Fill(-3);
  // The continuous-index check still reports false for an index outside the image.
  EXPECT_FALSE(interpolator->IsInsideBuffer(outside)) << "the continuous-index test stays the toolkit's";
}

TEST(ModifiedLinearInterpolateImageFunction, SingleVoxelAxisInterpolatesTheOtherTwo)
{
  auto image = Ramp(3, 2, 1);
  auto interpolator = Interpolator::New();
  interpolator->SetInputImage(image);
  for (double z : { -7.0, -0.5, 0.0, 0.3, 0.5, 12.0 })
  {
    Interpolator::ContinuousIndexType index;
    index[0] = 1.5;
    index[1] = 0.25;
    index[2] = z;
    // The single z slice is used for every z, and x and y interpolate: 1.5 + 10·0.25 = 4.
    EXPECT_NEAR(interpolator->EvaluateAtContinuousIndex(index), 1.5 + 2.5, 1e-9) << "z = " << z;
  }
}

TEST(ModifiedLinearInterpolateImageFunction, WarpNeverWritesItsPaddingValue)
{
  auto image = Ramp(6, 5, 4);
  using Field = itk::Image<itk::Vector<double, 3>, 3>;
  auto field = Field::New();
  field->SetRegions(image->GetLargestPossibleRegion());
  field->Allocate();
  itk::ImageRegionIteratorWithIndex<Field> it(field, field->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Field::PixelType v;
    // Displacements of 40 voxels either side of 2.5 push columns 0 to 2 far left and columns 3 to
    // 5 far right.
    v[0] = 40.0 * (it.GetIndex()[0] - 2.5);
    v[1] = -30.0;
    v[2] = 0.25;
    it.Set(v);
  }
  auto warp = itk::WarpImageFilter<Image, Image, Field>::New();
  warp->SetInput(image);
  warp->SetDisplacementField(field);
  warp->SetInterpolator(Interpolator::New());
  warp->SetEdgePaddingValue(-999.0f);
  warp->Update();
  itk::ImageRegionIteratorWithIndex<Image> out(warp->GetOutput(), warp->GetOutput()->GetLargestPossibleRegion());
  for (; !out.IsAtEnd(); ++out)
  {
    ASSERT_NE(out.Get(), -999.0f) << "at " << out.GetIndex();
    // y is clamped to row 0; x to one of the two end columns; z interpolated between slices.
    const double x = out.GetIndex()[0] < 3 ? 0.0 : 5.0;
    // For example, slice 3 maps to z = 3.25, clamped to 3, giving x + 300.
    EXPECT_NEAR(out.Get(), x + 100.0 * (out.GetIndex()[2] + 0.25 > 3 ? 3 : out.GetIndex()[2] + 0.25), 1e-4);
  }
}
