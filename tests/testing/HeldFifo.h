// A named pipe that a test holds open at both ends, with bytes waiting in it, for the tests of readers
// that must refuse a pipe before reading from it: with a writer there, opening it never waits, blocking
// or not, and a reader that reads no more than the bytes waiting (the test picks bytes that end any
// read of them) never waits either. A reader that regresses then reads what is there, and the test
// fails on what it got instead of hanging, with no clock involved. The holder also watches the pipe
// for opens (inotify), so that a test can tell a reader that never opened it from one that opened it
// and let it be: the kernel reports each open as it happens, before the open returns.
#ifndef KELVIX_TESTS_TESTING_HELDFIFO_H
#define KELVIX_TESTS_TESTING_HELDFIFO_H

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kelvixtest
{
class HeldFifo
{
public:
  // Makes the pipe `path` and writes `bytes` into it (no more than a pipe holds, 64 KiB).
  HeldFifo(const std::string & path, const std::string & bytes)
  {
    // Read and write at once: Linux opens a pipe so without waiting for another end.
    if (::mkfifo(path.c_str(), 0600) != 0 || (m_Fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0 ||
        ::write(m_Fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot make the pipe " + path);
    // Watched once the holder has opened it: every open from here on is another's.
    if ((m_Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0 ||
        ::inotify_add_watch(m_Watch, path.c_str(), IN_OPEN) < 0)
      throw std::runtime_error("cannot watch the pipe " + path);
  }
  ~HeldFifo()
  {
    if (m_Fd >= 0)
      ::close(m_Fd);
    if (m_Watch >= 0)
      ::close(m_Watch);
  }
  HeldFifo(const HeldFifo &) = delete;
  HeldFifo &
  operator=(const HeldFifo &) = delete;

  // The bytes still waiting in the pipe: all that were written when nothing has read from it.
  std::size_t
  Waiting() const
  {
    int waiting = -1;
    return ::ioctl(m_Fd, FIONREAD, &waiting) == 0 && waiting >= 0 ? static_cast<std::size_t>(waiting) : 0;
  }

  // Whether anything but the holder has opened the pipe (for reading or writing, blocking or not)
  // since it was made.
  bool
  Opened() const
  {
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(m_Watch, events, sizeof events)) > 0;)
      for (const char * e = events; e < events + got;
           e += sizeof(inotify_event) + reinterpret_cast<const inotify_event *>(e)->len)
        m_Opened = m_Opened || (reinterpret_cast<const inotify_event *>(e)->mask & IN_OPEN) != 0;
    return m_Opened;
  }

private:
  int          m_Fd = -1;
  int          m_Watch = -1;
  mutable bool m_Opened = false;
};
} // namespace kelvixtest

#endif
