#ifndef itkDPADNDThomasFilter_h
#define itkDPADNDThomasFilter_h

#include "filtering/itkDiffusionStepFilterBase.h"

namespace itk
{
/** \class DPADNDThomasFilter
 * \brief Semi-implicit DPAD step by additive operator splitting: the sum over the three axes of
 * the one-axis solves of DPAD1DThomasFilter, (w_0 + w_1) + w_2 in single precision.
 *
 * The three solves run straight into the output buffer (the first writes it, the other two add
 * to it), which gives the same image as three one-axis filters and two add filters without their
 * intermediate volumes. Lines are never cut between work units.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT DPADNDThomasFilter : public DiffusionStepFilterBase<TInputImage, TOutputImage, TInputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DPADNDThomasFilter);

  using Self = DPADNDThomasFilter;
  using Superclass = DiffusionStepFilterBase<TInputImage, TOutputImage, TInputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DPADNDThomasFilter, DiffusionStepFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DiffusionTermImageType = TInputImage;

  static_assert(TInputImage::ImageDimension == 3, "DPAD works on volumes");

  filteringCoefficientsMacro(DiffusionTerm, DiffusionTermImageType);

protected:
  DPADNDThomasFilter()
      : Superclass("DiffusionTerm", "diffusion term", 2.0f)
  {}
  ~DPADNDThomasFilter() override = default;

  void
  GenerateData() override;
};

extern template class DPADNDThomasFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
