// Watches for writes to the files of a read (internal to the library): a write to a file is told by the
// kernel (inotify) whatever its program then does with the file's times, and whatever the tick of the
// clock the file system stamps changes with.
#ifndef KELVIX_FORMATS_FILEWATCHES_H
#define KELVIX_FORMATS_FILEWATCHES_H

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace itk
{
// The inotify instance of a thread, which watches every file the thread's reads note or hold, one watch a
// file (two names of one file share its watch): closing an instance waits on the kernel for some
// milliseconds, which a series would pay at each of its slices. It lives while the thread or a file it
// watches does.
class FileWatches
{
public:
  // The thread's; none where the system gives it no instance (the system's instances used up).
  static std::shared_ptr<FileWatches>
  OfThisThread();

  ~FileWatches();
  FileWatches(const FileWatches &) = delete;
  FileWatches &
  operator=(const FileWatches &) = delete;

  // A watch of the writes to the file `name` opens; -1 where none can be set.
  int
  Add(const std::string & name);

  void
  Remove(int watch);

  // Whether the file of `watch` was written to since it was watched.
  bool
  Written(int watch);

private:
  explicit FileWatches(int fd)
      : m_Fd(fd)
  {}

  // Takes the events told so far.
  void
  Drain();

  int                          m_Fd;
  std::mutex                   m_Mutex;
  std::unordered_map<int, int> m_Holders; // the files held under each watch
  std::unordered_set<int>      m_Written;
};
} // namespace itk

#endif
