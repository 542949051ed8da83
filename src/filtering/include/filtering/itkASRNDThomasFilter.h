#ifndef itkASRNDThomasFilter_h
#define itkASRNDThomasFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class ASRNDThomasFilter
 * \brief Semi-implicit TAD step by additive operator splitting: the sum over the axes of the
 * one-axis solves of ASR1DThomasFilter, (w_0 + w_1) + w_2 in single precision.
 *
 * The solves run straight into the output buffer (the first writes it, the others add to it),
 * which gives the same image as one-axis filters and add filters without their intermediate
 * volumes. Lines are never cut between work units.
 */
template <typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ASRNDThomasFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ASRNDThomasFilter);

  using Self = ASRNDThomasFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ASRNDThomasFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  using TensorImageType = TADTensorImage<ImageDimension>;

  itkSetMacro(TimeStep, float);
  itkGetConstReferenceMacro(TimeStep, float);
  itkSetMacro(Alpha, float);
  itkGetConstReferenceMacro(Alpha, float);
  itkSetConstObjectMacro(TensorField, TensorImageType);
  itkGetConstObjectMacro(TensorField, TensorImageType);

protected:
  ASRNDThomasFilter() = default;
  ~ASRNDThomasFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  GenerateInputRequestedRegion() override;
  void
  GenerateData() override;

private:
  float                                  m_TimeStep{ 2.0f };
  float                                  m_Alpha{ 2.0f };
  typename TensorImageType::ConstPointer m_TensorField;
};

extern template class ASRNDThomasFilter<FilteringImage3D, FilteringImage3D>;
extern template class ASRNDThomasFilter<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
