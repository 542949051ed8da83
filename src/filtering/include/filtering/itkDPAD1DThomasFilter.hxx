/*
 * Semi-implicit one-axis step: each classic work unit passes its region to SolveDPADLines. That
 * call writes the solution of every line along Direction through the region, without adding to the
 * output.
 */
#ifndef itkDPAD1DThomasFilter_hxx
#define itkDPAD1DThomasFilter_hxx

#include "filtering/itkDPAD1DThomasFilter.h"
#include "filtering/itkDPADKernels.h"
#include "filtering/itkThomasAxisFilterBase.hxx"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
DPAD1DThomasFilter<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType)
{
  const TInputImage *                input = this->GetInput();
  const DiffusionTermImageType *     term = this->GetDiffusionTerm();
  TOutputImage *                     output = this->GetOutput();
  // Scratch is local to the call, so no two work units share it.
  FilteringDetail::LineSolverScratch scratch;
  // The kernel solves V w - 2 A_d w = V u / 3; dividing by V gives (I - (2 / V) A_d) w = u / 3. V
  // = 2 / (3 TimeStep) makes 2 / V equal 3 TimeStep, e.g. TimeStep 1 gives V = 2/3.
  FilteringDetail::SolveDPADLines<false>(input->GetBufferPointer(),
                                         FilteringDetail::MakeGrid(input->GetBufferedRegion()),
                                         term->GetBufferPointer(),
                                         FilteringDetail::MakeGrid(term->GetBufferedRegion()),
                                         output->GetBufferPointer(),
                                         FilteringDetail::MakeGrid(output->GetBufferedRegion()),
                                         FilteringDetail::MakeBox(region),
                                         this->GetDirection(),
                                         2.0 / (3.0 * static_cast<double>(this->GetTimeStep())),
                                         scratch);
}
} // namespace itk

#endif
