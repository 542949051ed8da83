#ifndef itkCorrelationCoefficientFilter_hxx
#define itkCorrelationCoefficientFilter_hxx

#include "tractography/itkCorrelationCoefficientFilter.h"
#include "tractography/itkTractRegionSupport.h"

#include "itkConstNeighborhoodIterator.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"

#include <cmath>

namespace itk
{
template <typename TInputImage, typename TOutputImage, typename TMaskImage>
CorrelationCoefficientFilter<TInputImage, TOutputImage, TMaskImage>::CorrelationCoefficientFilter()
{
  m_BlockSize.Fill(1);
  this->SetNumberOfRequiredInputs(2);
}


template <typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CorrelationCoefficientFilter<TInputImage, TOutputImage, TMaskImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "m_BlockSize: " << m_BlockSize << std::endl;
  os << indent << "Label: " << m_Label << std::endl;
}


template <typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CorrelationCoefficientFilter<TInputImage, TOutputImage, TMaskImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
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
CorrelationCoefficientFilter<TInputImage, TOutputImage, TMaskImage>::BeforeThreadedGenerateData()
{
  kelvix::CheckRegionMask(this, m_MaskImage.GetPointer(), this->GetInput(0));
  if (this->GetInput(1)->GetLargestPossibleRegion() != this->GetInput(0)->GetLargestPossibleRegion())
  {
    kelvix::ThrowFilterError(this, "The two input volumes differ in region");
  }
}


template <typename TInputImage, typename TOutputImage, typename TMaskImage>
void
CorrelationCoefficientFilter<TInputImage, TOutputImage, TMaskImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  const TInputImage * a = this->GetInput(0);
  const TInputImage * b = this->GetInput(1);
  const unsigned int  label = m_Label;
  kelvix::ForEachFace(a, region, m_BlockSize, [&](const OutputImageRegionType & face) {
    ConstNeighborhoodIterator<TInputImage> at(m_BlockSize, a, face);
    ConstNeighborhoodIterator<TInputImage> bt(m_BlockSize, b, face);
    ImageRegionConstIterator<TMaskImage>   mt(m_MaskImage, face);
    ImageRegionIterator<TOutputImage>      ot(this->GetOutput(), face);
    const SizeValueType                    N = at.Size();
    const double                           n = static_cast<double>(N);
    for (; !ot.IsAtEnd(); ++at, ++bt, ++mt, ++ot)
    {
      if (static_cast<unsigned int>(mt.Get()) != label)
      {
        ot.Set(OutputPixelType(1));
        continue;
      }
      // Sum first, divide once: the mean of a constant block is then exactly its value (the block
      // sums of float values are exact in double), so a constant block has variance exactly 0.
      double meanA = 0.0, meanB = 0.0;
      for (SizeValueType i = 0; i < N; ++i)
      {
        meanA += static_cast<double>(at.GetPixel(i));
        meanB += static_cast<double>(bt.GetPixel(i));
      }
      meanA /= n;
      meanB /= n;
      double cov = 0.0, va = 0.0, vb = 0.0;
      for (SizeValueType i = 0; i < N; ++i)
      {
        const double da = static_cast<double>(at.GetPixel(i)) - meanA;
        const double db = static_cast<double>(bt.GetPixel(i)) - meanB;
        cov += da * db;
        va += da * da;
        vb += db * db;
      }
      ot.Set(va != 0.0 && vb != 0.0 ? static_cast<OutputPixelType>(cov / (std::sqrt(va) * std::sqrt(vb)))
                                    : OutputPixelType(1));
    }
  });
}
} // namespace itk

#endif
