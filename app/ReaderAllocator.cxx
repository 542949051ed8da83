// The reader program's allocator: blocks of a megabyte or more come from the memory file the read
// hands over (reading/ReaderChannel.h, LendLarge), everything else from the C library. A new process's
// pages cost as much to make as the work done on them; the memory file holds pages an earlier read
// made, and what the toolkits read into large blocks (the arrays of poly data) is then handed over
// where it lies. The C library's functions are reached by the names it exports for programs that
// replace its allocator.
#include "reading/ReaderChannel.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <malloc.h>

// AddressSanitizer brings an allocator of its own.
#if defined(__SANITIZE_ADDRESS__)
#  define KELVIX_READER_ALLOCATOR 0
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KELVIX_READER_ALLOCATOR 0
#  endif
#endif
#ifndef KELVIX_READER_ALLOCATOR
#  define KELVIX_READER_ALLOCATOR 1
#endif

#if KELVIX_READER_ALLOCATOR
extern "C"
{
  void * __libc_malloc(std::size_t);
  void
         __libc_free(void *);
  void * __libc_calloc(std::size_t, std::size_t);
  void *
  __libc_realloc(void *, std::size_t);
}

namespace
{
namespace channel = kelvix::reading::channel;
constexpr std::size_t Large = std::size_t{ 1 } << 20;
} // namespace

extern "C"
{
  void *
  malloc(std::size_t bytes)
  {
    if (bytes >= Large)
      if (void * block = channel::LendLarge(bytes, false))
        return block;
    return __libc_malloc(bytes);
  }

  void
  free(void * block)
  {
    if (!channel::ReturnLarge(block))
      __libc_free(block);
  }

  void *
  calloc(std::size_t count, std::size_t size)
  {
    if (size != 0 && count > SIZE_MAX / size)
    {
      errno = ENOMEM;
      return nullptr;
    }
    if (count * size >= Large)
      if (void * block = channel::LendLarge(count * size, true))
        return block;
    return __libc_calloc(count, size);
  }

  void *
  realloc(void * block, std::size_t bytes)
  {
    if (!block)
      return malloc(bytes);
    const std::size_t lent = channel::LargeSize(block);
    if (lent == 0)
    {
      // A block of the C library's that becomes large moves to a lent one.
      if (bytes < Large)
        return __libc_realloc(block, bytes);
      void * moved = channel::LendLarge(bytes, false);
      if (!moved)
        return __libc_realloc(block, bytes);
      const std::size_t held = malloc_usable_size(block);
      std::memcpy(moved, block, held < bytes ? held : bytes);
      __libc_free(block);
      return moved;
    }
    // A lent block moves: to a new lent block, or to the C library's when it becomes small.
    void * moved = bytes >= Large ? channel::LendLarge(bytes, false) : nullptr;
    if (!moved)
      moved = __libc_malloc(bytes);
    if (!moved)
      return nullptr;
    std::memcpy(moved, block, lent < bytes ? lent : bytes);
    channel::ReturnLarge(block);
    return moved;
  }
}
#endif
