/*
 * Computes the SRAD diffusion coefficient of each voxel from the current image, its six face
 * neighbours and a reference image. UpdateOutputInformation supplies the reference,
 * GenerateInputRequestedRegion asks for both inputs whole, and DynamicThreadedGenerateData walks
 * each output piece row by row, reading the parameters once per piece.
 */
#ifndef itkSRADDiffusionTensorFilter_hxx
#define itkSRADDiffusionTensorFilter_hxx

#include "filtering/itkFilteringBuffer.h"
#include "filtering/itkSRADDiffusionTensorFilter.h"

#include <algorithm>
#include <cmath>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
SRADDiffusionTensorFilter<TInputImage, TOutputImage>::SRADDiffusionTensorFilter()
{
  // Input 1, the reference image, is optional: input 0 stands in for it.
  this->SetNumberOfRequiredInputs(1);
}


template<typename TInputImage, typename TOutputImage>
void
SRADDiffusionTensorFilter<TInputImage, TOutputImage>::UpdateOutputInformation()
{
  if (this->GetInput(0) != nullptr && this->GetInput(1) == nullptr)
  {
    // SRADFilter sets input 0 anew each iteration, so input 1 keeps the first image it was given.
    this->SetInput(1, this->GetInput(0));
  }
  Superclass::UpdateOutputInformation();
}


template<typename TInputImage, typename TOutputImage>
void
SRADDiffusionTensorFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  // Edge voxels of a piece read neighbours outside the piece, and the reference is read at the
  // same index, so both inputs are requested whole and their buffers span the image.
  for (unsigned int i = 0; i < 2; ++i)
  {
    auto * input = const_cast<TInputImage *>(this->GetInput(i));
    if (input != nullptr)
    {
      input->SetRequestedRegionToLargestPossibleRegion();
    }
  }
}


template<typename TInputImage, typename TOutputImage>
void
SRADDiffusionTensorFilter<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using FilteringDetail::BufferGrid;
  const TInputImage * image = this->GetInput(0);
  // Without a reference the image is compared with itself: |I - R| = 0, so the fidelity is 1.
  const TInputImage * reference = this->GetInput(1) != nullptr ? this->GetInput(1) : image;
  TOutputImage *      output = this->GetOutput();
  const BufferGrid    gi = FilteringDetail::MakeGrid(image->GetBufferedRegion());
  const BufferGrid    gr = FilteringDetail::MakeGrid(reference->GetBufferedRegion());
  const BufferGrid    go = FilteringDetail::MakeGrid(output->GetBufferedRegion());
  const auto          box = FilteringDetail::MakeBox(region);
  const auto *        in = image->GetBufferPointer();
  const auto *        ref = reference->GetBufferPointer();
  auto *              out = output->GetBufferPointer();

  const double beta = m_Beta;
  const double q02 = m_Q0 * m_Q0;
  // With Q0 = 1, q02 = 1 and q0term = 2, so c = r / (1 + (q2 - 1) / 2), and q2 = 1 gives c = r.
  const double q0term = q02 * (1.0 + q02);
  const double floor = static_cast<double>(0.0001f);
  // Below this |1 + L / (4 I)| the usual form has lost more than 20 of its 53 bits (the terms of
  // the cancellation are of order 1 there): q^2 is then taken from the neighbours themselves.
  constexpr double CancellationLimit = 0x1p-20;

  for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
  {
    OffsetValueType zm, zp;
    // The steps are offsets in the image buffer's strides and are zero where the neighbour would
    // lie outside, so the centre is read in its place.
    gi.ClampedSteps(2, z, zm, zp);
    for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
    {
      OffsetValueType ym, yp;
      gi.ClampedSteps(1, y, ym, yp);
      const OffsetValueType x0 = box.index[0];
      // Each image keeps its own grid, since their buffers may differ; along x every pointer
      // advances by one element.
      const auto *          p = in + gi.Offset(x0, y, z);
      const auto *          r = ref + gr.Offset(x0, y, z);
      auto *                o = out + go.Offset(x0, y, z);
      for (OffsetValueType x = x0; x < box.End(0); ++x, ++p, ++r, ++o)
      {
        OffsetValueType xm, xp;
        gi.ClampedSteps(0, x, xm, xp);
        const double I = p[0];
        const double next[3] = { p[xp], p[yp], p[zp] };
        const double prev[3] = { p[xm], p[ym], p[zm] };
        double       gradient2 = 0.0;
        double       sum = 0.0;
        for (unsigned int d = 0; d < 3; ++d)
        {
          const double F = next[d] - I;
          const double B = I - prev[d];
          gradient2 += F * F + B * B;
          sum += next[d] + prev[d];
        }
        const double L = sum - 6.0 * I;
        const double LI = L / I;
        const double den = 1.0 + 0.25 * LI;
        // For example, I = 1 with all six neighbours at 1 gives gradient2 = 0, L = 0, den = 1 and
        // q2 = 0, which the floor raises to 0.0001; with Q0 = 1 that makes c = r / 0.50005, about
        // 2 r. A NaN den fails the test and takes the neighbour form.
        double q2 = std::fabs(den) >= CancellationLimit ? (0.25 * gradient2 / (I * I) - 0.0625 * LI * LI) / (den * den)
                                                        : SRADDetail::CancelledSpeckleIndex(I, next, prev);
        if (q2 < floor)
        {
          q2 = floor;
        }
        // With Beta 0.02, a voxel 50 or more away from its reference gets fidelity 0 and so a
        // coefficient of 0.
        const double fidelity = std::max(0.0, 1.0 - beta * std::fabs(I - static_cast<double>(*r)));
        *o = static_cast<typename TOutputImage::PixelType>(fidelity / (1.0 + (q2 - q02) / q0term));
      }
    }
  }
}


template<typename TInputImage, typename TOutputImage>
void
SRADDiffusionTensorFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  // Beta is printed as it is stored; during an SRADFilter update on a shifted volume, that is the
  // scaled value.
  os << indent << "Beta: " << m_Beta << std::endl;
  os << indent << "Q0:   " << m_Q0 << std::endl;
}
} // namespace itk

#endif
