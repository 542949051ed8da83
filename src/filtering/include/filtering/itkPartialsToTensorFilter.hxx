#ifndef itkPartialsToTensorFilter_hxx
#define itkPartialsToTensorFilter_hxx

#include "filtering/itkFilteringMacro.h"
#include "filtering/itkPartialsToTensorFilter.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

namespace itk
{
template <typename TInputImage, typename TOutputImage>
void
PartialsToTensorFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (m_EigenValueCorrectionImage == nullptr)
  {
    filteringExceptionMacro(<< "You must set the eigenvalue correction image before updating this filter");
  }
  if (!m_EigenValueCorrectionImage->GetBufferedRegion().IsInside(this->GetOutput()->GetRequestedRegion()))
  {
    filteringExceptionMacro(<< "The eigenvalue correction image does not cover the requested region");
  }
}


template <typename TInputImage, typename TOutputImage>
void
PartialsToTensorFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  constexpr unsigned int                          m = ImageDimension;
  using TensorType = typename TOutputImage::PixelType;
  const double                                    F2 = static_cast<double>(m_Difference * m_Difference);
  const double                                    F = m_Difference;
  ImageScanlineConstIterator<TInputImage>         git(this->GetInput(), region);
  ImageScanlineConstIterator<CorrectionImageType> cit(m_EigenValueCorrectionImage, region);
  ImageScanlineIterator<TOutputImage>             ot(this->GetOutput(), region);
  while (!ot.IsAtEnd())
  {
    while (!ot.IsAtEndOfLine())
    {
      const auto  g = git.Get();
      const float c = cit.Get();
      double      G = 0.0;
      for (unsigned int a = 0; a < m; ++a)
      {
        G = G + static_cast<double>(g[a]) * static_cast<double>(g[a]);
      }
      TensorType   T;
      unsigned int k = 0;
      if (G >= 1e-6)
      {
        double L = F >= G ? 1.0 - G * G / F2 : 0.0;
        L = L - 1.0;
        for (unsigned int a = 0; a < m; ++a)
        {
          for (unsigned int b = a; b < m; ++b, ++k)
          {
            const float unit = a == b ? 1.0f : 0.0f;
            const auto  t = static_cast<float>(unit + static_cast<double>(g[a]) * static_cast<double>(g[b]) * L / G);
            T[k] = t * c;
          }
        }
      }
      else
      {
        for (unsigned int a = 0; a < m; ++a)
        {
          for (unsigned int b = a; b < m; ++b, ++k)
          {
            T[k] = a == b ? c : 0.0f;
          }
        }
      }
      ot.Set(T);
      ++git;
      ++cit;
      ++ot;
    }
    git.NextLine();
    cit.NextLine();
    ot.NextLine();
  }
}


template <typename TInputImage, typename TOutputImage>
void
PartialsToTensorFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Difference: " << m_Difference << std::endl;
}
} // namespace itk

#endif
