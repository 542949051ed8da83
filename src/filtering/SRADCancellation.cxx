#include "filtering/itkSRADDiffusionTensorFilter.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace itk
{
namespace SRADDetail
{
namespace
{
// s + x with the rounding error of the sum added to c (Neumaier's compensated summation).
void
CompensatedAdd(double & s, double & c, double x)
{
  const double t = s + x;
  c += std::fabs(s) >= std::fabs(x) ? (s - t) + x : (x - t) + s;
  s = t;
}
} // namespace

// q^2 where 1 + L / (4 I) nearly cancels. With the neighbours n_j of the centre I, the coefficient
// of variation is, in exact arithmetic,
//   q^2 = 4 (sum n_j^2 - 2 I^2) / (sum n_j - 2 I)^2 - 1.
// The cancellation happens where the neighbours sum to about 2 I, as on a bright line one voxel
// thick over a much darker background: two neighbours equal I, the four others lie far below it.
// Some 900 grey levels apart at Exp. constant 25 (the ratio e^-36 is lost beside 1 in double) the
// usual form divides a numerator rounded to 0 by a denominator rounded to 0. Here every term is
// exact (the voxels are floats, so their squares are exact in double) and the two sums are
// compensated: what is left after the cancellation is kept.
double
CancelledSpeckleIndex(double I, const double next[3], const double prev[3])
{
  double s1 = -2.0 * I, c1 = 0.0;
  double s2 = -2.0 * I * I, c2 = 0.0;
  for (unsigned int d = 0; d < 3; ++d)
  {
    for (const double n : { next[d], prev[d] })
    {
      CompensatedAdd(s1, c1, n);
      CompensatedAdd(s2, c2, n * n);
    }
  }
  const double a = s1 + c1;
  const double b = s2 + c2;
  if (a == 0.0)
  {
    // A true singularity: q^2 runs off to +infinity (no diffusion) or -infinity (the floor).
    return b > 0.0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  }
  return 4.0 * (b / a) / a - 1.0;
}
} // namespace SRADDetail
} // namespace itk
