// A child a test signals takes the default action of each signal the test sends it, whatever the
// test's own runner left ignored or blocked: a job a script starts in the background ignores SIGINT
// and SIGQUIT, a runner may block others, and a spawned or forked program keeps all that, so that the
// signal would never arrive and the test would wait for ever.
#ifndef KELVIX_TESTS_TESTING_DEFAULTSIGNALS_H
#define KELVIX_TESTS_TESTING_DEFAULTSIGNALS_H

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

extern char ** environ;

namespace kelvixtest
{
// Starts `argv` (the program's path first) in this environment, with `signals` at their default action
// and no signal blocked; its process id, or -1 (errno says why).
inline pid_t
SpawnWithDefaultSignals(std::vector<std::string> argv, std::initializer_list<int> signals)
{
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  for (const int signal : signals)
    sigaddset(&defaults, signal);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char *> words;
  for (std::string & word : argv)
    words.push_back(word.data());
  words.push_back(nullptr);
  pid_t     pid = -1;
  const int failed = ::posix_spawn(&pid, argv.at(0).c_str(), nullptr, &attributes, words.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0)
  {
    errno = failed;
    return -1;
  }
  return pid;
}

// The same in a child this process forked, before it is signalled (an alarm it sets itself included).
inline void
TakeDefaultSignals(std::initializer_list<int> signals)
{
  sigset_t taken;
  sigemptyset(&taken);
  for (const int signal : signals)
  {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    sigaddset(&taken, signal);
  }
  ::sigprocmask(SIG_UNBLOCK, &taken, nullptr);
}
} // namespace kelvixtest

#endif
