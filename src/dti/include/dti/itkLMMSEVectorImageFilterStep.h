#ifndef itkLMMSEVectorImageFilterStep_h
#define itkLMMSEVectorImageFilterStep_h

#include "dti/DTITypes.h"

#include "itkImageToImageFilter.h"

#include <atomic>
#include <vector>

namespace itk
{
/** \class LMMSEVectorImageFilterStep
 * \brief One pass of the linear minimum-mean-square-error estimate of the noise-free signal of a
 * DWI set with Rician noise of known variance.
 *
 * Per voxel and over a (2 Radius + 1) box (zero flux at the border) it takes the second moment of
 * each filtered channel and the fourth moment of the FirstBaseline channel, removes the Rician
 * bias (a = m - 2 s^2), measures the normalised local variance r of the squared signal and then
 * keeps the local power (flat neighbourhood), the voxel's own bias-corrected power (r > 1000) or
 * blends the two with LMMSE weights from an N x N system over the channels. The result is the
 * square root of the estimated power. Channels from Channels on are copied unchanged.
 *
 * Values that are not finite numbers are kept out of every moment, and a voxel with such a value in
 * a filtered channel is copied unchanged.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT LMMSEVectorImageFilterStep : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(LMMSEVectorImageFilterStep);

  using Self = LMMSEVectorImageFilterStep;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(LMMSEVectorImageFilterStep, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using SizeType = typename TInputImage::SizeType;

  itkSetMacro(Radius, SizeType);
  itkGetConstReferenceMacro(Radius, SizeType);
  itkSetMacro(Channels, unsigned int);
  itkGetConstReferenceMacro(Channels, unsigned int);
  itkGetConstMacro(UseAbsoluteValue, bool);
  itkSetMacro(UseAbsoluteValue, bool);
  itkBooleanMacro(UseAbsoluteValue);
  itkGetConstMacro(KeepValue, bool);
  itkSetMacro(KeepValue, bool);
  itkBooleanMacro(KeepValue);
  itkGetConstMacro(MinimumNumberOfUsedVoxelsFiltering, unsigned int);
  itkSetMacro(MinimumNumberOfUsedVoxelsFiltering, unsigned int);
  itkGetConstMacro(NoiseVariance, double);
  itkSetMacro(NoiseVariance, double);
  itkSetMacro(FirstBaseline, unsigned int);
  itkGetConstMacro(FirstBaseline, unsigned int);

  /** Exact solver of C w = d, C built from a, r and the noise variance (Gauss elimination
   * without row exchange, small pivots repaired by adding a later row). False, with w
   * untouched, when C is singular. `scratch` holds N*N doubles. */
  bool
  ComputeInverseMatrix(const double * d, const double * a, double r, double * w, double * scratch) const;

  /** Fast solver of the same system for high signal-to-noise ratio (Sherman-Morrison inverse of
   * the dominant part, `passes` fixed-point corrections for the rest). Needs a noise variance
   * above 0. `scratch` holds N doubles. */
  void
  CMMInversion(const double * d, const double * a, double r, double * w, unsigned int passes, double * scratch) const;

protected:
  LMMSEVectorImageFilterStep();
  ~LMMSEVectorImageFilterStep() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;
  void
  AfterThreadedGenerateData() override;

private:
  // Work arrays of a work unit, sized once and reused for every voxel: the box sums S and counts c,
  // the local mean powers m, the voxel's deviations d from them, the signal powers a, the solver's
  // weights w and scratch, and the voxel's output y (all components).
  struct VoxelWork
  {
    std::vector<double>       S, m, d, a, w, y, scratch;
    std::vector<unsigned int> c;
  };

  /** The LMMSE estimate of voxel `x` from its box sums (work.S, work.c and the baseline's fourth
   * powers Q) into work.y. */
  void
  EstimateVoxel(const float * x, double Q, unsigned int length, VoxelWork & work);
  /** The LMMSE powers of a voxel whose neighbourhood varies moderately (0 < rr <= 1000). */
  void
  SolvePowers(double rr, double mmin, VoxelWork & work);

  // Set by any work unit whose exact solve failed; reported once the threaded pass is over.
  std::atomic<bool> m_ExactSolveFailed{ false };
  SizeType          m_Radius;
  unsigned int      m_Channels{ 1 };
  double            m_NoiseVariance{ 1.0 };
  unsigned int      m_FirstBaseline{ 0 };
  unsigned int      m_MinimumNumberOfUsedVoxelsFiltering{ 1 };
  bool              m_UseAbsoluteValue{ false };
  bool              m_KeepValue{ false };
};

extern template class LMMSEVectorImageFilterStep<DWImageType, DWImageType>;
} // namespace itk

#endif
