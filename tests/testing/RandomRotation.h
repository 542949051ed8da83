// A rotation drawn uniformly at random, for tensors with known eigenvectors in any orientation.
#ifndef KELVIX_TESTS_TESTING_RANDOMROTATION_H
#define KELVIX_TESTS_TESTING_RANDOMROTATION_H

#include <cmath>
#include <random>

namespace kelvixtest
{
// The rotation matrix of a unit quaternion of four draws of `normal` (uniform over the rotations).
// The caller's distribution is used, so that the draws it takes follow those the caller took before.
inline void
RandomRotation(std::mt19937 & rng, std::normal_distribution<double> & normal, double R[3][3])
{
  double q[4], norm = 0;
  for (double & v : q)
  {
    v = normal(rng);
    norm += v * v;
  }
  norm = std::sqrt(norm);
  const double w = q[0] / norm, x = q[1] / norm, y = q[2] / norm, z = q[3] / norm;
  const double M[3][3] = { { 1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w) },
                           { 2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w) },
                           { 2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y) } };
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      R[r][c] = M[r][c];
}
} // namespace kelvixtest

#endif
