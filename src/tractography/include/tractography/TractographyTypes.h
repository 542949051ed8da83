// Image types, fibres and the geometry rules shared by every tractography operation.
#ifndef TractographyTypes_h
#define TractographyTypes_h

#include "formats/itkDTITensor.h"

#include "itkImage.h"
#include "itkIndex.h"
#include "itkPoint.h"
#include "itkVectorImage.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvix
{
using TensorPixelType = itk::DTITensor<float>;
using TensorImageType = itk::Image<TensorPixelType, 3>;
using LabelImageType = itk::Image<unsigned char, 3>;
using FloatImageType = itk::Image<float, 3>;
// One fibre identifier per slot (0 = empty), FibersPerVoxel slots per voxel.
using FiberIdImageType = itk::VectorImage<std::uint32_t, 3>;

using FiberPoint = itk::Point<double, 3>;
// A fibre: world positions in order.
using Fiber = std::vector<FiberPoint>;
using FiberList = std::vector<Fiber>;

/** Throws itk::ExceptionObject with `message`: the tractography core's answer to bad input. */
[[noreturn]] void
ThrowTractographyError(const std::string & message);

/** Whole voxel index of a continuous index: the nearest whole number, halves away from zero. */
inline long
NearestIndex(double q)
{
  return q >= 0.0 ? static_cast<long>(q + 0.5) : static_cast<long>(q - 0.5);
}

/** Origin, spacing and size of a volume. World positions are origin + index x spacing per axis:
 * the direction cosines are ignored throughout tractography, as in the bundles' coordinates. */
struct VolumeGeometry
{
  double        Origin[3] = { 0, 0, 0 };
  double        Spacing[3] = { 1, 1, 1 };
  long          Size[3] = { 0, 0, 0 };
  itk::Index<3> Start = { { 0, 0, 0 } }; // of the buffered region

  template<typename TImage>
  static VolumeGeometry
  Of(const TImage * image)
  {
    VolumeGeometry g;
    const auto &   region = image->GetBufferedRegion();
    for (unsigned int a = 0; a < 3; ++a)
    {
      g.Origin[a] = image->GetOrigin()[a];
      g.Spacing[a] = image->GetSpacing()[a];
      g.Size[a] = static_cast<long>(region.GetSize()[a]);
      g.Start[a] = region.GetIndex()[a];
    }
    return g;
  }

  /** The voxel of world position p: (p - origin) / spacing, nearest whole index, halves away from zero. */
  itk::Index<3>
  VoxelOf(const double p[3]) const
  {
    itk::Index<3> v;
    for (unsigned int a = 0; a < 3; ++a)
    {
      v[a] = NearestIndex((p[a] - Origin[a]) / Spacing[a]);
    }
    return v;
  }
  itk::Index<3>
  VoxelOf(const FiberPoint & p) const
  {
    const double q[3] = { p[0], p[1], p[2] };
    return VoxelOf(q);
  }

  /** True when the index addresses a voxel of the buffered region. */
  bool
  IsInside(const itk::Index<3> & v) const
  {
    for (unsigned int a = 0; a < 3; ++a)
    {
      if (v[a] < Start[a] || v[a] >= Start[a] + Size[a])
      {
        return false;
      }
    }
    return true;
  }

  /** Offset of an inside voxel in the image buffer (x fastest). */
  std::size_t
  Offset(const itk::Index<3> & v) const
  {
    return static_cast<std::size_t>((v[0] - Start[0]) + Size[0] * ((v[1] - Start[1]) + Size[1] * (v[2] - Start[2])));
  }

  std::size_t
  NumberOfVoxels() const
  {
    return static_cast<std::size_t>(Size[0]) * static_cast<std::size_t>(Size[1]) * static_cast<std::size_t>(Size[2]);
  }

  bool
  SameSize(const VolumeGeometry & other) const
  {
    return Size[0] == other.Size[0] && Size[1] == other.Size[1] && Size[2] == other.Size[2];
  }
};

/** FA of a tensor as tractography compares it with its thresholds (single precision). */
inline float
FiberFA(const TensorPixelType & t)
{
  return static_cast<float>(t.GetFractionalAnisotropy());
}

/** Largest eigenvalue of a tensor. */
inline double
LargestEigenvalue(const TensorPixelType & t)
{
  TensorPixelType::EigenValuesArrayType l;
  t.ComputeEigenValues(l);
  return l[0];
}

/** Reads the tensor under a world position; points whose voxel lies outside the volume are not
 * read (the callers skip them or give them a neutral value). */
class TensorSampler
{
public:
  TensorSampler() = default;
  explicit TensorSampler(const TensorImageType * tensors)
      : m_Geometry(VolumeGeometry::Of(tensors))
      , m_Buffer(tensors->GetBufferPointer())
  {}

  /** The tensor at p's voxel, or nullptr when that voxel is outside the volume. */
  const TensorPixelType *
  At(const double p[3]) const
  {
    const itk::Index<3> v = m_Geometry.VoxelOf(p);
    return m_Geometry.IsInside(v) ? m_Buffer + m_Geometry.Offset(v) : nullptr;
  }

  const VolumeGeometry &
  Geometry() const
  {
    return m_Geometry;
  }

private:
  VolumeGeometry          m_Geometry;
  const TensorPixelType * m_Buffer{ nullptr };
};
} // namespace kelvix

#endif
