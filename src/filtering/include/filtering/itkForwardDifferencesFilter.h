#ifndef itkForwardDifferencesFilter_h
#define itkForwardDifferencesFilter_h

#include "filtering/itkDiffusionStepFilterBase.h"

namespace itk
{
/** \class ForwardDifferencesFilter
 * \brief Explicit DPAD step: the sum over the three axes of the one-axis updates of
 * D1ForwardDifferencesFilter, (f_0 + f_1) + f_2 in single precision, that is
 * u + TimeStep sum_d A_d u. Computed in one pass, voxel by voxel.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ForwardDifferencesFilter
    : public DiffusionStepFilterBase<TInputImage, TOutputImage, TInputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ForwardDifferencesFilter);

  using Self = ForwardDifferencesFilter;
  using Superclass = DiffusionStepFilterBase<TInputImage, TOutputImage, TInputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ForwardDifferencesFilter, DiffusionStepFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DiffusionTermImageType = TInputImage;

  static_assert(TInputImage::ImageDimension == 3, "DPAD works on volumes");

  /** The diffusion term; its buffer must be the input's. */
  filteringCoefficientsMacro(DiffusionTerm, DiffusionTermImageType);

protected:
  ForwardDifferencesFilter()
      : Superclass("DiffusionTerm", "diffusion term", 0.25f)
  {}
  ~ForwardDifferencesFilter() override = default;

  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
};

extern template class ForwardDifferencesFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
