// The reader program's side of the file roads: the road its arguments name, run as the workstation
// used to run it in its own process, and the result handed over once.
#include "reader/ReaderMain.h"

#include "HandOverMemory.h"
#include "HandOverPolyData.h"
#include "reader/ReaderChannel.h"

#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkReadingProcess.h"
#include "models/PolyDataFiles.h"
#include "wire/ImageDescription.h"
#include "wire/InPlaceReads.h"
#include "wire/ReaderRoads.h"
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <itkMacro.h>
#include <itkMultiThreaderBase.h>

#include <charconv>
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

// A number as roads::Number wrote it: exactly, whatever the locale.
double
Number(const std::string & word)
{
  double     value = 0;
  const auto read = std::from_chars(word.data(), word.data() + word.size(), value);
  if (read.ec != std::errc() || read.ptr != word.data() + word.size())
    Usage("number " + word);
  return value;
}

template<typename TImage>
typename TImage::Pointer
ReadImageInPlace(const std::string &          fileName,
                 const ImagePlugin &          plugin,
                 unsigned int                 threads,
                 itk::Command *               progress,
                 NiftiTransformDisagreement * transforms)
{
  const ScalarFormatReader road = ScalarFormatReaderOfRow(plugin.raw ? 0 : plugin.row);
  HeaderSizeCheck          sizeCheck;
  if (const auto target = plugin.labelsFor)
    sizeCheck = [target, &fileName](const itk::Size<3> & size) {
      if (size != target->size)
        itk::Refuse(LabelsOfAnotherSize(fileName, size, target->viewer, target->size));
    };
  return kelvix::ReadImage<TImage>(fileName,
                                   plugin.raw ? MakeRawImageIO(plugin.rawParameters) : road.io,
                                   threads,
                                   progress,
                                   road.formatName,
                                   transforms,
                                   sizeCheck);
}

// A whole number of `word`, from 0 to `most`.
std::uint64_t
Count(const std::string & word, std::uint64_t most)
{
  std::uint64_t value = 0;
  const auto    read = std::from_chars(word.data(), word.data() + word.size(), value);
  if (read.ec != std::errc() || read.ptr != word.data() + word.size() || value > most)
    Usage("count " + word);
  return value;
}

template<typename TImage>
[[noreturn]] void
ReadImageRoad(std::vector<std::string> words)
{
  // image <kind> <row or raw> <file> <threads> [raw parameters] [labels-for <viewer> <x> <y> <z>]
  ImagePlugin plugin;
  if (words.size() >= 10 && words[words.size() - 5] == roads::LabelsFor)
  {
    ImagePlugin::LabelsTarget target;
    target.viewer = static_cast<int>(Count(words[words.size() - 4], 1000));
    for (unsigned int i = 0; i < 3; ++i)
      target.size[i] = Count(words[words.size() - 3 + i], UINT64_MAX);
    plugin.labelsFor = target;
    words.resize(words.size() - 5);
  }
  const std::string file = words[3];
  if (words[2] == "raw")
  {
    if (words.size() != 13)
      Usage("raw parameters");
    RawParameters raw;
    for (unsigned int i = 0; i < 3; ++i)
    {
      raw.dimensions[i] = Number(words[5 + i]);
      raw.spacing[i] = Number(words[8 + i]);
    }
    raw.componentType = static_cast<itk::IOComponentEnum>(std::strtol(words[11].c_str(), nullptr, 10));
    raw.byteOrderRow = static_cast<int>(std::strtol(words[12].c_str(), nullptr, 10));
    plugin.raw = true;
    plugin.rawParameters = raw;
  }
  else
    plugin.row = static_cast<int>(std::strtol(words[2].c_str(), nullptr, 10));
  NiftiTransformDisagreement transforms;
  const auto image = ReadImageInPlace<TImage>(file, plugin, Threads(words[4]), channel::ProgressCommand(), &transforms);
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

// "--memory <bytes>" and "--cpu <seconds>" before the road.
std::uint64_t
Limit(std::vector<std::string> & words, const char * option)
{
  if (words.size() < 2 || words[0] != option)
    return 0;
  const std::uint64_t value = std::strtoull(words[1].c_str(), nullptr, 10);
  words.erase(words.begin(), words.begin() + 2);
  return value;
}

// The roads of a reading process, in place.
class InPlace : public InPlaceReads
{
public:
  ScalarImageType::Pointer
  Scalar(const std::string & f, const ImagePlugin & p, unsigned int t, itk::Command * c, NiftiTransformDisagreement * n)
    override
  {
    return ReadImageInPlace<ScalarImageType>(f, p, t, c, n);
  }
  ColorImageType::Pointer
  Colour(const std::string & f, const ImagePlugin & p, unsigned int t, itk::Command * c, NiftiTransformDisagreement * n)
    override
  {
    return ReadImageInPlace<ColorImageType>(f, p, t, c, n);
  }
  OverlayImageType::Pointer
  Labels(const std::string & f, const ImagePlugin & p, unsigned int t, itk::Command * c, NiftiTransformDisagreement * n)
    override
  {
    return ReadImageInPlace<OverlayImageType>(f, p, t, c, n);
  }
  TensorImageType::Pointer
  Tensors(const std::string &          f,
          const ImagePlugin &          p,
          unsigned int                 t,
          itk::Command *               c,
          NiftiTransformDisagreement * n) override
  {
    return ReadImageInPlace<TensorImageType>(f, p, t, c, n);
  }
  Vector2DImageType::Pointer
  Planes(const std::string & f, const ImagePlugin & p, unsigned int t, itk::Command * c, NiftiTransformDisagreement * n)
    override
  {
    return ReadImageInPlace<Vector2DImageType>(f, p, t, c, n);
  }
  TensorImageType::Pointer
  TensorVTK(const std::string & f, unsigned int t, itk::Command * c) override
  {
    return kelvix::ReadTensorVTK(f, t, c);
  }
  ScalarImageType::Pointer
  FirstDicomSeries(const std::string & f, unsigned int t, itk::Command * c) override
  {
    return kelvix::ReadFirstDicomSeries(f, t, c);
  }
  DWImagesType::Pointer
  NrrdDWI(const std::string & f, unsigned int t, itk::Command * c) override
  {
    return kelvix::ReadNrrdDWI(f, t, c);
  }
  DWImagesType::Pointer
  DicomDWI(const std::string & f, unsigned int t, itk::Command * c) override
  {
    return kelvix::ReadDicomDWI(f, t, c);
  }
  vtkSmartPointer<vtkPolyData>
  PolyData(const std::string & f) override
  {
    return kelvix::ReadPolyData(f);
  }
  vtkSmartPointer<vtkPolyData>
  Surface(const std::string & f) override
  {
    return kelvix::ReadSurface(f);
  }
};
} // namespace

InPlaceReads &
RoadsInPlace()
{
  static InPlace reads;
  return reads;
}

// What every read would do first, done once in the server, whose readers it forks: a reader then
// begins with the toolkits' plug-ins registered. Nothing here reads a file or starts a thread (a
// reader's toolkit threads are started by the reader, as its work needs them, not as a pool of one
// thread a processor made for every read).
void
PrepareTheServer()
{
  itk::MultiThreaderBase::SetGlobalDefaultThreader(itk::MultiThreaderBase::ThreaderEnum::Platform);
  // The toolkit counts the processors from /proc/cpuinfo the first time it is asked, and keeps the
  // count: asked here, not by every reader.
  itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  itk::ReadingProcess::Contain(
    [](const std::string & file) { channel::Reading(file); }, channel::StepProgress, channel::Noted);
  handover::KeepImagesInTheMemoryFile();
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
}

int
ReaderMain(int argc, char ** argv)
{
  if (argc == 2 && std::string(argv[1]) == "--serve")
  {
    PrepareTheServer();
    return channel::Serve(ReaderMain, argv[0]);
  }
  std::vector<std::string> words(argv + 1, argv + argc);
  const std::uint64_t      memory = Limit(words, "--memory");
  const std::uint64_t      cpu = Limit(words, "--cpu");
  channel::Open(memory, cpu);
  // This process reads one file and ends: a toolkit that ends it ends the read alone, and the files it
  // opens are named as it opens them. (A reader its server forked has this done already.)
  if (!itk::ReadingProcess::IsContained())
  {
    itk::MultiThreaderBase::SetGlobalDefaultThreader(itk::MultiThreaderBase::ThreaderEnum::Platform);
    itk::ReadingProcess::Contain(
      [](const std::string & file) { channel::Reading(file); }, channel::StepProgress, channel::Noted);
    handover::KeepImagesInTheMemoryFile();
  }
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
