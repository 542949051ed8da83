/*
 * Per-voxel scalar and colour maps from a tensor volume. ComputeMeasure turns one tensor's six
 * stored components into the measure chosen by its code, and ComputeDTIScalars writes that measure
 * for each voxel of its region. ComputeColorOrientation writes one RGB vector per voxel from the
 * eigenvector of eigenvalue l[0], scaled by FA. Both filters walk their input and output scanline
 * by scanline over the same region, so each output voxel comes from the tensor at the same index.
 */
#ifndef itkComputeDTIScalars_hxx
#define itkComputeDTIScalars_hxx

#include "dti/itkComputeDTIScalars.h"
#include "formats/itkKelvixMacro.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

#include <cmath>

namespace itk
{
template<typename TInputImage, typename TOutputImage>
double
ComputeDTIScalars<TInputImage, TOutputImage>::ComputeMeasure(const TensorType & t, unsigned int code)
{
  const double xx = t[0], xy = t[1], xz = t[2], yy = t[3], yz = t[4], zz = t[5];
  // Squared Frobenius norm: the off-diagonal terms appear twice in the full symmetric matrix.
  const double norm2 = xx * xx + yy * yy + zz * zz + 2.0 * (xy * xy + xz * xz + yz * yz);
  const double tr = xx + yy + zz;
  switch (code)
  {
    case 0:
      return t.GetFractionalAnisotropy();
    case 1:
    {
      if (tr < 1e-10)
      {
        return 0.0;
      }
      // q = 3 sum(l^2) - (sum l)^2, which is never negative in exact arithmetic. Example:
      // eigenvalues (3, 1, 1) give norm2 11, tr 5, q 8, RA = sqrt(8)/5, about 0.566.
      const double q = 3.0 * norm2 - tr * tr;
      return q < 1e-10 ? 0.0 : std::sqrt(q) / tr;
    }
    case 2:
    case 3:
    case 4:
    case 12:
    case 13:
    case 14:
    {
      typename TensorType::EigenValuesArrayType l;
      t.ComputeEigenValues(l);
      // Codes 2..4 map straight to l[0]..l[2].
      if (code <= 4)
      {
        return l[code - 2];
      }
      // The shape measures divide by l[0], so a near-zero l[0] yields 0 rather than a huge or
      // infinite ratio.
      if (l[0] < 1e-10)
      {
        return 0.0;
      }
      if (code == 12)
      {
        return 1.0 - l[1] / l[0];
      }
      if (code == 13)
      {
        return (l[1] - l[2]) / l[0];
      }
      // Cl + Cp + Cs = 1 for any l[0] above the guard. Example: (3, 1, 1) gives 0.667, 0, 0.333.
      return l[2] / l[0];
    }
    case 5:
      return tr / 3.0;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      // Codes 6..11 return the stored components in storage order, unscaled.
      return t[code - 6];
    default:
      return 0.0;
  }
}


template<typename TInputImage, typename TOutputImage>
void
ComputeDTIScalars<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  const TInputImage * input = this->GetInput();
  TOutputImage *      output = this->GetOutput();
  if (input == nullptr || output == nullptr)
  {
    kelvixExceptionMacro(<< "Input/Output image has not been set");
  }
  using OutputPixelType = typename TOutputImage::PixelType;
  const unsigned int                      code = m_ScalarMeasure;
  ImageScanlineConstIterator<TInputImage> it(input, region);
  ImageScanlineIterator<TOutputImage>     ot(output, region);
  while (!it.IsAtEnd())
  {
    while (!it.IsAtEndOfLine())
    {
      // The measure is computed in double and only then cast to the output pixel type.
      ot.Set(static_cast<OutputPixelType>(ComputeMeasure(it.Get(), code)));
      ++it;
      ++ot;
    }
    it.NextLine();
    ot.NextLine();
  }
}


template<typename TInputImage, typename TOutputImage>
void
ComputeColorOrientation<TInputImage, TOutputImage>::GenerateOutputInformation()
{
  Superclass::GenerateOutputInformation();
  // The colour volume also carries the tensor volume's metadata dictionary.
  this->GetOutput()->SetMetaDataDictionary(this->GetInput()->GetMetaDataDictionary());
}


template<typename TInputImage, typename TOutputImage>
void
ComputeColorOrientation<TInputImage, TOutputImage>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  using ComponentType = typename OutputPixelType::ComponentType;
  ImageScanlineConstIterator<TInputImage> it(this->GetInput(), region);
  ImageScanlineIterator<TOutputImage>     ot(this->GetOutput(), region);
  while (!it.IsAtEnd())
  {
    while (!it.IsAtEndOfLine())
    {
      const auto      t = it.Get();
      const double    fa = t.GetFractionalAnisotropy(); // 0 for a (near) zero tensor
      OutputPixelType colour;
      colour.Fill(ComponentType(0));
      // FA of 0 leaves the voxel black without an eigen decomposition.
      if (fa > 0.0)
      {
        typename TInputImage::PixelType::EigenValuesArrayType l;
        t.ComputeEigenValues(l);
        double e1[3];
        t.ComputeEigenVector(l[0], e1);
        for (unsigned int c = 0; c < 3; ++c)
        {
          // The absolute value makes the colour the same for an eigenvector and its opposite.
          // Example: e1 (0.6, -0.8, 0) with FA 0.5 gives (0.3, 0.4, 0).
          colour[c] = static_cast<ComponentType>(std::fabs(e1[c]) * fa);
        }
      }
      ot.Set(colour);
      ++it;
      ++ot;
    }
    it.NextLine();
    ot.NextLine();
  }
}
} // namespace itk

#endif
