/*
 * Implements the tensor filter. BeforeThreadedGenerateData refuses to run unless a correction
 * image was set and its buffer covers the output's requested region. Each work unit then walks its
 * region row by row, with raw pointers into three separately laid-out buffers. It turns each
 * gradient and correction pair into a tensor through TensorFromGradient, using the Difference
 * threshold. The correction image is reached through a plain pointer, so it must stay alive and
 * buffered for the whole update.
 */
#ifndef itkPartialsToTensorFilter_hxx
#define itkPartialsToTensorFilter_hxx

#include "filtering/itkFilteringMacro.h"
#include "filtering/itkPartialsToTensorFilter.h"
#include "filtering/itkTADKernels.h"

#include "filtering/itkFilteringBuffer.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
PartialsToTensorFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (m_EigenValueCorrectionImage == nullptr)
  {
    filteringExceptionMacro(<< "You must set the eigenvalue correction image before updating this filter");
  }
  // The rows below index the correction buffer directly through its own grid, so a requested pixel
  // outside that buffer would be read out of range.
  if (!m_EigenValueCorrectionImage->GetBufferedRegion().IsInside(this->GetOutput()->GetRequestedRegion()))
  {
    filteringExceptionMacro(<< "The eigenvalue correction image does not cover the requested region");
  }
}


template<typename TInputImage, typename TOutputImage>
void
PartialsToTensorFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using namespace FilteringDetail;
  constexpr unsigned int m = ImageDimension;
  // Both Difference and its square are passed, so the kernel does not recompute them for each
  // pixel; for example, the default 1.4142 squares to about 2.
  const double           F2 = static_cast<double>(m_Difference * m_Difference);
  const double           F = m_Difference;
  const TInputImage *    input = this->GetInput();
  TOutputImage *         output = this->GetOutput();
  const BufferGrid       gg = MakeGrid(input->GetBufferedRegion());
  const BufferGrid       gc = MakeGrid(m_EigenValueCorrectionImage->GetBufferedRegion());
  const BufferGrid       go = MakeGrid(output->GetBufferedRegion());
  const RegionBox        box = MakeBox(region);
  const auto *           gradient = input->GetBufferPointer();
  const float *          correction = m_EigenValueCorrectionImage->GetBufferPointer();
  auto *                 tensors = output->GetBufferPointer();
  // For 2-D images, MakeBox and MakeGrid leave index 0 and size 1 along z, so this loop runs once.
  for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
  {
    for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
    {
      // Each buffer has its own grid, so the row start is found separately in the gradient,
      // correction and output buffers. Within a row, x is contiguous in all three with stride 1.
      const auto *  g = gradient + gg.Offset(box.index[0], y, z);
      const float * c = correction + gc.Offset(box.index[0], y, z);
      auto *        T = tensors + go.Offset(box.index[0], y, z);
      for (OffsetValueType x = 0; x < box.size[0]; ++x)
      {
        TensorFromGradient<m>(g[x].GetDataPointer(), c[x], F, F2, T[x].GetDataPointer());
      }
    }
  }
}


template<typename TInputImage, typename TOutputImage>
void
PartialsToTensorFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Difference: " << m_Difference << std::endl;
}
} // namespace itk

#endif
