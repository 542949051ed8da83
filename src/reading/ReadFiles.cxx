// The workstation's side of the file roads: what to ask the reader program, and the result taken
// from it.
#include "reading/ReadFiles.h"

#include "TakeImage.h"
#include "TakePolyData.h"

#include "formats/itkReadingProcess.h"
#include "reading/ReaderProcess.h"
#include "wire/ReaderRoads.h"

#include <itkMacro.h>

#include <stdexcept>

namespace kelvix
{
namespace reading
{
namespace
{
// A result that does not hold what it says is the reader's fault, not the file's: said as such.
template<typename TWork>
auto
Taken(const std::string & file, TWork && work)
{
  try
  {
    return work();
  }
  catch (const std::runtime_error & e)
  {
    TellResultRefused();
    throw itk::ExceptionObject(
      __FILE__, __LINE__, "Cannot read " + file + ": " + e.what() + " (the file reader failed)", ITK_LOCATION);
  }
}

ReaderResult
Run(std::vector<std::string> arguments, const std::string & file, const std::string & format, itk::Command * progress)
{
  ReaderRequest request;
  request.arguments = std::move(arguments);
  request.file = file;
  request.format = format;
  request.inputBytes = InputBytes(file);
  request.progress = progress;
  return RunReader(request);
}

template<typename TImage>
typename TImage::Pointer
TakeImage(const ReaderResult & result, const std::string & file, NiftiTransformDisagreement * transforms = nullptr)
{
  return Taken(file, [&] {
    wire::Reader in(result.description.data(), result.description.size());
    auto         image = images::GetImage<TImage>(in, result.data);
    const auto   used = in.Get<std::uint32_t>();
    std::string  message = in.GetText();
    if (used > static_cast<std::uint32_t>(NiftiTransform::Neither) || !in.AtEnd())
      throw std::runtime_error("the reader's result holds more than an image");
    if (transforms)
    {
      transforms->used = static_cast<NiftiTransform>(used);
      transforms->message = std::move(message);
    }
    return image;
  });
}

DWImagesType::Pointer
TakeSet(const ReaderResult & result, const std::string & file)
{
  return Taken(file, [&] {
    wire::Reader in(result.description.data(), result.description.size());
    auto         set = images::GetImage<DWImagesType>(in, result.data);
    roads::GetSetBookkeeping(in, *set);
    if (!in.AtEnd())
      throw std::runtime_error("the reader's result holds more than a DWI set");
    return set;
  });
}

vtkSmartPointer<vtkPolyData>
TakePolyData(const ReaderResult & result, const std::string & file)
{
  return Taken(file, [&] {
    if (!result.data)
      throw std::runtime_error("the reader handed no poly data over");
    return TakeHandedOverPolyData(result.description, *result.data);
  });
}

InPlaceReads *&
InPlaceRoads()
{
  static InPlaceReads * reads = nullptr;
  return reads;
}

// In a reading process (the reader program itself, a fuzz target) the roads read where they are.
InPlaceReads *
ReadHere(const std::string & file)
{
  if (!itk::ReadingProcess::IsContained())
    return nullptr;
  if (!InPlaceRoads())
    throw itk::ExceptionObject(
      __FILE__, __LINE__, "Cannot read " + file + ": this reading process has no roads to read it", ITK_LOCATION);
  return InPlaceRoads();
}

template<typename TImage>
typename TImage::Pointer
ReadImageHere(InPlaceReads &               here,
              const std::string &          fileName,
              const ImagePlugin &          plugin,
              unsigned int                 threads,
              itk::Command *               progress,
              NiftiTransformDisagreement * transforms)
{
  if constexpr (std::is_same_v<TImage, ScalarImageType>)
    return here.Scalar(fileName, plugin, threads, progress, transforms);
  else if constexpr (std::is_same_v<TImage, ColorImageType>)
    return here.Colour(fileName, plugin, threads, progress, transforms);
  else if constexpr (std::is_same_v<TImage, OverlayImageType>)
    return here.Labels(fileName, plugin, threads, progress, transforms);
  else if constexpr (std::is_same_v<TImage, TensorImageType>)
    return here.Tensors(fileName, plugin, threads, progress, transforms);
  else
    return here.Planes(fileName, plugin, threads, progress, transforms);
}
} // namespace

void
ReadInPlaceWith(InPlaceReads * reads)
{
  InPlaceRoads() = reads;
}

template<typename TImage>
typename TImage::Pointer
ReadImageThroughReader(const std::string &          fileName,
                       const ImagePlugin &          plugin,
                       unsigned int                 threads,
                       itk::Command *               progress,
                       NiftiTransformDisagreement * transforms)
{
  if (InPlaceReads * here = ReadHere(fileName))
    return ReadImageHere<TImage>(*here, fileName, plugin, threads, progress, transforms);
  if (transforms)
    *transforms = NiftiTransformDisagreement();
  std::vector<std::string> arguments{ roads::ImageRoad,
                                      roads::KindOf<TImage>(),
                                      plugin.raw ? "raw" : std::to_string(plugin.row),
                                      fileName,
                                      std::to_string(threads) };
  if (plugin.raw)
  {
    // Exactly as typed, whatever the locale of either process.
    const RawParameters & raw = plugin.rawParameters;
    for (double d : raw.dimensions)
      arguments.push_back(roads::Number(d));
    for (double s : raw.spacing)
      arguments.push_back(roads::Number(s));
    arguments.push_back(std::to_string(static_cast<int>(raw.componentType)));
    arguments.push_back(std::to_string(raw.byteOrderRow));
  }
  if (plugin.labelsFor)
  {
    arguments.push_back(roads::LabelsFor);
    arguments.push_back(std::to_string(plugin.labelsFor->viewer));
    for (const auto s : plugin.labelsFor->size)
      arguments.push_back(std::to_string(s));
  }
  const char *       row = plugin.raw ? "raw" : roads::FormatOfRow(plugin.row);
  const ReaderResult result =
    Run(std::move(arguments), fileName, row ? row : roads::FormatOfFileName(fileName), progress);
  return TakeImage<TImage>(result, fileName, transforms);
}

#define KELVIX_READING_IMAGE(T)                                                                                        \
  template T::Pointer ReadImageThroughReader<T>(                                                                       \
    const std::string &, const ImagePlugin &, unsigned int, itk::Command *, NiftiTransformDisagreement *);
KELVIX_READING_IMAGE(ScalarImageType)
KELVIX_READING_IMAGE(ColorImageType)
KELVIX_READING_IMAGE(OverlayImageType)
KELVIX_READING_IMAGE(TensorImageType)
KELVIX_READING_IMAGE(Vector2DImageType)
#undef KELVIX_READING_IMAGE

TensorImageType::Pointer
ReadTensorVTKThroughReader(const std::string & fileName, unsigned int threads, itk::Command * progress)
{
  if (InPlaceReads * here = ReadHere(fileName))
    return here->TensorVTK(fileName, threads, progress);
  // The road's reader is the workstation's own tensor VTK plug-in, not VTK's: a failure is named after it.
  const ReaderResult result =
    Run({ roads::TensorVTKRoad, fileName, std::to_string(threads) }, fileName, "tensor VTK", progress);
  return TakeImage<TensorImageType>(result, fileName);
}

ScalarImageType::Pointer
ReadFirstDicomSeriesThroughReader(const std::string & folder, unsigned int threads, itk::Command * progress)
{
  if (InPlaceReads * here = ReadHere(folder))
    return here->FirstDicomSeries(folder, threads, progress);
  const ReaderResult result =
    Run({ roads::DicomSeriesRoad, folder, std::to_string(threads) }, folder, "DICOM", progress);
  return TakeImage<ScalarImageType>(result, folder);
}

DWImagesType::Pointer
ReadNrrdDWIThroughReader(const std::string & fileName, unsigned int threads, itk::Command * progress)
{
  if (InPlaceReads * here = ReadHere(fileName))
    return here->NrrdDWI(fileName, threads, progress);
  return TakeSet(Run({ roads::NrrdDWIRoad, fileName, std::to_string(threads) }, fileName, "NRRD", progress), fileName);
}

DWImagesType::Pointer
ReadDicomDWIThroughReader(const std::string & folder, unsigned int threads, itk::Command * progress)
{
  if (InPlaceReads * here = ReadHere(folder))
    return here->DicomDWI(folder, threads, progress);
  return TakeSet(Run({ roads::DicomDWIRoad, folder, std::to_string(threads) }, folder, "DICOM", progress), folder);
}

vtkSmartPointer<vtkPolyData>
ReadPolyDataThroughReader(const std::string & fileName)
{
  if (InPlaceReads * here = ReadHere(fileName))
    return here->PolyData(fileName);
  return TakePolyData(Run({ roads::PolyDataRoad, fileName }, fileName, "legacy VTK", nullptr), fileName);
}

vtkSmartPointer<vtkPolyData>
ReadSurfaceThroughReader(const std::string & fileName)
{
  if (InPlaceReads * here = ReadHere(fileName))
    return here->Surface(fileName);
  return TakePolyData(Run({ roads::SurfaceRoad, fileName }, fileName, "legacy VTK", nullptr), fileName);
}
} // namespace reading
} // namespace kelvix
