// The reader program's memory for what it hands over (internal to the library): regions of the memory
// file the workstation made, which it maps when the read is done. The voxels of every image the
// program makes are set aside there from the start, so that the image a road returns is already where
// the workstation takes it: no copy, and no second set of pages to fill.
#ifndef KELVIX_READING_HANDOVERMEMORY_H
#define KELVIX_READING_HANDOVERMEMORY_H

#include <cstdint>
#include <optional>

namespace kelvix
{
namespace reading
{
namespace handover
{
struct Region
{
  void *        address = nullptr; // where it is mapped in this process (none for a region only written)
  std::uint64_t offset = 0;        // where it begins in the memory file, a multiple of the page size
  std::uint64_t bytes = 0;
  bool          used = false; // it lies in pages an earlier read filled (the workstation's memory
                              // file is used again): they hold what that read left
};

// Sets `bytes` aside after what is set aside already and maps them; the pages of an earlier read are
// taken first, mapped at once. Raises std::bad_alloc when the file cannot grow or be mapped.
Region
Allocate(std::uint64_t bytes);
// Sets `bytes` aside without mapping them, for what is written with WriteAt.
Region
Reserve(std::uint64_t bytes);
// Gives back a region of Allocate: unmapped, and its pages freed. False when `address` begins none.
bool
Release(void * address);
// The region Allocate gave whose memory begins at `address`.
std::optional<Region>
RegionAt(const void * address);

// From now on, the voxels of images of the workstation's pixel types are set aside here.
void
KeepImagesInTheMemoryFile();
} // namespace handover
} // namespace reading
} // namespace kelvix

#endif
