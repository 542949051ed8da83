#ifndef KELVIX_WORKSPACE_PROCESSSETUP_H
#define KELVIX_WORKSPACE_PROCESSSETUP_H

// How the file roads set up the toolkit's readers, writers and filters (internal to the library).

#include "formats/NiftiChecks.h"

#include "workspace/ImageFiles.h"
#include "formats/NiftiHeader.h"

#include "formats/itkKelvixRefusal.h"

#include <itkCommand.h>
#include <itkMacro.h>
#include <itkImageIOBase.h>
#include <itkMultiThreaderBase.h>
#include <itkProcessObject.h>

#include <optional>
#include <string>

namespace kelvix
{
namespace detail
{
// A file road's refusal: the toolkit's exception, with the file and the cause in the user's words.
using itk::Refuse;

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
// CheckImageFile's checks, with the header of a NIfTI file as they read it and where its voxels are
// (none for other files). The geometry the reader will give an image of `dimension` axes passes the
// workspace's rule (workspace/ImageGeometry.h) before any voxel data are measured or read.
struct CheckedImageFile
{
  itk::ImageIOBase::Pointer     plugin;
  std::optional<NiftiHeader>    nifti;
  std::optional<NiftiVoxelData> niftiVoxels;
};
CheckedImageFile
CheckImageFile(const std::string &     fileName,
               itk::ImageIOBase *      io,
               bool                    singleVolume,
               const std::string &     formatName,
               unsigned int            dimension = 3,
               const HeaderSizeCheck & sizeCheck = HeaderSizeCheck());

// The toolkit's description of a failure without the class and object address it begins with, nor
// any other object address, and with MetaIO's leftover system error replaced by what failed.
std::string
ToolkitDetail(std::string description);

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
