#ifndef itkASRFilter_hxx
#define itkASRFilter_hxx

#include "filtering/itkASRCrossDerivativesFilter.h"
#include "filtering/itkASRFilter.h"
#include "filtering/itkASRNDThomasFilter.h"
#include "filtering/itkFilteringBuffer.h"
#include "filtering/itkIterativeDiffusionFilterBase.hxx"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>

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

  // The explicit cross step overshoots a sharp slanted edge even at stable steps (by about a tenth
  // of the edge's height at Time step 1, up to 0.4 of it over 100 iterations), so the input's range
  // itself cannot tell a sound result from a wrong one. A step too long for the cross step makes
  // the overshoot grow from iteration to iteration instead, to many times the range; the run stops
  // at the first iteration that takes a voxel further outside the range than the range is wide,
  // well beyond the overshoot of stable runs. A constant volume (no width) keeps the rounding
  // allowance of its iterations.
  const auto [lowest, highest] = FilteringDetail::ValueRange(this, input);
  const double rounding =
    4.0 * this->GetIter() * std::numeric_limits<float>::epsilon() * std::max(std::fabs(lowest), std::fabs(highest));
  const double margin = (highest - lowest) + rounding;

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
    if (const std::size_t far = FilteringDetail::CountOutside(this, output, lowest - margin, highest + margin))
    {
      std::ostringstream cause;
      cause << "iteration " << i + 1 << " of " << this->GetIter() << " took " << far
            << (far == 1 ? " voxel" : " voxels") << " far outside the volume's range (" << lowest << " to " << highest
            << "), further beyond it than the range is wide";
      this->FailUnstableStep("TAD", cause.str(), "lower the Time step");
    }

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
