#ifndef KELVIX_WORKSPACE_NIFTIHEADER_H
#define KELVIX_WORKSPACE_NIFTIHEADER_H

// The fields of a NIfTI header that the file roads read themselves, besides the toolkit's plug-in:
// where the voxels are, and the two transforms from voxel indices to space. One reader serves both
// header versions (NIfTI-1, 348 bytes, and NIfTI-2, 540 bytes, whose numbers are wider), in either
// byte order, in a single file (.nii), in a header beside its voxels (.hdr and .img), and either one
// compressed with gzip. An Analyze 7.5 header has the NIfTI-1 layout without the magic, and no
// transforms.

#include <cstdint>
#include <optional>
#include <string>

struct gzFile_s; // zlib's file handle

namespace kelvix
{
struct NiftiHeader
{
  int            version = 1;        // 1: NIfTI-1 or Analyze (348 bytes); 2: NIfTI-2 (540 bytes)
  bool           swapped = false;    // written in the byte order this machine does not use
  bool           nifti = false;      // a NIfTI magic: "n+1", "ni1", "n+2" or "ni2"; Analyze has none
  bool           singleFile = false; // "n+1" or "n+2": the voxels follow the header in its own file
  std::uintmax_t voxOffset = 0;      // first byte of the voxels (0 when the header gives none usable)
  int            qformCode = 0;      // 0: no qform
  int            sformCode = 0;      // 0: no sform
  double         qfac = 0;           // pixdim[0]; negative turns the qform's third axis round
  double         pixdim[3] = {};     // voxel sizes, pixdim[1] to pixdim[3]
  double         quatern[3] = {};    // b, c, d of the qform's rotation
  double         qoffset[3] = {};
  double         srow[3][4] = {}; // the sform's rows: x, y, z = srow * (i, j, k, 1)
};

// A file opened once for its NIfTI header and then, on request, for the length of what follows it:
// zlib reads gzip-compressed and plain files alike.
class NiftiFile
{
public:
  // Opens `fileName` and reads its header. Header() is empty when the file cannot be opened or does
  // not begin with a NIfTI-1, NIfTI-2 or Analyze header in either byte order.
  explicit NiftiFile(const std::string & fileName);
  ~NiftiFile();
  NiftiFile(const NiftiFile &) = delete;
  NiftiFile &
  operator=(const NiftiFile &) = delete;

  const std::optional<NiftiHeader> &
  Header() const
  {
    return m_Header;
  }

  // The bytes the file holds (decompressed) from byte `from` on, counted no further than `wanted`.
  // The pass goes on from where the header ended and keeps nothing; a plain file is measured by its
  // size instead. Call it once.
  std::uintmax_t
  CountBytes(std::uintmax_t from, std::uintmax_t wanted);

private:
  std::string                m_FileName;
  gzFile_s *                 m_File = nullptr;
  std::uintmax_t             m_Read = 0; // bytes read so far, from the start of the file
  std::optional<NiftiHeader> m_Header;
};
} // namespace kelvix

#endif
