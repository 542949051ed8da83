#ifndef itkSRADFilter_h
#define itkSRADFilter_h

#include "filtering/itkSRADDiffusionTensorFilter.h"
#include "filtering/itkIterativeDiffusionFilterBase.h"

namespace itk
{
/** \class SRADFilter
 * \brief Speckle reducing anisotropic diffusion of a volume, run in an exponential domain.
 *
 * u0 = exp(I / ExpConstant); then Iter explicit steps u_(i+1) = step(u_i, c_i) with the
 * coefficient c_i of SRADDiffusionTensorFilter (reference image u0, speckle scale
 * q0 = exp(-t / 6) at the diffusion time t before the step) and SRADNDThomasFilter; the output is
 * ExpConstant * ln(u_Iter). One IterationEvent per iteration, no intermediate progress.
 *
 * The coefficient filter may be assigned by the caller (SetTensorFilter) and then keeps its own
 * Beta; otherwise the first update creates one with this filter's Beta and keeps it, with its
 * reference image, for later updates. The inner filters run with the toolkit's default number of
 * work units. At least one iteration is needed.
 *
 * A volume whose exponentials would leave single precision (values above 84 ExpConstant,
 * 2100 at 25, or below -84 ExpConstant) is run on exponentials shifted into range, with Beta
 * scaled to match: the same result. Refused, with the reason: a volume spanning more than
 * 168 ExpConstant, one whose scaled Beta would leave single precision, one holding non-finite
 * voxels, an ExpConstant that is not positive and a TimeStep that is not a number above 0. The
 * step is explicit: too long a step overshoots exponentials to 0 or below, whose logarithm is not
 * a number, and the run stops with an error naming the TimeStep at the first iteration that does.
 *
 * Entering and leaving the exponential domain (ScaleGrayLevelFilter with the toolkit's exponential,
 * the toolkit's logarithm with ScaleGrayLevelFilter) run as one pass each, to the same values.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT SRADFilter : public IterativeDiffusionFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(SRADFilter);

  using Self = SRADFilter;
  using Superclass = IterativeDiffusionFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(SRADFilter, IterativeDiffusionFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using TensorFilterType = SRADDiffusionTensorFilter<TOutputImage, TOutputImage>;

  itkSetMacro(ExpConstant, float);
  itkGetConstReferenceMacro(ExpConstant, float);
  itkSetMacro(Beta, float);
  itkGetConstReferenceMacro(Beta, float);
  itkSetMacro(Q0, double);
  itkGetConstReferenceMacro(Q0, double);

  /** The coefficient filter used by every iteration (null until the first update creates one). */
  itkSetObjectMacro(TensorFilter, TensorFilterType);
  itkGetModifiableObjectMacro(TensorFilter, TensorFilterType);

protected:
  SRADFilter()
      : Superclass("Tensor filter")
  {}
  ~SRADFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateData() override;

private:
  /** The diffusion proper, on exp(scale I - shift); the result is ExpConstant (ln u + shift). */
  void
  RunInExponentialDomain(const TInputImage * input, float scale, double shift);
  typename TOutputImage::Pointer
  ToExponentialDomain(const TInputImage * input, float scale, double shift);
  void
  FromExponentialDomain(const TOutputImage * current, double shift, TOutputImage * output);

  float                              m_ExpConstant{ 25.0f };
  typename TensorFilterType::Pointer m_TensorFilter;
  float                              m_Beta{ 0.02f };
  double                             m_Q0{ 1.0 };
};

extern template class SRADFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
