#ifndef itkDPADNDThomasFilter_h
#define itkDPADNDThomasFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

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
template <typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT DPADNDThomasFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DPADNDThomasFilter);

  using Self = DPADNDThomasFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DPADNDThomasFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DiffusionTermImageType = TInputImage;

  static_assert(TInputImage::ImageDimension == 3, "DPAD works on volumes");

  itkSetMacro(TimeStep, float);
  itkGetConstReferenceMacro(TimeStep, float);
  itkSetConstObjectMacro(DiffusionTerm, DiffusionTermImageType);
  itkGetConstObjectMacro(DiffusionTerm, DiffusionTermImageType);

protected:
  DPADNDThomasFilter() = default;
  ~DPADNDThomasFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  GenerateInputRequestedRegion() override;
  void
  GenerateData() override;

private:
  float                                         m_TimeStep{ 2.0f };
  typename DiffusionTermImageType::ConstPointer m_DiffusionTerm;
};

extern template class DPADNDThomasFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
