#ifndef itkDPADNDThomasFilter_hxx
#define itkDPADNDThomasFilter_hxx

#include "filtering/itkDPADKernels.h"
#include "filtering/itkDPADNDThomasFilter.h"
#include "filtering/itkFilteringMacro.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
DPADNDThomasFilter<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  if (auto * image = dynamic_cast<TOutputImage *>(output))
  {
    image->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
DPADNDThomasFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  if (auto * input = const_cast<TInputImage *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template <typename TInputImage, typename TOutputImage>
void
DPADNDThomasFilter<TInputImage, TOutputImage>::GenerateData()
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
  if (m_DiffusionTerm.IsNull() || !m_DiffusionTerm->GetBufferedRegion().IsInside(region))
  {
    filteringExceptionMacro(<< "The diffusion term must be set and cover the image before the update");
  }

  const TInputImage * input = this->GetInput();
  const BufferGrid    gu = MakeGrid(input->GetBufferedRegion());
  const BufferGrid    gc = MakeGrid(m_DiffusionTerm->GetBufferedRegion());
  const BufferGrid    go = MakeGrid(output->GetBufferedRegion());
  const double        V = 2.0 / (3.0 * static_cast<double>(m_TimeStep));
  const float *       u = input->GetBufferPointer();
  const float *       c = m_DiffusionTerm->GetBufferPointer();
  float *             out = output->GetBufferPointer();
  const RegionBox     box = MakeBox(region);
  if (box.size[2] >= 8)
  {
    // The lines along x and along y of one slice are solved together while the slice is in cache;
    // the same arithmetic line by line, so the same image as three separate passes.
    ParallelRanges(this, box.index[2], box.End(2), [&](OffsetValueType first, OffsetValueType last) {
      DPADLineScratch scratch;
      for (OffsetValueType z = first; z < last; ++z)
      {
        RegionBox slice = box;
        slice.index[2] = z;
        slice.size[2] = 1;
        SolveDPADLines<false>(u, gu, c, gc, out, go, slice, 0, V, scratch);
        SolveDPADLines<true>(u, gu, c, gc, out, go, slice, 1, V, scratch);
      }
    });
  }
  else
  {
    for (unsigned int d = 0; d < 2; ++d)
    {
      ParallelLines(this, d, region, [&](const OutputImageRegionType & piece) {
        DPADLineScratch scratch;
        if (d == 0)
        {
          SolveDPADLines<false>(u, gu, c, gc, out, go, MakeBox(piece), d, V, scratch);
        }
        else
        {
          SolveDPADLines<true>(u, gu, c, gc, out, go, MakeBox(piece), d, V, scratch);
        }
      });
    }
  }
  ParallelLines(this, 2, region, [&](const OutputImageRegionType & piece) {
    DPADLineScratch scratch;
    SolveDPADLines<true>(u, gu, c, gc, out, go, MakeBox(piece), 2, V, scratch);
  });
}


template <typename TInputImage, typename TOutputImage>
void
DPADNDThomasFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "TimeStep:      " << m_TimeStep << std::endl;
  os << indent << "DiffusionTerm: ";
  if (m_DiffusionTerm.IsNotNull())
  {
    m_DiffusionTerm->Print(os, Indent(0));
  }
  else
  {
    os << "(none)" << std::endl;
  }
}
} // namespace itk

#endif
