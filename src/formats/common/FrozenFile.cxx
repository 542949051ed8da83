#include "formats/itkFrozenFile.h"

#include "dicom/DICOMElementWalk.h"
#include "dicom/DICOMElementWords.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixRefusal.h"

#include "itkImageIOBase.h"
#include "itkJPEGImageIO.h"
#include "itkPNGImageIO.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace itk
{
namespace
{
// Raises in the words of the read's rule when `now`, the state of the file `fileName` opened for the
// copy, is not the state the read first found it in (before its checks read it): the copy would not be
// of the bytes described.
void
RefuseWhereChanged(const struct stat & now, const std::string & fileName)
{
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
  const std::uintmax_t bound = DICOMHeader::ReadMemory::Bound();
  if (size > bound)
    Refuse("Cannot read " + fileName + ": " + reader + " reads " + std::to_string(size) + " bytes (" +
           DICOMHeader::Megabytes(size) + ") of it, more than the " + DICOMHeader::Megabytes(bound) +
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
           DICOMHeader::Megabytes(m_Size) + ") of it from a copy in memory, and the " +
           DICOMHeader::Megabytes(DICOMHeader::ReadMemory::Bound()) +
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

std::unique_ptr<LibraryFile>
LibraryFile::For(const ImageIOBase & io, const std::string & fileName)
{
  const std::string reader = FrozenFile::ReaderOf(io);
  if (std::unique_ptr<HeldFile> held = HeldFile::Hold(fileName, reader))
    return held;
  return std::make_unique<FrozenFile>(fileName, reader, FrozenFile::ExtentOf(io));
}

// The inotify instance of a thread, which watches every file the thread holds, one watch a file (two
// names of one file share its watch): closing an instance waits on the kernel for some milliseconds,
// which a series would pay at each of its slices. It lives while the thread or a file it watches does.
class HeldFile::Watches
{
public:
  // The thread's; none where the system gives it no instance.
  static std::shared_ptr<Watches>
  OfThisThread()
  {
    thread_local std::shared_ptr<Watches> watches;
    if (!watches)
    {
      const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd < 0)
        return nullptr;
      watches.reset(new Watches(fd));
    }
    return watches;
  }

  ~Watches() { ::close(m_Fd); }
  Watches(const Watches &) = delete;
  Watches &
  operator=(const Watches &) = delete;

  // A watch of the writes to the file `name` opens; -1 where none can be set.
  int
  Add(const std::string & name)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    this->Drain();
    const int watch = ::inotify_add_watch(m_Fd, name.c_str(), IN_MODIFY);
    if (watch >= 0 && m_Holders[watch]++ == 0)
      m_Written.erase(watch);
    return watch;
  }

  void
  Remove(int watch)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    if (--m_Holders[watch] > 0)
      return;
    m_Holders.erase(watch);
    ::inotify_rm_watch(m_Fd, watch); // fails, as nothing, where the watch ended already
    this->Drain();
    m_Written.erase(watch);
  }

  // Whether the file of `watch` was written to since it was watched.
  bool
  Written(int watch)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    this->Drain();
    return m_Written.count(watch) != 0;
  }

private:
  explicit Watches(int fd)
      : m_Fd(fd)
  {}

  // Takes the events told so far.
  void
  Drain()
  {
    alignas(inotify_event) char events[4096];
    for (;;)
    {
      const ssize_t n = ::read(m_Fd, events, sizeof events);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;)
      {
        inotify_event event;
        std::memcpy(&event, events + at, sizeof event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        // Events lost: any file watched may have been written to.
        if (event.mask & IN_Q_OVERFLOW)
          for (const auto & held : m_Holders)
            m_Written.insert(held.first);
        if (m_Holders.count(event.wd) == 0)
          continue;
        if (event.mask & IN_MODIFY)
          m_Written.insert(event.wd);
      }
    }
  }

  int                          m_Fd;
  std::mutex                   m_Mutex;
  std::unordered_map<int, int> m_Holders; // the files held under each watch
  std::unordered_set<int>      m_Written;
};

std::unique_ptr<HeldFile>
HeldFile::Hold(const std::string & fileName, const std::string & reader)
{
  std::unique_ptr<HeldFile> held(new HeldFile);
  held->m_FileName = fileName;
  const std::string what = reader + " reads it by a descriptor of it, which could not be opened";
  held->m_Fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (held->m_Fd < 0)
    FrozenFile::CannotTake(fileName, what, "opening the file");
  held->m_Name = FrozenFile::NameOf(held->m_Fd, fileName, reader);
  // The watch is set before the file's state is compared with the state noted: a write before it
  // moves the state, one after it is told.
  held->m_Watches = Watches::OfThisThread();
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
    ::close(m_Fd);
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

FrozenFile::Extent
FrozenFile::ExtentOf(const ImageIOBase & io)
{
  return dynamic_cast<const PNGImageIO *>(&io) ? Extent(&PNGExtent) : Extent(&JPEGExtent);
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
