#include "FilteringPhantoms.h"
#include "filtering/itkSRADDiffusionTensorFilter.h"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkSRADNDThomasFilter.h"
#include "filtering/itkScaleGrayLevelFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
    { "non-finite voxels", withNaN, 25.0f, 0.02f, "holding 2 voxels that are not finite numbers (NaN or infinite)" },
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
