/*
 * Writes one DTI scalar per voxel where the mask equals Label, computed by ComputeDTIScalars from
 * the tensor and the ScalarMeasure code, and 0 elsewhere. BeforeThreadedGenerateData checks the
 * input, output and mask before any threaded pass reads them. Each threaded pass then walks its
 * region voxel by voxel, with no neighbours involved.
 */
#ifndef itkComputeMeasuresInRegions_hxx
#define itkComputeMeasuresInRegions_hxx

#include "tractography/itkComputeMeasuresInRegions.h"
#include "tractography/itkTractRegionSupport.h"
#include "formats/itkKelvixMacro.h"

#include "dti/itkComputeDTIScalars.h"

#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"

namespace itk
{
template<typename TInputImage, typename TMaskImage, typename TOutputImage>
void
ComputeMeasuresInRegions<TInputImage, TMaskImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Label: " << m_Label << std::endl;
  os << indent << "ScalarMeasure: " << m_ScalarMeasure << std::endl;
}


template<typename TInputImage, typename TMaskImage, typename TOutputImage>
void
ComputeMeasuresInRegions<TInputImage, TMaskImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (this->GetInput() == nullptr || this->GetOutput() == nullptr)
  {
    kelvixExceptionMacro(<< "Input/Output image has not been set");
  }
  // After this check the mask's buffered region equals the input's largest region, which the
  // in-step walk below relies on.
  kelvix::CheckRegionMask(this, m_MaskImage.GetPointer(), this->GetInput());
}


template<typename TInputImage, typename TMaskImage, typename TOutputImage>
void
ComputeMeasuresInRegions<TInputImage, TMaskImage, TOutputImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  using Scalars = ComputeDTIScalars<TInputImage, TOutputImage>;
  using OutputPixelType = typename TOutputImage::PixelType;
  ImageRegionConstIterator<TInputImage> it(this->GetInput(), region);
  ImageRegionConstIterator<TMaskImage>  mt(m_MaskImage, region);
  ImageRegionIterator<TOutputImage>     ot(this->GetOutput(), region);
  // With the default Label of 0, the region is the mask's zero voxels.
  const unsigned int                    label = m_Label;
  const unsigned int                    code = m_ScalarMeasure;
  // The input, mask and output iterators share one region and advance together, so each step pairs
  // a tensor with its own mask value.
  for (; !it.IsAtEnd(); ++it, ++mt, ++ot)
  {
    ot.Set(static_cast<unsigned int>(mt.Get()) == label
             ? static_cast<OutputPixelType>(Scalars::ComputeMeasure(it.Get(), code))
             : OutputPixelType(0));
  }
}
} // namespace itk

#endif
