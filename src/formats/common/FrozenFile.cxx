#include "formats/itkFrozenFile.h"

#include "common/FileWatches.h"
#include "common/ReadMemory.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixRefusal.h"

#include "itkImageIOBase.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace itk
{
namespace
{
// Raises in the words of the read's rule when `now`, the state of the file `fileName` opened for the
// copy, is not the state the read first found it in (before its checks read it), or it was written to
// since (its times put back): the copy would not be of the bytes described.
void
RefuseWhereChanged(const struct stat & now, const std::string & fileName)
{
  if (FilesOfARead::SeenWritten(fileName))
    Refuse(FilesOfARead::ChangedWords(fileName));
  if (const std::optional<FileState> noted = FilesOfARead::StateNoted(fileName))
    if (std::string words = FilesOfARead::WordsOfChange(fileName, *noted, FileState::Of(now)); !words.empty())
      Refuse(words);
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

// The soft file-size limit (ulimit -f), in bytes; none without one.
std::optional<std::uintmax_t>
FileSizeLimit()
{
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<std::uintmax_t>(limit.rlim_cur);
}
} // namespace

FrozenFile::FrozenFile(const std::string & fileName, const std::string & reader, const Extent & extent)
{
  const Closed in{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) };
  struct stat  opened;
  if (in.fd < 0)
    CannotCopy(fileName, reader, "opening the file");
  if (::fstat(in.fd, &opened) != 0)
    CannotCopy(fileName, reader, "asking the file's size");
  RefuseWhereChanged(opened, fileName);
  const std::uintmax_t size = std::min<std::uintmax_t>(extent(in.fd, static_cast<std::uintmax_t>(opened.st_size)),
                                                       static_cast<std::uintmax_t>(opened.st_size));
  WithinBound(fileName, reader, size);
  Closed taken{ ::memfd_create("kelvix-frozen-file", MFD_CLOEXEC) };
  if (taken.fd < 0)
    CannotCopy(fileName, reader, "making a memory file");
  const std::string name = NameOf(taken.fd, fileName, reader);
  m_Size = static_cast<std::size_t>(size);
  {
    const Writing writing;
    if (::ftruncate(taken.fd, static_cast<off_t>(size)) != 0)
      CannotCopy(fileName, reader, "setting the copy's size");
  }
  // Mapped while the copy lives, before a byte is copied: the process's bound of address space counts it.
  // The bytes go from file to file in the kernel, not through the mapping (the kernel makes the pages
  // faster so than one fault at a time).
  this->Map(taken.fd, fileName, reader);
  m_Fd = std::exchange(taken.fd, -1);
  try
  {
    const Writing writing;
    for (off_t at = 0; static_cast<std::size_t>(at) < m_Size;)
    {
      const ssize_t n = ::sendfile(
        m_Fd, in.fd, &at, std::min<std::size_t>(m_Size - static_cast<std::size_t>(at), std::size_t{ 1 } << 30));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        CannotCopy(fileName, reader, "copying the file");
      if (n == 0)
      {
        // Shorter than it was: the file changed, or the rule has nothing to say and the copy cannot be.
        struct stat now;
        if (::fstat(in.fd, &now) == 0)
          RefuseWhereChanged(now, fileName);
        errno = EIO;
        CannotCopy(fileName, reader, "copying the file");
      }
    }
    // All of it, as the read began with it: a file written to meanwhile is refused now.
    struct stat now;
    if (::fstat(in.fd, &now) != 0)
      CannotCopy(fileName, reader, "asking the file's state");
    RefuseWhereChanged(now, fileName);
  }
  catch (...)
  {
    this->LetGo();
    throw;
  }
  m_Name = name;
}

FrozenFile::FrozenFile(int fd, const std::string & fileName, const std::string & reader)
    : m_Fd(fd)
{
  try
  {
    struct stat laidOut;
    if (::fstat(fd, &laidOut) != 0)
      CannotCopy(fileName, reader, "asking the copy's size");
    m_Size = static_cast<std::size_t>(laidOut.st_size);
    m_Name = NameOf(fd, fileName, reader);
    this->Map(fd, fileName, reader);
  }
  catch (...)
  {
    this->LetGo();
    throw;
  }
}

void
FrozenFile::WithinBound(const std::string & fileName, const std::string & reader, std::uintmax_t size)
{
  const std::uintmax_t bound = ReadMemory::Bound();
  if (size > bound)
    Refuse("Cannot read " + fileName + ": " + reader + " reads " + std::to_string(size) + " bytes (" +
           MemorySize(size) + ") of it, more than the " + MemorySize(bound) +
           " of memory a read may take, and it reads them from a copy in memory");
}

void
FrozenFile::Map(int fd, const std::string & fileName, const std::string & reader)
{
  if (m_Size == 0)
    return;
  m_Mapped = ::mmap(nullptr, m_Size, PROT_READ, MAP_SHARED, fd, 0);
  if (m_Mapped != MAP_FAILED)
    return;
  m_Mapped = nullptr;
  if (errno == ENOMEM)
    Refuse("Cannot read " + fileName + ": " + reader + " reads " + std::to_string(m_Size) + " bytes (" +
           MemorySize(m_Size) + ") of it from a copy in memory, and the " + MemorySize(ReadMemory::Bound()) +
           " of memory a read may take have no room left for it");
  CannotCopy(fileName, reader, "mapping the copy");
}

FrozenFile::~FrozenFile() { this->LetGo(); }

void
FrozenFile::LetGo()
{
  if (m_Mapped)
    ::munmap(m_Mapped, m_Size);
  m_Mapped = nullptr;
  if (m_Fd >= 0)
    ::close(m_Fd);
  m_Fd = -1;
}

void
FrozenFile::CannotCopy(const std::string & fileName, const std::string & reader, const char * step)
{
  CannotTake(fileName, "the copy of it in memory that " + reader + " reads in its place could not be made", step);
}

void
FrozenFile::CannotTake(const std::string & fileName, const std::string & what, const char * step)
{
  const int         error = errno;
  const std::string cannot = "Cannot read " + fileName + ": " + what + " (" + step + ": ";
  if (error == EFBIG)
  {
    const std::optional<std::uintmax_t> limit = FileSizeLimit();
    Refuse(cannot + "the file-size limit this program was started with, " +
           (limit ? std::to_string(*limit) + " bytes" : std::string("its limit")) +
           " (ulimit -f), is smaller than the copy): read it where that limit is larger");
  }
  if (error == EMFILE || error == ENFILE)
    Refuse(cannot + std::strerror(error) + "): the " +
           (error == EMFILE ? std::string("limit of open files of this program (ulimit -n)")
                            : std::string("system's limit of open files")) +
           " was reached");
  Refuse(cannot + std::strerror(error) + ")");
}

std::string
FrozenFile::NameOf(int fd, const std::string & fileName, const std::string & reader)
{
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  struct stat       named, held;
  if (::stat(name.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    return name;
  Refuse("Cannot read " + fileName + ": " + reader +
         " opens what it reads of it by name through /proc, and /proc is not mounted here (no /proc/self/fd)");
}

namespace
{
// The seconds the kernel lets a program that opens a leased file to write to it wait before it breaks the
// lease; none where the system does not say.
std::optional<long>
LeaseBreakSeconds()
{
  std::ifstream in("/proc/sys/fs/lease-break-time");
  long          seconds = 0;
  if (!(in >> seconds))
    return std::nullopt;
  return seconds;
}

// A lease's break is told by a signal, SIGIO unless another is asked for, which would end the process: it
// is ignored where nothing else takes it (the read asks the lease's state instead).
void
LeaseSignalIgnored()
{
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction now
    {};
    if (::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
    {
      struct sigaction ignored
      {};
      ignored.sa_handler = SIG_IGN;
      sigemptyset(&ignored.sa_mask);
      ::sigaction(SIGIO, &ignored, nullptr);
    }
  });
}
} // namespace

std::unique_ptr<HeldFile>
HeldFile::Hold(const std::string & fileName, const std::string & reader)
{
  // The lease holds back another program's opening of the file to write to it until the read lets go
  // (or the kernel's lease-break time has passed): a lease that breaks too soon to cover a library's
  // reads is not taken.
  const std::optional<long> breakSeconds = LeaseBreakSeconds();
  if (!breakSeconds || *breakSeconds < kShortestLeaseBreak)
    return nullptr;
  LeaseSignalIgnored();
  std::unique_ptr<HeldFile> held(new HeldFile);
  held->m_FileName = fileName;
  const std::string what = reader + " reads it by a descriptor of it, which could not be opened";
  held->m_Fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (held->m_Fd < 0)
    FrozenFile::CannotTake(fileName, what, "opening the file");
  held->m_Name = FrozenFile::NameOf(held->m_Fd, fileName, reader);
  // The lease and the watch are set before the file's state is compared with the state noted: a write
  // before them moves the state; a program that opens the file to write to it after them waits for the
  // read, and a write the kernel lets through once the lease broke is told. No lease where a program
  // holds the file open to write to it now, or the system gives none (a network file system, a file of
  // another owner): the library reads a copy.
  if (::fcntl(held->m_Fd, F_SETLEASE, F_RDLCK) != 0)
    return nullptr;
  held->m_Watches = FileWatches::OfThisThread();
  if (!held->m_Watches || (held->m_Watch = held->m_Watches->Add(held->m_Name)) < 0)
    return nullptr;
  if (::fstat(held->m_Fd, &held->m_Held) != 0)
    FrozenFile::CannotTake(fileName, what, "asking the file's state");
  RefuseWhereChanged(held->m_Held, fileName);
  return held;
}

HeldFile::~HeldFile()
{
  if (m_Watch >= 0)
    m_Watches->Remove(m_Watch);
  if (m_Fd >= 0)
    ::close(m_Fd); // lets go of the lease: a program waiting to write to the file goes on
}

void
HeldFile::Unchanged()
{
  // Where the file's last name was removed (a save renamed over it), its watch ended: only a program
  // that has it open already could still write to it, which its size or modification time tells.
  struct stat now;
  if (m_Watches->Written(m_Watch) || ::fstat(m_Fd, &now) != 0 || now.st_size != m_Held.st_size ||
      now.st_mtim.tv_sec != m_Held.st_mtim.tv_sec || now.st_mtim.tv_nsec != m_Held.st_mtim.tv_nsec)
    m_Written = true;
  if (!m_Written)
    return;
  FilesOfARead::WrittenTo(m_FileName);
  Refuse(FilesOfARead::ChangedWords(m_FileName));
}

void
HeldFile::BeforeRead()
{
  this->Unchanged();
  // A program that opened the file to write to it waits on the lease, which is breaking: the kernel lets
  // it write once the lease-break time has passed since, which the library's read may outlast, so the
  // library does not begin one. The file is still as it was: the words are not those of a change.
  if (::fcntl(m_Fd, F_GETLEASE) != F_RDLCK)
    Refuse(OpenedToBeWrittenWords(m_FileName));
}

std::string
HeldFile::OpenedToBeWrittenWords(const std::string & fileName)
{
  return fileName + " was opened by another program to be written to while it was read: read it again when it "
                    "is complete";
}

FrozenFile::Writing::Writing()
{
  sigset_t fileSize;
  sigemptyset(&fileSize);
  sigaddset(&fileSize, SIGXFSZ);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &fileSize, &before);
  m_Held = !sigismember(&before, SIGXFSZ);
}

FrozenFile::Writing::~Writing()
{
  if (!m_Held)
    return;
  // The signal a write past the limit raised for this thread is taken here, never delivered.
  sigset_t fileSize;
  sigemptyset(&fileSize);
  sigaddset(&fileSize, SIGXFSZ);
  const timespec now{ 0, 0 };
  while (::sigtimedwait(&fileSize, nullptr, &now) == SIGXFSZ)
  {}
  ::pthread_sigmask(SIG_UNBLOCK, &fileSize, nullptr);
}

FrozenFile::Handed::Handed(ImageIOBase & io, const LibraryFile * file)
{
  if (!file)
    return;
  m_IO = &io;
  m_FileName = io.GetFileName();
  io.SetFileName(file->Name());
}

FrozenFile::Handed::~Handed()
{
  if (m_IO)
    m_IO->SetFileName(m_FileName);
}
} // namespace itk
