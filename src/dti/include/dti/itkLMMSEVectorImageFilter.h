#ifndef itkLMMSEVectorImageFilter_h
#define itkLMMSEVectorImageFilter_h

#include "dti/DTITypes.h"
#include "dti/DWIBackground.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class LMMSEVectorImageFilter
 * \brief Iterated LMMSE denoising of a DWI set with Rician noise.
 *
 * Each iteration estimates the noise sigma from the background of the FirstBaseline channel
 * (local means over RadiusEstimation, their Otsu threshold T, the mode m of the means in [2, T):
 * the mean of a Rayleigh background is sigma sqrt(pi/2), so sigma = sqrt(2/pi) m), clamps it to
 * [MinimumNoiseSTD, MaximumNoiseSTD] and runs one LMMSEVectorImageFilterStep with variance
 * sigma^2 on the result of the previous iteration. The output carries the input's DWI
 * description (counts, channel lists, directions, b-values).
 *
 * The estimate assumes noisy air around the object. With RequireBackground on, a set whose first
 * iteration finds no such background (AssessDWIBackground: NoiseFound) is refused with a
 * NoBackgroundError before any pass, instead of being smoothed with a noise level that measures tissue.
 *
 * A set with a value that is not a finite number (NaN or infinite) in a filtered channel is refused
 * before any pass, with the number of such voxels and the first of them.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT LMMSEVectorImageFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(LMMSEVectorImageFilter);

  using Self = LMMSEVectorImageFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(LMMSEVectorImageFilter, ImageToImageFilter);
  using SizeType = typename TInputImage::SizeType;

  itkSetMacro(RadiusFiltering, SizeType);
  itkSetMacro(RadiusEstimation, SizeType);
  itkGetConstReferenceMacro(RadiusFiltering, SizeType);
  itkGetConstReferenceMacro(RadiusEstimation, SizeType);
  itkSetMacro(Iterations, unsigned int);
  itkGetConstMacro(Iterations, unsigned int);
  itkSetMacro(FirstBaseline, unsigned int);
  itkGetConstMacro(FirstBaseline, unsigned int);
  itkGetConstMacro(UseAbsoluteValue, bool);
  itkSetMacro(UseAbsoluteValue, bool);
  itkBooleanMacro(UseAbsoluteValue);
  itkGetConstMacro(KeepValue, bool);
  itkSetMacro(KeepValue, bool);
  itkBooleanMacro(KeepValue);
  itkSetMacro(MinimumNoiseSTD, double);
  itkGetConstMacro(MinimumNoiseSTD, double);
  itkSetMacro(MaximumNoiseSTD, double);
  itkGetConstMacro(MaximumNoiseSTD, double);
  itkSetMacro(MinimumNumberOfUsedVoxelsFiltering, int);
  itkGetConstMacro(MinimumNumberOfUsedVoxelsFiltering, int);
  itkSetMacro(Channels, unsigned int);
  itkGetConstReferenceMacro(Channels, unsigned int);

  /** The noise sigma of the last iteration, before clamping (NaN before any run). */
  itkGetConstMacro(EstimatedNoiseSTD, double);

  itkSetMacro(RequireBackground, bool);
  itkGetConstMacro(RequireBackground, bool);
  itkBooleanMacro(RequireBackground);
  /** The background found by the first iteration of the last run. */
  const DWIBackgroundReport &
  GetBackgroundReport() const
  {
    return m_BackgroundReport;
  }

protected:
  LMMSEVectorImageFilter();
  ~LMMSEVectorImageFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  /** The iterations widen the neighbourhood that a voxel depends on: the whole input is used. */
  void
  GenerateInputRequestedRegion() override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  GenerateData() override;

private:
  /** Raises, naming their number and the first one, when voxels hold non-finite filtered values. */
  void
  RequireFiniteValues(const TInputImage * input) const;

  SizeType            m_RadiusFiltering;
  SizeType            m_RadiusEstimation;
  unsigned int        m_Iterations{ 5 };
  unsigned int        m_FirstBaseline{ 0 };
  bool                m_UseAbsoluteValue{ false };
  bool                m_KeepValue{ false };
  double              m_MinimumNoiseSTD{ 1.0 };
  double              m_MaximumNoiseSTD{ 10000.0 };
  int                 m_MinimumNumberOfUsedVoxelsFiltering{ 1 };
  unsigned int        m_Channels{ 0 };
  double              m_EstimatedNoiseSTD;
  bool                m_RequireBackground{ false };
  DWIBackgroundReport m_BackgroundReport;
};

extern template class LMMSEVectorImageFilter<DWImageType, DWImageType>;
} // namespace itk

#endif
