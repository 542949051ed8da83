#include "HandOverMemory.h"

#include "reader/ReaderChannel.h"

#include "formats/WorkingImageTypes.h"
#include "formats/itkReadingProcess.h"
#include "wire/ReaderWire.h"

#include <itkImportImageContainer.h>
#include <itkObjectFactoryBase.h>
#include <itkVector.h>
#include <itkVersion.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
std::uint64_t
PageSize()
{
  static const std::uint64_t size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::uint64_t
Pages(std::uint64_t bytes)
{
  const std::uint64_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

// The memory file as the read uses it: spans of pages an earlier read left (kept by the workstation
// for this one), regions in use, regions given back (kept mapped, for what is set aside next), and the
// end beyond which pages are new.
struct Regions
{
  std::mutex                                  mutex;
  bool                                        looked = false;
  std::uint64_t                               end = 0;
  std::uint64_t                               size = 0; // of the memory file
  std::multimap<std::uint64_t, std::uint64_t> filled;   // free pages left: length -> offset
  std::map<const void *, Region>              mapped;
  std::multimap<std::uint64_t, Region>        released; // length -> region

  // The spans of pages the file came with, found once (holes read as zeros and hold no pages).
  void
  Look()
  {
    if (looked)
      return;
    looked = true;
    struct stat info;
    size = ::fstat(wire::DataDescriptor, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    for (off_t at = 0; static_cast<std::uint64_t>(at) < size;)
    {
      const off_t data = ::lseek(wire::DataDescriptor, at, SEEK_DATA);
      if (data < 0)
        break;
      off_t hole = ::lseek(wire::DataDescriptor, data, SEEK_HOLE);
      if (hole < 0)
        hole = static_cast<off_t>(size);
      const std::uint64_t first = Pages(static_cast<std::uint64_t>(data));
      const std::uint64_t last = static_cast<std::uint64_t>(hole) / PageSize() * PageSize();
      if (last > first)
        filled.emplace(last - first, first);
      end = std::max(end, Pages(static_cast<std::uint64_t>(hole)));
      at = hole;
    }
  }

  // `bytes` of the file: in pages an earlier read left when a span of them is long enough, else new
  // pages at the end. The caller holds the mutex.
  Region
  Take(std::uint64_t bytes)
  {
    Look();
    Region     region;
    const auto span = filled.lower_bound(Pages(bytes));
    if (span != filled.end())
    {
      region.offset = span->second;
      region.used = true;
      const std::uint64_t left = span->first - Pages(bytes);
      const std::uint64_t after = span->second + Pages(bytes);
      filled.erase(span);
      if (left > 0)
        filled.emplace(left, after);
    }
    else
    {
      region.offset = end;
      if (bytes > UINT64_MAX - region.offset - PageSize())
        throw std::bad_alloc();
      end = region.offset + Pages(bytes);
      if (end > size)
      {
        if (::ftruncate(wire::DataDescriptor, static_cast<off_t>(end)) != 0)
        {
          if (errno == EFBIG)
            channel::FileSizeLimitMet(end);
          throw std::bad_alloc();
        }
        size = end;
      }
    }
    region.bytes = bytes;
    return region;
  }
};

// New pages of the memory file are made before the read fills them, a part at a time, as a step of the
// read that tells how far it has come (the first sixth of it): the kernel makes them several times
// faster so than one fault at a time as the read first writes each (filling 1 GB on a virtual
// machine: 2.6 s against 5.5 s), and a read that fills a large volume without a word of its own (raw
// data, values converted to the volume's type) is seen to go on meanwhile. The rest of the read then
// runs over the other five sixths: an inflation that tells its share of the bytes moves the bar from
// its first bytes on.
void
MakePages(void * address, std::uint64_t bytes)
{
  constexpr std::uint64_t part = std::uint64_t{ 64 } << 20;
  if (bytes < 2 * part)
    return;
  {
    const itk::ReadingProcess::ProgressPart share(0.0f, 1.0f / 6.0f);
    for (std::uint64_t at = 0; at < bytes; at += part)
    {
      const std::uint64_t size = std::min(part, bytes - at);
      // A kernel that cannot (before 5.14), or memory that cannot be had now: the read makes them as it
      // writes them, as it would have.
      if (::madvise(static_cast<char *>(address) + at, static_cast<std::size_t>(size), MADV_POPULATE_WRITE) != 0)
        break;
      itk::ReadingProcess::NoteProgress(
        static_cast<float>(static_cast<double>(at + size) / static_cast<double>(bytes)));
    }
  }
  channel::GoOnFromHere();
}

Regions &
TheRegions()
{
  static Regions regions;
  return regions;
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
    if (size > UINT64_MAX / sizeof(TElement))
      throw std::bad_alloc();
    const std::uint64_t bytes = std::uint64_t{ size } * sizeof(TElement);
    Region              region;
    try
    {
      region = Allocate(bytes);
    }
    catch (const std::bad_alloc &)
    {
      // The volume's size is what the user needs to hear of, not the bound alone.
      channel::NoMemory(bytes);
      throw;
    }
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
  bytes = std::max<std::uint64_t>(bytes, 1);
  // A region given back that is large enough, and not more than twice: mapped, its pages made.
  const auto reuse = regions.released.lower_bound(bytes);
  if (reuse != regions.released.end() && reuse->first <= 2 * bytes)
  {
    Region region = reuse->second;
    regions.released.erase(reuse);
    region.used = true;
    regions.mapped[region.address] = region;
    return region;
  }
  Region region = regions.Take(bytes);
  // Pages an earlier read left are mapped at once: a page fault each would cost as much as new pages.
  void * address = ::mmap(nullptr,
                          static_cast<std::size_t>(region.bytes),
                          PROT_READ | PROT_WRITE,
                          MAP_SHARED | (region.used ? MAP_POPULATE : 0),
                          wire::DataDescriptor,
                          static_cast<off_t>(region.offset));
  if (address == MAP_FAILED)
    throw std::bad_alloc();
  if (!region.used)
    MakePages(address, region.bytes);
  region.address = address;
  regions.mapped[address] = region;
  return region;
}

Region
Reserve(std::uint64_t bytes)
{
  Regions &                         regions = TheRegions();
  const std::lock_guard<std::mutex> lock(regions.mutex);
  return regions.Take(bytes);
}

bool
Release(void * address)
{
  Regions &                         regions = TheRegions();
  const std::lock_guard<std::mutex> lock(regions.mutex);
  const auto                        found = regions.mapped.find(address);
  if (found == regions.mapped.end())
    return false;
  // Kept mapped, with its pages, for what is set aside next; the workstation frees what its result does
  // not use.
  regions.released.emplace(found->second.bytes, found->second);
  regions.mapped.erase(found);
  return true;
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
