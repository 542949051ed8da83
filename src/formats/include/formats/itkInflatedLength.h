// What a zlib or gzip stream stored in a file inflates to, measured before a reader allocates for it.
//
// Readers that trust a compressed stream to hold what a header declares hand out the voxels it does
// not hold as whatever the buffer held before (MetaIO prints a warning and goes on). The stream is
// inflated here into a small buffer that is reused, so that measuring it costs no memory for the
// data, and to its end, so that zlib checks the stream's checksum (Adler-32 for zlib, CRC-32 and
// length for gzip) on the way.
#ifndef itkInflatedLength_h
#define itkInflatedLength_h

#include <cstdint>
#include <string>

namespace itk
{

struct InflatedLength
{
  enum class End
  {
    Complete, // the stream ends, its checksum right, within the bytes given
    Cut,      // the bytes given end before the stream does
    Damaged,  // zlib refuses the stream (no zlib or gzip header, bad data, wrong checksum)
    Longer,   // more than the limit came out: inflating stopped there
    Unopened  // the file cannot be opened or positioned
  };
  End            end = End::Unopened;
  std::uintmax_t bytes = 0;    // inflated bytes counted, at most the limit + 1
  std::uintmax_t consumed = 0; // compressed bytes taken by the stream
  std::string    zlibMessage;  // zlib's own word for a damaged stream, when it gives one
};

// Inflates the bytes [start, start + length) of `fileName` as one zlib or gzip stream, telling the two
// apart by the stream's header as MetaIO does (zlib's inflateInit2 with 32 + 15). Stops as soon as
// more than `limit` bytes have come out. Bytes after the end of the stream are not looked at.
InflatedLength
MeasureInflatedLength(const std::string & fileName, std::uintmax_t start, std::uintmax_t length, std::uintmax_t limit);

} // namespace itk

#endif
