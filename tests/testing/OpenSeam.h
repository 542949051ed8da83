// A seam at the n-th open of a file, by any process (the reader program's too), made of fanotify's
// permission events: the open waits while another program's write of the file in place (InPlaceWrite)
// lands or is held back by a read's lease, then goes on. So a test reaches every moment a library
// reads a file again, inside the library's own open, without a hook in the code read. Needs the right
// to watch a file system's opens (CAP_SYS_ADMIN); Ready() says why not where it is missing.
#ifndef KELVIX_TESTS_TESTING_OPENSEAM_H
#define KELVIX_TESTS_TESTING_OPENSEAM_H

#include "InPlaceWrite.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace kelvixtest
{
class OpenSeam
{
public:
  // At the `n`-th open of `file` from now on (the writer's own opens not counted), `bytes` are written
  // over it in place, their times put back where asked.
  OpenSeam(const std::string & file, const std::string & bytes, int n, bool timesBack = false)
      : m_File(file)
      , m_Bytes(bytes)
      , m_N(n)
      , m_TimesBack(timesBack)
  {
    m_Fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_REPORT_TID, O_RDONLY | O_LARGEFILE);
    if (m_Fd < 0 || ::fanotify_mark(m_Fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0)
    {
      m_Why = std::string("fanotify's permission events cannot be had here: ") + std::strerror(errno);
      return;
    }
    m_Handler = std::thread([this] { this->Handle(); });
  }
  ~OpenSeam() { this->Finish(); }
  OpenSeam(const OpenSeam &) = delete;
  OpenSeam &
  operator=(const OpenSeam &) = delete;

  // Empty where the seam is set; otherwise why it cannot be.
  const std::string &
  Why() const
  {
    return m_Why;
  }

  // Ends the seam once the read is over: whether the n-th open came (the write was then made, and has
  // landed now, after the read let go of the file), and whether it waited on a lease meanwhile.
  bool
  Finish()
  {
    // The writer is past its own open by the time the n-th open goes on: the handler can stop first.
    m_Stop = true;
    if (m_Handler.joinable())
      m_Handler.join();
    if (m_Seam.joinable())
      m_Seam.join();
    if (m_Write)
      m_Write->Finish();
    if (m_Fd >= 0)
      ::close(m_Fd);
    m_Fd = -1;
    return m_Fired;
  }

  bool
  HeldBack() const
  {
    return m_Write && m_Write->HeldBack();
  }

private:
  void
  Allow(int fd)
  {
    const fanotify_response        response{ fd, FAN_ALLOW };
    [[maybe_unused]] const ssize_t n = ::write(m_Fd, &response, sizeof response);
    ::close(fd);
  }

  void
  Handle()
  {
    alignas(fanotify_event_metadata) char buffer[4096];
    int                                   seen = 0;
    while (!m_Stop)
    {
      pollfd events{ m_Fd, POLLIN, 0 };
      if (::poll(&events, 1, 20) <= 0)
        continue;
      ssize_t n = ::read(m_Fd, buffer, sizeof buffer);
      if (n <= 0)
        continue;
      for (auto * event = reinterpret_cast<fanotify_event_metadata *>(buffer); FAN_EVENT_OK(event, n);
           event = FAN_EVENT_NEXT(event, n))
      {
        if (event->fd < 0)
          continue;
        if (!(event->mask & FAN_OPEN_PERM) || event->pid == m_Writer.load() || ++seen != m_N)
        {
          this->Allow(event->fd);
          continue;
        }
        // The n-th open waits while the write lands or is held back, on a thread of its own, so that
        // this one goes on allowing the writer's open.
        m_Fired = true;
        m_Seam = std::thread([this, fd = event->fd] {
          m_Write = std::make_unique<InPlaceWrite>(m_File, m_Bytes, m_TimesBack, &m_Writer);
          this->Allow(fd);
        });
      }
    }
  }

  std::string                   m_File, m_Bytes, m_Why;
  int                           m_N;
  bool                          m_TimesBack;
  int                           m_Fd = -1;
  std::atomic<bool>             m_Stop{ false };
  std::atomic<bool>             m_Fired{ false };
  std::atomic<pid_t>            m_Writer{ -1 };
  std::unique_ptr<InPlaceWrite> m_Write;
  std::thread                   m_Seam, m_Handler;
};
} // namespace kelvixtest

#endif
