// What `work` says when it runs in a child process of the test (under a limit or another user that the
// test itself must not take on), handed back through a pipe.
#ifndef KELVIX_TESTS_TESTING_CHILDTEXT_H
#define KELVIX_TESTS_TESTING_CHILDTEXT_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace kelvixtest
{
inline std::string
TextOfAChild(const std::function<std::string()> & work)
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
  std::string text;
  char        buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}
} // namespace kelvixtest

#endif
