#ifndef itkASRCrossDerivativesFilter_h
#define itkASRCrossDerivativesFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class ASRCrossDerivativesFilter
 * \brief Explicit part of the TAD step: the mixed terms of div(D grad u),
 * out = u + TimeStep sum over axis pairs a < b of [ d_b(D_ab d_a u) + d_a(D_ab d_b u) ],
 * by central differences on the pixel grid (an eight-term stencil per pair), with the nearest
 * pixel inside standing in for those outside. The diagonal tensor components do not enter.
 * The tensor field (SetTensorField) must cover the padded input region.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ASRCrossDerivativesFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ASRCrossDerivativesFilter);

  using Self = ASRCrossDerivativesFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ASRCrossDerivativesFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  using TensorImageType = TADTensorImage<ImageDimension>;

  itkSetMacro(TimeStep, float);
  itkGetConstReferenceMacro(TimeStep, float);
  itkSetConstObjectMacro(TensorField, TensorImageType);
  itkGetConstObjectMacro(TensorField, TensorImageType);

protected:
  ASRCrossDerivativesFilter() = default;
  ~ASRCrossDerivativesFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  float                                  m_TimeStep{ 2.0f };
  typename TensorImageType::ConstPointer m_TensorField;
};

extern template class ASRCrossDerivativesFilter<FilteringImage3D, FilteringImage3D>;
extern template class ASRCrossDerivativesFilter<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
