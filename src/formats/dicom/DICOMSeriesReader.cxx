#include "formats/itkDICOMSeriesReader.h"

#include "common/ReadMemory.h"
#include "formats/itkDICOMForGDCM.h"
#include "formats/itkDICOMSliceCheck.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkReadingProcess.h"

#include "itkImageFileReader.h"

#include <gdcmTrace.h>

#include <filesystem>
#include <new>

namespace itk
{
namespace
{
[[noreturn]] void
RefuseSlice(const std::string & fileName, const ExceptionObject & failure)
{
  const std::string words = DICOMSliceCheck::ReadFailure(fileName, failure.GetDescription());
  if (!words.empty())
    Refuse(words);
  // Words of the workstation's own that name the file stand as they are.
  const std::string cause = DICOMSliceCheck::ToolkitCause(failure.GetDescription());
  Refuse(cause.find(fileName) != std::string::npos ? cause : "Cannot read " + fileName + ": " + cause);
}

// GDCM's warnings while the slices are read (a private tag its dictionary lacks, for every slice of a
// DWI series) speak to GDCM's developers, not to the user: they are quiet while it lives.
class QuietGDCMWarnings
{
public:
  QuietGDCMWarnings()
      : m_Warning(gdcm::Trace::GetWarningFlag())
  {
    gdcm::Trace::SetWarning(false);
  }
  ~QuietGDCMWarnings() { gdcm::Trace::SetWarning(m_Warning); }
  QuietGDCMWarnings(const QuietGDCMWarnings &) = delete;
  QuietGDCMWarnings &
  operator=(const QuietGDCMWarnings &) = delete;

private:
  bool m_Warning;
};
} // namespace

void
DICOMSliceImageIO::Opening() const
{
  const std::string & fileName = this->GetFileName();
  ReadingProcess::NoteFile(fileName);
  std::error_code error;
  if (!std::filesystem::exists(fileName, error) && !error)
    Refuse(fileName + " is gone: the slice was removed or renamed after its folder was listed, while the series "
                      "was read");
}

void
DICOMSliceImageIO::ReadImageInformation()
{
  this->Opening();
  try
  {
    const DICOMForGDCM forGDCM(*this);
    Superclass::ReadImageInformation();
  }
  catch (const ExceptionObject & failure)
  {
    RefuseSlice(this->GetFileName(), failure);
  }
}

void
DICOMSliceImageIO::Read(void * buffer)
{
  // The slice was described (its copy made, and the buffer sized by it): its values come next.
  FilesOfARead::ValuesNext();
  this->Opening();
  try
  {
    DICOMForGDCM forGDCM(*this);
    Superclass::Read(buffer);
    forGDCM.Decoded(buffer);
    forGDCM.ValuesRead();
  }
  catch (const ExceptionObject & failure)
  {
    RefuseSlice(this->GetFileName(), failure);
  }
}

DICOMSeriesReader::DICOMSeriesReader()
    : m_SliceIO(DICOMSliceImageIO::New())
{
  this->SetImageIO(m_SliceIO);
}

void
DICOMSeriesReader::SetLoadPrivateTags(bool load)
{
  if (m_SliceIO->GetLoadPrivateTags() == load)
    return;
  m_SliceIO->SetLoadPrivateTags(load);
  this->Modified();
}

void
DICOMSeriesReader::GenerateData()
{
  const QuietGDCMWarnings quiet;
  // The volume, and the buffer the toolkit's reader of each slice sets aside for its values.
  const auto beyondMemory = [this] {
    const std::string    folder = std::filesystem::path(m_FileNames.front()).parent_path().string();
    const std::uintmax_t volume = std::uintmax_t{ this->GetOutput()->GetLargestPossibleRegion().GetNumberOfPixels() } *
                                  sizeof(OutputImageType::PixelType);
    Refuse(folder + " could not be read: the DICOM reader needed " + MemorySize(volume) +
           " more for the volume of its series, beyond the " + MemorySize(ReadMemory::Bound()) +
           " of memory a read may take, so the series is damaged or too large");
  };
  try
  {
    Superclass::GenerateData();
  }
  catch (const MemoryAllocationError &)
  {
    beyondMemory();
  }
  catch (const std::bad_alloc &)
  {
    beyondMemory();
  }
}

void
DICOMSeriesReader::GenerateOutputInformation()
{
  const QuietGDCMWarnings quiet;
  Superclass::GenerateOutputInformation();
  constexpr unsigned int sliceAxis = OutputImageType::ImageDimension - 1;
  if (m_FileNames.size() < 2 || m_NumberOfDimensionsInImage == sliceAxis)
    return;
  // The toolkit has stacked slices of one row, or of one pixel, along an axis of the slice itself; the
  // first slice's own geometry is read again, and the files laid along the slice axis. The origin and the
  // direction are already the first slice's; the spacing the toolkit found between the first and the
  // last slice becomes the slice spacing.
  auto first = ImageFileReader<OutputImageType>::New();
  first->SetImageIO(m_ImageIO);
  first->SetFileName(m_FileNames.front());
  first->UpdateOutputInformation();
  const OutputImageType * slice = first->GetOutput();
  auto                    size = slice->GetLargestPossibleRegion().GetSize();
  if (size[sliceAxis] != 1)
    return; // a file of several frames: the toolkit's layout stands
  OutputImageType * output = this->GetOutput();
  auto              spacing = slice->GetSpacing();
  spacing[sliceAxis] = output->GetSpacing()[m_NumberOfDimensionsInImage];
  size[sliceAxis] = static_cast<SizeValueType>(m_FileNames.size());
  output->SetSpacing(spacing);
  output->SetLargestPossibleRegion(OutputImageType::RegionType(size));
  m_NumberOfDimensionsInImage = sliceAxis;
}

} // namespace itk
