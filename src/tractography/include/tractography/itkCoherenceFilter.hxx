/*
 * Writes, for each region voxel, the mean absolute difference between its value and the values of
 * its block, read from the first input only.
 */
#ifndef itkCoherenceFilter_hxx
#define itkCoherenceFilter_hxx

#include "tractography/itkCoherenceFilter.h"
#include "tractography/itkBlockRegionFilterBase.hxx"

#include <cmath>

namespace itk
{
template<typename TInputImage, typename TOutputImage, typename TMaskImage>
CoherenceFilter<TInputImage, TOutputImage, TMaskImage>::CoherenceFilter()
{
  this->SetNumberOfRequiredInputs(2);
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CoherenceFilter<TInputImage, TOutputImage, TMaskImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  auto measure = [](const ConstNeighborhoodIterator<TInputImage> & nt) {
    const SizeValueType N = nt.Size();
    // Position N / 2 is the block's centre because every side is odd, for example 27 / 2 = 13. Its
    // own term is 0 but still counts in N: a centre of 5 with 26 neighbours of 4 gives 26 / 27,
    // about 0.96.
    const float         centre = static_cast<float>(nt.GetPixel(N / 2));
    float               s = 0.0f;
    for (SizeValueType i = 0; i < N; ++i)
    {
      s += std::fabs(centre - static_cast<float>(nt.GetPixel(i)));
    }
    return static_cast<OutputPixelType>(s / static_cast<float>(N));
  };
  this->ForEachBlock(region, OutputPixelType(0), measure, this->GetInput());
}
} // namespace itk

#endif
