#ifndef KELVIX_WORKSPACE_NIFTIHEADER_H
#define KELVIX_WORKSPACE_NIFTIHEADER_H

// The fields of a NIfTI header that the file roads read themselves, besides the toolkit's plug-in:
// its sizes and data type, where the voxels are, and the two transforms from voxel indices to space.
// One reader serves both header versions (NIfTI-1, 348 bytes, and NIfTI-2, 540 bytes, whose numbers
// are wider), in either byte order, in a single file (.nii), in a header beside its voxels (.hdr and
// .img), and either one compressed with gzip. An Analyze 7.5 header has the NIfTI-1 layout without
// the magic, and no transforms.
//
// A NIfTI-1 header is recognised, and its byte order told, as the NIfTI library the toolkit reads
// with does when it is handed a file: by dim[0], the number of dimensions, which lies between 1 and 7
// in the right byte order (the size field, sizeof_hdr, 348, decides only when dim[0] is 0), whatever
// the size field and the magic say. So a header whose size field is damaged, or an Analyze header in
// a .nii file, is read here as the toolkit reads it; a file that is none of these has no header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvix
{
// The sizes of the two header versions, in bytes: sizeof_hdr of a sound header.
constexpr std::size_t kNifti1HeaderBytes = 348;
constexpr std::size_t kNifti2HeaderBytes = 540;

struct NiftiHeader
{
  int          version = 1;           // 1: NIfTI-1 or Analyze (348 bytes); 2: NIfTI-2 (540 bytes)
  bool         swapped = false;       // written in the byte order this machine does not use
  bool         byteOrderKnown = true; // false: dim[0] is 1 to 7 in neither byte order (nor is sizeof_hdr 348)
  bool         nifti = false;         // a NIfTI magic ("n+1", "ni1", ...); Analyze has none
  bool         singleFile = false;    // a magic "n+<digit>": the voxels follow the header in its own file
  std::int64_t dim[8] = {};           // dim[0] dimensions, then the size of each axis
  int          datatype = 0;          // the NIfTI data type code of the voxels
  double       voxOffset = 0;         // vox_offset as the header gives it: where the voxels begin
  int          qformCode = 0;         // 0: no qform
  int          sformCode = 0;         // 0: no sform
  double       qfac = 0;              // pixdim[0]; negative turns the qform's third axis round
  double       pixdim[3] = {};        // voxel sizes, pixdim[1] to pixdim[3]
  double       quatern[3] = {};       // b, c, d of the qform's rotation
  double       qoffset[3] = {};
  double       srow[3][4] = {}; // the sform's rows: x, y, z = srow * (i, j, k, 1)
  double       sclSlope = 0;    // scl_slope and scl_inter: a voxel's value is slope * stored + inter
  double       sclInter = 0;
  int          xyztUnits = 0; // the units of length (lowest three bits) and time the transforms are in
  char         magic[4] = {}; // the first four bytes where the layout keeps its magic, as they stand
};

// The first 540 bytes of `fileName` (fewer when it is shorter), inflated when it is gzip data, whose
// check sums are not looked at: the bytes a header is read from.
std::string
NiftiHeaderBytes(const std::string & fileName);

// The header at the start of `fileName`, plain or gzip-compressed;
// empty when the file cannot be opened or does not begin with a NIfTI-1, NIfTI-2 or Analyze header in
// either byte order. The file must be a regular file: a pipe would block.
std::optional<NiftiHeader>
ReadNiftiHeader(const std::string & fileName);
} // namespace kelvix

#endif
