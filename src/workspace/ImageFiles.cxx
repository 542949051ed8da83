#include "workspace/ImageFiles.h"

#include "workspace/FileNames.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"

#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImageFileWriter.h>
#include <itkImageSeriesReader.h>
#include <itkMetaImageIO.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkMultiThreaderBase.h>
#include <itkOrientImageFilter.h>
#include <itkRawImageIO.h>
#include <metaImage.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace kelvix
{
namespace
{
void UseThreads(itk::ProcessObject* process, unsigned int threads)
{
  process->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  process->SetNumberOfWorkUnits(threads);
}

void Observe(itk::ProcessObject* process, itk::Command* progress)
{
  if (progress)
    process->AddObserver(itk::ProgressEvent(), progress);
}

// printf-style text of any length.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
  const int   n = std::snprintf(nullptr, 0, format, args...);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
  if (n > 0)
    std::snprintf(&text[0], text.size() + 1, format, args...);
  return text;
}
} // namespace

void CheckMetaImageDataSize(const std::string& fileName, itk::ImageIOBase* io)
{
  const bool metaName = FileNameMatches(fileName, "*.{mha,mhd}");
  if (io ? dynamic_cast<itk::MetaImageIO*>(io) == nullptr : !metaName)
    return;
  auto meta = itk::MetaImageIO::New();
  meta->SetFileName(fileName);
  meta->ReadImageInformation(); // an unreadable header raises here
  MetaImage*        header = meta->GetMetaImagePointer();
  const std::string data = header->ElementDataFileName();
  if (header->CompressedData() || data.empty() || data == "LIST" || data.find('%') != std::string::npos)
    return; // compressed and multi-file data are left to the toolkit
  namespace fs = std::filesystem;
  std::uintmax_t  available = 0;
  std::error_code error;
  if (data == "LOCAL")
  {
    // The data follow the header line that names them.
    std::ifstream  in(fileName, std::ios::binary);
    std::string    line;
    std::uintmax_t headerBytes = 0;
    while (std::getline(in, line))
    {
      headerBytes += line.size() + 1;
      if (line.compare(0, 15, "ElementDataFile") == 0)
        break;
    }
    const std::uintmax_t size = fs::file_size(fileName, error);
    available = !error && size > headerBytes ? size - headerBytes : 0;
  }
  else
  {
    const fs::path dataPath = fs::path(data).is_absolute() ? fs::path(data) : fs::path(fileName).parent_path() / data;
    available = fs::file_size(dataPath, error);
    if (error)
      return; // the toolkit reports a missing data file itself
  }
  const auto declared = static_cast<std::uintmax_t>(meta->GetImageSizeInBytes());
  if (available < declared)
    itkGenericExceptionMacro(<< "The voxel data of " << fileName << " are shorter than its header declares ("
                             << available << " of " << declared << " bytes)");
}

template <typename TImage>
typename TImage::Pointer ReadImage(const std::string& fileName, itk::ImageIOBase* io, unsigned int threads,
                                   itk::Command* progress)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  CheckMetaImageDataSize(fileName, io);
  auto reader = itk::KelvixImageFileReader<TImage>::New();
  UseThreads(reader, threads);
  if (io)
    reader->SetImageIO(io);
  reader->SetFileName(fileName);
  Observe(reader, progress);
  reader->Update();
  typename TImage::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  return image;
}

template ScalarImageType::Pointer ReadImage<ScalarImageType>(const std::string&, itk::ImageIOBase*, unsigned int,
                                                               itk::Command*);
template ColorImageType::Pointer ReadImage<ColorImageType>(const std::string&, itk::ImageIOBase*, unsigned int,
                                                             itk::Command*);
template OverlayImageType::Pointer ReadImage<OverlayImageType>(const std::string&, itk::ImageIOBase*, unsigned int,
                                                                 itk::Command*);
template TensorImageType::Pointer ReadImage<TensorImageType>(const std::string&, itk::ImageIOBase*, unsigned int,
                                                               itk::Command*);
template Vector2DImageType::Pointer ReadImage<Vector2DImageType>(const std::string&, itk::ImageIOBase*,
                                                                   unsigned int, itk::Command*);

std::optional<itk::IOComponentEnum> RawComponentTypeOfRow(int row)
{
  using C = itk::IOComponentEnum;
  static const C kTypes[] = { C::UCHAR, C::CHAR, C::USHORT, C::SHORT, C::FLOAT, C::DOUBLE };
  if (row >= 1 && row <= 6)
    return kTypes[row - 1];
  return std::nullopt;
}

itk::ImageIOBase::Pointer MakeRawImageIO(const RawParameters& parameters)
{
  auto io = itk::RawImageIO<float, 3>::New();
  io->SetFileDimensionality(3);
  for (unsigned i = 0; i < 3; ++i)
  {
    const double d = parameters.dimensions[i];
    io->SetDimensions(i, d > 0 ? static_cast<unsigned int>(d) : 0u);
    const double s = parameters.spacing[i];
    io->SetSpacing(i, s > 0 ? s : 1.0);
  }
  io->SetComponentType(parameters.componentType);
  if (parameters.byteOrderRow == 1)
    io->SetByteOrderToLittleEndian();
  else
    io->SetByteOrderToBigEndian();
  return io;
}

ScalarImageType::Pointer ReadFirstDicomSeries(const std::string& folder, unsigned int threads,
                                              itk::Command* progress)
{
  std::cout << "\nThe directory: \n\n" << folder << "\n\nContains the following DICOM Series: \n\n";
  auto names = itk::GDCMSeriesFileNames::New();
  names->SetRecursive(false);
  names->SetUseSeriesDetails(true);
  names->SetDirectory(folder);
  const auto& uids = names->GetSeriesUIDs();
  for (const auto& uid : uids)
    std::cout << uid << '\n';
  std::cout << "\n\nNow reading series: \n\n" << (uids.empty() ? std::string() : uids.front()) << '\n';
  const auto fileNames = uids.empty() ? std::vector<std::string>() : names->GetFileNames(uids.front());
  std::cout << "\n\n";

  auto reader = itk::ImageSeriesReader<ScalarImageType>::New();
  UseThreads(reader, threads);
  reader->SetImageIO(itk::GDCMImageIO::New());
  reader->SetFileNames(fileNames);
  Observe(reader, progress);
  reader->Update();
  ScalarImageType::Pointer image = reader->GetOutput();
  image->DisconnectPipeline();
  return image;
}

ScalarImageType::Pointer OrientImage(ScalarImageType* image, int code)
{
  using O = itk::SpatialOrientation::ValidCoordinateOrientationFlags;
  auto filter = itk::OrientImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetInput(image);
  filter->SetUseImageDirection(true);
  if (code == 0)
    filter->SetDesiredCoordinateOrientation(O::ITK_COORDINATE_ORIENTATION_AIL);
  else if (code == 1)
    filter->SetDesiredCoordinateOrientation(O::ITK_COORDINATE_ORIENTATION_LIP);
  else if (code == 2)
    filter->SetDesiredCoordinateOrientation(O::ITK_COORDINATE_ORIENTATION_RPI);
  filter->Update();
  ScalarImageType::Pointer oriented = filter->GetOutput();
  oriented->DisconnectPipeline();
  return oriented;
}

template <typename TImage>
void WriteImage(const TImage* image, const std::string& fileName)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetFileName(fileName);
  if (image)
    writer->SetInput(image);
  writer->Update();
}

template void WriteImage<ScalarImageType>(const ScalarImageType*, const std::string&);
template void WriteImage<OverlayImageType>(const OverlayImageType*, const std::string&);
template void WriteImage<TensorImageType>(const TensorImageType*, const std::string&);

bool CopyLabelsIntoOverlay(OverlayImageType* overlay, const ScalarImageType* shown, const OverlayImageType* labels)
{
  if (!overlay || !shown || !labels ||
      shown->GetLargestPossibleRegion().GetSize() != labels->GetLargestPossibleRegion().GetSize())
    return false;
  overlay->SetRegions(shown->GetLargestPossibleRegion());
  overlay->Allocate();
  const std::size_t n = overlay->GetBufferedRegion().GetNumberOfPixels();
  std::copy_n(labels->GetBufferPointer(), n, overlay->GetBufferPointer());
  overlay->Modified();
  return true;
}

ImageDescription DescribeImage(const ScalarImageType* image)
{
  ImageDescription description;
  const auto&      d = image->GetDirection();
  auto f = [&](unsigned r, unsigned c) { return static_cast<double>(static_cast<float>(d[r][c])); };
  description.orientation = Format("Orientation \n %f, %f, %f \n %f %f %f \n %f %f %f", f(0, 0), f(0, 1), f(0, 2),
                                   f(1, 0), f(1, 1), f(1, 2), f(2, 0), f(2, 1), f(2, 2));
  const auto& o = image->GetOrigin();
  description.origin = Format("Origin %f, %f, %f", static_cast<double>(static_cast<float>(o[0])),
                              static_cast<double>(static_cast<float>(o[1])),
                              static_cast<double>(static_cast<float>(o[2])));
  auto calculator = itk::MinimumMaximumImageCalculator<ScalarImageType>::New();
  calculator->SetImage(image);
  calculator->Compute();
  description.minimum = calculator->GetMinimum();
  description.maximum = calculator->GetMaximum();
  description.range = Format("Min %f, Max %f", static_cast<double>(description.minimum),
                             static_cast<double>(description.maximum));
  return description;
}
} // namespace kelvix
