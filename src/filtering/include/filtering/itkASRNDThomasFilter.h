#ifndef itkASRNDThomasFilter_h
#define itkASRNDThomasFilter_h

#include "filtering/itkDiffusionStepFilterBase.h"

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
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ASRNDThomasFilter
    : public DiffusionStepFilterBase<TInputImage, TOutputImage, TADTensorImage<TInputImage::ImageDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ASRNDThomasFilter);

  using Self = ASRNDThomasFilter;
  using Superclass = DiffusionStepFilterBase<TInputImage, TOutputImage, TADTensorImage<TInputImage::ImageDimension>>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ASRNDThomasFilter, DiffusionStepFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  using TensorImageType = TADTensorImage<ImageDimension>;

  itkSetMacro(Alpha, float);
  itkGetConstReferenceMacro(Alpha, float);

  /** The diffusion tensors; they must cover the output. */
  filteringCoefficientsMacro(TensorField, TensorImageType);

protected:
  ASRNDThomasFilter()
      : Superclass("TensorField", "tensor field", 2.0f)
  {}
  ~ASRNDThomasFilter() override = default;

  void
  GenerateData() override;

private:
  float m_Alpha{ 2.0f };
};

extern template class ASRNDThomasFilter<FilteringImage3D, FilteringImage3D>;
extern template class ASRNDThomasFilter<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
