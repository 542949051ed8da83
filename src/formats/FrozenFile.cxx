/*
 * Copies a regular file whole into an anonymous memory file and names that copy by its
 * /proc/self/fd path. Needed is true for PNG and JPEG readers. Handed points such a reader at the
 * copy's name for its lifetime, then gives the reader back its own name. The copy's descriptor
 * stays open until the FrozenFile is destroyed, so reads through the name must end before then.
 */
#include "formats/itkFrozenFile.h"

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

namespace itk
{
FrozenFile::FrozenFile(const std::string & fileName)
{
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG check then refuses.
  const int   in = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat info;
  if (in < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode))
  {
    // Saved before close can overwrite errno.
    const int error = errno;
    if (in >= 0)
      ::close(in);
    Refuse("Cannot read " + fileName + ": it could not be opened again (" + std::strerror(error) + ")");
  }
  m_Fd = ::memfd_create("kelvix-frozen-file", MFD_CLOEXEC);
  // The whole file, as long as it is now: a file growing meanwhile is refused by the rule of the read.
  for (off_t at = 0; m_Fd >= 0;)
  {
    const ssize_t n = ::sendfile(m_Fd, in, &at, std::size_t{ 1 } << 30);
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0)
      break;
    if (n < 0)
    {
      const int error = errno;
      ::close(m_Fd);
      m_Fd = -1;
      // Restored after close so the refusal below reports the sendfile error.
      errno = error;
    }
  }
  const int error = errno;
  ::close(in);
  if (m_Fd < 0)
    Refuse("Cannot read " + fileName + ": no copy of it could be made in memory for its read (" + std::strerror(error) +
           ")");
  m_Name = "/proc/self/fd/" + std::to_string(m_Fd);
}

FrozenFile::~FrozenFile()
{
  if (m_Fd >= 0)
    ::close(m_Fd);
}

bool
FrozenFile::Needed(const ImageIOBase & io)
{
  return dynamic_cast<const PNGImageIO *>(&io) || dynamic_cast<const JPEGImageIO *>(&io);
}

// With no frozen copy it records nothing, so its destructor leaves the reader's name alone.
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
