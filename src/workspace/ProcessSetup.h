#ifndef KELVIX_WORKSPACE_PROCESSSETUP_H
#define KELVIX_WORKSPACE_PROCESSSETUP_H

// How the file roads set up the toolkit's readers, writers and filters (internal to the library).

#include "workspace/NiftiHeader.h"

#include <itkCommand.h>
#include <itkImageIOBase.h>
#include <itkMultiThreaderBase.h>
#include <itkProcessObject.h>

#include <optional>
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
// CheckImageFile's checks, with the header of a NIfTI file as they read it (none for other files).
struct CheckedImageFile
{
  itk::ImageIOBase::Pointer  plugin;
  std::optional<NiftiHeader> nifti;
};
CheckedImageFile
CheckImageFile(const std::string & fileName, itk::ImageIOBase * io, bool singleVolume, const std::string & formatName);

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
