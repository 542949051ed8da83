/*
 * Explicit one-axis step: before threading, the filter rejects a Direction above 2 and checks the
 * diffusion term against the input's buffered region. Each work unit then fills its requested
 * output region voxel by voxel, reading neighbours from the whole input buffer.
 */
#ifndef itkD1ForwardDifferencesFilter_hxx
#define itkD1ForwardDifferencesFilter_hxx

#include "filtering/itkD1ForwardDifferencesFilter.h"
#include "filtering/itkDPADKernels.h"
#include "filtering/itkDiffusionStepFilterBase.hxx"
#include "filtering/itkFilteringMacro.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
D1ForwardDifferencesFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (m_Direction > 2)
  {
    filteringExceptionMacro(<< "Improper direction selected for filtering");
  }
  this->VerifyCoefficientsCover(this->GetInput()->GetBufferedRegion(), true);
}


template<typename TInputImage, typename TOutputImage>
void
D1ForwardDifferencesFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using namespace FilteringDetail;
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  const float *       u = input->GetBufferPointer();
  // The term is indexed with the input's offsets k, so its buffer must have the input's layout.
  const float *       c = this->GetDiffusionTerm()->GetBufferPointer();
  // ForwardDifferenceStep multiplies by coefficient sums c + c+, so halving the step gives the
  // half-point diffusivity (c_k + c_(k+1)) / 2 times TimeStep.
  const float         h = 0.5f * this->GetTimeStep();
  const unsigned int  d = m_Direction;
  ExplicitStepPass(MakeGrid(input->GetBufferedRegion()),
                   MakeGrid(output->GetBufferedRegion()),
                   MakeBox(region),
                   output->GetBufferPointer(),
                   [&](OffsetValueType k, const OffsetValueType * minus, const OffsetValueType * plus) {
                     // At the border minus[d] or plus[d] is zero, which makes that difference
                     // vanish: no flux crosses the edge.
                     return ForwardDifferenceStepAlong(h, u, c, k, minus, plus, d);
                   });
}
} // namespace itk

#endif
