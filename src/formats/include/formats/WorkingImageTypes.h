#ifndef KELVIX_FORMATS_WORKINGIMAGETYPES_H
#define KELVIX_FORMATS_WORKINGIMAGETYPES_H

#include "formats/itkDTITensorImage.h"
#include "formats/itkDWImages.h"

#include <itkImage.h>
#include <itkRGBPixel.h>
#include <itkVector.h>

// The working image types of every module.
using ScalarImageType = itk::Image<float, 3>;
using OverlayImageType = itk::Image<unsigned char, 3>;
using ColorImageType = itk::Image<itk::RGBPixel<float>, 3>;
using TensorImageType = itk::DTITensorImageType;
using DWImagesType = itk::DWImages<float, 3>;

namespace kelvix
{
// The planes of a two-component two-dimensional file.
using Vector2DImageType = itk::Image<itk::Vector<float, 2>, 2>;
} // namespace kelvix

#endif
