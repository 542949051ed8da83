#ifndef itkOtsuThreshold_hxx
#define itkOtsuThreshold_hxx

#include "dti/itkOtsuThreshold.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

#include <cmath>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
OtsuThreshold<TInputImage, TOutputImage>::OtsuThreshold()
{
  // Per-thread histograms are merged after the pass.
  this->DynamicMultiThreadingOff();
}


template<typename TInputImage, typename TOutputImage>
void
OtsuThreshold<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (!(m_Max > m_Min))
  {
    kelvixExceptionMacro(<< "The histogram range is empty (Min " << m_Min << ", Max " << m_Max
                         << "): set Max above Min; values that all equal one number leave no threshold to find");
  }
  if (m_Bins < 2 || m_Bins > MaximumBins)
  {
    // One bin holds no split between two classes: its threshold would lie past Max.
    kelvixExceptionMacro(<< "The histogram needs from 2 to " << MaximumBins << " bins (Bins is " << m_Bins
                         << "): a threshold splits it into two classes of bins");
  }
  const unsigned int units = this->GetNumberOfWorkUnits();
  m_ThreadHistograms.assign(units, std::vector<double>(m_Bins, 0.0));
  m_ThreadTotals.assign(units, 0.0);
}


template<typename TInputImage, typename TOutputImage>
void
OtsuThreshold<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType & region,
                                                               ThreadIdType                  threadId)
{
  ImageScanlineConstIterator<TInputImage> it(this->GetInput(), region);
  ImageScanlineIterator<TOutputImage>     ot(this->GetOutput(), region);
  std::vector<double> &                   histogram = m_ThreadHistograms[threadId];
  double                                  total = 0.0;
  const double                            scale = double(m_Bins) / (m_Max - m_Min);
  while (!it.IsAtEnd())
  {
    while (!it.IsAtEndOfLine())
    {
      const auto v = it.Get();
      ot.Set(static_cast<typename TOutputImage::PixelType>(v));
      const double l = (double(v) - m_Min) * scale;
      if (l >= 0.0 && l < double(m_Bins))
      {
        histogram[static_cast<std::size_t>(l)] += 1.0;
        total += 1.0;
      }
      ++it;
      ++ot;
    }
    it.NextLine();
    ot.NextLine();
  }
  m_ThreadTotals[threadId] = total;
}


template<typename TInputImage, typename TOutputImage>
void
OtsuThreshold<TInputImage, TOutputImage>::AfterThreadedGenerateData()
{
  const unsigned int  bins = m_Bins;
  std::vector<double> h(bins, 0.0);
  double              T = 0.0;
  for (std::size_t t = 0; t < m_ThreadHistograms.size(); ++t)
  {
    T += m_ThreadTotals[t];
    for (unsigned int j = 0; j < bins; ++j)
    {
      h[j] += m_ThreadHistograms[t][j];
    }
  }
  unsigned int best = 0;
  if (T > 0.0)
  {
    double mu = 0.0;
    for (unsigned int j = 0; j < bins; ++j)
    {
      h[j] /= T;
      mu += (j + 1) * h[j];
    }
    double w0 = h[0];
    double mu0 = 1.0;
    double w1 = 1.0 - w0;
    double mu1 = (w1 != 0.0) ? (mu - w0) / w1 : 0.0;
    double bestJ = w0 * w1 * std::pow(std::fabs(mu0 - mu1), m_W);
    // The last bin closes no split: the upper class would be empty and the threshold past Max.
    for (unsigned int k = 1; k + 1 < bins; ++k)
    {
      // While the lower class is empty its mean is undefined and no split can win.
      if (w0 + h[k] > 0.0)
      {
        mu0 = (mu0 * w0 + h[k] * (k + 1)) / (w0 + h[k]);
      }
      w0 += h[k];
      if (w0 != 1.0)
      {
        w1 = 1.0 - w0;
        mu1 = (mu - mu0 * w0) / w1;
      }
      else
      {
        w1 = 0.0;
        mu1 = 0.0;
      }
      const double J = w0 * w1 * std::pow(std::fabs(mu0 - mu1), m_W);
      if (J > bestJ)
      {
        bestJ = J;
        best = k;
      }
    }
  }
  m_Threshold = m_Min + (m_Max - m_Min) / double(bins) * (best + 1.5);
}


template<typename TInputImage, typename TOutputImage>
void
OtsuThreshold<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "W: " << m_W << std::endl;
  os << indent << "Min: " << m_Min << std::endl;
  os << indent << "Max: " << m_Max << std::endl;
  os << indent << "Bins: " << m_Bins << std::endl;
  os << indent << "Threshold: " << m_Threshold << std::endl;
}
} // namespace itk

#endif
