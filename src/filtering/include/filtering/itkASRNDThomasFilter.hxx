#ifndef itkASRNDThomasFilter_hxx
#define itkASRNDThomasFilter_hxx

#include "filtering/itkASRKernels.h"
#include "filtering/itkASRNDThomasFilter.h"
#include "filtering/itkFilteringMacro.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
ASRNDThomasFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ASRNDThomasFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
ASRNDThomasFilter<TInputImage, TOutputImage>::GenerateData()
{
  using namespace FilteringDetail;
  if (!(m_TimeStep > 0.0f) || !std::isfinite(m_TimeStep))
  {
    filteringExceptionMacro(<< "The time step must be a number above 0, it is " << m_TimeStep);
  }
  TOutputImage * output = this->GetOutput();
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();
  const OutputImageRegionType region = output->GetRequestedRegion();
  if (m_TensorField.IsNull() || !m_TensorField->GetBufferedRegion().IsInside(region))
  {
    filteringExceptionMacro(<< "The tensor field must be set and cover the image before the update");
  }

  const TInputImage * input = this->GetInput();
  const BufferGrid    gu = MakeGrid(input->GetBufferedRegion());
  const BufferGrid    gt = MakeGrid(m_TensorField->GetBufferedRegion());
  const BufferGrid    go = MakeGrid(output->GetBufferedRegion());
  const float *       u = input->GetBufferPointer();
  const auto *        D = m_TensorField->GetBufferPointer();
  float *             out = output->GetBufferPointer();
  const RegionBox     box = MakeBox(region);
  const double        tau = m_TimeStep;
  const double        alpha = m_Alpha;
  unsigned int        first = 0;
  if (ImageDimension == 3 && box.size[2] >= 8)
  {
    // The lines along x and along y of one slice are solved together while the slice is in cache;
    // the same arithmetic line by line, so the same image as separate passes.
    ParallelRanges(this, box.index[2], box.End(2), [&](OffsetValueType from, OffsetValueType to) {
      ASRLineScratch scratch;
      for (OffsetValueType z = from; z < to; ++z)
      {
        RegionBox slice = box;
        slice.index[2] = z;
        slice.size[2] = 1;
        SolveASRLines<ImageDimension, false>(u, gu, D, gt, out, go, slice, 0, tau, alpha, scratch);
        SolveASRLines<ImageDimension, true>(u, gu, D, gt, out, go, slice, 1, tau, alpha, scratch);
      }
    });
    first = 2;
  }
  for (unsigned int d = first; d < ImageDimension; ++d)
  {
    ParallelLines(this, d, region, [&](const OutputImageRegionType & piece) {
      ASRLineScratch scratch;
      if (d == 0)
      {
        SolveASRLines<ImageDimension, false>(u, gu, D, gt, out, go, MakeBox(piece), d, tau, alpha, scratch);
      }
      else
      {
        SolveASRLines<ImageDimension, true>(u, gu, D, gt, out, go, MakeBox(piece), d, tau, alpha, scratch);
      }
    });
  }
}


template <typename TInputImage, typename TOutputImage>
void
ASRNDThomasFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "TimeStep:    " << m_TimeStep << std::endl;
  os << indent << "TensorField: ";
  if (m_TensorField.IsNotNull())
  {
    m_TensorField->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
