// Another program's write of a file in place, as an editor that saves into the file it opened does: the
// file opened to be written (not truncated), the new bytes written from its start, then cut to their
// size, and its times put back where asked. A read that holds the file under a lease holds back the
// program's open until it lets go of the file; the write is begun on a thread of its own, and whether it
// waits on a lease or has landed is told once one or the other is so, not by the clock.
#ifndef KELVIX_TESTS_TESTING_INPLACEWRITE_H
#define KELVIX_TESTS_TESTING_INPLACEWRITE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kelvixtest
{
// Whether a lease on the file of inode `inode` is breaking now: a program's open waits on it.
inline bool
LeaseBreaking(ino_t inode)
{
  std::ifstream     locks("/proc/locks");
  std::string       line;
  const std::string ofInode = ":" + std::to_string(inode);
  while (std::getline(locks, line))
  {
    std::istringstream fields(line);
    std::string        field;
    bool               lease = false, breaking = false, ofIt = false;
    while (fields >> field)
    {
      lease = lease || field == "LEASE";
      breaking = breaking || field == "BREAKING";
      ofIt = ofIt || (field.size() > ofInode.size() &&
                      field.compare(field.size() - ofInode.size(), ofInode.size(), ofInode) == 0);
    }
    if (lease && breaking && ofIt)
      return true;
  }
  return false;
}

class InPlaceWrite
{
public:
  // Begins the write of `bytes` over `file`, and returns once it has landed or waits on a read's lease;
  // the writing thread's id goes to `writer` before it opens the file.
  InPlaceWrite(const std::string &  file,
               const std::string &  bytes,
               bool                 timesBack = false,
               std::atomic<pid_t> * writer = nullptr)
  {
    struct stat before
    {};
    ::stat(file.c_str(), &before);
    m_Thread = std::thread([this, file, bytes, timesBack, before, writer] {
      m_Tid = static_cast<pid_t>(::syscall(SYS_gettid));
      if (writer)
        *writer = m_Tid.load();
      const int out = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
      bool      written = out >= 0;
      for (std::size_t done = 0; written && done < bytes.size();)
      {
        const ssize_t n = ::pwrite(out, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
      }
      written = written && ::ftruncate(out, static_cast<off_t>(bytes.size())) == 0;
      if (out >= 0)
        ::close(out);
      if (written && timesBack)
      {
        const timespec times[2] = { before.st_atim, before.st_mtim };
        written = ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
      }
      m_Written = written;
      m_Done = true;
    });
    // Bounded only so that a fault cannot hang the test program: either state comes within microseconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!m_Done && !(m_HeldBack = LeaseBreaking(before.st_ino)) && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ~InPlaceWrite() { this->Finish(); }
  InPlaceWrite(const InPlaceWrite &) = delete;
  InPlaceWrite &
  operator=(const InPlaceWrite &) = delete;

  // Whether the program's open waited on a lease when the constructor returned.
  bool
  HeldBack() const
  {
    return m_HeldBack;
  }

  // The thread that writes (its opens are the other program's), once it has begun.
  pid_t
  Writer() const
  {
    return m_Tid;
  }

  // Waits for the write to land (after the read that held it back let go of the file); whether it did.
  bool
  Finish()
  {
    if (m_Thread.joinable())
      m_Thread.join();
    return m_Written;
  }

private:
  std::atomic<pid_t> m_Tid{ 0 };
  std::atomic<bool>  m_Done{ false };
  std::atomic<bool>  m_Written{ false };
  bool               m_HeldBack = false;
  std::thread        m_Thread;
};
} // namespace kelvixtest

#endif
