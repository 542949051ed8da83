#ifndef itkCoherenceFilter_h
#define itkCoherenceFilter_h

#include "tractography/itkBlockRegionFilterBase.h"

namespace itk
{
/** \class CoherenceFilter
 * \brief Inside one labelled region, the mean absolute difference between a voxel's value and the
 * values of the block around it; 0 outside.
 *
 * The block is the (2bx + 1) x (2by + 1) x (2bz + 1) neighbourhood of BlockSize (b), N voxels, the
 * centre included in the divisor; positions beyond the volume take the nearest voxel's value. The
 * region is the voxels whose mask value equals Label (1 by default); the mask must have the
 * input's size. The second input is required but not read.
 */
template<typename TInputImage, typename TOutputImage, typename TMaskImage>
class ITK_TEMPLATE_EXPORT CoherenceFilter : public BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(CoherenceFilter);

  using Self = CoherenceFilter;
  using Superclass = BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(CoherenceFilter, BlockRegionFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

protected:
  CoherenceFilter();
  ~CoherenceFilter() override = default;

  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
};

extern template class CoherenceFilter<kelvix::FloatImageType, kelvix::FloatImageType, kelvix::LabelImageType>;
} // namespace itk

#endif
