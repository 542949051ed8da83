#ifndef itkCorrelationCoefficientFilter_h
#define itkCorrelationCoefficientFilter_h

#include "tractography/itkBlockRegionFilterBase.h"

namespace itk
{
/** \class CorrelationCoefficientFilter
 * \brief Inside one labelled region, the correlation coefficient of two volumes over the block
 * around each voxel; 1 outside and where either block is constant.
 *
 * The block is the (2bx + 1) x (2by + 1) x (2bz + 1) neighbourhood of BlockSize (b); positions
 * beyond the volume take the nearest voxel's value. The
 * region is the voxels whose mask value equals Label (1 by default); the mask must have the
 * input's size. Both inputs are required.
 */
template<typename TInputImage, typename TOutputImage, typename TMaskImage>
class ITK_TEMPLATE_EXPORT CorrelationCoefficientFilter
    : public BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(CorrelationCoefficientFilter);

  using Self = CorrelationCoefficientFilter;
  using Superclass = BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(CorrelationCoefficientFilter, BlockRegionFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

protected:
  CorrelationCoefficientFilter();
  ~CorrelationCoefficientFilter() override = default;

  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
};

extern template class CorrelationCoefficientFilter<kelvix::FloatImageType,
                                                   kelvix::FloatImageType,
                                                   kelvix::LabelImageType>;
} // namespace itk

#endif
