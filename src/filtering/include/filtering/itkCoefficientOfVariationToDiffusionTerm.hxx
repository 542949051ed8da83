/*
 * Maps each voxel's coefficient of variation to a DPAD diffusion coefficient, with the formula
 * chosen by Mode and driven by Noise. The mode is checked once before the threaded pass, and each
 * work unit then maps its region's scanlines through the shared kernel.
 */
#ifndef itkCoefficientOfVariationToDiffusionTerm_hxx
#define itkCoefficientOfVariationToDiffusionTerm_hxx

#include "filtering/itkCoefficientOfVariationToDiffusionTerm.h"
#include "filtering/itkDPADKernels.h"
#include "filtering/itkFilteringMacro.h"
#include "filtering/itkScanlineMap.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
CoefficientOfVariationToDiffusionTerm<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  // Only modes 0 to 2 are accepted; failing here stops the update before any work unit writes
  // output.
  if (m_Mode < 0 || m_Mode > 2)
  {
    filteringExceptionMacro(<< "??? Unknown diffusion term mode");
  }
}


template<typename TInputImage, typename TOutputImage>
void
CoefficientOfVariationToDiffusionTerm<TInputImage, TOutputImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  // The lambda captures this, so every work unit reads the same Mode and Noise.
  FilteringDetail::MapScanlines(
    this->GetOutput(),
    region,
    [this](auto C) { return FilteringDetail::DiffusionTermFromCoefficient(m_Mode, C, m_Noise); },
    this->GetInput());
}


template<typename TInputImage, typename TOutputImage>
void
CoefficientOfVariationToDiffusionTerm<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Noise: " << m_Noise << std::endl;
}
} // namespace itk

#endif
