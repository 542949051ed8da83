/*
 * Implements the explicit DPAD step. Before threading, it checks that the diffusion term covers
 * the input's buffered region. Each work unit then walks its region of the output and writes, for
 * each voxel, the sum of three one-axis forward-difference updates computed from the input u and
 * the term c.
 */
#ifndef itkForwardDifferencesFilter_hxx
#define itkForwardDifferencesFilter_hxx

#include "filtering/itkDPADKernels.h"
#include "filtering/itkDiffusionStepFilterBase.hxx"
#include "filtering/itkForwardDifferencesFilter.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
ForwardDifferencesFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  // Checked once, before any work unit runs, against the whole buffered region of the input rather
  // than against each work unit's piece.
  this->VerifyCoefficientsCover(this->GetInput()->GetBufferedRegion(), true);
}


template<typename TInputImage, typename TOutputImage>
void
ForwardDifferencesFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using namespace FilteringDetail;
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  const float *       u = input->GetBufferPointer();
  const float *       c = this->GetDiffusionTerm()->GetBufferPointer();
  // Each one-axis update gets half the time step; for example, TimeStep 0.25 gives h = 0.125.
  const float         h = 0.5f * this->GetTimeStep();
  ExplicitStepPass(MakeGrid(input->GetBufferedRegion()),
                   MakeGrid(output->GetBufferedRegion()),
                   MakeBox(region),
                   output->GetBufferPointer(),
                   [&](OffsetValueType k, const OffsetValueType * minus, const OffsetValueType * plus) {
                     const float f0 = ForwardDifferenceStepAlong(h, u, c, k, minus, plus, 0);
                     const float f1 = ForwardDifferenceStepAlong(h, u, c, k, minus, plus, 1);
                     const float f2 = ForwardDifferenceStepAlong(h, u, c, k, minus, plus, 2);
                     // Added in this grouping and in float, so the rounding matches summing the
                     // one-axis updates in axis order.
                     return (f0 + f1) + f2;
                   });
}
} // namespace itk

#endif
