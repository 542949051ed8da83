/*
 * Runs one DPAD step over the output's requested region. It allocates and checks the output, takes
 * raw float buffers of the input, diffusion term and output, and hands SolveDPADLines one axis at
 * a time through SolveEveryAxis.
 */
#ifndef itkDPADNDThomasFilter_hxx
#define itkDPADNDThomasFilter_hxx

#include "filtering/itkDPADKernels.h"
#include "filtering/itkDPADNDThomasFilter.h"
#include "filtering/itkDiffusionStepFilterBase.hxx"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
DPADNDThomasFilter<TInputImage, TOutputImage>::GenerateData()
{
  using namespace FilteringDetail;
  const OutputImageRegionType    region = this->AllocateVerifiedOutput();
  const TInputImage *            input = this->GetInput();
  const DiffusionTermImageType * term = this->GetDiffusionTerm();
  TOutputImage *                 output = this->GetOutput();
  const BufferGrid               gu = MakeGrid(input->GetBufferedRegion());
  // The diffusion term gets its own grid because its buffer only has to cover the region, not
  // match it, so its strides can differ from the input's.
  const BufferGrid               gc = MakeGrid(term->GetBufferedRegion());
  const BufferGrid               go = MakeGrid(output->GetBufferedRegion());
  // With the default TimeStep of 2, V = 2 / (3 * 2) ≈ 0.333.
  const double                   V = 2.0 / (3.0 * static_cast<double>(this->GetTimeStep()));
  const float *                  u = input->GetBufferPointer();
  const float *                  c = term->GetBufferPointer();
  float *                        out = output->GetBufferPointer();
  SolveEveryAxis(this, region, [&](auto accumulate, const RegionBox & box, unsigned int axis, LineSolverScratch & s) {
    SolveDPADLines<decltype(accumulate)::value>(u, gu, c, gc, out, go, box, axis, V, s);
  });
}
} // namespace itk

#endif
