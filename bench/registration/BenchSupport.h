// Peak-memory probes and fixtures shared by the registration benchmarks.
#ifndef BenchSupport_h
#define BenchSupport_h

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace regbench
{
// Resets the process's peak resident size to its current size (Linux 4.0 and later).
inline void
ResetPeakMemory()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A line of /proc/self/status in megabytes ("VmHWM" peak, "VmRSS" current).
inline double
StatusMegabytes(const std::string & key)
{
  std::ifstream status("/proc/self/status");
  std::string   line;
  while (std::getline(status, line))
  {
    if (line.rfind(key + ":", 0) == 0)
    {
      return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
  }
  return 0.0;
}
// CPU seconds of all the process's threads so far (user and system): less sensitive than the wall
// time to other programs sharing the machine.
inline double
ProcessCpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}
} // namespace regbench

#endif
