#ifndef KELVIX_WORKSPACE_NIFTITRANSFORMS_H
#define KELVIX_WORKSPACE_NIFTITRANSFORMS_H

// A NIfTI header may carry two transforms from voxel indices to space, the qform (a rotation, voxel
// sizes and an offset) and the sform (any affine matrix). The toolkit's reader keeps one of them and
// drops the other without a word; when both are set and they disagree, the volume's place, size and
// axes depend on that choice, and so does every copy saved from it. A qform whose numbers are not
// finite cannot be built at all, and the reader then falls back on the sform or on neither.

#include "formats/NiftiTransformNote.h"
#include "formats/NiftiHeader.h"

#include <itkImageBase.h>

#include <string>

namespace kelvix
{
// Given the header of `fileName` and `image`, the volume the toolkit read from that file: when the
// qform and the sform are both set and map the voxels to different places, tells which of the two the
// volume follows; when the qform is set but not usable, tells so and what the volume follows instead.
NiftiTransformDisagreement
FindNiftiTransformDisagreement(const NiftiHeader &       header,
                               const std::string &       fileName,
                               const itk::ImageBase<3> & image);
} // namespace kelvix

#endif
