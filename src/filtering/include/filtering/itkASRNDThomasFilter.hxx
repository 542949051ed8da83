/*
 * Carries out the semi-implicit AOS step: after allocating and checking the output, it solves the
 * tridiagonal line systems along each axis, using that axis's diagonal tensor component, straight
 * into the output buffer. The input, tensor field and output may each have their own buffered
 * region, so each buffer gets its own grid for finding offsets.
 */
#ifndef itkASRNDThomasFilter_hxx
#define itkASRNDThomasFilter_hxx

#include "filtering/itkASRKernels.h"
#include "filtering/itkASRNDThomasFilter.h"
#include "filtering/itkDiffusionStepFilterBase.hxx"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
ASRNDThomasFilter<TInputImage, TOutputImage>::GenerateData()
{
  using namespace FilteringDetail;
  const OutputImageRegionType region = this->AllocateVerifiedOutput();
  const TInputImage *         input = this->GetInput();
  const TensorImageType *     field = this->GetTensorField();
  TOutputImage *              output = this->GetOutput();
  const BufferGrid            gu = MakeGrid(input->GetBufferedRegion());
  const BufferGrid            gt = MakeGrid(field->GetBufferedRegion());
  const BufferGrid            go = MakeGrid(output->GetBufferedRegion());
  const float *               u = input->GetBufferPointer();
  const auto *                D = field->GetBufferPointer();
  float *                     out = output->GetBufferPointer();
  // SolveASRLines turns this step into R = 2 / (m tau); in 3-D, a step of 2 gives R = 2 / 6 = 1/3.
  const double                tau = this->GetTimeStep();
  const double                alpha = m_Alpha;
  // Accumulate must be a compile-time constant, so it arrives as a type whose ::value selects the
  // kernel that writes the output or the one that adds to it.
  SolveEveryAxis(this, region, [&](auto accumulate, const RegionBox & box, unsigned int axis, LineSolverScratch & s) {
    SolveASRLines<ImageDimension, decltype(accumulate)::value>(u, gu, D, gt, out, go, box, axis, tau, alpha, s);
  });
}
} // namespace itk

#endif
