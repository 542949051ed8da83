#ifndef itkDPADFilter_hxx
#define itkDPADFilter_hxx

#include "filtering/itkDPADFilter.h"
#include "filtering/itkFilteringBuffer.h"
#include "filtering/itkDPADNDThomasFilter.h"
#include "filtering/itkForwardDifferencesFilter.h"
#include "filtering/itkIterativeDiffusionFilterBase.hxx"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>
#include <utility>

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

  // The input's range, against which the explicit result is checked.
  const auto [lowest, highest] =
    explicitStep ? FilteringDetail::ValueRange(this, input) : std::pair<double, double>(0.0, 0.0);
  const double magnitude = std::max(std::fabs(lowest), std::fabs(highest));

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
  if (explicitStep)
  {
    // A diffusion only evens values out: a voxel outside the input's range, beyond the few units
    // in the last place that each step may round, is the explicit step amplifying what it should
    // smooth (the AOS step keeps the range at any time step). Short-lived overshoots that the
    // later, shorter steps smooth away again are left alone: the result is checked, not each step.
    const double slack = 4.0 * this->GetIter() * std::numeric_limits<float>::epsilon() * magnitude;
    if (const std::size_t outside =
          FilteringDetail::CountOutside(this, this->GetOutput(), lowest - slack, highest + slack))
    {
      std::ostringstream cause;
      cause << "its " << this->GetIter() << (this->GetIter() == 1 ? " iteration" : " iterations") << " took " << outside
            << (outside == 1 ? " voxel" : " voxels") << " outside the volume's range (" << lowest << " to " << highest
            << "), which a diffusion never leaves";
      this->FailUnstableStep("DPAD", cause.str(), "lower the Time step or use the AOS solver");
    }
  }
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
