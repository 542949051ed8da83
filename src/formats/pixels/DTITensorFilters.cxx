// The unary functor filters of the tensor pixel are instantiated once here for the types the
// workstation uses; their headers declare them extern.
#include "formats/itkComputeFAFilter.h"
#include "formats/itkDTITensorToSymTensorImageFilter.h"

namespace itk
{
template class UnaryFunctorImageFilter<DTITensorImageType, Image<float, 3>, Function::FA<DTITensor<float>, float>>;
template class UnaryFunctorImageFilter<
  DTITensorImageType,
  Image<SymmetricSecondRankTensor<float, 3>, 3>,
  Function::DTITensorToSymTensor<DTITensor<float>, SymmetricSecondRankTensor<float, 3>>>;
} // namespace itk
