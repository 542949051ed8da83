// The memory a read may take, and the words that size it (internal to the library): every copy a read
// makes of a file, and what a deflated data set may inflate to, are held within it.
#ifndef KELVIX_FORMATS_READMEMORY_H
#define KELVIX_FORMATS_READMEMORY_H

#include <cstdint>
#include <string>

namespace itk
{
// Half of the machine's memory and no less than 2 GiB, or the process's address space where that is
// bounded lower (the reader program's bound of a read). While one of these lives, the bound is the
// address space `bytes` the process had before the checks lowered it for themselves.
class ReadMemory
{
public:
  explicit ReadMemory(std::uintmax_t bytes);
  ~ReadMemory();
  ReadMemory(const ReadMemory &) = delete;
  ReadMemory &
  operator=(const ReadMemory &) = delete;

  static std::uintmax_t
  Bound();

private:
  std::uintmax_t m_Before;
};

// While one lives, an allocation of the process that fails (operator new, the toolkit's and GDCM's) is
// noted before it is handled as it would be without (by the new-handler set before, or std::bad_alloc):
// GDCM takes a failed allocation for a file it cannot read and says no more, and the read must tell
// memory from damage. Watches may live on several threads at once; the handler is the process's.
class FailedAllocations
{
public:
  FailedAllocations();
  ~FailedAllocations();
  FailedAllocations(const FailedAllocations &) = delete;
  FailedAllocations &
  operator=(const FailedAllocations &) = delete;

  // Whether an allocation has failed since this was made.
  bool
  Seen() const;

private:
  std::uintmax_t m_Before;
};
} // namespace itk

#endif
