#ifndef itkBlockRegionFilterBase_h
#define itkBlockRegionFilterBase_h

#include "tractography/TractographyTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class BlockRegionFilterBase
 * \brief What the tract-region block filters share: a measure over the block around each voxel
 * of one labelled region.
 *
 * The block is the (2bx + 1) x (2by + 1) x (2bz + 1) neighbourhood of BlockSize (b, 1 by default);
 * the region is the voxels whose mask value equals Label (1 by default). Blocks reach beyond the
 * output region, so every input is read whole; before the update the mask must be set and have
 * the first input's size.
 */
template<typename TInputImage, typename TOutputImage, typename TMaskImage>
class ITK_TEMPLATE_EXPORT BlockRegionFilterBase : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(BlockRegionFilterBase);

  using Self = BlockRegionFilterBase;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkTypeMacro(BlockRegionFilterBase, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using SizeType = typename TInputImage::SizeType;

  itkSetMacro(BlockSize, SizeType);
  itkGetConstMacro(BlockSize, SizeType);
  itkSetMacro(Label, unsigned int);
  itkGetConstMacro(Label, unsigned int);
  itkSetConstObjectMacro(MaskImage, TMaskImage);
  itkGetConstObjectMacro(MaskImage, TMaskImage);

protected:
  BlockRegionFilterBase();
  ~BlockRegionFilterBase() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;

  /** Over `region` of the output: `outside` where the mask is not Label, elsewhere
   * measure(blocks...) with a neighbourhood iterator of BlockSize over each of `images`, the
   * iterators walking in step. */
  template<typename TMeasure, typename... TImages>
  void
  ForEachBlock(const OutputImageRegionType &    region,
               typename TOutputImage::PixelType outside,
               TMeasure &&                      measure,
               const TImages *... images);

private:
  SizeType                          m_BlockSize;
  unsigned int                      m_Label{ 1 };
  typename TMaskImage::ConstPointer m_MaskImage;
};

extern template class BlockRegionFilterBase<kelvix::FloatImageType, kelvix::FloatImageType, kelvix::LabelImageType>;
extern template class BlockRegionFilterBase<kelvix::TensorImageType, kelvix::FloatImageType, kelvix::LabelImageType>;
} // namespace itk

#endif
