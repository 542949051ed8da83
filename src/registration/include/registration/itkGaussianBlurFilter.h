#ifndef itkGaussianBlurFilter_h
#define itkGaussianBlurFilter_h

#include "registration/RegistrationTypes.h"

#include "itkArray.h"
#include "itkImageToImageFilter.h"

namespace itk
{
/** \class GaussianBlurFilter
 * \brief One-dimensional truncated Gaussian along one axis of a field of 3-component pixels, with an
 * outlier rule.
 *
 * The kernel of radius R has 2R + 1 weights exp(-2 (2.5 (i - R))^2 / (2R + 1)^2), normalised, so its
 * standard deviation is (2R + 1) / 5 voxels. Per component, b is the weighted sum of the neighbours
 * without the voxel itself and Q = 1 / (1 - w_R): when b Q (the mean of the neighbours alone) departs
 * from the voxel's value by more than Tol, the voxel is taken as an outlier and replaced by b Q;
 * otherwise the output is the ordinary mean b + w_R x_R. Neighbours beyond the input's buffer repeat
 * the border voxel along the filtered axis (zero-flux Neumann).
 *
 * The pixel is read as three doubles: the filter serves fields of Vector<double, 3> and of
 * Point<double, 3>.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT GaussianBlurFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(GaussianBlurFilter);

  using Self = GaussianBlurFilter;
  using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(GaussianBlurFilter, ImageToImageFilter);
  using OutputImageRegionType = typename Superclass::OutputImageRegionType;

  static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
  static_assert(ImageDimension == 3, "GaussianBlurFilter works on three-dimensional fields");

  itkSetMacro(Radius, uint32_t);
  itkGetConstMacro(Radius, uint32_t);
  itkSetMacro(Direction, uint32_t);
  itkGetConstMacro(Direction, uint32_t);
  itkSetMacro(Tol, double);
  itkGetConstMacro(Tol, double);

  /** The normalised kernel and the centre gain of the last pass. */
  const Array<double> &
  GetWeights() const
  {
    return m_Weights;
  }
  double
  GetCentreGain() const
  {
    return m_Q;
  }

protected:
  GaussianBlurFilter();
  ~GaussianBlurFilter() override = default;

  void
  GenerateInputRequestedRegion() override;
  void
  BeforeThreadedGenerateData() override;
  void
  DynamicThreadedGenerateData(const OutputImageRegionType & region) override;

private:
  void
  CheckDirection() const;

  uint32_t      m_Radius{ 2 };
  uint32_t      m_Direction{ 0 };
  double        m_Tol{ 6.0 };
  Array<double> m_Weights;
  double        m_Q{ 1.674 };
};

extern template class GaussianBlurFilter<RegFieldImageType, RegFieldImageType>;
extern template class GaussianBlurFilter<RegPointImageType, RegPointImageType>;
} // namespace itk

#endif
