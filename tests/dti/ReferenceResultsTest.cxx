// The headline road of the DTI module against its stored results: a small DWI set through the road
// "Open and process" runs, DWIToTensor with its defaults (LMMSE denoising, the tensor fit inside the
// automatic mask, T2 and FA), and the MD of its tensors (see tests/testing/ReferenceResults.h;
// KELVIX_UPDATE_REFERENCES=1 rewrites them).
#include "DTIPhantom.h"

#include "../testing/ReferenceResults.h"

#include "dti/DWIToTensor.h"
#include "dti/itkComputeDTIScalars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using itk::DWImageType;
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

std::vector<float>
Values(const itk::DTIFloatImageType * image)
{
  return { image->GetBufferPointer(), image->GetBufferPointer() + image->GetPixelContainer()->Size() };
}
} // namespace

TEST(DTIReferenceResults, TheDWIToTensorRoadWithItsDefaultsGivesTheStoredVolumes)
{
  const kelvix::dti::DWIToTensorResult result = kelvix::dti::DWIToTensor(NoisySet(), {});
  // Every step ran: the set has air around the object, so it was denoised and fitted inside the mask.
  ASSERT_TRUE(result.denoised);
  ASSERT_TRUE(result.masked);
  ASSERT_FALSE(result.noBackground);
  ASSERT_TRUE(result.tensor && result.t2 && result.fa);

  kelvixtest::ExpectMatchesReference("dti/fa.f32", Values(result.fa), kTolerance);
  auto md = Scalars::New();
  md->SetInput(result.tensor);
  md->SetScalarMeasure(5);
  md->Update();
  kelvixtest::ExpectMatchesReference("dti/md.f32", Values(md->GetOutput()), kTolerance);
  kelvixtest::ExpectMatchesReference("dti/t2.f32", Values(result.t2), kTolerance);
}
