#ifndef itkDTITensorToSymTensorImageFilter_h
#define itkDTITensorToSymTensorImageFilter_h

#include "formats/itkDTITensor.h"
#include "formats/itkDTITensorImage.h"

#include "itkImage.h"
#include "itkSymmetricSecondRankTensor.h"
#include "itkUnaryFunctorImageFilter.h"

namespace itk
{
namespace Function
{
/** Copies the six components: the toolkit's symmetric tensor keeps the upper triangle row by
 * row, which is the tensor pixel's own order. */
template<typename TInput, typename TOutput>
class DTITensorToSymTensor
{
public:
  bool
  operator==(const DTITensorToSymTensor &) const
  {
    return true;
  }
  bool
  operator!=(const DTITensorToSymTensor &) const
  {
    return false;
  }

  TOutput
  operator()(const TInput & t) const
  {
    TOutput out;
    for (unsigned int i = 0; i < 6; ++i)
    {
      out[i] = static_cast<typename TOutput::ValueType>(t[i]);
    }
    return out;
  }
};
} // namespace Function

/** \class DTITensorToSymTensorImageFilter
 * \brief Converts a tensor volume to the toolkit's symmetric second-rank tensor pixel.
 */
template<typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT DTITensorToSymTensorImageFilter
    : public UnaryFunctorImageFilter<
        TInputImage,
        TOutputImage,
        Function::DTITensorToSymTensor<typename TInputImage::PixelType, typename TOutputImage::PixelType>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DTITensorToSymTensorImageFilter);

  using Self = DTITensorToSymTensorImageFilter;
  using Superclass = UnaryFunctorImageFilter<
    TInputImage,
    TOutputImage,
    Function::DTITensorToSymTensor<typename TInputImage::PixelType, typename TOutputImage::PixelType>>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);

protected:
  DTITensorToSymTensorImageFilter() = default;
  ~DTITensorToSymTensorImageFilter() override = default;
};

extern template class UnaryFunctorImageFilter<
  DTITensorImageType,
  Image<SymmetricSecondRankTensor<float, 3>, 3>,
  Function::DTITensorToSymTensor<DTITensor<float>, SymmetricSecondRankTensor<float, 3>>>;
} // namespace itk

#endif
