// The memory of the test process: what it holds now and at its peak, and a cap on the address space it
// may take for a scope, so that a run that would take far more fails instead of taking the machine's
// memory; and the bytes it has read, for a read that must stop early.
#ifndef KELVIX_TESTS_TESTING_PROCESSMEMORY_H
#define KELVIX_TESTS_TESTING_PROCESSMEMORY_H

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace kelvixtest
{
// The resident size of the process now (field 2 of /proc/self/statm).
inline std::size_t
ResidentBytes()
{
  std::ifstream statm("/proc/self/statm");
  std::size_t   size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The largest resident size of the process so far.
inline std::size_t
PeakResidentBytes()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// The bytes the process has read so far, from files, pipes and sockets alike (rchar of /proc/self/io),
// whether the kernel took them from the disk or from its cache.
inline std::uint64_t
BytesRead()
{
  std::ifstream io("/proc/self/io");
  std::string   key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:")
      return value;
  return 0;
}

// For the scope, the process may take at most `extra` bytes of address space beyond what it holds
// (RLIMIT_AS, as `ulimit -v` sets it), never more than an existing limit allows.
class AddressSpaceLimit
{
public:
  explicit AddressSpaceLimit(rlim_t extra)
  {
    getrlimit(RLIMIT_AS, &m_Previous);
    std::ifstream statm("/proc/self/statm");
    rlim_t        pages = 0;
    statm >> pages;
    rlimit limit = m_Previous;
    limit.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
    if (m_Previous.rlim_cur != RLIM_INFINITY)
      limit.rlim_cur = std::min(limit.rlim_cur, m_Previous.rlim_cur);
    m_Set = setrlimit(RLIMIT_AS, &limit) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_Previous); }
  AddressSpaceLimit(const AddressSpaceLimit &) = delete;
  AddressSpaceLimit &
  operator=(const AddressSpaceLimit &) = delete;
  bool
  IsSet() const
  {
    return m_Set;
  }

private:
  rlimit m_Previous{};
  bool   m_Set = false;
};
} // namespace kelvixtest

#endif
