#ifndef itkEigenValueCorrectionFilter_hxx
#define itkEigenValueCorrectionFilter_hxx

#include "filtering/itkEigenValueCorrectionFilter.h"
#include "filtering/itkTADKernels.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

namespace itk
{
template <typename TInputImage, typename TOutputImage>
EigenValueCorrectionFilter<TInputImage, TOutputImage>::EigenValueCorrectionFilter()
{
  this->SetNumberOfRequiredInputs(2);
}


template <typename TInputImage, typename TOutputImage>
void
EigenValueCorrectionFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * first = const_cast<TInputImage *>(this->GetInput(0));
  auto * second = const_cast<TInputImage *>(this->GetInput(1));
  if (first != nullptr && second != nullptr)
  {
    second->SetRequestedRegion(first->GetRequestedRegion());
  }
}


template <typename TInputImage, typename TOutputImage>
void
EigenValueCorrectionFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  const double                            beta = m_Beta;
  ImageScanlineConstIterator<TInputImage> first(this->GetInput(0), region);
  ImageScanlineConstIterator<TInputImage> second(this->GetInput(1), region);
  ImageScanlineIterator<TOutputImage>     ot(this->GetOutput(), region);
  while (!ot.IsAtEnd())
  {
    while (!ot.IsAtEndOfLine())
    {
      ot.Set(static_cast<OutputPixelType>(FilteringDetail::CorrectionFactor(first.Get(), second.Get(), beta)));
      ++first;
      ++second;
      ++ot;
    }
    first.NextLine();
    second.NextLine();
    ot.NextLine();
  }
}


template <typename TInputImage, typename TOutputImage>
void
EigenValueCorrectionFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Beta: " << m_Beta << std::endl;
}
} // namespace itk

#endif
