// The parts of the MetaImage file check (MetaImageFileCheck.cxx; internal to the library): the header
// as MetaIO will have read it (MetaImageHeaderCheck.cxx), and the voxel data where MetaIO will look
// for them (MetaImageDataCheck.cxx). Each refuses what it finds wrong (itk::Refuse) in the user's words.
#ifndef KELVIX_FORMATS_METAIMAGECHECK_H
#define KELVIX_FORMATS_METAIMAGECHECK_H

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace itk
{
namespace MetaImageCheck
{
constexpr long long kMostInt = std::numeric_limits<int>::max();
constexpr long long kLeastInt = std::numeric_limits<int>::min();
// Voxel data beyond this many bytes cannot be addressed by a stream offset, and a whole number of
// bytes is read exactly from a double only up to 2^53.
constexpr std::uintmax_t kMostBytes = std::uintmax_t{ 1 } << 53;

// `value` *= `factor`; false when the product leaves the type.
inline bool
Multiply(std::uintmax_t & value, std::uintmax_t factor)
{
  return !__builtin_mul_overflow(value, factor, &value);
}

// The header as MetaIO will have read it.
struct MetaHeader
{
  long long              axes = 0;
  std::vector<long long> sizes;
  int                    elementSize = 0; // bytes of one channel's value; 0 until ElementType
  long long              channels = 1;
  long long              headerSize = 0;
  std::uintmax_t         compressedDataSize = 0;
  bool                   binary = true;
  bool                   compressed = false;
  bool                   ended = false; // ElementDataFile was read
  std::string            dataFile;
  std::uintmax_t         dataStart = 0; // the first byte after the ElementDataFile line
};

// The header of `fileName`, read as MetaIO reads it up to its ElementDataFile line.
MetaHeader
ReadMetaHeader(const std::string & fileName);

// The voxel data `header` (read from `fileName`) names: their files, and that they hold what it declares.
void
MeasureMetaImageData(const std::string & fileName, const MetaHeader & header);
} // namespace MetaImageCheck
} // namespace itk

#endif
