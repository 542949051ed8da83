/*
 * Replaces the base filter's one-line-at-a-time pass with a blocked pass.
 * DynamicThreadedGenerateData gathers up to 32 neighbouring lines of the work unit's region into
 * one interleaved buffer. FilterLanes runs the causal and anti-causal recursions on every lane,
 * and the results are scattered back into the output buffer. The coefficients read here (m_N0 to
 * m_BM4) belong to the base class; this class only reads them.
 */
#ifndef itkBlockedRecursiveGaussianImageFilter_hxx
#define itkBlockedRecursiveGaussianImageFilter_hxx

#include "registration/itkBlockedRecursiveGaussianImageFilter.h"

#include "registration/RegionLines.h"

#include <vector>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
BlockedRecursiveGaussianImageFilter<TInputImage, TOutputImage>::FilterLanes(RealType *       outs,
                                                                            const RealType * data,
                                                                            RealType *       scratch,
                                                                            SizeValueType    ln,
                                                                            unsigned int     lanes) const
{
  // Written out like the base's FilterDataArray, expression for expression, one lane at a time in
  // the innermost loop so that the lanes vectorise.
  const RealType N0 = this->m_N0, N1 = this->m_N1, N2 = this->m_N2, N3 = this->m_N3;
  const RealType D1 = this->m_D1, D2 = this->m_D2, D3 = this->m_D3, D4 = this->m_D4;
  const RealType M1 = this->m_M1, M2 = this->m_M2, M3 = this->m_M3, M4 = this->m_M4;
  const RealType BN1 = this->m_BN1, BN2 = this->m_BN2, BN3 = this->m_BN3, BN4 = this->m_BN4;
  const RealType BM1 = this->m_BM1, BM2 = this->m_BM2, BM3 = this->m_BM3, BM4 = this->m_BM4;
  // The causal pass is written straight into outs and the anti-causal pass into scratch. The last
  // loop adds scratch into outs, so outs ends up holding their sum.
  RealType *     s1 = outs;
  RealType *     s2 = scratch;
  const auto     at = [lanes](SizeValueType i, unsigned int b) { return i * lanes + b; };

  // For the first four samples of each lane, positions before the line's start are taken to equal
  // the first sample v, both in the N terms and in the BN boundary terms. Indices 1 to 3 are read
  // here, and ln - 4 below, so lines are assumed to have at least four samples.
  for (unsigned int b = 0; b < lanes; ++b)
  {
    const RealType v = data[at(0, b)];
    s1[at(0, b)] = v * N0 + v * N1 + v * N2 + v * N3;
    s1[at(1, b)] = data[at(1, b)] * N0 + v * N1 + v * N2 + v * N3;
    s1[at(2, b)] = data[at(2, b)] * N0 + data[at(1, b)] * N1 + v * N2 + v * N3;
    s1[at(3, b)] = data[at(3, b)] * N0 + data[at(2, b)] * N1 + data[at(1, b)] * N2 + v * N3;
    s1[at(0, b)] -= v * BN1 + v * BN2 + v * BN3 + v * BN4;
    s1[at(1, b)] -= s1[at(0, b)] * D1 + v * BN2 + v * BN3 + v * BN4;
    s1[at(2, b)] -= s1[at(1, b)] * D1 + s1[at(0, b)] * D2 + v * BN3 + v * BN4;
    s1[at(3, b)] -= s1[at(2, b)] * D1 + s1[at(1, b)] * D2 + s1[at(0, b)] * D3 + v * BN4;
  }
  // Steady state: each output is four weighted inputs minus four weighted earlier outputs. The
  // lane loop is innermost, so consecutive b touch adjacent memory.
  for (SizeValueType i = 4; i < ln; ++i)
  {
    for (unsigned int b = 0; b < lanes; ++b)
    {
      RealType & out = s1[at(i, b)];
      out = data[at(i, b)] * N0 + data[at(i - 1, b)] * N1 + data[at(i - 2, b)] * N2 + data[at(i - 3, b)] * N3;
      out -= s1[at(i - 1, b)] * D1 + s1[at(i - 2, b)] * D2 + s1[at(i - 3, b)] * D3 + s1[at(i - 4, b)] * D4;
    }
  }

  // This is the mirror of the causal start. Samples past the line's end repeat the last sample v,
  // with the M and BM coefficients in place of N and BN.
  for (unsigned int b = 0; b < lanes; ++b)
  {
    const RealType v = data[at(ln - 1, b)];
    s2[at(ln - 1, b)] = v * M1 + v * M2 + v * M3 + v * M4;
    s2[at(ln - 2, b)] = data[at(ln - 1, b)] * M1 + v * M2 + v * M3 + v * M4;
    s2[at(ln - 3, b)] = data[at(ln - 2, b)] * M1 + data[at(ln - 1, b)] * M2 + v * M3 + v * M4;
    s2[at(ln - 4, b)] = data[at(ln - 3, b)] * M1 + data[at(ln - 2, b)] * M2 + data[at(ln - 1, b)] * M3 + v * M4;
    s2[at(ln - 1, b)] -= v * BM1 + v * BM2 + v * BM3 + v * BM4;
    s2[at(ln - 2, b)] -= s2[at(ln - 1, b)] * D1 + v * BM2 + v * BM3 + v * BM4;
    s2[at(ln - 3, b)] -= s2[at(ln - 2, b)] * D1 + s2[at(ln - 1, b)] * D2 + v * BM3 + v * BM4;
    s2[at(ln - 4, b)] -= s2[at(ln - 3, b)] * D1 + s2[at(ln - 2, b)] * D2 + s2[at(ln - 1, b)] * D3 + v * BM4;
  }
  // i runs from ln - 4 down to 1 and writes element i - 1, so the loop ends before the unsigned
  // counter can wrap. Example: with ln = 6 it writes s2[1] (i = 2) and then s2[0] (i = 1).
  for (SizeValueType i = ln - 4; i > 0; --i)
  {
    for (unsigned int b = 0; b < lanes; ++b)
    {
      RealType & out = s2[at(i - 1, b)];
      out = data[at(i, b)] * M1 + data[at(i + 1, b)] * M2 + data[at(i + 2, b)] * M3 + data[at(i + 3, b)] * M4;
      out -= s2[at(i, b)] * D1 + s2[at(i + 1, b)] * D2 + s2[at(i + 2, b)] * D3 + s2[at(i + 3, b)] * D4;
    }
  }
  // The lanes are interleaved, so one flat loop over ln * lanes adds every sample of every lane.
  for (SizeValueType i = 0; i < ln * lanes; ++i)
  {
    outs[i] += s2[i];
  }
}


template<typename TInputImage, typename TOutputImage>
void
BlockedRecursiveGaussianImageFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  static_assert(std::is_arithmetic<typename TInputImage::PixelType>::value &&
                  std::is_arithmetic<OutputPixelType>::value,
                "scalar pixels only");
  constexpr unsigned int Dimension = TInputImage::ImageDimension;
  constexpr unsigned int Block = 32; // lines filtered together

  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  const unsigned int  direction = this->GetDirection();
  const SizeValueType ln = region.GetSize(direction);
  const auto *        in = input->GetBufferPointer();
  auto *              out = output->GetBufferPointer();
  const auto &        inBuffer = input->GetBufferedRegion();
  const auto &        outBuffer = output->GetBufferedRegion();

  // Lines run along `direction`; a block holds up to Block lines neighbouring along the fastest other
  // axis (x, or y when filtering along x). Along x too the lines go in blocks: one line alone is a
  // chain of dependent multiply-adds, a block of lines fills the vector units.
  const unsigned int    across = direction == 0 ? (Dimension > 1 ? 1 : 0) : 0;
  const unsigned int    lanes = Dimension > 1 ? Block : 1;
  // The buffers are sized for full blocks. A trailing block with used < lanes packs itself into
  // the leading ln * used elements, because FilterLanes indexes with i * used + b.
  std::vector<RealType> data(ln * lanes), outs(ln * lanes), scratch(ln * lanes);

  const OffsetValueType inStep = input->GetOffsetTable()[direction];
  const OffsetValueType outStep = output->GetOffsetTable()[direction];
  const OffsetValueType inAcross = input->GetOffsetTable()[across];
  const OffsetValueType outAcross = output->GetOffsetTable()[across];

  // Walk the starts of the lines: the region with the filtered axis collapsed to one voxel, blocks
  // of `lanes` consecutive starts along `across` taken together.
  OutputImageRegionType starts = region;
  // Collapsing the filtered axis to one voxel leaves one index per line, namely its first voxel.
  starts.SetSize(direction, 1);
  const SizeValueType width = starts.GetSize(across);
  // ForEachLine hands over each row of starts along across, and the inner loop cuts that row into
  // blocks. Example: a width of 70 gives blocks of 32, 32 and 6 lines.
  kelvix::registration::ForEachLine(starts, across, [&](typename TOutputImage::IndexType index) {
    for (SizeValueType first = 0; first < width; first += lanes)
    {
      const unsigned int used = static_cast<unsigned int>(std::min<SizeValueType>(lanes, width - first));
      index[across] = starts.GetIndex(across) + static_cast<IndexValueType>(first);
      OffsetValueType inStart = 0, outStart = 0;
      for (unsigned int d = 0; d < Dimension; ++d)
      {
        // The region's index is absolute, so the offset of each buffer is taken from that buffer's
        // own start index; input and output buffers may start at different indices.
        inStart += (index[d] - inBuffer.GetIndex(d)) * input->GetOffsetTable()[d];
        outStart += (index[d] - outBuffer.GetIndex(d)) * output->GetOffsetTable()[d];
      }
      for (SizeValueType i = 0; i < ln; ++i)
      {
        const auto * src = in + inStart + static_cast<OffsetValueType>(i) * inStep;
        for (unsigned int b = 0; b < used; ++b)
        {
          // Gather step: at sample i, the used lines of the block are packed side by side and
          // converted to RealType.
          data[i * used + b] = static_cast<RealType>(src[b * inAcross]);
        }
      }
      this->FilterLanes(outs.data(), data.data(), scratch.data(), ln, used);
      for (SizeValueType i = 0; i < ln; ++i)
      {
        auto * dst = out + outStart + static_cast<OffsetValueType>(i) * outStep;
        for (unsigned int b = 0; b < used; ++b)
        {
          // Scatter step: each lane's filtered sample goes back to its line in the output,
          // converted to the output pixel type.
          dst[b * outAcross] = static_cast<OutputPixelType>(outs[i * used + b]);
        }
      }
    }
  });
}
} // namespace itk

#endif
