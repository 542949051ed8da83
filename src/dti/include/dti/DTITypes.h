#ifndef DTITypes_h
#define DTITypes_h

#include "formats/itkDTITensorImage.h"
#include "formats/itkDWImages.h"

#include "itkImage.h"
#include "itkRGBPixel.h"

namespace itk
{
// The image types of the diffusion tensor module; the filters are instantiated for these once.
using DWImageType = DWImages<float, 3>;
// DTITensorImageType, the tensor volume, comes from formats/itkDTITensorImage.h.
using DTIFloatImageType = Image<float, 3>;
using DTIMaskImageType = Image<unsigned char, 3>;
using DTIColorImageType = Image<RGBPixel<float>, 3>;
} // namespace itk

#endif
