#include "common/ReadMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace itk
{
namespace
{
// The address space the checks' caller had before they bounded it for themselves (0: none given).
thread_local std::uintmax_t g_ReadMemory = 0;

std::atomic<std::uintmax_t>   g_FailedAllocations{ 0 };
std::mutex                    g_WatchMutex;
unsigned                      g_Watches = 0;              // under g_WatchMutex
std::atomic<std::new_handler> g_HandlerBefore{ nullptr }; // set under g_WatchMutex

void
NoteFailedAllocation()
{
  g_FailedAllocations.fetch_add(1, std::memory_order_relaxed);
  if (const std::new_handler before = g_HandlerBefore.load())
    before();
  else
    throw std::bad_alloc();
}
} // namespace

ReadMemory::ReadMemory(std::uintmax_t bytes)
    : m_Before(g_ReadMemory)
{
  g_ReadMemory = bytes;
}

ReadMemory::~ReadMemory() { g_ReadMemory = m_Before; }

std::uintmax_t
ReadMemory::Bound()
{
  const long           pages = ::sysconf(_SC_PHYS_PAGES);
  const long           page = ::sysconf(_SC_PAGESIZE);
  const std::uintmax_t half =
    pages > 0 && page > 0 ? static_cast<std::uintmax_t>(pages) * static_cast<std::uintmax_t>(page) / 2 : 0;
  std::uintmax_t bound = std::max<std::uintmax_t>(half, std::uintmax_t{ 2 } << 30);
  rlimit         address{};
  if (g_ReadMemory != 0)
    bound = std::min(bound, g_ReadMemory);
  else if (::getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY)
    bound = std::min<std::uintmax_t>(bound, address.rlim_cur);
  return bound;
}

FailedAllocations::FailedAllocations()
{
  const std::lock_guard<std::mutex> lock(g_WatchMutex);
  if (g_Watches++ == 0)
    g_HandlerBefore = std::set_new_handler(NoteFailedAllocation);
  m_Before = g_FailedAllocations.load();
}

FailedAllocations::~FailedAllocations()
{
  const std::lock_guard<std::mutex> lock(g_WatchMutex);
  if (--g_Watches == 0)
  {
    // The handler set before, unless it was set anew meanwhile (the reader program's own takes itself
    // away once it has said that memory ran out).
    if (std::get_new_handler() == NoteFailedAllocation)
      std::set_new_handler(g_HandlerBefore.load());
    g_HandlerBefore = nullptr;
  }
}

bool
FailedAllocations::Seen() const
{
  return g_FailedAllocations.load() != m_Before;
}
} // namespace itk
