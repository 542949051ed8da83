#ifndef itkASRFilter_hxx
#define itkASRFilter_hxx

#include "filtering/itkASRCrossDerivativesFilter.h"
#include "filtering/itkASRFilter.h"
#include "filtering/itkASRNDThomasFilter.h"
#include "filtering/itkIterativeDiffusionFilterBase.hxx"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
ASRFilter<TInputImage, TOutputImage>::GenerateData()
{
  this->VerifyFiniteInput("TAD");
  if (!this->StartIterations())
  {
    return;
  }
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();

  if (m_TensorFilter.IsNull())
  {
    m_TensorFilter = TensorFilterType::New();
    m_TensorFilter->SetBeta(m_Beta);
    m_TensorFilter->SetSigma(m_Sigma);
    m_TensorFilter->SetDifference(m_Difference);
  }

  using CrossType = ASRCrossDerivativesFilter<TOutputImage, TOutputImage>;
  using SolverType = ASRNDThomasFilter<TOutputImage, TOutputImage>;
  auto cross = CrossType::New();
  auto solver = SolverType::New();

  // From the second iteration on, the current image is the output buffer itself, seen through an
  // image without a source (feeding the output back would loop the pipeline). The solver writes
  // the next image into that buffer only after the tensors and the cross step have read it.
  typename TOutputImage::Pointer previous = TOutputImage::New();
  const TOutputImage *           current = input;
  for (unsigned int i = 0; i < this->GetIter(); ++i)
  {
    const float dt = this->IterationTimeStep(i);
    cross->SetTimeStep(dt);
    solver->SetTimeStep(dt);

    m_TensorFilter->SetInput(current);
    m_TensorFilter->Modified();
    m_TensorFilter->GetOutput()->SetRequestedRegionToLargestPossibleRegion();
    m_TensorFilter->Update();
    cross->SetTensorField(m_TensorFilter->GetOutput());
    solver->SetTensorField(m_TensorFilter->GetOutput());

    cross->SetInput(current);
    cross->Modified();
    cross->Update();

    solver->SetInput(cross->GetOutput());
    solver->GraftOutput(output);
    solver->Modified();
    solver->Update();
    this->GraftOutput(solver->GetOutput());

    previous->Graft(output);
    current = previous;
    this->InvokeEvent(IterationEvent());
  }
}


template<typename TInputImage, typename TOutputImage>
void
ASRFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  this->PrintInnerFilter(os, indent, m_TensorFilter.GetPointer());
}
} // namespace itk

#endif
