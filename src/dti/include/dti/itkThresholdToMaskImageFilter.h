#ifndef itkThresholdToMaskImageFilter_h
#define itkThresholdToMaskImageFilter_h

#include "dti/DTITypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class ThresholdToMaskImageFilter
 * \brief 1 where the input is strictly above Threshold, else 0 (NaN gives 0).
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ThresholdToMaskImageFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ThresholdToMaskImageFilter);

  using Self = ThresholdToMaskImageFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ThresholdToMaskImageFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkGetConstMacro(Threshold, double);
  itkSetMacro(Threshold, double);

protected:
  ThresholdToMaskImageFilter() = default;
  ~ThresholdToMaskImageFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override
  {
    Superclass::PrintSelf(os, indent);
    os << indent << "Threshold: " << m_Threshold << std::endl;
  }
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  double m_Threshold{ 0.0 };
};

extern template class ThresholdToMaskImageFilter<DTIFloatImageType, DTIMaskImageType>;
} // namespace itk

#endif
