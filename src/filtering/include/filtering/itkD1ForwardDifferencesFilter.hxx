#ifndef itkD1ForwardDifferencesFilter_hxx
#define itkD1ForwardDifferencesFilter_hxx

#include "filtering/itkD1ForwardDifferencesFilter.h"
#include "filtering/itkDPADKernels.h"
#include "filtering/itkFilteringMacro.h"

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
D1ForwardDifferencesFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
D1ForwardDifferencesFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (m_Direction > 2)
  {
    filteringExceptionMacro(<< "Improper direction selected for filtering");
  }
  const TInputImage * input = this->GetInput();
  if (m_DiffusionTerm.IsNull() || m_DiffusionTerm->GetBufferedRegion() != input->GetBufferedRegion())
  {
    filteringExceptionMacro(<< "The diffusion term must be set and cover the image before the update");
  }
}


template <typename TInputImage, typename TOutputImage>
void
D1ForwardDifferencesFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  using namespace FilteringDetail;
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  const BufferGrid    gi = MakeGrid(input->GetBufferedRegion());
  const BufferGrid    go = MakeGrid(output->GetBufferedRegion());
  const RegionBox     box = MakeBox(region);
  const float *       u = input->GetBufferPointer();
  const float *       c = m_DiffusionTerm->GetBufferPointer();
  float *             out = output->GetBufferPointer();
  const float         h = 0.5f * m_TimeStep;
  const unsigned int  d = m_Direction;
  OffsetValueType     position[3];
  for (position[2] = box.index[2]; position[2] < box.End(2); ++position[2])
  {
    for (position[1] = box.index[1]; position[1] < box.End(1); ++position[1])
    {
      const OffsetValueType row = gi.Offset(box.index[0], position[1], position[2]);
      float *               o = out + go.Offset(box.index[0], position[1], position[2]);
      for (position[0] = box.index[0]; position[0] < box.End(0); ++position[0])
      {
        OffsetValueType minus, plus;
        gi.ClampedSteps(d, position[d], minus, plus);
        const OffsetValueType k = row + (position[0] - box.index[0]);
        *o++ = ForwardDifferenceStep(h, u[k + minus], u[k], u[k + plus], c[k + minus], c[k], c[k + plus]);
      }
    }
  }
}


template <typename TInputImage, typename TOutputImage>
void
D1ForwardDifferencesFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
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
