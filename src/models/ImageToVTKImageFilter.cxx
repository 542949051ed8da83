#include "models/itkImageToVTKImageFilter.hxx"

namespace itk
{
template class ImageToVTKImageFilter<Image<float, 3>>;
} // namespace itk
