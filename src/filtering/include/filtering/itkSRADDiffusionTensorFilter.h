#ifndef itkSRADDiffusionTensorFilter_h
#define itkSRADDiffusionTensorFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
namespace SRADDetail
{
/** q^2 of a centre I with the neighbours next[d] (forward) and prev[d] (backward) along each axis,
 * as 4 (sum n^2 - 2 I^2) / (sum n - 2 I)^2 - 1 with exact terms and compensated sums: the form
 * that stays right where 1 + L / (4 I) cancels. Out of line: the hot loop seldom needs it. */
double
CancelledSpeckleIndex(double I, const double next[3], const double prev[3]);
} // namespace SRADDetail

/** \class SRADDiffusionTensorFilter
 * \brief Diffusion coefficient of speckle reducing anisotropic diffusion.
 *
 * From the current image I (input 0) and a reference image R (input 1), per voxel with its six
 * face neighbours (the nearest voxel inside stands in for one outside the image):
 *   q^2 = [ (1/4) sum_d (F_d^2 + B_d^2) / I^2 - (1/16) (L / I)^2 ] / (1 + L / (4 I))^2,
 * floored at 0.0001, with F_d, B_d the forward and backward differences and L the six-neighbour
 * Laplacian; r = max(0, 1 - Beta |I - R|); c = r / (1 + (q^2 - Q0^2) / (Q0^2 (1 + Q0^2))).
 * Where the neighbours sum to about 2 I, 1 + L / (4 I) cancels and that form loses every digit
 * (0 / 0 when two neighbours equal I and four lie far below it): q^2 is then evaluated from the
 * neighbours themselves as 4 (sum n^2 - 2 I^2) / (sum n - 2 I)^2 - 1, the same quantity.
 *
 * When input 1 is not set, input 0 is installed as input 1 at the next update and stays there for
 * every later update of this object: SRAD compares every iteration with its first image. The
 * coefficient divides by I: the image must be strictly positive (SRAD feeds it exponentials).
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT SRADDiffusionTensorFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(SRADDiffusionTensorFilter);

  using Self = SRADDiffusionTensorFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(SRADDiffusionTensorFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using InputImageType = TInputImage;

  static_assert(TInputImage::ImageDimension == 3, "SRAD works on volumes");

  itkSetMacro(Beta, float);
  itkGetConstReferenceMacro(Beta, float);
  itkSetMacro(Q0, double);
  itkGetConstReferenceMacro(Q0, double);

  /** Installs input 0 as the reference image when none is set, before the pipeline runs. */
  void
  UpdateOutputInformation() override;

protected:
  SRADDiffusionTensorFilter();
  ~SRADDiffusionTensorFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  float  m_Beta{ 0.02f };
  double m_Q0{ 1.0 };
};

extern template class SRADDiffusionTensorFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
