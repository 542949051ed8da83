/*
 * Tests the DWIToTensor road (denoising, tensor fit, FA) on a synthetic noisy head whose baseline
 * is moved to channel 2. The first test chains the LMMSE filter, the tensor estimator and the FA
 * filter by hand with fixed settings and expects the road's outputs to match them bit for bit,
 * with its input left unchanged. The other tests switch steps on and off through
 * DWIToTensorParameters and check that 1 and 8 threads give identical pixels. They also check that
 * a set without air is reported, and that a bad set is refused by a DWIToTensorError naming the
 * step and carrying what the earlier steps produced.
 */
#include "DTIPhantom.h"
#include "../testing/StreamCapture.h"

#include "dti/DWIToTensor.h"
#include "dti/itkDTIEstimateTensorFilter.h"
#include "dti/itkLMMSEVectorImageFilter.h"
#include "formats/itkComputeFAFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

using itk::DWImageType;
using kelvix::dti::DWIToTensor;
using kelvix::dti::DWIToTensorError;
using kelvix::dti::DWIToTensorParameters;
using kelvix::dti::DWIToTensorRun;
using kelvix::dti::DWIToTensorStep;
using TensorImageType = itk::DTITensorImageType;
using ScalarImageType = itk::Image<float, 3>;

namespace
{
// 24 x 24 x 6 voxels; Head makes x < 8 air, the left third of the 24 columns.
const unsigned int Size[3] = { 24, 24, 6 };
// Eigenvalues of the bundle's cylinder tensor; the expected FA below is derived from them.
const double       L1 = 1.7e-3, L2 = 0.3e-3;

// Left third: air (no signal); the rest: a bundle along (1, 1, 0) above y = 12, isotropic tissue below.
phantom::Voxel
Head(unsigned int x, unsigned int y, unsigned int)
{
  if (x < 8)
    return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 0.0 };
  double       D[6];
  const double axis[3] = { 1, 1, 0 };
  // Rows y < 12 get the anisotropic bundle with baseline 800; the remaining rows get isotropic
  // 0.8e-3 tissue with baseline 500.
  if (y < 12)
    phantom::Cylinder(L1, L2, axis, D);
  else
    phantom::Cylinder(0.8e-3, 0.8e-3, axis, D);
  return phantom::Voxel{ { D[0], D[1], D[2], D[3], D[4], D[5] }, y < 12 ? 800.0 : 500.0 };
}

// The noisy head with its baseline as channel 2 of 1 + 20 (the noise must be read from there).
DWImageType::Pointer
NoisyHead(double sigma = 20.0)
{
  // One baseline and 20 directions at b = 1000, noise sigma 20, fixed seed 5, so every call gives
  // the same pixels.
  auto set = phantom::MakeSet(Size, phantom::Directions(20), 1, 1000, Head, sigma, 5);
  // Move the baseline from channel 0 to channel 2 (pixels, gradients and b-values together).
  const unsigned int n = set->GetVectorLength();
  float *            p = set->GetBufferPointer();
  for (std::size_t v = 0; v < set->GetLargestPossibleRegion().GetNumberOfPixels(); ++v)
    std::rotate(p + v * n, p + v * n + 1, p + v * n + 3);
  std::vector<DWImageType::GradientType> g(n);
  const auto                             directions = phantom::Directions(20);
  // The gradient table is rebuilt in the same order as the rotated pixels: zero at channel 2,
  // directions in sequence everywhere else.
  for (unsigned int c = 0, d = 0; c < n; ++c)
  {
    if (c == 2)
      g[c].Fill(0.0);
    else
      g[c] = directions[d++];
  }
  set->CreateDiffusionDirections(g);
  itk::Array<double> b(n);
  // Every channel is weighted except the moved baseline; the set's single b-value set by MakeSet
  // stays 1000.
  b.Fill(1000.0);
  b[2] = 0.0;
  set->SetBValues(b);
  return set;
}

// Holds captures of std::cout and std::cerr for as long as the object lives, keeping the road's
// printing out of the test log.
struct Quiet
{
  kelvixtest::StreamCapture out{ std::cout };
  kelvixtest::StreamCapture err{ std::cerr };
};

template<typename TImage>
void
ExpectSamePixels(const TImage * a, const TImage * b, const char * what)
{
  ASSERT_TRUE(a && b) << what;
  ASSERT_EQ(a->GetLargestPossibleRegion(), b->GetLargestPossibleRegion()) << what;
  // The comparison uses ==, so a NaN in either buffer counts as a difference and the images must
  // match exactly, not just closely.
  const std::size_t n = a->GetPixelContainer()->Size();
  const auto *      pa = a->GetBufferPointer();
  const auto *      pb = b->GetBufferPointer();
  std::size_t       differ = 0;
  for (std::size_t i = 0; i < n; ++i)
    differ += !(pa[i] == pb[i]);
  EXPECT_EQ(differ, 0u) << what;
}

// Averages FA over z 1..4 and x 10..21, clear of the air and of the volume's edges; y 2..9 for the
// bundle or 14..21 for the isotropic tissue, staying two rows away from the boundary at y = 12.
// That is 4 x 8 x 12 = 384 voxels.
double
MeanFA(const ScalarImageType * fa, bool bundle)
{
  double      s = 0;
  std::size_t count = 0;
  for (unsigned int z = 1; z + 1 < Size[2]; ++z)
    for (unsigned int y = bundle ? 2 : 14; y < (bundle ? 10u : 22u); ++y)
      for (unsigned int x = 10; x < 22; ++x)
      {
        s += fa->GetPixel({ { x, y, z } });
        ++count;
      }
  return s / count;
}
} // namespace

// The road gives what its filters give when chained by hand with the panel's settings (radius 1 for
// the noise, 2 in-plane for the filtering, one iteration; one weighted pass inside the automatic mask),
// leaves its input alone, reads the noise from the baseline, and gives the bundle its anisotropy.
TEST(DWIToTensor, GivesWhatItsFiltersGiveAndLeavesTheInputAlone)
{
  Quiet quiet;
  auto  set = NoisyHead();
  auto  before = phantom::Copy(set);

  // Two threads and an empty progress callback; result.threads must echo the 2.
  const auto result = DWIToTensor(set, DWIToTensorParameters{}, DWIToTensorRun{ 2, {} });
  ExpectSamePixels<DWImageType>(set, before, "input");
  ASSERT_TRUE(result.denoised && result.tensor && result.t2 && result.fa);
  EXPECT_NE(result.denoised.GetPointer(), set.GetPointer());
  EXPECT_EQ(result.noiseChannel, 2u);
  // The noise is read from channel 2, the only unweighted one, so sigma comes out near the
  // phantom's 20.
  EXPECT_NEAR(result.noiseSigma, 20.0, 4.0);
  EXPECT_TRUE(result.masked);
  EXPECT_FALSE(result.noBackground);
  EXPECT_EQ(result.threads, 2u);

  using LMMSE = itk::LMMSEVectorImageFilter<DWImageType, DWImageType>;
  auto            lmmse = LMMSE::New();
  LMMSE::SizeType radius;
  radius.Fill(1);
  lmmse->SetRadiusEstimation(radius);
  // Filtering radius 2 in x and y and 0 in z, against radius 1 in every axis for the noise
  // estimate.
  radius[0] = radius[1] = 2;
  radius[2] = 0;
  lmmse->SetRadiusFiltering(radius);
  lmmse->SetInput(set);
  lmmse->SetIterations(1);
  lmmse->SetKeepValue(true);
  lmmse->SetMinimumNumberOfUsedVoxelsFiltering(5);
  lmmse->SetMinimumNoiseSTD(0.0);
  lmmse->SetMaximumNoiseSTD(32000.0);
  // Points the filter at the moved baseline so that it reads the noise from the same channel as
  // the road.
  lmmse->SetFirstBaseline(2);
  lmmse->SetChannels(set->GetVectorLength());
  lmmse->Update();
  ExpectSamePixels<DWImageType>(result.denoised, lmmse->GetOutput(), "denoised set");

  using Estimator = itk::DTIEstimateTensorFilter<DWImageType, TensorImageType>;
  auto estimator = Estimator::New();
  estimator->SetInput(lmmse->GetOutput());
  estimator->SetIterations(1);
  estimator->Configure();
  estimator->SetComputeT2(true);
  // The mask is computed from the denoised set before Update, so the fit runs only inside it, as
  // in the road.
  estimator->ComputeMask();
  estimator->Update();
  ExpectSamePixels<TensorImageType>(result.tensor, estimator->GetOutput(), "tensors");
  ExpectSamePixels<ScalarImageType>(result.t2, estimator->GetT2(), "T2");

  auto fa = itk::ComputeFAFilter<TensorImageType, ScalarImageType>::New();
  fa->SetInput(estimator->GetOutput());
  fa->Update();
  ExpectSamePixels<ScalarImageType>(result.fa, fa->GetOutput(), "FA");

  // For eigenvalues (L1, L2, L2), FA = (L1 - L2) / |l|: 1.4e-3 / sqrt(2.89e-6 + 0.18e-6) = 1.4e-3
  // / 1.752e-3, about 0.80.
  const double a = L1 - L2;
  EXPECT_NEAR(MeanFA(result.fa, true), a / std::sqrt(L1 * L1 + 2 * L2 * L2), 0.06);
  EXPECT_LT(MeanFA(result.fa, false), 0.15);
  // Voxel (1, 1, 1) has x < 8, so it is air and lies outside the automatic mask, which gives T2 =
  // 0 there.
  EXPECT_EQ(result.t2->GetPixel({ { 1, 1, 1 } }), 0.0f); // air is outside the mask
}

// The steps run as the parameters say; the thread count does not change a single voxel.
TEST(DWIToTensor, RunsTheChosenStepsWithTheSameResultOnAnyThreadCount)
{
  Quiet quiet;
  auto  set = NoisyHead();

  // Each case gives the step switches and the outputs expected: with zero iterations nothing is
  // denoised, and a set declared without background is neither denoised nor masked.
  struct Case
  {
    const char * name;
    bool         denoise, fit, fa;
    unsigned     iterations;
    bool         withoutBackground;
    bool         denoised, fitted, masked;
  } cases[] = {
    { "denoising only", true, false, false, 1, false, true, false, false },
    { "fit only", false, true, true, 1, false, false, true, true },
    { "no iterations", true, true, false, 0, false, false, true, true },
    { "known without background", true, true, false, 1, true, false, true, false },
  };
  for (const Case & c : cases)
  {
    DWIToTensorParameters p;
    p.denoise = c.denoise;
    p.fit = c.fit;
    p.fa = c.fa;
    p.denoisingIterations = c.iterations;
    p.withoutBackground = c.withoutBackground;
    const auto r = DWIToTensor(set, p, DWIToTensorRun{ 1, {} });
    EXPECT_EQ(bool(r.denoised), c.denoised) << c.name;
    EXPECT_EQ(bool(r.tensor), c.fitted) << c.name;
    EXPECT_EQ(bool(r.t2), c.fitted) << c.name;
    EXPECT_EQ(bool(r.fa), c.fitted && c.fa) << c.name;
    EXPECT_EQ(r.masked, c.masked) << c.name;
    if (c.fitted && !c.masked)
    {
      // Without a mask the air is fitted too; its Rician noise magnitudes are positive, so T2
      // there is above 0.
      EXPECT_GT(r.t2->GetPixel({ { 1, 1, 1 } }), 0.0f) << c.name << ": the air is fitted without a mask";
    }
  }

  float       last = -1;
  std::size_t calls = 0;
  const auto  one = DWIToTensor(set, DWIToTensorParameters{}, DWIToTensorRun{ 1, {} });
  // The progress callback records its last value and counts its calls; a full run must report more
  // than two steps and end at 1.
  const auto  eight = DWIToTensor(set, DWIToTensorParameters{}, DWIToTensorRun{ 8, [&](float f) {
                                                                                last = f;
                                                                                ++calls;
                                                                              } });
  EXPECT_EQ(one.threads, 1u);
  EXPECT_EQ(eight.threads, 8u);
  ExpectSamePixels<DWImageType>(one.denoised, eight.denoised, "denoised set");
  ExpectSamePixels<TensorImageType>(one.tensor, eight.tensor, "tensors");
  ExpectSamePixels<ScalarImageType>(one.t2, eight.t2, "T2");
  ExpectSamePixels<ScalarImageType>(one.fa, eight.fa, "FA");
  EXPECT_GT(calls, 2u);
  EXPECT_EQ(last, 1.0f);
}

// A set whose tissue fills the field is neither denoised nor masked, and says so; a set that cannot
// be processed is refused at the step that cannot run, with what the steps before it gave.
TEST(DWIToTensor, ReportsASetWithoutBackgroundAndRefusesBadSetsAtTheirStep)
{
  Quiet      quiet;
  // Every voxel copies column x = 10 of Head, so tissue fills the whole field and there is no air
  // to read the noise from.
  const auto filled = phantom::MakeSet(
    Size, phantom::Directions(20), 1, 1000, [](unsigned, unsigned y, unsigned z) { return Head(10, y, z); }, 20.0, 9);
  const auto r = DWIToTensor(filled, DWIToTensorParameters{});
  EXPECT_TRUE(r.noBackground);
  EXPECT_FALSE(r.denoised);
  EXPECT_FALSE(r.masked);
  ASSERT_TRUE(r.t2);
  EXPECT_GT(r.t2->GetPixel({ { 0, 0, 0 } }), 0.0f); // every voxel fitted

  // A NaN voxel: refused by the denoising, fitted by the fit alone with the zero tensor there.
  auto withNaN = phantom::MakeSet(Size, phantom::Directions(8), 1, 1000, Head, 20.0, 4);
  // 1 baseline + 8 directions gives 9 floats per voxel; this sets channel 4 of voxel (12, 3, 2) to
  // NaN, as the expected message says.
  withNaN->GetBufferPointer()[withNaN->ComputeOffset({ { 12, 3, 2 } }) * 9 + 4] = std::nanf("");
  DWIToTensorParameters fitOnly;
  fitOnly.denoise = false;
  fitOnly.automaticMask = false;
  const auto fitted = DWIToTensor(withNaN, fitOnly);
  ASSERT_TRUE(fitted.tensor);
  // The NaN voxel gets the zero tensor, while its neighbour (12, 3, 3) is still fitted normally.
  EXPECT_EQ(fitted.tensor->GetPixel({ { 12, 3, 2 } }), itk::DTITensor<float>(0.0f));
  EXPECT_GT(fitted.t2->GetPixel({ { 12, 3, 3 } }), 0.0f);

  // Each bad set names the step expected to refuse it and the message text, and says whether the
  // partial result still holds a denoised set; only the five-direction set gets past denoising.
  struct Case
  {
    const char *         name;
    DWImageType::Pointer set;
    DWIToTensorStep      step;
    const char *         text;
    bool                 denoised;
  } cases[] = {
    { "a NaN voxel", withNaN, DWIToTensorStep::Denoising, "the first at voxel (12, 3, 2) in channel 4", false },
    { "no baseline",
      phantom::MakeSet(Size, phantom::Directions(8), 0, 1000, Head, 20.0),
      DWIToTensorStep::Denoising,
      "no baseline image",
      false },
    { "five directions",
      phantom::MakeSet(Size, phantom::Directions(5), 1, 1000, Head, 20.0),
      DWIToTensorStep::Fitting,
      "Not enough gradient directions",
      true },
    { "no set", nullptr, DWIToTensorStep::Denoising, "No DWI set", false },
  };
  for (const Case & c : cases)
  {
    try
    {
      DWIToTensor(c.set, DWIToTensorParameters{});
      ADD_FAILURE() << c.name << " was accepted";
    }
    catch (const DWIToTensorError & e)
    {
      EXPECT_EQ(e.Step(), c.step) << c.name;
      EXPECT_NE(std::string(e.GetDescription()).find(c.text), std::string::npos)
        << c.name << ": " << e.GetDescription();
      EXPECT_EQ(bool(e.Partial().denoised), c.denoised) << c.name;
      // No case gets as far as a tensor, so the partial result never holds one.
      EXPECT_FALSE(e.Partial().tensor) << c.name;
    }
  }
}
