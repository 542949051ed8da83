// Loops over independent items on the toolkit's worker threads.
#ifndef kelvix_tractography_Parallel_h
#define kelvix_tractography_Parallel_h

#include "itkMultiThreaderBase.h"

#include <functional>

namespace kelvix
{
/** Calls body(i) for i in [0, n) on `threads` work units (0: the toolkit's default count). Each
 * item writes only its own results, so the outcome does not depend on the thread count. */
inline void
ParallelFor(itk::SizeValueType n, unsigned int threads, const std::function<void(itk::SizeValueType)> & body)
{
  if (n == 0)
  {
    return;
  }
  auto               threader = itk::MultiThreaderBase::New();
  const unsigned int units = threads > 0 ? threads : itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  threader->SetMaximumNumberOfThreads(units);
  threader->SetNumberOfWorkUnits(units);
  threader->ParallelizeArray(0, n, body, nullptr);
}
} // namespace kelvix

#endif
