#ifndef itkThomasAxisFilterBase_hxx
#define itkThomasAxisFilterBase_hxx

#include "filtering/itkDiffusionStepFilterBase.hxx"
#include "filtering/itkFilteringBuffer.h"
#include "filtering/itkThomasAxisFilterBase.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
ThomasAxisFilterBase<TInputImage, TOutputImage, TCoefficientImage>::ThomasAxisFilterBase(const char * label,
                                                                                         const char * what)
    : Superclass(label, what, 2.0f)
{
  // Each work unit needs whole lines: the classic split below guarantees it.
  this->DynamicMultiThreadingOff();
}


template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
unsigned int
ThomasAxisFilterBase<TInputImage, TOutputImage, TCoefficientImage>::SplitRequestedRegion(
  unsigned int            i,
  unsigned int            pieces,
  OutputImageRegionType & splitRegion)
{
  splitRegion = this->GetOutput()->GetRequestedRegion();
  return FilteringDetail::SplitKeepingLines(m_Direction, i, pieces, splitRegion);
}


template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
void
ThomasAxisFilterBase<TInputImage, TOutputImage, TCoefficientImage>::BeforeThreadedGenerateData()
{
  if (m_Direction >= ImageDimension)
  {
    filteringExceptionMacro(<< "Improper direction selected for filtering");
  }
  this->VerifyTimeStep();
  this->VerifyCoefficientsCover(this->GetOutput()->GetRequestedRegion());
}
} // namespace itk

#endif
