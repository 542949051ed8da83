// What a library that opens its file by name twice reads in its place: GDCM, which reads a DICOM file
// whole once for its description and again for its values; the toolkit's PNG and JPEG plug-ins, which
// size the rows they decode into the volume's buffer by the picture's header they read the second time.
// Handed the file's name, either would read a file another program saved over in between (a new copy
// renamed over the name) or wrote to, and write one version's values into a buffer the other's
// description sized.
//
// A file the library reads as it is is held (HeldFile): the descriptor the read first opened it by,
// which the library opens again through /proc/self/fd, so that both its reads are of the one file the
// read began with, whatever is renamed over its name. The descriptor holds a read lease on the file: a
// program that opens the file to write to it in place waits until the read lets go of it, so no write
// lands between the read's look at the file and the library's parse of its header, however late in the
// library's open. A program that did so open it is told by the lease's break, which refuses the read
// before the library reads the values, in words that say the file was opened to be written (it has not
// changed yet); a write the kernel lets through once the lease-break time has passed is told by a watch
// on the file (inotify), which refuses the read in the rule's words before the values are read and once
// they are, whatever the clock the file system stamps changes with. No byte is copied. Where the library
// must read other bytes than the file's (a DICOM layout GDCM stops on or misreads, which the read edits),
// or where no lease or no watch can be had (a program holds the file open to write to it, a network file
// system, a file of another owner, the system's watches used up, a lease-break time too short to cover a
// library's reads), the bytes it reads are taken once into a memory file (FrozenFile), which no other
// program writes to: no more than the library reads (a picture up to its last chunk or marker, a DICOM
// file up to the end of its data set), mapped in the process while it lives so that its bound of address
// space counts it, and refused before a byte is copied where it is larger than the memory a read may
// take, naming both sizes. Either is taken of the file as the read under way first found it
// (itkFilesOfARead.h), refused in the rule's words where it changed since. No limit of the user's
// environment ends the read: a file-size limit (ulimit -f) smaller than a copy, or the open files'
// (ulimit -n), refuses it naming the limit, and so does a system without /proc, through which the library
// opens what it reads by name.
#ifndef itkFrozenFile_h
#define itkFrozenFile_h

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace itk
{
class FileWatches;
class ImageIOBase;

// What a library opens by name in place of a file.
class LibraryFile
{
public:
  virtual ~LibraryFile() = default;

  // The name that opens it.
  virtual const std::string &
  Name() const = 0;

  // Raises in the rule's words where what the library reads may no longer be the bytes of the file the
  // read described: the held file was written to since it was held.
  virtual void
  Unchanged()
  {}

  // Unchanged, and raises where the library's next read of it could meet another program's write.
  virtual void
  BeforeRead()
  {
    this->Unchanged();
  }
};

// A file held by the descriptor opened first and watched for writes (see above).
class HeldFile final : public LibraryFile
{
public:
  // Holds `fileName`, which `reader` ("the DICOM library (GDCM)") reads by the name held; none where no
  // lease or no watch can be set. Raises in the rule's words where the file is no longer the one the read under way
  // first found, and naming what is missing where it cannot be opened or named.
  static std::unique_ptr<HeldFile>
  Hold(const std::string & fileName, const std::string & reader);
  ~HeldFile() override;
  HeldFile(const HeldFile &) = delete;
  HeldFile &
  operator=(const HeldFile &) = delete;

  const std::string &
  Name() const override
  {
    return m_Name;
  }

  void
  Unchanged() override;

  // Raises, besides, where another program opened the file to be written to since it was held.
  void
  BeforeRead() override;

  // "<file> was opened by another program to be written to while it was read: read it again when it is
  // complete"
  static std::string
  OpenedToBeWrittenWords(const std::string & fileName);

  // The shortest lease-break time (the kernel's, in seconds) under which a file is held: a library's
  // reads of the file held begin within it.
  static constexpr long kShortestLeaseBreak = 10;

  // The descriptor held, which stays this one's.
  int
  Descriptor() const
  {
    return m_Fd;
  }

private:
  HeldFile() = default;

  std::string                  m_FileName;
  std::string                  m_Name;
  int                          m_Fd = -1;
  std::shared_ptr<FileWatches> m_Watches; // the inotify instance that watches it
  int                          m_Watch = -1;
  bool                         m_Written = false;
  struct stat                  m_Held
  {};
};

class FrozenFile final : public LibraryFile
{
public:
  // What the library reads of a file open at `fd` of `size` bytes: the bytes from its start up to the
  // one returned.
  using Extent = std::function<std::uintmax_t(int fd, std::uintmax_t size)>;

  // Takes the bytes of `fileName` that `extent` gives, which `reader` ("the DICOM library (GDCM)") reads
  // in its place. Raises in the rule's words where the file is no longer the one the read under way
  // first found, and CannotCopy's words where no copy can be made.
  FrozenFile(const std::string & fileName, const std::string & reader, const Extent & extent);
  // Takes `fd`, a memory file written with a new layout of the bytes of `fileName`, which it closes:
  // mapped as a copy is, so that the process's bound counts it (check its size with WithinBound first).
  FrozenFile(int fd, const std::string & fileName, const std::string & reader);
  ~FrozenFile() override;
  FrozenFile(const FrozenFile &) = delete;
  FrozenFile &
  operator=(const FrozenFile &) = delete;

  // The name that opens the copy.
  const std::string &
  Name() const override
  {
    return m_Name;
  }

  // The memory file's descriptor (to edit the copy, say), which stays this one's.
  int
  Descriptor() const
  {
    return m_Fd;
  }

  // "Cannot read <file>: the copy of it in memory that <reader> reads in its place could not be made
  // (<step>: <the system's words for errno>)", or the words of the limit that errno says stopped it.
  // Raises, naming both sizes, where a copy of `size` bytes is larger than the memory a read may take.
  static void
  WithinBound(const std::string & fileName, const std::string & reader, std::uintmax_t size);

  [[noreturn]] static void
  CannotCopy(const std::string & fileName, const std::string & reader, const char * step);

  // "Cannot read <file>: <what> (<step>: <the system's words for errno>)", or the words of the limit
  // that errno says stopped it.
  [[noreturn]] static void
  CannotTake(const std::string & fileName, const std::string & what, const char * step);

  // The name by which `reader` opens the memory file `fd` made for `fileName`; raises naming what is
  // missing where the system gives it none (no /proc).
  static std::string
  NameOf(int fd, const std::string & fileName, const std::string & reader);

  // While one lives, a write to a memory file on this thread past the process's file-size limit fails
  // (EFBIG) and does not end the process (SIGXFSZ).
  class Writing
  {
  public:
    Writing();
    ~Writing();
    Writing(const Writing &) = delete;
    Writing &
    operator=(const Writing &) = delete;

  private:
    bool m_Held;
  };

  // While one lives, `io` reads `file` in place of its own file.
  class Handed
  {
  public:
    Handed(ImageIOBase & io, const LibraryFile * file);
    ~Handed();
    Handed(const Handed &) = delete;
    Handed &
    operator=(const Handed &) = delete;

  private:
    ImageIOBase * m_IO = nullptr;
    std::string   m_FileName;
  };

private:
  void
  Map(int fd, const std::string & fileName, const std::string & reader);
  void
  LetGo();

  int         m_Fd = -1;
  void *      m_Mapped = nullptr;
  std::size_t m_Size = 0;
  std::string m_Name;
};
} // namespace itk

#endif
