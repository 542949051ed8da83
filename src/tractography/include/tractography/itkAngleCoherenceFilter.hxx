/*
 * Builds a principal-direction image before the threaded pass, reads it block by block through the
 * base class, and frees it afterwards, so the three overrides must run in that order. Each region
 * voxel gets the mean over its block of the angle between its own direction and each position's
 * direction.
 */
#ifndef itkAngleCoherenceFilter_hxx
#define itkAngleCoherenceFilter_hxx

#include "tractography/itkAngleCoherenceFilter.h"
#include "tractography/itkBlockRegionFilterBase.hxx"

#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"
#include "itkSymmetricSecondRankTensor.h"

#include <cmath>

namespace itk
{
template<typename TInputImage, typename TMaskImage, typename TOutputImage>
void
AngleCoherenceFilter<TInputImage, TMaskImage, TOutputImage>::BeforeThreadedGenerateData()
{
  // Runs the mask check first, so the mask iterator below only walks a mask whose buffered region
  // equals the input's largest region.
  Superclass::BeforeThreadedGenerateData();
  const TInputImage * input = this->GetInput();

  // Directions over the whole volume, so that blocks reaching beyond the requested region read
  // the directions of their voxels. An allocation failure leaves the output unwritten and passes
  // the toolkit's exception on.
  m_Directions = DirectionImageType::New();
  m_Directions->CopyInformation(input);
  m_Directions->SetRegions(input->GetLargestPossibleRegion());
  m_Directions->Allocate();

  using SymmetricTensor = SymmetricSecondRankTensor<float, 3>;
  const unsigned int                      label = this->GetLabel();
  ImageRegionConstIterator<TInputImage>   it(input, input->GetLargestPossibleRegion());
  ImageRegionConstIterator<TMaskImage>    mt(this->GetMaskImage(), input->GetLargestPossibleRegion());
  ImageRegionIterator<DirectionImageType> dt(m_Directions, input->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it, ++mt, ++dt)
  {
    Vector<float, 3> d;
    d.Fill(0.0f);
    if (static_cast<unsigned int>(mt.Get()) == label)
    {
      const auto &    t = it.Get();
      SymmetricTensor s;
      for (unsigned int k = 0; k < 6; ++k)
      {
        s[k] = t[k]; // xx, xy, xz, yy, yz, zz: the same upper-triangle order
      }
      typename SymmetricTensor::EigenValuesArrayType   values;
      typename SymmetricTensor::EigenVectorsMatrixType vectors;
      s.ComputeEigenAnalysis(values, vectors);
      // Eigenvalues ascend: the largest one's vector is the last row.
      for (unsigned int k = 0; k < 3; ++k)
      {
        d[k] = vectors[2][k];
      }
    }
    // Voxels outside the region keep the zero vector, which the angle measure reads as no
    // direction.
    dt.Set(d);
  }
}


template<typename TInputImage, typename TMaskImage, typename TOutputImage>
void
AngleCoherenceFilter<TInputImage, TMaskImage, TOutputImage>::DynamicThreadedGenerateData(
  const OutputImageRegionType & region)
{
  using OutputPixelType = typename TOutputImage::PixelType;
  // p is the absolute cosine of the angle, so eigenvectors of opposite sign count as parallel, and
  // a zero direction gives p = 0 and acos(0) = pi/2. Rounding can push p to 1 or above, where acos
  // is not real, so that term is taken as 0. Example: of 27 positions, 9 have no direction and the
  // rest are parallel, giving 9 x pi/2 / 27 = pi/6.
  auto measure = [](const ConstNeighborhoodIterator<DirectionImageType> & nt) {
    const SizeValueType    N = nt.Size();
    const Vector<float, 3> c = nt.GetPixel(N / 2);
    double                 s = 0.0;
    for (SizeValueType i = 0; i < N; ++i)
    {
      const Vector<float, 3> n = nt.GetPixel(i);
      const float            p = std::fabs(c[0] * n[0] + c[1] * n[1] + c[2] * n[2]);
      s += p < 1.0f ? std::acos(p) : 0.0f;
    }
    return static_cast<OutputPixelType>(static_cast<float>(s) / static_cast<float>(N));
  };
  this->ForEachBlock(region, OutputPixelType(0), measure, m_Directions.GetPointer());
}


template<typename TInputImage, typename TMaskImage, typename TOutputImage>
void
AngleCoherenceFilter<TInputImage, TMaskImage, TOutputImage>::AfterThreadedGenerateData()
{
  // Releases the direction image; the next update builds it anew.
  m_Directions = nullptr;
}
} // namespace itk

#endif
