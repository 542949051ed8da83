#ifndef itkCoefficientOfVariationToDiffusionTerm_hxx
#define itkCoefficientOfVariationToDiffusionTerm_hxx

#include "filtering/itkCoefficientOfVariationToDiffusionTerm.h"
#include "filtering/itkDPADKernels.h"
#include "filtering/itkFilteringMacro.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
CoefficientOfVariationToDiffusionTerm<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (m_Mode < 0 || m_Mode > 2)
  {
    filteringExceptionMacro(<< "??? Unknown diffusion term mode");
  }
}


template <typename TInputImage, typename TOutputImage>
void
CoefficientOfVariationToDiffusionTerm<TInputImage, TOutputImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  ImageScanlineConstIterator<TInputImage> it(this->GetInput(), region);
  ImageScanlineIterator<TOutputImage>     ot(this->GetOutput(), region);
  while (!ot.IsAtEnd())
  {
    while (!ot.IsAtEndOfLine())
    {
      ot.Set(FilteringDetail::DiffusionTermFromCoefficient(m_Mode, it.Get(), m_Noise));
      ++it;
      ++ot;
    }
    it.NextLine();
    ot.NextLine();
  }
}


template <typename TInputImage, typename TOutputImage>
void
CoefficientOfVariationToDiffusionTerm<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Noise: " << m_Noise << std::endl;
}
} // namespace itk

#endif
