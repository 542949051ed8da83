// Synthetic fixtures with known answers for the registration tests and benchmarks.
#ifndef RegistrationFixtures_h
#define RegistrationFixtures_h

#include "registration/SyntheticAtlas.h"

#include "itkImageRegionIteratorWithIndex.h"
#include "itkNearestNeighborInterpolateImageFunction.h"

#include <array>
#include <cmath>
#include <algorithm>
#include <map>

namespace regtest
{
using TensorImage = itk::RegTensorImageType;
using LabelImage = itk::RegLabelImageType;

/** A smooth displacement (millimetres) of a box of the given size (millimetres): sinusoids of one
 * period over the box, `amplitude` at most per axis. */
struct SmoothWarp
{
  std::array<double, 3> extent;
  double                amplitude;

  std::array<double, 3>
  operator()(const std::array<double, 3> & p) const
  {
    const double pi = 3.14159265358979;
    const double a = 2 * pi * p[0] / extent[0], b = 2 * pi * p[1] / extent[1], c = 2 * pi * p[2] / extent[2];
    return { amplitude * std::sin(b) * std::cos(c),
             0.8 * amplitude * std::sin(c) * std::cos(a),
             0.6 * amplitude * std::sin(a) * std::cos(0.5 * b) };
  }
};

/** Component-wise trilinear tensor at a physical point; zero outside the voxel centres' hull. */
inline itk::DTITensor<float>
TrilinearTensor(const TensorImage * image, const TensorImage::PointType & p)
{
  itk::ContinuousIndex<double, 3> c;
  image->TransformPhysicalPointToContinuousIndex(p, c);
  const auto & size = image->GetLargestPossibleRegion().GetSize();
  long         base[3];
  double       t[3];
  for (unsigned int d = 0; d < 3; ++d)
  {
    if (!(c[d] >= 0.0 && c[d] <= static_cast<double>(size[d] - 1)))
    {
      return itk::DTITensor<float>(0.0f);
    }
    base[d] = std::min(static_cast<long>(c[d]), static_cast<long>(size[d]) - 2);
    t[d] = c[d] - base[d];
  }
  double sum[6] = { 0, 0, 0, 0, 0, 0 };
  for (unsigned int corner = 0; corner < 8; ++corner)
  {
    TensorImage::IndexType index;
    double                 w = 1.0;
    for (unsigned int d = 0; d < 3; ++d)
    {
      const bool high = corner & (1u << d);
      index[d] = base[d] + (high ? 1 : 0);
      w *= high ? t[d] : 1.0 - t[d];
    }
    const auto & v = image->GetPixel(index);
    for (unsigned int k = 0; k < 6; ++k)
    {
      sum[k] += w * v[k];
    }
  }
  itk::DTITensor<float> out;
  for (unsigned int k = 0; k < 6; ++k)
  {
    out[k] = static_cast<float>(sum[k]);
  }
  return out;
}

/** The atlas seen through a warp: subject(x) = atlas(x + w(x)), tensors component-wise trilinear,
 * labels nearest-neighbour (x in millimetres from the origin). */
inline kelvix::registration::Atlas
WarpAtlas(const kelvix::registration::Atlas & atlas, const SmoothWarp & warp)
{
  using LabelInterpolator = itk::NearestNeighborInterpolateImageFunction<LabelImage, double>;
  kelvix::registration::Atlas subject;
  subject.tensors = TensorImage::New();
  subject.tensors->CopyInformation(atlas.tensors);
  subject.tensors->SetRegions(atlas.tensors->GetLargestPossibleRegion());
  subject.tensors->Allocate();
  subject.labels = LabelImage::New();
  subject.labels->CopyInformation(atlas.labels);
  subject.labels->SetRegions(atlas.labels->GetLargestPossibleRegion());
  subject.labels->Allocate();
  auto labels = LabelInterpolator::New();
  labels->SetInputImage(atlas.labels);

  itk::ImageRegionIteratorWithIndex<TensorImage> it(subject.tensors, subject.tensors->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    TensorImage::PointType p;
    subject.tensors->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    const auto w = warp({ p[0], p[1], p[2] });
    for (unsigned int d = 0; d < 3; ++d)
    {
      p[d] += w[d];
    }
    it.Set(TrilinearTensor(atlas.tensors, p));
    subject.labels->SetPixel(it.GetIndex(),
                             labels->IsInsideBuffer(p) ? static_cast<unsigned char>(labels->Evaluate(p)) : 0);
  }
  return subject;
}

/** Dice overlap per label present in `reference` (labels 1 to 255). */
inline std::map<unsigned int, double>
DicePerLabel(const LabelImage * reference, const LabelImage * test)
{
  std::map<unsigned int, std::array<double, 3>> counts; // |A|, |B|, |A and B|
  const auto *                                  a = reference->GetBufferPointer();
  const auto *                                  b = test->GetBufferPointer();
  const std::size_t                             n = reference->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    if (a[i])
    {
      counts[a[i]][0] += 1;
      if (a[i] == b[i])
      {
        counts[a[i]][2] += 1;
      }
    }
    if (b[i])
    {
      counts[b[i]][1] += 1;
    }
  }
  std::map<unsigned int, double> dice;
  for (const auto & [label, c] : counts)
  {
    if (c[0] > 0)
    {
      dice[label] = 2.0 * c[2] / (c[0] + c[1]);
    }
  }
  return dice;
}
/** A float image with v = x + 10 y + 100 z, so every sampled value names its position. */
inline itk::RegFloatImageType::Pointer
Ramp(unsigned int nx, unsigned int ny, unsigned int nz)
{
  auto image = itk::RegFloatImageType::New();
  image->SetRegions(itk::RegFloatImageType::SizeType{ { nx, ny, nz } });
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<itk::RegFloatImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    it.Set(static_cast<float>(i[0] + 10 * i[1] + 100 * i[2]));
  }
  return image;
}
} // namespace regtest

#endif
