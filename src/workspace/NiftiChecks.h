#ifndef KELVIX_WORKSPACE_NIFTICHECKS_H
#define KELVIX_WORKSPACE_NIFTICHECKS_H

// What the file roads check of a NIfTI or Analyze file before the toolkit's plug-in reads it
// (internal to the library). The plug-in (the NIfTI library under it) reads NIfTI-1 and Analyze
// headers only, takes a header whose size field is damaged, reads negative sizes as 1, hands out
// missing voxels as zeros and aborts the program on an sform that is not finite; its refusals
// name no cause ("is not recognized as a NIFTI file", "nifti_image_load failed").

#include "workspace/NiftiHeader.h"

#include <itkImageIOBase.h>

#include <optional>
#include <string>

namespace kelvix
{
namespace detail
{
// Raises itk::ExceptionObject, naming `fileName` and the cause, when its header (as ReadNiftiHeader
// read it; none when it found none, and the file is then refused only when it is gzip data cut short
// or damaged before a header is whole) is a NIfTI-2 header, gives sizes or a data type the library cannot read, an
// sform that is not finite or a vox_offset that is no place in a file; when its data file is missing or is no regular
// file; and when the voxel data are shorter than the header declares or, compressed with gzip, damaged
// (GzipDataProblem). Integers with a scale factor are measured as stored, not as the floats the plug-in turns them
// into.
void
CheckNiftiFile(const std::string & fileName, const std::optional<NiftiHeader> & header);

// The description of a read of `fileName` that the plug-in refused after CheckNiftiFile passed:
// the cause in the user's words where the header tells it (an sform the toolkit cannot take apart
// into voxel sizes and a rotation, with no qform to fall back on), else ReadFailure's.
std::string
NiftiReadFailure(const std::string & fileName,
                 const NiftiHeader & header,
                 itk::ImageIOBase *  plugin,
                 const std::string & formatName,
                 const std::string & toolkitDetail);
} // namespace detail
} // namespace kelvix

#endif
