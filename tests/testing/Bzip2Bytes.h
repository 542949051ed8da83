// Bytes compressed by libbz2 as one bzip2 stream, for the tests of NRRD data in bzip2.
#ifndef KELVIX_TESTS_TESTING_BZIP2BYTES_H
#define KELVIX_TESTS_TESTING_BZIP2BYTES_H

#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>

namespace kelvixtest
{
inline std::string
Bzip2(const std::string & bytes)
{
  std::string  packed(bytes.size() + bytes.size() / 100 + 700, '\0');
  unsigned int size = static_cast<unsigned int>(packed.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(
              &packed[0], &size, const_cast<char *>(bytes.data()), static_cast<unsigned int>(bytes.size()), 9, 0, 0),
            BZ_OK);
  packed.resize(size);
  return packed;
}
} // namespace kelvixtest

#endif
