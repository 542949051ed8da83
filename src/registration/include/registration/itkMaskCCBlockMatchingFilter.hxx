/*
 * Computes, for each output grid point, a probability over search offsets from the normalised
 * cross-correlation of blocks. GenerateOutputInformation sizes the grid from input 0 and Sample.
 * GenerateInputRequestedRegion asks each input for the voxels its grid region can touch, and
 * BeforeThreadedGenerateData checks that the Mask covers that region. DynamicThreadedGenerateData
 * then does the matching for each thread region. For each grid point, ReadClampedBox copies the
 * centred block of input 1 and the search window of input 0 into contiguous scratch, and
 * CorrelateOffsets scores every offset from that scratch alone.
 */
#ifndef itkMaskCCBlockMatchingFilter_hxx
#define itkMaskCCBlockMatchingFilter_hxx

#include "registration/itkMaskCCBlockMatchingFilter.h"

#include "formats/itkKelvixMacro.h"

#include "itkTotalProgressReporter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace itk
{
namespace ccbm_detail
{
// The box of half-size `R` around `c` of a buffer (first voxel `lo`, last `hi`, offset table `stride`)
// into `out`, x fastest; a voxel beyond the buffer reads its border voxel. Returns the box's mean
// when TMean is set (summed as the voxels are read), else 0.
template<bool TMean, typename TPixel>
inline double
ReadClampedBox(const TPixel *          in,
               const OffsetValueType * stride,
               const IndexValueType *  lo,
               const IndexValueType *  hi,
               const IndexValueType *  c,
               const IndexValueType *  R,
               double *                out)
{
  // count is the number of voxels in the box (R = (1,1,1) gives 27). Dividing each value by it as
  // it is read builds the mean without a second pass.
  const double count = static_cast<double>((2 * R[0] + 1) * (2 * R[1] + 1) * (2 * R[2] + 1));
  double       mean = 0.0;
  std::size_t  n = 0;
  for (IndexValueType k = -R[2]; k <= R[2]; ++k)
  {
    // The coordinate is clamped into [lo, hi] before lo is subtracted, so an index below the
    // buffer reads the first voxel and one above reads the last. x is added unscaled because an
    // image offset table starts with 1.
    const IndexValueType z = std::clamp(c[2] + k, lo[2], hi[2]) - lo[2];
    for (IndexValueType j = -R[1]; j <= R[1]; ++j)
    {
      const IndexValueType y = std::clamp(c[1] + j, lo[1], hi[1]) - lo[1];
      // n advances in the innermost x loop, so out is filled x fastest and must hold count values.
      for (IndexValueType i = -R[0]; i <= R[0]; ++i, ++n)
      {
        const IndexValueType x = std::clamp(c[0] + i, lo[0], hi[0]) - lo[0];
        out[n] = static_cast<double>(in[x + y * stride[1] + z * stride[2]]);
        if (TMean)
        {
          // TMean is a compile-time flag, so reading the search window skips these sums entirely.
          mean += out[n] / count;
        }
      }
    }
  }
  return mean;
}

// The correlation of the centred block `blockB` (its root sum of squares `sqrtVarB`) with the block of
// the search window at every offset, into `work` (x fastest); not positive or not a number (0/0 of a
// flat block) counts as no evidence, 0. Returns the sum of the correlations. `blockA` is scratch of
// the block's size.
inline double
CorrelateOffsets(const double *         window,
                 const IndexValueType * win,
                 const IndexValueType * S,
                 const IndexValueType * B,
                 const double *         blockB,
                 double                 sqrtVarB,
                 double *               blockA,
                 double *               work)
{
  // These are the block extents per axis. With B = (5,5,5) each is 11 and N is 1331.
  const IndexValueType bx = 2 * B[0] + 1, by = 2 * B[1] + 1, bz = 2 * B[2] + 1;
  const std::size_t    N = static_cast<std::size_t>(bx * by * bz);
  const double         Nd = static_cast<double>(N);
  double               sum = 0.0;
  std::size_t          k = 0;
  // The loop variables run over o + S rather than o. That value is both the window position of the
  // block's first voxel and the offset's place in the numbering, so k = ox + (2S0+1)(oy + (2S1+1)
  // oz).
  for (IndexValueType oz = 0; oz <= 2 * S[2]; ++oz)
  {
    for (IndexValueType oy = 0; oy <= 2 * S[1]; ++oy)
    {
      for (IndexValueType ox = 0; ox <= 2 * S[0]; ++ox, ++k)
      {
        // Block of input 0 at offset o: window voxels (o + S) + (b + B).
        double      meanA = 0.0;
        std::size_t n = 0;
        for (IndexValueType bz2 = 0; bz2 < bz; ++bz2)
        {
          // The window is laid out x fastest in slices of win[0] × win[1], so row starts at window
          // voxel (ox, oy, oz + bz2), and adding win[0] moves one step in y.
          const double * row = window + ((oz + bz2) * win[1] + oy) * win[0] + ox;
          for (IndexValueType by2 = 0; by2 < by; ++by2, row += win[0])
          {
            for (IndexValueType bx2 = 0; bx2 < bx; ++bx2, ++n)
            {
              // blockA is filled in the same x-fastest order as blockB, so index m pairs matching
              // voxels of the two blocks.
              blockA[n] = row[bx2];
              meanA += row[bx2] / Nd;
            }
          }
        }
        double cov = 0.0, varA = 0.0;
        // blockB arrives already centred, so only A is centred here. Both cov and varA carry a
        // factor N, which cancels in r.
        for (std::size_t m = 0; m < N; ++m)
        {
          const double a = blockA[m] - meanA;
          cov += a * blockB[m];
          varA += a * a;
        }
        // A flat block makes its variance 0 and cov 0 as well, giving NaN; the test below drops it
        // because NaN > 0 is false. Negative r is dropped too.
        const double r = cov / (std::sqrt(varA) * sqrtVarB);
        work[k] = r > 0.0 ? r : 0.0;
        sum += work[k];
      }
    }
  }
  return sum;
}
} // namespace ccbm_detail

template<typename TInputImage0, typename TInputImage1, typename TMaskImage>
MaskCCBlockMatchingFilter<TInputImage0, TInputImage1, TMaskImage>::MaskCCBlockMatchingFilter()
{
  // The defaults are block half-width 5 (11-voxel blocks), search 5 (11 offsets per axis, so H =
  // 1331) and a grid step of 6 voxels.
  this->SetNumberOfRequiredInputs(2);
  m_BlockSize.Fill(5);
  m_SearchSize.Fill(5);
  m_Sample.Fill(6);
}


template<typename TInputImage0, typename TInputImage1, typename TMaskImage>
void
MaskCCBlockMatchingFilter<TInputImage0, TInputImage1, TMaskImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "m_BlockSize: " << m_BlockSize << std::endl;
  os << indent << "m_SearchSize: " << m_SearchSize << std::endl;
  os << indent << "m_Sample: " << m_Sample << std::endl;
}


template<typename TInputImage0, typename TInputImage1, typename TMaskImage>
void
MaskCCBlockMatchingFilter<TInputImage0, TInputImage1, TMaskImage>::GenerateOutputInformation()
{
  Superclass::GenerateOutputInformation();
  const TInputImage0 * input0 = this->GetInput();
  OutputImageType *    output = this->GetOutput();
  if (!input0 || !this->GetInput1() || !output)
  {
    return;
  }
  const auto &                          largest = input0->GetLargestPossibleRegion();
  typename OutputImageType::SizeType    size;
  typename OutputImageType::IndexType   start;
  typename OutputImageType::SpacingType spacing;
  typename TInputImage0::IndexType      sampleVoxel;
  for (unsigned int d = 0; d < 3; ++d)
  {
    // A Sample of 0 would make the division just below divide by zero.
    if (m_Sample[d] < 1)
    {
      kelvixExceptionMacro(<< "Sample must be at least 1 on every axis");
    }
    const SizeValueType n = largest.GetSize(d);
    // Grid point g sits on voxel (g + 1) Sample, which must stay below n. With n = 64 and Sample
    // 6, the grid has 10 points on voxels 6..60. With n = 60, voxel 60 would be off the end, so
    // the grid has 9 points on 6..54.
    SizeValueType       count = n / m_Sample[d];
    if (n % m_Sample[d] == 0 && count > 0)
    {
      --count;
    }
    // An axis shorter than Sample still gets one grid point; its reads fall beyond the border and
    // clamp.
    size[d] = std::max<SizeValueType>(count, 1);
    start[d] = 0;
    // Spacing scaled by Sample, together with the origin below, puts grid index g at the physical
    // place of its input voxel. Direction keeps what the superclass copied from input 0.
    spacing[d] = m_Sample[d] * input0->GetSpacing()[d];
    sampleVoxel[d] = largest.GetIndex(d) + static_cast<IndexValueType>(m_Sample[d]);
  }
  // Grid point 0 lies on input voxel Sample.
  typename OutputImageType::PointType origin;
  input0->TransformIndexToPhysicalPoint(sampleVoxel, origin);
  output->SetLargestPossibleRegion(typename OutputImageType::RegionType(start, size));
  output->SetSpacing(spacing);
  output->SetOrigin(origin);
}


template<typename TInputImage0, typename TInputImage1, typename TMaskImage>
void
MaskCCBlockMatchingFilter<TInputImage0, TInputImage1, TMaskImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * input0 = const_cast<TInputImage0 *>(this->GetInput());
  auto * input1 = const_cast<TInputImage1 *>(this->GetInput1());
  if (!input0 || !input1 || !this->GetOutput())
  {
    return;
  }
  const auto &                      out = this->GetOutput()->GetRequestedRegion();
  typename TInputImage0::RegionType r0;
  typename TInputImage1::RegionType r1;
  for (unsigned int d = 0; d < 3; ++d)
  {
    const auto S = static_cast<IndexValueType>(m_Sample[d]);
    const auto B = static_cast<IndexValueType>(m_BlockSize[d]);
    const auto W = static_cast<IndexValueType>(m_SearchSize[d]);
    const auto i = out.GetIndex(d);
    const auto s = static_cast<IndexValueType>(out.GetSize(d));
    // Grid indices i..i+s-1 lie on input voxels S(i+1)..S(i+s). Input 0 needs B + W more voxels on
    // each side, input 1 only B. For Sample 6, B = W = 5, i = 0 and s = 10, r0 starts at base - 4
    // with size 80.
    r0.SetIndex(d, input0->GetLargestPossibleRegion().GetIndex(d) + S * (i + 1) - (B + W));
    r0.SetSize(d, static_cast<SizeValueType>(S * s + 2 * (B + W)));
    r1.SetIndex(d, input1->GetLargestPossibleRegion().GetIndex(d) + S * (i + 1) - B);
    r1.SetSize(d, static_cast<SizeValueType>(S * s + 2 * B));
  }
  // A region with no overlap goes upstream uncropped, where the pipeline refuses it.
  typename TInputImage0::RegionType c0 = r0;
  // Cropping keeps the request inside the image. Voxels past the border are supplied by clamped
  // reads, not requested.
  if (c0.Crop(input0->GetLargestPossibleRegion()))
  {
    r0 = c0;
  }
  typename TInputImage1::RegionType c1 = r1;
  if (c1.Crop(input1->GetLargestPossibleRegion()))
  {
    r1 = c1;
  }
  input0->SetRequestedRegion(r0);
  input1->SetRequestedRegion(r1);
}


template<typename TInputImage0, typename TInputImage1, typename TMaskImage>
void
MaskCCBlockMatchingFilter<TInputImage0, TInputImage1, TMaskImage>::BeforeThreadedGenerateData()
{
  // The mask is read at grid indices, so its buffer must hold the whole requested grid region.
  if (Mask && !Mask->GetBufferedRegion().IsInside(this->GetOutput()->GetRequestedRegion()))
  {
    kelvixExceptionMacro(<< "The mask does not cover the block-matching grid "
                         << this->GetOutput()->GetRequestedRegion());
  }
}


template<typename TInputImage0, typename TInputImage1, typename TMaskImage>
void
MaskCCBlockMatchingFilter<TInputImage0, TInputImage1, TMaskImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  const TInputImage0 *  input0 = this->GetInput();
  const TInputImage1 *  input1 = this->GetInput1();
  OutputImageType *     output = this->GetOutput();
  // The total is the whole requested region, not this thread's part.
  TotalProgressReporter progress(this, output->GetRequestedRegion().GetNumberOfPixels());

  // lo and hi come from the buffered region, so clamped reads stay within memory. base is the
  // largest region's start, as used in GenerateOutputInformation.
  IndexValueType B[3], S[3], Smp[3], win[3], lo0[3], hi0[3], lo1[3], hi1[3], base0[3], base1[3];
  const auto &   buf0 = input0->GetBufferedRegion();
  const auto &   buf1 = input1->GetBufferedRegion();
  for (unsigned int d = 0; d < 3; ++d)
  {
    B[d] = static_cast<IndexValueType>(m_BlockSize[d]);
    S[d] = static_cast<IndexValueType>(m_SearchSize[d]);
    Smp[d] = static_cast<IndexValueType>(m_Sample[d]);
    // The window spans offsets ±S plus the block half-width, which is 21 voxels per axis with the
    // defaults.
    win[d] = 2 * (B[d] + S[d]) + 1;
    lo0[d] = buf0.GetIndex(d);
    hi0[d] = lo0[d] + static_cast<IndexValueType>(buf0.GetSize(d)) - 1;
    lo1[d] = buf1.GetIndex(d);
    hi1[d] = lo1[d] + static_cast<IndexValueType>(buf1.GetSize(d)) - 1;
    base0[d] = input0->GetLargestPossibleRegion().GetIndex(d);
    base1[d] = input1->GetLargestPossibleRegion().GetIndex(d);
  }
  const std::size_t N = static_cast<std::size_t>((2 * B[0] + 1) * (2 * B[1] + 1) * (2 * B[2] + 1));
  const std::size_t H = static_cast<std::size_t>((2 * S[0] + 1) * (2 * S[1] + 1) * (2 * S[2] + 1));

  // Scratch is allocated once per thread region and reused for every grid point.
  Array<double>       work(static_cast<unsigned int>(H));
  std::vector<double> window(static_cast<std::size_t>(win[0] * win[1] * win[2]));
  std::vector<double> blockB(N);
  std::vector<double> blockA(N);

  const auto * in0 = input0->GetBufferPointer();
  const auto * in1 = input1->GetBufferPointer();
  const auto * st0 = input0->GetOffsetTable();
  const auto * st1 = input1->GetOffsetTable();

  const IndexValueType x0 = region.GetIndex(0), y0 = region.GetIndex(1), z0 = region.GetIndex(2);
  const IndexValueType nx = static_cast<IndexValueType>(region.GetSize(0));
  const IndexValueType ny = static_cast<IndexValueType>(region.GetSize(1));
  const IndexValueType nz = static_cast<IndexValueType>(region.GetSize(2));
  for (IndexValueType gz = z0; gz < z0 + nz; ++gz)
  {
    for (IndexValueType gy = y0; gy < y0 + ny; ++gy)
    {
      for (IndexValueType gx = x0; gx < x0 + nx; ++gx)
      {
        const typename OutputImageType::IndexType g = { { gx, gy, gz } };
        // For a masked point, the zero offset k = S0 + (2S0+1)(S1 + (2S1+1) S2) equals (H - 1) /
        // 2. With S = (1,1,1), H = 27 and the index is 13.
        if (Mask && Mask->GetPixel(g))
        {
          work.Fill(0.0);
          work[static_cast<unsigned int>((H - 1) / 2)] = 1.0;
          output->SetPixel(g, work);
          progress.CompletedPixel();
          continue;
        }
        const IndexValueType gi[3] = { gx, gy, gz };
        IndexValueType       c0[3], c1[3];
        for (unsigned int d = 0; d < 3; ++d)
        {
          // The same grid index is mapped in both inputs, each relative to its own start index.
          c0[d] = base0[d] + (gi[d] + 1) * Smp[d];
          c1[d] = base1[d] + (gi[d] + 1) * Smp[d];
        }
        // The block of input 1 at the grid point, and the whole search window of input 0, clamped
        // into their images (the border voxel repeats).
        const double meanB = ccbm_detail::ReadClampedBox<true>(in1, st1, lo1, hi1, c1, B, blockB.data());
        // Centring blockB once here lets CorrelateOffsets reuse it for every offset. varB is its
        // sum of squares.
        double       varB = 0.0;
        for (std::size_t n = 0; n < N; ++n)
        {
          blockB[n] -= meanB;
          varB += blockB[n] * blockB[n];
        }
        const IndexValueType R0[3] = { B[0] + S[0], B[1] + S[1], B[2] + S[2] };
        // Window voxel 0 is c0 - (B + S) per axis, so the block at offset o is centred on c0 + o.
        ccbm_detail::ReadClampedBox<false>(in0, st0, lo0, hi0, c0, R0, window.data());
        const double sum = ccbm_detail::CorrelateOffsets(
          window.data(), win, S, B, blockB.data(), std::sqrt(varB), blockA.data(), work.data_block());
        // When sum is 0 (no positive score), every offset gets the same share, 1/27 for S =
        // (1,1,1).
        if (sum > 0.0)
        {
          for (std::size_t m = 0; m < H; ++m)
          {
            work[static_cast<unsigned int>(m)] /= sum;
          }
        }
        else
        {
          work.Fill(1.0 / static_cast<double>(H));
        }
        output->SetPixel(g, work);
        progress.CompletedPixel();
      }
    }
  }
}
} // namespace itk

#endif
