// A test program's temporary folder, removed however the program ends: see
// RunInATemporaryFolderOfItsOwn. POSIX and the standard library only.
#ifndef KELVIX_TESTS_TESTING_OWNTEMPORARYFOLDER_H
#define KELVIX_TESTS_TESTING_OWNTEMPORARYFOLDER_H

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kelvixtest
{
namespace detail
{
inline pid_t programProcess = -1;

inline void
PassOn(int signal)
{
  ::kill(programProcess, signal);
}
} // namespace detail

// A test program ended by a signal (ctest's timeout, a run cut short) runs no destructor, so the
// scratch folders of the cases under way would stay in the temporary folder. The program therefore
// runs on in a child whose temporary folder (TMPDIR) is a folder of its own, made here; this process
// passes on the signals that end a run, and once the child is gone, however it went, removes that
// folder and leaves as the child did. Returns in the child (or alone, where no folder or child can be
// made).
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
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  detail::programProcess = ::fork();
  if (detail::programProcess < 0)
  {
    ::rmdir(folder.c_str());
    return;
  }
  if (detail::programProcess == 0)
  {
    // Killed with this process, where nothing can be passed on (SIGKILL).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      std::_Exit(1);
    ::setenv("TMPDIR", folder.c_str(), 1);
    return;
  }
  // A signal the run left ignored (SIGINT of a background job) stays ignored, as the child has it.
  for (const int signal : { SIGTERM, SIGINT, SIGHUP, SIGQUIT })
  {
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN)
      continue;
    struct sigaction pass = {};
    pass.sa_handler = detail::PassOn;
    sigemptyset(&pass.sa_mask);
    ::sigaction(signal, &pass, nullptr);
  }
  int status = 0;
  while (::waitpid(detail::programProcess, &status, 0) < 0 && errno == EINTR)
  {}
  std::filesystem::remove_all(folder, error);
  if (WIFSIGNALED(status))
  {
    const int signal = WTERMSIG(status);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
  }
  std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}
} // namespace kelvixtest

#endif
