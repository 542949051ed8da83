// Synthetic tensor fields with known fibre geometry for the tractography tests and benchmarks.
#ifndef TractographyPhantom_h
#define TractographyPhantom_h

#include "tractography/TractographyTypes.h"

#include <cmath>
#include <functional>

namespace phantom
{
using kelvix::LabelImageType;
using kelvix::TensorImageType;
using kelvix::TensorPixelType;

/** Tensor with eigenvalue l1 along the direction e and l2 across it (cylindrical symmetry). */
inline TensorPixelType
Cylinder(double l1, double l2, double ex, double ey, double ez)
{
  const double n = std::sqrt(ex * ex + ey * ey + ez * ez);
  const double u[3] = { ex / n, ey / n, ez / n };
  const double d = l1 - l2;
  return TensorPixelType(static_cast<float>(l2 + d * u[0] * u[0]),
                         static_cast<float>(d * u[0] * u[1]),
                         static_cast<float>(d * u[0] * u[2]),
                         static_cast<float>(l2 + d * u[1] * u[1]),
                         static_cast<float>(d * u[1] * u[2]),
                         static_cast<float>(l2 + d * u[2] * u[2]));
}

/** White matter along e: FA about 0.80. */
inline TensorPixelType
Fibre(double ex, double ey, double ez)
{
  return Cylinder(1.7e-3, 0.3e-3, ex, ey, ez);
}

/** Isotropic tissue: FA 0. */
inline TensorPixelType
Isotropic()
{
  return TensorPixelType(0.8e-3f, 0.0f, 0.0f, 0.8e-3f, 0.0f, 0.8e-3f);
}

using TensorFunction = std::function<TensorPixelType(long, long, long)>;

inline TensorImageType::Pointer
Volume(long nx, long ny, long nz, const TensorFunction & f, double spacing = 1.0, double origin = 0.0)
{
  auto                        image = TensorImageType::New();
  TensorImageType::RegionType region;
  region.SetSize({ { static_cast<itk::SizeValueType>(nx),
                     static_cast<itk::SizeValueType>(ny),
                     static_cast<itk::SizeValueType>(nz) } });
  image->SetRegions(region);
  TensorImageType::SpacingType s;
  s.Fill(spacing);
  image->SetSpacing(s);
  TensorImageType::PointType o;
  o.Fill(origin);
  image->SetOrigin(o);
  image->Allocate();
  TensorPixelType * p = image->GetBufferPointer();
  for (long z = 0; z < nz; ++z)
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x)
        *p++ = f(x, y, z);
  return image;
}

/** A label volume of the tensor volume's geometry, every voxel 0. */
inline LabelImageType::Pointer
Labels(const TensorImageType * like)
{
  auto labels = LabelImageType::New();
  labels->SetRegions(like->GetLargestPossibleRegion());
  labels->SetOrigin(like->GetOrigin());
  labels->SetSpacing(like->GetSpacing());
  labels->Allocate(true);
  return labels;
}

inline void
Paint(LabelImageType * labels, long x0, long x1, long y0, long y1, long z0, long z1, unsigned char value)
{
  for (long z = z0; z <= z1; ++z)
    for (long y = y0; y <= y1; ++y)
      for (long x = x0; x <= x1; ++x)
        labels->SetPixel({ { x, y, z } }, value);
}

/** n^3 voxels of 1 mm whose directions run on circles about the volume's middle line along z, FA about
 * 0.80 everywhere: the fibres close on themselves and run to the tracker's step limit. */
inline TensorImageType::Pointer
Loops(long n)
{
  const double c = 0.5 * static_cast<double>(n - 1); // between voxel centres for an even n
  return Volume(n, n, n, [c](long x, long y, long) { return Fibre(-(static_cast<double>(y) - c), x - c, 0); });
}

/**
 * 40 x 32 x 12 voxels of 1 mm: isotropic background with
 *  - a straight bundle along x, voxels x 5..34, y 4..6, z 4..7 (30 mm long);
 *  - a half-ring in the plane, centre (20, 14), radii 7.5 to 12.5 (voxel centres), y >= 14 + 1,
 *    fibres tangent to the circles, z 4..7.
 */
struct BundleAndRing
{
  static constexpr long   NX = 40, NY = 32, NZ = 12;
  static constexpr long   X0 = 5, X1 = 34, Y0 = 4, Y1 = 6, Z0 = 4, Z1 = 7;
  static constexpr double CX = 20.0, CY = 14.0, R0 = 7.5, R1 = 12.5;

  static bool
  InBundle(long x, long y, long z)
  {
    return x >= X0 && x <= X1 && y >= Y0 && y <= Y1 && z >= Z0 && z <= Z1;
  }
  static bool
  InRing(long x, long y, long z)
  {
    const double dx = x - CX, dy = y - CY, r = std::sqrt(dx * dx + dy * dy);
    return z >= Z0 && z <= Z1 && y >= CY + 1 && r >= R0 && r <= R1;
  }
  static TensorPixelType
  At(long x, long y, long z)
  {
    if (InBundle(x, y, z))
      return Fibre(1, 0, 0);
    if (InRing(x, y, z))
      return Fibre(-(y - CY), x - CX, 0); // tangent
    return Isotropic();
  }
  static TensorImageType::Pointer
  Make()
  {
    return Volume(NX, NY, NZ, At);
  }
};
} // namespace phantom

#endif
