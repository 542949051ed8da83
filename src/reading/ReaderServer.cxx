// The reader server: the reader program's loaded and initialised image, from which each read forks a
// reader of its own in a millisecond instead of starting a program anew (the toolkits' libraries take
// tens of milliseconds to load). It stays single-threaded and reads no file, so that a fork of it holds
// no lock and inherits nothing of any read.
#include "reading/ReaderChannel.h"

#include "ReaderServerWire.h"
#include "ReaderWire.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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
RunReader(int (*readerMain)(int, char **), const char * program, const server::Request & request, int records, int data)
{
  // Its descriptors at their numbers (the server's socket at 3 goes), nothing else of the server's.
  records = Above(records);
  data = Above(data);
  if (::dup2(records, wire::RecordDescriptor) < 0 || ::dup2(data, wire::DataDescriptor) < 0)
    std::_Exit(2);
  ::close(records);
  ::close(data);
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s)
    std::signal(s, SIG_DFL);
  if (::chdir(request.folder.c_str()) != 0)
    std::_Exit(2);
  std::vector<std::string> words{ program };
  words.insert(words.end(), request.words.begin(), request.words.end());
  std::vector<char *> argv;
  for (std::string & word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  std::_Exit(readerMain(static_cast<int>(words.size()), argv.data()));
}
} // namespace

int
Serve(int (*readerMain)(int, char **), const char * program)
{
  const int socket = wire::RecordDescriptor;
  // Ends with the workstation, and holds nothing of it but its socket and standard streams.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1)
    return 0;
  ::close_range(4, ~0u, 0);
  std::signal(SIGPIPE, SIG_IGN);
  for (;;)
  {
    int             fds[2] = { -1, -1 };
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
      RunReader(readerMain, program, request, fds[0], fds[1]);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    if (reader < 0)
    {
      server::SendStarted(socket, -1, errno);
      continue;
    }
    // The reader's group is its own from its first instruction, whichever of the two runs first.
    ::setpgid(reader, reader);
    server::SendStarted(socket, reader, 0);
    int status = 0;
    while (::waitpid(reader, &status, 0) < 0 && errno == EINTR)
    {}
    server::SendEnded(socket, reader, status);
  }
}
} // namespace channel
} // namespace reading
} // namespace kelvix
