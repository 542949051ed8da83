/*
 * Computes, for every voxel, the mean per channel of chosen channels of a multichannel image,
 * either at the voxel alone or over a box whose out-of-image positions repeat the nearest voxel,
 * and keeps the smallest and largest means of at least 2. BeforeThreadedGenerateData checks the
 * settings and resets one minimum and maximum slot per work unit. For the box modes it also fills
 * m_Positions with one channel sum per buffered voxel in a parallel pass. ThreadedGenerateData
 * then writes each region's means, through BoxMeans for the box modes. AfterThreadedGenerateData
 * frees m_Positions and merges the slots into m_Min and m_Max, so those are meaningful only after
 * an update.
 */
#ifndef itkOtsuStatistics_hxx
#define itkOtsuStatistics_hxx

#include "dti/itkOtsuStatistics.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace itk
{
// The defaults are a zero radius and an Indicator of the single channel 0. m_Max starts at the
// smallest positive normalised double, and that value remains when no mean reaches 2.
template<typename TInputImage, typename TOutputImage>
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


// The clamped box positions of any output voxel lie within its requested region padded by the
// radius and cropped to the image, so requesting that region keeps every read inside the buffer.
// The padding is requested in every mode, including the point modes, which read no neighbours.
template<typename TInputImage, typename TOutputImage>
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


template<typename TInputImage, typename TOutputImage>
void
OtsuStatistics<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  const unsigned int length = this->GetInput()->GetNumberOfComponentsPerPixel();
  // Every mode other than 1 or 3 reads the Indicator. That covers mode 0, mode 2 and any unknown
  // mode, which behaves as mode 0.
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
  // There is one slot per work unit, indexed by threadId in ThreadedGenerateData. This relies on
  // the classic threading switched on in the constructor, which keeps threadId below this count.
  const unsigned int units = this->GetNumberOfWorkUnits();
  m_ThreadMin.assign(units, std::numeric_limits<double>::max());
  m_ThreadMax.assign(units, std::numeric_limits<double>::min());

  // The box modes average the same per-voxel sums of channels over and over: each voxel's sum is made
  // once here (NaN for a voxel with a non-finite channel), and the boxes add those up in the pass.
  m_Positions.clear();
  if (m_Mode == 2 || m_Mode == 3)
  {
    const TInputImage *  input = this->GetInput();
    const auto           buffered = input->GetBufferedRegion();
    const auto *         buffer = input->GetBufferPointer();
    const bool           leading = (m_Mode == 3);
    const unsigned int   nIndicator = m_Indicator.GetSize();
    const unsigned int * indicator = m_Indicator.data_block();
    const unsigned int   channels = m_Channels;
    // m_Positions mirrors the buffer's layout, x fastest, so a voxel's buffer offset is also its
    // index here.
    m_Positions.resize(buffered.GetNumberOfPixels());
    double *   positions = m_Positions.data();
    const long sx = static_cast<long>(buffered.GetSize(0));
    const long sy = static_cast<long>(buffered.GetSize(1));
    // The pass before the threaded one runs on the filter's own work units too.
    this->GetMultiThreader()->SetNumberOfWorkUnits(units);
    // Each work unit writes only the positions of its own part, so the writes from different work
    // units do not overlap.
    this->GetMultiThreader()->template ParallelizeImageRegion<3>(
      buffered,
      [=](const typename TInputImage::RegionType & part) {
        ImageScanlineConstIterator<TInputImage> it(input, part);
        while (!it.IsAtEnd())
        {
          const auto idx = it.GetIndex();
          // This is the linear offset of the line's first voxel within the buffered region. For
          // example, a buffer starting at (0,0,0) with sizes 10 by 10 and idx (3,2,1) gives (1*10
          // + 2)*10 + 3 = 123.
          const long first = ((idx[2] - buffered.GetIndex(2)) * sy + (idx[1] - buffered.GetIndex(1))) * sx +
                             (idx[0] - buffered.GetIndex(0));
          for (long k = 0; k < static_cast<long>(part.GetSize(0)); ++k)
          {
            const auto * p = buffer + (first + k) * length;
            double       position = 0.0;
            if (leading)
            {
              for (unsigned int c = 0; c < channels; ++c)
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
            // A sum of floats cannot overflow a double: only a non-finite value makes it non-finite.
            positions[first + k] = std::isfinite(position) ? position : std::numeric_limits<double>::quiet_NaN();
          }
          it.NextLine();
        }
      },
      nullptr);
  }
}


// The point modes sum each voxel's channels directly; the box modes hand the whole region to
// BoxMeans.
template<typename TInputImage, typename TOutputImage>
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
    // Outside the box modes the radius is forced to 0, so the triple loop below visits only the
    // voxel itself and used is 0 or 1.
    r[d] = box ? static_cast<long>(m_Radius[d]) : 0;
  }
  // The divisor per used voxel makes the result a mean per channel. For example, an Indicator of
  // three channels over a box of 27 finite voxels gives sum / (27 * 3).
  const double perPosition = leading ? double(m_Channels) : double(nIndicator);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  // The slots start at the values set in BeforeThreadedGenerateData, so each work unit only
  // narrows them.
  double localMin = m_ThreadMin[threadId];
  double localMax = m_ThreadMax[threadId];

  if (box)
  {
    this->BoxMeans(region, lo, hi, bstart, bsize, r, perPosition, localMin, localMax);
    m_ThreadMin[threadId] = localMin;
    m_ThreadMax[threadId] = localMax;
    return;
  }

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
        // For example, with lo = 0, index 0 and dz = -1, the clamped z is 0, so the edge voxel is
        // counted twice.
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
      // NaN fails this comparison, so voxels without a mean never reach the extremes.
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


// This method reads only m_Positions, so it requires the pre-pass of BeforeThreadedGenerateData to
// have filled it for the same buffered region.
template<typename TInputImage, typename TOutputImage>
void
OtsuStatistics<TInputImage, TOutputImage>::BoxMeans(const OutputImageRegionType & region,
                                                    const long                    lo[3],
                                                    const long                    hi[3],
                                                    const long                    bstart[3],
                                                    const long                    bsize[3],
                                                    const long                    r[3],
                                                    double                        perPosition,
                                                    double &                      localMin,
                                                    double &                      localMax)
{
  // The box sum with zero flux (positions outside take the nearest voxel) is the sum along x of the
  // sums along y of the sums along z, each with its own clamped positions: three passes of 2r + 1
  // additions instead of (2r + 1)^3. Every voxel adds its terms in the same order whatever the split
  // into work units, so the result does not depend on it.
  TOutputImage * output = this->GetOutput();
  const double * positions = m_Positions.data();
  long           o0[3], o1[3], n0[3], n1[3];
  for (unsigned int d = 0; d < 3; ++d)
  {
    o0[d] = region.GetIndex(d);
    o1[d] = o0[d] + static_cast<long>(region.GetSize(d)) - 1;
    // For example, with o0 = 5, r = 2 and lo = 0, n0 is 3; with o0 = 1 it is 0, because clamped
    // positions never leave the image.
    n0[d] = std::max(lo[d], o0[d] - r[d]); // the input positions the boxes reach
    n1[d] = std::min(hi[d], o1[d] + r[d]);
  }
  auto clamp = [&](long v, unsigned int d) { return std::min(hi[d], std::max(lo[d], v)); };
  auto at = [&](long x, long y, long z) {
    return ((z - bstart[2]) * bsize[1] + (y - bstart[1])) * bsize[0] + (x - bstart[0]);
  };
  const long nx = o1[0] - o0[0] + 1;
  const long ny = n1[1] - n0[1] + 1;
  const long nz = n1[2] - n0[2] + 1;
  const long oy = o1[1] - o0[1] + 1;
  // An empty region writes nothing and leaves the extremes as they came in.
  if (nx <= 0 || oy <= 0 || o1[2] < o0[2])
  {
    return;
  }
  // Along x, for every reached row; then along y for the output rows; then along z for the output.
  std::vector<double> sumX(static_cast<std::size_t>(nx * ny * nz));
  std::vector<int>    usedX(sumX.size());
  for (long z = n0[2]; z <= n1[2]; ++z)
    for (long y = n0[1]; y <= n1[1]; ++y)
    {
      const std::size_t row = static_cast<std::size_t>(((z - n0[2]) * ny + (y - n0[1])) * nx);
      for (long x = o0[0]; x <= o1[0]; ++x)
      {
        double sum = 0.0;
        int    used = 0;
        for (long dx = -r[0]; dx <= r[0]; ++dx)
        {
          // NaN positions, from voxels with a non-finite channel, are neither added nor counted.
          // That keeps the divisor equal to the number of voxels actually used.
          const double v = positions[at(clamp(x + dx, 0), y, z)];
          if (!std::isnan(v))
          {
            sum += v;
            ++used;
          }
        }
        sumX[row + static_cast<std::size_t>(x - o0[0])] = sum;
        usedX[row + static_cast<std::size_t>(x - o0[0])] = used;
      }
    }
  std::vector<double> sumXY(static_cast<std::size_t>(nx * oy * nz));
  std::vector<int>    usedXY(sumXY.size());
  for (long z = n0[2]; z <= n1[2]; ++z)
    for (long y = o0[1]; y <= o1[1]; ++y)
    {
      const std::size_t row = static_cast<std::size_t>(((z - n0[2]) * oy + (y - o0[1])) * nx);
      for (long x = 0; x < nx; ++x)
      {
        double sum = 0.0;
        int    used = 0;
        for (long dy = -r[1]; dy <= r[1]; ++dy)
        {
          // clamp(y + dy) lies in [n0, n1], since n0 and n1 are the clamped ends of the padded
          // region. The row offset therefore never falls outside sumX.
          const std::size_t from = static_cast<std::size_t>(((z - n0[2]) * ny + (clamp(y + dy, 1) - n0[1])) * nx + x);
          sum += sumX[from];
          used += usedX[from];
        }
        sumXY[row + static_cast<std::size_t>(x)] = sum;
        usedXY[row + static_cast<std::size_t>(x)] = used;
      }
    }
  const double                        nan = std::numeric_limits<double>::quiet_NaN();
  ImageScanlineIterator<TOutputImage> ot(output, region);
  while (!ot.IsAtEnd())
  {
    const auto index = ot.GetIndex();
    const long y = index[1], z = index[2];
    // Here x is an offset from the region's first column, matching the indexing of sumXY, not an
    // image index.
    for (long x = 0; !ot.IsAtEndOfLine(); ++x, ++ot)
    {
      double sum = 0.0;
      int    used = 0;
      for (long dz = -r[2]; dz <= r[2]; ++dz)
      {
        const std::size_t from = static_cast<std::size_t>(((clamp(z + dz, 2) - n0[2]) * oy + (y - o0[1])) * nx + x);
        sum += sumXY[from];
        used += usedXY[from];
      }
      // A voxel with a non-finite channel has no mean of its own: NaN falls outside every threshold.
      const bool   centreFinite = !std::isnan(positions[at(o0[0] + x, y, z)]);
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
}


template<typename TInputImage, typename TOutputImage>
void
OtsuStatistics<TInputImage, TOutputImage>::AfterThreadedGenerateData()
{
  // The pre-pass buffer, one double per buffered voxel, is released once the pass no longer needs
  // it.
  m_Positions.clear();
  m_Positions.shrink_to_fit();
  // Resetting before the merge makes a run in which no mean reaches 2 report the initial extremes,
  // not values from an earlier update.
  m_Min = std::numeric_limits<double>::max();
  m_Max = std::numeric_limits<double>::min();
  for (std::size_t t = 0; t < m_ThreadMin.size(); ++t)
  {
    m_Min = std::min(m_Min, m_ThreadMin[t]);
    m_Max = std::max(m_Max, m_ThreadMax[t]);
  }
}


template<typename TInputImage, typename TOutputImage>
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
