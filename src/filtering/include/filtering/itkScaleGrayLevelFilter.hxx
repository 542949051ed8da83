#ifndef itkScaleGrayLevelFilter_hxx
#define itkScaleGrayLevelFilter_hxx

#include "filtering/itkScaleGrayLevelFilter.h"
#include "filtering/itkScanlineMap.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
ScaleGrayLevelFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  const double factor = m_Factor;
  FilteringDetail::MapScanlines(
    this->GetOutput(),
    region,
    [factor](auto v) { return static_cast<OutputPixelType>(factor * static_cast<double>(v)); },
    this->GetInput());
}


template<typename TInputImage, typename TOutputImage>
void
ScaleGrayLevelFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Factor: " << m_Factor << std::endl;
}
} // namespace itk

#endif
