#ifndef itkCoefficientOfVariationToDiffusionTerm_h
#define itkCoefficientOfVariationToDiffusionTerm_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class CoefficientOfVariationToDiffusionTerm
 * \brief DPAD diffusion coefficient from the coefficient of variation C and the noise level q:
 * Mode 0 (1/C + 1) / (1/q + 1) (Kuan), Mode 1 1 / ((C - q) / (q (1 + q)) + 1), Mode 2 q / C
 * (each with 1e-9 keeping the divisions finite). Mode 0 is 1 where C equals q.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT CoefficientOfVariationToDiffusionTerm : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(CoefficientOfVariationToDiffusionTerm);

  using Self = CoefficientOfVariationToDiffusionTerm;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(CoefficientOfVariationToDiffusionTerm, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(Noise, double);
  itkGetConstReferenceMacro(Noise, double);
  itkSetMacro(Mode, int);
  itkGetConstReferenceMacro(Mode, int);

protected:
  CoefficientOfVariationToDiffusionTerm() = default;
  ~CoefficientOfVariationToDiffusionTerm() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  double m_Noise{ 0.0 };
  int    m_Mode{ 0 };
};

extern template class CoefficientOfVariationToDiffusionTerm<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
