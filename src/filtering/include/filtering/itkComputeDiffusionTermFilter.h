#ifndef itkComputeDiffusionTermFilter_h
#define itkComputeDiffusionTermFilter_h

#include "filtering/FilteringTypes.h"
#include "filtering/itkWholeImageFilterBase.h"

#include <cstdint>
#include <vector>

namespace itk
{
/** \class ComputeDiffusionTermFilter
 * \brief The diffusion coefficient that drives one DPAD iteration.
 *
 * Local means of I and I^2 over a (2 Radius + 1) box (separable, zeros outside the image, see
 * DirectionalRectangularSmoothFilter), the local coefficient of variation C
 * (ComputeCoefficientOfVariation), a noise level q estimated from the values C <= 0.95 and the
 * coefficient of CoefficientOfVariationToDiffusionTerm in the given Mode.
 *
 * The noise level is the middle value (rank n / 2 counted from 0 among the n values at or below
 * 0.95) or, with UseMode, the refined histogram mode of FindMode. With no value at or below 0.95
 * (every voxel as variable as noise or more, an all-zero volume for one) the middle value is taken
 * as 0.95 itself.
 *
 * The chain runs as two passes over the volume (the box means of I and I^2 along x and y slice by
 * slice, then along z ending in C) and one coefficient pass; its results equal those of the leaf
 * filters chained. Its working volumes are kept between updates, so the iterations of DPAD reuse
 * them.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ComputeDiffusionTermFilter : public WholeImageFilterBase<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeDiffusionTermFilter);

  using Self = ComputeDiffusionTermFilter;
  using Superclass = WholeImageFilterBase<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ComputeDiffusionTermFilter, WholeImageFilterBase);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using RadiusType = Size<TInputImage::ImageDimension>;
  using ScratchImageType = Image<float, TInputImage::ImageDimension>;

  static_assert(TInputImage::ImageDimension == 3, "DPAD works on volumes");

  itkSetMacro(Radius, RadiusType);
  itkGetConstReferenceMacro(Radius, RadiusType);
  itkSetMacro(UseMode, bool);
  itkGetConstReferenceMacro(UseMode, bool);
  itkSetMacro(Mode, int);
  itkGetConstReferenceMacro(Mode, int);

  /** The noise level of a coefficient-of-variation image (see the class description). */
  double
  ComputeNoiseLevel(const ScratchImageType * coefficientOfVariation);

  /** Mode of n values in [0, 1] by five passes of histogram refinement: 100 bins over a window
   * of width w around the last mode c ([0, 1] first, then w / 10 per pass, never below 0),
   * smoothed by Gaussian kernels of 33, 17, 9, 5 and 3 taps. */
  double
  FindMode(const double * values, std::size_t n) const;

  /** Centred convolution of a histogram with a kernel of odd length K < nbins; bins outside the
   * histogram count as zero and the border results are not renormalised. */
  void
  SmoothHistogram(const float * in, float * out, unsigned int nbins, const float * kernel, unsigned int K) const;

protected:
  ComputeDiffusionTermFilter();
  ~ComputeDiffusionTermFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateData() override;

private:
  void
  ComputeCoefficientOfVariation(const TInputImage * input, unsigned int count, TOutputImage * output);
  void
  ApplyDiffusionTerm(double noise, TOutputImage * output);

  RadiusType                         m_Radius;
  bool                               m_UseMode{ false };
  int                                m_Mode{ 0 };
  typename ScratchImageType::Pointer m_Scratch[2]; // the x-y box means of I and I^2
  std::vector<std::uint32_t>         m_Counts;     // histograms of the noise-level selection
};

extern template class ComputeDiffusionTermFilter<FilteringImage3D, FilteringImage3D>;
} // namespace itk

#endif
