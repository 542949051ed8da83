// DICOM series, reorientation, writing, overlays and the image description.
#include "workspace/ImageFiles.h"
#include "workspace/ImageGeometry.h"

#include "ProcessSetup.h"

#include "formats/itkDICOMSeriesReader.h"
#include "formats/itkDICOMSliceCheck.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkKelvixNiftiImageIO.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkKelvixTIFFImageIO.h"

#include <itkGDCMImageIO.h>
#include <itkImageFileWriter.h>
#include <itkJPEGImageIO.h>
#include <itkMetaImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
#include <itkPNGImageIO.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkOrientImageFilter.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <iostream>

namespace kelvix
{

namespace
{
// printf-style text of any length.
template<typename... Args>
std::string
Format(const char * format, Args... args)
{
  // Called with a null buffer and size 0, snprintf writes nothing and returns the length the text
  // would have; a negative return (an encoding error) leaves the text empty.
  const int   n = std::snprintf(nullptr, 0, format, args...);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
  // A std::string keeps room for a terminating null past its size, so this second call may write n
  // characters plus the null into text.size() + 1 bytes.
  if (n > 0)
    std::snprintf(&text[0], text.size() + 1, format, args...);
  return text;
}
} // namespace

// Turns a row number into the reader for that row: a plug-in made here, or only a format's name.
// Rows 0 and 3, negative rows and rows above 10 fall to the default, a reader built with no
// arguments.
ScalarFormatReader
ScalarFormatReaderOfRow(int row)
{
  switch (row)
  {
    case 1:
      return { itk::MetaImageIO::New() };
    case 2:
      // The Kretz VOL and VTK rows carry no plug-in, only the name of the format.
      return { nullptr, "Kretz VOL" };
    case 4:
      return { itk::JPEGImageIO::New() };
    case 5:
      return { itk::PNGImageIO::New() };
    case 6:
      return { itk::KelvixTIFFImageIO::New() };
    case 7:
      return { itk::GDCMImageIO::New() };
    case 8:
      return { nullptr, "VTK" };
    case 9:
      return { itk::NrrdImageIO::New() };
    case 10:
      return { itk::KelvixNiftiImageIO::New() };
    default:
      return {};
  }
}

namespace
{
// ReadFirstDicomSeries, but for the rule that its files stay the same while they are read.
ScalarImageType::Pointer
ReadFirstDicomSeriesOf(const std::string & folder, unsigned int threads, itk::Command * progress)
{
  // The error_code form does not throw: a path that cannot be examined is refused as not found,
  // like a missing folder.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    itk::Refuse("Folder not found: " + folder);
  // The check lists the folder once and orders its first series as the toolkit's series file-name
  // generator would; every file is checked before, as a single file would be, and the series' slices
  // must lie at distinct positions. The read takes that list: a slice gone by then is named.
  const itk::DICOMSliceCheck::Folder dicom =
    itk::DICOMSliceCheck::CheckFolder(folder, true, itk::DICOMSliceCheck::SeriesOrder::ByPosition);
  // The listing goes to standard output before any check on the series, so it is printed even when
  // the folder is then refused for holding none.
  std::cout << "\nThe directory: \n\n" << folder << "\n\nContains the following DICOM Series: \n\n";
  for (const auto & series : dicom.series)
    std::cout << series.identifier << '\n';
  std::cout << "\n\nNow reading series: \n\n"
            << (dicom.series.empty() ? std::string() : dicom.series.front().identifier) << '\n';
  std::cout << "\n\n";
  if (const std::string note = dicom.SeriesNote(); !note.empty())
    std::cout << note << '\n';

  // An empty file list means the check found no series to read; the refusal's words come from the
  // check itself.
  if (dicom.fileNames.empty())
    itk::Refuse(dicom.NoSeries());
  auto reader = itk::DICOMSeriesReader::New();
  // Threads and the progress observer are set on the reader before the read.
  detail::UseThreads(reader, threads);
  reader->SetFileNames(dicom.fileNames);
  detail::Observe(reader, progress);
  // The slices' plug-in names the file it fails on, in words that stand as they are; a failure the
  // toolkit words (its class and address first) is beyond one file: the series'.
  const auto refuse = [&](const itk::ExceptionObject & e) {
    // When ToolkitDetail returns the description unchanged, the words stand alone; when it strips
    // the toolkit's wording, the folder is named in front of them.
    const std::string cause = detail::ToolkitDetail(e.GetDescription());
    itk::Refuse(
      dicom.Refusal(cause == e.GetDescription() ? cause : "Cannot read the DICOM series of " + folder + ": " + cause));
  };
  try
  {
    // The series' geometry, from its slices' headers, passes the rule before its voxels are read (each
    // slice's values come after its own description: DICOMSliceImageIO).
    reader->UpdateOutputInformation();
    // UpdateOutputInformation reads only the slices' headers, so a series whose geometry breaks
    // the rule is refused before Update reads any voxels.
    CheckImageGeometry("The DICOM series in " + folder, GeometryOf(*reader->GetOutput()));
    reader->Update();
  }
  catch (const itk::ExceptionObject & e)
  {
    refuse(e);
  }
  ScalarImageType::Pointer image = reader->GetOutput();
  // Detached from the reader, the image stays valid after the reader is released, and later
  // updates downstream do not run the read again.
  image->DisconnectPipeline();
  return image;
}
} // namespace

ScalarImageType::Pointer
ReadFirstDicomSeries(const std::string & folder, unsigned int threads, itk::Command * progress)
{
  // The whole read runs as a lambda inside itk::ReadOfUnchangedFiles.
  return itk::ReadOfUnchangedFiles([&] { return ReadFirstDicomSeriesOf(folder, threads, progress); });
}

ScalarImageType::Pointer
OrientImage(ScalarImageType * image, int code)
{
  using O = itk::SpatialOrientation::ValidCoordinateOrientationFlags;
  // Codes 0, 1 and 2 ask for AIL, LIP and RPI. Any other code sets no desired orientation, so the
  // filter keeps its own default.
  auto filter = itk::OrientImageFilter<ScalarImageType, ScalarImageType>::New();
  filter->SetInput(image);
  // The filter takes the image's own direction matrix as its current orientation.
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

template<typename TImage>
void
WriteImage(const TImage * image, const std::string & fileName)
{
  // The plug-in is asked for only to test the name; the writer below finds its own. A name that no
  // format writes is refused before the null-image check, so it is named even when there is no
  // volume.
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  if (!itk::KelvixImageIOFactory::CreateImageIO(fileName.c_str(), itk::KelvixImageIOFactory::WriteMode))
    itk::Refuse("Cannot write " + fileName + ": no image format this workstation writes takes the name \"" +
                std::filesystem::path(fileName).filename().string() + "\"");
  if (!image)
    itk::Refuse("Cannot write " + fileName + ": there is no volume to write");
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetFileName(fileName);
  writer->SetInput(image);
  try
  {
    writer->Update();
  }
  catch (const itk::ExceptionObject & e)
  {
    itk::Refuse("Cannot write " + fileName + ": " + e.GetDescription());
  }
}

// Explicit instantiations let other files link WriteImage for these three image types, since the
// template is defined only here.
template void
WriteImage<ScalarImageType>(const ScalarImageType *, const std::string &);
template void
WriteImage<OverlayImageType>(const OverlayImageType *, const std::string &);
template void
WriteImage<TensorImageType>(const TensorImageType *, const std::string &);

bool
CopyLabelsIntoOverlay(OverlayImageType * overlay, const ScalarImageType * shown, const OverlayImageType * labels)
{
  // Only the sizes are compared: the overlay takes the shown volume's region, and the labels'
  // buffer is copied into it voxel by voxel in buffer order.
  if (!overlay || !shown || !labels ||
      shown->GetLargestPossibleRegion().GetSize() != labels->GetLargestPossibleRegion().GetSize())
    return false;
  overlay->SetRegions(shown->GetLargestPossibleRegion());
  overlay->Allocate();
  // Because the sizes match, the overlay's pixel count equals the labels' count. For example, 256
  // x 256 x 100 gives 6,553,600 voxels to copy.
  const std::size_t n = overlay->GetBufferedRegion().GetNumberOfPixels();
  std::copy_n(labels->GetBufferPointer(), n, overlay->GetBufferPointer());
  // Marks the overlay changed, because copying straight into its buffer does not update its
  // modification time.
  overlay->Modified();
  return true;
}

std::string
LabelsOfAnotherSize(const std::string & fileName, const itk::Size<3> & labels, int viewer, const itk::Size<3> & shown)
{
  auto size = [](const itk::Size<3> & s) {
    return std::to_string(s[0]) + " x " + std::to_string(s[1]) + " x " + std::to_string(s[2]);
  };
  // The viewer row index is zero-based and is shown one-based, so row 0 reads as "viewer row 1".
  return "The labels of " + fileName + " (" + size(labels) + ") and the volume of viewer row " +
         std::to_string(viewer + 1) + " (" + size(shown) + ") differ in size: the overlay is unchanged";
}

ImageDescription
DescribeImage(const ScalarImageType * image)
{
  ImageDescription description;
  const auto &     d = image->GetDirection();
  // Each entry is rounded through float and handed to the variadic Format as a double, which is
  // what %f needs; the text shows the matrix at float precision.
  auto             f = [&](unsigned r, unsigned c) { return static_cast<double>(static_cast<float>(d[r][c])); };
  description.orientation = Format("Orientation \n %f, %f, %f \n %f %f %f \n %f %f %f",
                                   f(0, 0),
                                   f(0, 1),
                                   f(0, 2),
                                   f(1, 0),
                                   f(1, 1),
                                   f(1, 2),
                                   f(2, 0),
                                   f(2, 1),
                                   f(2, 2));
  const auto & o = image->GetOrigin();
  description.origin = Format("Origin %f, %f, %f",
                              static_cast<double>(static_cast<float>(o[0])),
                              static_cast<double>(static_cast<float>(o[1])),
                              static_cast<double>(static_cast<float>(o[2])));
  // The calculator scans every voxel of the buffered image. The extremes are kept as numbers for
  // callers and as text in range.
  auto calculator = itk::MinimumMaximumImageCalculator<ScalarImageType>::New();
  calculator->SetImage(image);
  calculator->Compute();
  description.minimum = calculator->GetMinimum();
  description.maximum = calculator->GetMaximum();
  description.range =
    Format("Min %f, Max %f", static_cast<double>(description.minimum), static_cast<double>(description.maximum));
  return description;
}
} // namespace kelvix
