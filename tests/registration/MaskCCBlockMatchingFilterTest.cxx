/*
 * Tests the block matching filter, which turns a searched and a held image into a distribution
 * over 27 candidate offsets at each point of a sampled grid. Noise and Shifted build seeded random
 * images and copies shifted with clamped borders. Match runs the filter with block and search size
 * 1 and a chosen sampling step, and ArgMax picks the most probable offset. The tests cover output
 * grid geometry, recovery of a known shift at its offset index, masked points and flat blocks, and
 * equal results across work unit counts.
 */
#include "registration/itkMaskCCBlockMatchingFilter.h"

#include "itkImageRegionIteratorWithIndex.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Image = itk::RegFloatImageType;
using Mask = itk::RegMaskImageType;
using Matcher = itk::MaskCCBlockMatchingFilter<Image, Image, Mask>;
using Probabilities = itk::RegProbabilityImageType;

// A fixed seed gives the same uniform [0,1) image each time.
Image::Pointer
Noise(const Image::SizeType & size, unsigned int seed)
{
  auto image = Image::New();
  image->SetRegions(size);
  image->Allocate();
  std::mt19937                          rng(seed);
  std::uniform_real_distribution<float> value(0, 1);
  for (std::size_t i = 0; i < image->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    image->GetBufferPointer()[i] = value(rng);
  }
  return image;
}

// out(x) = in(x - shift), the border repeated.
Image::Pointer
Shifted(const Image * in, const int shift[3])
{
  auto out = Image::New();
  out->SetRegions(in->GetLargestPossibleRegion());
  out->Allocate();
  const auto &                             size = in->GetLargestPossibleRegion().GetSize();
  itk::ImageRegionIteratorWithIndex<Image> it(out, out->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Image::IndexType source;
    for (unsigned int d = 0; d < 3; ++d)
    {
      // Clamping to [0, size-1] repeats the edge voxels, so the output keeps the input's region
      // with no undefined reads.
      source[d] = std::clamp<itk::IndexValueType>(it.GetIndex()[d] - shift[d], 0, size[d] - 1);
    }
    it.Set(in->GetPixel(source));
  }
  return out;
}

// Block and search size 1 on every axis give 27 offsets. The sample step sets the grid spacing,
// SetInput takes the searched image and SetInput1 the held one, and units 0 keeps the default work
// unit count.
Matcher::Pointer
Match(const Image * searched, const Image * held, unsigned int sample, Mask * mask = nullptr, unsigned int units = 0)
{
  auto              matcher = Matcher::New();
  Matcher::SizeType one;
  one.Fill(1);
  Matcher::SizeType step;
  step.Fill(sample);
  matcher->SetBlockSize(one);
  matcher->SetSearchSize(one);
  matcher->SetSample(step);
  matcher->SetInput(searched);
  matcher->SetInput1(held);
  matcher->Mask = mask;
  if (units)
  {
    matcher->SetNumberOfWorkUnits(units);
  }
  matcher->Update();
  return matcher;
}

// The strict > keeps the first maximum on ties.
std::size_t
ArgMax(const itk::Array<double> & p)
{
  std::size_t best = 0;
  for (std::size_t k = 1; k < p.Size(); ++k)
  {
    if (p[k] > p[best])
    {
      best = k;
    }
  }
  return best;
}
} // namespace

// Along x, 10 voxels at step 2 give 4 points, 11 give 5, and 2 still give one point. Spacing is
// step × input spacing, and the origin sits one step in, e.g. 10 + 0.5·2 = 11.
TEST(MaskCCBlockMatchingFilter, GridGeometry)
{
  const struct
  {
    unsigned int n, sample, points;
  } cases[] = { { 10, 2, 4 }, { 11, 2, 5 }, { 2, 2, 1 }, { 12, 3, 3 } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::to_string(c.n) + " voxels, sample " + std::to_string(c.sample));
    // Only axis 0 varies across cases. Unequal spacings check that axis 0 is scaled by its own
    // spacing.
    auto         image = Noise({ { c.n, 6, 6 } }, 1);
    const double spacing[3] = { 0.5, 1, 2 };
    const double origin[3] = { 10, 20, 30 };
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    auto         matcher = Match(image, image, c.sample);
    const auto * out = matcher->GetOutput();
    EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(0), c.points);
    EXPECT_EQ(out->GetLargestPossibleRegion().GetIndex(0), 0);
    EXPECT_DOUBLE_EQ(out->GetSpacing()[0], 0.5 * c.sample);
    EXPECT_DOUBLE_EQ(out->GetOrigin()[0], 10 + 0.5 * c.sample);
  }
}

TEST(MaskCCBlockMatchingFilter, FindsTheShiftAtItsOffsetIndex)
{
  auto held = Noise({ { 16, 16, 16 } }, 2);
  const struct
  {
    int         shift[3];
    std::size_t index;
  } cases[] = { { { -1, -1, -1 }, 0 }, { { 1, -1, -1 }, 2 }, { { -1, 1, -1 }, 6 }, { { -1, -1, 0 }, 9 },
                { { -1, -1, 1 }, 18 }, { { 0, 0, 0 }, 13 },  { { 1, 1, 1 }, 26 },  { { 1, 0, -1 }, 5 } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.index);
    // The searched image shows the held block displaced by the shift.
    auto                                                  matcher = Match(Shifted(held, c.shift), held, 3);
    const auto *                                          out = matcher->GetOutput();
    itk::ImageRegionConstIteratorWithIndex<Probabilities> it(out, out->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto & p = it.Get();
      // Each grid point carries 27 non-negative probabilities that sum to 1.
      ASSERT_EQ(p.Size(), 27u);
      double sum = 0;
      for (std::size_t k = 0; k < 27; ++k)
      {
        ASSERT_GE(p[k], 0.0);
        sum += p[k];
      }
      ASSERT_NEAR(sum, 1.0, 1e-12);
      // Where the search window reaches the border the repeated border voxels blur the answer.
      if (it.GetIndex()[0] < 4 && it.GetIndex()[1] < 4 && it.GetIndex()[2] < 4)
      {
        ASSERT_EQ(ArgMax(p), c.index) << "grid point " << it.GetIndex();
      }
    }
  }
}

TEST(MaskCCBlockMatchingFilter, MaskedPointsAndFlatBlocks)
{
  auto searched = Noise({ { 12, 12, 12 } }, 3);
  auto flat = Image::New();
  flat->SetRegions(searched->GetLargestPossibleRegion());
  flat->Allocate();
  // The held image is all zero, so every block's correlation is 0/0.
  flat->FillBuffer(0.0f); // the FA background: every block is 0/0

  // This first run only supplies the output grid region, since the mask is defined on the grid,
  // not on the image.
  auto grid = Match(searched, flat, 2)->GetOutput()->GetLargestPossibleRegion();
  auto mask = Mask::New();
  mask->SetRegions(grid);
  mask->Allocate();
  mask->FillBuffer(false);
  mask->SetPixel({ { 1, 2, 3 } }, true);

  auto                                                  matcher = Match(searched, flat, 2, mask);
  itk::ImageRegionConstIteratorWithIndex<Probabilities> it(matcher->GetOutput(), grid);
  for (; !it.IsAtEnd(); ++it)
  {
    const auto & p = it.Get();
    for (std::size_t k = 0; k < 27; ++k)
    {
      if (mask->GetPixel(it.GetIndex()))
      {
        // A masked point gets all its mass on offset 13, the zero displacement.
        ASSERT_EQ(p[k], k == 13 ? 1.0 : 0.0) << "masked point, offset " << k;
      }
      else
      {
        // An unmasked flat block has no preferred offset and gets 1/27 each.
        ASSERT_DOUBLE_EQ(p[k], 1.0 / 27) << "flat block, offset " << k;
      }
    }
  }
}

TEST(MaskCCBlockMatchingFilter, SameResultForOneAndEightWorkUnits)
{
  // Odd, unequal sizes leave uneven pieces when the region is split, and the comparison below is
  // exact.
  auto                                                  held = Noise({ { 21, 19, 17 } }, 4);
  const int                                             shift[3] = { 1, 0, -1 };
  auto                                                  searched = Shifted(held, shift);
  auto                                                  one = Match(searched, held, 2, nullptr, 1);
  auto                                                  eight = Match(searched, held, 2, nullptr, 8);
  itk::ImageRegionConstIteratorWithIndex<Probabilities> it(one->GetOutput(),
                                                           one->GetOutput()->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    ASSERT_EQ(it.Get(), eight->GetOutput()->GetPixel(it.GetIndex()));
  }
}
