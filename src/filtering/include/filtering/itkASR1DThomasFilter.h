#ifndef itkASR1DThomasFilter_h
#define itkASR1DThomasFilter_h

#include "filtering/FilteringTypes.h"

#include "itkImageToImageFilter.h"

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
template <typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ASR1DThomasFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ASR1DThomasFilter);

  using Self = ASR1DThomasFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ASR1DThomasFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  using TensorImageType = TADTensorImage<ImageDimension>;

  itkSetMacro(TimeStep, float);
  itkGetConstReferenceMacro(TimeStep, float);
  itkSetMacro(Alpha, float);
  itkGetConstReferenceMacro(Alpha, float);
  itkSetMacro(Direction, unsigned int);
  itkGetConstReferenceMacro(Direction, unsigned int);
  itkSetConstObjectMacro(TensorField, TensorImageType);
  itkGetConstObjectMacro(TensorField, TensorImageType);

  unsigned int
  SplitRequestedRegion(unsigned int i, unsigned int pieces, OutputImageRegionType & splitRegion) override;

protected:
  ASR1DThomasFilter();
  ~ASR1DThomasFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  ThreadedGenerateData(const OutputImageRegionType & region, ThreadIdType threadId) override;

private:
  float                                  m_TimeStep{ 2.0f };
  float                                  m_Alpha{ 2.0f };
  typename TensorImageType::ConstPointer m_TensorField;
  unsigned int                           m_Direction{ 0 };
};

extern template class ASR1DThomasFilter<FilteringImage3D, FilteringImage3D>;
extern template class ASR1DThomasFilter<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
