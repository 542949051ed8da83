// How much memory the fibres of a whole-volume run may hold, and how that memory is counted.
#ifndef TractographyMemory_h
#define TractographyMemory_h

#include "tractography/TractographyTypes.h"

#include <cstddef>
#include <string>

namespace kelvix
{
/** The memory the fibres of one whole-volume run may hold, and how the figure was chosen (for the
 * message of a run that needs more). */
struct TractographyMemoryBudget
{
  std::size_t Bytes = 0;
  std::string Source;
};

/** The budget of a run given none: a quarter of the machine's physical memory and, when the process's
 * address space is limited (RLIMIT_AS, `ulimit -v`), no more than half of what it may still take
 * beyond 256 MB for the memory allocator (0 when no more is left). Read anew at every call: the limit
 * and what the process holds change. */
TractographyMemoryBudget
MachineTractographyMemoryBudget();

/** `bytes` when it is not 0, else the machine's budget. */
TractographyMemoryBudget
TractographyMemoryBudgetFor(std::size_t bytes);

/** Bytes a fibre of a run's list holds, as the budget counts them: its points as allocated and its
 * entry in the list, with the list's room to grow. Counted once a fibre, never a point. */
inline std::size_t
FiberBytes(const Fiber & fiber)
{
  return fiber.capacity() * sizeof(FiberPoint) + 2 * sizeof(Fiber);
}

/** A memory size for a message: three significant digits and binary units ("512 MB", "1.5 GB"). */
std::string
MemoryText(std::size_t bytes);

/** What a whole-volume run had done when its fibres passed its budget, or when an allocation failed
 * before (under an address-space limit the allocator may need more room than the budget leaves). */
struct FibresOverBudget
{
  TractographyMemoryBudget Budget;
  bool                     OutOfMemory = false; // an allocation failed within the budget
  std::size_t              BytesHeld = 0;       // by the kept fibres, as the budget counts them
  std::size_t              Fibers = 0;          // kept, the one that passed the budget included
  std::size_t              Points = 0;          // of those fibres
  double                   VolumeTracked = 0;   // share of the voxels walked for seeds, 0 to 1
  float                    StepLength = 0;
  float                    FaThreshold = 0;
  bool                     Connection = false; // seeded from a painted region
};

/** The refusal of such a run: the budget and how it was chosen, how far the run got, and what to
 * change: a longer step, a higher FA threshold or a smaller region. */
std::string
FibresOverBudgetMessage(const FibresOverBudget & run);
} // namespace kelvix

#endif
