/*
 * Computes the directional box mean. The input request is widened by Radius on each side along
 * Direction and cropped to the image. Each work unit then fills its part of the output with
 * BoxMeanAlongAxis, which is also given the largest possible region so it can tell the image
 * border from the buffer border.
 */
#ifndef itkDirectionalRectangularSmoothFilter_hxx
#define itkDirectionalRectangularSmoothFilter_hxx

#include "filtering/itkDPADKernels.h"
#include "filtering/itkDirectionalRectangularSmoothFilter.h"
#include "filtering/itkFilteringMacro.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
void
DirectionalRectangularSmoothFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  // The requested region has to be written on the input, so the const is cast away.
  auto * input = const_cast<TInputImage *>(this->GetInput());
  if (input == nullptr)
  {
    return;
  }
  // An out-of-range Direction is rejected here, before any index along it is read or changed.
  if (m_Direction >= TInputImage::ImageDimension)
  {
    filteringExceptionMacro(<< "The filtering diretion is not appropriate");
  }
  typename TInputImage::RegionType region = input->GetRequestedRegion();
  // For index 0, size 10 and Radius 3 the request becomes index -3, size 16; cropping to an image
  // 100 voxels long leaves index 0, size 13.
  region.SetIndex(m_Direction, region.GetIndex(m_Direction) - static_cast<OffsetValueType>(m_Radius));
  region.SetSize(m_Direction, region.GetSize(m_Direction) + 2 * m_Radius);
  region.Crop(input->GetLargestPossibleRegion());
  input->SetRequestedRegion(region);
}


template<typename TInputImage, typename TOutputImage>
void
DirectionalRectangularSmoothFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  // Scratch space for BoxMeanAlongAxis, local to this call so each work unit has its own.
  std::vector<double> accumulator;
  FilteringDetail::BoxMeanAlongAxis(input->GetBufferPointer(),
                                    FilteringDetail::MakeGrid(input->GetBufferedRegion()),
                                    FilteringDetail::MakeGrid(input->GetLargestPossibleRegion()),
                                    output->GetBufferPointer(),
                                    FilteringDetail::MakeGrid(output->GetBufferedRegion()),
                                    FilteringDetail::MakeBox(region),
                                    m_Direction,
                                    m_Radius,
                                    accumulator,
                                    FilteringDetail::StoredValue());
}


template<typename TInputImage, typename TOutputImage>
void
DirectionalRectangularSmoothFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Radius: " << m_Radius << std::endl;
  os << indent << "Direction: " << m_Direction << std::endl;
}
} // namespace itk

#endif
