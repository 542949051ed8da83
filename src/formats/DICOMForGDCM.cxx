// A DICOM file handed to GDCM as the field's tools read it: without the zeros that pad it after its data
// set, and with each frame of its compressed pixel data in one fragment (see itkDICOMForGDCM.h).
#include "formats/itkDICOMForGDCM.h"

#include "DICOMElementWalk.h"
#include "DICOMFrames.h"

#include "itkGDCMImageIO.h"
#include "itkMacro.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <typeinfo>
#include <vector>

namespace itk
{
namespace
{
// A file descriptor closed on every way out.
struct Descriptor
{
  int fd;
  ~Descriptor()
  {
    if (fd >= 0)
      ::close(fd);
  }
};

// Whether the last four bytes of `fileName` are zeros: padding GDCM stops on is four zeros or more.
bool
EndsInZeros(int in)
{
  const off_t size = ::lseek(in, 0, SEEK_END);
  char        last[4] = { 1, 1, 1, 1 };
  return size >= 4 && ::pread(in, last, sizeof last, size - 4) == 4 &&
         std::all_of(last, last + 4, [](char c) { return c == 0; });
}

// The frames of the compressed pixel data a walk found, when one of them takes several fragments.
std::optional<std::vector<DICOMFrames::Frame>>
FramesToJoin(DICOMFrames::FileWindow & file, const DICOMHeader::ElementWalk & walk)
{
  const DICOMFrames::Codec codec = DICOMFrames::CodecOf(walk.transferSyntax);
  if (codec == DICOMFrames::Codec::None || walk.fragments.size() < 3 || !walk.pixelDataEnd)
    return std::nullopt;
  try
  {
    std::vector<DICOMFrames::Frame> frames =
      DICOMFrames::Split(file, walk.fragments, DICOMFrames::NumberOfFrames(walk.numberOfFrames).value_or(1), codec);
    if (DICOMFrames::SpansFragments(frames))
      return frames;
  }
  catch (const ExceptionObject &)
  {
    // The checks refuse such a file before GDCM sees it.
  }
  return std::nullopt;
}

// Writes to a memory file, which it gives up (-1) at the first failure. Small ranges of the file (the
// fragments of a frame, which may be thousands of a few bytes) are gathered through the file's window
// and written a window at a time; larger ones go from file to file in the kernel.
class Copy
{
public:
  Copy(int in, DICOMFrames::FileWindow & file)
      : m_In(in)
      , m_File(file)
      , m_Fd(::memfd_create("kelvix-dicom-for-gdcm", MFD_CLOEXEC))
  {
    m_Staged.reserve(kStaged);
  }
  ~Copy()
  {
    if (m_Fd >= 0)
      ::close(m_Fd);
  }
  Copy(const Copy &) = delete;
  Copy &
  operator=(const Copy &) = delete;

  // The bytes [from, to) of the file.
  void
  Range(std::uintmax_t from, std::uintmax_t to)
  {
    if (to - from <= kStaged)
      return this->Stage(m_File.Bytes(from, static_cast<std::size_t>(to - from)), static_cast<std::size_t>(to - from));
    this->Flush();
    auto at = static_cast<off_t>(from);
    while (m_Fd >= 0 && static_cast<std::uintmax_t>(at) < to)
    {
      const auto    part = static_cast<std::size_t>(std::min<std::uintmax_t>(to - at, std::uintmax_t{ 1 } << 30));
      const ssize_t n = ::sendfile(m_Fd, m_In, &at, part);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        this->Fail();
    }
  }

  // An item's header: (FFFE,E000) and its length.
  void
  Item(std::uint32_t length)
  {
    const unsigned char header[8] = { 0xFE,
                                      0xFF,
                                      0x00,
                                      0xE0,
                                      static_cast<unsigned char>(length),
                                      static_cast<unsigned char>(length >> 8),
                                      static_cast<unsigned char>(length >> 16),
                                      static_cast<unsigned char>(length >> 24) };
    this->Stage(header, sizeof header);
  }

  // The delimiter of a sequence of fragments: (FFFE,E0DD), no length.
  void
  Delimiter()
  {
    const unsigned char delimiter[8] = { 0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0 };
    this->Stage(delimiter, sizeof delimiter);
  }

  // The memory file, which the caller then owns; -1 when the copy failed.
  int
  Release()
  {
    this->Flush();
    const int fd = m_Fd;
    m_Fd = -1;
    return fd;
  }

private:
  // The most bytes gathered before they are written: the file's window.
  static constexpr std::size_t kStaged = std::size_t{ 1 } << 16;

  void
  Stage(const unsigned char * bytes, std::size_t n)
  {
    if (m_Staged.size() + n > kStaged)
      this->Flush();
    m_Staged.insert(m_Staged.end(), bytes, bytes + n);
  }

  void
  Flush()
  {
    const unsigned char * bytes = m_Staged.data();
    std::size_t           n = m_Staged.size();
    m_Staged.clear();
    while (m_Fd >= 0 && n > 0)
    {
      const ssize_t written = ::write(m_Fd, bytes, n);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        return this->Fail();
      bytes += written;
      n -= static_cast<std::size_t>(written);
    }
  }

  void
  Fail()
  {
    ::close(m_Fd);
    m_Fd = -1;
  }

  int                        m_In;
  DICOMFrames::FileWindow &  m_File;
  int                        m_Fd;
  std::vector<unsigned char> m_Staged;
};

// The copy of `fileName` GDCM is to read, in a memory file; -1 when it reads the file as it is (or the
// copy cannot be made: GDCM then reads the file as it is).
int
CopyForGDCM(const std::string & fileName)
{
  const Descriptor in{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) };
  if (in.fd < 0)
    return -1;
  const bool zeros = EndsInZeros(in.fd);
  if (!zeros && DICOMFrames::CodecOf(DICOMHeader::TransferSyntaxOf(fileName)) == DICOMFrames::Codec::None)
    return -1;
  const DICOMHeader::ElementWalk walk = DICOMHeader::WalkElements(fileName);
  if (walk.damage)
    return -1;
  try
  {
    DICOMFrames::FileWindow                              file(fileName);
    const std::optional<std::vector<DICOMFrames::Frame>> frames = FramesToJoin(file, walk);
    if (!walk.paddingStart && !frames)
      return -1;
    const std::uintmax_t end = walk.paddingStart.value_or(walk.size);
    Copy                 copy(in.fd, file);
    if (!frames)
    {
      copy.Range(0, end);
      return copy.Release();
    }
    // Up to the table of offsets, which is left empty (one fragment a frame needs none); each frame's
    // fragments in one item; the sequence's delimiter and what follows the pixel data.
    const auto & fragments = walk.fragments;
    copy.Range(0, fragments.front().value - 8);
    copy.Item(0);
    for (const DICOMFrames::Frame & frame : *frames)
    {
      std::uintmax_t length = 0;
      for (std::size_t k = frame.first; k < frame.first + frame.count; ++k)
        length += fragments[k + 1].length;
      if (length > 0xFFFFFFFEu)
        return -1;
      copy.Item(static_cast<std::uint32_t>(length));
      for (std::size_t k = frame.first; k < frame.first + frame.count; ++k)
        copy.Range(fragments[k + 1].value, fragments[k + 1].value + fragments[k + 1].length);
    }
    copy.Delimiter();
    copy.Range(*walk.pixelDataEnd, std::max(end, *walk.pixelDataEnd));
    return copy.Release();
  }
  catch (const ExceptionObject &)
  {
    // The file cannot be opened again, or has changed since it was walked: GDCM reads it as it is.
    return -1;
  }
}
} // namespace

DICOMForGDCM::DICOMForGDCM(const std::string & fileName)
    : m_FileName(fileName)
    , m_Given(fileName)
{
  m_Copy = CopyForGDCM(m_FileName);
  if (m_Copy >= 0)
    m_Given = "/proc/self/fd/" + std::to_string(m_Copy);
}

DICOMForGDCM::DICOMForGDCM(ImageIOBase & io)
    : DICOMForGDCM(std::string(io.GetFileName()))
{
  if (m_Copy < 0)
    return;
  m_IO = &io;
  m_IO->SetFileName(m_Given);
}

DICOMForGDCM::~DICOMForGDCM()
{
  if (m_IO)
    m_IO->SetFileName(m_FileName);
  if (m_Copy >= 0)
    ::close(m_Copy);
}

std::optional<DICOMForGDCM>
DICOMForGDCM::ForTheToolkitsPlugIn(ImageIOBase & io)
{
  if (typeid(io) == typeid(GDCMImageIO))
    return std::optional<DICOMForGDCM>(std::in_place, io);
  return std::nullopt;
}
} // namespace itk
