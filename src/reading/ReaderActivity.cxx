#include "ReaderActivity.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace kelvix
{
namespace reading
{
namespace
{
// The state letter of a /proc stat line: after the last ')' of the command name, which may hold any
// character.
char
StateOf(const std::string & stat)
{
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}
} // namespace

ReaderActivity
ReaderActivity::Of(pid_t pid)
{
  ReaderActivity    activity;
  const std::string process = "/proc/" + std::to_string(pid);
  {
    std::ifstream stat(process + "/stat");
    std::string   line;
    if (!std::getline(stat, line))
      return activity;
    activity.seen = true;
    const char state = StateOf(line);
    activity.stopped = state == 'T' || state == 't';
  }
  // Each thread: its state and its time on a processor (schedstat, in nanoseconds).
  if (DIR * tasks = ::opendir((process + "/task").c_str()))
  {
    while (const dirent * task = ::readdir(tasks))
    {
      if (task->d_name[0] == '.')
        continue;
      const std::string thread = process + "/task/" + task->d_name;
      std::ifstream     stat(thread + "/stat");
      std::string       line;
      if (std::getline(stat, line))
        activity.waitingForDisk = activity.waitingForDisk || StateOf(line) == 'D';
      std::ifstream schedstat(thread + "/schedstat");
      std::uint64_t onCpu = 0;
      if (schedstat >> onCpu)
        activity.cpuNanoseconds += onCpu;
    }
    ::closedir(tasks);
  }
  std::ifstream io(process + "/io");
  std::string   field;
  std::uint64_t value = 0;
  while (io >> field >> value)
    if (field == "rchar:")
    {
      activity.bytesRead = value;
      break;
    }
  return activity;
}
} // namespace reading
} // namespace kelvix
