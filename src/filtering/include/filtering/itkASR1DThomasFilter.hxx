#ifndef itkASR1DThomasFilter_hxx
#define itkASR1DThomasFilter_hxx

#include "filtering/itkASR1DThomasFilter.h"
#include "filtering/itkASRKernels.h"
#include "filtering/itkThomasAxisFilterBase.hxx"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
ASR1DThomasFilter<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType)
{
  const TInputImage *                input = this->GetInput();
  const TensorImageType *            field = this->GetTensorField();
  TOutputImage *                     output = this->GetOutput();
  FilteringDetail::LineSolverScratch scratch;
  FilteringDetail::SolveASRLines<ImageDimension, false>(input->GetBufferPointer(),
                                                        FilteringDetail::MakeGrid(input->GetBufferedRegion()),
                                                        field->GetBufferPointer(),
                                                        FilteringDetail::MakeGrid(field->GetBufferedRegion()),
                                                        output->GetBufferPointer(),
                                                        FilteringDetail::MakeGrid(output->GetBufferedRegion()),
                                                        FilteringDetail::MakeBox(region),
                                                        this->GetDirection(),
                                                        this->GetTimeStep(),
                                                        m_Alpha,
                                                        scratch);
}
} // namespace itk

#endif
