#ifndef KELVIX_WORKSPACE_READIMAGE_HXX
#define KELVIX_WORKSPACE_READIMAGE_HXX

// The definition of kelvix::ReadImage, internal to the workspace library: two sources instantiate it
// for the workspace's pixel types, so that the reader instantiations compile in parallel.

#include "workspace/ImageFiles.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"

#include <itkMultiThreaderBase.h>

namespace kelvix
{
namespace reading
{
inline void UseThreads(itk::ProcessObject* process, unsigned int threads)
{
  process->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  process->SetNumberOfWorkUnits(threads);
}

inline void Observe(itk::ProcessObject* process, itk::Command* progress)
{
  if (progress)
    process->AddObserver(itk::ProgressEvent(), progress);
}
} // namespace reading

template <typename TImage>
typename TImage::Pointer ReadImage(const std::string& fileName, itk::ImageIOBase* io, unsigned int threads,
                                   itk::Command* progress)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  CheckMetaImageDataSize(fileName, io);
  auto reader = itk::KelvixImageFileReader<TImage>::New();
  reading::UseThreads(reader, threads);
  if (io)
    reader->SetImageIO(io);
  reader->SetFileName(fileName);
  reading::Observe(reader, progress);
  reader->Update();
  typename TImage::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  return image;
}
} // namespace kelvix

#endif
