#ifndef itkCoherenceFilter_h
#define itkCoherenceFilter_h

#include "tractography/TractographyTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class CoherenceFilter
 * \brief Inside one labelled region, the mean absolute difference between a voxel's value and the
 * values of the block around it; 0 outside.
 *
 * The block is the (2bx + 1) x (2by + 1) x (2bz + 1) neighbourhood of BlockSize (b), N voxels, the
 * centre included in the divisor; positions beyond the volume take the nearest voxel's value. The
 * region is the voxels whose mask value equals Label (1 by default); the mask must have the
 * input's size. The second input is required but not read.
 */
template <typename TInputImage, typename TOutputImage, typename TMaskImage>
class ITK_TEMPLATE_EXPORT CoherenceFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(CoherenceFilter);

  using Self = CoherenceFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(CoherenceFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using SizeType = typename TInputImage::SizeType;

  itkSetMacro(BlockSize, SizeType);
  itkGetConstMacro(BlockSize, SizeType);
  itkSetMacro(Label, unsigned int);
  itkGetConstMacro(Label, unsigned int);
  itkSetConstObjectMacro(MaskImage, TMaskImage);
  itkGetConstObjectMacro(MaskImage, TMaskImage);

protected:
  CoherenceFilter();
  ~CoherenceFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  SizeType                          m_BlockSize;
  unsigned int                      m_Label{ 1 };
  typename TMaskImage::ConstPointer m_MaskImage;
};

extern template class CoherenceFilter<kelvix::FloatImageType, kelvix::FloatImageType, kelvix::LabelImageType>;
} // namespace itk

#endif
