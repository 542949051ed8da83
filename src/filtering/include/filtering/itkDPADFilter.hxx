#ifndef itkDPADFilter_hxx
#define itkDPADFilter_hxx

#include "filtering/itkDPADFilter.h"
#include "filtering/itkDPADNDThomasFilter.h"
#include "filtering/itkForwardDifferencesFilter.h"
#include "filtering/itkIterativeDiffusionFilterBase.hxx"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
DPADFilter<TInputImage, TOutputImage>::DPADFilter()
    : Superclass("Diffusion Term")
{
  m_Radius.Fill(2);
}


template<typename TInputImage, typename TOutputImage>
void
DPADFilter<TInputImage, TOutputImage>::GenerateData()
{
  this->VerifyFiniteInput("DPAD");
  if (!this->StartIterations())
  {
    return;
  }
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();

  if (m_DiffusionTerm.IsNull())
  {
    m_DiffusionTerm = DiffusionTermFilterType::New();
  }
  m_DiffusionTerm->SetRadius(m_Radius);
  m_DiffusionTerm->SetUseMode(m_UseMode);
  m_DiffusionTerm->SetMode(m_Mode);

  using AOSType = DPADNDThomasFilter<TOutputImage, TOutputImage>;
  using ExplicitType = ForwardDifferencesFilter<TOutputImage, TOutputImage>;
  typename AOSType::Pointer                        aos;
  typename ExplicitType::Pointer                   explicitStep;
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
  for (unsigned int b = 0; b < 2 && b + 1 < this->GetIter(); ++b)
  {
    buffers[b] = TOutputImage::New();
    buffers[b]->CopyInformation(input);
    buffers[b]->SetRegions(input->GetLargestPossibleRegion());
    buffers[b]->Allocate();
  }

  const TOutputImage * current = input;
  for (unsigned int i = 0; i < this->GetIter(); ++i)
  {
    const float dt = this->IterationTimeStep(i);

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
    TOutputImage * target = i + 1 == this->GetIter() ? output : buffers[i % 2].GetPointer();
    solver->SetInput(current);
    solver->GraftOutput(target);
    solver->Modified();
    solver->Update();
    current = target;
    this->InvokeEvent(IterationEvent());
  }
  this->GraftOutput(solver->GetOutput());
}


template<typename TInputImage, typename TOutputImage>
void
DPADFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  this->PrintInnerFilter(os, indent, m_DiffusionTerm.GetPointer());
}
} // namespace itk

#endif
