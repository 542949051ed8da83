// NIfTI-1 files written byte by byte, with both transforms from voxels to space (the qform and the
// sform) set as a test needs them, for the tests of what the reading road makes of them.
#ifndef KELVIX_TESTS_TESTING_NIFTIFILES_H
#define KELVIX_TESTS_TESTING_NIFTIFILES_H

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvixtest
{
struct NiftiTransforms
{
  float        pixdim[4] = { 1, 1, 1, 1 }; // qfac, then the voxel sizes in mm
  std::int16_t qformCode = 1;              // 1: scanner coordinates
  float        quatern[3] = { 0, 0, 0 };   // b, c, d of the qform's rotation
  float        qoffset[3] = { 0, 0, 0 };
  std::int16_t sformCode = 1;
  float        srow[3][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 } };
  bool         bigEndian = false;
};

// An sform of cubic voxels of `size` mm turned by `degrees` about the third axis, its third axis
// negated when `mirrored`, and the first voxel at `offset`.
inline void
SetTurnedSForm(NiftiTransforms & t, double size, double degrees, const float offset[3], bool mirrored = false)
{
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const double rows[3][3] = { { c, -s, 0 }, { s, c, 0 }, { 0, 0, mirrored ? -1.0 : 1.0 } };
  for (int r = 0; r < 3; ++r)
  {
    for (int col = 0; col < 3; ++col)
      t.srow[r][col] = static_cast<float>(size * rows[r][col]);
    t.srow[r][3] = offset[r];
  }
}

// Writes a 4 x 4 x 4 volume of floats (voxel n holds n) to `path`, a single-file NIfTI-1 volume,
// gzip-compressed when the name ends in ".gz".
inline void
WriteNifti1(const std::string & path, const NiftiTransforms & t)
{
  std::vector<char> bytes(352, 0);
  auto              put = [&](std::size_t at, const void * value, std::size_t size) {
    std::memcpy(bytes.data() + at, value, size);
    if (t.bigEndian)
      std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  };
  const std::int32_t headerSize = 348;
  put(0, &headerSize, 4);
  const std::int16_t dim[8] = { 3, 4, 4, 4, 1, 1, 1, 1 };
  for (int i = 0; i < 8; ++i)
    put(40 + 2 * i, &dim[i], 2);
  const std::int16_t datatype = 16, bitpix = 32; // float
  put(70, &datatype, 2);
  put(72, &bitpix, 2);
  for (int i = 0; i < 8; ++i)
  {
    const float p = i < 4 ? t.pixdim[i] : 1.0f;
    put(76 + 4 * i, &p, 4);
  }
  const float voxOffset = 352, slope = 1;
  put(108, &voxOffset, 4);
  put(112, &slope, 4);
  bytes[123] = 2; // millimetres
  put(252, &t.qformCode, 2);
  put(254, &t.sformCode, 2);
  for (int i = 0; i < 3; ++i)
  {
    put(256 + 4 * i, &t.quatern[i], 4);
    put(268 + 4 * i, &t.qoffset[i], 4);
    for (int col = 0; col < 4; ++col)
      put(280 + 16 * i + 4 * col, &t.srow[i][col], 4);
  }
  std::memcpy(bytes.data() + 344, "n+1", 4);
  for (int n = 0; n < 64; ++n)
  {
    const float v = static_cast<float>(n);
    bytes.resize(bytes.size() + 4);
    put(bytes.size() - 4, &v, 4);
  }
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0)
  {
    gzFile     file = gzopen(path.c_str(), "wb");
    const bool written =
      file && gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
    if (file)
      gzclose(file);
    if (!written)
      throw std::runtime_error("cannot write " + path);
    return;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}
} // namespace kelvixtest

#endif
