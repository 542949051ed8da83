// The reader program's side of the file roads: the road its arguments name, run as the workstation
// used to run it in its own process, and the result handed over once.
#include "reading/ReadFiles.h"

#include "HandOverMemory.h"
#include "ReaderImages.h"
#include "ReaderPolyData.h"
#include "ReaderRoads.h"
#include "reading/ReaderChannel.h"

#include "formats/itkReadingProcess.h"
#include "models/PolyDataFiles.h"
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <itkMacro.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace
{
// The voxels of `image` into the memory file, its description (and what follows) to the workstation.
template<typename TImage>
void
HandOverImage(const TImage & image, wire::Writer & description)
{
  // The voxels lie in the memory file already when the image was made here; otherwise they are copied.
  const std::uint64_t             bytes = image.GetBufferedRegion().GetNumberOfPixels() * images::VoxelBytes(image);
  std::optional<handover::Region> region = handover::RegionAt(image.GetBufferPointer());
  if (!region || region->bytes < bytes)
  {
    region = handover::Reserve(bytes);
    channel::WriteData(region->offset, image.GetBufferPointer(), bytes);
  }
  images::PutImage(description, image, region->offset);
}

template<typename TImage>
[[noreturn]] void
HandOver(const TImage & image, const NiftiTransformDisagreement & transforms = NiftiTransformDisagreement())
{
  wire::Writer description;
  HandOverImage(image, description);
  description.Put<std::uint32_t>(static_cast<std::uint32_t>(transforms.used)).PutText(transforms.message);
  channel::Done(description.Bytes());
}

[[noreturn]] void
HandOver(const DWImagesType & set)
{
  wire::Writer description;
  HandOverImage(set, description);
  roads::PutSetBookkeeping(description, set);
  channel::Done(description.Bytes());
}

[[noreturn]] void
HandOver(vtkPolyData * data)
{
  channel::Done(HandOverPolyData(data));
}

[[noreturn]] void
Usage(const std::string & why)
{
  channel::Refuse("The file reader was asked wrongly (" + why + ")");
}

unsigned int
Threads(const std::string & word)
{
  const long n = std::strtol(word.c_str(), nullptr, 10);
  return n > 0 ? static_cast<unsigned int>(n) : 1u;
}

template<typename TImage>
[[noreturn]] void
ReadImageRoad(const std::vector<std::string> & words)
{
  // image <kind> <row or raw> <file> <threads> [raw parameters]
  const std::string &       file = words[3];
  itk::ImageIOBase::Pointer io;
  std::string               formatName;
  if (words[2] == "raw")
  {
    if (words.size() != 13)
      Usage("raw parameters");
    RawParameters raw;
    for (unsigned int i = 0; i < 3; ++i)
    {
      raw.dimensions[i] = std::strtod(words[5 + i].c_str(), nullptr);
      raw.spacing[i] = std::strtod(words[8 + i].c_str(), nullptr);
    }
    raw.componentType = static_cast<itk::IOComponentEnum>(std::strtol(words[11].c_str(), nullptr, 10));
    raw.byteOrderRow = static_cast<int>(std::strtol(words[12].c_str(), nullptr, 10));
    io = MakeRawImageIO(raw);
  }
  else
  {
    const ScalarFormatReader road =
      ScalarFormatReaderOfRow(static_cast<int>(std::strtol(words[2].c_str(), nullptr, 10)));
    io = road.io;
    formatName = road.formatName;
  }
  NiftiTransformDisagreement transforms;
  const auto                 image =
    kelvix::ReadImage<TImage>(file, io, Threads(words[4]), channel::ProgressCommand(), formatName, &transforms);
  HandOver(*image, transforms);
}

[[noreturn]] void
Road(const std::vector<std::string> & words)
{
  if (words.empty())
    Usage("no road");
  const std::string & road = words[0];
  if (road == roads::ImageRoad)
  {
    if (words.size() < 5)
      Usage("image road");
    channel::Reading(words[3]);
    const std::string & kind = words[1];
    if (kind == roads::KindOf<ScalarImageType>())
      ReadImageRoad<ScalarImageType>(words);
    if (kind == roads::KindOf<ColorImageType>())
      ReadImageRoad<ColorImageType>(words);
    if (kind == roads::KindOf<OverlayImageType>())
      ReadImageRoad<OverlayImageType>(words);
    if (kind == roads::KindOf<TensorImageType>())
      ReadImageRoad<TensorImageType>(words);
    if (kind == roads::KindOf<Vector2DImageType>())
      ReadImageRoad<Vector2DImageType>(words);
    Usage("image kind " + kind);
  }
  if (words.size() < 2)
    Usage(road + " road");
  const std::string & file = words[1];
  channel::Reading(file);
  if (road == roads::PolyDataRoad)
    HandOver(kelvix::ReadPolyData(file).GetPointer());
  if (road == roads::SurfaceRoad)
    HandOver(kelvix::ReadSurface(file).GetPointer());
  if (words.size() < 3)
    Usage(road + " road");
  const unsigned int threads = Threads(words[2]);
  const auto         progress = channel::ProgressCommand();
  if (road == roads::TensorVTKRoad)
    HandOver(*kelvix::ReadTensorVTK(file, threads, progress));
  if (road == roads::DicomSeriesRoad)
    HandOver(*kelvix::ReadFirstDicomSeries(file, threads, progress));
  if (road == roads::NrrdDWIRoad)
    HandOver(*kelvix::ReadNrrdDWI(file, threads, progress));
  if (road == roads::DicomDWIRoad)
    HandOver(*kelvix::ReadDicomDWI(file, threads, progress));
  Usage("road " + road);
}
} // namespace

int
ReaderMain(int argc, char ** argv)
{
  if (argc == 2 && std::string(argv[1]) == "--serve")
    return channel::Serve(ReaderMain, argv[0]);
  std::vector<std::string> words(argv + 1, argv + argc);
  std::uint64_t            memory = 0;
  if (words.size() >= 2 && words[0] == "--memory")
  {
    memory = std::strtoull(words[1].c_str(), nullptr, 10);
    words.erase(words.begin(), words.begin() + 2);
  }
  channel::Open(memory);
  // This process reads one file and ends: a toolkit that ends it ends the read alone, and the files it
  // opens are named as it opens them.
  itk::ReadingProcess::Contain([](const std::string & file) { channel::Reading(file); });
  handover::KeepImagesInTheMemoryFile();
  const std::string file = words.size() > 3 && words[0] == roads::ImageRoad ? words[3]
                           : words.size() > 1                               ? words[1]
                                                                            : "";
  try
  {
    Road(words);
  }
  catch (const itk::ExceptionObject & e)
  {
    channel::Refuse(e.GetDescription());
  }
  catch (const std::bad_alloc &)
  {
    // Said already (the memory record): the workstation names the bound.
    std::_Exit(1);
  }
  catch (const std::exception & e)
  {
    channel::Refuse("Cannot read " + file + ": " + e.what());
  }
}
} // namespace reading
} // namespace kelvix
