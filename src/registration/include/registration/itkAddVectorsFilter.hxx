/*
 * Defines the voxel-wise vector sum. GenerateInputRequestedRegion ties input 1's requested region
 * to input 0's. Then each work unit walks its own output region one scanline at a time, reading
 * both inputs in step at the same indices.
 */
#ifndef itkAddVectorsFilter_hxx
#define itkAddVectorsFilter_hxx

#include "registration/itkAddVectorsFilter.h"

#include "itkImageScanlineConstIterator.h"
#include "itkImageScanlineIterator.h"

namespace itk
{
template<typename TValue, unsigned int NDimension>
void
AddVectorsFilter<TValue, NDimension>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  auto * in0 = const_cast<ImageType *>(this->GetInput(0));
  auto * in1 = const_cast<ImageType *>(this->GetInput(1));
  if (in0 && in1 && this->GetOutput())
  {
    // Input 1 is read at exactly the indices of input 0, so it must supply the same region; this
    // runs only once both inputs and the output exist.
    in1->SetRequestedRegion(in0->GetRequestedRegion());
  }
}


template<typename TValue, unsigned int NDimension>
void
AddVectorsFilter<TValue, NDimension>::DynamicThreadedGenerateData(const OutputImageRegionType & region)
{
  ImageScanlineConstIterator<ImageType> a(this->GetInput(0), region);
  ImageScanlineConstIterator<ImageType> b(this->GetInput(1), region);
  ImageScanlineIterator<ImageType>      o(this->GetOutput(), region);
  // All three iterators cover the same region, so their line ends and region ends coincide and one
  // test on o drives all of them.
  while (!o.IsAtEnd())
  {
    while (!o.IsAtEndOfLine())
    {
      o.Set(a.Get() + b.Get());
      ++a;
      ++b;
      ++o;
    }
    a.NextLine();
    b.NextLine();
    o.NextLine();
  }
}
} // namespace itk

#endif
