// The workstation's side of its reader server (internal to the library): the server started once, a
// reader asked of it for each read, a process descriptor of each reader, and how each ended.
#ifndef KELVIX_READING_READERSERVERLINK_H
#define KELVIX_READING_READERSERVERLINK_H

#include "wire/ReaderServerWire.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace kelvix
{
namespace reading
{
// A descriptor closed when it goes.
class Descriptor
{
public:
  explicit Descriptor(int fd = -1)
      : m_Fd(fd)
  {}
  ~Descriptor() { Close(); }
  Descriptor(Descriptor && other) noexcept
      : m_Fd(other.Release())
  {}
  Descriptor &
  operator=(Descriptor && other) noexcept
  {
    if (this != &other)
    {
      Close();
      m_Fd = other.Release();
    }
    return *this;
  }
  int
  Get() const
  {
    return m_Fd;
  }
  int
  Release()
  {
    const int fd = m_Fd;
    m_Fd = -1;
    return fd;
  }
  void
  Close();

private:
  int m_Fd;
};

// A process the workstation may signal: its process descriptor refers to it alone, whatever becomes
// of its number once it has been reaped.
struct ProcessHandle
{
  pid_t      pid = -1;
  Descriptor fd;

  // Whether it has ended (a zombie, or reaped).
  bool
  Ended() const;
  // Sends `signal` to this very process; nothing when it has ended.
  void
  Signal(int signal) const;
};

class ReaderServerLink
{
public:
  ~ReaderServerLink() { Stop(); }

  // Starts `program` as the server unless it serves already. False when it cannot be started (errno
  // says why).
  bool
  Start(const std::string & program);

  // Ends the server and everything in its process group, when it has not been reaped yet.
  void
  Stop();

  // What runs while the workstation waits for its server, at least ten times a second (the window's
  // events: a reader in a disk's uninterruptible wait takes its time to end).
  using Meanwhile = std::function<void()>;

  // A reader for `request` with its descriptors, within `seconds`; none when the server cannot start
  // one (it is then stopped).
  std::optional<ProcessHandle>
  StartReader(const server::Request & request,
              const int (&fds)[server::RequestDescriptors],
              double            seconds,
              const Meanwhile & meanwhile = Meanwhile());

  // How `reader` ended (its wait status) within `seconds`, the rest of its group ended by the server;
  // none when the server said nothing (it is then stopped).
  std::optional<int>
  Ended(pid_t reader, double seconds, const Meanwhile & meanwhile = Meanwhile());

private:
  // The next reply of `kind` (for `pid`, unless -1), skipping what an earlier read left unheard;
  // false when none came within `seconds` or the server went.
  bool
  ReplyOf(char kind, pid_t pid, server::Reply & reply, Descriptor & fd, double seconds, const Meanwhile & meanwhile);

  ProcessHandle m_Server;
  Descriptor    m_Socket;
  std::string   m_Program;
};
} // namespace reading
} // namespace kelvix

#endif
