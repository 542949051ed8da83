#ifndef itkForwardDifferencesFilter_hxx
#define itkForwardDifferencesFilter_hxx

#include "filtering/itkDPADKernels.h"
#include "filtering/itkFilteringMacro.h"
#include "filtering/itkForwardDifferencesFilter.h"

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
ForwardDifferencesFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ForwardDifferencesFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ForwardDifferencesFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  const TInputImage * input = this->GetInput();
  if (m_DiffusionTerm.IsNull() || m_DiffusionTerm->GetBufferedRegion() != input->GetBufferedRegion())
  {
    filteringExceptionMacro(<< "The diffusion term must be set and cover the image before the update");
  }
}


template <typename TInputImage, typename TOutputImage>
void
ForwardDifferencesFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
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
  for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
  {
    OffsetValueType zm, zp;
    gi.ClampedSteps(2, z, zm, zp);
    for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
    {
      OffsetValueType ym, yp;
      gi.ClampedSteps(1, y, ym, yp);
      OffsetValueType k = gi.Offset(box.index[0], y, z);
      float *         o = out + go.Offset(box.index[0], y, z);
      for (OffsetValueType x = box.index[0]; x < box.End(0); ++x, ++k)
      {
        OffsetValueType xm, xp;
        gi.ClampedSteps(0, x, xm, xp);
        const float f0 = ForwardDifferenceStep(h, u[k + xm], u[k], u[k + xp], c[k + xm], c[k], c[k + xp]);
        const float f1 = ForwardDifferenceStep(h, u[k + ym], u[k], u[k + yp], c[k + ym], c[k], c[k + yp]);
        const float f2 = ForwardDifferenceStep(h, u[k + zm], u[k], u[k + zp], c[k + zm], c[k], c[k + zp]);
        *o++ = (f0 + f1) + f2;
      }
    }
  }
}


template <typename TInputImage, typename TOutputImage>
void
ForwardDifferencesFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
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
