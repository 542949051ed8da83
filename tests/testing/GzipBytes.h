// Bytes compressed as one gzip member, for the tests of compressed voxel data: at level 0 the
// member stores the bytes as they are (a damaged byte then still inflates, to a wrong value).
#ifndef KELVIX_TESTS_TESTING_GZIPBYTES_H
#define KELVIX_TESTS_TESTING_GZIPBYTES_H

#include <zlib.h>

#include <string>

namespace kelvixtest
{
inline std::string
Gzip(const std::string & bytes, int level = Z_DEFAULT_COMPRESSION)
{
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); // 16: gzip framing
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
} // namespace kelvixtest

#endif
