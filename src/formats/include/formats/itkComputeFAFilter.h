/*
 * Fractional anisotropy volume from a tensor volume: a stateless functor reads each tensor pixel's
 * anisotropy and casts it to the output pixel type, and the toolkit's unary functor filter runs it
 * once per voxel. The filter class adds only its type names and construction.
 */
#ifndef itkComputeFAFilter_h
#define itkComputeFAFilter_h

#include "formats/itkDTITensor.h"
#include "formats/itkDTITensorImage.h"

#include "itkImage.h"
#include "itkUnaryFunctorImageFilter.h"

namespace itk
{
namespace Function
{
/** Fractional anisotropy of a tensor pixel (0 isotropic, 1 a line). */
template<typename TInput, typename TOutput>
class FA
{
public:
  // The functor holds no state, so any two are equal; the functor filter compares functors to
  // decide whether setting one marks it modified.
  bool
  operator==(const FA &) const
  {
    return true;
  }
  bool
  operator!=(const FA &) const
  {
    return false;
  }

  TOutput
  operator()(const TInput & t) const
  {
    // Each input pixel type must provide GetFractionalAnisotropy.
    return static_cast<TOutput>(t.GetFractionalAnisotropy());
  }
};
} // namespace Function

/** \class ComputeFAFilter
 * \brief Fractional anisotropy volume of a tensor volume, voxel by voxel.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT ComputeFAFilter
    : public UnaryFunctorImageFilter<TInputImage,
                                     TOutputImage,
                                     Function::FA<typename TInputImage::PixelType, typename TOutputImage::PixelType>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ComputeFAFilter);

  using Self = ComputeFAFilter;
  using Superclass =
    UnaryFunctorImageFilter<TInputImage,
                            TOutputImage,
                            Function::FA<typename TInputImage::PixelType, typename TOutputImage::PixelType>>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);

protected:
  // Protected: instances come only through New() and a SmartPointer.
  ComputeFAFilter() = default;
  ~ComputeFAFilter() override = default;
};

// This tensor-to-float instantiation is compiled in one unit elsewhere, so units that include this
// header do not instantiate it again.
extern template class UnaryFunctorImageFilter<DTITensorImageType,
                                              Image<float, 3>,
                                              Function::FA<DTITensor<float>, float>>;
} // namespace itk

#endif
