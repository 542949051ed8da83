#ifndef itkRecursiveGaussianGradientFilter_h
#define itkRecursiveGaussianGradientFilter_h

#include "registration/RegistrationTypes.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class RecursiveGaussianGradientFilter
 * \brief Gradient of Gaussian in physical units, computed as GradientRecursiveGaussianImageFilter does
 * (its defaults: no normalisation across scale, image direction applied), with every pass threaded.
 *
 * Per axis d: a first-order recursive Gaussian along d, zero-order ones along the other axes in
 * ascending order, in single precision as the toolkit's filter computes them, the result divided by
 * the spacing along d into component d. The toolkit's filter
 * copies the components and applies the direction on the calling thread; at demons sizes those serial
 * passes took longer than the Gaussians themselves. The values are the same.
 */
template<unsigned int NDimension>
class ITK_TEMPLATE_EXPORT RecursiveGaussianGradientFilter
    : public ImageToImageFilter<Image<double, NDimension>, Image<Vector<double, NDimension>, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(RecursiveGaussianGradientFilter);

  using InputImageType = Image<double, NDimension>;
  using OutputImageType = Image<Vector<double, NDimension>, NDimension>;
  using Self = RecursiveGaussianGradientFilter;
  using Superclass = ImageToImageFilter<InputImageType, OutputImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(RecursiveGaussianGradientFilter, ImageToImageFilter);

  /** Physical sigma of every axis. */
  itkSetMacro(Sigma, double);
  itkGetConstMacro(Sigma, double);

protected:
  RecursiveGaussianGradientFilter() = default;
  ~RecursiveGaussianGradientFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override
  {
    Superclass::PrintSelf(os, indent);
    os << indent << "Sigma: " << m_Sigma << std::endl;
  }
  void
  GenerateInputRequestedRegion() override;
  void
  GenerateData() override;

private:
  double m_Sigma{ 1.0 };
};

extern template class RecursiveGaussianGradientFilter<3>;
} // namespace itk

#endif
