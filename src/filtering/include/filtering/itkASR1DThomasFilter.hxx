#ifndef itkASR1DThomasFilter_hxx
#define itkASR1DThomasFilter_hxx

#include "filtering/itkASR1DThomasFilter.h"
#include "filtering/itkASRKernels.h"
#include "filtering/itkFilteringMacro.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
ASR1DThomasFilter<TInputImage, TOutputImage>::ASR1DThomasFilter()
{
  // Each work unit needs whole lines: the classic split below guarantees it.
  this->DynamicMultiThreadingOff();
}


template <typename TInputImage, typename TOutputImage>
unsigned int
ASR1DThomasFilter<TInputImage, TOutputImage>::SplitRequestedRegion(unsigned int            i,
                                                                     unsigned int            pieces,
                                                                     OutputImageRegionType & splitRegion)
{
  splitRegion = this->GetOutput()->GetRequestedRegion();
  return FilteringDetail::SplitKeepingLines(m_Direction, i, pieces, splitRegion);
}


template <typename TInputImage, typename TOutputImage>
void
ASR1DThomasFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ASR1DThomasFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ASR1DThomasFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (m_Direction >= ImageDimension)
  {
    filteringExceptionMacro(<< "Improper direction selected for filtering");
  }
  if (!(m_TimeStep > 0.0f) || !std::isfinite(m_TimeStep))
  {
    filteringExceptionMacro(<< "The time step must be a number above 0, it is " << m_TimeStep);
  }
  if (m_TensorField.IsNull() || !m_TensorField->GetBufferedRegion().IsInside(this->GetOutput()->GetRequestedRegion()))
  {
    filteringExceptionMacro(<< "The tensor field must be set and cover the image before the update");
  }
}


template <typename TInputImage, typename TOutputImage>
void
ASR1DThomasFilter<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType)
{
  const TInputImage *             input = this->GetInput();
  TOutputImage *                  output = this->GetOutput();
  FilteringDetail::ASRLineScratch scratch;
  FilteringDetail::SolveASRLines<ImageDimension, false>(input->GetBufferPointer(),
                                                         FilteringDetail::MakeGrid(input->GetBufferedRegion()),
                                                         m_TensorField->GetBufferPointer(),
                                                         FilteringDetail::MakeGrid(m_TensorField->GetBufferedRegion()),
                                                         output->GetBufferPointer(),
                                                         FilteringDetail::MakeGrid(output->GetBufferedRegion()),
                                                         FilteringDetail::MakeBox(region),
                                                         m_Direction,
                                                         m_TimeStep,
                                                         m_Alpha,
                                                         scratch);
}


template <typename TInputImage, typename TOutputImage>
void
ASR1DThomasFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "TimeStep:    " << m_TimeStep << std::endl;
  os << indent << "TensorField: ";
  if (m_TensorField.IsNotNull())
  {
    m_TensorField->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
