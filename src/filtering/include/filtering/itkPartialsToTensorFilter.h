#ifndef itkPartialsToTensorFilter_h
#define itkPartialsToTensorFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class PartialsToTensorFilter
 * \brief TAD diffusion tensor T = c (I + L n n^T) from the smoothed gradient g (input, n = g/|g|)
 * and the correction factor c (the eigenvalue correction image).
 *
 * With G = |g|^2 and F = Difference: L = -G^2 / F^2 while F >= G and L = -1 beyond, so the
 * diffusivity across an edge falls from c to 0 as the squared gradient grows to Difference, and
 * along the edge it stays c. Where G < 1e-6 the tensor is c times the identity. The tensor is
 * stored as its upper triangle, row by row.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT PartialsToTensorFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(PartialsToTensorFilter);

  using Self = PartialsToTensorFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(PartialsToTensorFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  using CorrectionImageType = Image<float, ImageDimension>;

  itkSetMacro(Difference, float);
  itkGetConstReferenceMacro(Difference, float);

  /** The correction factor per pixel; not held: the owner keeps it alive over the update. */
  void
  SetEigenValueCorrectionImage(const CorrectionImageType * image)
  {
    if (m_EigenValueCorrectionImage != image)
    {
      m_EigenValueCorrectionImage = image;
      this->Modified();
    }
  }

protected:
  PartialsToTensorFilter() = default;
  ~PartialsToTensorFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  float                       m_Difference{ 1.4142f };
  const CorrectionImageType * m_EigenValueCorrectionImage{ nullptr };
};

extern template class PartialsToTensorFilter<TADGradientImage<3>, TADTensorImage3D>;
extern template class PartialsToTensorFilter<TADGradientImage<2>, TADTensorImage2D>;
} // namespace itk

#endif
