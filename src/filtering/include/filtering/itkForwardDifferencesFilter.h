#ifndef itkForwardDifferencesFilter_h
#define itkForwardDifferencesFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class ForwardDifferencesFilter
 * \brief Explicit DPAD step: the sum over the three axes of the one-axis updates of
 * D1ForwardDifferencesFilter, (f_0 + f_1) + f_2 in single precision, that is
 * u + TimeStep sum_d A_d u. Computed in one pass, voxel by voxel.
 */
template <typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ForwardDifferencesFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ForwardDifferencesFilter);

  using Self = ForwardDifferencesFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ForwardDifferencesFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DiffusionTermImageType = TInputImage;

  static_assert(TInputImage::ImageDimension == 3, "DPAD works on volumes");

  itkSetMacro(TimeStep, float);
  itkGetConstReferenceMacro(TimeStep, float);
  itkSetConstObjectMacro(DiffusionTerm, DiffusionTermImageType);
  itkGetConstObjectMacro(DiffusionTerm, DiffusionTermImageType);

protected:
  ForwardDifferencesFilter() = default;
  ~ForwardDifferencesFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  float                                         m_TimeStep{ 0.25f };
  typename DiffusionTermImageType::ConstPointer m_DiffusionTerm;
};

extern template class ForwardDifferencesFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
