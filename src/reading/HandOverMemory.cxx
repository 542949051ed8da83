#include "HandOverMemory.h"

#include "ReaderWire.h"

#include "workspace/DataElements.h"

#include <itkImportImageContainer.h>
#include <itkObjectFactoryBase.h>
#include <itkVector.h>
#include <itkVersion.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace kelvix
{
namespace reading
{
namespace handover
{
namespace
{
struct Regions
{
  std::mutex                     mutex;
  std::uint64_t                  end = 0;     // of what is set aside
  std::int64_t                   filled = -1; // the size the memory file came with (-1: not looked at)
  std::uint64_t                  size = 0;    // of the memory file
  std::map<const void *, Region> mapped;
};

Regions &
TheRegions()
{
  static Regions regions;
  return regions;
}

std::uint64_t
PageSize()
{
  static const std::uint64_t size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// The next `bytes` of the file, from a page boundary. The caller holds the mutex.
Region
Grow(Regions & regions, std::uint64_t bytes)
{
  const std::uint64_t page = PageSize();
  if (regions.filled < 0)
  {
    struct stat info;
    regions.filled = ::fstat(wire::DataDescriptor, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    regions.size = static_cast<std::uint64_t>(regions.filled);
  }
  Region region;
  region.offset = (regions.end + page - 1) / page * page;
  region.bytes = bytes;
  if (bytes > UINT64_MAX - region.offset)
    throw std::bad_alloc();
  // The file grows, never shrinks: pages an earlier read filled are used again.
  if (region.offset + bytes > regions.size)
  {
    if (::ftruncate(wire::DataDescriptor, static_cast<off_t>(region.offset + bytes)) != 0)
      throw std::bad_alloc();
    regions.size = region.offset + bytes;
  }
  region.used = region.offset < static_cast<std::uint64_t>(regions.filled);
  regions.end = region.offset + bytes;
  return region;
}

// A pixel container whose elements the reader hands over where they lie.
template<typename TElement>
class HandedOverContainer : public itk::ImportImageContainer<itk::SizeValueType, TElement>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(HandedOverContainer);
  using Self = HandedOverContainer;
  using Superclass = itk::ImportImageContainer<itk::SizeValueType, TElement>;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(HandedOverContainer, ImportImageContainer);
  static_assert(std::is_trivially_copyable_v<TElement>, "voxels handed over as bytes");

protected:
  HandedOverContainer() = default;
  // The base class's destructor would call its own DeallocateManagedMemory, not this one.
  ~HandedOverContainer() override { DeallocateManagedMemory(); }

  // New pages read as zeros, which is what a value-initialised voxel of these types holds; pages an
  // earlier read filled are cleared when the voxels are to be initialised.
  TElement *
  AllocateElements(itk::SizeValueType size, bool useDefaultConstructor) const override
  {
    const Region region = Allocate(std::uint64_t{ size } * sizeof(TElement));
    if (useDefaultConstructor && region.used)
      std::memset(region.address, 0, static_cast<std::size_t>(region.bytes));
    return static_cast<TElement *>(region.address);
  }
  void
  DeallocateManagedMemory() override
  {
    if (this->GetContainerManageMemory() && this->GetImportPointer())
    {
      Release(this->GetImportPointer());
      this->SetContainerManageMemory(false);
    }
    Superclass::DeallocateManagedMemory();
  }
};

class HandOverFactory : public itk::ObjectFactoryBase
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(HandOverFactory);
  using Self = HandOverFactory;
  using Pointer = itk::SmartPointer<Self>;
  itkFactorylessNewMacro(Self);
  itkTypeMacro(HandOverFactory, ObjectFactoryBase);

  const char *
  GetITKSourceVersion() const override
  {
    return ITK_SOURCE_VERSION;
  }
  const char *
  GetDescription() const override
  {
    return "Voxels set aside where the reader program hands them over";
  }

protected:
  HandOverFactory()
  {
    Override<float>();
    Override<unsigned char>();
    Override<ColorImageType::PixelType>();
    Override<TensorImageType::PixelType>();
    Override<itk::Vector<float, 2>>();
  }
  ~HandOverFactory() override = default;

private:
  template<typename TElement>
  void
  Override()
  {
    this->RegisterOverride(typeid(itk::ImportImageContainer<itk::SizeValueType, TElement>).name(),
                           typeid(HandedOverContainer<TElement>).name(),
                           "voxels handed over",
                           true,
                           itk::CreateObjectFunction<HandedOverContainer<TElement>>::New());
  }
};
} // namespace

Region
Allocate(std::uint64_t bytes)
{
  Regions &                         regions = TheRegions();
  const std::lock_guard<std::mutex> lock(regions.mutex);
  // A region of no bytes still has an address of its own.
  Region region = Grow(regions, bytes > 0 ? bytes : 1);
  // Pages an earlier read filled are mapped at once: a page fault each would cost as much as new ones.
  void * address = ::mmap(nullptr,
                          static_cast<std::size_t>(region.bytes),
                          PROT_READ | PROT_WRITE,
                          MAP_SHARED | (region.used ? MAP_POPULATE : 0),
                          wire::DataDescriptor,
                          static_cast<off_t>(region.offset));
  if (address == MAP_FAILED)
    throw std::bad_alloc();
  region.address = address;
  regions.mapped[address] = region;
  return region;
}

Region
Reserve(std::uint64_t bytes)
{
  Regions &                         regions = TheRegions();
  const std::lock_guard<std::mutex> lock(regions.mutex);
  return Grow(regions, bytes);
}

void
Release(void * address)
{
  Regions &                         regions = TheRegions();
  const std::lock_guard<std::mutex> lock(regions.mutex);
  const auto                        found = regions.mapped.find(address);
  if (found == regions.mapped.end())
    return;
  const Region region = found->second;
  regions.mapped.erase(found);
  ::munmap(address, static_cast<std::size_t>(region.bytes));
  ::fallocate(wire::DataDescriptor,
              FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
              static_cast<off_t>(region.offset),
              static_cast<off_t>(region.bytes));
}

std::optional<Region>
RegionAt(const void * address)
{
  Regions &                         regions = TheRegions();
  const std::lock_guard<std::mutex> lock(regions.mutex);
  const auto                        found = regions.mapped.find(address);
  if (found == regions.mapped.end())
    return std::nullopt;
  return found->second;
}

void
KeepImagesInTheMemoryFile()
{
  itk::ObjectFactoryBase::RegisterFactory(HandOverFactory::New(),
                                          itk::ObjectFactoryEnums::InsertionPosition::INSERT_AT_FRONT);
}
} // namespace handover
} // namespace reading
} // namespace kelvix
