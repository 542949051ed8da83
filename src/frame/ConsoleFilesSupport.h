#ifndef KELVIX_FRAME_CONSOLEFILESSUPPORT_H
#define KELVIX_FRAME_CONSOLEFILESSUPPORT_H

// Helpers shared by the controller's file roads (internal to the frame library).

#include "frame/BralokToolConsole.h"

#include "reading/ReadFiles.h"
#include "widgets/OperationGuard.h"
#include "workspace/ImageFiles.h"
#include "formats/NiftiTransforms.h"

#include <itkMacro.h>

#include <string>

namespace kelvix
{
namespace files
{
const char * const ChooserTitle = "Image Filename";

// Runs `work` and turns the toolkit's exception into an alert with its description; false then.
template<typename TWork>
bool
Guarded(TWork && work)
{
  try
  {
    work();
    return true;
  }
  catch (const itk::ExceptionObject & e)
  {
    ShowAlert(e.GetDescription());
  }
  return false;
}

// Reads `fileName` in the reader program with `plugin`, the console's progress observer and thread
// count. Null, after an alert, when the read fails.
template<typename TImage>
typename TImage::Pointer
ReadImageThroughReader(BralokToolConsole &          console,
                       const std::string &          fileName,
                       const reading::ImagePlugin & plugin = reading::ImagePlugin::Registry())
{
  typename TImage::Pointer   image;
  NiftiTransformDisagreement transforms;
  Guarded([&] {
    image = reading::ReadImageThroughReader<TImage>(
      fileName, plugin, console.ThreadCount(), console.MakeProgressCommand(), &transforms);
  });
  if (image)
    console.NoteNiftiTransforms(fileName, transforms);
  return image;
}
} // namespace files
} // namespace kelvix

#endif
