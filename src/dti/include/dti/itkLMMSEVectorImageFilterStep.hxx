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
  // positive (always so with noise, a_j >= eps), Sherman-Morrison solves it exactly in O(N),
  // C^-1 d = D^-1 d - D^-1 a (r a^T D^-1 d) / (1 + r a^T D^-1 a), the denominator at least 1.
  // Only a degenerate diagonal goes through the elimination below.
  bool diagonalPositive = true;
  for (unsigned int j = 0; j < N && diagonalPositive; ++j)
  {
    diagonalPositive = 4.0 * s2 * (a[j] + s2) > tiny;
  }
  if (diagonalPositive && r >= 0.0)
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
  constexpr double    eps = 2.220446049250313e-13;
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  const unsigned int  length = input->GetNumberOfComponentsPerPixel();
  const unsigned int  N = m_Channels;
  const unsigned int  b = m_FirstBaseline;
  const double        s2 = m_NoiseVariance;
  const unsigned int  nmin = m_MinimumNumberOfUsedVoxelsFiltering;
  const auto          buffered = input->GetBufferedRegion();
  const auto          largest = input->GetLargestPossibleRegion();
  const float *       in = input->GetBufferPointer();
  float *             outBuffer = output->GetBufferPointer();

  long lo[3], hi[3], bstart[3], bsize[3], r[3];
  for (unsigned int dim = 0; dim < 3; ++dim)
  {
    lo[dim] = largest.GetIndex(dim);
    hi[dim] = lo[dim] + static_cast<long>(largest.GetSize(dim)) - 1;
    bstart[dim] = buffered.GetIndex(dim);
    bsize[dim] = static_cast<long>(buffered.GetSize(dim));
    r[dim] = static_cast<long>(m_Radius[dim]);
  }

  // Work arrays of this work unit, reused for every voxel.
  std::vector<double>       S(N), m(N), d(N), a(N), w(N), y(length);
  std::vector<unsigned int> c(N);
  std::vector<double>       scratch(std::size_t(N) * N + N);

  // The moments of a voxel are sums over its box. The box is a row of columns (the voxels that share
  // x): the sums of each column of a row are made once and added up for every box that holds them,
  // (2 r_x + 1) column sums a voxel instead of (2 r_x + 1)(2 r_y + 1)(2 r_z + 1) voxels.
  const long        firstColumn = std::max(lo[0], region.GetIndex(0) - r[0]);
  const long        lastColumn = std::min(hi[0], region.GetIndex(0) + static_cast<long>(region.GetSize(0)) - 1 + r[0]);
  const std::size_t columns = static_cast<std::size_t>(std::max(0L, lastColumn - firstColumn + 1));
  std::vector<double>       columnS(columns * N);
  std::vector<unsigned int> columnC(columns * N);
  std::vector<double>       columnQ(columns);

  ImageScanlineIterator<TOutputImage> ot(output, region);
  while (!ot.IsAtEnd())
  {
    const auto index = ot.GetIndex();
    std::fill(columnS.begin(), columnS.end(), 0.0);
    std::fill(columnC.begin(), columnC.end(), 0u);
    std::fill(columnQ.begin(), columnQ.end(), 0.0);
    for (long dz = -r[2]; dz <= r[2]; ++dz)
    {
      const long zz = std::min(hi[2], std::max(lo[2], index[2] + dz)) - bstart[2];
      for (long dy = -r[1]; dy <= r[1]; ++dy)
      {
        const long    yy = std::min(hi[1], std::max(lo[1], index[1] + dy)) - bstart[1];
        const float * row = in + (zz * bsize[1] + yy) * bsize[0] * length;
        for (std::size_t col = 0; col < columns; ++col)
        {
          const float *  p = row + (firstColumn + static_cast<long>(col) - bstart[0]) * length;
          double *       Sp = columnS.data() + col * N;
          unsigned int * cp = columnC.data() + col * N;
          // Branch-free: noisy data makes the sign test unpredictable.
          for (unsigned int k = 0; k < N; ++k)
          {
            const float v = p[k];
            const bool  positive = v > 0.0f && v <= std::numeric_limits<float>::max(); // NaN and +inf fail
            cp[k] += positive;
            Sp[k] += positive ? double(v * v) : 0.0;
          }
          const float qb = p[b] * p[b];
          columnQ[col] += std::isfinite(qb) ? double(qb) * double(qb) : 0.0;
        }
      }
    }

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

      std::fill(S.begin(), S.end(), 0.0);
      std::fill(c.begin(), c.end(), 0u);
      double Q = 0.0;
      for (long dx = -r[0]; dx <= r[0]; ++dx)
      {
        const std::size_t    col = static_cast<std::size_t>(std::min(hi[0], std::max(lo[0], xi + dx)) - firstColumn);
        const double *       Sp = columnS.data() + col * N;
        const unsigned int * cp = columnC.data() + col * N;
        for (unsigned int k = 0; k < N; ++k)
        {
          S[k] += Sp[k];
          c[k] += cp[k];
        }
        Q += columnQ[col];
      }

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
      }
      else
      {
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
          bool solved = true;
          if (mmin > 5.0 * s2)
          {
            this->CMMInversion(d.data(), a.data(), rr, w.data(), 1, scratch.data());
          }
          else
          {
            solved = this->ComputeInverseMatrix(d.data(), a.data(), rr, w.data(), scratch.data());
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
            y[k] = a[k] + rr * L * a[k];
          }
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
      for (unsigned int k = 0; k < length; ++k)
      {
        out[k] = static_cast<float>(y[k]);
      }
    }
    ot.NextLine();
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
