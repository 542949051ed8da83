#include "FilteringPhantoms.h"
#include "filtering/itkSRADDiffusionTensorFilter.h"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkSRADNDThomasFilter.h"
#include "filtering/itkScaleGrayLevelFilter.h"

#include <gtest/gtest.h>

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
  auto noisy = LogCompressedSpeckle(40, 24, 24, 10.0f, 1.0f, 25.0f);
  const float high = 0.0f, low = 25.0f * std::log(10.0f);
  const EdgeMeasures srad = MeasureEdge(RunSRAD(noisy, 30, 0.1f, 0.02f), low, high);
  ASSERT_LT(srad.flatNoise, 0.1 * MeasureEdge(noisy, low, high).flatNoise);
  const double gaussian = GaussianContrastAtEqualNoise(noisy, low, high, srad.flatNoise);
  EXPECT_GT(srad.contrast, gaussian + 0.1) << "SRAD " << srad.contrast << ", Gaussian " << gaussian;
}

TEST(SRADFilter, BetaReachesTheCoefficientUnlessTheCallerAssignsOne)
{
  auto noisy = LogCompressedSpeckle(12, 10, 8, 10.0f, 1.0f, 25.0f);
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
