#ifndef itkAngleCoherenceFilter_h
#define itkAngleCoherenceFilter_h

#include "tractography/itkBlockRegionFilterBase.h"
#include "itkVector.h"

namespace itk
{
/** \class AngleCoherenceFilter
 * \brief Inside one labelled region, the mean angle (radians) between the principal direction of
 * a voxel's tensor and the principal directions of the block around it; 0 outside.
 *
 * Directions are those of the region's voxels; voxels outside the region have no direction, and a
 * block position without direction counts as pi/2. The block is the (2bx + 1) x (2by + 1) x
 * (2bz + 1) neighbourhood of BlockSize (b), N voxels, the centre included; positions beyond the
 * volume take the nearest voxel's direction. The mask must have the input's size.
 */
template<typename TInputImage, typename TMaskImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT AngleCoherenceFilter : public BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(AngleCoherenceFilter);

  using Self = AngleCoherenceFilter;
  using Superclass = BlockRegionFilterBase<TInputImage, TOutputImage, TMaskImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(AngleCoherenceFilter, BlockRegionFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DirectionImageType = Image<Vector<float, 3>, 3>;

protected:
  AngleCoherenceFilter() = default;
  ~AngleCoherenceFilter() override = default;

  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
  void
  AfterThreadedGenerateData() override;

private:
  typename DirectionImageType::Pointer m_Directions;
};

extern template class AngleCoherenceFilter<kelvix::TensorImageType, kelvix::LabelImageType, kelvix::FloatImageType>;
} // namespace itk

#endif
