#ifndef itkThomasAxisFilterBase_h
#define itkThomasAxisFilterBase_h

#include "filtering/itkDiffusionStepFilterBase.h"

namespace itk
{
/** \class ThomasAxisFilterBase
 * \brief One-axis part of a semi-implicit diffusion step: the solve along every line of
 * Direction, which the derived filter writes in ThreadedGenerateData.
 *
 * A line is solved by one thread from end to end: the filter threads in the classic way with a
 * split that never cuts a line along Direction, so any number of work units gives the same image.
 * Before the update it checks Direction, TimeStep and that the coefficients cover the output.
 */
template<typename TInputImage, typename TOutputImage, typename TCoefficientImage>
class ITK_TEMPLATE_EXPORT ThomasAxisFilterBase
    : public DiffusionStepFilterBase<TInputImage, TOutputImage, TCoefficientImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ThomasAxisFilterBase);

  using Self = ThomasAxisFilterBase;
  using Superclass = DiffusionStepFilterBase<TInputImage, TOutputImage, TCoefficientImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkTypeMacro(ThomasAxisFilterBase, DiffusionStepFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;

  itkSetMacro(Direction, unsigned int);
  itkGetConstReferenceMacro(Direction, unsigned int);

  unsigned int
  SplitRequestedRegion(unsigned int i, unsigned int pieces, OutputImageRegionType & splitRegion) override;

protected:
  ThomasAxisFilterBase(const char * label, const char * what);
  ~ThomasAxisFilterBase() override = default;

  void
  BeforeThreadedGenerateData() override;

private:
  unsigned int m_Direction{ 0 };
};

extern template class ThomasAxisFilterBase<FilteringImage3D, FilteringImage3D, FilteringImage3D>;
extern template class ThomasAxisFilterBase<FilteringImage3D, FilteringImage3D, TADTensorImage3D>;
extern template class ThomasAxisFilterBase<FilteringImage2D, FilteringImage2D, TADTensorImage2D>;
} // namespace itk

#endif
