// What `work` says when it runs in a child process of the test (under a limit or another user that the
// test itself must not take on, or where it might block for good), handed back through a pipe.
#ifndef KELVIX_TESTS_TESTING_CHILDTEXT_H
#define KELVIX_TESTS_TESTING_CHILDTEXT_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace kelvixtest
{
// What `work` says in a child, waiting for it no longer than `seconds` (none: as long as it takes). A
// child that has not ended by then is killed, and nothing is returned: the bound is only for a child
// that would block for good, never met by one that works, however busy the machine.
inline std::optional<std::string>
TextOfAChildWithin(const std::function<std::string()> & work, std::optional<int> seconds)
{
  int ends[2];
  if (::pipe(ends) != 0)
    return "no pipe";
  const pid_t child = ::fork();
  if (child == 0)
  {
    ::close(ends[0]);
    const std::string text = work();
    const bool        told = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    std::_Exit(told ? 0 : 1);
  }
  ::close(ends[1]);
  const auto  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds.value_or(0));
  std::string text;
  char        buffer[4096];
  for (;;)
  {
    const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd    end{ ends[0], POLLIN, 0 };
    const int ready = ::poll(&end, 1, seconds ? static_cast<int>(std::max<long long>(left.count(), 0)) : -1);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
    {
      ::kill(child, SIGKILL);
      ::close(ends[0]);
      ::waitpid(child, nullptr, 0);
      return std::nullopt;
    }
    const ssize_t n = ready < 0 ? 0 : ::read(ends[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

inline std::string
TextOfAChild(const std::function<std::string()> & work)
{
  return TextOfAChildWithin(work, std::nullopt).value_or("");
}
} // namespace kelvixtest

#endif
