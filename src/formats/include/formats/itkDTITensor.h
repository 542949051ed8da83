#ifndef itkDTITensor_h
#define itkDTITensor_h

#include "itkDefaultConvertPixelTraits.h"
#include "itkFixedArray.h"
#include "itkImageIOBase.h"
#include "itkMatrix.h"
#include "itkNumericTraits.h"

#include <algorithm>
#include <cmath>

namespace itk
{
/** \class DTITensor
 * \brief Symmetric 3x3 diffusion tensor stored as its six distinct components.
 *
 * Component order, fixed for every file, filter and module: 0 xx, 1 xy, 2 xz, 3 yy, 4 yz, 5 zz.
 * The eigen-system is closed form (roots of the characteristic cubic, eigenvectors from 2x2
 * minors), without iteration or allocation, because it runs per voxel and per fibre point.
 * Eigenvalues come in DECREASING order (index 0 the largest), unlike
 * itk::SymmetricEigenAnalysis, which sorts ascending. Eigenvector j is column j of the matrix.
 *
 * The arithmetic after reading the float components is double precision throughout: the roots of
 * the cubic are ill-conditioned near repeated eigenvalues (an error e in the coefficients moves a
 * double root by about sqrt(e)), so single-precision coefficients would cost about 3e-4 relative.
 */
template<typename TComponent = float>
class ITK_TEMPLATE_EXPORT DTITensor : public FixedArray<TComponent, 6>
{
public:
  using Self = DTITensor;
  using Superclass = FixedArray<TComponent, 6>;
  using ValueType = TComponent;
  using ComponentType = TComponent;
  using EigenValuesArrayType = FixedArray<double, 3>;
  using EigenVectorsMatrixType = Matrix<double, 3, 3>;

  static constexpr unsigned int Length = 6;

  DTITensor() = default;
  DTITensor(const Superclass & r)
      : Superclass(r)
  {}
  /** All six components set to `r`. */
  explicit DTITensor(const ComponentType & r) { this->Fill(r); }
  DTITensor(const ComponentType r[6])
      : Superclass(r)
  {}
  DTITensor(ComponentType xx, ComponentType xy, ComponentType xz, ComponentType yy, ComponentType yz, ComponentType zz)
  {
    (*this)[0] = xx;
    (*this)[1] = xy;
    (*this)[2] = xz;
    (*this)[3] = yy;
    (*this)[4] = yz;
    (*this)[5] = zz;
  }

  static constexpr unsigned int
  GetNumberOfComponents()
  {
    return 6;
  }
  ComponentType
  GetNthComponent(int c) const
  {
    return (*this)[c];
  }
  void
  SetNthComponent(int c, const ComponentType & v)
  {
    (*this)[c] = v;
  }

  /** The three eigenvalues, decreasing. */
  void
  ComputeEigenValues(EigenValuesArrayType & values) const;

  /** Writes into v a unit eigenvector for the eigenvalue `lambda` (normally one returned by
   * ComputeEigenValues). Always writes a unit vector: when the eigenvalue is repeated any vector
   * of its eigenspace is returned. */
  void
  ComputeEigenVector(double lambda, double * v) const;

  /** Eigenvalues (decreasing) and an orthonormal, right-handed matrix whose column j is the
   * eigenvector of value j. */
  void
  ComputeEigenSystem(EigenValuesArrayType & values, EigenVectorsMatrixType & vectors) const;

  /** Fractional anisotropy in [0, 1]; 0 for tensors whose squared norm is at most 1e-10. */
  double
  GetFractionalAnisotropy() const;
};


template<typename T>
void
DTITensor<T>::ComputeEigenValues(EigenValuesArrayType & values) const
{
  // The cubic is solved for the deviatoric part T - mu I (mu the mean of the diagonal): the
  // coefficients then scale with the spread of the eigenvalues rather than with their size, so a
  // tensor whose eigenvalues are large but close (typical of nearly isotropic tissue) loses no
  // accuracy to cancellation. The mean is added back at the end.
  const double mu = (double((*this)[0]) + double((*this)[3]) + double((*this)[5])) / 3.0;
  const double xx = (*this)[0] - mu, xy = (*this)[1], xz = (*this)[2];
  const double yy = (*this)[3] - mu, yz = (*this)[4], zz = (*this)[5] - mu;

  // Characteristic cubic lambda^3 + b lambda + c = 0 (the quadratic term, minus the trace,
  // vanishes), with its discriminant-like D = 12 b^3 + 81 c^2 and m = -108 c.
  const double b = (xx * yy + xx * zz + yy * zz) - (xy * xy + xz * xz + yz * yz);
  const double c = (yy * xz * xz + zz * xy * xy + xx * yz * yz) + (-xx * yy * zz - 2.0 * xy * xz * yz);
  const double D = 12.0 * b * b * b + 81.0 * c * c;
  const double p = b;
  const double m = -108.0 * c;
  const double a3 = -mu; // roots are shifted back by the mean: lambda = root - a3

  double l0, l1, l2;
  if (D >= 0.0)
  {
    // One real root and a pair taken as equal: for a symmetric tensor D is never positive but
    // for rounding, so this is the repeated-eigenvalue case. Of the two Cardano terms take the
    // cube root of the larger one and obtain the other from their product -12p; this avoids the
    // cancellation of m - 12 sqrt(D).
    const double s = m + std::copysign(12.0 * std::sqrt(D), m);
    const double k = std::cbrt(s);
    // k vanishes only together with p (triple root).
    const double r = (k != 0.0) ? k / 6.0 - 2.0 * p / k : 0.0;
    l0 = r - a3;
    l1 = l2 = -0.5 * r - a3;
  }
  else
  {
    // Three distinct real roots: trigonometric form of the complex cube root of m + iy.
    const double y = 12.0 * std::sqrt(-D);
    const double phi = std::atan2(y, m) / 3.0; // direction angle of (m, y), y > 0
    const double rho = std::pow(y * y + m * m, 1.0 / 6.0);
    const double cphi = std::cos(phi);
    const double sphi = std::sin(phi);
    const double r = rho * cphi / 6.0 - 2.0 * p * cphi / rho;
    const double B = rho * sphi * 0.144337567297406 - 1.732050807568877 * sphi * p / rho;
    l0 = r - a3;
    l1 = -0.5 * r - B - a3;
    l2 = -0.5 * r + B - a3;
  }

  if (l2 > l0)
  {
    std::swap(l0, l2);
  }
  if (l1 > l0)
  {
    std::swap(l0, l1);
  }
  if (l2 > l1)
  {
    std::swap(l1, l2);
  }
  values[0] = l0;
  values[1] = l1;
  values[2] = l2;
}


namespace DTITensorDetail
{
constexpr int EigenRowPairs[3][2] = { { 0, 1 }, { 0, 2 }, { 1, 2 } };
constexpr int EigenColumnPairs[3][3] = { { 0, 1, 2 }, { 0, 2, 1 }, { 1, 2, 0 } }; // c1, c2, third

// The eigenvector is orthogonal to the rows of M = D - lambda I: solve the 2x2 system of two rows
// with the third component fixed at 1, using the first minor that is clearly non-singular (above
// eps). False when no minor passes.
inline bool
EigenVectorFromMinors(const double M[3][3], double eps, double * v)
{
  for (const auto & rp : EigenRowPairs)
  {
    const int r1 = rp[0], r2 = rp[1];
    for (const auto & cp : EigenColumnPairs)
    {
      const int    c1 = cp[0], c2 = cp[1], k = cp[2];
      const double det = M[r1][c1] * M[r2][c2] - M[r2][c1] * M[r1][c2];
      if (std::fabs(det) > eps)
      {
        double w[3];
        w[k] = 1.0;
        w[c1] = (M[r2][c2] * (-M[r1][k]) - M[r1][c2] * (-M[r2][k])) / det;
        w[c2] = (M[r1][c1] * (-M[r2][k]) - M[r2][c1] * (-M[r1][k])) / det;
        const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        v[0] = w[0] / n;
        v[1] = w[1] / n;
        v[2] = w[2] / n;
        return true;
      }
    }
  }
  return false;
}

// No minor passed (eigenvalues close relative to the trace, or repeated): the largest cross
// product of two rows of M is the best-conditioned direction orthogonal to the row space.
inline void
EigenVectorFromRowProducts(const double M[3][3], double * v)
{
  double best[3] = { 0.0, 0.0, 0.0 };
  double bestNorm = 0.0;
  for (const auto & rp : EigenRowPairs)
  {
    const double * p = M[rp[0]];
    const double * q = M[rp[1]];
    const double   w[3] = { p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0] };
    const double   n = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (n > bestNorm)
    {
      bestNorm = n;
      std::copy(w, w + 3, best);
    }
  }
  if (!(bestNorm > 0.0))
  {
    // Rank at most one: the eigenvalue is (at least) double; any unit vector orthogonal to the
    // largest row spans part of its eigenspace. A zero M (triple eigenvalue) gives the x axis.
    int    rowMax = 0;
    double rowNorm = 0.0;
    for (int r = 0; r < 3; ++r)
    {
      const double n = M[r][0] * M[r][0] + M[r][1] * M[r][1] + M[r][2] * M[r][2];
      if (n > rowNorm)
      {
        rowNorm = n;
        rowMax = r;
      }
    }
    if (!(rowNorm > 0.0))
    {
      v[0] = 1.0;
      v[1] = 0.0;
      v[2] = 0.0;
      return;
    }
    const double * p = M[rowMax];
    // Cross with the axis least aligned with the row.
    int axis = 0;
    if (std::fabs(p[1]) < std::fabs(p[axis]))
    {
      axis = 1;
    }
    if (std::fabs(p[2]) < std::fabs(p[axis]))
    {
      axis = 2;
    }
    double e[3] = { 0.0, 0.0, 0.0 };
    e[axis] = 1.0;
    best[0] = p[1] * e[2] - p[2] * e[1];
    best[1] = p[2] * e[0] - p[0] * e[2];
    best[2] = p[0] * e[1] - p[1] * e[0];
    bestNorm = best[0] * best[0] + best[1] * best[1] + best[2] * best[2];
  }
  // Same sign convention as the minor path: the largest component is positive.
  int k = 0;
  if (std::fabs(best[1]) > std::fabs(best[k]))
  {
    k = 1;
  }
  if (std::fabs(best[2]) > std::fabs(best[k]))
  {
    k = 2;
  }
  const double n = std::copysign(std::sqrt(bestNorm), best[k]);
  v[0] = best[0] / n;
  v[1] = best[1] / n;
  v[2] = best[2] / n;
}
} // namespace DTITensorDetail

template<typename T>
void
DTITensor<T>::ComputeEigenVector(double lambda, double * v) const
{
  const double M[3][3] = { { double((*this)[0]) - lambda, double((*this)[1]), double((*this)[2]) },
                           { double((*this)[1]), double((*this)[3]) - lambda, double((*this)[4]) },
                           { double((*this)[2]), double((*this)[4]), double((*this)[5]) - lambda } };
  const double t = double((*this)[0]) + double((*this)[3]) + double((*this)[5]);
  // Minors below this (relative to the trace) are too small to trust.
  const double eps = 0.001 * t * t;

  if (!DTITensorDetail::EigenVectorFromMinors(M, eps, v))
  {
    DTITensorDetail::EigenVectorFromRowProducts(M, v);
  }
}


template<typename T>
void
DTITensor<T>::ComputeEigenSystem(EigenValuesArrayType & values, EigenVectorsMatrixType & V) const
{
  this->ComputeEigenValues(values);

  // Neighbours closer than this are one repeated eigenvalue: the closed-form roots carry about
  // sqrt(machine epsilon) relative error there, so their separate eigenvectors would be noise.
  const double scale = std::max(std::fabs(values[0]), std::fabs(values[2]));
  const double tol = std::max(1e-10, 1e-7 * scale);
  const bool   equal01 = std::fabs(values[1] - values[0]) < tol;
  const bool   equal12 = std::fabs(values[2] - values[1]) < tol;
  const int    n = 1 + (equal01 ? 0 : 1) + (equal12 ? 0 : 1);

  auto setColumn = [&V](int j, const double * c) {
    V[0][j] = c[0];
    V[1][j] = c[1];
    V[2][j] = c[2];
  };
  auto cross = [](const double * p, const double * q, double * w) {
    w[0] = p[1] * q[2] - p[2] * q[1];
    w[1] = p[2] * q[0] - p[0] * q[2];
    w[2] = p[0] * q[1] - p[1] * q[0];
  };

  if (n == 1)
  {
    V.SetIdentity();
    return;
  }
  if (n == 3)
  {
    double c0[3], c1[3], c2[3];
    this->ComputeEigenVector(values[0], c0);
    this->ComputeEigenVector(values[1], c1);
    // Keep the basis orthonormal when the two computed vectors are not exactly orthogonal
    // (close eigenvalues): remove from column 1 its part along column 0.
    const double d = c0[0] * c1[0] + c0[1] * c1[1] + c0[2] * c1[2];
    double       w[3] = { c1[0] - d * c0[0], c1[1] - d * c0[1], c1[2] - d * c0[2] };
    const double wn = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (wn > 1e-6)
    {
      c1[0] = w[0] / wn;
      c1[1] = w[1] / wn;
      c1[2] = w[2] / wn;
      cross(c0, c1, c2);
      setColumn(0, c0);
      setColumn(1, c1);
      setColumn(2, c2);
      return;
    }
    // Both columns came out parallel: only the largest value's vector is trusted, and the
    // construction of the two-value case completes the basis (treating 1 and 2 as a pair).
  }

  // Two distinct values: d is the single one, e and f span the plane of the repeated one.
  int d, e, f;
  if (n == 2 && equal01)
  {
    d = 2;
    e = 0;
    f = 1;
  }
  else
  {
    d = 0;
    e = 1;
    f = 2;
  }
  double u[3], ce[3], cf[3];
  this->ComputeEigenVector(values[d], u);
  const double h = std::sqrt(u[0] * u[0] + u[1] * u[1]);
  if (h > 1e-10)
  {
    ce[0] = u[1] / h;
    ce[1] = -u[0] / h;
    ce[2] = 0.0;
    cross(u, ce, cf);
  }
  else
  {
    ce[0] = 1.0;
    ce[1] = 0.0;
    ce[2] = 0.0;
    cf[0] = 0.0;
    cf[1] = 1.0;
    cf[2] = 0.0;
  }
  setColumn(d, u);
  setColumn(e, ce);
  setColumn(f, cf);
}


template<typename T>
double
DTITensor<T>::GetFractionalAnisotropy() const
{
  const double xx = (*this)[0], xy = (*this)[1], xz = (*this)[2];
  const double yy = (*this)[3], yz = (*this)[4], zz = (*this)[5];
  const double S = xx * xx + yy * yy + zz * zz + 2.0 * (xy * xy + xz * xz + yz * yz);
  if (!(S > 1e-10))
  {
    return 0.0;
  }
  const double t = xx + yy + zz;
  // Rounding may push the ratio a hair outside [0, 1]; the square root must not see a negative.
  const double ratio = (3.0 * S - t * t) / (2.0 * S);
  return std::sqrt(std::min(1.0, std::max(0.0, ratio)));
}


/** Pixel traits the toolkit needs to allocate, convert, read, write and export tensor images:
 * six components of the component type. */
template<typename T>
class DefaultConvertPixelTraits<DTITensor<T>>
{
public:
  using TargetType = DTITensor<T>;
  using ComponentType = T;
  static unsigned int
  GetNumberOfComponents()
  {
    return 6;
  }
  static unsigned int
  GetNumberOfComponents(const TargetType &)
  {
    return 6;
  }
  static void
  SetNthComponent(int i, TargetType & pixel, const ComponentType & v)
  {
    pixel[i] = v;
  }
  static ComponentType
  GetNthComponent(int i, const TargetType & pixel)
  {
    return pixel[i];
  }
  static ComponentType
  GetScalarValue(const TargetType & pixel)
  {
    return pixel[0];
  }
};


template<typename T>
class NumericTraits<DTITensor<T>>
{
private:
  using ElementAbsType = typename NumericTraits<T>::AbsType;
  using ElementAccumulateType = typename NumericTraits<T>::AccumulateType;
  using ElementFloatType = typename NumericTraits<T>::FloatType;
  using ElementPrintType = typename NumericTraits<T>::PrintType;
  using ElementRealType = typename NumericTraits<T>::RealType;

public:
  using ValueType = T;
  using Self = DTITensor<T>;
  using AbsType = DTITensor<ElementAbsType>;
  using AccumulateType = DTITensor<ElementAccumulateType>;
  using FloatType = DTITensor<ElementFloatType>;
  using PrintType = DTITensor<ElementPrintType>;
  using RealType = DTITensor<ElementRealType>;
  using ScalarRealType = ElementRealType;
  using MeasurementVectorType = Self;

  static const Self
  max(const Self &)
  {
    return Self(NumericTraits<T>::max());
  }
  static const Self
  min(const Self &)
  {
    return Self(NumericTraits<T>::min());
  }
  static const Self
  NonpositiveMin(const Self &)
  {
    return Self(NumericTraits<T>::NonpositiveMin());
  }
  static const Self
  ZeroValue(const Self &)
  {
    return Self(NumericTraits<T>::ZeroValue());
  }
  static const Self
  OneValue(const Self &)
  {
    return Self(NumericTraits<T>::OneValue());
  }
  static const Self
  max()
  {
    return Self(NumericTraits<T>::max());
  }
  static const Self
  min()
  {
    return Self(NumericTraits<T>::min());
  }
  static const Self
  NonpositiveMin()
  {
    return Self(NumericTraits<T>::NonpositiveMin());
  }
  static const Self
  ZeroValue()
  {
    return Self(NumericTraits<T>::ZeroValue());
  }
  static const Self
  OneValue()
  {
    return Self(NumericTraits<T>::OneValue());
  }

  static constexpr bool IsSigned = NumericTraits<ValueType>::IsSigned;
  static constexpr bool IsInteger = NumericTraits<ValueType>::IsInteger;
  static constexpr bool IsComplex = NumericTraits<ValueType>::IsComplex;

  /** The length is fixed: any size but 6 throws. */
  static void
  SetLength(Self & m, const unsigned int s)
  {
    if (s != 6)
    {
      itkGenericExceptionMacro(<< "Cannot set the size of a DTITensor to anything other than 6.");
    }
    m.Fill(NumericTraits<T>::ZeroValue());
  }
  static unsigned int
  GetLength(const Self &)
  {
    return 6;
  }
  static unsigned int
  GetLength()
  {
    return 6;
  }
  static void
  AssignToArray(const Self & v, MeasurementVectorType & mv)
  {
    mv = v;
  }
  template<typename TArray>
  static void
  AssignToArray(const Self & v, TArray & mv)
  {
    for (unsigned int i = 0; i < 6; ++i)
    {
      mv[i] = v[i];
    }
  }
};


/** Writers describe a tensor image as six components of a diffusion tensor, in the same
 * upper-triangle order as the toolkit's own DiffusionTensor3D. */
template<>
inline void
ImageIOBase::SetPixelTypeInfo(const DTITensor<float> *)
{
  this->SetNumberOfComponents(6);
  this->SetPixelType(IOPixelEnum::DIFFUSIONTENSOR3D);
  this->SetComponentType(IOComponentEnum::FLOAT);
}
template<>
inline void
ImageIOBase::SetPixelTypeInfo(const DTITensor<double> *)
{
  this->SetNumberOfComponents(6);
  this->SetPixelType(IOPixelEnum::DIFFUSIONTENSOR3D);
  this->SetComponentType(IOComponentEnum::DOUBLE);
}
} // namespace itk

#endif
