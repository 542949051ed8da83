#ifndef itkASR1DThomasFilter_h
#define itkASR1DThomasFilter_h

#include "filtering/itkThomasAxisFilterBase.h"

namespace itk
{
/** \class ASR1DThomasFilter
 * \brief One-axis part of the semi-implicit TAD step: solves (I - m TimeStep A_d) w = u / m along
 * every line of Direction d, A_d the 1-D diffusion operator with the diagonal tensor component
 * D_dd as diffusivity (half-point values the means of neighbours), no flux across the ends
 * (Thomas algorithm). Alpha, the diffusivity of the ghost pixels, cancels out of the solution.
 *
 * A line is solved by one thread from end to end: the filter threads in the classic way with a
 * split that never cuts a line along Direction, so any number of work units gives the same image.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ASR1DThomasFilter
    : public ThomasAxisFilterBase<TInputImage, TOutputImage, TADTensorImage<TInputImage::ImageDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ASR1DThomasFilter);

  using Self = ASR1DThomasFilter;
  using Superclass = ThomasAxisFilterBase<TInputImage, TOutputImage, TADTensorImage<TInputImage::ImageDimension>>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ASR1DThomasFilter, ThomasAxisFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  using TensorImageType = TADTensorImage<ImageDimension>;

  itkSetMacro(Alpha, float);
  itkGetConstReferenceMacro(Alpha, float);

  /** The diffusion tensors; they must cover the output. */
  filteringCoefficientsMacro(TensorField, TensorImageType);

protected:
  ASR1DThomasFilter()
      : Superclass("TensorField", "tensor field")
  {}
  ~ASR1DThomasFilter() override = default;

  void
  ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId) override;

private:
  float m_Alpha{ 2.0f };
};

extern template class ASR1DThomasFilter<FilteringImage3D, FilteringImage3D>;
extern template class ASR1DThomasFilter<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
