/*
 * Tests four region filters on small synthetic volumes: one keeps a tensor measure only where the
 * mask carries the chosen label, one scores block differences, one correlates blocks of two scalar
 * images, and one measures fibre-direction angles. Scalar and Mask build cubic test images. Output
 * runs a filter with a chosen number of work units and copies its buffer as a flat vector in
 * raster order, so voxel (x, y, z) of an n-cube sits at x + n * (y + n * z). Each test checks
 * worked values, equal results for one and eight work units, or a refusal when the mask is missing
 * or mismatched.
 */
#include "TractographyPhantom.h"

#include "tractography/itkAngleCoherenceFilter.h"
#include "tractography/itkCoherenceFilter.h"
#include "tractography/itkComputeMeasuresInRegions.h"
#include "tractography/itkCorrelationCoefficientFilter.h"

#include "dti/itkComputeDTIScalars.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kelvix::FloatImageType;
using kelvix::LabelImageType;
using kelvix::TensorImageType;
using Measures = itk::ComputeMeasuresInRegions<TensorImageType, LabelImageType, FloatImageType>;
using Coherence = itk::CoherenceFilter<FloatImageType, FloatImageType, LabelImageType>;
using Correlation = itk::CorrelationCoefficientFilter<FloatImageType, FloatImageType, LabelImageType>;
using AngleCoherence = itk::AngleCoherenceFilter<TensorImageType, LabelImageType, FloatImageType>;

// Builds an n x n x n float image with default origin and spacing, setting each voxel (x, y, z) to
// f(x, y, z).
FloatImageType::Pointer
Scalar(long n, const std::function<float(long, long, long)> & f)
{
  auto                       image = FloatImageType::New();
  FloatImageType::RegionType region;
  region.SetSize(
    { { static_cast<itk::SizeValueType>(n), static_cast<itk::SizeValueType>(n), static_cast<itk::SizeValueType>(n) } });
  image->SetRegions(region);
  image->Allocate();
  for (long z = 0; z < n; ++z)
    for (long y = 0; y < n; ++y)
      for (long x = 0; x < n; ++x)
        image->SetPixel({ { x, y, z } }, f(x, y, z));
  return image;
}

// Builds an n x n x n label image with every voxel set to value, so the whole cube is one region.
LabelImageType::Pointer
Mask(long n, unsigned char value)
{
  auto                       mask = LabelImageType::New();
  LabelImageType::RegionType region;
  region.SetSize(
    { { static_cast<itk::SizeValueType>(n), static_cast<itk::SizeValueType>(n), static_cast<itk::SizeValueType>(n) } });
  mask->SetRegions(region);
  mask->Allocate();
  mask->FillBuffer(value);
  return mask;
}

// Shared runner for every filter type here; returns the whole output buffer as a vector for exact
// comparison.
template<typename TFilter>
std::vector<float>
Output(TFilter * filter, unsigned int workUnits)
{
  filter->SetNumberOfWorkUnits(workUnits);
  // Marks the filter as changed so Update runs again even when only the work-unit count differs
  // from the last call; without it a repeated call could return the previous output unchanged.
  filter->Modified();
  filter->Update();
  const auto * out = filter->GetOutput();
  return std::vector<float>(out->GetBufferPointer(),
                            out->GetBufferPointer() + out->GetBufferedRegion().GetNumberOfPixels());
}
} // namespace

TEST(ComputeMeasuresInRegions, MeasureInsideTheLabelZeroOutside)
{
  auto tensors = phantom::BundleAndRing::Make();
  auto mask = phantom::Labels(tensors);
  phantom::Paint(mask, 10, 25, 3, 7, 3, 8, 5);
  auto filter = Measures::New();
  filter->SetInput(tensors);
  filter->SetMaskImage(mask);
  filter->SetLabel(5);
  // The codes include 15 and 40, and the check below expects these to give 0 everywhere.
  for (const unsigned int code : { 0u, 1u, 3u, 5u, 7u, 12u, 14u, 15u, 40u })
  {
    SCOPED_TRACE(code);
    filter->SetScalarMeasure(code);
    const auto   out = Output(filter.GetPointer(), 4);
    const auto * t = tensors->GetBufferPointer();
    const auto * m = mask->GetBufferPointer();
    for (std::size_t i = 0; i < out.size(); ++i)
    {
      // The mask comes from Labels(tensors) and shares its geometry, so offset i points to the
      // same voxel in the tensor buffer, the mask buffer and the output.
      const float expected =
        m[i] == 5
          ? static_cast<float>(itk::ComputeDTIScalars<TensorImageType, FloatImageType>::ComputeMeasure(t[i], code))
          : 0.0f;
      ASSERT_EQ(out[i], expected) << i;
    }
    if (code >= 15)
    {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0; }));
    }
  }
}

TEST(CoherenceFilter, BlockDifferencesWithTheNearestVoxelBeyondTheBorder)
{
  // A 3 x 3 x 3 volume of zeros with 27 at the centre, all in the region.
  auto volume = Scalar(3, [](long x, long y, long z) { return (x == 1 && y == 1 && z == 1) ? 27.0f : 0.0f; });
  auto filter = Coherence::New();
  filter->SetInput(0, volume);
  filter->SetInput(1, Scalar(3, [](long, long, long) { return 123.0f; })); // never read
  filter->SetMaskImage(Mask(3, 1));
  const auto out = Output(filter.GetPointer(), 1);
  EXPECT_FLOAT_EQ(out[13], 26.0f); // the centre: 26 differences of 27, over 27
  // A corner's clamped block reaches the centre once: |0 - 27| / 27.
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  filter->SetLabel(2); // no voxel carries label 2: zero everywhere
  const auto outside = Output(filter.GetPointer(), 1);
  EXPECT_TRUE(std::all_of(outside.begin(), outside.end(), [](float v) { return v == 0; }));
  filter->SetLabel(1);
  // With a zero block size the test expects 0 at every voxel, including the centre that gave 26
  // before.
  filter->SetBlockSize({ { 0, 0, 0 } });
  const auto single = Output(filter.GetPointer(), 1);
  EXPECT_TRUE(std::all_of(single.begin(), single.end(), [](float v) { return v == 0; }));
}

TEST(CorrelationCoefficientFilter, OneOutsideAndForConstantBlocks)
{
  auto a = Scalar(6, [](long x, long y, long z) { return static_cast<float>(x + 2 * y + 3 * z); });
  // b = -2a + 5 at each voxel, an exact negative linear relation, so each block of b is fully
  // anti-correlated with the block of a: -1 expected.
  auto b = Scalar(6, [](long x, long y, long z) { return -2.0f * (x + 2 * y + 3 * z) + 5.0f; });
  auto mask = Mask(6, 1);
  // Takes voxel 0 out of the region so out[0] shows the value written outside, 1.
  mask->SetPixel({ { 0, 0, 0 } }, 0);
  auto filter = Correlation::New();
  // Constant blocks of a value such as 0.1 must count as constant too: their variance is 0.
  filter->SetInput(0, a);
  filter->SetInput(1, b);
  filter->SetMaskImage(mask);
  const auto out = Output(filter.GetPointer(), 3);
  EXPECT_EQ(out[0], 1.0f); // outside the region
  for (std::size_t i = 1; i < out.size(); ++i)
    ASSERT_NEAR(out[i], -1.0f, 1e-5) << i;
  filter->SetInput(1, Scalar(6, [](long, long, long) { return 0.1f; }));
  const auto constant = Output(filter.GetPointer(), 3);
  EXPECT_TRUE(std::all_of(constant.begin(), constant.end(), [](float v) { return v == 1.0f; }));
}

TEST(AngleCoherenceFilter, MeanAngleToTheBlocksDirections)
{
  // In this 5-cube, the plane x = 4 runs along y and every other voxel runs along x.
  auto tensors = phantom::Volume(
    5, 5, 5, [](long x, long, long) { return x == 4 ? phantom::Fibre(0, 1, 0) : phantom::Fibre(1, 0, 0); });
  auto mask = phantom::Labels(tensors);
  phantom::Paint(mask, 0, 4, 0, 4, 0, 4, 1);
  auto filter = AngleCoherence::New();
  filter->SetInput(tensors);
  filter->SetMaskImage(mask);
  const auto out = Output(filter.GetPointer(), 4);
  // Reads the flat output at (x, y, z) of the 5-cube, x changing fastest.
  auto       at = [&](long x, long y, long z) { return out[static_cast<std::size_t>(x + 5 * (y + 5 * z))]; };
  EXPECT_NEAR(at(1, 2, 2), 0.0f, 1e-6);                // all directions parallel
  EXPECT_NEAR(at(3, 2, 2), 9 * (M_PI / 2) / 27, 1e-5); // a third of the block is at right angles
  // One voxel alone in its region: its 26 neighbours have no direction and count pi / 2 each.
  auto lone = phantom::Labels(tensors);
  lone->SetPixel({ { 2, 2, 2 } }, 1);
  filter->SetMaskImage(lone);
  const auto single = Output(filter.GetPointer(), 2);
  // Offset 62 is voxel (2, 2, 2): 2 + 5 * (2 + 5 * 2) = 62.
  EXPECT_NEAR(single[62], 26 * (M_PI / 2) / 27, 1e-5);
  // Voxel 0 lies outside the lone region and stays 0.
  EXPECT_EQ(single[0], 0.0f);
}

TEST(TractRegionFilters, SameOutputForOneAndEightWorkUnits)
{
  auto tensors = phantom::BundleAndRing::Make();
  auto mask = phantom::Labels(tensors);
  phantom::Paint(mask, 3, 36, 2, 28, 2, 9, 1);
  auto measures = Measures::New();
  measures->SetInput(tensors);
  measures->SetMaskImage(mask);
  measures->SetLabel(1);
  EXPECT_EQ(Output(measures.GetPointer(), 1), Output(measures.GetPointer(), 8));
  // Ensures the measures output is current before it is passed as both inputs of the coherence
  // filter.
  measures->Update();
  auto fa = measures->GetOutput();
  auto coherence = Coherence::New();
  coherence->SetInput(0, fa);
  coherence->SetInput(1, fa);
  coherence->SetMaskImage(mask);
  EXPECT_EQ(Output(coherence.GetPointer(), 1), Output(coherence.GetPointer(), 8));
  auto angles = AngleCoherence::New();
  angles->SetInput(tensors);
  angles->SetMaskImage(mask);
  EXPECT_EQ(Output(angles.GetPointer(), 1), Output(angles.GetPointer(), 8));
}

TEST(TractRegionFilters, MissingOrMismatchedMaskIsRefused)
{
  auto tensors = phantom::BundleAndRing::Make();
  auto measures = Measures::New();
  measures->SetInput(tensors);
  // No mask was set, so Update must throw.
  EXPECT_THROW(measures->Update(), itk::ExceptionObject);
  // A 5-cube mask does not match the 40 x 32 x 12 tensor volume.
  measures->SetMaskImage(Mask(5, 1));
  try
  {
    measures->Update();
    ADD_FAILURE() << "no exception";
  }
  catch (const itk::ExceptionObject & e)
  {
    // rfind with start 0 tests that the description begins with the filter's error prefix.
    EXPECT_EQ(std::string(e.GetDescription()).rfind("itk::ERROR: ComputeMeasuresInRegions(", 0), 0u)
      << e.GetDescription();
  }
  auto angles = AngleCoherence::New();
  angles->SetInput(tensors);
  EXPECT_THROW(angles->Update(), itk::ExceptionObject);
}
