#ifndef KELVIX_WORKSPACE_PROCESSSETUP_H
#define KELVIX_WORKSPACE_PROCESSSETUP_H

// How the file roads set up the toolkit's readers, writers and filters (internal to the library).

#include <itkCommand.h>
#include <itkImageIOBase.h>
#include <itkMultiThreaderBase.h>
#include <itkProcessObject.h>

#include <string>

namespace kelvix
{
namespace detail
{
// `threads` work units, and no more threads than that.
inline void
UseThreads(itk::ProcessObject * process, unsigned int threads)
{
  process->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  process->SetNumberOfWorkUnits(threads);
}

// The caller's progress command, when there is one.
inline void
Observe(itk::ProcessObject * process, itk::Command * progress)
{
  if (progress)
    process->AddObserver(itk::ProgressEvent(), progress);
}
// The description of a read that failed with the toolkit's `detail`: "<path> is not a <format> file,
// or it is damaged: " when the plug-in does not recognise the file, "Cannot read <path>: " otherwise.
std::string
ReadFailure(const std::string & fileName,
            itk::ImageIOBase *  plugin,
            const std::string & formatName,
            const std::string & detail);
} // namespace detail
} // namespace kelvix

#endif
