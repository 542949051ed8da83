/*
 * Implements the iteration scaffolding shared by the diffusion filters. StartIterations allocates
 * the output over its requested region, then either short-circuits with a copy or validates
 * TimeStep. IterationTimeStep gives the step of each iteration. FailUnstableStep discards the
 * output and throws. PrintSelf and PrintInnerFilter print the settings aligned on one column. A
 * derived filter calls StartIterations first and loops only when it returns true.
 */
#ifndef itkIterativeDiffusionFilterBase_hxx
#define itkIterativeDiffusionFilterBase_hxx

#include "filtering/itkDiffusionFilterBase.hxx"
#include "filtering/itkFilteringMacro.h"
#include "filtering/itkIterativeDiffusionFilterBase.h"

#include "itkImageAlgorithm.h"

#include <string>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
bool
IterativeDiffusionFilterBase<TInputImage, TOutputImage>::StartIterations()
{
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  // The buffered region is set to the requested one before Allocate, so the copy and the
  // iterations write exactly the region asked for downstream.
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();
  if (m_Iter == 0)
  {
    // With no iterations, the output is the input unchanged over the requested region, and
    // TimeStep is never checked.
    ImageAlgorithm::Copy(input, output, output->GetRequestedRegion(), output->GetRequestedRegion());
    return false;
  }
  this->VerifyTimeStep();
  return true;
}


template<typename TInputImage, typename TOutputImage>
float
IterativeDiffusionFilterBase<TInputImage, TOutputImage>::IterationTimeStep(unsigned int i) const
{
  // Computed in double, step by step. For example, with Iter 10 and TimeStep 2: i = 0 gives 2, i =
  // 5 gives 1.5, and i = 9 gives 1.1.
  double f = static_cast<double>(i) / static_cast<double>(m_Iter);
  f = -0.5 * f;
  f = 1.0 + f;
  return static_cast<float>(static_cast<double>(this->GetTimeStep()) * f);
}


template<typename TInputImage, typename TOutputImage>
void
IterativeDiffusionFilterBase<TInputImage, TOutputImage>::FailUnstableStep(const char *        name,
                                                                          const std::string & cause,
                                                                          const char *        cure)
{
  this->GetOutput()->ReleaseData();
  filteringExceptionMacro(<< name << "'s explicit step is unstable at Time step " << this->GetTimeStep()
                          << " for this volume: " << cause << "; " << cure);
}


template<typename TInputImage, typename TOutputImage>
void
IterativeDiffusionFilterBase<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  // The values line up after the longest label, the inner filter's.
  const std::size_t width = std::string(m_Label).size() + 2;
  const std::string iterations = "Iterations:";
  const std::string timeStep = "Time Step:";
  // For example, the label "Tensor filter" has 13 characters and gives a width of 15.
  // "Iterations:" (11 characters) then gets 4 spaces and "Time Step:" (10 characters) gets 5, so
  // both values line up with the text after "Tensor filter: ".
  os << indent << iterations << std::string(width - iterations.size(), ' ') << m_Iter << std::endl;
  os << indent << timeStep << std::string(width - timeStep.size(), ' ') << this->GetTimeStep() << std::endl;
}


template<typename TInputImage, typename TOutputImage>
void
IterativeDiffusionFilterBase<TInputImage, TOutputImage>::PrintInnerFilter(std::ostream & os,
                                                                          Indent         indent,
                                                                          const Object * filter) const
{
  os << indent << m_Label << ": ";
  if (filter != nullptr)
  {
    // The inner filter prints itself at zero indent, on the same line right after the label.
    filter->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
