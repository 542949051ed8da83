#ifndef itkDPADFilter_h
#define itkDPADFilter_h

#include "filtering/itkComputeDiffusionTermFilter.h"
#include "filtering/itkIterativeDiffusionFilterBase.h"

namespace itk
{
/** \class DPADFilter
 * \brief Detail-preserving anisotropic diffusion of a speckled volume.
 *
 * Iter iterations u_(i+1) = S(u_i, c_i, dt_i): c_i the diffusion term of u_i
 * (ComputeDiffusionTermFilter with Radius and UseMode), S the semi-implicit AOS step
 * (DPADNDThomasFilter, UseAOS) or the explicit step (ForwardDifferencesFilter), and the time step
 * shrinking linearly, dt_i = TimeStep (1 - i / (2 Iter)). One IterationEvent per iteration, no
 * intermediate progress. Each iteration reads the previous result whole and writes the next into
 * another buffer; the last writes straight into the output. With Iter = 0 the output is a copy of
 * the input. The inner filters run with the toolkit's default number of work units. A volume
 * holding NaN or infinite voxels is refused, whatever the iteration count. The AOS step keeps the
 * input's range at any time step; the explicit one only while the step is short enough for the
 * diffusion term, and an explicit run whose result holds a voxel outside the input's range (beyond
 * rounding) is refused with an error naming the TimeStep, the output left empty.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT DPADFilter : public IterativeDiffusionFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DPADFilter);

  using Self = DPADFilter;
  using Superclass = IterativeDiffusionFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(DPADFilter, IterativeDiffusionFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using DiffusionTermFilterType = ComputeDiffusionTermFilter<TOutputImage, TOutputImage>;
  using RadiusType = typename DiffusionTermFilterType::RadiusType;

  itkSetMacro(Radius, RadiusType);
  itkGetConstReferenceMacro(Radius, RadiusType);
  itkSetMacro(UseMode, bool);
  itkGetConstReferenceMacro(UseMode, bool);
  itkSetMacro(UseAOS, bool);
  itkGetConstReferenceMacro(UseAOS, bool);

  /** The diffusion-term filter (null until the first update creates it). */
  itkGetModifiableObjectMacro(DiffusionTerm, DiffusionTermFilterType);

protected:
  DPADFilter();
  ~DPADFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateData() override;

private:
  typename DiffusionTermFilterType::Pointer m_DiffusionTerm;
  RadiusType                                m_Radius;
  bool                                      m_UseMode{ false };
  bool                                      m_UseAOS{ true };
  int                                       m_Mode{ 0 };
};

extern template class DPADFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
