#ifndef itkLocalMeanFilter_h
#define itkLocalMeanFilter_h

#include "registration/RegistrationTypes.h"

#include "registration/itkBlockedRecursiveGaussianImageFilter.h"

#include "itkImageToImageFilter.h"

namespace itk
{
/** \class LocalMeanFilter
 * \brief Gaussian-weighted local average with a sigma given in voxels on every axis.
 *
 * Three zero-order recursive Gaussians (one per axis, no normalisation across scale) in a chain; the
 * physical sigma along axis d is Sigma times the spacing along d. The passes are kept from one update
 * to the next and the second and third run in place, so that repeated updates of one size reuse
 * their buffer instead of mapping fresh memory every time.
 */
template<typename TValue, unsigned int NDimension>
class ITK_TEMPLATE_EXPORT LocalMeanFilter
    : public ImageToImageFilter<Image<TValue, NDimension>, Image<TValue, NDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(LocalMeanFilter);

  using ImageType = Image<TValue, NDimension>;
  using Self = LocalMeanFilter;
  using Superclass = ImageToImageFilter<ImageType, ImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(LocalMeanFilter, ImageToImageFilter);

  itkGetConstMacro(Sigma, double);
  itkSetMacro(Sigma, double);

  /** The first pass writes into the input's buffer, which the input image then gives up: for an
   * intermediate volume that nothing reads afterwards. Off by default. */
  itkSetMacro(ReuseInputBuffer, bool);
  itkGetConstMacro(ReuseInputBuffer, bool);
  itkBooleanMacro(ReuseInputBuffer);

protected:
  LocalMeanFilter();
  ~LocalMeanFilter() override = default;

  void
  PrintSelf(std::ostream & os, Indent indent) const override
  {
    Superclass::PrintSelf(os, indent);
    os << indent << "m_Sigma: " << m_Sigma << std::endl;
    os << indent << "m_ReuseInputBuffer: " << m_ReuseInputBuffer << std::endl;
  }
  void
  GenerateInputRequestedRegion() override;
  void
  GenerateData() override;

private:
  using GaussianType = BlockedRecursiveGaussianImageFilter<ImageType, ImageType>;
  double                         m_Sigma{ 4.0 };
  bool                           m_ReuseInputBuffer{ false };
  typename GaussianType::Pointer m_Passes[NDimension];
};

extern template class LocalMeanFilter<double, 3>;
} // namespace itk

#endif
