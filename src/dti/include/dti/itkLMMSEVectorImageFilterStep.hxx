#ifndef itkLMMSEVectorImageFilterStep_hxx
#define itkLMMSEVectorImageFilterStep_hxx

#include "dti/itkLMMSEVectorImageFilterStep.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageScanlineIterator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace itk
{
namespace lmmse_detail
{
// The moments of a voxel are sums over its box. The box is a row of columns (the voxels that share
// x): the sums of each column of a row are made once and added up for every box that holds them,
// (2 r_x + 1) column sums a voxel instead of (2 r_x + 1)(2 r_y + 1)(2 r_z + 1) voxels.
struct ColumnSums
{
  long                      lo[3], hi[3], bstart[3], bsize[3], r[3]; // largest region, buffer, radius
  long                      firstColumn = 0;
  std::size_t               columns = 0;
  unsigned int              length = 0, N = 0, b = 0;
  std::vector<double>       S; // per column and channel: sum of the squared positive values
  std::vector<unsigned int> C; // per column and channel: how many positive values
  std::vector<double>       Q; // per column: sum of the baseline's fourth powers

  // The column sums of the row of `index` (its y and z), over the buffer `in`.
  inline void
  SumRow(const float * in, const Index<3> & index)
  {
    // Members read into locals: the stores through the counts' unsigned int pointers could otherwise
    // alias N, length and b, and reload them at every step of the inner loops.
    const unsigned int n = N, len = length, base = b;
    const long         first = firstColumn;
    const std::size_t  ncolumns = columns;
    double *           sums = S.data();
    unsigned int *     counts = C.data();
    double *           fourth = Q.data();
    std::fill(sums, sums + ncolumns * n, 0.0);
    std::fill(counts, counts + ncolumns * n, 0u);
    std::fill(fourth, fourth + ncolumns, 0.0);
    for (long dz = -r[2]; dz <= r[2]; ++dz)
    {
      const long zz = std::min(hi[2], std::max(lo[2], index[2] + dz)) - bstart[2];
      for (long dy = -r[1]; dy <= r[1]; ++dy)
      {
        const long    yy = std::min(hi[1], std::max(lo[1], index[1] + dy)) - bstart[1];
        const float * row = in + (zz * bsize[1] + yy) * bsize[0] * len;
        for (std::size_t col = 0; col < ncolumns; ++col)
        {
          const float *  p = row + (first + static_cast<long>(col) - bstart[0]) * len;
          double *       Sp = sums + col * n;
          unsigned int * cp = counts + col * n;
          // Branch-free: noisy data makes the sign test unpredictable.
          for (unsigned int k = 0; k < n; ++k)
          {
            const float v = p[k];
            const bool  positive = v > 0.0f && v <= std::numeric_limits<float>::max(); // NaN and +inf fail
            cp[k] += positive;
            Sp[k] += positive ? double(v * v) : 0.0;
          }
          const float qb = p[base] * p[base];
          fourth[col] += std::isfinite(qb) ? double(qb) * double(qb) : 0.0;
        }
      }
    }
  }

  // The sums over the box of the voxel in column `xi` of the summed row: per channel into `boxS` and
  // `boxC`, the baseline's fourth powers returned.
  inline double
  SumBox(long xi, double * boxS, unsigned int * boxC) const
  {
    const unsigned int   n = N; // a local, as in SumRow
    const long           rx = r[0], lox = lo[0], hix = hi[0], first = firstColumn;
    const double *       sums = S.data();
    const unsigned int * counts = C.data();
    const double *       fourth = Q.data();
    std::fill(boxS, boxS + n, 0.0);
    std::fill(boxC, boxC + n, 0u);
    double boxQ = 0.0;
    for (long dx = -rx; dx <= rx; ++dx)
    {
      const std::size_t    col = static_cast<std::size_t>(std::min(hix, std::max(lox, xi + dx)) - first);
      const double *       Sp = sums + col * n;
      const unsigned int * cp = counts + col * n;
      for (unsigned int k = 0; k < n; ++k)
      {
        boxS[k] += Sp[k];
        boxC[k] += cp[k];
      }
      boxQ += fourth[col];
    }
    return boxQ;
  }
};

// C w = d for C = D + r a a^T, D_jj = 4 s2 (a_j + s2) all positive and r >= 0, by Sherman-Morrison:
// C^-1 d = D^-1 d - D^-1 a (r a^T D^-1 d) / (1 + r a^T D^-1 a), the denominator at least 1. False,
// with w untouched, when the coefficient is not finite.
inline bool
ShermanMorrisonSolve(const double * d, const double * a, double r, double s2, unsigned int N, double * w)
{
  double ad = 0.0, aa = 0.0;
  for (unsigned int j = 0; j < N; ++j)
  {
    const double D = 4.0 * s2 * (a[j] + s2);
    ad += a[j] * d[j] / D;
    aa += a[j] * a[j] / D;
  }
  const double coefficient = r * ad / (1.0 + r * aa);
  if (!std::isfinite(coefficient))
  {
    return false;
  }
  for (unsigned int j = 0; j < N; ++j)
  {
    const double D = 4.0 * s2 * (a[j] + s2);
    w[j] = (d[j] - coefficient * a[j]) / D;
  }
  return true;
}

// C w = d for the same C by Gauss elimination without row exchange, a small pivot repaired by adding
// a later row. False, with w untouched, when C is singular. `C` is scratch of N*N + N doubles.
inline bool
EliminationSolve(const double * d, const double * a, double r, double s2, unsigned int N, double * w, double * C)
{
  constexpr double tiny = 2.220446049250313e-16;
  // C and the right-hand side share the scratch: row j is C[j][0..N-1]; the rhs is kept in w's
  // place only once the solve has succeeded, so it lives at the end of the scratch.
  double * rhs = C + std::size_t(N) * N;
  for (unsigned int j = 0; j < N; ++j)
  {
    for (unsigned int k = 0; k < N; ++k)
    {
      C[j * N + k] = r * a[j] * a[k];
    }
    C[j * N + j] += 4.0 * s2 * (a[j] + s2);
    rhs[j] = d[j];
  }
  for (unsigned int c = 0; c < N; ++c)
  {
    if (!(std::fabs(C[c * N + c]) > tiny))
    {
      unsigned int rr = c + 1;
      while (rr < N && !(std::fabs(C[rr * N + c]) > tiny))
      {
        ++rr;
      }
      if (rr == N)
      {
        return false;
      }
      for (unsigned int j = c; j < N; ++j)
      {
        C[c * N + j] += C[rr * N + j];
      }
      rhs[c] += rhs[rr];
    }
    if (c == N - 1)
    {
      break; // the last row is divided during back substitution
    }
    const double pivot = C[c * N + c];
    for (unsigned int j = c; j < N; ++j)
    {
      C[c * N + j] /= pivot;
    }
    rhs[c] /= pivot;
    for (unsigned int l = c + 1; l < N; ++l)
    {
      const double f = C[l * N + c];
      if (f == 0.0)
      {
        continue;
      }
      for (unsigned int j = c; j < N; ++j)
      {
        C[l * N + j] -= f * C[c * N + j];
      }
      rhs[l] -= f * rhs[c];
    }
  }
  const double last = rhs[N - 1] / C[(N - 1) * N + (N - 1)];
  if (!std::isfinite(last))
  {
    return false;
  }
  rhs[N - 1] = last;
  for (int k = int(N) - 2; k >= 0; --k)
  {
    double s = rhs[k];
    for (unsigned int j = k + 1; j < N; ++j)
    {
      s -= C[k * N + j] * rhs[j];
    }
    rhs[k] = s;
  }
  std::copy(rhs, rhs + N, w);
  return true;
}
} // namespace lmmse_detail

template<typename TInputImage, typename TOutputImage>
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::LMMSEVectorImageFilterStep()
{
  m_Radius.Fill(1);
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * input = const_cast<TInputImage *>(this->GetInput());
  if (input == nullptr)
  {
    return;
  }
  typename TInputImage::RegionType region = this->GetOutput()->GetRequestedRegion();
  region.PadByRadius(m_Radius);
  region.Crop(input->GetLargestPossibleRegion());
  input->SetRequestedRegion(region);
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  m_ExactSolveFailed = false;
  const unsigned int length = this->GetInput()->GetNumberOfComponentsPerPixel();
  if (m_Channels == 0 || m_Channels > length)
  {
    kelvixExceptionMacro(<< "Channels is " << m_Channels << " for a set of " << length << " channels");
  }
  if (m_FirstBaseline >= m_Channels)
  {
    kelvixExceptionMacro(<< "FirstBaseline " << m_FirstBaseline << " is not among the " << m_Channels
                         << " filtered channels");
  }
  if (!(m_NoiseVariance >= 0.0) || !std::isfinite(m_NoiseVariance))
  {
    kelvixExceptionMacro(<< "The noise variance must be a number of 0 or more, it is " << m_NoiseVariance);
  }
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::AfterThreadedGenerateData()
{
  if (m_ExactSolveFailed)
  {
    kelvixExceptionMacro(<< "The exact LMMSE solve failed: the local system is singular for at least one voxel");
  }
}


template<typename TInputImage, typename TOutputImage>
bool
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::ComputeInverseMatrix(const double * d,
                                                                            const double * a,
                                                                            double         r,
                                                                            double *       w,
                                                                            double *       C) const
{
  constexpr double   tiny = 2.220446049250313e-16;
  const unsigned int N = m_Channels;
  const double       s2 = m_NoiseVariance;

  // C is diagonal plus rank one, C = D + r a a^T with D_jj = 4 s2 (a_j + s2): with every D_jj
  // positive (always so with noise, a_j >= eps), Sherman-Morrison solves it exactly in O(N).
  // Only a degenerate diagonal goes through the elimination.
  bool diagonalPositive = true;
  for (unsigned int j = 0; j < N && diagonalPositive; ++j)
  {
    diagonalPositive = 4.0 * s2 * (a[j] + s2) > tiny;
  }
  if (diagonalPositive && r >= 0.0)
  {
    return lmmse_detail::ShermanMorrisonSolve(d, a, r, s2, N, w);
  }
  return lmmse_detail::EliminationSolve(d, a, r, s2, N, w, C);
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::CMMInversion(const double * d,
                                                                    const double * a,
                                                                    double         r,
                                                                    double *       w,
                                                                    unsigned int   passes,
                                                                    double *       z) const
{
  const unsigned int N = m_Channels;
  const double       s2 = m_NoiseVariance;
  const double       beta = 4.0 * s2 / r;
  double             t = beta;
  for (unsigned int k = 0; k < N; ++k)
  {
    t += a[k];
  }
  const double gamma = -1.0 / (beta * t);
  std::copy(d, d + N, z);
  for (unsigned int p = 0; p < passes; ++p)
  {
    double e = 0.0;
    for (unsigned int k = 0; k < N; ++k)
    {
      e += z[k];
    }
    // Each z[k] depends only on its own previous value and on e, so the update is in place.
    for (unsigned int k = 0; k < N; ++k)
    {
      z[k] = d[k] - beta * s2 * (z[k] / (beta * a[k]) + gamma * e);
    }
  }
  double e = 0.0;
  for (unsigned int k = 0; k < N; ++k)
  {
    e += z[k];
  }
  for (unsigned int k = 0; k < N; ++k)
  {
    w[k] = (z[k] / (beta * a[k]) + gamma * e) / r;
  }
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  const unsigned int  length = input->GetNumberOfComponentsPerPixel();
  const unsigned int  N = m_Channels;
  const auto          buffered = input->GetBufferedRegion();
  const auto          largest = input->GetLargestPossibleRegion();
  const float *       in = input->GetBufferPointer();
  float *             outBuffer = output->GetBufferPointer();

  lmmse_detail::ColumnSums sums;
  sums.length = length;
  sums.N = N;
  sums.b = m_FirstBaseline;
  for (unsigned int dim = 0; dim < 3; ++dim)
  {
    sums.lo[dim] = largest.GetIndex(dim);
    sums.hi[dim] = sums.lo[dim] + static_cast<long>(largest.GetSize(dim)) - 1;
    sums.bstart[dim] = buffered.GetIndex(dim);
    sums.bsize[dim] = static_cast<long>(buffered.GetSize(dim));
    sums.r[dim] = static_cast<long>(m_Radius[dim]);
  }
  sums.firstColumn = std::max(sums.lo[0], region.GetIndex(0) - sums.r[0]);
  const long lastColumn =
    std::min(sums.hi[0], region.GetIndex(0) + static_cast<long>(region.GetSize(0)) - 1 + sums.r[0]);
  sums.columns = static_cast<std::size_t>(std::max(0L, lastColumn - sums.firstColumn + 1));
  sums.S.resize(sums.columns * N);
  sums.C.resize(sums.columns * N);
  sums.Q.resize(sums.columns);

  // Work arrays of this work unit, reused for every voxel.
  VoxelWork work;
  work.S.resize(N);
  work.m.resize(N);
  work.d.resize(N);
  work.a.resize(N);
  work.w.resize(N);
  work.y.resize(length);
  work.c.resize(N);
  work.scratch.resize(std::size_t(N) * N + N);

  ImageScanlineIterator<TOutputImage> ot(output, region);
  while (!ot.IsAtEnd())
  {
    const auto index = ot.GetIndex();
    sums.SumRow(in, index);

    float * out = outBuffer + output->ComputeOffset(index) * length;
    for (long xi = index[0]; !ot.IsAtEndOfLine(); ++xi, ++ot, out += length)
    {
      const float * x = in + input->ComputeOffset({ { xi, index[1], index[2] } }) * length;
      // A voxel with a filtered channel that is not a finite number is passed on unchanged (the tensor
      // fit leaves it out), and its values are kept out of its neighbours' moments below.
      bool finite = true;
      for (unsigned int k = 0; k < N; ++k)
      {
        finite = finite && std::isfinite(x[k]);
      }
      if (!finite)
      {
        std::copy(x, x + length, out);
        continue;
      }
      const double Q = sums.SumBox(xi, work.S.data(), work.c.data());
      this->EstimateVoxel(x, Q, length, work);
      for (unsigned int k = 0; k < length; ++k)
      {
        out[k] = static_cast<float>(work.y[k]);
      }
    }
    ot.NextLine();
  }
}


template<typename TInputImage, typename TOutputImage>
inline void
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::EstimateVoxel(const float * x,
                                                                     double        Q,
                                                                     unsigned int  length,
                                                                     VoxelWork &   work)
{
  constexpr double   eps = 2.220446049250313e-13;
  const unsigned int N = m_Channels;
  const unsigned int b = m_FirstBaseline;
  const double       s2 = m_NoiseVariance;
  const unsigned int nmin = m_MinimumNumberOfUsedVoxelsFiltering;
  const double *     S = work.S.data();
  const unsigned *   c = work.c.data();
  double *           m = work.m.data();
  double *           d = work.d.data();
  double *           a = work.a.data();
  double *           y = work.y.data();

  double mmin = std::numeric_limits<double>::max();
  for (unsigned int k = 0; k < N; ++k)
  {
    m[k] = (c[k] >= nmin && x[k] > 0.0f) ? S[k] / c[k] : double(x[k] * x[k]);
    mmin = std::min(mmin, m[k]);
  }
  const float  xb2 = x[b] * x[b];
  const double q = (c[b] >= nmin && x[b] > 0.0f) ? Q / c[b] : double(xb2) * double(xb2);
  for (unsigned int k = 0; k < N; ++k)
  {
    d[k] = double(x[k] * x[k]) - m[k];
    a[k] = std::max(m[k] - 2.0 * s2, eps);
  }
  const double qc = std::max(q - 8.0 * s2 * (s2 + a[b]), eps);
  for (unsigned int k = 0; k < length; ++k)
  {
    y[k] = x[k];
  }

  const double K = a[b] * a[b];
  if (K <= eps)
  {
    // No usable baseline power: nothing to estimate from.
    for (unsigned int k = 0; k < N; ++k)
    {
      y[k] = m_KeepValue ? x[k] : 0.0;
    }
    return;
  }
  const double rr = (qc - K) / K;
  if (rr <= eps)
  {
    // Flat neighbourhood: the local power.
    for (unsigned int k = 0; k < N; ++k)
    {
      y[k] = a[k];
    }
  }
  else if (rr > 1000.0 || s2 <= 0.0)
  {
    // Strongly varying neighbourhood (or no noise): the voxel's own power, bias removed.
    for (unsigned int k = 0; k < N; ++k)
    {
      y[k] = a[k] + d[k];
    }
  }
  else
  {
    this->SolvePowers(rr, mmin, work);
  }
  for (unsigned int k = 0; k < N; ++k)
  {
    const float v = static_cast<float>(y[k]);
    if (v > 0.0f)
    {
      y[k] = std::sqrt(v);
    }
    else if (m_UseAbsoluteValue)
    {
      y[k] = std::sqrt(-v); // finite: v is not positive here
    }
    else
    {
      y[k] = m_KeepValue ? x[k] : 0.0f;
    }
  }
}


// The LMMSE powers y = a + rr L a of a voxel, L from the linear system (CMMInversion when every local
// power is well above the noise, the exact inverse otherwise).
template<typename TInputImage, typename TOutputImage>
inline void
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::SolvePowers(double rr, double mmin, VoxelWork & work)
{
  const unsigned int N = m_Channels;
  const double *     a = work.a.data();
  const double *     w = work.w.data();
  bool               solved = true;
  if (mmin > 5.0 * m_NoiseVariance)
  {
    this->CMMInversion(work.d.data(), a, rr, work.w.data(), 1, work.scratch.data());
  }
  else
  {
    solved = this->ComputeInverseMatrix(work.d.data(), a, rr, work.w.data(), work.scratch.data());
  }
  double L = 0.0;
  for (unsigned int k = 0; k < N; ++k)
  {
    L += w[k] * a[k];
  }
  if (!solved || !std::isfinite(L))
  {
    // The output of this voxel would be meaningless: the pass reports it as a failure.
    m_ExactSolveFailed.store(true, std::memory_order_relaxed);
    L = 0.0;
  }
  for (unsigned int k = 0; k < N; ++k)
  {
    work.y[k] = a[k] + rr * L * a[k];
  }
}


template<typename TInputImage, typename TOutputImage>
void
LMMSEVectorImageFilterStep<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Radius: " << m_Radius << std::endl;
  os << indent << "Channels: " << m_Channels << std::endl;
  os << indent << "UseAbsoluteValue: " << m_UseAbsoluteValue << std::endl;
  os << indent << "KeepValue: " << m_KeepValue << std::endl;
  os << indent << "NoiseVariance: " << m_NoiseVariance << std::endl;
  os << indent << "MinimumNumberOfUsedVoxelsFiltering: " << m_MinimumNumberOfUsedVoxelsFiltering << std::endl;
}
} // namespace itk

#endif
