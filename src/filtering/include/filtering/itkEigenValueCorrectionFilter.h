#ifndef itkEigenValueCorrectionFilter_h
#define itkEigenValueCorrectionFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class EigenValueCorrectionFilter
 * \brief Correction factor of the TAD tensors: max(0, 1 - Beta |p0 - p1|) per pixel, p0 and p1
 * the values of input 0 (the reference image) and input 1 (the current image). It is 1 where the
 * two agree and falls to 0 where they differ by 1 / Beta or more.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT EigenValueCorrectionFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(EigenValueCorrectionFilter);

  using Self = EigenValueCorrectionFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(EigenValueCorrectionFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(Beta, float);
  itkGetConstReferenceMacro(Beta, float);

protected:
  EigenValueCorrectionFilter();
  ~EigenValueCorrectionFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  /** Both images and the output must be there before the pipeline asks anything of them: one
   * missing raises "Cannot get pointers to all the images". */
  void
  VerifyPreconditions() ITKv5_CONST override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  float m_Beta{ 0.05f };
};

extern template class EigenValueCorrectionFilter<FilteringImage3D, FilteringImage3D>;
extern template class EigenValueCorrectionFilter<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
