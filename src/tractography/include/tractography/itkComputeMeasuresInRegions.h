#ifndef itkComputeMeasuresInRegions_h
#define itkComputeMeasuresInRegions_h

#include "tractography/TractographyTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class ComputeMeasuresInRegions
 * \brief One tensor measure inside one labelled region of a mask volume, 0 outside.
 *
 * ScalarMeasure uses the codes of the DTI module's scalar maps: 0 FA, 1 RA, 2..4 the eigenvalues
 * from the largest, 5 MD, 6..11 the components xx, xy, xz, yy, yz, zz, 12 Cl, 13 Cp, 14 Cs, above
 * 14 zero. The region is the voxels whose mask value equals Label (0 by default). The mask must
 * have the input's size; it is read voxel by voxel in step with the input.
 */
template<typename TInputImage, typename TMaskImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ComputeMeasuresInRegions : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeMeasuresInRegions);

  using Self = ComputeMeasuresInRegions;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeMeasuresInRegions, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(Label, unsigned int);
  itkGetConstMacro(Label, unsigned int);
  itkSetMacro(ScalarMeasure, unsigned int);
  itkGetConstMacro(ScalarMeasure, unsigned int);
  itkSetConstObjectMacro(MaskImage, TMaskImage);
  itkGetConstObjectMacro(MaskImage, TMaskImage);

protected:
  ComputeMeasuresInRegions() = default;
  ~ComputeMeasuresInRegions() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  unsigned int                      m_Label{ 0 };
  unsigned int                      m_ScalarMeasure{ 0 };
  typename TMaskImage::ConstPointer m_MaskImage;
};

extern template class ComputeMeasuresInRegions<kelvix::TensorImageType, kelvix::LabelImageType, kelvix::FloatImageType>;
} // namespace itk

#endif
