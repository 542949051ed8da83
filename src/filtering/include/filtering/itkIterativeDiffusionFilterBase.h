#ifndef itkIterativeDiffusionFilterBase_h
#define itkIterativeDiffusionFilterBase_h

#include "filtering/itkDiffusionFilterBase.h"

#include <string>

namespace itk
{
/** \class IterativeDiffusionFilterBase
 * \brief What the iterated diffusion filters share: Iter steps of an inner pipeline, started by
 * StartIterations and, where the step shrinks, timed by IterationTimeStep.
 *
 * PrintSelf prints Iter and TimeStep lined up with the label of the inner filter, which the
 * derived filter prints after them with PrintInnerFilter.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT IterativeDiffusionFilterBase : public DiffusionFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(IterativeDiffusionFilterBase);

  using Self = IterativeDiffusionFilterBase;
  using Superclass = DiffusionFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkTypeMacro(IterativeDiffusionFilterBase, DiffusionFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  itkSetMacro(Iter, unsigned int);
  itkGetConstReferenceMacro(Iter, unsigned int);

protected:
  /** `label` names the inner filter in PrintSelf ("Tensor filter"); a literal. */
  explicit IterativeDiffusionFilterBase(const char * label)
      : Superclass(2.0f)
      , m_Label(label)
  {}
  ~IterativeDiffusionFilterBase() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  /** The inner filter's line of PrintSelf: its label, then the filter or "(none)". */
  void
  PrintInnerFilter(std::ostream & os, Indent indent, const Object * filter) const;

  /** Allocates the output. With Iter 0 copies the input into it and returns false; otherwise
   * checks TimeStep and returns true. */
  bool
  StartIterations();
  /** dt_i = TimeStep (1 - i / (2 Iter)): the step shrinks linearly to half of TimeStep. */
  float
  IterationTimeStep(unsigned int i) const;
  /** Raises that the explicit step of `name` (the filter as its panel names it) is unstable at
   * TimeStep for this input, with what showed it (`cause`) and what to do (`cure`). The output's
   * buffer is released first: no half-filtered volume is left in it. */
  [[noreturn]] void
  FailUnstableStep(const char * name, const std::string & cause, const char * cure);

private:
  unsigned int m_Iter{ 10 };
  const char * m_Label;
};

extern template class IterativeDiffusionFilterBase<FilteringImage3D, FilteringImage3D>;
extern template class IterativeDiffusionFilterBase<FilteringImage2D, FilteringImage2D>;
} // namespace itk

#endif
