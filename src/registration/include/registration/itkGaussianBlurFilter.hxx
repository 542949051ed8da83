/*
 * Computes a normalised one-axis Gaussian kernel before the threads start, then builds each output
 * voxel from its clamped neighbours along m_Direction, separately for each of the pixel's three
 * doubles. BeforeThreadedGenerateData writes the weights and the gain m_Q once per update, and the
 * work units only read them. GenerateInputRequestedRegion widens the input request by the radius
 * so the neighbours come from the buffer wherever the image has them.
 */
#ifndef itkGaussianBlurFilter_hxx
#define itkGaussianBlurFilter_hxx

#include "registration/itkGaussianBlurFilter.h"

#include "formats/itkKelvixMacro.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace itk
{
// The five weights fit the default radius of 2 and stay zero until BeforeThreadedGenerateData
// fills them.
template<typename TInputImage, typename TOutputImage>
GaussianBlurFilter<TInputImage, TOutputImage>::GaussianBlurFilter()
    : m_Weights(5)
{
  m_Weights.Fill(0.0);
}


template<typename TInputImage, typename TOutputImage>
void
GaussianBlurFilter<TInputImage, TOutputImage>::CheckDirection() const
{
  // Direction is unsigned, so only values above 2 miss the three axes; each stage checks it before
  // indexing a region by it.
  if (m_Direction > 2)
  {
    kelvixExceptionMacro(<< "Filtering dimension doesn't match with image dimension");
  }
}


template<typename TInputImage, typename TOutputImage>
void
GaussianBlurFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * input = const_cast<TInputImage *>(this->GetInput());
  if (!input || !this->GetOutput())
  {
    return;
  }
  this->CheckDirection();
  typename TInputImage::RegionType region = input->GetRequestedRegion();
  // The request grows by R on both sides along the filtered axis: for example, index 10 and size
  // 20 with R = 2 become index 8 and size 24. Crop then trims it to the image, and the clamped
  // reads cover what was cut.
  region.GetModifiableIndex()[m_Direction] -= static_cast<IndexValueType>(m_Radius);
  region.GetModifiableSize()[m_Direction] += 2 * static_cast<SizeValueType>(m_Radius);
  if (!region.Crop(input->GetLargestPossibleRegion()))
  {
    kelvixExceptionMacro(<< "Cannot crop input region to largest possible region");
  }
  input->SetRequestedRegion(region);
}


template<typename TInputImage, typename TOutputImage>
void
GaussianBlurFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
  this->CheckDirection();
  // A zero radius turns the filter into a plain copy, with one unit weight and a gain of 1.
  if (m_Radius == 0)
  {
    m_Weights.SetSize(1);
    m_Weights[0] = 1.0;
    m_Q = 1.0;
    return;
  }
  const unsigned int n = 2 * m_Radius + 1;
  if (m_Weights.Size() != n)
  {
    m_Weights.SetSize(n);
  }
  // With n = 2R + 1, the term -half + i + 0.5 equals i - R. For R = 2, half is 2.5 and the raw
  // weights are e^-2, e^-0.5, 1, e^-0.5 and e^-2, which sum to about 2.484.
  const double half = n / 2.0;
  double       sum = 0.0;
  for (unsigned int i = 0; i < n; ++i)
  {
    const double c = (-half + i + 0.5) * 2.5; // 2.5 (i - R): the kernel ends at 2.5 standard deviations
    m_Weights[i] = std::exp((c / -half) * (c / half) * 0.5);
    sum += m_Weights[i];
  }
  double total = 0.0;
  for (unsigned int i = 0; i < n; ++i)
  {
    m_Weights[i] /= sum;
    total += m_Weights[i];
  }
  // The sum of the normalised weights stands in for 1 so that rounding does not skew the gain. For
  // R = 2 the centre weight is about 0.403, so Q is about 1.674, the constructor's default.
  m_Q = 1.0 / (total - m_Weights[m_Radius]);
}


template<typename TInputImage, typename TOutputImage>
void
GaussianBlurFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  this->CheckDirection();
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  if (region.GetNumberOfPixels() == 0)
  {
    return;
  }

  // Pixels are three doubles (Vector or Point); buffers are addressed through their offset tables.
  static_assert(sizeof(typename TInputImage::PixelType) == 3 * sizeof(double), "three doubles per pixel");
  const double * in = reinterpret_cast<const double *>(input->GetBufferPointer());
  double *       out = reinterpret_cast<double *>(output->GetBufferPointer());
  const auto &   inRegion = input->GetBufferedRegion();
  const auto &   outRegion = output->GetBufferedRegion();
  const auto *   inStride = input->GetOffsetTable();
  const auto *   outStride = output->GetOffsetTable();

  const unsigned int   dir = m_Direction;
  const IndexValueType R = static_cast<IndexValueType>(m_Radius);
  const IndexValueType nx = static_cast<IndexValueType>(region.GetSize(0));
  const IndexValueType first = inRegion.GetIndex(dir);
  // Every neighbour index is clamped into [first, last], the buffered extent along the filtered
  // axis, which repeats the border voxel.
  const IndexValueType last = first + static_cast<IndexValueType>(inRegion.GetSize(dir)) - 1;
  const double *       w = m_Weights.data_block();
  const double         wc = w[m_Radius];
  const double         Q = m_Q;
  const double         tol = m_Tol;

  // Weighted sums of the neighbours of one row, three components per voxel, accumulated in kernel
  // order without the centre: rows along y and z are swept whole, which keeps the reads contiguous.
  std::vector<double> b(static_cast<std::size_t>(3 * nx));

  const auto inOffset = [&](IndexValueType x, IndexValueType y, IndexValueType z) {
    return 3 * ((x - inRegion.GetIndex(0)) * inStride[0] + (y - inRegion.GetIndex(1)) * inStride[1] +
                (z - inRegion.GetIndex(2)) * inStride[2]);
  };
  const IndexValueType x0 = region.GetIndex(0);
  for (IndexValueType z = region.GetIndex(2); z < region.GetIndex(2) + static_cast<IndexValueType>(region.GetSize(2));
       ++z)
  {
    for (IndexValueType y = region.GetIndex(1); y < region.GetIndex(1) + static_cast<IndexValueType>(region.GetSize(1));
         ++y)
    {
      double * o = out + 3 * ((x0 - outRegion.GetIndex(0)) * outStride[0] + (y - outRegion.GetIndex(1)) * outStride[1] +
                              (z - outRegion.GetIndex(2)) * outStride[2]);
      const double * centre = in + inOffset(x0, y, z);
      if (R == 0)
      {
        std::copy(centre, centre + 3 * nx, o);
        continue;
      }
      std::fill(b.begin(), b.end(), 0.0);
      for (IndexValueType i = -R; i <= R; ++i)
      {
        if (i == 0)
        {
          continue;
        }
        const double wi = w[i + R];
        if (dir == 0)
        {
          const double * row = in + inOffset(first, y, z); // the buffered row, clamped reads along it
          for (IndexValueType k = 0; k < nx; ++k)
          {
            // Along x all neighbours lie in the same buffered row, so the offset is the clamped
            // index minus first.
            const double * p = row + 3 * (std::clamp(x0 + k + i, first, last) - first);
            b[3 * k] += wi * p[0];
            b[3 * k + 1] += wi * p[1];
            b[3 * k + 2] += wi * p[2];
          }
        }
        else
        {
          // Along y or z the neighbouring row is contiguous, so only its y or z coordinate is
          // clamped, and its 3 nx doubles are added in one sweep.
          IndexValueType ys = y, zs = z;
          (dir == 1 ? ys : zs) = std::clamp((dir == 1 ? y : z) + i, first, last);
          const double * p = in + inOffset(x0, ys, zs);
          for (IndexValueType k = 0; k < 3 * nx; ++k)
          {
            b[k] += wi * p[k];
          }
        }
      }
      for (IndexValueType k = 0; k < 3 * nx; ++k)
      {
        const double xr = centre[k];
        const double mean = b[k] * Q;
        // With Tol = 6 and neighbours averaging 10, a centre of 20 gives 10. A centre of 12 keeps
        // about 0.597 × 10 + 0.403 × 12 = 10.8 for R = 2.
        o[k] = std::abs(mean - xr) > tol ? mean : b[k] + wc * xr;
      }
    }
  }
}
} // namespace itk

#endif
