#ifndef itkDPAD1DThomasFilter_hxx
#define itkDPAD1DThomasFilter_hxx

#include "filtering/itkDPAD1DThomasFilter.h"
#include "filtering/itkDPADKernels.h"
#include "filtering/itkFilteringMacro.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
DPAD1DThomasFilter<TInputImage, TOutputImage>::DPAD1DThomasFilter()
{
  // Each work unit needs whole lines: the classic split below guarantees it.
  this->DynamicMultiThreadingOff();
}


template <typename TInputImage, typename TOutputImage>
unsigned int
DPAD1DThomasFilter<TInputImage, TOutputImage>::SplitRequestedRegion(unsigned int            i,
                                                                      unsigned int            pieces,
                                                                      OutputImageRegionType & splitRegion)
{
  splitRegion = this->GetOutput()->GetRequestedRegion();
  return FilteringDetail::SplitKeepingLines(m_Direction, i, pieces, splitRegion);
}


template <typename TInputImage, typename TOutputImage>
void
DPAD1DThomasFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
DPAD1DThomasFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
DPAD1DThomasFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (m_Direction > 2)
  {
    filteringExceptionMacro(<< "Improper direction selected for filtering");
  }
  if (!(m_TimeStep > 0.0f) || !std::isfinite(m_TimeStep))
  {
    filteringExceptionMacro(<< "The time step must be a number above 0, it is " << m_TimeStep);
  }
  if (m_DiffusionTerm.IsNull() ||
      !m_DiffusionTerm->GetBufferedRegion().IsInside(this->GetOutput()->GetRequestedRegion()))
  {
    filteringExceptionMacro(<< "The diffusion term must be set and cover the image before the update");
  }
}


template <typename TInputImage, typename TOutputImage>
void
DPAD1DThomasFilter<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType & region,
                                                                      ThreadIdType)
{
  const TInputImage *              input = this->GetInput();
  TOutputImage *                   output = this->GetOutput();
  FilteringDetail::DPADLineScratch scratch;
  FilteringDetail::SolveDPADLines<false>(input->GetBufferPointer(),
                                         FilteringDetail::MakeGrid(input->GetBufferedRegion()),
                                         m_DiffusionTerm->GetBufferPointer(),
                                         FilteringDetail::MakeGrid(m_DiffusionTerm->GetBufferedRegion()),
                                         output->GetBufferPointer(),
                                         FilteringDetail::MakeGrid(output->GetBufferedRegion()),
                                         FilteringDetail::MakeBox(region),
                                         m_Direction,
                                         2.0 / (3.0 * static_cast<double>(m_TimeStep)),
                                         scratch);
}


template <typename TInputImage, typename TOutputImage>
void
DPAD1DThomasFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "TimeStep:      " << m_TimeStep << std::endl;
  os << indent << "DiffusionTerm: ";
  if (m_DiffusionTerm.IsNotNull())
  {
    m_DiffusionTerm->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
