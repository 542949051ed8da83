// The noise estimate and the automatic mask read the air around the head. A set without air (a crop, a
// phantom filling its field of view) is told apart from one with air, and the steps that need air refuse
// it instead of measuring tissue as noise; a tensor mask of another size is refused.
#include "DTIPhantom.h"

#include "../testing/TestSupport.h"

#include "dti/DWIBackground.h"
#include "dti/DWIDescription.h"
#include "dti/TensorMask.h"
#include "dti/itkDTIEstimateTensorFilter.h"
#include "dti/itkLMMSEVectorImageFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>

namespace
{
using itk::DWImageType;
using LMMSE = itk::LMMSEVectorImageFilter<DWImageType, DWImageType>;
using Estimator = itk::DTIEstimateTensorFilter<DWImageType, itk::DTITensorImageType>;

const unsigned int Size[3] = { 32, 32, 12 };
constexpr double   Noise = 20.0;

double D[6] = { 1.2e-3, 0.2e-3, 0, 0.7e-3, 0, 0.6e-3 };

// Two tissues side by side (baselines 200 and 800), inside an ellipsoid of air or filling the volume.
phantom::Voxel
Tissue(unsigned int x, unsigned int y, unsigned int z, bool air)
{
  const double dx = (x - 15.5) / 13.0, dy = (y - 15.5) / 13.0, dz = (z - 5.5) / 5.0;
  if (air && dx * dx + dy * dy + dz * dz > 1.0)
    return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 0.0 };
  return phantom::Voxel{ { D[0], D[1], D[2], D[3], D[4], D[5] }, x < 16 ? 200.0 : 800.0 };
}

DWImageType::Pointer
MakeSet(bool air, unsigned int seed = 5)
{
  return phantom::MakeSet(
    Size,
    phantom::Directions(12),
    1,
    1000,
    [air](unsigned x, unsigned y, unsigned z) { return Tissue(x, y, z, air); },
    Noise,
    seed);
}

itk::Size<3>
Radius()
{
  itk::Size<3> r;
  r.Fill(1);
  return r;
}
} // namespace

TEST(DWIBackground, AirAroundTheObjectGivesTheNoiseTwiceAndAFilledFieldOfViewDoesNot)
{
  for (unsigned int workUnits : { 1u, 8u })
  {
    SCOPED_TRACE(workUnits);
    const auto withAir = itk::AssessDWIBackground(MakeSet(true), 0, Radius(), workUnits);
    std::cout << "air: sigma " << withAir.Sigma << " spread " << withAir.SpreadSigma << " lower "
              << withAir.LowerClassFraction << std::endl;
    EXPECT_TRUE(withAir.Found);
    EXPECT_TRUE(withAir.NoiseFound);
    EXPECT_NEAR(withAir.Sigma, Noise, 0.1 * Noise);
    EXPECT_NEAR(withAir.SpreadSigma, Noise, 0.1 * Noise);
    EXPECT_GT(withAir.LowerClassFraction, 0.3);

    // Filled: the lower class is the 200 tissue; its level, not the noise, makes the estimate.
    const auto filled = itk::AssessDWIBackground(MakeSet(false), 0, Radius(), workUnits);
    std::cout << "filled: sigma " << filled.Sigma << " spread " << filled.SpreadSigma << " lower "
              << filled.LowerClassFraction << std::endl;
    EXPECT_FALSE(filled.Found);
    EXPECT_FALSE(filled.NoiseFound);
    EXPECT_NEAR(filled.Sigma, 0.7978845608 * 200.0, 0.1 * 160.0);
    // Tissue scatters by the (Gaussian) noise: sqrt(2 - pi/2) of a Rayleigh's sigma, 20 / 0.655.
    EXPECT_NEAR(filled.SpreadSigma, Noise / 0.6551, 0.15 * Noise / 0.6551);
  }
}

TEST(DWIBackground, OneTissueFillingTheVolumeHasNoBackgroundAndAirOfZerosIsBackground)
{
  auto set = phantom::MakeSet(
    Size,
    phantom::Directions(6),
    1,
    1000,
    [](unsigned, unsigned, unsigned) {
      return phantom::Voxel{ { D[0], D[1], D[2], D[3], D[4], D[5] }, 500.0 };
    },
    Noise,
    9);
  EXPECT_FALSE(itk::AssessDWIBackground(set, 0, Radius(), 4).Found);

  // Air of zeros around a noise-free object: air for the mask, whatever the few means above 2 say.
  auto clean = phantom::MakeSet(
    Size, phantom::Directions(6), 1, 1000, [](unsigned x, unsigned y, unsigned z) { return Tissue(x, y, z, true); });
  const auto report = itk::AssessDWIBackground(clean, 0, Radius(), 4);
  EXPECT_TRUE(report.Found);
  EXPECT_GT(report.DarkFraction, 0.3);
}

TEST(DWIBackground, ASetOfOneValueIsRefusedWithWhatToDoInstead)
{
  // Every local mean the same: nothing for the noise estimate's or the mask's threshold to split.
  auto              flat = phantom::MakeSet(Size, phantom::Directions(6), 1, 1000, [](unsigned, unsigned, unsigned) {
    return phantom::Voxel{ { D[0], D[1], D[2], D[3], D[4], D[5] }, 491.99 };
  });
  const std::string noise = "Cannot estimate the noise: every local mean of channel 0 that reaches 2 is 491.99, so "
                            "no threshold splits a background (air) from the object";
  const std::string mask = "No automatic mask can be made: every voxel with a mean signal of 2 or more has the same "
                           "local mean (";
  auto              lmmse = LMMSE::New();
  lmmse->SetInput(flat);
  lmmse->SetChannels(7);
  lmmse->SetIterations(1);
  auto estimator = Estimator::New();
  estimator->SetInput(flat);
  estimator->Configure();
  auto assessing = Estimator::New();
  assessing->SetInput(flat);
  assessing->Configure();
  assessing->RequireBackgroundOn();
  const struct
  {
    const char *          name;
    std::function<void()> run;
    const std::string &   said;
  } roads[] = {
    { "noise estimate", [&] { itk::AssessDWIBackground(flat, 0, Radius(), 4); }, noise },
    { "denoising", [&] { lmmse->Update(); }, noise },
    { "automatic mask", [&] { estimator->ComputeMask(); }, mask },
    { "automatic mask of a set that must show air", [&] { assessing->ComputeMask(); }, mask },
  };
  for (const auto & road : roads)
  {
    SCOPED_TRACE(road.name);
    kelvixtest::ExpectRefusal(road.run, road.said);
  }
  EXPECT_EQ(estimator->GetMask(), nullptr);
  EXPECT_EQ(assessing->GetMask(), nullptr);
}

TEST(DWIBackground, DenoisingAndMaskingRefuseASetWithoutAirWhenAskedTo)
{
  auto filled = MakeSet(false);
  auto withAir = MakeSet(true);

  // Denoising: refused before any pass, with the figures in the exception; by default the filter still
  // runs (and smooths with a sigma that is a tissue level).
  auto lmmse = LMMSE::New();
  lmmse->SetInput(filled);
  lmmse->SetChannels(13);
  lmmse->SetIterations(1);
  lmmse->RequireBackgroundOn();
  try
  {
    lmmse->Update();
    ADD_FAILURE() << "a set without background was denoised";
  }
  catch (const itk::NoBackgroundError & e)
  {
    EXPECT_FALSE(e.GetReport().NoiseFound);
    EXPECT_GT(e.GetReport().Sigma, 5 * Noise);
    EXPECT_NE(std::string(e.GetDescription()).find("No background"), std::string::npos) << e.GetDescription();
  }
  lmmse->RequireBackgroundOff();
  lmmse->Update();
  EXPECT_GT(lmmse->GetEstimatedNoiseSTD(), 5 * Noise);

  auto good = LMMSE::New();
  good->SetInput(withAir);
  good->SetChannels(13);
  good->SetIterations(2);
  good->RequireBackgroundOn();
  EXPECT_NO_THROW(good->Update()); // the second iteration reads denoised air: only the first is judged
  EXPECT_TRUE(good->GetBackgroundReport().NoiseFound);
  EXPECT_NEAR(good->GetBackgroundReport().Sigma, Noise, 0.1 * Noise);

  // Masking: the automatic split of a filled volume cuts tissue (here the whole darker half).
  auto estimator = Estimator::New();
  estimator->SetInput(filled);
  estimator->Configure();
  estimator->ComputeMask();
  std::size_t       kept = 0;
  const std::size_t voxels = Size[0] * Size[1] * Size[2];
  for (std::size_t v = 0; v < voxels; ++v)
    kept += estimator->GetMask()->GetBufferPointer()[v] != 0;
  EXPECT_LT(kept, voxels * 6 / 10);

  auto refusing = Estimator::New();
  refusing->SetInput(filled);
  refusing->Configure();
  refusing->RequireBackgroundOn();
  EXPECT_THROW(refusing->ComputeMask(), itk::NoBackgroundError);
  EXPECT_EQ(refusing->GetMask(), nullptr);

  auto masking = Estimator::New();
  masking->SetInput(withAir);
  masking->Configure();
  masking->RequireBackgroundOn();
  EXPECT_NO_THROW(masking->ComputeMask());
  ASSERT_NE(masking->GetMask(), nullptr);
  EXPECT_EQ(masking->GetMask()->GetPixel({ { 0, 0, 0 } }), 0);
  EXPECT_EQ(masking->GetMask()->GetPixel({ { 16, 16, 6 } }), 1);
}

TEST(TensorMask, MultipliesEachTensorByItsVoxelAndRefusesAnotherSize)
{
  auto tensors = itk::DTITensorImageType::New();
  tensors->SetRegions(itk::DTITensorImageType::SizeType{ { 3, 2, 2 } });
  tensors->Allocate();
  auto mask = itk::DTIFloatImageType::New();
  mask->SetRegions(itk::DTIFloatImageType::SizeType{ { 3, 2, 2 } });
  mask->Allocate();
  for (unsigned int v = 0; v < 12; ++v)
  {
    for (unsigned int c = 0; c < 6; ++c)
      tensors->GetBufferPointer()[v][c] = float(v + 0.5 * c);
    mask->GetBufferPointer()[v] = v % 3 == 0 ? 0.0f : 0.5f * v;
  }
  itk::MultiplyTensorsByMask(tensors, mask);
  for (unsigned int v = 0; v < 12; ++v)
    for (unsigned int c = 0; c < 6; ++c)
      EXPECT_FLOAT_EQ(tensors->GetBufferPointer()[v][c], (v % 3 == 0 ? 0.0f : 0.5f * v) * float(v + 0.5 * c));

  auto other = itk::DTIFloatImageType::New();
  other->SetRegions(itk::DTIFloatImageType::SizeType{ { 3, 2, 3 } });
  other->Allocate();
  other->FillBuffer(0.0f);
  const float before = tensors->GetBufferPointer()[1][0];
  kelvixtest::ExpectRefusal([&] { itk::MultiplyTensorsByMask(tensors, other); },
                            "does not have the size",
                            "a mask of another size was applied");
  EXPECT_EQ(tensors->GetBufferPointer()[1][0], before);
}

TEST(DWIDescription, RepresentativeBValueIsTheFirstWeightingAndTellsMixedShells)
{
  struct Case
  {
    std::vector<double> b;
    double              value;
    bool                unique;
  };
  const Case cases[] = {
    { { 0, 1000, 1000, 1000 }, 1000, true },
    { { 0, 1000, 1002 }, 1000, false },
    { { 0, 1000, 1000.8, 1000 }, 1000, true }, // within 1 of each other
    { { 0, 0, 0 }, 0, true },
    { { 0.3, 700, 0, 1500 }, 700, false }, // 0.3 weights nothing
    { { 800 }, 800, true },
  };
  for (const Case & c : cases)
  {
    itk::Array<double> list(static_cast<unsigned int>(c.b.size()));
    for (unsigned int i = 0; i < list.GetSize(); ++i)
      list[i] = c.b[i];
    double b = -1;
    bool   unique = false;
    itk::RepresentativeBValue(list, b, unique);
    EXPECT_EQ(b, c.value) << ::testing::PrintToString(c.b);
    EXPECT_EQ(unique, c.unique) << ::testing::PrintToString(c.b);
  }
  double b = 42;
  bool   unique = false;
  itk::RepresentativeBValue(itk::Array<double>(), b, unique);
  EXPECT_EQ(b, 42);
  EXPECT_FALSE(unique);
}
