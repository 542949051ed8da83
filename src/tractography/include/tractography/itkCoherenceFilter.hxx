#ifndef itkCoherenceFilter_hxx
#define itkCoherenceFilter_hxx

#include "tractography/itkCoherenceFilter.h"
#include "tractography/itkTractRegionSupport.h"

#include "itkConstNeighborhoodIterator.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage, typename TMaskImage>
CoherenceFilter<TInputImage, TOutputImage, TMaskImage>::CoherenceFilter()
{
  m_BlockSize.Fill(1);
  this->SetNumberOfRequiredInputs(2);
}


template <typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CoherenceFilter<TInputImage, TOutputImage, TMaskImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "m_BlockSize: " << m_BlockSize << std::endl;
  os << indent << "Label: " << m_Label << std::endl;
}


template <typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CoherenceFilter<TInputImage, TOutputImage, TMaskImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  // Blocks reach beyond the output region: the inputs are read whole.
  for (unsigned int i = 0; i < this->GetNumberOfIndexedInputs(); ++i)
  {
    if (auto * input = const_cast<TInputImage *>(this->GetInput(i)))
    {
      input->SetRequestedRegionToLargestPossibleRegion();
    }
  }
}


template <typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CoherenceFilter<TInputImage, TOutputImage, TMaskImage>::BeforeThreadedGenerateData()
{
  kelvix::CheckRegionMask(this, m_MaskImage.GetPointer(), this->GetInput());
}


template <typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CoherenceFilter<TInputImage, TOutputImage, TMaskImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  const TInputImage * input = this->GetInput();
  const unsigned int  label = m_Label;
  kelvix::ForEachFace(input, region, m_BlockSize, [&](const OutputImageRegionType & face) {
    ConstNeighborhoodIterator<TInputImage> nt(m_BlockSize, input, face);
    ImageRegionConstIterator<TMaskImage>   mt(m_MaskImage, face);
    ImageRegionIterator<TOutputImage>      ot(this->GetOutput(), face);
    const SizeValueType                    N = nt.Size();
    for (; !ot.IsAtEnd(); ++nt, ++mt, ++ot)
    {
      if (static_cast<unsigned int>(mt.Get()) != label)
      {
        ot.Set(OutputPixelType(0));
        continue;
      }
      const float centre = static_cast<float>(nt.GetPixel(N / 2));
      float       s = 0.0f;
      for (SizeValueType i = 0; i < N; ++i)
      {
        s += std::fabs(centre - static_cast<float>(nt.GetPixel(i)));
      }
      ot.Set(static_cast<OutputPixelType>(s / static_cast<float>(N)));
    }
  });
}
} // namespace itk

#endif
