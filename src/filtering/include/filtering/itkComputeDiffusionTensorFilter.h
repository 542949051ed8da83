#ifndef itkComputeDiffusionTensorFilter_h
#define itkComputeDiffusionTensorFilter_h

#include "filtering/itkRecursiveGaussianGradient.h"
#include "filtering/itkWholeImageFilterBase.h"

namespace itk
{
/** \class ComputeDiffusionTensorFilter
 * \brief The TAD tensor field of the current image (input 0) against a reference image (input 1).
 *
 * The gradient of the current image smoothed by a Gaussian of Sigma (in the image's physical
 * units, as the toolkit's recursive Gaussian takes it, and along the index axes: the image
 * direction is not applied, since the diffusion steps work on the pixel grid), the correction
 * factor of EigenValueCorrectionFilter (Beta) and the tensors of PartialsToTensorFilter
 * (Difference); the last two are computed in one pass, to the same values. When input 1 is not set, input 0 is
 * installed as input 1 at the next update and stays there: the TAD iterations all compare with the first image. Needs
 * at least 4 pixels along every axis.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ComputeDiffusionTensorFilter : public WholeImageFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeDiffusionTensorFilter);

  using Self = ComputeDiffusionTensorFilter;
  using Superclass = WholeImageFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeDiffusionTensorFilter, WholeImageFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  using ScalarImageType = Image<float, ImageDimension>;
  using GradientImageType = TADGradientImage<ImageDimension>;

  itkSetMacro(Sigma, float);
  itkGetConstReferenceMacro(Sigma, float);
  itkSetMacro(Difference, float);
  itkGetConstReferenceMacro(Difference, float);
  itkSetMacro(Beta, float);
  itkGetConstReferenceMacro(Beta, float);

  /** Installs input 0 as the reference image when none is set, before the pipeline runs. */
  void
  UpdateOutputInformation() override;

protected:
  ComputeDiffusionTensorFilter();
  ~ComputeDiffusionTensorFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  GenerateData() override;

private:
  float m_Sigma{ 2.0f };
  float m_Difference{ 1.4142f };
  float m_Beta{ 0.05f };

  // Kept between updates, so that the iterations of TAD reuse their buffers.
  FilteringDetail::RecursiveGaussianGradient<ImageDimension> m_Gradient;
  typename GradientImageType::Pointer                        m_GradientImage;
};

extern template class ComputeDiffusionTensorFilter<FilteringImage3D, TADTensorImage3D>;
extern template class ComputeDiffusionTensorFilter<FilteringImage2D, TADTensorImage2D>;
} // namespace itk

#endif
