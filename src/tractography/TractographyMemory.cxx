#include "tractography/TractographyMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace kelvix
{
namespace
{
std::size_t
PageSize()
{
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// 0 when the system does not say.
std::size_t
PhysicalMemory()
{
  const long pages = sysconf(_SC_PHYS_PAGES);
  return pages > 0 ? static_cast<std::size_t>(pages) * PageSize() : 0;
}

// The address space the process holds now (its virtual size), 0 when it cannot be read.
std::size_t
AddressSpaceHeld()
{
  std::ifstream statm("/proc/self/statm");
  std::size_t   pages = 0;
  statm >> pages;
  return statm ? pages * PageSize() : 0;
}

// Besides the run, the bundles a selection builds from its fibres, the view's tubes, the workspace's
// volumes and the other programs need memory: a run may take a quarter of the machine's.
constexpr std::size_t ShareOfPhysicalMemory = 4;
// Under an address-space limit the allocator needs room of its own: it maps the memory of the worker
// threads in heaps of 64 MB, 128 MB while it opens one, whatever they hold. A run may take half of
// what is left beyond that room. (A thread that opens a heap when less is left fails to allocate,
// and the run stops as it does at its budget.)
constexpr std::size_t AllocatorRoom = std::size_t(256) << 20;
constexpr std::size_t ShareOfAddressSpaceLeft = 2;

// "0.4%", "12%": a tenth of a percent below 10, whole percents above.
std::string
PercentText(double share)
{
  const double       percent = std::max(0.1, 100.0 * share);
  std::ostringstream text;
  text << std::fixed << std::setprecision(percent < 10.0 ? 1 : 0) << percent << '%';
  return text.str();
}
} // namespace

TractographyMemoryBudget
MachineTractographyMemoryBudget()
{
  TractographyMemoryBudget budget;
  const std::size_t        physical = PhysicalMemory();
  if (physical > 0)
  {
    budget.Bytes = physical / ShareOfPhysicalMemory;
    budget.Source = "a quarter of this machine's " + MemoryText(physical) + " of memory";
  }
  else
  {
    budget.Bytes = std::size_t(1) << 30;
    budget.Source = "the machine's memory is not known";
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
  {
    const std::size_t cap = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t held = AddressSpaceHeld();
    const std::size_t left = cap > held ? cap - held : 0;
    const std::size_t share = left > AllocatorRoom ? (left - AllocatorRoom) / ShareOfAddressSpaceLeft : 0;
    if (share < budget.Bytes)
    {
      budget.Bytes = share;
      budget.Source = "half of the " + MemoryText(left) + " of address space the program may still take under its " +
                      MemoryText(cap) + " limit (ulimit -v), beyond " + MemoryText(AllocatorRoom) +
                      " for the memory allocator";
    }
  }
  return budget;
}

TractographyMemoryBudget
TractographyMemoryBudgetFor(std::size_t bytes)
{
  if (bytes == 0)
  {
    return MachineTractographyMemoryBudget();
  }
  TractographyMemoryBudget budget;
  budget.Bytes = bytes;
  budget.Source = "as set for the run";
  return budget;
}

std::string
MemoryText(std::size_t bytes)
{
  static const char * const units[] = { "bytes", "KB", "MB", "GB", "TB" };
  double                    value = static_cast<double>(bytes);
  std::size_t               unit = 0;
  // 1000 of a unit already reads as the next one, as 3 significant digits show it.
  while (value >= 999.5 && unit + 1 < std::size(units))
  {
    value /= 1024.0;
    ++unit;
  }
  std::ostringstream text;
  text.precision(3);
  text << value << ' ' << units[unit];
  return text.str();
}

std::string
FibresOverBudgetMessage(const FibresOverBudget & run)
{
  std::ostringstream m;
  m << (run.Connection ? "Tractography from the painted regions" : "Whole-volume tractography") << " stopped: ";
  if (run.OutOfMemory)
  {
    m << "the program ran out of memory when its fibres held " << MemoryText(run.BytesHeld) << ", within the "
      << MemoryText(run.Budget.Bytes) << " a run may hold here: ";
  }
  else
  {
    m << "its fibres would take more than " << MemoryText(run.Budget.Bytes) << ", the memory a run may hold here: ";
  }
  m << run.Budget.Source << ". The " << run.Fibers << " fibres kept from the first " << PercentText(run.VolumeTracked)
    << " of the volume average " << (run.Fibers > 0 ? run.Points / run.Fibers : 0) << " points. Raise Step Length ("
    << run.StepLength << " mm now) or FA threshold (" << run.FaThreshold << " now), or "
    << (run.Connection ? "paint a smaller seed region" : "track a smaller region: paint it and press \"Tractography\"")
    << ". Nothing was kept";
  return m.str();
}
} // namespace kelvix
