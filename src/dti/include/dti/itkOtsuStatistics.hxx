#ifndef itkOtsuStatistics_hxx
#define itkOtsuStatistics_hxx

#include "dti/itkOtsuStatistics.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageScanlineIterator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace itk
{
template <typename TInputImage, typename TOutputImage>
OtsuStatistics<TInputImage, TOutputImage>::OtsuStatistics()
  : m_Indicator(1)
  , m_Min(std::numeric_limits<double>::max())
  , m_Max(std::numeric_limits<double>::min())
{
  m_Radius.Fill(0);
  m_Indicator[0] = 0;
  // Per-thread minima and maxima are merged after the pass.
  this->DynamicMultiThreadingOff();
}


template <typename TInputImage, typename TOutputImage>
void
OtsuStatistics<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * input = const_cast<TInputImage *>(this->GetInput());
  if (input == nullptr)
  {
    return;
  }
  typename TInputImage::RegionType region = this->GetOutput()->GetRequestedRegion();
  region.PadByRadius(m_Radius);
  region.Crop(input->GetLargestPossibleRegion());
  input->SetRequestedRegion(region);
}


template <typename TInputImage, typename TOutputImage>
void
OtsuStatistics<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  const unsigned int length = this->GetInput()->GetNumberOfComponentsPerPixel();
  const bool         usesIndicator = !(m_Mode == 1 || m_Mode == 3);
  if (usesIndicator)
  {
    if (m_Indicator.GetSize() == 0)
    {
      kelvixExceptionMacro(<< "The list of channels to average (Indicator) is empty");
    }
    for (unsigned int i = 0; i < m_Indicator.GetSize(); ++i)
    {
      if (m_Indicator[i] >= length)
      {
        kelvixExceptionMacro(<< "Channel " << m_Indicator[i] << " requested from a set of " << length << " channels");
      }
    }
  }
  else if (m_Channels == 0 || m_Channels > length)
  {
    kelvixExceptionMacro(<< "Channels is " << m_Channels << " for a set of " << length << " channels");
  }
  const unsigned int units = this->GetNumberOfWorkUnits();
  m_ThreadMin.assign(units, std::numeric_limits<double>::max());
  m_ThreadMax.assign(units, std::numeric_limits<double>::min());
}


template <typename TInputImage, typename TOutputImage>
void
OtsuStatistics<TInputImage, TOutputImage>::ThreadedGenerateData(const OutputImageRegionType & region,
                                                                ThreadIdType                  threadId)
{
  const TInputImage *  input = this->GetInput();
  TOutputImage *       output = this->GetOutput();
  const unsigned int   length = input->GetNumberOfComponentsPerPixel();
  const auto           buffered = input->GetBufferedRegion();
  const auto           largest = input->GetLargestPossibleRegion();
  const auto *         buffer = input->GetBufferPointer();
  const bool           box = (m_Mode == 2 || m_Mode == 3);
  const bool           leading = (m_Mode == 1 || m_Mode == 3);
  const unsigned int   nIndicator = m_Indicator.GetSize();
  const unsigned int * indicator = m_Indicator.data_block();

  // Zero-flux boundary: a box position outside the image takes the nearest voxel inside.
  long lo[3], hi[3], bstart[3], bsize[3], r[3];
  for (unsigned int d = 0; d < 3; ++d)
  {
    lo[d] = largest.GetIndex(d);
    hi[d] = lo[d] + static_cast<long>(largest.GetSize(d)) - 1;
    bstart[d] = buffered.GetIndex(d);
    bsize[d] = static_cast<long>(buffered.GetSize(d));
    r[d] = box ? static_cast<long>(m_Radius[d]) : 0;
  }
  const double perPosition = leading ? double(m_Channels) : double(nIndicator);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  double localMin = m_ThreadMin[threadId];
  double localMax = m_ThreadMax[threadId];

  ImageScanlineIterator<TOutputImage> ot(output, region);
  while (!ot.IsAtEnd())
  {
    const auto index = ot.GetIndex();
    for (long x = index[0]; !ot.IsAtEndOfLine(); ++x, ++ot)
    {
      double sum = 0.0;
      long   used = 0;
      bool   centreFinite = true;
      for (long dz = -r[2]; dz <= r[2]; ++dz)
      {
        const long z = std::min(hi[2], std::max(lo[2], index[2] + dz)) - bstart[2];
        for (long dy = -r[1]; dy <= r[1]; ++dy)
        {
          const long y = std::min(hi[1], std::max(lo[1], index[1] + dy)) - bstart[1];
          for (long dx = -r[0]; dx <= r[0]; ++dx)
          {
            const long   xx = std::min(hi[0], std::max(lo[0], x + dx)) - bstart[0];
            const auto * p = buffer + ((z * bsize[1] + y) * bsize[0] + xx) * length;
            double       position = 0.0;
            if (leading)
            {
              for (unsigned int c = 0; c < m_Channels; ++c)
              {
                position += p[c];
              }
            }
            else
            {
              for (unsigned int i = 0; i < nIndicator; ++i)
              {
                position += p[indicator[i]];
              }
            }
            // A voxel with a value that is not a finite number (a sum of floats cannot overflow a
            // double) says nothing about the signal: it is left out of its neighbours' means.
            if (std::isfinite(position))
            {
              sum += position;
              ++used;
            }
            else if (dx == 0 && dy == 0 && dz == 0)
            {
              centreFinite = false;
            }
          }
        }
      }
      // Such a voxel has no mean of its own: NaN falls outside every threshold and histogram.
      const double v = (centreFinite && used > 0) ? sum / (double(used) * perPosition) : nan;
      ot.Set(static_cast<typename TOutputImage::PixelType>(v));
      if (v >= 2.0)
      {
        localMin = std::min(localMin, v);
        localMax = std::max(localMax, v);
      }
    }
    ot.NextLine();
  }
  m_ThreadMin[threadId] = localMin;
  m_ThreadMax[threadId] = localMax;
}


template <typename TInputImage, typename TOutputImage>
void
OtsuStatistics<TInputImage, TOutputImage>::AfterThreadedGenerateData()
{
  m_Min = std::numeric_limits<double>::max();
  m_Max = std::numeric_limits<double>::min();
  for (std::size_t t = 0; t < m_ThreadMin.size(); ++t)
  {
    m_Min = std::min(m_Min, m_ThreadMin[t]);
    m_Max = std::max(m_Max, m_ThreadMax[t]);
  }
}


template <typename TInputImage, typename TOutputImage>
void
OtsuStatistics<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Radius: " << m_Radius << std::endl;
  os << indent << "Channels: " << m_Channels << std::endl;
  os << indent << "Mode: " << m_Mode << std::endl;
  os << indent << "Min: " << m_Min << std::endl;
  os << indent << "Max: " << m_Max << std::endl;
  os << indent << "Indicator: " << m_Indicator << std::endl;
}
} // namespace itk

#endif
