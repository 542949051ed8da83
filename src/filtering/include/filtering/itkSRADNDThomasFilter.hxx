/*
 * Advances the current image by one explicit diffusion step, weighted by a per-voxel coefficient
 * image. GenerateInputRequestedRegion asks both inputs for the output region grown by one voxel.
 * DynamicThreadedGenerateData decides border clamping on the image's full extent, then turns each
 * step into an offset in each input buffer's own strides.
 */
#ifndef itkSRADNDThomasFilter_hxx
#define itkSRADNDThomasFilter_hxx

#include "filtering/itkFilteringBuffer.h"
#include "filtering/itkSRADNDThomasFilter.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
SRADNDThomasFilter<TInputImage, TOutputImage>::SRADNDThomasFilter()
{
  // Both the image and the coefficient are needed; the pipeline refuses to update while either is
  // unset.
  this->SetNumberOfRequiredInputs(2);
}


template<typename TInputImage, typename TOutputImage>
void
SRADNDThomasFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * image = const_cast<TInputImage *>(this->GetInput(0));
  auto * coefficient = const_cast<TInputImage *>(this->GetInput(1));
  if (image == nullptr || coefficient == nullptr)
  {
    return;
  }
  typename TInputImage::RegionType region = this->GetOutput()->GetRequestedRegion();
  region.PadByRadius(1);
  // The face neighbours of the output region lie one voxel outside it; the same region, cropped to
  // the image, is requested of the coefficient.
  region.Crop(image->GetLargestPossibleRegion());
  image->SetRequestedRegion(region);
  coefficient->SetRequestedRegion(region);
}


template<typename TInputImage, typename TOutputImage>
void
SRADNDThomasFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using FilteringDetail::BufferGrid;
  const TInputImage * image = this->GetInput(0);
  const TInputImage * coefficient = this->GetInput(1);
  TOutputImage *      output = this->GetOutput();
  // The neighbours are clamped to the image, not to the buffer, which the requested region may
  // make smaller than the image.
  const BufferGrid gu = FilteringDetail::MakeGrid(image->GetBufferedRegion());
  const BufferGrid gc = FilteringDetail::MakeGrid(coefficient->GetBufferedRegion());
  const BufferGrid go = FilteringDetail::MakeGrid(output->GetBufferedRegion());
  const BufferGrid bounds = FilteringDetail::MakeGrid(image->GetLargestPossibleRegion());
  const auto       box = FilteringDetail::MakeBox(region);
  const auto *     u = image->GetBufferPointer();
  const auto *     c = coefficient->GetBufferPointer();
  auto *           out = output->GetBufferPointer();
  const double     weight = static_cast<double>(m_TimeStep) / 6.0;

  for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
  {
    OffsetValueType zm, zp;
    bounds.ClampedSteps(2, z, zm, zp);
    // A zero step from bounds means the neighbour lies outside the image, so its offset becomes 0,
    // its difference to the centre vanishes and no flux crosses that face.
    const OffsetValueType zmu = zm ? -gu.stride[2] : 0, zpu = zp ? gu.stride[2] : 0;
    // Only forward coefficients are read; the backward flux uses the centre's coefficient.
    const OffsetValueType zpc = zp ? gc.stride[2] : 0;
    for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
    {
      OffsetValueType ym, yp;
      bounds.ClampedSteps(1, y, ym, yp);
      const OffsetValueType ymu = ym ? -gu.stride[1] : 0, ypu = yp ? gu.stride[1] : 0;
      const OffsetValueType ypc = yp ? gc.stride[1] : 0;
      const OffsetValueType x0 = box.index[0];
      const auto *          pu = u + gu.Offset(x0, y, z);
      const auto *          pc = c + gc.Offset(x0, y, z);
      auto *                o = out + go.Offset(x0, y, z);
      for (OffsetValueType x = x0; x < box.End(0); ++x, ++pu, ++pc, ++o)
      {
        OffsetValueType xm, xp;
        bounds.ClampedSteps(0, x, xm, xp);
        const double          centre = pu[0];
        const double          cc = pc[0];
        // The x steps serve both buffers unchanged, since along x every buffer advances by one
        // element.
        const OffsetValueType nu[3] = { xp, ypu, zpu };
        const OffsetValueType nc[3] = { xp, ypc, zpc };
        const OffsetValueType bu[3] = { xm, ymu, zmu };
        double                flux = 0.0;
        for (unsigned int d = 0; d < 3; ++d)
        {
          // For example, a centre of 1, a forward neighbour of 2 with coefficient 0.5, a backward
          // neighbour of 0 and cc = 1 give 0.5 (2 - 1) + 1 (0 - 1) = -0.5 along that axis.
          flux += static_cast<double>(pc[nc[d]]) * (static_cast<double>(pu[nu[d]]) - centre) +
                  cc * (static_cast<double>(pu[bu[d]]) - centre);
        }
        *o = static_cast<typename TOutputImage::PixelType>(centre + weight * flux);
      }
    }
  }
}


template<typename TInputImage, typename TOutputImage>
void
SRADNDThomasFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  // SRADFilter sets TimeStep before each iteration, so this shows the last value used.
  os << indent << "TimeStep:    " << m_TimeStep << std::endl;
}
} // namespace itk

#endif
