/*
 * Computes a per-voxel coefficient of variation from two inputs, the local mean and the local mean
 * of squares. The window size N is checked before any threaded work, and each work unit then maps
 * its scanlines through the shared kernel with the variance factor N / (N - 1).
 */
#ifndef itkComputeCoefficientOfVariation_hxx
#define itkComputeCoefficientOfVariation_hxx

#include "filtering/itkComputeCoefficientOfVariation.h"
#include "filtering/itkDPADKernels.h"
#include "filtering/itkFilteringMacro.h"
#include "filtering/itkScanlineMap.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
ComputeCoefficientOfVariation<TInputImage, TOutputImage>::ComputeCoefficientOfVariation()
{
  // Both the mean and the mean of squares are required, so an update with only one of them set is
  // refused.
  this->SetNumberOfRequiredInputs(2);
}


template<typename TInputImage, typename TOutputImage>
void
ComputeCoefficientOfVariation<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  // N / (N - 1) corrects the variance of N samples; one sample has none.
  if (m_NumberOfPixels < 2)
  {
    filteringExceptionMacro(<< "The local window must hold at least 2 voxels, it holds " << m_NumberOfPixels);
  }
}


template<typename TInputImage, typename TOutputImage>
void
ComputeCoefficientOfVariation<TInputImage, TOutputImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  const double n = m_NumberOfPixels;
  // For the default N = 25, t = 25 / 24, about 1.042; for N = 2, t = 2. The check above keeps n -
  // 1 from being zero.
  const double t = n / (n - 1.0);
  // The inputs are passed in the order of the lambda's parameters: input 0 is the mean and input 1
  // the mean of squares.
  FilteringDetail::MapScanlines(
    this->GetOutput(),
    region,
    [t](auto mean, auto squares) { return FilteringDetail::CoefficientOfVariation(mean, squares, t); },
    this->GetInput(0),
    this->GetInput(1));
}


template<typename TInputImage, typename TOutputImage>
void
ComputeCoefficientOfVariation<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "NumberOfPixels: " << m_NumberOfPixels << std::endl;
}
} // namespace itk

#endif
