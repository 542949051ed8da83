// The per-point value that a new bundle carries for the panel's colour type.
#ifndef kelvix_tractography_ProducerScalars_h
#define kelvix_tractography_ProducerScalars_h

#include "tractography/FiberBundle.h"

namespace kelvix
{
/** Value of point j of a fibre of n points at world position p. `rgb` is the producer's own
 * "RGB" value for the fibre. Tensor reads outside the volume give 0: every point gets a value. */
inline float
ProducerScalar(int colorType, std::size_t j, std::size_t n, const double p[3], const TensorSampler & sampler, float rgb)
{
  switch (colorType)
  {
    case FiberColorFA:
    {
      const TensorPixelType * t = sampler.At(p);
      return t ? FiberFA(*t) : 0.0f;
    }
    case FiberColorRGB:
      return rgb;
    case FiberColorCurvature:
      return static_cast<float>(n);
    case FiberColorDistance:
      return static_cast<float>(j) / static_cast<float>(n);
    case FiberColorMajorEig:
    {
      const TensorPixelType * t = sampler.At(p);
      return t ? static_cast<float>(LargestEigenvalue(*t) * 100.0) : 0.0f;
    }
    default:
      return 0.0f;
  }
}

/** Length of a fibre: distances between consecutive points in double, summed in single precision. */
inline float
FiberLength(const Fiber & f)
{
  float length = 0.0f;
  for (std::size_t j = 1; j < f.size(); ++j)
  {
    length += static_cast<float>(f[j].EuclideanDistanceTo(f[j - 1]));
  }
  return length;
}

/** Writes `mark` into the visit image at p's voxel (the image's own geometry), when inside. */
inline void
MarkVisit(LabelImageType * visit, const VolumeGeometry & g, const double p[3], unsigned char mark)
{
  const itk::Index<3> v = g.VoxelOf(p);
  if (g.IsInside(v))
  {
    visit->GetBufferPointer()[g.Offset(v)] = mark;
  }
}
} // namespace kelvix

#endif
