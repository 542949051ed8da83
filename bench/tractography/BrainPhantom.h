// A brain-like tensor volume for the tractography benchmarks: 128 x 128 x 60 voxels of 2 mm.
#ifndef BrainPhantom_h
#define BrainPhantom_h

#include "../../tests/tractography/TractographyPhantom.h"

#include <cmath>

namespace brain
{
constexpr long   NX = 128, NY = 128, NZ = 60;
constexpr double Spacing = 2.0;

/** Inside an ellipsoid: grey-matter-like tissue of FA about 0.05, crossed by white-matter bundles
 * of FA about 0.8 in every orientation: an arched band along x (a corpus callosum), two columns
 * along z (corticospinal tracts), two bands along y (longitudinal fasciculi) and two arcs in
 * sagittal planes (cingula). Outside, isotropic water. */
inline kelvix::TensorPixelType
At(long x, long y, long z)
{
  const double dx = (x - 64.0) / 60.0, dy = (y - 64.0) / 62.0, dz = (z - 30.0) / 29.0;
  if (dx * dx + dy * dy + dz * dz > 1.0)
    return phantom::Cylinder(3.0e-3, 3.0e-3, 1, 0, 0);
  // Arched band along x: its centre line rises towards the middle.
  const double arch = 36.0 + 8.0 * (1.0 - ((x - 64.0) / 48.0) * ((x - 64.0) / 48.0));
  if (std::fabs(x - 64.0) < 48.0 && std::fabs(y - 64.0) < 10.0 && std::fabs(z - arch) < 3.0)
    return phantom::Fibre(1.0, 0.0, -16.0 * (x - 64.0) / (48.0 * 48.0));
  // Columns along z.
  for (const double cx : { 40.0, 88.0 })
    if (std::fabs(x - cx) < 5.0 && std::fabs(y - 70.0) < 6.0 && z > 4 && z < 50)
      return phantom::Fibre(0.0, 0.0, 1.0);
  // Bands along y, bending gently in x.
  for (const double cx : { 26.0, 102.0 })
  {
    const double bend = cx + 6.0 * std::sin((y - 64.0) / 30.0);
    if (std::fabs(x - bend) < 4.0 && std::fabs(z - 32.0) < 4.0 && y > 14 && y < 114)
      return phantom::Fibre(6.0 / 30.0 * std::cos((y - 64.0) / 30.0), 1.0, 0.0);
  }
  // Arcs in sagittal planes: circles about (y 64, z 26) of radius 18 +- 3 voxels, above z 26.
  for (const double cx : { 56.0, 72.0 })
  {
    const double ry = y - 64.0, rz = z - 26.0, r = std::sqrt(ry * ry + rz * rz);
    if (std::fabs(x - cx) < 3.0 && std::fabs(r - 18.0) < 3.0 && rz > 0)
      return phantom::Fibre(0.0, -rz, ry);
  }
  return phantom::Cylinder(0.85e-3, 0.78e-3, 1, 0.3, 0.2);
}

inline kelvix::TensorImageType::Pointer
Make()
{
  return phantom::Volume(NX, NY, NZ, At, Spacing);
}
} // namespace brain

#endif
