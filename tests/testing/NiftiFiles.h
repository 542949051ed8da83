// NIfTI files written byte by byte, with both transforms from voxels to space (the qform and the
// sform) set as a test needs them, for the tests of what the reading road makes of them.
#ifndef KELVIX_TESTS_TESTING_NIFTIFILES_H
#define KELVIX_TESTS_TESTING_NIFTIFILES_H

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvixtest
{
struct NiftiTransforms
{
  float        pixdim[4] = { 1, 1, 1, 1 }; // qfac, then the voxel sizes
  std::int16_t qformCode = 1;              // 1: scanner coordinates
  float        quatern[3] = { 0, 0, 0 };   // b, c, d of the qform's rotation
  float        qoffset[3] = { 0, 0, 0 };
  std::int16_t sformCode = 1;
  float        srow[3][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 } };
  bool         bigEndian = false;
  std::uint8_t xyztUnits = 2; // the unit of both transforms: 1 metres, 2 millimetres, 3 microns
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

// The voxels of a file: their sizes, their NIfTI data type (16 float, 64 double, 4 short, 2 unsigned char),
// the scale factor a converter gives integers (scl_slope, scl_inter), and voxel n holds
// `value(n)` as stored, before the scale factor.
struct NiftiVoxels
{
  std::int16_t                         size[3] = { 4, 4, 4 };
  std::int16_t                         datatype = 16;
  float                                slope = 1;
  float                                intercept = 0;
  std::function<double(std::size_t n)> value = [](std::size_t n) { return static_cast<double>(n); };
};

// Writes a volume (by default 4 x 4 x 4 floats, voxel n holds n) to `path` with a NIfTI-1 (348
// bytes) or NIfTI-2 (540 bytes, 64-bit numbers) header: a single file, or a header (".hdr") beside
// its voxels (".img"); gzip-compressed when the name ends in ".gz".
inline void
WriteNifti(const std::string & path, const NiftiTransforms & t, int version, const NiftiVoxels & v = NiftiVoxels())
{
  const auto endsWith = [&](const std::string & end) {
    return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
  };
  const bool        gz = endsWith(".gz");
  const std::string stem = gz ? path.substr(0, path.size() - 3) : path;
  const bool        pair = stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".hdr") == 0;
  const bool        two = version == 2;
  // sizeof_hdr, then the header and its four bytes of extension flags, the voxels after them.
  const std::size_t headerSize = two ? 540 : 348;
  std::vector<char> bytes(headerSize + 4, 0);
  auto              put = [&](std::size_t at, const auto & value) {
    std::memcpy(bytes.data() + at, &value, sizeof(value));
    if (t.bigEndian)
      std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + sizeof(value)));
  };
  // A real of the header's width, and its integer counts.
  auto real = [&](std::size_t at, double v) { two ? put(at, v) : put(at, static_cast<float>(v)); };
  put(0, static_cast<std::int32_t>(headerSize));
  const std::int16_t dim[8] = { 3, v.size[0], v.size[1], v.size[2], 1, 1, 1, 1 };
  for (std::size_t i = 0; i < 8; ++i)
    two ? put(16 + 8 * i, static_cast<std::int64_t>(dim[i])) : put(40 + 2 * i, dim[i]);
  const std::size_t  bytesPerVoxel = v.datatype == 2 ? 1 : v.datatype == 4 ? 2 : v.datatype == 64 ? 8 : 4;
  const std::int16_t bitpix = static_cast<std::int16_t>(8 * bytesPerVoxel);
  put(two ? 12 : 70, v.datatype);
  put(two ? 14 : 72, bitpix);
  for (std::size_t i = 0; i < 8; ++i)
    real((two ? 104 : 76) + (two ? 8 : 4) * i, i < 4 ? t.pixdim[i] : 1.0f);
  const std::size_t voxOffset = pair ? 0 : headerSize + 4;
  two ? put(168, static_cast<std::int64_t>(voxOffset)) : put(108, static_cast<float>(voxOffset));
  real(two ? 176 : 112, v.slope);     // scl_slope
  real(two ? 184 : 116, v.intercept); // scl_inter
  two ? put(500, static_cast<std::int32_t>(t.xyztUnits)) : void(bytes[123] = static_cast<char>(t.xyztUnits));
  two ? put(344, static_cast<std::int32_t>(t.qformCode)) : put(252, t.qformCode);
  two ? put(348, static_cast<std::int32_t>(t.sformCode)) : put(254, t.sformCode);
  const std::size_t quatern = two ? 352 : 256, srow = two ? 400 : 280, w = two ? 8 : 4;
  for (std::size_t i = 0; i < 3; ++i)
  {
    real(quatern + w * i, t.quatern[i]);
    real(quatern + w * (i + 3), t.qoffset[i]);
    for (std::size_t col = 0; col < 4; ++col)
      real(srow + w * (4 * i + col), t.srow[i][col]);
  }
  const std::string magic = std::string(pair ? "ni" : "n+") + (two ? "2" : "1");
  std::memcpy(bytes.data() + (two ? 4 : 344), magic.c_str(), 4);
  if (two)
    std::memcpy(bytes.data() + 8, "\r\n\032\n", 4);

  std::vector<char> voxels;
  const std::size_t count = static_cast<std::size_t>(v.size[0]) * v.size[1] * v.size[2];
  for (std::size_t n = 0; n < count; ++n)
  {
    const auto   at = voxels.size();
    const double x = v.value(n);
    voxels.resize(at + bytesPerVoxel);
    // Only the stored type's conversion: a value beyond another type's range is no fault of the file.
    if (v.datatype == 2)
    {
      const auto u = static_cast<std::uint8_t>(x);
      std::memcpy(voxels.data() + at, &u, bytesPerVoxel);
    }
    else if (v.datatype == 4)
    {
      const auto i = static_cast<std::int16_t>(x);
      std::memcpy(voxels.data() + at, &i, bytesPerVoxel);
    }
    else if (v.datatype == 64)
      std::memcpy(voxels.data() + at, &x, bytesPerVoxel);
    else
    {
      const auto f = static_cast<float>(x);
      std::memcpy(voxels.data() + at, &f, bytesPerVoxel);
    }
    if (t.bigEndian)
      std::reverse(voxels.begin() + static_cast<std::ptrdiff_t>(at), voxels.end());
  }
  if (!pair)
    bytes.insert(bytes.end(), voxels.begin(), voxels.end());
  auto write = [&](const std::string & name, const std::vector<char> & content) {
    if (gz)
    {
      gzFile     file = gzopen(name.c_str(), "wb");
      const bool written = file && gzwrite(file, content.data(), static_cast<unsigned>(content.size())) ==
                                     static_cast<int>(content.size());
      if (file)
        gzclose(file);
      if (!written)
        throw std::runtime_error("cannot write " + name);
      return;
    }
    std::ofstream out(name, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
      throw std::runtime_error("cannot write " + name);
  };
  write(path, bytes);
  if (pair)
    write(stem.substr(0, stem.size() - 4) + ".img" + (gz ? ".gz" : ""), voxels);
}

// `value` stored at byte `at` of `bytes` (a header to damage), in big-endian order when `big`.
template<typename T>
inline void
PutValue(std::string & bytes, std::size_t at, T value, bool big)
{
  std::memcpy(&bytes[at], &value, sizeof(T));
  if (big)
    std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + sizeof(T)));
}

// A single-file NIfTI-1 volume, as WriteNifti writes it.
inline void
WriteNifti1(const std::string & path, const NiftiTransforms & t)
{
  WriteNifti(path, t, 1);
}
} // namespace kelvixtest

#endif
