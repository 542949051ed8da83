// A test program's temporary folder, removed however the program ends: see
// RunInATemporaryFolderOfItsOwn. POSIX and the standard library only.
#ifndef KELVIX_TESTS_TESTING_OWNTEMPORARYFOLDER_H
#define KELVIX_TESTS_TESTING_OWNTEMPORARYFOLDER_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kelvixtest
{
namespace detail
{
struct OwnTemporaryFolder
{
  std::string folder;
  pid_t       owner = -1; // the test program's process; the processes its cases fork are not it
  int         ask = -1;   // a byte written here asks the remover to remove the folder now
  int         done = -1;  // and one comes back here when it has
};

inline OwnTemporaryFolder &
OwnTemporaryFolderOf()
{
  static OwnTemporaryFolder own;
  return own;
}

// Waits, in a process of its own, until every holder of the pipe's writing end is gone (the program and
// any process it forked that still holds it), then removes `folder`. Asked by a byte on that pipe, it
// removes the folder at once and answers on `answer`, and still waits: a forked process may yet write.
[[noreturn]] inline void
RemoveOnceTheProgramIsGone(int reading, int answer, const std::string & folder)
{
  for (;;)
  {
    char          byte;
    const ssize_t got = ::read(reading, &byte, 1);
    if (got < 0 && errno == EINTR)
      continue;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (got != 1)
      std::_Exit(0);
    while (::write(answer, &byte, 1) < 0 && errno == EINTR)
    {}
  }
}

// A signal that would end the program has the folder removed first, then ends it as it would have:
// ctest ends the programs it runs by SIGTERM when it is itself stopped, and a run is cut short by
// SIGINT or SIGHUP; without this the folder would outlive the program by as long as the remover takes
// to wake. Only calls that are safe in a handler: the removal itself is the remover's.
inline void
RemoveTheFolderBeforeEnding(int signal)
{
  const int                  kept = errno;
  const OwnTemporaryFolder & own = OwnTemporaryFolderOf();
  if (::getpid() == own.owner)
  {
    char byte = 1;
    if (::write(own.ask, &byte, 1) == 1)
      while (::read(own.done, &byte, 1) < 0 && errno == EINTR)
      {}
  }
  // Restored to the default on entry (SA_RESETHAND); delivered once the handler returns.
  ::raise(signal);
  errno = kept;
}
} // namespace detail

// A test program ended by a signal runs no destructor, so the scratch folders of the cases under way
// would stay in the temporary folder; and ctest's timeout ends a test program with SIGKILL together with
// every process it started, which nothing can pass on or catch. The program therefore runs with a
// temporary folder (TMPDIR) of its own, made here, which a process outside its tree removes once the
// program is gone, however it went: a process started in a session of its own, whose parent has left
// (so that no kill of the program's tree or of its process group reaches it), and which waits for the
// end of a pipe the program alone holds open (the processes the program forks hold it too; a program it
// starts does not). A program that ends well removes the folder itself first (RemoveOwnTemporaryFolder),
// and one ended by a signal it can catch has it removed before it ends (RemoveTheFolderBeforeEnding),
// so that nothing is left when it has gone. Where no folder, pipe or process can be made, the program
// runs in the temporary folder it was given.
inline void
RunInATemporaryFolderOfItsOwn()
{
  std::error_code error;
  const auto      temp = std::filesystem::temp_directory_path(error);
  std::string     folder = (temp / "kelvix-tests-XXXXXX").string();
  if (error || ::mkdtemp(&folder[0]) == nullptr)
    return;
  // Others may pass through, as through the temporary folder, to the cases that run a program as
  // another user.
  ::chmod(folder.c_str(), 0711);
  int ends[2], answers[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
  {
    ::rmdir(folder.c_str());
    return;
  }
  if (::pipe2(answers, O_CLOEXEC) != 0)
  {
    ::close(ends[0]);
    ::close(ends[1]);
    ::rmdir(folder.c_str());
    return;
  }
  const pid_t between = ::fork();
  if (between == 0)
  {
    ::close(ends[1]);
    ::close(answers[0]);
    if (::fork() == 0)
    {
      ::setsid();
      // Nothing sent to the program's group or terminal ends it before its work.
      for (const int signal : { SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE })
        std::signal(signal, SIG_IGN);
      detail::RemoveOnceTheProgramIsGone(ends[0], answers[1], folder);
    }
    std::_Exit(0);
  }
  ::close(ends[0]);
  ::close(answers[1]);
  if (between < 0)
  {
    ::close(ends[1]);
    ::close(answers[0]);
    ::rmdir(folder.c_str());
    return;
  }
  while (::waitpid(between, nullptr, 0) < 0 && errno == EINTR)
  {}
  // The writing end stays open for as long as the program lives.
  detail::OwnTemporaryFolderOf() = { folder, ::getpid(), ends[1], answers[0] };
  ::setenv("TMPDIR", folder.c_str(), 1);
  // Only where the signal would end the program: one it was started ignoring (a background job's
  // SIGINT) stays ignored.
  for (const int signal : { SIGTERM, SIGINT, SIGHUP, SIGQUIT })
  {
    struct sigaction now = {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO))
      continue;
    struct sigaction removing = {};
    removing.sa_handler = detail::RemoveTheFolderBeforeEnding;
    removing.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&removing.sa_mask);
    ::sigaction(signal, &removing, nullptr);
  }
}

// Removes the program's own temporary folder now, in the program (not in a process its cases forked).
inline void
RemoveOwnTemporaryFolder()
{
  const detail::OwnTemporaryFolder & own = detail::OwnTemporaryFolderOf();
  if (own.folder.empty() || own.owner != ::getpid())
    return;
  std::error_code error;
  std::filesystem::remove_all(own.folder, error);
}
} // namespace kelvixtest

#endif
