#ifndef FilteringTypes_h
#define FilteringTypes_h

#include "itkCovariantVector.h"
#include "itkFixedArray.h"
#include "itkImage.h"

namespace itk
{
// The image types of the filtering module; its filters are instantiated for these once.
using FilteringImage3D = Image<float, 3>;
using FilteringImage2D = Image<float, 2>;

// The tensor field of the tensor-driven diffusion: the upper triangle of a symmetric tensor, row
// by row (3-D: xx, xy, xz, yy, yz, zz; 2-D: xx, xy, yy).
template<unsigned int VDimension>
using TADTensorImage = Image<FixedArray<float, VDimension *(VDimension + 1) / 2>, VDimension>;
using TADTensorImage3D = TADTensorImage<3>;
using TADTensorImage2D = TADTensorImage<2>;

template<unsigned int VDimension>
using TADGradientImage = Image<CovariantVector<float, VDimension>, VDimension>;
} // namespace itk

#endif
