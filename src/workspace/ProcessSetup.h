#ifndef KELVIX_WORKSPACE_PROCESSSETUP_H
#define KELVIX_WORKSPACE_PROCESSSETUP_H

// How the file roads set up the toolkit's readers, writers and filters (internal to the library).

#include <itkCommand.h>
#include <itkMultiThreaderBase.h>
#include <itkProcessObject.h>

namespace kelvix
{
namespace detail
{
// `threads` work units, and no more threads than that.
inline void UseThreads(itk::ProcessObject* process, unsigned int threads)
{
  process->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  process->SetNumberOfWorkUnits(threads);
}

// The caller's progress command, when there is one.
inline void Observe(itk::ProcessObject* process, itk::Command* progress)
{
  if (progress)
    process->AddObserver(itk::ProgressEvent(), progress);
}
} // namespace detail
} // namespace kelvix

#endif
