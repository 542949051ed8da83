#ifndef TensorMask_h
#define TensorMask_h

#include "dti/DTITypes.h"

namespace itk
{
/** Multiplies the six components of every tensor by the mask value of its voxel (in double, stored
 * as float), in place. The two volumes are walked in step, so the mask must have the tensor volume's
 * size: a mask of another size is refused with an exception and the tensors are left untouched. */
void
MultiplyTensorsByMask(DTITensorImageType * tensors, const DTIFloatImageType * mask);
} // namespace itk

#endif
