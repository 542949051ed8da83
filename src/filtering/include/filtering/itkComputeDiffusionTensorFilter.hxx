/*
 * Builds the TAD tensor field of the current image. When no reference is set, the current image is
 * installed as the reference and kept for later updates; the whole current image and the matching
 * region of the reference are requested. The generating pass checks the sizes and coverage,
 * computes the smoothed gradient into a gradient image kept between updates, then in one parallel
 * pass turns each pixel's gradient, current value and reference value into a correction factor and
 * a tensor.
 */
#ifndef itkComputeDiffusionTensorFilter_hxx
#define itkComputeDiffusionTensorFilter_hxx

#include "filtering/itkComputeDiffusionTensorFilter.h"
#include "filtering/itkFilteringMacro.h"
#include "filtering/itkTADKernels.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::ComputeDiffusionTensorFilter()
{
  // Input 1, the reference image, is optional: input 0 stands in for it.
  this->SetNumberOfRequiredInputs(1);
}


template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::UpdateOutputInformation()
{
  // Input 1 is filled only while it is empty, so the first image installed stays the reference
  // when later updates change input 0. This runs before the base class does, so the reference
  // takes part in the region negotiation.
  if (this->GetInput(0) != nullptr && this->GetInput(1) == nullptr)
  {
    this->SetInput(1, this->GetInput(0));
  }
  Superclass::UpdateOutputInformation();
}


template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  // The base asks for the whole current image; the reference must match it voxel for voxel.
  Superclass::GenerateInputRequestedRegion();
  const TInputImage * current = this->GetInput(0);
  // GetInput returns a const image, but the reference's requested region has to be set on it.
  auto *              reference = const_cast<TInputImage *>(this->GetInput(1));
  if (current != nullptr && reference != nullptr)
  {
    reference->SetRequestedRegion(current->GetLargestPossibleRegion());
  }
}


template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::GenerateData()
{
  const TInputImage * current = this->GetInput(0);
  // Without a reference, the current image is compared with itself.
  const TInputImage * reference = this->GetInput(1) != nullptr ? this->GetInput(1) : current;
  const auto          region = current->GetLargestPossibleRegion();
  for (unsigned int d = 0; d < ImageDimension; ++d)
  {
    // For example, a 3 x 100 x 100 volume fails here on axis 0.
    if (region.GetSize(d) < 4)
    {
      filteringExceptionMacro(<< "The smoothed gradient needs at least 4 pixels along every axis; axis " << d << " has "
                              << region.GetSize(d));
    }
  }
  // The pass below reads the reference at the current region's indices, so its buffer must cover
  // that whole region.
  if (!reference->GetBufferedRegion().IsInside(region))
  {
    filteringExceptionMacro(<< "The reference image does not cover the current image");
  }

  if (m_GradientImage.IsNull())
  {
    m_GradientImage = GradientImageType::New();
  }
  // The buffer is reallocated only when the region changes, so iterations on same-sized images
  // reuse it. CopyInformation runs every time so that the gradient uses the current image's
  // spacing.
  if (m_GradientImage->GetBufferedRegion() != region)
  {
    m_GradientImage->SetRegions(region);
    m_GradientImage->Allocate();
  }
  m_GradientImage->CopyInformation(current);
  m_Gradient.Compute(this, current, m_Sigma, m_GradientImage);

  TOutputImage * output = this->GetOutput();
  // Only the requested region is allocated, and the parallel pass fills exactly that region.
  output->SetBufferedRegion(output->GetRequestedRegion());
  output->Allocate();

  // The correction factor and the tensor of each pixel in one pass: the same values as
  // EigenValueCorrectionFilter followed by PartialsToTensorFilter, without the image between them.
  using namespace FilteringDetail;
  constexpr unsigned int m = ImageDimension;
  const BufferGrid       gg = MakeGrid(m_GradientImage->GetBufferedRegion());
  const BufferGrid       gc = MakeGrid(current->GetBufferedRegion());
  const BufferGrid       gr = MakeGrid(reference->GetBufferedRegion());
  const BufferGrid       go = MakeGrid(output->GetBufferedRegion());
  const double           beta = m_Beta;
  // The square is taken in float before widening; Difference 1.4142f gives F2 of about 1.99996.
  const double           F2 = static_cast<double>(m_Difference * m_Difference);
  const double           F = m_Difference;
  const auto *           gradient = m_GradientImage->GetBufferPointer();
  const float *          now = current->GetBufferPointer();
  const float *          before = reference->GetBufferPointer();
  auto *                 tensors = output->GetBufferPointer();
  ParallelRegion(this, output->GetRequestedRegion(), [&](const OutputImageRegionType & piece) {
    const RegionBox box = MakeBox(piece);
    for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
    {
      for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
      {
        // The four buffers may have different buffered regions, so each row start comes from its
        // own grid; x then counts from the row's first pixel.
        const auto *  g = gradient + gg.Offset(box.index[0], y, z);
        const float * u = now + gc.Offset(box.index[0], y, z);
        const float * r = before + gr.Offset(box.index[0], y, z);
        auto *        T = tensors + go.Offset(box.index[0], y, z);
        for (OffsetValueType x = 0; x < box.size[0]; ++x)
        {
          // Each tensor depends only on its own pixel's inputs, so the work units write disjoint
          // pixels without coordinating.
          TensorFromGradient<m>(
            g[x].GetDataPointer(), CorrectionFactor(r[x], u[x], beta), F, F2, T[x].GetDataPointer());
        }
      }
    }
  });
}


template<typename TInputImage, typename TOutputImage>
void
ComputeDiffusionTensorFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Sigma:      " << m_Sigma << std::endl;
  os << indent << "Difference: " << m_Difference << std::endl;
  os << indent << "Beta: " << m_Beta << std::endl;
}
} // namespace itk

#endif
