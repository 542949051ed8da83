// The workstation's tensor volume: one DTITensor<float> per voxel. Every library names it this way.
#ifndef itkDTITensorImage_h
#define itkDTITensorImage_h

#include "formats/itkDTITensor.h"

#include "itkImage.h"

namespace itk
{
using DTITensorImageType = Image<DTITensor<float>, 3>;
} // namespace itk

#endif
