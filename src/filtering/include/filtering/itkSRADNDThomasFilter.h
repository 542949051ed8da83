#ifndef itkSRADNDThomasFilter_h
#define itkSRADNDThomasFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class SRADNDThomasFilter
 * \brief One explicit step of speckle reducing anisotropic diffusion.
 *
 * With u the current image (input 0) and c the coefficient image (input 1):
 *   next(x) = u(x) + (TimeStep / 6) sum_d [ c(x + e_d) (u(x + e_d) - u(x)) + c(x) (u(x - e_d) - u(x)) ],
 * the flux towards the forward neighbour weighted by that neighbour's coefficient, the flux
 * towards the backward one by the centre's, no flux across the border. Despite the name no
 * tridiagonal system is solved. The step reads its inputs only, so the next image never overwrites
 * the one it is computed from.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT SRADNDThomasFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(SRADNDThomasFilter);

  using Self = SRADNDThomasFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(SRADNDThomasFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  static_assert(TInputImage::ImageDimension == 3, "SRAD works on volumes");

  itkSetMacro(TimeStep, float);
  itkGetConstReferenceMacro(TimeStep, float);

protected:
  SRADNDThomasFilter();
  ~SRADNDThomasFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  float m_TimeStep{ 2.0f };
};

extern template class SRADNDThomasFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
