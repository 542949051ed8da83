#ifndef itkBlockedRecursiveGaussianImageFilter_h
#define itkBlockedRecursiveGaussianImageFilter_h

#include "registration/RegistrationTypes.h"

#include "itkRecursiveGaussianImageFilter.h"

namespace itk
{
/** \class BlockedRecursiveGaussianImageFilter
 * \brief RecursiveGaussianImageFilter whose lines are filtered many at a time.
 *
 * The toolkit's filter copies one line at a time through line iterators; along y and z each sample of
 * a line lies in another cache line, so most of the time goes into memory stalls. This filter gathers
 * a block of neighbouring lines (consecutive along x) and runs the same recursions on all of them
 * together, with the same coefficients, boundary rules and operation order, so the values are those of
 * the toolkit's filter. Scalar pixels only.
 */
template<typename TInputImage, typename TOutputImage = TInputImage>
class ITK_TEMPLATE_EXPORT BlockedRecursiveGaussianImageFilter
    : public RecursiveGaussianImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(BlockedRecursiveGaussianImageFilter);

  using Self = BlockedRecursiveGaussianImageFilter;
  using Superclass = RecursiveGaussianImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(BlockedRecursiveGaussianImageFilter, RecursiveGaussianImageFilter);

  using RealType = typename Superclass::RealType;
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

protected:
  BlockedRecursiveGaussianImageFilter() = default;
  ~BlockedRecursiveGaussianImageFilter() override = default;

  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  // The base's FilterDataArray on `lanes` interleaved lines: element i of lane b at [i * lanes + b].
  void
  FilterLanes(RealType * outs, const RealType * data, RealType * scratch, SizeValueType ln, unsigned int lanes) const;
};

extern template class BlockedRecursiveGaussianImageFilter<Image<double, 3>, Image<double, 3>>;
extern template class BlockedRecursiveGaussianImageFilter<Image<double, 3>, Image<float, 3>>;
extern template class BlockedRecursiveGaussianImageFilter<Image<float, 3>, Image<float, 3>>;
} // namespace itk

#endif
