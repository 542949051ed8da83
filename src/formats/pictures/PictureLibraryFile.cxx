#include "formats/itkPictureLibraryFile.h"

#include "formats/itkFrozenFile.h"

#include "itkImageIOBase.h"
#include "itkJPEGImageIO.h"
#include "itkPNGImageIO.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

namespace itk
{
namespace
{
// A file read forwards through a window, from its descriptor.
class Cursor
{
public:
  Cursor(int fd, std::uintmax_t size)
      : m_Fd(fd)
      , m_Size(size)
  {}

  std::uintmax_t
  At() const
  {
    return m_At;
  }
  void
  Skip(std::uintmax_t n)
  {
    m_At = n > m_Size - std::min(m_At, m_Size) ? m_Size : m_At + n;
  }
  // The next byte; none at the end of the file.
  std::optional<unsigned char>
  Next()
  {
    if (m_At >= m_Size)
      return std::nullopt;
    if (m_At < m_From || m_At >= m_From + m_Window.size())
    {
      m_Window.resize(std::size_t{ 1 } << 16);
      m_From = m_At;
      ssize_t got;
      do
        got = ::pread(m_Fd, m_Window.data(), m_Window.size(), static_cast<off_t>(m_At));
      while (got < 0 && errno == EINTR);
      if (got <= 0)
      {
        m_Window.clear();
        m_At = m_Size;
        return std::nullopt;
      }
      m_Window.resize(static_cast<std::size_t>(got));
    }
    return m_Window[static_cast<std::size_t>(m_At++ - m_From)];
  }
  // The next `n` bytes (up to 4) as a big-endian number; none past the end of the file.
  std::optional<std::uint32_t>
  BigEndian(unsigned n)
  {
    std::uint32_t value = 0;
    for (unsigned k = 0; k < n; ++k)
    {
      const std::optional<unsigned char> b = this->Next();
      if (!b)
        return std::nullopt;
      value = (value << 8) | *b;
    }
    return value;
  }

private:
  int                        m_Fd;
  std::uintmax_t             m_Size;
  std::uintmax_t             m_At = 0;
  std::uintmax_t             m_From = 0;
  std::vector<unsigned char> m_Window;
};

// libpng reads a picture chunk by chunk by their lengths, to the end of its IEND chunk; a file that ends
// before it, whole.
std::uintmax_t
PNGExtent(int fd, std::uintmax_t size)
{
  Cursor file(fd, size);
  file.Skip(8);
  for (;;)
  {
    const std::optional<std::uint32_t> length = file.BigEndian(4);
    const std::optional<std::uint32_t> type = file.BigEndian(4);
    if (!length || !type || *length > 0x7FFFFFFFu)
      return size;
    file.Skip(std::uintmax_t{ *length } + 4);
    if (*type == 0x49454E44u) // IEND
      return std::min(file.At(), size);
  }
}

// libjpeg reads a picture marker by marker, marker segments by their lengths and entropy-coded data to
// the next marker but a restart marker or a stuffed FF 00, to its EOI marker; a file that ends before
// it, whole.
std::uintmax_t
JPEGExtent(int fd, std::uintmax_t size)
{
  Cursor file(fd, size);
  file.Skip(2);
  for (;;)
  {
    std::optional<unsigned char> b = file.Next();
    if (!b)
      return size;
    if (*b != 0xFF)
      continue; // entropy-coded data, or what libjpeg passes over before a marker
    do
      b = file.Next();
    while (b && *b == 0xFF);
    if (!b)
      return size;
    const unsigned marker = *b;
    if (marker == 0xD9)
      return file.At();
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
      continue;
    const std::optional<std::uint32_t> length = file.BigEndian(2);
    if (!length)
      return size;
    file.Skip(*length >= 2 ? *length - 2 : 0);
  }
}

} // namespace

bool
ReadsItsPictureTwice(const ImageIOBase & io)
{
  return dynamic_cast<const PNGImageIO *>(&io) || dynamic_cast<const JPEGImageIO *>(&io);
}

std::unique_ptr<LibraryFile>
PictureLibraryFile(const ImageIOBase & io, const std::string & fileName)
{
  const bool        png = dynamic_cast<const PNGImageIO *>(&io) != nullptr;
  const std::string reader = png ? "the PNG library (libpng)" : "the JPEG library (libjpeg)";
  if (std::unique_ptr<HeldFile> held = HeldFile::Hold(fileName, reader))
    return held;
  return std::make_unique<FrozenFile>(
    fileName, reader, png ? FrozenFile::Extent(&PNGExtent) : FrozenFile::Extent(&JPEGExtent));
}
} // namespace itk
