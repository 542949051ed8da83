// Whether the processes a test had started (readers, their servers, what they started) are gone: the
// tests note them in a file, one process id a line, and wait for them however long a busy machine
// takes to take them down (a minute at most, the bound of a test that fails, not of one that passes).
#ifndef KELVIX_TESTS_TESTING_PROCESSESGONE_H
#define KELVIX_TESTS_TESTING_PROCESSESGONE_H

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace kelvixtest
{
// The process ids `pidFile` names (none when it is missing).
inline std::vector<pid_t>
NotedPids(const std::string & pidFile)
{
  std::vector<pid_t> pids;
  std::ifstream      in(pidFile);
  for (pid_t pid; in >> pid;)
    pids.push_back(pid);
  return pids;
}

// Gone, or dead and waiting for a parent (init) to reap it.
inline bool
ProcessGone(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string   stat;
  if (!std::getline(in, stat))
    return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Whether every one of `pids` goes within a minute.
inline bool
AllGone(const std::vector<pid_t> & pids)
{
  for (int attempt = 0; attempt < 6000; ++attempt)
  {
    bool gone = true;
    for (const pid_t pid : pids)
      gone = gone && ProcessGone(pid);
    if (gone)
      return true;
    ::usleep(10000);
  }
  return false;
}
} // namespace kelvixtest

#endif
