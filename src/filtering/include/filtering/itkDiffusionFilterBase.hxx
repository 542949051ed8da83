/*
 * Implements the TimeStep check that the diffusion filters run before an update.
 */
#ifndef itkDiffusionFilterBase_hxx
#define itkDiffusionFilterBase_hxx

#include "filtering/itkDiffusionFilterBase.h"
#include "filtering/itkFilteringMacro.h"

#include <cmath>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
DiffusionFilterBase<TInputImage, TOutputImage>::VerifyTimeStep() const
{
  // The negated comparison also rejects NaN, which fails every comparison, and isfinite rejects
  // infinity.
  if (!(m_TimeStep > 0.0f) || !std::isfinite(m_TimeStep))
  {
    filteringExceptionMacro(<< "The time step must be a number above 0, it is " << m_TimeStep);
  }
}
} // namespace itk

#endif
