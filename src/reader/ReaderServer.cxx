// The reader server: the reader program's loaded and initialised image, from which each read forks a
// reader of its own in a millisecond instead of starting a program anew (the toolkits' libraries take
// tens of milliseconds to load). It stays single-threaded and reads no file, so that a fork of it holds
// no lock and inherits nothing of any read. It is the only process that waits for its readers, so it is
// the only one that may signal a reader's group: while a reader has not been reaped, its process id
// and group cannot be anyone else's.
#include "reader/ReaderChannel.h"

#include "wire/ReaderServerWire.h"
#include "wire/ReaderWire.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace channel
{
namespace
{
// Moves `fd` above the numbers a reader gets its descriptors at.
int
Above(int fd)
{
  const int moved = ::fcntl(fd, F_DUPFD, 10);
  ::close(fd);
  return moved;
}

[[noreturn]] void
RunReader(int (*readerMain)(int, char **),
          const char *            program,
          const server::Request & request,
          const int (&fds)[server::RequestDescriptors],
          pid_t server)
{
  // Ends when the server ends, however it ends (the server has one thread, so its death is the
  // thread's); a server gone before this line is seen by the parent that is left.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != server)
    std::_Exit(2);
  // Its descriptors at their numbers (the server's socket at 3 goes), nothing else of the server's.
  const int records = Above(fds[0]);
  const int data = Above(fds[1]);
  const int folder = Above(fds[2]);
  if (records < 0 || data < 0 || folder < 0 || ::dup2(records, wire::RecordDescriptor) < 0 ||
      ::dup2(data, wire::DataDescriptor) < 0)
    std::_Exit(2);
  ::close(records);
  ::close(data);
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s)
    std::signal(s, SIG_DFL);
  // The workstation's working folder, by descriptor: still entered when it has been removed, so that a
  // file named from elsewhere reads as it would in the workstation.
  if (::fchdir(folder) != 0)
    std::_Exit(2);
  ::close(folder);
  std::vector<std::string> words{ program };
  words.insert(words.end(), request.words.begin(), request.words.end());
  std::vector<char *> argv;
  for (std::string & word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  std::_Exit(readerMain(static_cast<int>(words.size()), argv.data()));
}

// Ends what is left of the group of `reader` and reaps the reader; its wait status. The reader has
// not been reaped yet, so its group id is still its own.
int
EndAndReap(pid_t reader)
{
  ::kill(-reader, SIGKILL);
  int status = 0;
  while (::waitpid(reader, &status, 0) < 0 && errno == EINTR)
  {}
  return status;
}

// Waits for `reader` to end, or for the workstation to go; true when the workstation went. The socket
// is watched for its other end closing only: the workstation asks for one read at a time.
bool
WorkstationGoneBefore(pid_t reader, int readerFd, int socket)
{
  siginfo_t info{};
  if (readerFd < 0)
  {
    // No process descriptors (a kernel before 5.3): the reader's end alone is waited for.
    while (::waitid(P_PID, static_cast<id_t>(reader), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
    {}
    return false;
  }
  for (;;)
  {
    pollfd    wanted[2] = { { readerFd, POLLIN, 0 }, { socket, POLLRDHUP, 0 } };
    const int ready = ::poll(wanted, 2, -1);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      return true;
    if (wanted[1].revents & (POLLRDHUP | POLLHUP | POLLERR))
      return true;
    // Ended: a zombie now, reaped by EndAndReap.
    if (wanted[0].revents && ::waitid(P_PID, static_cast<id_t>(reader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == reader)
      return false;
  }
}
} // namespace

int
Serve(int (*readerMain)(int, char **), const char * program)
{
  const int socket = wire::RecordDescriptor;
  // Holds nothing of the workstation but its socket and standard streams. It ends when the workstation
  // does, however it ends: the workstation's end of the socket closes then.
  ::close_range(4, ~0u, 0);
  std::signal(SIGPIPE, SIG_IGN);
  const pid_t self = ::getpid();
  for (;;)
  {
    int             fds[server::RequestDescriptors] = { -1, -1, -1 };
    server::Request request;
    const int       got = server::Receive(socket, request, fds);
    if (got == 0)
      return 0; // the workstation has gone
    if (got < 0)
      continue;
    const pid_t reader = ::fork();
    if (reader == 0)
    {
      ::close(socket);
      RunReader(readerMain, program, request, fds, self);
    }
    for (const int fd : fds)
      ::close(fd);
    if (reader < 0)
    {
      server::SendStarted(socket, -1, errno, -1);
      continue;
    }
    // The reader's group is its own from its first instruction, whichever of the two runs first.
    ::setpgid(reader, reader);
    // A descriptor of this very process for the workstation, which may then end it at any time without
    // ever signalling another: the reader is not reaped before the workstation hears of its end.
    const int readerFd = static_cast<int>(::syscall(SYS_pidfd_open, reader, 0));
    server::SendStarted(socket, reader, 0, readerFd);
    const bool gone = WorkstationGoneBefore(reader, readerFd, socket);
    if (readerFd >= 0)
      ::close(readerFd);
    const int status = EndAndReap(reader);
    if (gone)
      return 0;
    server::SendEnded(socket, reader, status);
  }
}
} // namespace channel
} // namespace reading
} // namespace kelvix
