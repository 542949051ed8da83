#ifndef itkDiffusionFilterBase_h
#define itkDiffusionFilterBase_h

#include "filtering/FilteringTypes.h"
#include "filtering/itkWholeImageFilterBase.h"

namespace itk
{
/** \class DiffusionFilterBase
 * \brief What every diffusion filter of the module shares: a TimeStep and whole images.
 *
 * Diffusion couples each pixel to its neighbours along lines that run from border to border, so
 * the filter reads its whole input and, unless a derived filter turns m_WritesWholeOutput off,
 * writes its whole output (WholeImageFilterBase). The derived classes print TimeStep in PrintSelf,
 * lined up with their own parameters.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT DiffusionFilterBase : public WholeImageFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DiffusionFilterBase);

  using Self = DiffusionFilterBase;
  using Superclass = WholeImageFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkTypeMacro(DiffusionFilterBase, WholeImageFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(TimeStep, float);
  itkGetConstReferenceMacro(TimeStep, float);

protected:
  explicit DiffusionFilterBase(float timeStep)
      : m_TimeStep(timeStep)
  {}
  ~DiffusionFilterBase() override = default;

  /** Throws unless TimeStep is a finite number above 0. */
  void
  VerifyTimeStep() const;

private:
  float m_TimeStep;
};

extern template class DiffusionFilterBase<FilteringImage3D, FilteringImage3D>;
extern template class DiffusionFilterBase<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
