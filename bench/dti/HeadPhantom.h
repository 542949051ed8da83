// The synthetic head the DTI benchmarks time: 128 x 128 x 60 voxels of 1 baseline and 30 directions
// (b = 1000, Rician noise of sigma 20 on a baseline of 1000).
#ifndef KELVIX_BENCH_DTI_HEADPHANTOM_H
#define KELVIX_BENCH_DTI_HEADPHANTOM_H

#include "../../tests/dti/DTIPhantom.h"

#include <cmath>

namespace benchhead
{
inline const unsigned int Size[3] = { 128, 128, 60 };

// Brain-like: background outside an ellipsoid, a fibre bundle across it, isotropic tissue elsewhere.
inline phantom::Voxel
Head(unsigned int x, unsigned int y, unsigned int z)
{
  const double dx = (x - 64.0) / 60.0, dy = (y - 64.0) / 56.0, dz = (z - 30.0) / 28.0;
  if (dx * dx + dy * dy + dz * dz > 1.0)
    return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 0.0 };
  double       D[6];
  const double axis[3] = { 1, 0.2 * dy, 0.1 };
  if (std::fabs(y - 64.0) < 12)
    phantom::Cylinder(1.7e-3, 0.3e-3, axis, D);
  else
    phantom::Cylinder(0.8e-3, 0.7e-3, axis, D);
  return phantom::Voxel{ { D[0], D[1], D[2], D[3], D[4], D[5] }, 1000.0 };
}

// A new set of the head (the same for every call: the noise has a fixed seed).
inline itk::DWImageType::Pointer
MakeHeadSet()
{
  return phantom::MakeSet(Size, phantom::Directions(30), 1, 1000.0, Head, 20.0, 7);
}
} // namespace benchhead

#endif
