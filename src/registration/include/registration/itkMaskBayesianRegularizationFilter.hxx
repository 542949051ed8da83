/*
 * Regularises block-matching offset distributions with one max-product pass and turns
 * distributions into physical displacements. Initialize builds the H-by-H compatibility table from
 * Sigma and the search size; GenerateInputRequestedRegion builds it on demand and pads the request
 * by one voxel. BeforeThreadedGenerateData checks the distributions and precomputes a support
 * vector for every buffered point into m_Support. The threaded pass multiplies each point's own
 * distribution by its 26 neighbours' support vectors and renormalises, and
 * AfterThreadedGenerateData frees the support buffer. MAPDisplacementFilter precomputes the
 * displacement of every offset index and writes, per point, the one of its largest entry.
 */
#ifndef itkMaskBayesianRegularizationFilter_hxx
#define itkMaskBayesianRegularizationFilter_hxx

#include "registration/itkMaskBayesianRegularizationFilter.h"

#include "formats/itkKelvixMacro.h"

#include "itkImageRegionConstIterator.h"
#include "itkTotalProgressReporter.h"

#include <algorithm>
#include <cmath>

namespace itk
{
namespace bayes_detail
{
// Offset steps (x, y, z) of array index k for a search size S (x fastest).
template<typename TSize>
inline void
Decompose(std::size_t k, const TSize & S, long parts[3])
{
  // Each axis has 2S+1 offsets. For S = (1,1,1), wx = 3 and wxy = 9, so k = 14 gives z = 1,
  // remainder 5, y = 1 and x = 2, which is offset (1,0,0) once S is subtracted.
  const std::size_t wx = 2 * S[0] + 1;
  const std::size_t wxy = wx * (2 * S[1] + 1);
  parts[2] = static_cast<long>(k / wxy);
  const std::size_t r = k % wxy;
  parts[1] = static_cast<long>(r / wx);
  parts[0] = static_cast<long>(r % wx);
}

template<typename TSize>
inline std::size_t
OffsetCount(const TSize & S)
{
  // For S = (2,2,2) this is 5*5*5 = 125 entries; an all-zero S gives a single offset.
  return (2 * S[0] + 1) * (2 * S[1] + 1) * (2 * S[2] + 1);
}
} // namespace bayes_detail


template<typename TMaskImage, unsigned int NDimension>
MaskBayesianRegularizationFilter<TMaskImage, NDimension>::MaskBayesianRegularizationFilter()
    : m_Sigma(3)
{
  // With the default search size of 0 the table has one offset; each axis variance starts at 16
  // squared offset steps.
  m_SearchSize.Fill(0);
  m_Sigma.Fill(16.0);
}


template<typename TMaskImage, unsigned int NDimension>
void
MaskBayesianRegularizationFilter<TMaskImage, NDimension>::SetSigma(const Array<double> & sigma)
{
  // The size is checked first; an equal Sigma skips Modified, so the pipeline does not rerun
  // because of it.
  if (sigma.Size() == m_Sigma.Size() && sigma == m_Sigma)
  {
    return;
  }
  m_Sigma = sigma;
  this->Modified();
}


template<typename TMaskImage, unsigned int NDimension>
void
MaskBayesianRegularizationFilter<TMaskImage, NDimension>::Initialize()
{
  // Only the first three entries are read, one variance per axis.
  if (m_Sigma.Size() < 3)
  {
    kelvixExceptionMacro(<< "Cannot Initialize MaskBayesianRegularizationFilter before setting the squared variance!");
  }
  const std::size_t H = bayes_detail::OffsetCount(m_SearchSize);
  // The table is symmetric with a unit diagonal, so only the upper triangle is computed and then
  // mirrored.
  m_Distances.SetSize(static_cast<unsigned int>(H), static_cast<unsigned int>(H));
  for (std::size_t i = 0; i < H; ++i)
  {
    m_Distances(i, i) = 1.0;
    long pi[3];
    bayes_detail::Decompose(i, m_SearchSize, pi);
    for (std::size_t j = i + 1; j < H; ++j)
    {
      long pj[3];
      bayes_detail::Decompose(j, m_SearchSize, pj);
      const double dx = static_cast<double>(pi[0] - pj[0]);
      const double dy = static_cast<double>(pi[1] - pj[1]);
      const double dz = static_cast<double>(pi[2] - pj[2]);
      // With variance 16 on every axis, offsets one x step apart give e = -1/32 and D ≈ 0.969.
      // Offsets two steps apart in both x and y give e = -0.25 and D ≈ 0.779.
      const double e =
        -(dx * dx) / (2.0 * m_Sigma[0]) - (dy * dy) / (2.0 * m_Sigma[1]) - (dz * dz) / (2.0 * m_Sigma[2]);
      m_Distances(i, j) = m_Distances(j, i) = std::exp(e);
    }
  }
  // GenerateInputRequestedRegion builds the table only while this flag is unset.
  m_Init = true;
}


template<typename TMaskImage, unsigned int NDimension>
void
MaskBayesianRegularizationFilter<TMaskImage, NDimension>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Init:       " << (m_Init ? 1 : 0) << std::endl;
  os << indent << "SearchSize: " << m_SearchSize << std::endl;
  os << indent << "Variance:   " << m_Sigma << std::endl;
  os << indent << "Distances:  " << m_Distances << std::endl;
}


template<typename TMaskImage, unsigned int NDimension>
void
MaskBayesianRegularizationFilter<TMaskImage, NDimension>::GenerateInputRequestedRegion()
{
  // The table is built here at the latest, so it exists before BeforeThreadedGenerateData checks
  // for it.
  if (!m_Init)
  {
    this->Initialize();
  }
  Superclass::GenerateInputRequestedRegion();
  auto * input = const_cast<ImageType *>(this->GetInput());
  if (!input || !this->GetOutput())
  {
    return;
  }
  typename ImageType::RegionType region = this->GetOutput()->GetRequestedRegion();
  // Each output point reads its 26 neighbours, hence one voxel of padding on every side. At the
  // image border the crop trims the padding back, and the threaded pass clamps neighbour indices
  // to the buffered region instead.
  region.PadByRadius(1);
  // Crop returns false only when the padded region lies outside the largest possible region. In
  // that case the region is still set on the input and InvalidRequestedRegionError is thrown.
  if (region.Crop(input->GetLargestPossibleRegion()))
  {
    input->SetRequestedRegion(region);
    return;
  }
  input->SetRequestedRegion(region);
  InvalidRequestedRegionError e(__FILE__, __LINE__);
  e.SetLocation(std::string(this->GetNameOfClass()) + "::GenerateInputRequestedRegion()");
  e.SetDescription("Requested region is (at least partially) outside the largest possible region.");
  e.SetDataObject(input);
  throw e;
}


template<typename TMaskImage, unsigned int NDimension>
void
MaskBayesianRegularizationFilter<TMaskImage, NDimension>::BeforeThreadedGenerateData()
{
  // Initialize must already have run, normally through GenerateInputRequestedRegion.
  if (!m_Init)
  {
    kelvixExceptionMacro(<< "Filter unInitialized!");
  }
  const ImageType * input = this->GetInput();
  const auto &      buffered = input->GetBufferedRegion();
  // The threaded pass reads the mask at every output point, so the mask's buffer must cover the
  // whole requested output region.
  if (Mask && !Mask->GetBufferedRegion().IsInside(this->GetOutput()->GetRequestedRegion()))
  {
    kelvixExceptionMacro(<< "The mask does not cover the regularised grid " << this->GetOutput()->GetRequestedRegion());
  }
  // Both the support vectors and the product index the arrays by k < H, so every buffered
  // distribution must have exactly H entries.
  const std::size_t H = m_Distances.rows();
  // Support vectors are computed for the whole buffered input, padding included, so points just
  // outside the output region still have one for their neighbours.
  const std::size_t points = buffered.GetNumberOfPixels();
  const auto *      arrays = input->GetBufferPointer();
  for (std::size_t i = 0; i < points; ++i)
  {
    if (arrays[i].Size() != H)
    {
      kelvixExceptionMacro(<< "Offset distributions must have " << H << " entries for the search size " << m_SearchSize
                           << ", found " << arrays[i].Size());
    }
  }

  // The support a point gives to each offset k of its neighbours: max(0, max_l n_l D_kl).
  m_Support.assign(points * H, 0.0);
  const double * D = m_Distances.data_block();
  // The precomputation is split into as many work units as the filter's own threaded pass.
  this->GetMultiThreader()->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  this->GetMultiThreader()->template ParallelizeImageRegion<NDimension>(
    buffered,
    [&](const typename ImageType::RegionType & part) {
      // Each chunk keeps one list of the indices l with n_l > 0 and reuses it for all of its
      // points, avoiding a reallocation per point.
      std::vector<std::size_t> positive;
      positive.reserve(H);
      ImageRegionConstIterator<ImageType> it(input, part);
      for (; !it.IsAtEnd(); ++it)
      {
        const Array<double> & n = it.Value();
        // The point's buffer offset selects its H-entry slice of m_Support. Chunks partition the
        // buffered region, so they write disjoint slices.
        const std::size_t     offset = static_cast<std::size_t>(input->ComputeOffset(it.GetIndex()));
        double *              m = m_Support.data() + offset * H;
        // Entries that are zero (or not numbers) can never raise the maximum above its start of 0.
        positive.clear();
        for (std::size_t l = 0; l < H; ++l)
        {
          if (n[static_cast<unsigned int>(l)] > 0.0)
          {
            positive.push_back(l);
          }
        }
        for (std::size_t k = 0; k < H; ++k)
        {
          const double * row = D + k * H;
          // Starting at 0 gives the max(0, ...) clamp. For example, n = (0.5, 0.2) with the D row
          // (1, 0.9) gives max(0.5, 0.18) = 0.5.
          double         best = 0.0;
          for (std::size_t l : positive)
          {
            const double v = n[static_cast<unsigned int>(l)] * row[l];
            if (v > best)
            {
              best = v;
            }
          }
          m[k] = best;
        }
      }
    },
    nullptr);
}


template<typename TMaskImage, unsigned int NDimension>
void
MaskBayesianRegularizationFilter<TMaskImage, NDimension>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  const ImageType *     input = this->GetInput();
  ImageType *           output = this->GetOutput();
  TotalProgressReporter progress(this, output->GetRequestedRegion().GetNumberOfPixels());

  const std::size_t H = m_Distances.rows();
  const auto &      buffered = input->GetBufferedRegion();
  // lo and hi bound the buffered input region. Neighbour indices are clamped into it and made
  // relative to its start, which matches the order m_Support was filled in.
  IndexValueType    lo[3], hi[3];
  for (unsigned int d = 0; d < 3; ++d)
  {
    lo[d] = buffered.GetIndex(d);
    hi[d] = lo[d] + static_cast<IndexValueType>(buffered.GetSize(d)) - 1;
  }
  // stride[1] is the buffered x size and stride[2] the x*y size, giving the same linear offsets as
  // ComputeOffset in the precomputation.
  const auto * stride = input->GetOffsetTable();

  // q is allocated once per work unit and reused for every point.
  Array<double> q(static_cast<unsigned int>(H));
  for (IndexValueType z = region.GetIndex(2); z < region.GetIndex(2) + static_cast<IndexValueType>(region.GetSize(2));
       ++z)
  {
    for (IndexValueType y = region.GetIndex(1); y < region.GetIndex(1) + static_cast<IndexValueType>(region.GetSize(1));
         ++y)
    {
      for (IndexValueType x = region.GetIndex(0);
           x < region.GetIndex(0) + static_cast<IndexValueType>(region.GetSize(0));
           ++x)
      {
        const typename ImageType::IndexType v = { { x, y, z } };
        const Array<double> &               p = input->GetPixel(v);
        // Masked points, and a table with no entries, pass their input distribution through
        // unchanged.
        if ((Mask && Mask->GetPixel(v)) || H == 0)
        {
          output->SetPixel(v, p);
          progress.CompletedPixel();
          continue;
        }
        // q starts as p_k and then takes one product factor per neighbour.
        for (std::size_t k = 0; k < H; ++k)
        {
          q[static_cast<unsigned int>(k)] = p[static_cast<unsigned int>(k)];
        }
        // The 26 neighbours in neighbourhood order (x fastest, from (-1, -1, -1)); beyond the grid
        // the border point counts again.
        for (IndexValueType dz = -1; dz <= 1; ++dz)
        {
          // Clamping repeats the border point. At z equal to the buffered upper bound, dz = +1
          // reads the same slice as dz = 0.
          const IndexValueType nz = std::clamp(z + dz, lo[2], hi[2]) - lo[2];
          for (IndexValueType dy = -1; dy <= 1; ++dy)
          {
            const IndexValueType ny = std::clamp(y + dy, lo[1], hi[1]) - lo[1];
            for (IndexValueType dx = -1; dx <= 1; ++dx)
            {
              if (dx == 0 && dy == 0 && dz == 0)
              {
                continue;
              }
              const IndexValueType nx = std::clamp(x + dx, lo[0], hi[0]) - lo[0];
              // The neighbour's offset from the buffered start, times H, locates the support slice
              // written in BeforeThreadedGenerateData.
              const double * m = m_Support.data() + static_cast<std::size_t>(nx + ny * stride[1] + nz * stride[2]) * H;
              for (std::size_t k = 0; k < H; ++k)
              {
                // Since D_kl is at most 1, each factor is at most the neighbour's largest entry. A
                // neighbour with no positive entry contributes zero for every k, which leads to
                // the uniform result below.
                q[static_cast<unsigned int>(k)] *= m[k];
              }
            }
          }
        }
        double s = 0.0;
        for (std::size_t k = 0; k < H; ++k)
        {
          s += q[static_cast<unsigned int>(k)];
        }
        // For example, q = (0.2, 0.6) sums to 0.8 and normalises to (0.25, 0.75).
        if (s > 0.0)
        {
          for (std::size_t k = 0; k < H; ++k)
          {
            q[static_cast<unsigned int>(k)] /= s;
          }
        }
        else
        {
          // No offset keeps any support: nothing is known about this point.
          q.Fill(1.0 / static_cast<double>(H));
        }
        output->SetPixel(v, q);
        progress.CompletedPixel();
      }
    }
  }
}


template<typename TMaskImage, unsigned int NDimension>
void
MaskBayesianRegularizationFilter<TMaskImage, NDimension>::AfterThreadedGenerateData()
{
  // Swapping with an empty vector releases the buffer's memory, which clear alone would keep.
  std::vector<double>().swap(m_Support);
}


template<typename TOutputPoint, unsigned int NDimension>
void
MAPDisplacementFilter<TOutputPoint, NDimension>::Initialize(const SpacingType & spacing, const SizeType & searchSize)
{
  m_Spacing = spacing;
  m_SearchSize = searchSize;
  // Rows are axes and columns offset indices. For S = (1,1,1) and spacing (2,2,2), index 0 maps to
  // (-2,-2,-2), index 13 to (0,0,0) and index 26 to (2,2,2).
  const std::size_t H = bayes_detail::OffsetCount(searchSize);
  m_Offsets.SetSize(3, static_cast<unsigned int>(H));
  for (std::size_t i = 0; i < H; ++i)
  {
    long parts[3];
    bayes_detail::Decompose(i, searchSize, parts);
    for (unsigned int d = 0; d < 3; ++d)
    {
      m_Offsets(d, i) = static_cast<double>(parts[d] - static_cast<long>(searchSize[d])) * spacing[d];
    }
  }
  m_Initialized = true;
}


template<typename TOutputPoint, unsigned int NDimension>
void
MAPDisplacementFilter<TOutputPoint, NDimension>::BeforeThreadedGenerateData()
{
  // Initialize must be called before the first update; there is no default spacing or search size.
  if (!m_Initialized)
  {
    kelvixExceptionMacro(<< "Filter uninitialized!");
  }
}


template<typename TOutputPoint, unsigned int NDimension>
void
MAPDisplacementFilter<TOutputPoint, NDimension>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  const InputImageType * input = this->GetInput();
  OutputImageType *      output = this->GetOutput();
  TotalProgressReporter  progress(this, output->GetRequestedRegion().GetNumberOfPixels());
  const std::size_t      H = m_Offsets.cols();

  ImageRegionConstIterator<InputImageType> it(input, region);
  for (; !it.IsAtEnd(); ++it)
  {
    const Array<double> & p = it.Value();
    // Only entries below both the distribution's length and the table's column count are scanned.
    const std::size_t     n = std::min<std::size_t>(p.Size(), H);
    // Because best starts at 0, only a positive entry can win, and a tie keeps the lower index.
    // With no positive entry, index 0 is used, which is -S_d times spacing_d on each axis.
    double                best = 0.0;
    std::size_t           kbest = 0;
    for (std::size_t k = 0; k < n; ++k)
    {
      if (p[static_cast<unsigned int>(k)] > best)
      {
        best = p[static_cast<unsigned int>(k)];
        kbest = k;
      }
    }
    TOutputPoint displacement;
    for (unsigned int d = 0; d < NDimension; ++d)
    {
      // An empty table writes a zero displacement.
      displacement[d] = H > 0 ? m_Offsets(d, kbest) : 0.0;
    }
    output->SetPixel(it.GetIndex(), displacement);
    progress.CompletedPixel();
  }
}
} // namespace itk

#endif
