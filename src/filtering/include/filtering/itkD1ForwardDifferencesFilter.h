#ifndef itkD1ForwardDifferencesFilter_h
#define itkD1ForwardDifferencesFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class D1ForwardDifferencesFilter
 * \brief One-axis part of the explicit DPAD step: u / 3 + TimeStep A_d u along Direction d, with
 * the same operator A_d as DPAD1DThomasFilter and no flux across the border.
 */
template <typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT D1ForwardDifferencesFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(D1ForwardDifferencesFilter);

  using Self = D1ForwardDifferencesFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(D1ForwardDifferencesFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DiffusionTermImageType = TInputImage;

  static_assert(TInputImage::ImageDimension == 3, "DPAD works on volumes");

  itkSetMacro(TimeStep, float);
  itkGetConstReferenceMacro(TimeStep, float);
  itkSetMacro(Direction, unsigned int);
  itkGetConstReferenceMacro(Direction, unsigned int);
  itkSetConstObjectMacro(DiffusionTerm, DiffusionTermImageType);
  itkGetConstObjectMacro(DiffusionTerm, DiffusionTermImageType);

protected:
  D1ForwardDifferencesFilter() = default;
  ~D1ForwardDifferencesFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  float                                         m_TimeStep{ 2.0f };
  typename DiffusionTermImageType::ConstPointer m_DiffusionTerm;
  unsigned int                                  m_Direction{ 0 };
};

extern template class D1ForwardDifferencesFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
