#ifndef KELVIX_FORMATS_NIFTITRANSFORMNOTE_H
#define KELVIX_FORMATS_NIFTITRANSFORMNOTE_H

#include <string>

namespace kelvix
{
// What a read of a NIfTI file tells of its two transforms (NiftiTransforms.h).
enum class NiftiTransform
{
  NothingToTell, // no NIfTI header, one usable transform at most, or two that agree
  QForm,         // the volume follows the qform; the sform disagrees
  SForm,         // the volume follows the sform; the qform disagrees or is not usable
  Neither        // the qform is not usable and the volume does not follow the sform either
};

struct NiftiTransformDisagreement
{
  NiftiTransform used = NiftiTransform::NothingToTell;
  // For the user: the file, the transform in use and how the other one differs, or that the qform
  // is not usable and what the volume has instead (empty with NothingToTell).
  std::string message;
};
} // namespace kelvix

#endif
