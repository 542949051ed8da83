#ifndef itkASRFilter_h
#define itkASRFilter_h

#include "filtering/itkComputeDiffusionTensorFilter.h"
#include "filtering/itkIterativeDiffusionFilterBase.h"

namespace itk
{
/** \class ASRFilter
 * \brief Tensor-driven anisotropic diffusion (TAD) of a 2-D or 3-D image: smooths along image
 * structures and not across them.
 *
 * Per iteration, with u the current image, D its tensor field (ComputeDiffusionTensorFilter, with
 * the first image as reference) and dt_i = TimeStep (1 - i / (2 Iter)): the explicit cross step
 * v = u + dt (mixed terms of div(D grad u)) (ASRCrossDerivativesFilter), then the semi-implicit
 * AOS solve of the diagonal terms u_next = sum_d (I - m dt A_d)^-1 (v / m) (ASRNDThomasFilter).
 * One IterationEvent per iteration, no intermediate progress. The tensor filter is created at the
 * first update with this filter's Sigma, Difference and Beta and kept, with its reference image,
 * for later updates. With Iter = 0 the output is a copy of the input. The inner filters run with
 * the toolkit's default number of work units; the steps work on the pixel grid (unit spacing).
 * An image holding NaN or infinite pixels is refused, whatever the iteration count, and so is a
 * TimeStep that is not a number above 0. The cross step is explicit: it overshoots sharp slanted
 * edges a little at any step, and too long a step makes that overshoot grow from iteration to
 * iteration. The run stops with an error naming the TimeStep at the first iteration that takes a
 * voxel further outside the input's range than the range is wide, the output left empty.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ASRFilter : public IterativeDiffusionFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ASRFilter);

  using Self = ASRFilter;
  using Superclass = IterativeDiffusionFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ASRFilter, IterativeDiffusionFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  using TensorImageType = TADTensorImage<ImageDimension>;
  using TensorFilterType = ComputeDiffusionTensorFilter<TOutputImage, TensorImageType>;

  itkSetMacro(Sigma, float);
  itkGetConstReferenceMacro(Sigma, float);
  itkSetMacro(Difference, float);
  itkGetConstReferenceMacro(Difference, float);
  itkSetMacro(Beta, float);
  itkGetConstReferenceMacro(Beta, float);

  /** The tensor filter used by every iteration (null until the first update creates it). */
  itkGetModifiableObjectMacro(TensorFilter, TensorFilterType);

protected:
  ASRFilter()
      : Superclass("Tensor filter")
  {}
  ~ASRFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateData() override;

private:
  typename TensorFilterType::Pointer m_TensorFilter;
  float                              m_Sigma{ 2.0f };
  float                              m_Difference{ 1.4142f };
  float                              m_Beta{ 0.05f };
};

extern template class ASRFilter<FilteringImage3D, FilteringImage3D>;
extern template class ASRFilter<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
