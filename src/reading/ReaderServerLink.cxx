#include "ReaderServerLink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char ** environ;

namespace kelvix
{
namespace reading
{
namespace
{
// The C library's own wrappers lack C linkage in its C++ header (glibc 2.36): the system calls.
int
PidfdOpen(pid_t pid)
{
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int
PidfdSendSignal(int fd, int signal)
{
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// The workstation's environment with the C library told to give the server's heap (and so each
// reader's, forked from it) pages of 2 MB where the kernel lets a program ask for them: a reader's
// heap is new memory on every read, and its first touch of each 4 KB page costs a fault, which on a
// virtual machine costs more than the read's own work (a read of fibres into 60 MB: 0.9 s against 0.3 s). The
// user's own tunables stay; where the kernel gives no such pages nothing changes.
std::vector<std::string>
ServerEnvironment()
{
  static const std::string tunable = "glibc.malloc.hugetlb=1";
  std::vector<std::string> environment;
  bool                     tuned = false;
  for (char ** e = environ; e && *e; ++e)
  {
    std::string entry = *e;
    if (entry.rfind("GLIBC_TUNABLES=", 0) == 0)
    {
      if (entry.find("glibc.malloc.hugetlb=") == std::string::npos)
        entry += (entry.size() > 15 ? ":" : "") + tunable;
      tuned = true;
    }
    environment.push_back(std::move(entry));
  }
  if (!tuned)
    environment.push_back("GLIBC_TUNABLES=" + tunable);
  return environment;
}
} // namespace

void
Descriptor::Close()
{
  if (m_Fd >= 0)
    ::close(m_Fd);
  m_Fd = -1;
}

bool
ProcessHandle::Ended() const
{
  if (fd.Get() < 0)
    return true;
  pollfd wanted{ fd.Get(), POLLIN, 0 };
  return ::poll(&wanted, 1, 0) != 0;
}

void
ProcessHandle::Signal(int signal) const
{
  if (fd.Get() >= 0)
    PidfdSendSignal(fd.Get(), signal);
}

bool
ReaderServerLink::Start(const std::string & program)
{
  if (m_Socket.Get() >= 0 && program == m_Program && !m_Server.Ended())
    return true;
  Stop();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return false;
  Descriptor mine(ends[0]);
  Descriptor theirs(ends[1]);
  // The server gets its socket at 3, nothing to read on its input, a process group of its own and
  // the default handling of every signal.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.Get(), wire::RecordDescriptor);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::string              serve = "--serve";
  std::string              name = program;
  std::vector<char *>      argv{ name.data(), serve.data(), nullptr };
  std::vector<std::string> environment = ServerEnvironment();
  std::vector<char *>      envp;
  for (std::string & entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t     pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0)
  {
    errno = spawned;
    return false;
  }
  // The workstation is the server's parent and has not waited for it: the number is the server's.
  m_Server.pid = pid;
  m_Server.fd = Descriptor(PidfdOpen(pid));
  m_Socket = std::move(mine);
  m_Program = program;
  return true;
}

void
ReaderServerLink::Stop()
{
  // Without its socket the server ends by itself, and ends the reader it runs.
  m_Socket.Close();
  if (m_Server.pid > 0)
  {
    // Not reaped yet (alive, or a zombie): its group id is still its own, and whatever of its group is
    // left (a program that is no server may have started others) goes with it.
    siginfo_t info{};
    if (m_Server.fd.Get() >= 0 &&
        ::waitid(P_PIDFD, static_cast<id_t>(m_Server.fd.Get()), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
      ::kill(-m_Server.pid, SIGKILL);
    m_Server.Signal(SIGKILL);
    if (m_Server.fd.Get() >= 0)
      while (::waitid(P_PIDFD, static_cast<id_t>(m_Server.fd.Get()), &info, WEXITED) < 0 && errno == EINTR)
      {}
  }
  m_Server.pid = -1;
  m_Server.fd.Close();
  m_Program.clear();
}

std::optional<ProcessHandle>
ReaderServerLink::StartReader(const server::Request & request,
                              const int (&fds)[server::RequestDescriptors],
                              double            seconds,
                              const Meanwhile & meanwhile)
{
  server::Reply reply;
  Descriptor    readerFd;
  // A server that has gone (its socket says so at once) is told by its missing answer.
  if (m_Socket.Get() < 0 || !server::Send(m_Socket.Get(), request, fds) ||
      !ReplyOf('S', -1, reply, readerFd, seconds, meanwhile) || reply.pid <= 0)
  {
    Stop();
    return std::nullopt;
  }
  ProcessHandle reader;
  reader.pid = reply.pid;
  reader.fd = std::move(readerFd);
  return reader;
}

std::optional<int>
ReaderServerLink::Ended(pid_t reader, double seconds, const Meanwhile & meanwhile)
{
  server::Reply reply;
  Descriptor    none;
  if (!ReplyOf('W', reader, reply, none, seconds, meanwhile))
  {
    Stop();
    return std::nullopt;
  }
  return reply.value;
}

bool
ReaderServerLink::ReplyOf(char              kind,
                          pid_t             pid,
                          server::Reply &   reply,
                          Descriptor &      fd,
                          double            seconds,
                          const Meanwhile & meanwhile)
{
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;)
  {
    // The server's end is seen at once: its socket, or its process descriptor.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left < 0 || m_Socket.Get() < 0)
      return false;
    pollfd    wanted[2] = { { m_Socket.Get(), POLLIN, 0 }, { m_Server.fd.Get(), POLLIN, 0 } };
    const int ready = ::poll(
      wanted, m_Server.fd.Get() >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, meanwhile ? 100 : 1000)));
    if (ready < 0 && errno != EINTR)
      return false;
    if (ready <= 0)
    {
      if (meanwhile)
        meanwhile();
      continue;
    }
    if (!(wanted[0].revents & POLLIN))
      return false; // the server has ended, or its socket failed
    int got = -1;
    if (!server::ReceiveReply(m_Socket.Get(), reply, got, 0))
      return false;
    Descriptor received(got);
    if (reply.kind == kind && (pid < 0 || reply.pid == pid))
    {
      fd = std::move(received);
      return true;
    }
  }
}
} // namespace reading
} // namespace kelvix
