#ifndef itkASRFilter_hxx
#define itkASRFilter_hxx

#include "filtering/itkASRCrossDerivativesFilter.h"
#include "filtering/itkASRFilter.h"
#include "filtering/itkASRNDThomasFilter.h"
#include "filtering/itkFilteringMacro.h"

#include "itkImageAlgorithm.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
ASRFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ASRFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ASRFilter<TInputImage, TOutputImage>::GenerateData()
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
  for (unsigned int i = 0; i < m_Iter; ++i)
  {
    double f = static_cast<double>(i) / static_cast<double>(m_Iter);
    f = -0.5 * f;
    f = 1.0 + f;
    const auto dt = static_cast<float>(static_cast<double>(m_TimeStep) * f);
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


template <typename TInputImage, typename TOutputImage>
void
ASRFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Iterations:    " << m_Iter << std::endl;
  os << indent << "Time Step:     " << m_TimeStep << std::endl;
  os << indent << "Tensor filter: ";
  if (m_TensorFilter.IsNotNull())
  {
    m_TensorFilter->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
