#ifndef itkDPADFilter_hxx
#define itkDPADFilter_hxx

#include "filtering/itkDPADFilter.h"
#include "filtering/itkDPADNDThomasFilter.h"
#include "filtering/itkFilteringMacro.h"
#include "filtering/itkForwardDifferencesFilter.h"

#include "itkImageAlgorithm.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
DPADFilter<TInputImage, TOutputImage>::DPADFilter()
{
  m_Radius.Fill(2);
}


template <typename TInputImage, typename TOutputImage>
void
DPADFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
DPADFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
DPADFilter<TInputImage, TOutputImage>::GenerateData()
{
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();
  if (m_Iter == 0)
  {
    ImageAlgorithm::Copy(input, output, output->GetRequestedRegion(), output->GetRequestedRegion());
    return;
  }
  if (!(m_TimeStep > 0.0f) || !std::isfinite(m_TimeStep))
  {
    filteringExceptionMacro(<< "The time step must be a number above 0, it is " << m_TimeStep);
  }

  if (m_DiffusionTerm.IsNull())
  {
    m_DiffusionTerm = DiffusionTermFilterType::New();
  }
  m_DiffusionTerm->SetRadius(m_Radius);
  m_DiffusionTerm->SetUseMode(m_UseMode);
  m_DiffusionTerm->SetMode(m_Mode);

  using AOSType = DPADNDThomasFilter<TOutputImage, TOutputImage>;
  using ExplicitType = ForwardDifferencesFilter<TOutputImage, TOutputImage>;
  typename AOSType::Pointer      aos;
  typename ExplicitType::Pointer explicitStep;
  ImageToImageFilter<TOutputImage, TOutputImage> * solver;
  if (m_UseAOS)
  {
    aos = AOSType::New();
    solver = aos;
  }
  else
  {
    explicitStep = ExplicitType::New();
    solver = explicitStep;
  }

  typename TOutputImage::Pointer buffers[2];
  for (unsigned int b = 0; b < 2 && b + 1 < m_Iter; ++b)
  {
    buffers[b] = TOutputImage::New();
    buffers[b]->CopyInformation(input);
    buffers[b]->SetRegions(input->GetLargestPossibleRegion());
    buffers[b]->Allocate();
  }

  const TOutputImage * current = input;
  for (unsigned int i = 0; i < m_Iter; ++i)
  {
    double f = static_cast<double>(i) / static_cast<double>(m_Iter);
    f = -0.5 * f;
    f = 1.0 + f;
    const auto dt = static_cast<float>(static_cast<double>(m_TimeStep) * f);

    m_DiffusionTerm->SetInput(current);
    m_DiffusionTerm->Modified();
    m_DiffusionTerm->GetOutput()->SetRequestedRegionToLargestPossibleRegion();
    m_DiffusionTerm->Update();

    if (aos)
    {
      aos->SetTimeStep(dt);
      aos->SetDiffusionTerm(m_DiffusionTerm->GetOutput());
    }
    else
    {
      explicitStep->SetTimeStep(dt);
      explicitStep->SetDiffusionTerm(m_DiffusionTerm->GetOutput());
    }
    // The step reads the previous result and writes into another buffer; the last step writes
    // the output itself.
    TOutputImage * target = i + 1 == m_Iter ? output : buffers[i % 2].GetPointer();
    solver->SetInput(current);
    solver->GraftOutput(target);
    solver->Modified();
    solver->Update();
    current = target;
    this->InvokeEvent(IterationEvent());
  }
  this->GraftOutput(solver->GetOutput());
}


template <typename TInputImage, typename TOutputImage>
void
DPADFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Iterations:     " << m_Iter << std::endl;
  os << indent << "Time Step:      " << m_TimeStep << std::endl;
  os << indent << "Diffusion Term: ";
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
