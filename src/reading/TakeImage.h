// The workstation's side of images handed over (internal to the library): the image a description
// gives, its voxels kept in the memory file where the reader put them.
#ifndef KELVIX_READING_TAKEIMAGE_H
#define KELVIX_READING_TAKEIMAGE_H

#include "reading/ReaderProcess.h"
#include "wire/ImageDescription.h"

#include <itkImportImageContainer.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <type_traits>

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
