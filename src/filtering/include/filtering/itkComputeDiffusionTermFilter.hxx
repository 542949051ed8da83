#ifndef itkComputeDiffusionTermFilter_hxx
#define itkComputeDiffusionTermFilter_hxx

#include "filtering/itkComputeDiffusionTermFilter.h"
#include "filtering/itkDPADKernels.h"
#include "filtering/itkFilteringMacro.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace itk
{
namespace FilteringDetail
{
// Order-preserving map of a float (not NaN) to an unsigned key: the key order is the value order.
inline std::uint32_t
SortKey(float v)
{
  std::uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

inline float
FromSortKey(std::uint32_t key)
{
  const std::uint32_t u = (key & 0x80000000u) ? (key & 0x7fffffffu) : ~key;
  float               v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
} // namespace FilteringDetail


template<typename TInputImage, typename TOutputImage>
ComputeDiffusionTermFilter<TInputImage, TOutputImage>::ComputeDiffusionTermFilter()
{
  m_Radius.Fill(2);
}


template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTermFilter<TInputImage, TOutputImage>::GenerateData()
{
  if (m_Mode < 0 || m_Mode > 2)
  {
    filteringExceptionMacro(<< "??? Unknown diffusion term mode");
  }
  unsigned int count = 1;
  for (unsigned int d = 0; d < 3; ++d)
  {
    count *= 2 * m_Radius[d] + 1;
  }
  if (count < 2)
  {
    filteringExceptionMacro(<< "The local window must hold at least 2 voxels: the radius " << m_Radius << " holds "
                            << count);
  }

  TOutputImage * output = this->GetOutput();
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();
  this->ComputeCoefficientOfVariation(this->GetInput(), count, output);
  this->ApplyDiffusionTerm(this->ComputeNoiseLevel(output), output);
}


// The local coefficient of variation C of the input over the box of m_Radius (`count` voxels),
// from the box means of I and I^2, written into the output.
template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTermFilter<TInputImage, TOutputImage>::ComputeCoefficientOfVariation(const TInputImage * input,
                                                                                     unsigned int        count,
                                                                                     TOutputImage *      output)
{
  using namespace FilteringDetail;
  const typename TInputImage::RegionType region = input->GetLargestPossibleRegion();
  for (auto & scratch : m_Scratch)
  {
    if (scratch.IsNull() || scratch->GetBufferedRegion() != region)
    {
      scratch = ScratchImageType::New();
      scratch->SetRegions(region);
      scratch->Allocate();
    }
  }
  float * meanB = m_Scratch[0]->GetBufferPointer();
  float * squareB = m_Scratch[1]->GetBufferPointer();

  const BufferGrid gi = MakeGrid(input->GetBufferedRegion());
  const BufferGrid bounds = MakeGrid(region);
  const BufferGrid gs = MakeGrid(region);
  const BufferGrid go = MakeGrid(output->GetBufferedRegion());
  const float *    in = input->GetBufferPointer();
  float *          out = output->GetBufferPointer();
  const double     t = static_cast<double>(count) / (static_cast<double>(count) - 1.0);

  // Box means of I and I^2 along x, then y, then z; the last pass ends in C. The x and y means
  // of a slice need that slice only: they run slice by slice, the x means kept in a slice buffer.
  const RegionBox whole = MakeBox(region);
  ParallelRanges(this, whole.index[2], whole.End(2), [&](OffsetValueType first, OffsetValueType last) {
    std::vector<double> acc;
    std::vector<float>  meanA(static_cast<std::size_t>(gs.stride[2]));
    std::vector<float>  squareA(meanA.size());
    for (OffsetValueType z = first; z < last; ++z)
    {
      RegionBox slice = whole;
      slice.index[2] = z;
      slice.size[2] = 1;
      // The slice buffers stand for an image holding just this slice.
      BufferGrid one = gs;
      one.start[2] = z;
      BoxMeanAlongAxis(in, gi, bounds, meanA.data(), one, slice, 0, m_Radius[0], acc, StoredValue());
      BoxMeanAlongAxis(in, gi, bounds, squareA.data(), one, slice, 0, m_Radius[0], acc, StoredSquare());
      BoxMeanAlongAxis(meanA.data(), one, bounds, meanB, gs, slice, 1, m_Radius[1], acc, StoredValue());
      BoxMeanAlongAxis(squareA.data(), one, bounds, squareB, gs, slice, 1, m_Radius[1], acc, StoredValue());
    }
  });
  ParallelRegion(this, region, [&](const typename TInputImage::RegionType & piece) {
    // Row by row, so that the two means of a row are still in cache when C is formed from them.
    std::vector<double> acc;
    std::vector<float>  meanRow(static_cast<std::size_t>(piece.GetSize(0)));
    std::vector<float>  squareRow(meanRow.size());
    const RegionBox     box = MakeBox(piece);
    const BufferGrid    rowGrid = MakeGrid(typename TInputImage::RegionType(piece.GetSize()));
    for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
    {
      for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
      {
        RegionBox row = box;
        row.index[1] = y;
        row.index[2] = z;
        row.size[1] = row.size[2] = 1;
        // The row buffers stand for an image holding just this row.
        BufferGrid one = rowGrid;
        one.start[0] = row.index[0];
        one.start[1] = y;
        one.start[2] = z;
        BoxMeanAlongAxis(meanB, gs, bounds, meanRow.data(), one, row, 2, m_Radius[2], acc, StoredValue());
        BoxMeanAlongAxis(squareB, gs, bounds, squareRow.data(), one, row, 2, m_Radius[2], acc, StoredValue());
        float * o = out + go.Offset(box.index[0], y, z);
        for (OffsetValueType x = 0; x < box.size[0]; ++x)
        {
          o[x] = CoefficientOfVariation(meanRow[x], squareRow[x], t);
        }
      }
    }
  });
}


// The diffusion term of the mode from each voxel's coefficient of variation and the noise level, in place.
template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTermFilter<TInputImage, TOutputImage>::ApplyDiffusionTerm(double noise, TOutputImage * output)
{
  using namespace FilteringDetail;
  const BufferGrid go = MakeGrid(output->GetBufferedRegion());
  float *          out = output->GetBufferPointer();
  const int        mode = m_Mode;
  ParallelRegion(this, output->GetBufferedRegion(), [&](const typename TInputImage::RegionType & piece) {
    const RegionBox box = MakeBox(piece);
    for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
    {
      for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
      {
        float * o = out + go.Offset(box.index[0], y, z);
        for (OffsetValueType x = 0; x < box.size[0]; ++x)
        {
          o[x] = DiffusionTermFromCoefficient(mode, o[x], noise);
        }
      }
    }
  });
}


template<typename TInputImage, typename TOutputImage>
double
ComputeDiffusionTermFilter<TInputImage, TOutputImage>::ComputeNoiseLevel(const ScratchImageType * coefficient)
{
  using namespace FilteringDetail;
  const float       limit = 0.95f;
  const float *     values = coefficient->GetBufferPointer();
  const std::size_t n = coefficient->GetBufferedRegion().GetNumberOfPixels();
  if (m_UseMode)
  {
    std::vector<double> admitted;
    for (std::size_t i = 0; i < n; ++i)
    {
      if (values[i] <= limit)
      {
        admitted.push_back(values[i]);
      }
    }
    return this->FindMode(admitted.data(), admitted.size());
  }

  // The middle value by a two-pass radix selection on the sortable bit patterns: counts per
  // chunk of the buffer (exact integers, so any number of chunks gives the same answer), first of
  // the upper 16 bits, then of the lower 16 bits inside the bin that holds the middle rank.
  constexpr std::size_t bins = 65536;
  const std::size_t     chunks = std::max<std::size_t>(1, std::min<std::size_t>(this->GetNumberOfWorkUnits(), 8));
  std::vector<std::uint32_t> & counts = m_Counts;
  counts.resize(chunks * bins);
  MultiThreaderBase * threader = this->GetMultiThreader();
  threader->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  auto histogram = [&](auto binOf) {
    threader->ParallelizeArray(
      0,
      chunks,
      [&](SizeValueType c) {
        std::uint32_t * h = counts.data() + c * bins;
        std::fill(h, h + bins, 0u);
        const std::size_t first = n * c / chunks;
        const std::size_t last = n * (c + 1) / chunks;
        for (std::size_t i = first; i < last; ++i)
        {
          if (values[i] <= limit)
          {
            binOf(SortKey(values[i]), h);
          }
        }
      },
      nullptr);
    // The chunks' counts summed bin range by bin range.
    constexpr std::size_t      ranges = 16;
    std::vector<std::uint64_t> merged(bins, 0);
    threader->ParallelizeArray(
      0,
      ranges,
      [&](SizeValueType range) {
        for (std::size_t c = 0; c < chunks; ++c)
        {
          const std::uint32_t * h = counts.data() + c * bins;
          for (std::size_t b = range * bins / ranges; b < (range + 1) * bins / ranges; ++b)
          {
            merged[b] += h[b];
          }
        }
      },
      nullptr);
    return merged;
  };
  // Finds the bin holding rank k; k becomes the rank inside that bin.
  auto locate = [](const std::vector<std::uint64_t> & merged, std::uint64_t & k) {
    std::size_t b = 0;
    while (k >= merged[b])
    {
      k -= merged[b];
      ++b;
    }
    return static_cast<std::uint32_t>(b);
  };

  const std::vector<std::uint64_t> upper = histogram([](std::uint32_t key, std::uint32_t * h) { ++h[key >> 16]; });
  std::uint64_t                    admitted = 0;
  for (const auto c : upper)
  {
    admitted += c;
  }
  if (admitted == 0)
  {
    return limit;
  }
  std::uint64_t                    k = admitted / 2;
  const std::uint32_t              high = locate(upper, k);
  const std::vector<std::uint64_t> lower = histogram([high](std::uint32_t key, std::uint32_t * h) {
    if ((key >> 16) == high)
    {
      ++h[key & 0xffffu];
    }
  });
  const std::uint32_t              low = locate(lower, k);
  return FromSortKey((high << 16) | low);
}


template<typename TInputImage, typename TOutputImage>
double
ComputeDiffusionTermFilter<TInputImage, TOutputImage>::FindMode(const double * values, std::size_t n) const
{
  constexpr unsigned int nbins = 100;
  double                 centre = 0.5;
  double                 width = 1.0;
  unsigned int           half = 16;
  for (unsigned int pass = 0; pass < 5; ++pass)
  {
    // Each pass bins a window of the given width around the last mode, so the bins narrow tenfold
    // per pass and the window always holds the mode found before (binning from 0 up to the
    // window's top instead keeps the bins as wide as the first ones, and the top soon falls below
    // the mode it is meant to refine).
    const double lower = std::max(0.0, centre - 0.5 * width);
    const double upper = centre + 0.5 * width;
    const double binWidth = (upper - lower) / nbins;
    // Counted exactly and then converted: a float count stops growing at 2^24.
    std::uint64_t counts[nbins] = {};
    for (std::size_t i = 0; i < n; ++i)
    {
      const double v = values[i];
      if (v >= lower && v <= upper)
      {
        const auto bin = static_cast<unsigned int>((v - lower) / binWidth);
        ++counts[bin > nbins - 1 ? nbins - 1 : bin];
      }
    }
    float histogram[nbins];
    for (unsigned int b = 0; b < nbins; ++b)
    {
      histogram[b] = static_cast<float>(counts[b]);
    }
    const unsigned int K = 2 * half + 1;
    std::vector<float> kernel(K);
    for (unsigned int j = 0; j < K; ++j)
    {
      const float x =
        static_cast<float>(static_cast<int>(j) - static_cast<int>((K - 1) / 2)) * 5.0f / static_cast<float>(K - 1);
      kernel[j] = std::exp(-0.5f * x * x);
    }
    float smoothed[nbins];
    this->SmoothHistogram(histogram, smoothed, nbins, kernel.data(), K);
    unsigned int mode = 0;
    for (unsigned int b = 1; b < nbins; ++b)
    {
      if (smoothed[b] > smoothed[mode])
      {
        mode = b;
      }
    }
    half /= 2;
    centre = lower + (mode + 0.5) * binWidth;
    width /= 10.0;
  }
  return centre;
}


template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTermFilter<TInputImage, TOutputImage>::SmoothHistogram(const float * in,
                                                                       float *       out,
                                                                       unsigned int  nbins,
                                                                       const float * kernel,
                                                                       unsigned int  K) const
{
  if (nbins <= K)
  {
    filteringExceptionMacro(<< "The number of histogram bins must be greater than the filter length");
  }
  if (K % 2 == 0)
  {
    filteringExceptionMacro(<< "The length of the filter must be an odd number");
  }
  const int h = static_cast<int>(K / 2);
  for (int b = 0; b < static_cast<int>(nbins); ++b)
  {
    float sum = 0.0f;
    for (int t = -h; t <= h; ++t)
    {
      if (b + t >= 0 && b + t < static_cast<int>(nbins))
      {
        sum += kernel[h + t] * in[b + t];
      }
    }
    out[b] = sum;
  }
}


template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTermFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Radius: " << m_Radius << std::endl;
}
} // namespace itk

#endif
