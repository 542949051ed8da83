// The headline road of the DTI module against its stored results: a small DWI set through LMMSE
// denoising and the tensor fit with the settings "Open and process" uses today, then FA, MD and T2
// (see tests/testing/ReferenceResults.h; KELVIX_UPDATE_REFERENCES=1 rewrites them).
#include "DTIPhantom.h"

#include "../testing/ReferenceResults.h"

#include "dti/DWIDescription.h"
#include "dti/itkComputeDTIScalars.h"
#include "dti/itkDTIEstimateTensorFilter.h"
#include "dti/itkLMMSEVectorImageFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using itk::DWImageType;
using LMMSE = itk::LMMSEVectorImageFilter<DWImageType, DWImageType>;
using Estimator = itk::DTIEstimateTensorFilter<DWImageType, itk::DTITensorImageType>;
using Scalars = itk::ComputeDTIScalars<itk::DTITensorImageType, itk::DTIFloatImageType>;

// Scale-relative tolerance: the denoising and the fit run in single and double precision over a few
// hundred operations per voxel; another compiler or mathematics library moves FA, MD and T2 by some
// 1e-6 of their scale, while a changed setting, weight or formula moves them by 1e-3 or more.
constexpr double kTolerance = 1e-5;

// 20 x 20 x 5 voxels of 2 mm: an elliptic slab of tissue (S0 1000) in air, two baselines and 12
// directions at b = 1000, Rician noise of sigma 30. The tissue's fibres turn with y and its
// anisotropy grows with x, so that FA and the directions vary over the set.
DWImageType::Pointer
NoisySet()
{
  const unsigned int size[3] = { 20, 20, 5 };
  auto set = phantom::MakeSet(size, phantom::Directions(12), 2, 1000.0, [](unsigned x, unsigned y, unsigned) {
    const double u = (x - 9.5) / 8.0, v = (y - 9.5) / 7.0;
    if (u * u + v * v > 1.0)
      return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 0.0 };
    const double   angle = 0.15 * y;
    const double   axis[3] = { std::cos(angle), std::sin(angle), 0.3 };
    phantom::Voxel voxel{ { 0, 0, 0, 0, 0, 0 }, 1000.0 };
    phantom::Cylinder(1.7e-3, 0.9e-3 - 0.03e-3 * x, axis, voxel.D);
    return voxel;
  });
  kelvixtest::SeededNoise noise(24);
  float *                 p = set->GetBufferPointer();
  const std::size_t       count = set->GetLargestPossibleRegion().GetNumberOfPixels() * set->GetVectorLength();
  for (std::size_t i = 0; i < count; ++i)
  {
    const double re = p[i] + 30.0 * noise.Normal(), im = 30.0 * noise.Normal();
    p[i] = static_cast<float>(std::sqrt(re * re + im * im));
  }
  return set;
}

// The denoising as the DTI panel configures it with its initial values (estimation radius 1,
// filtering radius 2 in-plane, one iteration).
DWImageType::Pointer
Denoise(DWImageType * set)
{
  auto            filter = LMMSE::New();
  LMMSE::SizeType estimation;
  LMMSE::SizeType filtering;
  estimation.Fill(1);
  filtering[0] = filtering[1] = 2;
  filtering[2] = 0;
  filter->SetInput(set);
  filter->SetRadiusEstimation(estimation);
  filter->SetRadiusFiltering(filtering);
  filter->SetIterations(1);
  filter->SetUseAbsoluteValue(false);
  filter->SetKeepValue(true);
  filter->SetMinimumNumberOfUsedVoxelsFiltering(5);
  filter->SetMinimumNoiseSTD(0.0);
  filter->SetMaximumNoiseSTD(32000.0);
  filter->SetFirstBaseline(set->GetBaselineIndexes()[0]);
  filter->SetChannels(set->GetVectorLength());
  filter->RequireBackgroundOn();
  filter->Update();
  DWImageType::Pointer denoised = filter->GetOutput();
  denoised->DisconnectPipeline();
  double b = denoised->GetB_Value();
  bool   unique = denoised->GetUniqueB();
  itk::RepresentativeBValue(denoised->GetBValues(), b, unique);
  denoised->SetB_Value(b);
  denoised->SetUniqueB(unique);
  return denoised;
}

std::vector<float>
Values(const itk::DTIFloatImageType * image)
{
  return { image->GetBufferPointer(), image->GetBufferPointer() + image->GetPixelContainer()->Size() };
}
} // namespace

TEST(DTIReferenceResults, DenoisingFitAndMapsOfASmallSetGiveTheStoredVolumes)
{
  const auto denoised = Denoise(NoisySet());

  // The fit as "Open and process" runs it: one iteration, T2, the automatic mask.
  auto estimator = Estimator::New();
  estimator->SetInput(denoised);
  estimator->SetIterations(1);
  estimator->Configure();
  estimator->SetComputeT2(true);
  estimator->RequireBackgroundOn();
  estimator->ComputeMask();
  estimator->Update();

  const std::pair<const char *, unsigned int> maps[] = { { "fa", 0 }, { "md", 5 } };
  for (const auto & [name, measure] : maps)
  {
    SCOPED_TRACE(name);
    auto scalars = Scalars::New();
    scalars->SetInput(estimator->GetOutput());
    scalars->SetScalarMeasure(measure);
    scalars->Update();
    kelvixtest::ExpectMatchesReference(std::string("dti/") + name + ".f32", Values(scalars->GetOutput()), kTolerance);
  }
  kelvixtest::ExpectMatchesReference("dti/t2.f32", Values(estimator->GetT2()), kTolerance);
}
