#ifndef itkComputeCoefficientOfVariation_h
#define itkComputeCoefficientOfVariation_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class ComputeCoefficientOfVariation
 * \brief Per-voxel coefficient of variation from a local mean m (input 0) and a local mean of
 * squares E (input 1) over NumberOfPixels = N voxels:
 * C = ((E - m^2) N / (N - 1) + 0.1) / (m^2 + 0.1). N must be at least 2.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ComputeCoefficientOfVariation : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeCoefficientOfVariation);

  using Self = ComputeCoefficientOfVariation;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeCoefficientOfVariation, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(NumberOfPixels, unsigned int);
  itkGetConstReferenceMacro(NumberOfPixels, unsigned int);

protected:
  ComputeCoefficientOfVariation();
  ~ComputeCoefficientOfVariation() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  unsigned int m_NumberOfPixels{ 25 };
};

extern template class ComputeCoefficientOfVariation<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
