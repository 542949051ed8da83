#ifndef KELVIX_WORKSPACE_NIFTICHECKS_H
#define KELVIX_WORKSPACE_NIFTICHECKS_H

// What the file roads check of a NIfTI or Analyze file before the toolkit's plug-in reads it
// (internal to the library). The plug-in (the NIfTI library under it) reads NIfTI-1 and Analyze
// headers only, takes a header whose size field is damaged, reads negative sizes as 1, hands out
// missing voxels as zeros, aborts the program on an sform that is not finite, sets voxels that are
// not finite numbers to 0 and lets a scale factor carry others beyond what a float holds; its refusals
// name no cause ("is not recognized as a NIFTI file", "nifti_image_load failed").
//
// A pair may be opened by either of its files: the library reads the header from scan.hdr whichever
// is named, and every check of the header is made on that file. Messages about the header name it
// ("<dir>/scan.hdr, the header of <dir>/scan.img, ...") when the file opened is the other one.

#include "formats/NiftiHeader.h"

#include <itkImageIOBase.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvix
{
namespace detail
{
// Where the NIfTI library takes the voxels of a file from, as CheckNiftiFile found and measured them.
struct NiftiVoxelData
{
  std::string    file;       // the file holding them: the file itself, or the .img beside its header
  std::int64_t   offset = 0; // where they begin; a negative offset counts back from the end of the file
  std::uintmax_t bytes = 0;  // as many as the header declares
};

// The file the NIfTI library reads the header of `fileName` from: `fileName` itself, but for the name
// of the voxels of a pair (.img, .img.gz) the first of scan.hdr, scan.hdr.gz, scan.nii and
// scan.nii.gz beside it that is there (in capitals when the extension is). Raises
// itk::ExceptionObject when such a file is there but is no regular file (the library would open a
// pipe and wait on it for good) and, when `required`, when none is there; returns an empty name
// otherwise.
std::string
NiftiHeaderFile(const std::string & fileName, bool required);

// Raises itk::ExceptionObject, naming the file and the cause, when the header of `fileName`, read from
// `headerFile` (NiftiHeaderFile; none when ReadNiftiHeader found none, and the file is then refused
// only when it is gzip data cut short or damaged before a header is whole), is a NIfTI-2 header,
// gives sizes or a data type the library cannot read, an sform that is not finite or a vox_offset
// that is no place in a file or, in a single file, lies inside its header; when a single file's
// magic is damaged (four NULs stand for an Analyze header); when its data file is missing or is no
// regular file; and when the voxel data are shorter than the header declares or, compressed with
// gzip, damaged (GzipDataProblem). Integers with a scale factor are measured as stored, not as the
// floats the plug-in turns them into. Returns where the voxels are (none for a name the library finds
// no data file for, which the plug-in refuses).
std::optional<NiftiVoxelData>
CheckNiftiFile(const std::string & fileName, const std::string & headerFile, const std::optional<NiftiHeader> & header);

// For a file that no plug-in of the registry takes: when its name is one the registry offers the
// NIfTI plug-in (.hdr, .img, .img.gz) and its header is a NIfTI-2 header, raises itk::ExceptionObject
// naming it as the NIfTI road does.
void
RefuseNifti2(const std::string & fileName);

// What a volume read from a NIfTI file takes its values as.
enum class NiftiValues
{
  Floats, // 32-bit floats: the scalar and colour volumes
  Labels  // labels, checked as labels after the read (LabelValues.h)
};

// Raises itk::ExceptionObject naming `fileName`, the first voxel and its value, when a value of the
// voxels `data` (CheckNiftiFile) cannot be taken as `use` wants: for floats, a value that the header's
// scale factor, or double precision, puts beyond what a 32-bit float holds (the volume would get an
// infinity) or so close to 0 that it would become 0; for labels, a float that is not a finite number
// (the NIfTI library would make it 0, a label). Reads the voxels only when such a value can be there.
void
CheckNiftiVoxelValues(const std::string &    fileName,
                      const NiftiHeader &    header,
                      const NiftiVoxelData & data,
                      NiftiValues            use);

// The description of a read of `fileName` that the plug-in refused after CheckNiftiFile passed: the
// cause in the user's words where the header tells it (no header at all, an sform that cannot place
// the volume with no qform to fall back on: itk::NiftiSFormFault), else an empty text (the road then
// says what every plug-in's failed read says), without the toolkit's words when they only repeat that
// the file is no NIfTI file.
std::string
NiftiReadFailure(const std::string &                fileName,
                 const std::string &                headerFile,
                 const std::optional<NiftiHeader> & header,
                 const std::string &                toolkitDetail);
} // namespace detail
} // namespace kelvix

#endif
