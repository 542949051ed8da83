// Whether a reader works, as its process shows it (internal to the library): a reader that inflates
// gigabytes or makes the pages of a large volume may say nothing for long, and is not to be taken for
// one that hangs; one that waits for nothing but its end, however much it prints, is.
#ifndef KELVIX_READING_READERACTIVITY_H
#define KELVIX_READING_READERACTIVITY_H

#include <sys/types.h>

#include <cstdint>

namespace kelvix
{
namespace reading
{
struct ReaderActivity
{
  // The processor time of all its threads (nanoseconds) and the bytes it has read.
  std::uint64_t cpuNanoseconds = 0;
  std::uint64_t bytesRead = 0;
  // A thread waits for a disk.
  bool waitingForDisk = false;
  // The process is stopped (SIGSTOP, or a debugger).
  bool stopped = false;
  // The process could be looked at.
  bool seen = false;

  // The activity of process `pid` now. Only meaningful while the process is known to be alive.
  static ReaderActivity
  Of(pid_t pid);

  // Whether `later`, taken `seconds` after this one, shows work done in between: bytes read, a wait for
  // a disk, or processor time of at least a five-hundredth of the time passed. A reader that only
  // prints now and then uses far less; one that works on a machine busy with others still gets its
  // share, far more.
  bool
  WorkedUntil(const ReaderActivity & later, double seconds) const
  {
    if (!later.seen)
      return false;
    // Threads that ended take their time with them: less time than before is work done too.
    const double cpu = later.cpuNanoseconds < cpuNanoseconds
                         ? seconds
                         : static_cast<double>(later.cpuNanoseconds - cpuNanoseconds) * 1e-9;
    return later.bytesRead != bytesRead || later.waitingForDisk || cpu >= seconds / 500;
  }
};
} // namespace reading
} // namespace kelvix

#endif
