/*
 * Evaluates the border-extending trilinear interpolation: a continuous index outside the band
 * between m_StartContinuousIndex and m_EndContinuousIndex is first clamped onto it per axis, then
 * the 2^N corner voxels around it are weighted and summed straight from the buffer. It uses those
 * bounds and m_StartIndex and m_EndIndex, which the superclass sets from the input image.
 */
#ifndef itkModifiedLinearInterpolateImageFunction_hxx
#define itkModifiedLinearInterpolateImageFunction_hxx

#include "registration/itkModifiedLinearInterpolateImageFunction.h"

#include <cmath>

namespace itk
{
template<typename TInputImage, typename TCoordRep>
auto
ModifiedLinearInterpolateImageFunction<TInputImage, TCoordRep>::EvaluateAtContinuousIndex(
  const ContinuousIndexType & index) const -> OutputType
{
  const InputImageType * image = this->GetInputImage();
  const auto *           buffer = image->GetBufferPointer();
  const auto &           bufferStart = image->GetBufferedRegion().GetIndex();
  const auto *           offsets = image->GetOffsetTable();

  ContinuousIndexType x = index;
  bool                inside = true;
  for (unsigned int d = 0; d < ImageDimension; ++d)
  {
    if (!(x[d] >= this->m_StartContinuousIndex[d] && x[d] < this->m_EndContinuousIndex[d]))
    {
      inside = false;
    }
  }
  if (!inside)
  {
    // Only the axes that are out of the band move; a point at exactly the end bound is left where
    // it is.
    for (unsigned int d = 0; d < ImageDimension; ++d)
    {
      if (x[d] < this->m_StartContinuousIndex[d])
      {
        x[d] = this->m_StartContinuousIndex[d];
      }
      else if (x[d] > this->m_EndContinuousIndex[d])
      {
        x[d] = this->m_EndContinuousIndex[d];
      }
    }
  }

  IndexValueType low[ImageDimension];
  IndexValueType high[ImageDimension];
  double         t[ImageDimension];
  for (unsigned int d = 0; d < ImageDimension; ++d)
  {
    // Example: indices 0 to 9, x = 9.3 gives base 9, t 0.3, low 9 and high min(10, 9) = 9, so both
    // corners read voxel 9; x clamped to -0.5 gives base -1, t 0.5, low and high both 0.
    const double         base = std::floor(static_cast<double>(x[d]));
    const IndexValueType b = static_cast<IndexValueType>(base);
    t[d] = static_cast<double>(x[d]) - base;
    // Beyond the outermost voxel centre the missing neighbour is the border voxel itself.
    low[d] = std::max(b, this->m_StartIndex[d]);
    high[d] = std::min(b + 1, this->m_EndIndex[d]);
  }

  double value = 0.0;
  double total = 0.0;
  for (unsigned int corner = 0; corner < (1u << ImageDimension); ++corner)
  {
    double          weight = 1.0;
    OffsetValueType offset = 0;
    for (unsigned int d = 0; d < ImageDimension; ++d)
    {
      IndexValueType i;
      if (corner & (1u << d))
      {
        i = high[d];
        weight *= t[d];
      }
      else
      {
        i = low[d];
        weight *= 1.0 - t[d];
      }
      // The offset is counted from the start of the buffered region, using the image's offset
      // table as the stride of each axis.
      offset += (i - bufferStart[d]) * offsets[d];
    }
    if (weight == 0.0)
    {
      continue;
    }
    value += weight * static_cast<double>(buffer[offset]);
    total += weight;
    // The corner weights sum to one, so once the total reaches exactly one the remaining corners
    // can add nothing.
    if (total == 1.0)
    {
      break;
    }
  }
  return static_cast<OutputType>(value);
}
} // namespace itk

#endif
