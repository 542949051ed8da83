#include "FilteringPhantoms.h"
#include "filtering/itkSRADDiffusionTensorFilter.h"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkSRADNDThomasFilter.h"
#include "filtering/itkScaleGrayLevelFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace phantoms;

namespace
{
using SRAD = itk::SRADFilter<Volume, Volume>;

Volume::Pointer
RunSRAD(const Volume * input, unsigned int iterations, float timeStep, float beta)
{
  auto filter = SRAD::New();
  filter->SetInput(input);
  filter->SetIter(iterations);
  filter->SetTimeStep(timeStep);
  filter->SetExpConstant(25.0f);
  filter->SetBeta(beta);
  filter->Update();
  return filter->GetOutput();
}

// 12-bit log-compressed speckle as a scanner stores it, 16 x (25 ln(amplitude x speckle)) clipped
// to 0..4080: a dark cyst in brighter tissue, crossed along x by a needle at the top value. Each
// needle voxel has two neighbours of its own value and four some 2000 grey levels below.
Volume::Pointer
TwelveBitCystAndNeedle(unsigned int n)
{
  auto                                   volume = Filled(n, n, n, 0.0f);
  std::mt19937                           generator(5);
  std::uniform_real_distribution<double> uniform(1e-12, 1.0);
  const double                           rayleigh = std::sqrt(2.0 / 3.14159265358979323846);
  const double                           centre = (n - 1) / 2.0, radius = n / 4.0;
  for (unsigned int z = 0; z < n; ++z)
    for (unsigned int y = 0; y < n; ++y)
      for (unsigned int x = 0; x < n; ++x)
      {
        const double r2 = (x - centre) * (x - centre) + (y - centre) * (y - centre) + (z - centre) * (z - centre);
        const double speckle = rayleigh * std::sqrt(-2.0 * std::log(uniform(generator)));
        const double grey = std::clamp(25.0 * std::log((r2 <= radius * radius ? 40.0 : 200.0) * speckle), 0.0, 255.0);
        volume->SetPixel({ { x, y, z } }, static_cast<float>(16.0 * grey));
      }
  for (unsigned int x = 2; x + 2 < n; ++x)
  {
    volume->SetPixel({ { x, n / 4, n / 4 } }, 4080.0f);
  }
  return volume;
}

// The same SRAD steps in double precision, on exp(I / E) as it stands (exp(4080 / 25) = 1e71 fits a
// double: no shift), without the fidelity term. q^2 is taken from the neighbour ratios
// rho_j = n_j / I as 4 (sum rho_j^2 - 2) / (sum rho_j - 2)^2 - 1, each sum in long double with the
// largest terms first, so that terms which cancel do so before the small ones come in: the
// textbook form is 0 / 0 wherever the neighbours sum to 2 I, in any precision.
std::vector<double>
SRADInDouble(const Volume * input, unsigned int iterations, double dt, double E)
{
  const auto          size = input->GetLargestPossibleRegion().GetSize();
  const long          nx = size[0], ny = size[1], nz = size[2];
  const std::size_t   count = input->GetPixelContainer()->Size();
  std::vector<double> u(count), c(count), next(count);
  const float *       in = input->GetBufferPointer();
  const long          stride[3] = { 1, nx, nx * ny };
  const long          extent[3] = { nx, ny, nz };
  // The volume enters as the filter takes it: times 1 / E in single precision, rounded to float.
  const double scale = 1.0f / static_cast<float>(E);
  std::transform(in, in + count, u.begin(), [scale](float v) { return std::exp(double(float(scale * v))); });
  // Offsets of the voxel i's forward and backward neighbour along d; the border voxel repeats.
  auto neighbour = [&](std::size_t i, unsigned int d, int side) {
    const long index = static_cast<long>(i) / stride[d] % extent[d];
    return (side > 0 ? index + 1 < extent[d] : index > 0) ? long(i) + side * stride[d] : long(i);
  };
  auto sumLargestFirst = [](std::vector<long double> terms) {
    std::sort(terms.begin(), terms.end(), [](long double a, long double b) { return std::fabs(a) > std::fabs(b); });
    long double s = 0;
    for (long double t : terms)
      s += t;
    return s;
  };
  double t = 0.0;
  for (unsigned int k = 0; k < iterations; ++k)
  {
    const double q0 = std::exp(-t / 6.0), q02 = q0 * q0;
    t += dt;
    for (std::size_t i = 0; i < count; ++i)
    {
      std::vector<long double> rho{ -2.0L }, rho2{ -2.0L };
      for (unsigned int d = 0; d < 3; ++d)
        for (int side : { 1, -1 })
        {
          const long double r = u[neighbour(i, d, side)] / static_cast<long double>(u[i]);
          rho.push_back(r);
          rho2.push_back(r * r);
        }
      const long double s1 = sumLargestFirst(rho);
      const double      q2 = std::max(double(4.0L * sumLargestFirst(rho2) / (s1 * s1) - 1.0L), double(0.0001f));
      c[i] = 1.0 / (1.0 + (q2 - q02) / (q02 * (1.0 + q02)));
    }
    for (std::size_t i = 0; i < count; ++i)
    {
      double flux = 0.0;
      for (unsigned int d = 0; d < 3; ++d)
      {
        const long f = neighbour(i, d, 1), b = neighbour(i, d, -1);
        flux += c[f] * (u[f] - u[i]) + c[i] * (u[b] - u[i]);
      }
      next[i] = u[i] + dt / 6.0 * flux;
    }
    u.swap(next);
  }
  std::transform(u.begin(), u.end(), u.begin(), [E](double v) { return E * std::log(v); });
  return u;
}
} // namespace

TEST(SRADDiffusionTensorFilter, GivesTheSpeckleCoefficientOfFlatAndDriftedVoxels)
{
  // A flat image has q^2 = 0, floored to 0.0001; with Q0 = 1 and the image equal to its reference
  // the coefficient is 1 / (1 + (0.0001 - 1) / 2). A voxel that has drifted 1 / Beta or more
  // from its reference gets none.
  auto reference = Filled(5, 5, 5, 2.0f);
  auto current = Filled(5, 5, 5, 2.0f);
  auto filter = itk::SRADDiffusionTensorFilter<Volume, Volume>::New();
  filter->SetInput(0, current);
  filter->SetInput(1, reference);
  filter->SetQ0(1.0);
  filter->Update();
  EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel({ { 2, 2, 2 } }), 1.0 / (1.0 + (0.0001f - 1.0) / 2.0));

  current->FillBuffer(60.0f);
  current->Modified();
  filter->SetBeta(0.02f);
  filter->Update();
  EXPECT_EQ(filter->GetOutput()->GetPixel({ { 2, 2, 2 } }), 0.0f);
}

TEST(SRADDiffusionTensorFilter, GivesTheExactCoefficientWhereTheLaplacianTermCancels)
{
  // Neighbours summing to twice the centre make 1 + L / (4 I) vanish. Two neighbours equal to the
  // centre I and four at a_j I, the a_j far below 1 (a bright line through dark speckle), give in
  // exact arithmetic q^2 = 4 sum a_j^2 / (sum a_j)^2 - 1; four at I / 2 and two far below give a
  // negative q^2, floored. Q0 = 1 and no drift: c = 1 / (1 + (q^2 - 1) / 2).
  const float I = 1e30f;
  const struct
  {
    const char * name;
    float        xPlus, xMinus, yPlus, yMinus, zPlus, zMinus;
    double       q2;
  } cases[] = {
    { "two equal, four 1e18 times dimmer", I, 1e12f, I, 2e12f, 3e12f, 4e12f, 4.0 * 30.0 / 100.0 - 1.0 },
    { "four at half, two 1e18 times dimmer", I / 2, I / 2, I / 2, I / 2, 1e12f, 3e12f, double(0.0001f) },
  };
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    auto image = Filled(3, 3, 3, 1.0f);
    image->SetPixel({ { 1, 1, 1 } }, I);
    image->SetPixel({ { 2, 1, 1 } }, k.xPlus);
    image->SetPixel({ { 0, 1, 1 } }, k.xMinus);
    image->SetPixel({ { 1, 2, 1 } }, k.yPlus);
    image->SetPixel({ { 1, 0, 1 } }, k.yMinus);
    image->SetPixel({ { 1, 1, 2 } }, k.zPlus);
    image->SetPixel({ { 1, 1, 0 } }, k.zMinus);
    auto filter = itk::SRADDiffusionTensorFilter<Volume, Volume>::New();
    filter->SetInput(image);
    filter->SetQ0(1.0);
    filter->Update();
    EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel({ { 1, 1, 1 } }), 1.0 / (1.0 + (k.q2 - 1.0) / 2.0));
  }
}

TEST(SRADDiffusionTensorFilter, KeepsTheFirstImageAsItsReference)
{
  auto first = Filled(4, 4, 4, 1.0f);
  auto filter = itk::SRADDiffusionTensorFilter<Volume, Volume>::New();
  filter->SetInput(first);
  filter->Update();
  EXPECT_EQ(filter->GetInput(1), first.GetPointer());
  // A later image drifted by more than 1 / Beta (Beta 0.02) has no diffusion left: the comparison is with
  // the first image, not with itself.
  auto later = Filled(4, 4, 4, 61.0f);
  filter->SetInput(later);
  filter->Update();
  EXPECT_EQ(filter->GetInput(1), first.GetPointer());
  EXPECT_EQ(filter->GetOutput()->GetPixel({ { 1, 1, 1 } }), 0.0f);
}

TEST(SRADNDThomasFilter, LeavesAFlatImageUnchangedWhateverTheCoefficients)
{
  auto flat = Filled(6, 5, 4, 3.5f);
  auto coefficients = Filled(6, 5, 4, 1.0f);
  AddNoise(coefficients.GetPointer(), 0.5f);
  auto step = itk::SRADNDThomasFilter<Volume, Volume>::New();
  step->SetInput(0, flat);
  step->SetInput(1, coefficients);
  step->SetTimeStep(0.7f);
  step->Update();
  EXPECT_TRUE(BitIdentical<Volume>(step->GetOutput(), flat));
}

TEST(ScaleGrayLevelFilter, MultipliesEveryVoxelByItsFactor)
{
  auto volume = Filled(3, 2, 2, 0.0f);
  volume->SetPixel({ { 1, 0, 0 } }, 0.1f);
  volume->SetPixel({ { 2, 1, 1 } }, -3.0f);
  auto scale = itk::ScaleGrayLevelFilter<Volume, Volume>::New();
  scale->SetInput(volume);
  scale->SetFactor(1.0f);
  scale->Update();
  EXPECT_TRUE(BitIdentical<Volume>(scale->GetOutput(), volume));
  scale->SetFactor(0.04f);
  scale->Update();
  EXPECT_EQ(scale->GetOutput()->GetPixel({ { 1, 0, 0 } }), static_cast<float>(double(0.04f) * double(0.1f)));
  EXPECT_EQ(scale->GetOutput()->GetPixel({ { 2, 1, 1 } }), static_cast<float>(double(0.04f) * -3.0));
}

TEST(SRADFilter, ConstantVolumeStaysConstantThroughEveryIteration)
{
  auto volume = Filled(9, 8, 7, 60.0f);
  auto filter = SRAD::New();
  filter->SetInput(volume);
  filter->SetIter(10);
  filter->SetTimeStep(0.05f);
  int iterations = 0;
  filter->AddObserver(itk::IterationEvent(), [&](const itk::EventObject &) { ++iterations; });
  filter->Update();
  // exp and ln in and out of the diffusion domain round to a few float steps.
  EXPECT_LT(MaxDifference<Volume>(filter->GetOutput(), volume), 1e-4);
  EXPECT_EQ(iterations, 10);
}

TEST(SRADFilter, NeedsAtLeastOneIteration)
{
  auto volume = Filled(4, 4, 4, 1.0f);
  EXPECT_NE(DescriptionOf([&] { RunSRAD(volume, 0, 0.05f, 0.02f); }).find("SRAD needs at least one iteration"),
            std::string::npos);
}

TEST(SRADFilter, KeepsAStepEdgeSharperThanAGaussianOfEqualNoiseReduction)
{
  // Log-compressed speckle, SRAD's own data. The flux between two neighbours is weighted by the
  // coefficient of the one further along the axis, and the speckle detector (the instantaneous
  // coefficient of variation, relative to the centre) fires on the dark side of an edge: the
  // edge holds where its dark side lies further along x.
  auto               noisy = LogCompressedSpeckle(40, 24, 24, 10.0f, 1.0f, 25.0f);
  const float        high = 0.0f, low = 25.0f * std::log(10.0f);
  const EdgeMeasures srad = MeasureEdge(RunSRAD(noisy, 30, 0.1f, 0.02f), low, high);
  ASSERT_LT(srad.flatNoise, 0.1 * MeasureEdge(noisy, low, high).flatNoise);
  const double gaussian = GaussianContrastAtEqualNoise(noisy, low, high, srad.flatNoise);
  EXPECT_GT(srad.contrast, gaussian + 0.1) << "SRAD " << srad.contrast << ", Gaussian " << gaussian;
}

TEST(SRADFilter, BetaReachesTheCoefficientUnlessTheCallerAssignsOne)
{
  auto       noisy = LogCompressedSpeckle(12, 10, 8, 10.0f, 1.0f, 25.0f);
  const auto beta002 = RunSRAD(noisy, 3, 0.1f, 0.02f);
  const auto beta05 = RunSRAD(noisy, 3, 0.1f, 0.5f);
  EXPECT_GT(MaxDifference<Volume>(beta002, beta05), 1e-3);

  // An assigned coefficient filter keeps its own Beta (0.02), whatever the composite's.
  auto filter = SRAD::New();
  filter->SetInput(noisy);
  filter->SetIter(3);
  filter->SetTimeStep(0.1f);
  filter->SetExpConstant(25.0f);
  filter->SetBeta(0.5f);
  filter->SetTensorFilter(itk::SRADDiffusionTensorFilter<Volume, Volume>::New());
  filter->Update();
  EXPECT_TRUE(BitIdentical<Volume>(filter->GetOutput(), beta002));
}

TEST(SRADFilter, GivesTheSameBitsForOneAndEightWorkUnits)
{
  auto noisy = LogCompressedSpeckle(33, 21, 17, 10.0f, 1.0f, 25.0f);
  auto run = [&](unsigned int threads) {
    return WithDefaultThreads(threads, [&] { return RunSRAD(noisy, 4, 0.1f, 0.02f); });
  };
  EXPECT_TRUE(BitIdentical<Volume>(run(1), run(8)));
}

TEST(SRADFilter, AVolumeBeyondTheExponentialsRangeGivesTheResultOfTheSameVolumeMovedIntoIt)
{
  // exp((I + c) / E) = exp(c / E) exp(I / E): the diffusion of a volume moved by c is the diffusion
  // of the volume moved back, with the fidelity term's Beta scaled by exp(c / E) to match, plus c.
  // Values up to 3800 and down to -2200 leave single precision's exponentials at E = 25.
  auto noisy = LogCompressedSpeckle(14, 10, 8, 10.0f, 1.0f, 25.0f); // about -60 to 60
  const struct
  {
    const char * name;
    float        offset, beta, betaOfTheMovedBack;
  } cases[] = {
    { "12-bit values, no fidelity term", 3800.0f, 0.0f, 0.0f },
    { "far below zero, with the fidelity term", -2200.0f, 1e36f, static_cast<float>(1e36 * std::exp(-2200.0 / 25.0)) },
  };
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    auto moved = Copy<Volume>(noisy.GetPointer());
    for (std::size_t i = 0; i < moved->GetPixelContainer()->Size(); ++i)
    {
      moved->GetBufferPointer()[i] += k.offset;
    }
    auto result = RunSRAD(moved, 4, 0.1f, k.beta);
    auto expected = RunSRAD(noisy, 4, 0.1f, k.betaOfTheMovedBack);
    for (std::size_t i = 0; i < expected->GetPixelContainer()->Size(); ++i)
    {
      expected->GetBufferPointer()[i] += k.offset;
    }
    // ln(u) rounds to a float step (1e-5 near 84) times E, the output to one at the offset.
    EXPECT_LT(MaxDifference<Volume>(result, expected), 2e-3);
    EXPECT_GT(MaxDifference<Volume>(result, moved), 1.0); // it did filter
  }
}

TEST(SRADFilter, TwelveBitVolumeGivesTheDiffusionOfItsExponentialsInDoublePrecision)
{
  // Values above 2100 run on shifted exponentials. Without the fidelity term: at these values it
  // cuts the diffusion wherever a voxel has moved by a single rounding step of either precision.
  auto               volume = TwelveBitCystAndNeedle(24);
  const unsigned int iterations = 3;
  const float        dt = 0.05f;
  auto               result = RunSRAD(volume, iterations, dt, 0.0f);
  const auto         expected = SRADInDouble(volume, iterations, dt, 25.0);
  const float *      got = result->GetBufferPointer();
  double             worst = 0.0, moved = 0.0;
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    ASSERT_TRUE(std::isfinite(got[i])) << "voxel " << i;
    worst = std::max(worst, std::fabs(got[i] - expected[i]));
    moved = std::max(moved, std::fabs(expected[i] - volume->GetBufferPointer()[i]));
  }
  // E ln(u) rounds to a float step of ln(u) (8e-6 near 84) times E, and the result to a float step
  // of 4096 (2.4e-4); the float images of u add a few more.
  EXPECT_LT(worst, 2e-3) << "largest change " << moved;
  EXPECT_GT(moved, 100.0);
}

TEST(SRADFilter, RefusesWhatItsExponentialsCannotHoldAndSaysWhy)
{
  auto sixteenBit = StepEdge(6, 5, 4, 0.0f, 65535.0f);
  auto high = Filled(6, 5, 4, 30000.0f);
  high->SetPixel({ { 1, 1, 1 } }, 30100.0f);
  auto withNaN = StepEdge(6, 5, 4, 10.0f, 20.0f);
  withNaN->SetPixel({ { 2, 2, 2 } }, std::numeric_limits<float>::quiet_NaN());
  withNaN->SetPixel({ { 3, 2, 2 } }, -std::numeric_limits<float>::infinity());
  const struct
  {
    const char *   name;
    const Volume * input;
    float          expConstant, beta;
    std::string    said;
  } cases[] = {
    { "a 16-bit range",
      sixteenBit,
      25.0f,
      0.02f,
      "the volume spans 0 to 65535: raise the Exp. constant to 391 or more" },
    { "high values and a fidelity term",
      high,
      25.0f,
      0.02f,
      "put its fidelity term (Beta 0.02) beyond that precision" },
    { "non-finite voxels",
      withNaN,
      25.0f,
      0.02f,
      "holds 2 voxels that are not finite numbers (NaN or infinite): SRAD would spread them" },
    { "an Exp. constant of 0", sixteenBit, 0.0f, 0.02f, "SRAD needs a positive Exp. constant (it is 0)" },
  };
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    const auto before = Copy<Volume>(k.input);
    auto       filter = SRAD::New();
    filter->SetInput(k.input);
    filter->SetIter(2);
    filter->SetTimeStep(0.05f);
    filter->SetExpConstant(k.expConstant);
    filter->SetBeta(k.beta);
    const std::string said = DescriptionOf([&] { filter->Update(); });
    EXPECT_NE(said.find(k.said), std::string::npos) << said;
    EXPECT_TRUE(BitIdentical<Volume>(k.input, before));
  }
  // Without the fidelity term the high values run: their coefficient needs no Beta.
  auto filter = SRAD::New();
  filter->SetInput(high);
  filter->SetBeta(0.0f);
  filter->SetIter(2);
  filter->SetTimeStep(0.05f);
  filter->Update();
  EXPECT_LT(MaxDifference<Volume>(filter->GetOutput(), high), 100.0);
}
