// A DICOM file handed to GDCM without the zeros that pad it after its data set (see
// itkDICOMSliceCheck.h, DICOMSliceCheck::WithoutPadding).
#include "formats/itkDICOMSliceCheck.h"

#include "DICOMHeaderCheck.h"

#include "itkGDCMImageIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <typeinfo>

namespace itk
{
namespace
{
// Where the zeros that pad `fileName` after its Pixel Data begin; none when the file ends otherwise.
std::optional<std::uintmax_t>
PaddingStart(const std::string & fileName)
{
  // Padding GDCM stops on is four zeros or more: a file that does not end in four is not walked.
  const int in = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return std::nullopt;
  const off_t size = ::lseek(in, 0, SEEK_END);
  char        last[4] = { 1, 1, 1, 1 };
  const bool  read = size >= 4 && ::pread(in, last, sizeof last, size - 4) == 4;
  ::close(in);
  if (!read || std::any_of(last, last + 4, [](char c) { return c != 0; }))
    return std::nullopt;
  const DICOMHeader::ElementWalk walk = DICOMHeader::WalkElements(fileName);
  return walk.damage ? std::nullopt : walk.paddingStart;
}

// The first `bytes` of `fileName` in a new memory file; -1 when they cannot be copied.
int
CopyOfTheStart(const std::string & fileName, std::uintmax_t bytes)
{
  const int in = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return -1;
  int   copy = ::memfd_create("kelvix-dicom-unpadded", MFD_CLOEXEC);
  off_t at = 0;
  while (copy >= 0 && static_cast<std::uintmax_t>(at) < bytes)
  {
    const auto    part = static_cast<std::size_t>(std::min<std::uintmax_t>(bytes - at, std::uintmax_t{ 1 } << 30));
    const ssize_t n = ::sendfile(copy, in, &at, part);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      ::close(copy);
      copy = -1;
    }
  }
  ::close(in);
  return copy;
}
} // namespace

DICOMSliceCheck::WithoutPadding::WithoutPadding(const std::string & fileName)
    : m_FileName(fileName)
    , m_Given(fileName)
{
  const std::optional<std::uintmax_t> end = PaddingStart(m_FileName);
  if (!end)
    return;
  // A copy that cannot be made leaves the file to GDCM as it is.
  m_Copy = CopyOfTheStart(m_FileName, *end);
  if (m_Copy >= 0)
    m_Given = "/proc/self/fd/" + std::to_string(m_Copy);
}

DICOMSliceCheck::WithoutPadding::WithoutPadding(ImageIOBase & io)
    : WithoutPadding(std::string(io.GetFileName()))
{
  if (m_Copy < 0)
    return;
  m_IO = &io;
  m_IO->SetFileName(m_Given);
}

DICOMSliceCheck::WithoutPadding::~WithoutPadding()
{
  if (m_IO)
    m_IO->SetFileName(m_FileName);
  if (m_Copy >= 0)
    ::close(m_Copy);
}

std::optional<DICOMSliceCheck::WithoutPadding>
DICOMSliceCheck::UnpaddedForTheToolkitsPlugIn(ImageIOBase & io)
{
  if (typeid(io) == typeid(GDCMImageIO))
    return std::optional<WithoutPadding>(std::in_place, io);
  return std::nullopt;
}
} // namespace itk
