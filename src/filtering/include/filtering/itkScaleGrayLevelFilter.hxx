#ifndef itkScaleGrayLevelFilter_hxx
#define itkScaleGrayLevelFilter_hxx

#include "filtering/itkScaleGrayLevelFilter.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
ScaleGrayLevelFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  const double                            factor = m_Factor;
  ImageScanlineConstIterator<TInputImage> it(this->GetInput(), region);
  ImageScanlineIterator<TOutputImage>     ot(this->GetOutput(), region);
  while (!it.IsAtEnd())
  {
    while (!it.IsAtEndOfLine())
    {
      ot.Set(static_cast<OutputPixelType>(factor * static_cast<double>(it.Get())));
      ++it;
      ++ot;
    }
    it.NextLine();
    ot.NextLine();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ScaleGrayLevelFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Factor: " << m_Factor << std::endl;
}
} // namespace itk

#endif
