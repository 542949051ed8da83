// The workstation's side of the file roads: what to ask the reader program, and the result taken
// from it.
#include "reading/ReadFiles.h"

#include "ReaderImages.h"
#include "ReaderPolyData.h"
#include "ReaderRoads.h"
#include "reading/ReaderProcess.h"

#include "formats/itkReadingProcess.h"
#include "models/PolyDataFiles.h"
#include "workspace/FileNames.h"
#include "workspace/TensorFiles.h"

#include <itkMacro.h>

#include <cstdio>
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
    throw itk::ExceptionObject(
      __FILE__, __LINE__, "Cannot read " + file + ": " + e.what() + " (the file reader failed)", ITK_LOCATION);
  }
}

std::string
Number(double value)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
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
    if (used > static_cast<std::uint32_t>(NiftiTransform::Neither))
      throw std::runtime_error("the reader's result names no transform");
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

// In a reading process (the reader program itself, a fuzz target) the roads read where they are.
bool
ReadHere()
{
  return itk::ReadingProcess::IsContained();
}

std::string
FormatOfRow(int row, const std::string & fileName)
{
  static const char * const names[] = { "",     "MetaImage", "Kretz VOL", "raw",  "JPEG", "PNG",
                                        "TIFF", "DICOM",     "VTK",       "NRRD", "NIfTI" };
  return row >= 1 && row <= 10 ? names[row] : FormatOfFileName(fileName);
}
} // namespace

std::string
FormatOfFileName(const std::string & fileName)
{
  std::string lists[NumberOfScalarFormatExtensions];
  for (unsigned int i = 0; i < NumberOfScalarFormatExtensions; ++i)
    lists[i] = ScalarFormatExtensions[i];
  const int row = FormatRowFromFileName(fileName, lists, NumberOfScalarFormatExtensions);
  if (row >= 0 && row != 2)
    return FormatOfRow(row + 1, fileName);
  if (FileNameMatches(fileName, "*.{hdr,img,hdr.gz,img.gz}"))
    return "NIfTI or Analyze";
  return "image";
}

template<typename TImage>
typename TImage::Pointer
ReadImage(const std::string &          fileName,
          const ImagePlugin &          plugin,
          unsigned int                 threads,
          itk::Command *               progress,
          NiftiTransformDisagreement * transforms)
{
  if (ReadHere())
  {
    const ScalarFormatReader road = ScalarFormatReaderOfRow(plugin.raw ? 0 : plugin.row);
    return kelvix::ReadImage<TImage>(fileName,
                                     plugin.raw ? MakeRawImageIO(plugin.rawParameters) : road.io,
                                     threads,
                                     progress,
                                     road.formatName,
                                     transforms);
  }
  if (transforms)
    *transforms = NiftiTransformDisagreement();
  std::vector<std::string> arguments{ roads::ImageRoad,
                                      roads::KindOf<TImage>(),
                                      plugin.raw ? "raw" : std::to_string(plugin.row),
                                      fileName,
                                      std::to_string(threads) };
  if (plugin.raw)
  {
    const RawParameters & raw = plugin.rawParameters;
    for (double d : raw.dimensions)
      arguments.push_back(Number(d));
    for (double s : raw.spacing)
      arguments.push_back(Number(s));
    arguments.push_back(std::to_string(static_cast<int>(raw.componentType)));
    arguments.push_back(std::to_string(raw.byteOrderRow));
  }
  const ReaderResult result =
    Run(std::move(arguments), fileName, plugin.raw ? "raw" : FormatOfRow(plugin.row, fileName), progress);
  return TakeImage<TImage>(result, fileName, transforms);
}

#define KELVIX_READING_IMAGE(T)                                                                                        \
  template T::Pointer ReadImage<T>(                                                                                    \
    const std::string &, const ImagePlugin &, unsigned int, itk::Command *, NiftiTransformDisagreement *);
KELVIX_READING_IMAGE(ScalarImageType)
KELVIX_READING_IMAGE(ColorImageType)
KELVIX_READING_IMAGE(OverlayImageType)
KELVIX_READING_IMAGE(TensorImageType)
KELVIX_READING_IMAGE(Vector2DImageType)
#undef KELVIX_READING_IMAGE

TensorImageType::Pointer
ReadTensorVTK(const std::string & fileName, unsigned int threads, itk::Command * progress)
{
  if (ReadHere())
    return kelvix::ReadTensorVTK(fileName, threads, progress);
  const ReaderResult result =
    Run({ roads::TensorVTKRoad, fileName, std::to_string(threads) }, fileName, "VTK", progress);
  return TakeImage<TensorImageType>(result, fileName);
}

ScalarImageType::Pointer
ReadFirstDicomSeries(const std::string & folder, unsigned int threads, itk::Command * progress)
{
  if (ReadHere())
    return kelvix::ReadFirstDicomSeries(folder, threads, progress);
  const ReaderResult result =
    Run({ roads::DicomSeriesRoad, folder, std::to_string(threads) }, folder, "DICOM", progress);
  return TakeImage<ScalarImageType>(result, folder);
}

DWImagesType::Pointer
ReadNrrdDWI(const std::string & fileName, unsigned int threads, itk::Command * progress)
{
  if (ReadHere())
    return kelvix::ReadNrrdDWI(fileName, threads, progress);
  return TakeSet(Run({ roads::NrrdDWIRoad, fileName, std::to_string(threads) }, fileName, "NRRD", progress), fileName);
}

DWImagesType::Pointer
ReadDicomDWI(const std::string & folder, unsigned int threads, itk::Command * progress)
{
  if (ReadHere())
    return kelvix::ReadDicomDWI(folder, threads, progress);
  return TakeSet(Run({ roads::DicomDWIRoad, folder, std::to_string(threads) }, folder, "DICOM", progress), folder);
}

vtkSmartPointer<vtkPolyData>
ReadPolyData(const std::string & fileName)
{
  if (ReadHere())
    return kelvix::ReadPolyData(fileName);
  return TakePolyData(Run({ roads::PolyDataRoad, fileName }, fileName, "legacy VTK", nullptr), fileName);
}

vtkSmartPointer<vtkPolyData>
ReadSurface(const std::string & fileName)
{
  if (ReadHere())
    return kelvix::ReadSurface(fileName);
  return TakePolyData(Run({ roads::SurfaceRoad, fileName }, fileName, "legacy VTK", nullptr), fileName);
}
} // namespace reading
} // namespace kelvix
