/*
 * Implements the two-input correction filter. The constructor requires two inputs, and
 * VerifyPreconditions rejects a missing image before the pipeline runs. Each work unit then maps
 * its piece of the output region scanline by scanline. At each position it combines the pixel of
 * input 0 with the pixel of input 1 through the correction kernel, using Beta.
 */
#ifndef itkEigenValueCorrectionFilter_hxx
#define itkEigenValueCorrectionFilter_hxx

#include "filtering/itkEigenValueCorrectionFilter.h"
#include "filtering/itkFilteringMacro.h"
#include "filtering/itkScanlineMap.h"
#include "filtering/itkTADKernels.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
EigenValueCorrectionFilter<TInputImage, TOutputImage>::EigenValueCorrectionFilter()
{
  // With two required inputs, the base class pipeline refuses to update while either one is unset.
  this->SetNumberOfRequiredInputs(2);
}


template<typename TInputImage, typename TOutputImage>
void
EigenValueCorrectionFilter<TInputImage, TOutputImage>::VerifyPreconditions() ITKv5_CONST
{
  if (this->GetInput(0) == nullptr || this->GetInput(1) == nullptr || this->GetOutput() == nullptr)
  {
    filteringExceptionMacro(<< "Cannot get pointers to all the images");
  }
  // Runs after this filter's own null checks, so a missing image reports this filter's message
  // rather than the base class's.
  Superclass::VerifyPreconditions();
}


template<typename TInputImage, typename TOutputImage>
void
EigenValueCorrectionFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  // Beta is copied to a local double so that the lambda captures it by value and each work unit
  // reads no member. The kernel result is cast back to the output pixel type.
  const double beta = m_Beta;
  FilteringDetail::MapScanlines(
    this->GetOutput(),
    region,
    [beta](auto first, auto second) {
      return static_cast<OutputPixelType>(FilteringDetail::CorrectionFactor(first, second, beta));
    },
    this->GetInput(0),
    this->GetInput(1));
}


template<typename TInputImage, typename TOutputImage>
void
EigenValueCorrectionFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Beta: " << m_Beta << std::endl;
}
} // namespace itk

#endif
