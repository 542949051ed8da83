#ifndef itkSmoothFieldFilter_h
#define itkSmoothFieldFilter_h

#include "registration/itkGaussianBlurFilter.h"

namespace itk
{
/** \class SeparableBlurChainFilter
 * \brief Three GaussianBlurFilter passes, along x, then y, then z, each with its own radius.
 *
 * Sigma holds the three kernel radii R in voxels (not standard deviations: a radius R gives a standard
 * deviation of (2R + 1) / 5 voxels). The outlier rule of each pass sees the output of the previous one.
 * Base of SmoothFieldFilter (displacement fields) and GaussianSmoothFilter (point images).
 */
template<typename TImage>
class ITK_TEMPLATE_EXPORT SeparableBlurChainFilter : public ImageToImageFilter<TImage, TImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(SeparableBlurChainFilter);

  using Self = SeparableBlurChainFilter;
  using Superclass = ImageToImageFilter<TImage, TImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkTypeMacro(SeparableBlurChainFilter, ImageToImageFilter);

  using SizeType = Size<TImage::ImageDimension>;
  using BlurType = GaussianBlurFilter<TImage, TImage>;

  itkSetMacro(Sigma, SizeType);
  SizeType
  GetSigma() const
  {
    return m_Sigma;
  }

protected:
  SeparableBlurChainFilter();
  ~SeparableBlurChainFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override;
  void
  GenerateInputRequestedRegion() override;
  void
  GenerateData() override;

private:
  SizeType m_Sigma;
};

/** \class SmoothFieldFilter
 * \brief Separable smoothing of a demons displacement field (fluid and elastic regularisation).
 */
template<typename TValue, unsigned int NDimension>
class ITK_TEMPLATE_EXPORT SmoothFieldFilter
    : public SeparableBlurChainFilter<Image<Vector<TValue, NDimension>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(SmoothFieldFilter);

  using Self = SmoothFieldFilter;
  using Superclass = SeparableBlurChainFilter<Image<Vector<TValue, NDimension>, NDimension>>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(SmoothFieldFilter, SeparableBlurChainFilter);

protected:
  SmoothFieldFilter() = default;
  ~SmoothFieldFilter() override = default;
};

/** \class GaussianSmoothFilter
 * \brief Separable smoothing of the point image of the tensor registration (displacements held in
 * Point pixels).
 */
template<typename TValue, unsigned int NDimension>
class ITK_TEMPLATE_EXPORT GaussianSmoothFilter
    : public SeparableBlurChainFilter<Image<Point<TValue, NDimension>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(GaussianSmoothFilter);

  using Self = GaussianSmoothFilter;
  using Superclass = SeparableBlurChainFilter<Image<Point<TValue, NDimension>, NDimension>>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(GaussianSmoothFilter, SeparableBlurChainFilter);

protected:
  GaussianSmoothFilter() = default;
  ~GaussianSmoothFilter() override = default;
};

extern template class SeparableBlurChainFilter<RegFieldImageType>;
extern template class SeparableBlurChainFilter<RegPointImageType>;
} // namespace itk

#endif
