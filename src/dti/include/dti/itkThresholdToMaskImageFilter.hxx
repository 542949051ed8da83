#ifndef itkThresholdToMaskImageFilter_hxx
#define itkThresholdToMaskImageFilter_hxx

#include "dti/itkThresholdToMaskImageFilter.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
ThresholdToMaskImageFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  ImageScanlineConstIterator<TInputImage> it(this->GetInput(), region);
  ImageScanlineIterator<TOutputImage>     ot(this->GetOutput(), region);
  while (!it.IsAtEnd())
  {
    while (!it.IsAtEndOfLine())
    {
      ot.Set(double(it.Get()) > m_Threshold ? 1 : 0);
      ++it;
      ++ot;
    }
    it.NextLine();
    ot.NextLine();
  }
}
} // namespace itk

#endif
