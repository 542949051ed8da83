/*
 * Tests the mask-aware regularisation filter and the MAP displacement filter on small 3-D grids of
 * 27-entry offset distributions. Delta builds a distribution certain of one offset, Grid fills an
 * n×n×n image with one distribution, and Pass runs one regularisation pass with a given search
 * size, optional mask and work unit count. Pass calls Initialize before SetInput and Update. The
 * tests check the offset compatibility table, fixed points and a worked neighbour vote, masked and
 * unsupported points, equality across work units, and which offset MAP turns into a displacement.
 */
#include "ExceptionText.h"

#include "registration/itkMaskBayesianRegularizationFilter.h"

#include "itkImageRegionIteratorWithIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Mask = itk::RegMaskImageType;
using Probabilities = itk::RegProbabilityImageType;
using Regularisation = itk::MaskBayesianRegularizationFilter<Mask, 3>;
using MAP = itk::MAPDisplacementFilter<itk::Point<double, 3>, 3>;

// Puts all mass on entry k of H entries. H defaults to 27, the 3×3×3 offsets of search size 1, so
// Delta(13) is the zero offset.
itk::Array<double>
Delta(std::size_t k, std::size_t H = 27)
{
  itk::Array<double> p(static_cast<unsigned int>(H));
  p.Fill(0.0);
  p[static_cast<unsigned int>(k)] = 1.0;
  return p;
}

// Builds an n³ image starting at index 0 with every voxel set to value.
Probabilities::Pointer
Grid(unsigned int n, const itk::Array<double> & value)
{
  auto image = Probabilities::New();
  image->SetRegions(Probabilities::SizeType{ { n, n, n } });
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

// The search size is the same on all three axes. The mask goes straight into the public Mask
// field, and units 0 keeps the filter's default work unit count.
Regularisation::Pointer
Pass(const Probabilities * input, unsigned int search, Mask * mask = nullptr, unsigned int units = 0)
{
  auto                     filter = Regularisation::New();
  Regularisation::SizeType size;
  size.Fill(search);
  filter->SetSearchSize(size);
  filter->Mask = mask;
  if (units)
  {
    filter->SetNumberOfWorkUnits(units);
  }
  // Initialize runs after SetSearchSize because the distance table it builds depends on the search
  // size (see CompatibilityOfOffsets).
  filter->Initialize();
  filter->SetInput(input);
  filter->Update();
  return filter;
}

using regtest::Failure;
} // namespace

// With search size 1 the table is 27×27, and index 13 is the centre offset.
TEST(MaskBayesianRegularizationFilter, CompatibilityOfOffsets)
{
  auto                     filter = Regularisation::New();
  Regularisation::SizeType one;
  one.Fill(1);
  filter->SetSearchSize(one);
  filter->Initialize();
  const auto & D = filter->GetDistances();
  EXPECT_EQ(D(13, 13), 1.0);
  // Offsets one step apart are squared distance 1 apart, giving exp(-1/32) ≈ 0.96923.
  EXPECT_NEAR(D(13, 14), std::exp(-1.0 / 32), 1e-15);
  EXPECT_NEAR(D(13, 14), 0.96923, 1e-5);
  // Opposite corners (-1,-1,-1) and (1,1,1) are squared distance 12 apart: exp(-12/32) =
  // exp(-0.375) ≈ 0.68729.
  EXPECT_NEAR(D(0, 26), 0.68729, 1e-5);
  EXPECT_EQ(D(0, 26), D(26, 0));

  itk::Array<double> two(2);
  two.Fill(16);
  // A two-entry Sigma makes the next Initialize throw, and the test checks the message.
  filter->SetSigma(two);
  const std::string text = Failure([&] { filter->Initialize(); });
  EXPECT_NE(text.find("Cannot Initialize MaskBayesianRegularizationFilter before setting the squared variance!"),
            std::string::npos)
    << text;
}

TEST(MaskBayesianRegularizationFilter, OnePassOnKnownGrids)
{
  // Uniform single-offset grids are a fixed point.
  {
    // Every voxel is certain of offset 5, so every neighbour agrees and each output voxel, border
    // included, equals the input.
    auto                                                  filter = Pass(Grid(4, Delta(5)), 1);
    auto                                                  out = filter->GetOutput();
    itk::ImageRegionConstIteratorWithIndex<Probabilities> it(out, out->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      ASSERT_EQ(it.Get(), Delta(5));
    }
  }
  // Search size 0: a positive single entry becomes 1.
  {
    itk::Array<double> p(1);
    p[0] = 0.25;
    // With search size 0 there is a single offset, so normalising turns the centre's 0.7 into
    // exactly 1.
    auto in = Grid(3, p);
    in->SetPixel({ { 1, 1, 1 } }, itk::Array<double>(1, 0.7));
    auto filter = Pass(in, 0);
    EXPECT_NEAR(filter->GetOutput()->GetPixel({ { 1, 1, 1 } })[0], 1.0, 1e-15);
  }
  // Two neighbouring offsets at 0.5 among neighbours sure of one of them: the one nearer wins by
  // exp(-1/32)^26 in the product.
  {
    auto               in = Grid(3, Delta(13));
    itk::Array<double> split(27);
    split.Fill(0.0);
    split[13] = 0.5;
    split[14] = 0.5;
    in->SetPixel({ { 1, 1, 1 } }, split);
    auto       filter = Pass(in, 1);
    const auto out = filter->GetOutput()->GetPixel({ { 1, 1, 1 } });
    // The centre's 0.5 on offset 13 is multiplied by 1 from each of its 26 neighbours, and its 0.5
    // on offset 14 by exp(-1/32)^26 = exp(-0.8125) ≈ 0.4437. Normalising gives 1 / 1.4437 ≈
    // 0.69264, and the rest is 0.30736.
    EXPECT_NEAR(out[13], 0.69264, 1e-5);
    EXPECT_NEAR(out[14], 0.30736, 1e-5);
    // The output is normalised, so its 27 entries sum to 1.
    double sum = 0;
    for (unsigned int k = 0; k < 27; ++k)
    {
      sum += out[k];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
}

TEST(MaskBayesianRegularizationFilter, MaskedPointsPassAndUnsupportedPointsBecomeUniform)
{
  // A fixed seed makes the random input the same on every run.
  std::mt19937                                     rng(9);
  std::uniform_real_distribution<double>           value(0, 1);
  // Grid only supplies the geometry here; the loop below overwrites every voxel.
  auto                                             in = Grid(5, Delta(0));
  itk::ImageRegionIteratorWithIndex<Probabilities> it(in, in->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    itk::Array<double> p(27);
    for (unsigned int k = 0; k < 27; ++k)
    {
      p[k] = value(rng);
    }
    it.Set(p);
  }
  // A point whose neighbour supports nothing: all zeros.
  in->SetPixel({ { 3, 3, 3 } }, itk::Array<double>(27, 0.0));
  // The mask shares the input's region and marks only voxel (1,2,3).
  auto mask = Mask::New();
  mask->SetRegions(in->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(false);
  mask->SetPixel({ { 1, 2, 3 } }, true);
  auto filter = Pass(in, 1, mask);
  auto out = filter->GetOutput();
  // A masked voxel skips regularisation and keeps its input distribution exactly.
  EXPECT_EQ(out->GetPixel({ { 1, 2, 3 } }), in->GetPixel({ { 1, 2, 3 } }));
  // (2,2,2) neighbours the all-zero voxel (3,3,3), so no offset gets support there, and the filter
  // answers 1/27 for each of the 27 offsets.
  const auto unsupported = out->GetPixel({ { 2, 2, 2 } });
  for (unsigned int k = 0; k < 27; ++k)
  {
    EXPECT_DOUBLE_EQ(unsupported[k], 1.0 / 27);
  }
}

// Exact equality means splitting the region across eight work units must not change any voxel's
// arithmetic.
TEST(MaskBayesianRegularizationFilter, SameResultForOneAndEightWorkUnits)
{
  std::mt19937                           rng(10);
  std::uniform_real_distribution<double> value(0, 1);
  auto                                   in = Grid(9, Delta(0));
  for (std::size_t i = 0; i < in->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    itk::Array<double> p(27);
    double             sum = 0;
    for (unsigned int k = 0; k < 27; ++k)
    {
      sum += p[k] = value(rng);
    }
    // Dividing by the sum makes each voxel's distribution add up to 1.
    in->GetBufferPointer()[i] = p / sum;
  }
  auto oneFilter = Pass(in, 1, nullptr, 1);
  auto eightFilter = Pass(in, 1, nullptr, 8);
  auto one = oneFilter->GetOutput();
  auto eight = eightFilter->GetOutput();
  for (std::size_t i = 0; i < in->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    ASSERT_EQ(one->GetBufferPointer()[i], eight->GetBufferPointer()[i]);
  }
}

TEST(MAPDisplacementFilter, MostProbableOffsetAsDisplacement)
{
  itk::Array<double> uniform(27, 1.0 / 27);
  itk::Array<double> tie(27, 0.0);
  tie[20] = 0.5;
  tie[7] = 0.5;
  // Offset index k = (x+1) + 3(y+1) + 9(z+1) over the (-1..1)³ offsets, and spacing 2 scales each
  // offset. For example, 14 gives (1,0,0) → (2,0,0), and 7 gives (0,1,-1) → (0,2,-2).
  const struct
  {
    const char *       name;
    itk::Array<double> p;
    double             expected[3];
  } cases[] = {
    { "zero offset", Delta(13), { 0, 0, 0 } },
    { "+x", Delta(14), { 2, 0, 0 } },
    { "+y", Delta(16), { 0, 2, 0 } },
    { "+z", Delta(22), { 0, 0, 2 } },
    { "first offset", Delta(0), { -2, -2, -2 } },
    { "uniform: the first offset", uniform, { -2, -2, -2 } },
    { "a tie: the lower index (7, offset (0, 1, -1))", tie, { 0, 2, -2 } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    auto map = MAP::New();
    map->SetInput(Grid(2, c.p));
    MAP::SpacingType spacing;
    spacing.Fill(2.0);
    MAP::SizeType search;
    search.Fill(1);
    // Initialize takes the spacing and search size that turn an offset index into a displacement.
    map->Initialize(spacing, search);
    map->Update();
    // The grid is uniform, so any voxel of the 2³ grid gives the same answer.
    const auto d = map->GetOutput()->GetPixel({ { 1, 0, 1 } });
    for (unsigned int k = 0; k < 3; ++k)
    {
      EXPECT_EQ(d[k], c.expected[k]);
    }
  }
  // Without Initialize, Update throws "Filter uninitialized!".
  auto uninitialised = MAP::New();
  uninitialised->SetInput(Grid(2, Delta(3)));
  EXPECT_NE(Failure([&] { uninitialised->Update(); }).find("Filter uninitialized!"), std::string::npos);
}
