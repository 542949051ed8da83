/*
 * Two voxel-wise steps of the local-correlation demons. ComputeLCCFilter turns F, M' and the five
 * local means into rho and f per voxel and sums rho per work unit; AfterThreadedGenerateData then
 * turns those sums into a mean. ComputeCorrectionFilter combines those values with the gradient of
 * M' into the update. Both filters tie every input's requested region to input 0's. Both walk rows
 * along x with plain pointers, so each input's buffer must hold every row of the region.
 */
#ifndef itkComputeLCCFilter_hxx
#define itkComputeLCCFilter_hxx

#include "registration/itkComputeLCCFilter.h"

#include "registration/RegionLines.h"

#include <cmath>
#include <numeric>
#include <type_traits>

namespace itk
{
namespace lcc_detail
{
// Start of the row of `region` at (y, z) inside an image's buffer; rows are contiguous along x.
template<typename TImage>
auto
RowPointer(TImage * image, const typename TImage::IndexType & index)
{
  // ComputeOffset maps the absolute index into this image's own buffer, so the inputs may have
  // different buffered regions as long as each covers the row.
  return image->GetBufferPointer() + image->ComputeOffset(index);
}

// Sets every input's requested region to input 0's (the filters are voxel-wise).
template<typename TFilter>
void
AlignInputRegions(TFilter * filter, unsigned int inputs)
{
  auto * in0 = filter->GetInput(0);
  if (!in0 || !filter->GetOutput())
  {
    // With no output, or (below) any input missing, no requested region is touched and the
    // pipeline's defaults stand.
    return;
  }
  for (unsigned int i = 1; i < inputs; ++i)
  {
    if (!filter->GetInput(i))
    {
      return;
    }
  }
  for (unsigned int i = 1; i < inputs; ++i)
  {
    // GetInput yields a const image, and the requested region must be set on the upstream image
    // itself, hence the cast.
    const_cast<std::remove_const_t<std::remove_pointer_t<decltype(filter->GetInput(i))>> *>(filter->GetInput(i))
      ->SetRequestedRegion(in0->GetRequestedRegion());
  }
}
} // namespace lcc_detail


template<unsigned int NDimension>
ComputeLCCFilter<NDimension>::ComputeLCCFilter()
{
  this->SetNumberOfRequiredInputs(7);
  // Classic threading gives each work unit a threadId, which indexes m_ThreadSums.
  this->DynamicMultiThreadingOff();
}


template<unsigned int NDimension>
void
ComputeLCCFilter<NDimension>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "m_Tol: " << m_Tol << std::endl;
  os << indent << "m_LCC: " << m_LCC << std::endl;
}


template<unsigned int NDimension>
void
ComputeLCCFilter<NDimension>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  lcc_detail::AlignInputRegions(this, 7);
}


template<unsigned int NDimension>
void
ComputeLCCFilter<NDimension>::BeforeThreadedGenerateData()
{
  const ThreadIdType n = this->GetNumberOfWorkUnits();
  if (m_ThreadSums.size() != n)
  {
    m_ThreadSums.resize(n);
  }
  // The sums are zeroed before every run. A work unit that receives no region leaves its slot at 0
  // instead of a value from an earlier run.
  std::fill(m_ThreadSums.begin(), m_ThreadSums.end(), 0.0);
}


template<unsigned int NDimension>
void
ComputeLCCFilter<NDimension>::ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId)
{
  const InputImageType * in[7];
  for (unsigned int i = 0; i < 7; ++i)
  {
    in[i] = this->GetInput(i);
  }
  OutputImageType * output = this->GetOutput();
  const double      tol = m_Tol;
  const auto        nx = static_cast<IndexValueType>(region.GetSize(0));
  double            sum = 0.0;

  // Every row of the region, walked with plain pointers into the eight buffers.
  kelvix::registration::ForEachLine(region, 0, [&](const typename OutputImageType::IndexType & index) {
    const double * F = lcc_detail::RowPointer(in[0], index);
    const double * M = lcc_detail::RowPointer(in[1], index);
    const double * mF = lcc_detail::RowPointer(in[2], index);
    const double * mM = lcc_detail::RowPointer(in[3], index);
    const double * mF2 = lcc_detail::RowPointer(in[4], index);
    const double * mM2 = lcc_detail::RowPointer(in[5], index);
    const double * mFM = lcc_detail::RowPointer(in[6], index);
    auto *         out = lcc_detail::RowPointer(output, index);
    for (IndexValueType x = 0; x < nx; ++x)
    {
      double       rho = 0.0;
      double       f = 0.0;
      const double varF = mF2[x] - mF[x] * mF[x];
      const double varM = mM2[x] - mM[x] * mM[x];
      // In a flat neighbourhood rho and f stay 0. They add nothing to the mean, and there is no
      // division by a vanishing d.
      if (varF > tol && varM > tol)
      {
        const double cov = mFM[x] - mF[x] * mM[x];
        const double d = std::sqrt(varF) * std::sqrt(varM);
        f = ((F[x] - mF[x]) - (cov / varM) * (M[x] - mM[x])) / d;
        rho = cov / d;
      }
      out[x][0] = rho;
      out[x][1] = f;
      out[x][2] = 0.0;
      sum += rho;
    }
  });
  // Each work unit writes only its own slot, so the partial sums need no lock.
  m_ThreadSums[threadId] = sum;
}


template<unsigned int NDimension>
void
ComputeLCCFilter<NDimension>::AfterThreadedGenerateData()
{
  double       lcc = std::accumulate(m_ThreadSums.begin(), m_ThreadSums.end(), 0.0);
  const auto & size = this->GetOutput()->GetLargestPossibleRegion().GetSize();
  for (unsigned int d = 0; d < NDimension; ++d)
  {
    // The sum is divided by every extent of the largest possible region. Example: a size of 100 x
    // 100 x 50 divides the total by 500000.
    lcc /= static_cast<double>(size[d]);
  }
  m_LCC = lcc;
}


template<unsigned int NDimension>
void
ComputeCorrectionFilter<NDimension>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  lcc_detail::AlignInputRegions(this, 2);
}


template<unsigned int NDimension>
void
ComputeCorrectionFilter<NDimension>::BeforeThreadedGenerateData()
{
  const auto & spacing = this->GetInput(0)->GetSpacing();
  for (unsigned int d = 0; d < 3; ++d)
  {
    // Components past NDimension get spacing 1, so the three-component formula below still
    // applies.
    m_Spacing[d] = d < NDimension ? spacing[d] : 1.0;
  }
}


template<unsigned int NDimension>
void
ComputeCorrectionFilter<NDimension>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  const ImageType * gradient = this->GetInput(0);
  const ImageType * lcc = this->GetInput(1);
  ImageType *       output = this->GetOutput();
  const double      s2[3] = { m_Spacing[0] * m_Spacing[0], m_Spacing[1] * m_Spacing[1], m_Spacing[2] * m_Spacing[2] };
  const double      lambda = m_Lambda;
  const auto        nx = static_cast<IndexValueType>(region.GetSize(0));

  kelvix::registration::ForEachLine(region, 0, [&](const typename ImageType::IndexType & index) {
    const auto * g = lcc_detail::RowPointer(gradient, index);
    const auto * c = lcc_detail::RowPointer(lcc, index);
    auto *       u = lcc_detail::RowPointer(output, index);
    for (IndexValueType x = 0; x < nx; ++x)
    {
      const double rho = c[x][0];
      const double f = c[x][1];
      const double g0 = g[x][0], g1 = g[x][1], g2 = g[x][2];
      // Worked example: lambda 1, rho 0.5, f 2, g = (1, 0, 0) and spacing 1 give H = 2 + 4 = 6.
      // Then k = 2 * 0.5 / 6 * 2 = 1/3, and u = (1/3, 0, 0).
      const double H = 4.0 * lambda * rho + f * f * (g0 * g0 * s2[0] + g1 * g1 * s2[1] + g2 * g2 * s2[2]);
      // Where H is at most 0.01, including a negative H from a negative rho, k is 0 and the update
      // vanishes.
      double       k = H > 0.01 ? 2.0 * rho / H : 0.0;
      k *= f;
      u[x][0] = g0 * k * s2[0];
      u[x][1] = g1 * k * s2[1];
      u[x][2] = g2 * k * s2[2];
    }
  });
}
} // namespace itk

#endif
