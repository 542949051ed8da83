// Image types of the registration module; its filters are instantiated once for these.
#ifndef RegistrationTypes_h
#define RegistrationTypes_h

#include "formats/itkDTITensor.h"

#include "itkArray.h"
#include "itkImage.h"
#include "itkPoint.h"
#include "itkVector.h"

namespace itk
{
// Scalar volumes of the workspace (demons "Input 1" / "Input 2", FA maps of the tensor registration).
using RegFloatImageType = Image<float, 3>;
// Working precision of the demons levels.
using RegDoubleImageType = Image<double, 3>;
// Dense displacement field: one displacement per voxel, in physical units.
using RegFieldImageType = Image<Vector<double, 3>, 3>;
// Displacement field of the tensor registration on the block-matching grid (a Point holds a displacement).
using RegPointImageType = Image<Point<double, 3>, 3>;
// Offset distributions of the block matching, one array of (2S+1)^3 probabilities per grid point.
using RegProbabilityImageType = Image<Array<double>, 3>;
// True marks background that the masked filters leave out.
using RegMaskImageType = Image<bool, 3>;
using RegLabelImageType = Image<unsigned char, 3>;
using RegTensorImageType = Image<DTITensor<float>, 3>;
} // namespace itk

#endif
