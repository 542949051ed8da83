/*
 * Writes the Pearson correlation of two same-sized volumes over the block around each region
 * voxel. Both images go to the base class's ForEachBlock, so the measure receives their blocks
 * together. Voxels outside the region, and blocks with zero variance in either volume, get 1.
 */
#ifndef itkCorrelationCoefficientFilter_hxx
#define itkCorrelationCoefficientFilter_hxx

#include "tractography/itkCorrelationCoefficientFilter.h"
#include "tractography/itkBlockRegionFilterBase.hxx"
#include "tractography/itkTractRegionSupport.h"

#include <cmath>

namespace itk
{
template<typename TInputImage, typename TOutputImage, typename TMaskImage>
CorrelationCoefficientFilter<TInputImage, TOutputImage, TMaskImage>::CorrelationCoefficientFilter()
{
  this->SetNumberOfRequiredInputs(2);
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CorrelationCoefficientFilter<TInputImage, TOutputImage, TMaskImage>::BeforeThreadedGenerateData()
{
  Superclass::BeforeThreadedGenerateData();
  // The second input must share the first's region so that both blocks stay in step over the faces
  // computed from the first input.
  if (this->GetInput(1)->GetLargestPossibleRegion() != this->GetInput(0)->GetLargestPossibleRegion())
  {
    kelvix::ThrowFilterError(this, "The two input volumes differ in region");
  }
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CorrelationCoefficientFilter<TInputImage, TOutputImage, TMaskImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  using BlockType = ConstNeighborhoodIterator<TInputImage>;
  auto measure = [](const BlockType & at, const BlockType & bt) {
    const SizeValueType N = at.Size();
    const double        n = static_cast<double>(N);
    // Sum first, divide once: the mean of a constant block is then exactly its value (the block
    // sums of float values are exact in double), so a constant block has variance exactly 0.
    double meanA = 0.0, meanB = 0.0;
    for (SizeValueType i = 0; i < N; ++i)
    {
      meanA += static_cast<double>(at.GetPixel(i));
      meanB += static_cast<double>(bt.GetPixel(i));
    }
    meanA /= n;
    meanB /= n;
    // The second pass sums products of deviations from the means, so r = cov / (sqrt(va) x
    // sqrt(vb)) lies in [-1, 1]. Example: b = 2a + 3 over the block gives r = 1, and b = -a gives
    // r = -1.
    double cov = 0.0, va = 0.0, vb = 0.0;
    for (SizeValueType i = 0; i < N; ++i)
    {
      const double da = static_cast<double>(at.GetPixel(i)) - meanA;
      const double db = static_cast<double>(bt.GetPixel(i)) - meanB;
      cov += da * db;
      va += da * da;
      vb += db * db;
    }
    // A zero variance would divide by zero, so such a block gets 1, the same value as outside the
    // region.
    return va != 0.0 && vb != 0.0 ? static_cast<OutputPixelType>(cov / (std::sqrt(va) * std::sqrt(vb)))
                                  : OutputPixelType(1);
  };
  this->ForEachBlock(region, OutputPixelType(1), measure, this->GetInput(0), this->GetInput(1));
}
} // namespace itk

#endif
