// Bytes compressed as one gzip member, for the tests of compressed voxel data: at level 0 the
// member stores the bytes as they are (a damaged byte then still inflates, to a wrong value).
#ifndef KELVIX_TESTS_TESTING_GZIPBYTES_H
#define KELVIX_TESTS_TESTING_GZIPBYTES_H

#include <zlib.h>

#include <string>

namespace kelvixtest
{
// `windowBits` as zlib takes them: 15 + 16 a gzip member, -15 a raw deflate stream.
inline std::string
Deflate(const std::string & bytes, int level, int windowBits)
{
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef *>(&packed[0]);
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

inline std::string
Gzip(const std::string & bytes, int level = Z_DEFAULT_COMPRESSION)
{
  return Deflate(bytes, level, 15 + 16);
}

// A raw deflate stream, without a header or a check sum (a DICOM file's deflated data set).
inline std::string
RawDeflate(const std::string & bytes)
{
  return Deflate(bytes, 9, -15);
}
} // namespace kelvixtest

#endif
