#ifndef itkMaskBayesianRegularizationFilter_h
#define itkMaskBayesianRegularizationFilter_h

#include "registration/RegistrationTypes.h"

#include "itkArray2D.h"
#include "itkImageToImageFilter.h"

#include <vector>

namespace itk
{
/** \class MaskBayesianRegularizationFilter
 * \brief One max-product pass over the offset distributions of the block matching.
 *
 * q_k = p_k * prod over the 26 neighbours u of max(0, max_l n_l(u) D_kl), renormalised to sum 1, where
 * D_kl = exp(-sum_d (k_d - l_d)^2 / (2 Sigma_d)) is the compatibility of offsets k and l (Sigma holds
 * variances in squared offset steps). Grid points whose Mask voxel is true pass through unchanged;
 * neighbours beyond the grid repeat the border point. When the product vanishes (no support at all)
 * the point gets the uniform distribution. Arrays are laid out as in MaskCCBlockMatchingFilter.
 *
 * Each point's support vector max_l n_l D_kl is computed once per pass (before the threaded pass) and
 * shared by its 26 neighbours; the arithmetic is the same as evaluating it per neighbour.
 */
template<typename TMaskImage, unsigned int NDimension>
class ITK_TEMPLATE_EXPORT MaskBayesianRegularizationFilter
    : public ImageToImageFilter<Image<Array<double>, NDimension>, Image<Array<double>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(MaskBayesianRegularizationFilter);

  using ImageType = Image<Array<double>, NDimension>;
  using Self = MaskBayesianRegularizationFilter;
  using Superclass = ImageToImageFilter<ImageType, ImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(MaskBayesianRegularizationFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using SizeType = Size<NDimension>;
  using MaskImageType = TMaskImage;

  static_assert(NDimension == 3, "the regularisation works on the three-dimensional block-matching grid");

  /** Builds the compatibility table; raises when Sigma has fewer than three entries. */
  virtual void
  Initialize();

  itkSetMacro(SearchSize, SizeType);
  itkGetConstMacro(SearchSize, SizeType);
  virtual void
  SetSigma(const Array<double> & sigma);
  virtual const Array<double> &
  GetSigma() const
  {
    return m_Sigma;
  }
  const Array2D<double> &
  GetDistances() const
  {
    return m_Distances;
  }

  /** Assigned directly; indexed like the output. Without a mask every point is regularised. */
  typename MaskImageType::Pointer Mask;

protected:
  MaskBayesianRegularizationFilter();
  ~MaskBayesianRegularizationFilter() override = default;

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
  SizeType        m_SearchSize;
  Array<double>   m_Sigma;
  Array2D<double> m_Distances;
  bool            m_Init{ false };

  // Support vectors of the input's buffered points, H per point, in buffer order.
  std::vector<double> m_Support;
};

/** \class MAPDisplacementFilter
 * \brief The most probable offset of each distribution, as a physical displacement.
 *
 * Initialize takes the spacing of the matched level and the search size. The displacement of offset
 * index k is (k_d - S_d) spacing_d. The first strict maximum wins (the lowest index among equal
 * maxima; index 0 when no entry is positive). The output pixel is a Point that holds a displacement.
 */
template<typename TOutputPoint, unsigned int NDimension>
class ITK_TEMPLATE_EXPORT MAPDisplacementFilter
    : public ImageToImageFilter<Image<Array<double>, NDimension>, Image<TOutputPoint, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(MAPDisplacementFilter);

  using InputImageType = Image<Array<double>, NDimension>;
  using OutputImageType = Image<TOutputPoint, NDimension>;
  using Self = MAPDisplacementFilter;
  using Superclass = ImageToImageFilter<InputImageType, OutputImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(MAPDisplacementFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;
  using SizeType = Size<NDimension>;
  using SpacingType = Vector<double, NDimension>;

  virtual void
  Initialize(const SpacingType & spacing, const SizeType & searchSize);

protected:
  MAPDisplacementFilter() = default;
  ~MAPDisplacementFilter() override = default;

  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  Array2D<double> m_Offsets;
  SpacingType     m_Spacing;
  SizeType        m_SearchSize;
  bool            m_Initialized{ false };
};

extern template class MaskBayesianRegularizationFilter<RegMaskImageType, 3>;
extern template class MAPDisplacementFilter<Point<double, 3>, 3>;
} // namespace itk

#endif
