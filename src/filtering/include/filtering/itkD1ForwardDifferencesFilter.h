#ifndef itkD1ForwardDifferencesFilter_h
#define itkD1ForwardDifferencesFilter_h

#include "filtering/itkDiffusionStepFilterBase.h"

namespace itk
{
/** \class D1ForwardDifferencesFilter
 * \brief One-axis part of the explicit DPAD step: u / 3 + TimeStep A_d u along Direction d, with
 * the same operator A_d as DPAD1DThomasFilter and no flux across the border.
 *
 * It reads its whole input but computes only the requested output region.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT D1ForwardDifferencesFilter
    : public DiffusionStepFilterBase<TInputImage, TOutputImage, TInputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(D1ForwardDifferencesFilter);

  using Self = D1ForwardDifferencesFilter;
  using Superclass = DiffusionStepFilterBase<TInputImage, TOutputImage, TInputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(D1ForwardDifferencesFilter, DiffusionStepFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DiffusionTermImageType = TInputImage;

  static_assert(TInputImage::ImageDimension == 3, "DPAD works on volumes");

  itkSetMacro(Direction, unsigned int);
  itkGetConstReferenceMacro(Direction, unsigned int);

  /** The diffusion term; its buffer must be the input's. */
  filteringCoefficientsMacro(DiffusionTerm, DiffusionTermImageType);

protected:
  D1ForwardDifferencesFilter()
      : Superclass("DiffusionTerm", "diffusion term", 2.0f)
  {
    this->m_WritesWholeOutput = false;
  }
  ~D1ForwardDifferencesFilter() override = default;

  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  unsigned int m_Direction{ 0 };
};

extern template class D1ForwardDifferencesFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
