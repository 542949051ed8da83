#ifndef KELVIX_WORKSPACE_NIFTITRANSFORMS_H
#define KELVIX_WORKSPACE_NIFTITRANSFORMS_H

// A NIfTI-1 header may carry two transforms from voxel indices to space, the qform (a rotation, voxel
// sizes and an offset) and the sform (any affine matrix). The toolkit's reader keeps one of them and
// drops the other without a word; when both are set and they disagree, the volume's place, size and
// axes depend on that choice, and so does every copy saved from it.

#include <itkImageBase.h>

#include <string>

namespace kelvix
{
enum class NiftiTransform
{
  NothingToTell, // no NIfTI-1 file, one transform at most, or two that agree
  QForm,         // the volume follows the qform; the sform disagrees
  SForm          // the volume follows the sform; the qform disagrees
};

struct NiftiTransformDisagreement
{
  NiftiTransform used = NiftiTransform::NothingToTell;
  // For the user: the file, the transform in use and how the other one differs (empty with NothingToTell).
  std::string message;
};

// Reads the header of `fileName` (a .nii, .hdr or gzip-compressed one, in either byte order) and, when
// its qform and sform are both set and map the voxels to different places, tells which of the two
// `image`, the volume read from that file, follows. Anything that is not a readable NIfTI-1 header
// gives NothingToTell.
NiftiTransformDisagreement
FindNiftiTransformDisagreement(const std::string & fileName, const itk::ImageBase<3> & image);
} // namespace kelvix

#endif
