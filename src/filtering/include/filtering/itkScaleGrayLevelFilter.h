#ifndef itkScaleGrayLevelFilter_h
#define itkScaleGrayLevelFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class ScaleGrayLevelFilter
 * \brief Multiplies every voxel by Factor (product in double precision, stored in the output
 * pixel type). SRAD uses it to enter and leave its exponential domain.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ScaleGrayLevelFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ScaleGrayLevelFilter);

  using Self = ScaleGrayLevelFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ScaleGrayLevelFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(Factor, float);
  itkGetConstReferenceMacro(Factor, float);

protected:
  ScaleGrayLevelFilter() = default;
  ~ScaleGrayLevelFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  float m_Factor{ 25.0f };
};

extern template class ScaleGrayLevelFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
