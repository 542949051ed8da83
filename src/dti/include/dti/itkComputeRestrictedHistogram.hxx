/*
 * Histogram of a float image over [Min, Max) and the centre of its fullest bin. The three pipeline
 * stages run in order: BeforeThreadedGenerateData validates the range and zeroes one count vector
 * per work unit, each ThreadedGenerateData fills only its own vector, and
 * AfterThreadedGenerateData sums them into m_Histogram and sets Mode and Ready.
 */
#ifndef itkComputeRestrictedHistogram_hxx
#define itkComputeRestrictedHistogram_hxx

#include "dti/itkComputeRestrictedHistogram.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageScanlineConstIterator.h"

namespace itk
{
template<typename TInputImage, typename TOutputImage>
ComputeRestrictedHistogram<TInputImage, TOutputImage>::ComputeRestrictedHistogram()
{
  // Per-thread counts are merged after the pass.
  this->DynamicMultiThreadingOff();
}


template<typename TInputImage, typename TOutputImage>
void
ComputeRestrictedHistogram<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  if (!(m_Max > m_Min))
  {
    kelvixExceptionMacro(<< "The histogram range is empty (Min " << m_Min << ", Max " << m_Max << ")");
  }
  if (m_Bins == 0)
  {
    kelvixExceptionMacro(<< "The histogram needs at least one bin");
  }
  // Reassigned on every run, so counts never accumulate across updates.
  m_ThreadCounts.assign(this->GetNumberOfWorkUnits(), HistogramType(m_Bins, 0));
}


template<typename TInputImage, typename TOutputImage>
void
ComputeRestrictedHistogram<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType & region,
                                                                            ThreadIdType                  threadId)
{
  ImageScanlineConstIterator<TInputImage> it(this->GetInput(), region);
  HistogramType &                         counts = m_ThreadCounts[threadId];
  // Example: Min 0, Max 5, Bins 256 give scale 51.2, so v 2.5 lands in bin 128.
  const double                            scale = double(m_Bins) / (m_Max - m_Min);
  while (!it.IsAtEnd())
  {
    while (!it.IsAtEndOfLine())
    {
      const double v = it.Get();
      // Values outside the range and NaN fail this test and are not counted.
      if (v >= m_Min && v < m_Max)
      {
        // Rounding of the product may reach Bins for v just below Max.
        const auto bin = std::min<std::size_t>(static_cast<std::size_t>((v - m_Min) * scale), m_Bins - 1);
        ++counts[bin];
      }
      ++it;
    }
    it.NextLine();
  }
}


template<typename TInputImage, typename TOutputImage>
void
ComputeRestrictedHistogram<TInputImage, TOutputImage>::AfterThreadedGenerateData()
{
  m_Histogram.assign(m_Bins, 0);
  for (const auto & counts : m_ThreadCounts)
  {
    for (unsigned int j = 0; j < m_Bins; ++j)
    {
      m_Histogram[j] += counts[j];
    }
  }
  unsigned int modeBin = 0;
  for (unsigned int j = 1; j < m_Bins; ++j)
  {
    // A strict comparison keeps the lowest bin on ties; an all-zero histogram gives bin 0.
    if (m_Histogram[j] > m_Histogram[modeBin])
    {
      modeBin = j;
    }
  }
  // Example: Min 0, Max 5, Bins 256, modeBin 128 give Mode 5 * 128.5 / 256, about 2.51.
  m_Mode = m_Min + (m_Max - m_Min) * (modeBin + 0.5) / double(m_Bins);
  m_Ready = true;
}


template<typename TInputImage, typename TOutputImage>
void
ComputeRestrictedHistogram<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Min: " << m_Min << std::endl;
  os << indent << "Max: " << m_Max << std::endl;
  os << indent << "Bins: " << m_Bins << std::endl;
  os << indent << "Mode: " << m_Mode << std::endl;
}
} // namespace itk

#endif
