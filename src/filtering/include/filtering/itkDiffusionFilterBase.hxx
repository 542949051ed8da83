#ifndef itkDiffusionFilterBase_hxx
#define itkDiffusionFilterBase_hxx

#include "filtering/itkDiffusionFilterBase.h"
#include "filtering/itkFilteringMacro.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
DiffusionFilterBase<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (!m_WritesWholeOutput)
  {
    Superclass::EnlargeOutputRequestedRegion(output);
    return;
  }
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
DiffusionFilterBase<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
DiffusionFilterBase<TInputImage, TOutputImage>::VerifyTimeStep() const
{
  if (!(m_TimeStep > 0.0f) || !std::isfinite(m_TimeStep))
  {
    filteringExceptionMacro(<< "The time step must be a number above 0, it is " << m_TimeStep);
  }
}
} // namespace itk

#endif
