// Images as the reader program hands them over: their geometry and meta data in the description,
// their voxels in the memory file, where the workstation's image then keeps them without a copy.
#ifndef KELVIX_READING_IMAGEDESCRIPTION_H
#define KELVIX_READING_IMAGEDESCRIPTION_H

#include "reading/ReaderProcess.h"
#include "reading/ReaderWire.h"

#include <itkImage.h>
#include <itkImportImageContainer.h>
#include <itkMetaDataObject.h>
#include <itkVectorImage.h>

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvix
{
namespace reading
{
// A pixel container whose elements lie in bytes a read handed over: they stay mapped as long as the
// container holds them, and go when it lets them go (a larger buffer, a release, its end).
template<typename TElement>
class MappedImageContainer : public itk::ImportImageContainer<itk::SizeValueType, TElement>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(MappedImageContainer);
  using Self = MappedImageContainer;
  using Superclass = itk::ImportImageContainer<itk::SizeValueType, TElement>;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(MappedImageContainer, ImportImageContainer);

  void
  Hold(std::shared_ptr<SharedBlock> block, TElement * first, itk::SizeValueType count)
  {
    this->SetImportPointer(first, count, false);
    m_Block = std::move(block);
  }

protected:
  MappedImageContainer() = default;
  // The base class's destructor would call its own DeallocateManagedMemory, not this one.
  ~MappedImageContainer() override { DeallocateManagedMemory(); }
  void
  DeallocateManagedMemory() override
  {
    Superclass::DeallocateManagedMemory();
    m_Block.reset();
  }

private:
  std::shared_ptr<SharedBlock> m_Block;
};

namespace images
{
template<typename TImage>
constexpr bool IsVectorImage =
  std::is_base_of_v<itk::VectorImage<typename TImage::InternalPixelType, TImage::ImageDimension>, TImage>;

// Bytes of one voxel.
template<typename TImage>
std::uint64_t
VoxelBytes(const TImage & image)
{
  if constexpr (IsVectorImage<TImage>)
    return std::uint64_t{ image.GetNumberOfComponentsPerPixel() } * sizeof(typename TImage::InternalPixelType);
  else
    return sizeof(typename TImage::PixelType);
}

// Meta data entries of the kinds the toolkit's readers store.
enum class Entry : std::uint8_t
{
  Text,
  Double,
  Integer,
  Unsigned,
  Doubles,
  DoubleRows
};

template<typename T>
bool
PutIf(wire::Writer & out, const std::string & key, const itk::MetaDataObjectBase * base, Entry kind)
{
  const auto * object = dynamic_cast<const itk::MetaDataObject<T> *>(base);
  if (!object)
    return false;
  out.Put<std::uint8_t>(static_cast<std::uint8_t>(kind)).PutText(key);
  const T & value = object->GetMetaDataObjectValue();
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
  wire::Writer  entries;
  std::uint64_t count = 0;
  for (auto it = dictionary.Begin(); it != dictionary.End(); ++it)
  {
    const std::string &             key = it->first;
    const itk::MetaDataObjectBase * object = it->second.GetPointer();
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
  out.Put<std::uint64_t>(region.GetNumberOfPixels() * VoxelBytes(image));
}

// The image `in` describes, its voxels kept where `data` holds them. Every size, region and offset of
// the description is checked against the memory file before a voxel is touched: the reader parses
// files from outside, and what it says of its result is taken for no more than it can be.
template<typename TImage>
typename TImage::Pointer
GetImage(wire::Reader & in, const std::shared_ptr<HandedOver> & data)
{
  constexpr unsigned int D = TImage::ImageDimension;
  if (in.Get<std::uint32_t>() != D)
    throw std::runtime_error("the reader's result is an image of another dimension");
  const auto voxelBytes = in.Get<std::uint64_t>();
  const auto components = in.Get<std::uint32_t>();
  auto       image = TImage::New();
  if constexpr (IsVectorImage<TImage>)
  {
    if (components == 0 || components > (1u << 16) ||
        voxelBytes != std::uint64_t{ components } * sizeof(typename TImage::InternalPixelType))
      throw std::runtime_error("the reader's result holds voxels of another type");
    image->SetNumberOfComponentsPerPixel(components);
  }
  else if (voxelBytes != sizeof(typename TImage::PixelType))
    throw std::runtime_error("the reader's result holds voxels of another type");
  typename TImage::RegionType    region;
  typename TImage::SpacingType   spacing;
  typename TImage::PointType     origin;
  typename TImage::DirectionType direction;
  // Indices and sizes far inside what the toolkit's signed offsets hold, so that no index of the
  // region can overflow.
  constexpr std::int64_t farthest = std::int64_t{ 1 } << 48;
  std::uint64_t          pixels = 1;
  for (unsigned int i = 0; i < D; ++i)
  {
    const auto index = in.Get<std::int64_t>();
    const auto size = in.Get<std::uint64_t>();
    if (index < -farthest || index > farthest || size == 0 || !wire::ProductWithin(pixels, size, farthest, pixels))
      throw std::runtime_error("the reader's result holds a region of no possible size");
    region.SetIndex(i, index);
    region.SetSize(i, size);
  }
  for (unsigned int i = 0; i < D; ++i)
  {
    spacing[i] = in.Get<double>();
    origin[i] = in.Get<double>();
    if (!std::isfinite(spacing[i]) || !(spacing[i] > 0) || !std::isfinite(origin[i]))
      throw std::runtime_error("the reader's result holds a geometry that is not finite");
  }
  for (unsigned int r = 0; r < D; ++r)
    for (unsigned int c = 0; c < D; ++c)
      if (!std::isfinite(direction[r][c] = in.Get<double>()))
        throw std::runtime_error("the reader's result holds a geometry that is not finite");
  GetDictionary(in, image->GetMetaDataDictionary());
  const auto    offset = in.Get<std::uint64_t>();
  const auto    bytes = in.Get<std::uint64_t>();
  std::uint64_t needed = 0;
  if (!data || !wire::ProductWithin(pixels, voxelBytes, bytes, needed) || needed != bytes)
    throw std::runtime_error("the reader's voxels are not where its result says");
  // Raises when the memory file holds no such part.
  const std::shared_ptr<SharedBlock> block = data->Map(offset, bytes);
  data->KeepOnly({ { offset, bytes } });
  image->SetRegions(region);
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->SetDirection(direction);
  using Element = std::remove_pointer_t<decltype(image->GetBufferPointer())>;
  using Container = MappedImageContainer<std::remove_cv_t<Element>>;
  auto                     container = Container::New();
  const itk::SizeValueType elements = bytes / sizeof(Element);
  container->Hold(block, reinterpret_cast<std::remove_cv_t<Element> *>(block->Data()), elements);
  image->SetPixelContainer(container);
  return image;
}
} // namespace images
} // namespace reading
} // namespace kelvix

#endif
