// The workstation's reader for tensor volumes and two-component planes (see ReadImage.hxx).
#include "ReadImage.hxx"

namespace kelvix
{
template TensorImageType::Pointer ReadImage<TensorImageType>(const std::string&, itk::ImageIOBase*, unsigned int,
                                                               itk::Command*);
template Vector2DImageType::Pointer ReadImage<Vector2DImageType>(const std::string&, itk::ImageIOBase*,
                                                                   unsigned int, itk::Command*);
} // namespace kelvix
