/*
 * Checks the LMMSE denoising of diffusion-weighted sets at two levels: the single pass (Step) on
 * tiny 5x5x5 sets with hand-built voxel values, and the full filter, which estimates the noise
 * itself and may iterate, on a noisy phantom. Set builds a set from a value function by
 * overwriting the buffer of a phantom set. RunStep and Denoise configure, run and return the
 * filters, so each test changes only the settings it checks. Expected values come from closed
 * forms: a flat neighbourhood must yield sqrt(x² − 2·s2). The full filter is judged by its RMSE
 * over the tissue part of the phantom against the noiseless truth.
 */
#include "DTIPhantom.h"

#include "../testing/TestSupport.h"

#include "dti/itkLMMSEVectorImageFilter.h"
#include "dti/itkLMMSEVectorImageFilterStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using itk::DWImageType;
using Step = itk::LMMSEVectorImageFilterStep<DWImageType, DWImageType>;
using LMMSE = itk::LMMSEVectorImageFilter<DWImageType, DWImageType>;

// A 5x5x5 set of `n` channels whose voxel values come from `value(voxel, channel)`.
DWImageType::Pointer
Set(unsigned int n, const std::function<float(unsigned int, unsigned int)> & value)
{
  // MakeSet supplies the geometry and a description with n − 1 directions plus one baseline, so
  // each voxel holds n channels; its voxel values are overwritten below.
  const unsigned int size[3] = { 5, 5, 5 };
  auto    set = phantom::MakeSet(size, phantom::Directions(n - 1), 1, 1000, [](unsigned, unsigned, unsigned) {
    return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 1.0 };
  });
  // The buffer is voxel-major: channel c of voxel v sits at v * n + c, and v runs over the 125
  // voxels with x fastest.
  float * p = set->GetBufferPointer();
  for (unsigned int v = 0; v < 125; ++v)
    for (unsigned int c = 0; c < n; ++c)
      p[v * n + c] = value(v, c);
  return set;
}

// Runs one pass that filters the first `channels` channels and returns the output. keep selects
// KeepValue and nmin the minimum number of used voxels. A nonzero threads fixes both the work
// units and the thread cap, so runs can be compared.
DWImageType::Pointer
RunStep(DWImageType * set,
        unsigned int  channels,
        double        variance,
        bool          keep = false,
        unsigned int  nmin = 1,
        unsigned int  threads = 0)
{
  auto step = Step::New();
  step->SetInput(set);
  step->SetChannels(channels);
  step->SetNoiseVariance(variance);
  step->SetKeepValue(keep);
  step->SetMinimumNumberOfUsedVoxelsFiltering(nmin);
  if (threads)
  {
    step->SetNumberOfWorkUnits(threads);
    step->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  }
  step->Update();
  DWImageType::Pointer out = step->GetOutput();
  // Detaching lets the returned image outlive the step, which is released at return, and keeps any
  // later Update of the step from writing into it.
  out->DisconnectPipeline();
  return out;
}
} // namespace

// With every voxel equal, the test expects each filtered channel to equal its bias-corrected value
// sqrt(x² − 2·s2): channel 0 with s2 = 400 gives sqrt(10000 − 800) ≈ 95.92, and s2 = 0 must give x
// back.
TEST(LMMSEVectorImageFilterStep, FlatNeighbourhoodGivesTheBiasCorrectedValue)
{
  // The set has four channels but only three are filtered, so channel 3 (100 + 30 = 130) checks
  // that channels beyond Channels pass through unchanged.
  auto set = Set(4, [](unsigned int, unsigned int c) { return 100.0f + 10.0f * c; });
  for (double s2 : { 0.0, 25.0, 400.0 })
  {
    auto          out = RunStep(set, 3, s2);
    const float * p = out->GetBufferPointer();
    for (unsigned int v = 0; v < 125; ++v)
    {
      for (unsigned int c = 0; c < 3; ++c)
      {
        const float x = 100.0f + 10.0f * c;
        // The square is formed from the float value and widened to double before s2 is subtracted,
        // so the expected value follows the same float input the filter sees.
        ASSERT_NEAR(p[4 * v + c], std::sqrt(float(double(x * x) - 2 * s2)), 1e-3) << "s2 " << s2;
      }
      ASSERT_EQ(p[4 * v + 3], 130.0f); // beyond Channels: copied
    }
  }
}

// NaN and infinite values take no part in their neighbours' moments: around them a flat neighbourhood
// stays flat; the voxels that hold them are passed on unchanged (the tensor fit leaves them out).
TEST(LMMSEVectorImageFilterStep, NonFiniteVoxelsArePassedOnAndKeptOutOfTheirNeighbours)
{
  const unsigned int nanVoxel = 62, infVoxel = 0; // the centre and a corner of the 5x5x5 set
  auto               set = Set(4, [&](unsigned int v, unsigned int c) {
    if (v == nanVoxel && c == 1)
      return std::nanf("");
    if (v == infVoxel && c == 0)
      return std::numeric_limits<float>::infinity();
    return 100.0f + 10.0f * c;
  });
  const double       s2 = 25.0;
  auto               out = RunStep(set, 3, s2);
  const float *      p = out->GetBufferPointer();
  const float *      in = set->GetBufferPointer();
  for (unsigned int v = 0; v < 125; ++v)
  {
    for (unsigned int c = 0; c < 4; ++c)
    {
      // The two voxels that hold a non-finite value must come out equal to their input in all four
      // channels. NaN is matched with isnan because it never compares equal to itself.
      if (v == nanVoxel || v == infVoxel)
      {
        ASSERT_TRUE(p[4 * v + c] == in[4 * v + c] || (std::isnan(p[4 * v + c]) && std::isnan(in[4 * v + c])))
          << "voxel " << v << " channel " << c;
      }
      else if (c < 3)
      {
        const float x = 100.0f + 10.0f * c;
        ASSERT_NEAR(p[4 * v + c], std::sqrt(float(double(x * x) - 2 * s2)), 1e-3) << "voxel " << v << " channel " << c;
      }
    }
  }
}

// Voxel 62 is (2,2,2), the centre. Without KeepValue all its filtered channels must be 0; with
// KeepValue they must equal the input.
TEST(LMMSEVectorImageFilterStep, ZeroBaselineGivesZeroOrTheInputWithKeepValue)
{
  // A fixed seed makes the random neighbourhood the same on each run.
  std::mt19937                          rng(4);
  std::uniform_real_distribution<float> u(50, 150);
  std::vector<float>                    values(125 * 3);
  for (auto & v : values)
    v = u(rng);
  for (unsigned int c = 0; c < 3; ++c)
    values[62 * 3 + c] = c == 0 ? 0.0f : values[62 * 3 + c]; // centre voxel: baseline 0
  auto          set = Set(3, [&](unsigned int v, unsigned int c) { return values[v * 3 + c]; });
  auto          zeroSet = RunStep(set, 3, 25.0, false);
  auto          keepSet = RunStep(set, 3, 25.0, true);
  const float * zero = zeroSet->GetBufferPointer();
  const float * keep = keepSet->GetBufferPointer();
  for (unsigned int c = 0; c < 3; ++c)
  {
    EXPECT_EQ(zero[62 * 3 + c], 0.0f);
    EXPECT_EQ(keep[62 * 3 + c], values[62 * 3 + c]);
  }
}

// With a minimum of 28 used voxels, the test expects every voxel to fall back to its own
// bias-corrected value. With s2 = 16 that is sqrt(x² − 32): for example, 100 gives sqrt(9968) ≈
// 99.84. Inputs from 50 to 150 keep x² well above 32.
TEST(LMMSEVectorImageFilterStep, TooFewNeighboursFallBackToTheCentreValue)
{
  std::mt19937                          rng(5);
  std::uniform_real_distribution<float> u(50, 150);
  std::vector<float>                    values(125 * 3);
  for (auto & v : values)
    v = u(rng);
  auto          set = Set(3, [&](unsigned int v, unsigned int c) { return values[v * 3 + c]; });
  auto          outSet = RunStep(set, 3, 16.0, false, 28);
  const float * out = outSet->GetBufferPointer();
  for (unsigned int i = 0; i < 125 * 3; ++i)
  {
    ASSERT_NEAR(out[i], std::sqrt(float(double(values[i] * values[i]) - 32.0)), 1e-3);
  }
}

TEST(LMMSEVectorImageFilterStep, KeepValueNeverYieldsNegativeOrNaN)
{
  std::mt19937                    rng(6);
  // With s2 = 2500, any x below about 70.7 makes x² − 2·s2 negative, which is the case that
  // KeepValue must keep from becoming negative or NaN.
  std::normal_distribution<float> n(20, 30); // many small and negative values
  std::vector<float>              values(125 * 5);
  for (auto & v : values)
    v = n(rng);
  auto set = Set(5, [&](unsigned int v, unsigned int c) { return values[v * 5 + c]; });
  for (double s2 : { 1.0, 100.0, 2500.0 })
  {
    auto          outSet = RunStep(set, 5, s2, true);
    const float * out = outSet->GetBufferPointer();
    for (unsigned int i = 0; i < 125 * 5; ++i)
    {
      // Only voxels whose input is nonnegative are checked; negative inputs are left out.
      if (values[i] >= 0)
      {
        ASSERT_GE(out[i], 0.0f) << i;
        ASSERT_FALSE(std::isnan(out[i])) << i;
      }
    }
  }
}

// Compares the two solvers of the per-voxel system C w = d on 8 channels. As the residual loop
// spells out with s2 = 4, C is s2²·diag(a + s2) + r·a·aᵀ. Values near 1000 and r = 0.05 keep the
// system well conditioned.
TEST(LMMSEVectorImageFilterStep, FastAndExactSolversAgreeAtHighSignalToNoise)
{
  auto               step = Step::New();
  const unsigned int N = 8;
  step->SetChannels(N);
  step->SetNoiseVariance(4.0);
  std::mt19937                           rng(8);
  std::uniform_real_distribution<double> u(900, 1100), du(-50, 50);
  // scratch holds N·N + N doubles, the size both solvers are given here.
  std::vector<double>                    a(N), d(N), exact(N), fast(N), scratch(N * N + N);
  for (unsigned int k = 0; k < N; ++k)
  {
    a[k] = u(rng);
    d[k] = du(rng);
  }
  const double r = 0.05;
  ASSERT_TRUE(step->ComputeInverseMatrix(d.data(), a.data(), r, exact.data(), scratch.data()));
  // Residual of C w = d.
  for (unsigned int j = 0; j < N; ++j)
  {
    double s = 4.0 * 4.0 * (a[j] + 4.0) * exact[j];
    for (unsigned int k = 0; k < N; ++k)
      s += r * a[j] * a[k] * exact[k];
    // The exact solution must satisfy every row to a relative 1e-9.
    EXPECT_NEAR(s, d[j], 1e-9 * std::fabs(d[j]) + 1e-12);
  }
  // The fast result is compared only through the weighted sum Σ w_k·a_k, to a relative 1e-4, and
  // not element by element.
  step->CMMInversion(d.data(), a.data(), r, fast.data(), 1, scratch.data());
  double L1 = 0, L2 = 0;
  for (unsigned int k = 0; k < N; ++k)
  {
    L1 += exact[k] * a[k];
    L2 += fast[k] * a[k];
  }
  EXPECT_NEAR(L2, L1, 1e-4 * std::fabs(L1));

  // Without noise the system has rank one: the exact solver reports it instead of dividing by 0.
  step->SetNoiseVariance(0.0);
  // With s2 = 0 the diagonal term vanishes and C = r·a·aᵀ has rank one. The solver must return
  // false and leave the output untouched, which the preset 7s detect.
  std::vector<double> untouched(N, 7.0);
  EXPECT_FALSE(step->ComputeInverseMatrix(d.data(), a.data(), r, untouched.data(), scratch.data()));
  EXPECT_EQ(untouched, std::vector<double>(N, 7.0));
}

TEST(LMMSEVectorImageFilterStep, RefusesChannelsOutsideTheSetAndNegativeVariance)
{
  auto set = Set(3, [](unsigned int, unsigned int) { return 10.0f; });
  // Each call must make Update throw, in this order: more channels than the set's 3, zero
  // channels, a first baseline at index 3 past the last channel, a negative variance and a NaN
  // variance.
  auto bad = [&](unsigned int channels, unsigned int baseline, double variance) {
    auto step = Step::New();
    step->SetInput(set);
    step->SetChannels(channels);
    step->SetFirstBaseline(baseline);
    step->SetNoiseVariance(variance);
    EXPECT_THROW(step->Update(), itk::ExceptionObject) << channels << " " << baseline << " " << variance;
  };
  bad(4, 0, 1.0);
  bad(0, 0, 1.0);
  bad(3, 3, 1.0);
  bad(3, 0, -1.0);
  bad(3, 0, std::nan(""));
}

namespace
{
// Left third: background (no signal, Rayleigh noise); the rest: two tissues that differ in their
// baseline too (the filter finds edges in the baseline channel).
phantom::Voxel
Tissue(unsigned int x, unsigned int y, unsigned int)
{
  // Rows with y below 12 get one Cylinder tensor and baseline 800, the rest another tensor and
  // baseline 500, so the baseline steps at y = 12.
  if (x < 8)
    return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 0.0 };
  double       D[6];
  const double axis[3] = { 1, 1, 0 };
  if (y < 12)
    phantom::Cylinder(1.7e-3, 0.3e-3, axis, D);
  else
    phantom::Cylinder(0.8e-3, 0.8e-3, axis, D);
  return phantom::Voxel{ { D[0], D[1], D[2], D[3], D[4], D[5] }, y < 12 ? 800.0 : 500.0 };
}

// 24×24×8 voxels. x below 8 is background, so the tissue spans x from 8 to 23.
const unsigned int PhantomSize[3] = { 24, 24, 8 };

double
Rmse(const DWImageType * a, const DWImageType * truth)
{
  // Root mean square error over all channels of the tissue voxels only, indexed x-fastest like the
  // buffer. Background voxels are left out of both the sum and the count.
  const unsigned int n = truth->GetVectorLength();
  double             se = 0;
  std::size_t        count = 0;
  for (unsigned int z = 0; z < PhantomSize[2]; ++z)
    for (unsigned int y = 0; y < PhantomSize[1]; ++y)
      for (unsigned int x = 8; x < PhantomSize[0]; ++x)
      {
        const std::size_t v = x + PhantomSize[0] * (y + PhantomSize[1] * z);
        for (unsigned int c = 0; c < n; ++c)
        {
          const double e = a->GetBufferPointer()[v * n + c] - truth->GetBufferPointer()[v * n + c];
          se += e * e;
          ++count;
        }
      }
  return std::sqrt(se / count);
}

LMMSE::Pointer
Denoise(DWImageType * set, unsigned int iterations, unsigned int threads = 0)
{
  // Runs the full filter on all channels with KeepValue on and the noise SD allowed from 0 to
  // 32000. It estimates over a 3×3×3 box and filters over a 5×5×1 box (radius 2, 2, 0). The filter
  // itself is returned, so tests can read the estimated SD.
  auto filter = LMMSE::New();
  filter->SetInput(set);
  filter->SetChannels(set->GetVectorLength());
  filter->SetIterations(iterations);
  filter->SetMinimumNoiseSTD(0);
  filter->SetMaximumNoiseSTD(32000);
  filter->KeepValueOn();
  LMMSE::SizeType radius;
  radius.Fill(1);
  filter->SetRadiusEstimation(radius);
  radius[0] = radius[1] = 2;
  radius[2] = 0;
  filter->SetRadiusFiltering(radius);
  if (threads)
  {
    filter->SetNumberOfWorkUnits(threads);
    filter->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  }
  filter->Update();
  return filter;
}
} // namespace

// For σ = 20 and 40, the estimated SD must come within 10% of σ, and the tissue RMSE must fall
// below 80% of the noisy RMSE.
TEST(LMMSEVectorImageFilter, EstimatesSigmaAndLowersTheErrorOnARicianPhantom)
{
  const auto directions = phantom::Directions(30);
  auto       truth = phantom::MakeSet(PhantomSize, directions, 1, 1000, Tissue);
  for (double sigma : { 20.0, 40.0 })
  {
    SCOPED_TRACE(sigma);
    auto noisy = phantom::MakeSet(PhantomSize, directions, 1, 1000, Tissue, sigma, 11);
    auto filter = Denoise(noisy, 1);
    EXPECT_NEAR(filter->GetEstimatedNoiseSTD(), sigma, 0.1 * sigma);
    const double before = Rmse(noisy, truth);
    const double after = Rmse(filter->GetOutput(), truth);
    std::cout << "sigma " << sigma << " estimated " << filter->GetEstimatedNoiseSTD() << "; RMSE before " << before
              << " after " << after << std::endl;
    EXPECT_LT(after, 0.8 * before);

    // The denoised set keeps the input's description.
    const DWImageType * out = filter->GetOutput();
    // 31 channels: 30 directions plus one baseline.
    EXPECT_EQ(out->GetVectorLength(), 31u);
    EXPECT_EQ(out->GetNumDWImages(), 30u);
    EXPECT_EQ(out->GetNumBaselines(), 1u);
    EXPECT_EQ(out->GetDiffusionDirections(), noisy->GetDiffusionDirections());
    EXPECT_EQ(out->GetB_Value(), 1000.0);
    EXPECT_EQ(out->GetSpacing(), noisy->GetSpacing());
  }
}

TEST(LMMSEVectorImageFilter, IterationsReadTheirOwnInputAndThreadsDoNotChangeTheResult)
{
  // 24 * 24 * 8 * 13 is the voxel count times 13 channels (12 directions plus a baseline). Outputs
  // for 1, 2 and 8 threads must be bit-identical, and the input must stay untouched.
  auto                     noisy = phantom::MakeSet(PhantomSize, phantom::Directions(12), 1, 1000, Tissue, 30.0, 3);
  const std::vector<float> original(noisy->GetBufferPointer(), noisy->GetBufferPointer() + 24 * 24 * 8 * 13);
  std::vector<std::vector<float>> runs;
  for (unsigned int threads : { 1u, 2u, 8u })
  {
    auto          filter = Denoise(noisy, 2, threads);
    const float * p = filter->GetOutput()->GetBufferPointer();
    runs.emplace_back(p, p + 24 * 24 * 8 * 13);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
  EXPECT_EQ(std::vector<float>(noisy->GetBufferPointer(), noisy->GetBufferPointer() + 24 * 24 * 8 * 13), original);

  // Two iterations equal two single passes chained by hand.
  auto                 once = Denoise(noisy, 1);
  DWImageType::Pointer first = once->GetOutput();
  // The first output is detached from its filter before it becomes the input of the second
  // one-pass run. Matching runs[0] then shows that the second iteration reads the first
  // iteration's output.
  first->DisconnectPipeline();
  auto          twice = Denoise(first, 1);
  const float * p = twice->GetOutput()->GetBufferPointer();
  EXPECT_EQ(std::vector<float>(p, p + 24 * 24 * 8 * 13), runs[0]);

  // No iteration: a copy of the input.
  auto          none = Denoise(noisy, 0);
  const float * q = none->GetOutput()->GetBufferPointer();
  EXPECT_EQ(std::vector<float>(q, q + 24 * 24 * 8 * 13), original);
}

// Values that are not finite numbers cannot be denoised: the set is refused before any pass, with the
// number of voxels holding them and the first of them, and left as it was.
TEST(LMMSEVectorImageFilter, RefusesNonFiniteValuesNamingTheirCountAndTheFirstVoxel)
{
  const auto  noisy = phantom::MakeSet(PhantomSize, phantom::Directions(12), 1, 1000, Tissue, 30.0, 7);
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  auto at = [](std::size_t x, std::size_t y, std::size_t z) { return x + PhantomSize[0] * (y + PhantomSize[1] * z); };
  struct Value
  {
    std::size_t  voxel;
    unsigned int channel;
    float        value;
  };
  // In the second case, voxel (3,5,4) holds two bad values but counts once. (20,1,0) is reported
  // first because its index, 44, lies below 2427 in x-fastest order.
  const struct
  {
    const char *       name;
    std::vector<Value> values;
    const char *       text;
  } cases[] = {
    { "one NaN in a weighted channel",
      { { at(10, 6, 2), 5, nan } },
      "holds 1 voxel with values that are not finite numbers (NaN or infinite), the first at voxel (10, 6, 2) in "
      "channel 5" },
    { "an infinite baseline in the air, two values of one voxel and a negative infinity",
      { { at(3, 5, 4), 0, inf }, { at(3, 5, 4), 7, nan }, { at(20, 1, 0), 12, -inf } },
      "holds 2 voxels with values that are not finite numbers (NaN or infinite), the first at voxel (20, 1, 0) in "
      "channel 12" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case works on a fresh copy, so one case's bad values never reach the next.
    auto dirty = phantom::Copy(noisy);
    for (const Value & v : c.values)
      dirty->GetBufferPointer()[v.voxel * 13 + v.channel] = v.value;
    const std::vector<float> before(dirty->GetBufferPointer(), dirty->GetBufferPointer() + 24 * 24 * 8 * 13);
    // Beyond the refusal text, the loop below requires every value of the copy to be unchanged,
    // with NaN matched by isnan.
    kelvixtest::ExpectRefusal([&] { Denoise(dirty, 1); }, c.text, "a set with non-finite values was denoised");
    const float * after = dirty->GetBufferPointer();
    for (std::size_t i = 0; i < before.size(); ++i)
      ASSERT_TRUE(after[i] == before[i] || (std::isnan(after[i]) && std::isnan(before[i]))) << i;
  }
}

TEST(LMMSEVectorImageFilter, RefusesMissingChannelsAndSetsWithoutBackgroundEstimate)
{
  auto noisy = phantom::MakeSet(PhantomSize, phantom::Directions(6), 1, 1000, Tissue, 20.0, 3);
  auto filter = LMMSE::New();
  filter->SetInput(noisy);
  // Update must throw because Channels was never set.
  EXPECT_THROW(filter->Update(), itk::ExceptionObject); // Channels never set

  // A zero tensor with baseline 1 makes every channel 1 with no noise, so no local mean reaches 2,
  // and the filter must refuse with the noise message.
  auto dark = phantom::MakeSet(PhantomSize, phantom::Directions(6), 1, 1000, [](unsigned, unsigned, unsigned) {
    return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 1.0 };
  });
  auto darkFilter = LMMSE::New();
  darkFilter->SetInput(dark);
  darkFilter->SetChannels(7);
  kelvixtest::ExpectRefusal(
    [&] { darkFilter->Update(); }, "Cannot estimate the noise", "a set without any mean of 2 was accepted");
}
