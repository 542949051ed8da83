#include "formats/itkFrozenFile.h"

#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixRefusal.h"

#include "itkImageIOBase.h"
#include "itkJPEGImageIO.h"
#include "itkPNGImageIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace itk
{
namespace
{
// Raises in the words of the read's rule when the open file `in` is not the file `fileName` the read
// began with (its state as the read first named it, before its checks read it): the copy is then not of
// the bytes described.
void
RefuseWhereChanged(int in, const std::string & fileName)
{
  const std::optional<FileState> noted = FilesOfARead::StateNoted(fileName);
  struct stat                    now;
  if (noted && (::fstat(in, &now) != 0 || FileState::Of(now) != *noted))
    Refuse(FilesOfARead::ChangedWords(fileName));
}

struct Closed
{
  int fd;
  ~Closed()
  {
    if (fd >= 0)
      ::close(fd);
  }
};
} // namespace

FrozenFile::FrozenFile(const std::string & fileName, const std::string & reader)
{
  const Closed in{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) };
  if (in.fd < 0)
    CannotCopy(fileName, reader, "opening the file");
  RefuseWhereChanged(in.fd, fileName);
  Closed taken{ ::memfd_create("kelvix-frozen-file", MFD_CLOEXEC) };
  if (taken.fd < 0)
    CannotCopy(fileName, reader, "making a memory file");
  for (;;)
  {
    const ssize_t n = ::sendfile(taken.fd, in.fd, nullptr, std::size_t{ 1 } << 30);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      CannotCopy(fileName, reader, "copying the file");
    if (n == 0)
      break;
  }
  // All of it, as the read began with it: a file written to meanwhile is refused now.
  RefuseWhereChanged(in.fd, fileName);
  m_Fd = std::exchange(taken.fd, -1);
  m_Name = NameOf(m_Fd);
}

FrozenFile::~FrozenFile()
{
  if (m_Fd >= 0)
    ::close(m_Fd);
}

int
FrozenFile::Release()
{
  return std::exchange(m_Fd, -1);
}

void
FrozenFile::CannotCopy(const std::string & fileName, const std::string & reader, const char * step)
{
  const int error = errno;
  Refuse("Cannot read " + fileName + ": the copy of it in memory that " + reader + " reads in its place " +
         "could not be made (" + step + ": " + std::strerror(error) + ")");
}

std::string
FrozenFile::NameOf(int fd)
{
  return "/proc/self/fd/" + std::to_string(fd);
}

bool
FrozenFile::Needed(const ImageIOBase & io)
{
  return dynamic_cast<const PNGImageIO *>(&io) || dynamic_cast<const JPEGImageIO *>(&io);
}

std::string
FrozenFile::ReaderOf(const ImageIOBase & io)
{
  return dynamic_cast<const PNGImageIO *>(&io) ? "the PNG library (libpng)" : "the JPEG library (libjpeg)";
}

FrozenFile::Handed::Handed(ImageIOBase & io, const FrozenFile * frozen)
{
  if (!frozen)
    return;
  m_IO = &io;
  m_FileName = io.GetFileName();
  io.SetFileName(frozen->Name());
}

FrozenFile::Handed::~Handed()
{
  if (m_IO)
    m_IO->SetFileName(m_FileName);
}
} // namespace itk
