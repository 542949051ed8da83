#ifndef KELVIX_WATCH_READWATCHER_H
#define KELVIX_WATCH_READWATCHER_H

// What the window does while a file is read, on the thread that reads: it shows the read going on and
// hears a cancel. The reads of the reader program (reading/ReaderProcess.h, WatchReads) and the files
// the workstation reads itself (widgets/OperationGuard.h, ShowFileReadsWith) show through this one
// interface, so the window shows both alike.

#include <string>

namespace kelvix
{
class ReadWatcher
{
public:
  virtual ~ReadWatcher() = default;
  // A read of `file` begins.
  virtual void
  Begin(const std::string & file) = 0;
  // The read has come `progress` (0 to 1) far; the window shows it, repaints and takes clicks. True
  // when the user has cancelled the read.
  virtual bool
  Cancelled(float progress) = 0;
  // The read has ended, whatever its end: an exception on its way out says it failed.
  virtual void
  End() = 0;
  // What the read that ended last gave was refused after all (a result that did not hold what its
  // reader said, a points file that gave no point): the bar is left empty, as after a failure.
  virtual void
  Refused()
  {}
};
} // namespace kelvix

#endif
