/*
 * Computes scalar measures of a diffusion tensor's three eigenvalues, fixes negative eigenvalues,
 * maps colours to an index and measures the angle between eigenvectors. The anisotropy and shape
 * measures share Deviation and the denominator guard G. The eigen path runs from TeemEigenSolver
 * through EigenSystemSorted to CalcAngularDifference. The fixes and the linear, planar and
 * spherical measures take l[0] as the largest eigenvalue and l[2] as the smallest, and none of
 * them sorts its input.
 */
#include "dti/DTMath.h"

#include <teem/ten.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double Guard = 1e-14;

// Any denominator below 1e-14, zero and negatives included, is raised by 1e-14, so all-zero
// eigenvalues give 0 instead of a division by zero.
inline double
G(double x)
{
  // NaN is kept: it compares false and passes through.
  return (x < Guard) ? x + Guard : x;
}

inline double
Deviation(const double l[3])
{
  // Sum of squared pairwise differences; it is 0 when all three values are equal.
  return (l[0] - l[1]) * (l[0] - l[1]) + (l[1] - l[2]) * (l[1] - l[2]) + (l[0] - l[2]) * (l[0] - l[2]);
}
} // namespace

double
DTMath::FractionalAnisotropy(const double l[3])
{
  // 0.70710678 is about 1/√2. Example: {1,0,0} gives Deviation 2, then 0.707*1.414/1 = 1; {1,1,1}
  // gives 0.
  return 0.70710678 * std::sqrt(Deviation(l)) / G(std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]));
}

double
DTMath::RelativeAnisotropy(const double l[3])
{
  // The same numerator as FA, divided by the trace. Example: {2,1,1} gives 1/4 = 0.25.
  return 0.70710678 * std::sqrt(Deviation(l)) / G(Trace(l));
}

double
DTMath::Trace(const double l[3])
{
  return l[0] + l[1] + l[2];
}

double
DTMath::Trace(const double m[3][3])
{
  return m[0][0] + m[1][1] + m[2][2];
}

double
DTMath::LinearMeasure(const double l[3])
{
  return (l[0] - l[1]) / G(l[0]);
}

double
DTMath::PlanarMeasure(const double l[3])
{
  return 2.0 * (l[1] - l[2]) / G(Trace(l));
}

double
DTMath::SphericalMeasure(const double l[3])
{
  return 3.0 * l[2] / G(Trace(l));
}

double
DTMath::Mode(const double l[3])
{
  const double m = Trace(l) / 3.0;
  // s is the population standard deviation of the three eigenvalues.
  const double s = std::sqrt(((l[0] - m) * (l[0] - m) + (l[1] - m) * (l[1] - m) + (l[2] - m) * (l[2] - m)) / 3.0);
  // Example: {1,0,0} has m=1/3 and s=√(2/9), so the denominator 27s³ ≈ 2.828 matches the numerator
  // √2*1*2*1, giving 1. Equal eigenvalues give a numerator of 0 over G(0), so 0.
  return 1.4142135623730951 * (l[0] + l[1] - 2.0 * l[2]) * (2.0 * l[0] - l[1] - l[2]) * (l[0] - 2.0 * l[1] + l[2]) /
         (27.0 * G(s * s * s));
}

int
DTMath::FixNegativeEigenvaluesMethod(double l[3])
{
  const bool n1 = l[0] < 0.0, n2 = l[1] < 0.0, n3 = l[2] < 0.0;
  // Only these three sign patterns are handled. A negative l[0] or l[1] with a non-negative l[2]
  // is returned unchanged.
  if (n1 && n2 && n3)
  {
    l[0] = l[1] = l[2] = 0.0;
  }
  else if (n2 && n3)
  {
    // Example: {3,-1,-1} becomes {2,0,0}, while {0.5,-2,-2} would give -1.5 and is floored to
    // {0,0,0}.
    l[0] = std::max(0.0, l[0] + (l[1] + l[2]) * 0.5);
    l[1] = l[2] = 0.0;
  }
  else if (n3)
  {
    // Only the smallest is negative: it is set to 0 and the others are left as they are.
    l[2] = 0.0;
  }
  // Returns 0 whichever branch ran.
  return 0;
}

int
DTMath::FixNegativeEigenvaluesMethod2(double l[3])
{
  if (l[0] < 0.0 && l[1] < 0.0 && l[2] < 0.0)
  {
    l[0] = l[1] = l[2] = 0.0;
    return 0;
  }
  for (int k = 1; k < 3; ++k)
  {
    if (l[k] < 0.0)
    {
      // The loop starts at 1, so l[0] is never changed. Example: {2,-0.5,0.1} gives l[1] =
      // 0.2*0.5*2 = 0.2.
      l[k] = 0.2 * std::fabs(l[k]) * l[0];
    }
  }
  return 0;
}

void
DTMath::RGBToIndex(double r, double g, double b, double & index)
{
  // Unlike Grey in ColorOrientationIndex.cxx, this test has no finiteness check.
  if (std::fabs(r - g) < 1e-5 && std::fabs(r - b) < 1e-5)
  {
    index = 0.0;
    return;
  }
  enum Channel
  {
    R,
    Gc,
    B
  };
  // Ties prefer r over g, and r or g over b.
  Channel minChannel = (g < r) ? Gc : R;
  double  minValue = (g < r) ? g : r;
  if (b < minValue)
  {
    minChannel = B;
    minValue = b;
  }
  const double rs = r - minValue, gs = g - minValue, bs = b - minValue;
  // g is taken only when strictly above r, and b only when strictly above both.
  Channel      maxChannel = (gs > rs) ? Gc : R;
  double       maxValue = (gs > rs) ? gs : rs;
  if (bs > maxValue)
  {
    maxChannel = B;
    maxValue = bs;
  }
  const double Rn = rs / maxValue, Gn = gs / maxValue, Bn = bs / maxValue;
  double       value = 0.0;
  if (maxChannel == B)
  {
    value = (minChannel == R) ? 42.0 * Gn : 42.0 + 42.0 * Rn;
  }
  else if (maxChannel == Gc)
  {
    value = (minChannel == B) ? 84.0 + 42.0 * (1.0 - Rn) : 126.0 + 42.0 * Bn;
  }
  else
  {
    value = (minChannel == Gc) ? 168.0 + 42.0 * (1.0 - Bn) : 210.0 + 42.0 * (1.0 - Gn);
  }
  // 0.00390625 is 1/256. For r=1, g=0.5, b=0 this gives 231/256 ≈ 0.902, where
  // ColorOrientationIndex gives 189/256, so the two scales are not interchangeable.
  index = value * 0.00390625;
}

int
DTMath::IsNullTensor(const double * t)
{
  if (t == nullptr)
  {
    return 1;
  }
  for (int i = 0; i < 9; ++i)
  {
    // A NaN compares unequal to 0.0, so a tensor holding one counts as non-null; all nine elements
    // are read.
    if (!(t[i] == 0.0))
    {
      return 0;
    }
  }
  return 1;
}

int
DTMath::TeemEigenSolver(double ** m, double evals[3], double ** evecs)
{
  // Element 0 is the confidence, which the solver does not read; it is set all the same.
  const double ten[7] = { 1.0, m[0][0], m[0][1], m[0][2], m[1][1], m[1][2], m[2][2] };
  double       values[3] = { 0.0, 0.0, 0.0 };
  double       vectors[9];
  // Only the upper triangle of m is passed, so its lower entries are ignored and m is read as
  // symmetric. Vectors are requested only when evecs is given.
  const int    roots = tenEigensolve_d(values, evecs ? vectors : nullptr, ten);
  std::copy(values, values + 3, evals);
  if (evecs)
  {
    // Teem gives eigenvector j as the j-th consecutive triple; it goes into column j.
    for (int j = 0; j < 3; ++j)
    {
      for (int i = 0; i < 3; ++i)
      {
        evecs[i][j] = vectors[3 * j + i];
      }
    }
  }
  return roots;
}

int
DTMath::EigenSystemSorted(const double * t, double evecs9[9], double evals[3])
{
  double    rows[3][3] = { { t[0], t[1], t[2] }, { t[3], t[4], t[5] }, { t[6], t[7], t[8] } };
  double    vrows[3][3];
  double *  m[3] = { rows[0], rows[1], rows[2] };
  double *  v[3] = { vrows[0], vrows[1], vrows[2] };
  const int roots = TeemEigenSolver(m, evals, v);
  // When the solver finds no roots, evecs9 is left unwritten.
  if (roots == 0)
  {
    return roots;
  }
  for (int k = 0; k < 3; ++k)
  {
    if (evals[k] < 0.0)
    {
      // The eigenvalue is made positive and its vector, column k, is negated along with it.
      evals[k] = -evals[k];
      for (int i = 0; i < 3; ++i)
      {
        vrows[i][k] = -vrows[i][k];
      }
    }
  }
  for (int j = 0; j < 3; ++j)
  {
    for (int i = 0; i < 3; ++i)
    {
      evecs9[3 * j + i] = vrows[i][j];
    }
  }
  // The absolute values are sorted; the vectors stay in the solver's (signed) order.
  if (evals[1] > evals[0])
  {
    std::swap(evals[0], evals[1]);
  }
  if (evals[2] > evals[1])
  {
    std::swap(evals[1], evals[2]);
  }
  if (evals[1] > evals[0])
  {
    std::swap(evals[0], evals[1]);
  }
  return roots;
}

double
DTMath::CalcAngularDifference(unsigned int n, const double * a, const double * b)
{
  // Null tensors and n outside 1..3 give 0, the same value as parallel directions.
  if (IsNullTensor(a) || IsNullTensor(b) || n < 1 || n > 3)
  {
    return 0.0;
  }
  double va[9], vb[9], la[3], lb[3];
  if (EigenSystemSorted(a, va, la) == 0 || EigenSystemSorted(b, vb, lb) == 0)
  {
    return 0.0;
  }
  // n picks triple n-1 of evecs9.
  const int k = 3 * int(n - 1);
  double    d = va[k] * vb[k] + va[k + 1] * vb[k + 1] + va[k + 2] * vb[k + 2];
  // Clamping keeps rounding from pushing the dot product past ±1, where acos returns NaN. The
  // result is in radians from 0 to π, and opposite vectors give π.
  d = std::min(1.0, std::max(-1.0, d));
  return std::acos(d);
}

double
DTMath::AngularDifference(const double * a, const double * b)
{
  return CalcAngularDifference(1, a, b);
}
