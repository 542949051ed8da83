// Images as the reader program hands them over: their geometry and meta data in the description,
// their voxels in the memory file, where the workstation's image then keeps them without a copy
// (reading/TakeImage.h). What both sides share of the description.
#ifndef KELVIX_READING_IMAGEDESCRIPTION_H
#define KELVIX_READING_IMAGEDESCRIPTION_H

#include "wire/ReaderWire.h"

#include <itkImage.h>
#include <itkMetaDataObject.h>
#include <itkVectorImage.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace images
{
// True when TImage is or derives from itk::VectorImage of its own internal pixel type and
// dimension. A plain itk::Image, even of itk::Vector pixels, gives false.
template<typename TImage>
constexpr bool IsVectorImage =
  std::is_base_of_v<itk::VectorImage<typename TImage::InternalPixelType, TImage::ImageDimension>, TImage>;

// Bytes of one voxel.
template<typename TImage>
std::uint64_t
VoxelBytes(const TImage & image)
{
  // A vector image's pixel size is known only at run time: 3 float components give 3 × 4 = 12
  // bytes. A fixed pixel type is measured at compile time.
  if constexpr (IsVectorImage<TImage>)
    return std::uint64_t{ image.GetNumberOfComponentsPerPixel() } * sizeof(typename TImage::InternalPixelType);
  else
    return sizeof(typename TImage::PixelType);
}

// Meta data entries of the kinds the toolkit's readers store.
enum class Entry : std::uint8_t
{
  // The enumerators' values 0 to 5 are the kind bytes that PutIf writes and GetDictionary reads,
  // so their order is part of the format.
  Text,
  Double,
  Integer,
  Unsigned,
  Doubles,
  DoubleRows
};

// Writes one entry only when `base` holds a MetaDataObject of exactly T. Otherwise it writes
// nothing and returns false, so the caller can try the next type. An entry is the kind byte, the
// key, then the value.
template<typename T>
bool
PutIf(wire::Writer & out, const std::string & key, const itk::MetaDataObjectBase * base, Entry kind)
{
  const auto * object = dynamic_cast<const itk::MetaDataObject<T> *>(base);
  if (!object)
    return false;
  out.Put<std::uint8_t>(static_cast<std::uint8_t>(kind)).PutText(key);
  const T & value = object->GetMetaDataObjectValue();
  // Text goes as text and a double vector as one byte block. Rows go as their count, then one
  // block each. Floats are widened to double, signed integers to int64, and the rest to uint64.
  if constexpr (std::is_same_v<T, std::string>)
    out.PutText(value);
  else if constexpr (std::is_same_v<T, std::vector<double>>)
    out.PutBytes(value.data(), value.size() * sizeof(double));
  else if constexpr (std::is_same_v<T, std::vector<std::vector<double>>>)
  {
    out.Put<std::uint64_t>(value.size());
    for (const auto & row : value)
      out.PutBytes(row.data(), row.size() * sizeof(double));
  }
  else if constexpr (std::is_floating_point_v<T>)
    out.Put<double>(static_cast<double>(value));
  else if constexpr (std::is_signed_v<T>)
    out.Put<std::int64_t>(static_cast<std::int64_t>(value));
  else
    out.Put<std::uint64_t>(static_cast<std::uint64_t>(value));
  return true;
}

inline void
PutDictionary(wire::Writer & out, const itk::MetaDataDictionary & dictionary)
{
  // Entries go to a writer of their own, so that the count, known only after the loop, can be
  // written before them.
  wire::Writer  entries;
  std::uint64_t count = 0;
  for (auto it = dictionary.Begin(); it != dictionary.End(); ++it)
  {
    const std::string &             key = it->first;
    const itk::MetaDataObjectBase * object = it->second.GetPointer();
    // The chain stops at the first type that matches. An entry of any other type is skipped and
    // not counted.
    const bool                      put =
      PutIf<std::string>(entries, key, object, Entry::Text) || PutIf<double>(entries, key, object, Entry::Double) ||
      PutIf<float>(entries, key, object, Entry::Double) || PutIf<int>(entries, key, object, Entry::Integer) ||
      PutIf<long>(entries, key, object, Entry::Integer) || PutIf<short>(entries, key, object, Entry::Integer) ||
      PutIf<char>(entries, key, object, Entry::Integer) || PutIf<unsigned int>(entries, key, object, Entry::Unsigned) ||
      PutIf<unsigned long>(entries, key, object, Entry::Unsigned) ||
      PutIf<unsigned short>(entries, key, object, Entry::Unsigned) ||
      PutIf<unsigned char>(entries, key, object, Entry::Unsigned) ||
      PutIf<bool>(entries, key, object, Entry::Unsigned) ||
      PutIf<std::vector<double>>(entries, key, object, Entry::Doubles) ||
      PutIf<std::vector<std::vector<double>>>(entries, key, object, Entry::DoubleRows);
    count += put ? 1 : 0;
  }
  out.Put<std::uint64_t>(count);
  out.PutText(entries.Bytes());
}

// Reads a byte count and takes that many bytes. Only whole doubles are kept, so 20 bytes give 2
// values. memcpy copies from bytes that may not be aligned for double.
inline std::vector<double>
GetDoubles(wire::Reader & in)
{
  const auto          size = in.Get<std::uint64_t>();
  const char *        at = in.Take(size);
  std::vector<double> values(static_cast<std::size_t>(size / sizeof(double)));
  std::memcpy(values.data(), at, values.size() * sizeof(double));
  return values;
}

inline void
GetDictionary(wire::Reader & in, itk::MetaDataDictionary & dictionary)
{
  const auto        count = in.Get<std::uint64_t>();
  const std::string bytes = in.GetText();
  wire::Reader      entries(bytes.data(), bytes.size());
  for (std::uint64_t i = 0; i < count; ++i)
  {
    const auto        kind = static_cast<Entry>(entries.Get<std::uint8_t>());
    const std::string key = entries.GetText();
    switch (kind)
    {
      case Entry::Text:
        itk::EncapsulateMetaData<std::string>(dictionary, key, entries.GetText());
        break;
      case Entry::Double:
        itk::EncapsulateMetaData<double>(dictionary, key, entries.Get<double>());
        break;
      // Reading back loses the original type: int, short and char return as long, the unsigned
      // kinds and bool as unsigned long, and a float as double.
      case Entry::Integer:
        itk::EncapsulateMetaData<long>(dictionary, key, static_cast<long>(entries.Get<std::int64_t>()));
        break;
      case Entry::Unsigned:
        itk::EncapsulateMetaData<unsigned long>(
          dictionary, key, static_cast<unsigned long>(entries.Get<std::uint64_t>()));
        break;
      case Entry::Doubles:
        itk::EncapsulateMetaData<std::vector<double>>(dictionary, key, GetDoubles(entries));
        break;
      case Entry::DoubleRows:
      {
        std::vector<std::vector<double>> rows(static_cast<std::size_t>(entries.GetCount(sizeof(std::uint64_t))));
        for (auto & row : rows)
          row = GetDoubles(entries);
        itk::EncapsulateMetaData<std::vector<std::vector<double>>>(dictionary, key, rows);
        break;
      }
      // A kind byte outside 0 to 5 stops the read with an exception. Entries read before it stay
      // in the dictionary.
      default:
        throw std::runtime_error("the reader's result holds meta data of no known kind");
    }
  }
}

// The description of `image`, whose voxels go to the memory file at `offset`.
template<typename TImage>
void
PutImage(wire::Writer & out, const TImage & image, std::uint64_t offset)
{
  // Fields go in a fixed order that the reading side must follow: dimension, voxel bytes,
  // components, index and size per axis, spacing and origin per axis, the direction matrix row by
  // row, the dictionary, the offset and the byte count.
  constexpr unsigned int D = TImage::ImageDimension;
  const auto &           region = image.GetBufferedRegion();
  out.Put<std::uint32_t>(D);
  out.Put<std::uint64_t>(VoxelBytes(image));
  out.Put<std::uint32_t>(image.GetNumberOfComponentsPerPixel());
  for (unsigned int i = 0; i < D; ++i)
  {
    out.Put<std::int64_t>(region.GetIndex(i));
    out.Put<std::uint64_t>(region.GetSize(i));
  }
  for (unsigned int i = 0; i < D; ++i)
  {
    out.Put<double>(image.GetSpacing()[i]);
    out.Put<double>(image.GetOrigin()[i]);
  }
  for (unsigned int r = 0; r < D; ++r)
    for (unsigned int c = 0; c < D; ++c)
      out.Put<double>(image.GetDirection()[r][c]);
  PutDictionary(out, image.GetMetaDataDictionary());
  out.Put<std::uint64_t>(offset);
  // The voxel bytes in the memory file: a 256 × 256 × 10 region of 2-byte voxels takes 655,360 × 2
  // = 1,310,720 bytes.
  out.Put<std::uint64_t>(region.GetNumberOfPixels() * VoxelBytes(image));
}

} // namespace images
} // namespace reading
} // namespace kelvix

#endif
