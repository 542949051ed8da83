#ifndef KELVIX_FRAME_CONSOLEFILESSUPPORT_H
#define KELVIX_FRAME_CONSOLEFILESSUPPORT_H

// Helpers shared by the controller's file roads (internal to the frame library).

#include "frame/BralokToolConsole.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "widgets/OperationGuard.h"

#include <itkMultiThreaderBase.h>

#include <string>

namespace kelvix
{
namespace files
{
inline std::string FileNamePart(const std::string& path)
{
  std::string name;
  BralokToolConsole::str_nombre(path.c_str(), name);
  return name;
}

inline std::string DirectoryPart(const std::string& path)
{
  std::string folder;
  BralokToolConsole::directorio(path.c_str(), folder);
  return folder;
}

// Runs `work` and turns the toolkit's exception into an alert with its description; false then.
template <typename TWork>
bool Guarded(TWork&& work)
{
  try
  {
    work();
    return true;
  }
  catch (const itk::ExceptionObject& e)
  {
    ShowAlert(e.GetDescription());
  }
  return false;
}

inline void UseThreads(itk::ProcessObject* process, unsigned int threads)
{
  process->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  process->SetNumberOfWorkUnits(threads);
}

// MetaIO reports data shorter than its header declares only on standard error, and the toolkit then
// returns the allocated but unwritten buffer as if the read had succeeded. For uncompressed MetaImage
// files this raises the toolkit's exception before anything is allocated. Other files pass.
void CheckMetaImageDataSize(const std::string& fileName, itk::ImageIOBase* io);

// Reads `fileName` with the workstation's reader (plug-in `io`, or the registry's when null), with the
// console's progress observer and thread count. Null, after an alert, when the read fails.
template <typename TImage>
typename TImage::Pointer ReadImage(BralokToolConsole& console, const std::string& fileName,
                                   itk::ImageIOBase* io = nullptr)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  if (!Guarded([&] { CheckMetaImageDataSize(fileName, io); }))
    return nullptr;
  auto reader = itk::KelvixImageFileReader<TImage>::New();
  UseThreads(reader, console.ThreadCount());
  if (io)
    reader->SetImageIO(io);
  reader->SetFileName(fileName);
  reader->AddObserver(itk::ProgressEvent(), console.MakeProgressCommand());
  if (!Guarded([&] { reader->Update(); }))
    return nullptr;
  typename TImage::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  return image;
}
} // namespace files
} // namespace kelvix

#endif
