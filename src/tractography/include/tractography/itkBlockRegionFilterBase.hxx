/*
 * Shared machinery for the block filters: each input is requested whole and the mask is checked
 * before threading. ForEachBlock then walks the output region face by face, handing the measure
 * one neighbourhood iterator per image, or writing the outside value where the mask is not Label.
 * Subclasses call ForEachBlock from their threaded pass, passing the images in the order their
 * measure takes them.
 */
#ifndef itkBlockRegionFilterBase_hxx
#define itkBlockRegionFilterBase_hxx

#include "tractography/itkBlockRegionFilterBase.h"
#include "tractography/itkTractRegionSupport.h"

#include "itkConstNeighborhoodIterator.h"
#include "itkImageRegionConstIterator.h"
#include "itkImageRegionIterator.h"

#include <tuple>

namespace itk
{
template<typename TInputImage, typename TOutputImage, typename TMaskImage>
BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>::BlockRegionFilterBase()
{
  // Radius 1 on every axis gives a 3 x 3 x 3 block of 27 voxels.
  m_BlockSize.Fill(1);
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage>
void
BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "m_BlockSize: " << m_BlockSize << std::endl;
  os << indent << "Label: " << m_Label << std::endl;
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage>
void
BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  for (unsigned int i = 0; i < this->GetNumberOfIndexedInputs(); ++i)
  {
    // GetInput returns const; the requested region is changed so that the blocks of voxels near
    // the output region's edge find their neighbours buffered.
    if (auto * input = const_cast<TInputImage *>(this->GetInput(i)))
    {
      input->SetRequestedRegionToLargestPossibleRegion();
    }
  }
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage>
void
BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>::BeforeThreadedGenerateData()
{
  kelvix::CheckRegionMask(this, m_MaskImage.GetPointer(), this->GetInput(0));
}


template<typename TInputImage, typename TOutputImage, typename TMaskImage>
template<typename TMeasure, typename... TImages>
void
BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>::ForEachBlock(const OutputImageRegionType &    region,
                                                                           typename TOutputImage::PixelType outside,
                                                                           TMeasure &&                      measure,
                                                                           const TImages *... images)
{
  const unsigned int label = m_Label;
  // The faces are computed from the first image only; the other images are walked over the same
  // face regions, so they need its region.
  const auto *       first = std::get<0>(std::make_tuple(images...));
  kelvix::ForEachFace(first, region, m_BlockSize, [&](const OutputImageRegionType & face) {
    std::tuple<ConstNeighborhoodIterator<TImages>...> blocks(
      ConstNeighborhoodIterator<TImages>(m_BlockSize, images, face)...);
    ImageRegionConstIterator<TMaskImage> mt(m_MaskImage, face);
    ImageRegionIterator<TOutputImage>    ot(this->GetOutput(), face);
    // The mask, output and block iterators all start at the face's first voxel and advance
    // together in raster order, so each step reads one voxel's mask value and blocks.
    for (; !ot.IsAtEnd(); ++mt, ++ot, std::apply([](auto &... block) { (++block, ...); }, blocks))
    {
      // std::apply passes the block iterators as separate arguments, so the measure takes one per
      // image; it is not called for voxels outside the region.
      ot.Set(static_cast<unsigned int>(mt.Get()) != label ? outside : std::apply(measure, blocks));
    }
  });
}
} // namespace itk

#endif
