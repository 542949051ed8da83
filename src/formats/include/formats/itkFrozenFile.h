// The bytes of a file a library reads, taken once into a memory file, where no other program can change
// them. A library that opens its file by name twice, once for its description and once for its values,
// and sizes what it writes by what it reads the second time (GDCM, which reads a DICOM file whole both
// times; the toolkit's PNG and JPEG plug-ins, which size the rows they decode into the volume's buffer by
// the picture's header), is handed the copy for both: the values then come from the very bytes that were
// described, whatever another program saves over the file meanwhile.
//
// The copy holds no more than the library reads: a picture up to its last chunk or marker, a DICOM file
// up to the end of its data set (the caller says where, from the file opened for the copy). It is taken
// of the file as the read under way first found it (itkFilesOfARead.h), refused in the rule's words where
// the file changed since; it lies mapped in the process while it lives, so the process's bound of address
// space counts it, and a copy larger than the memory a read may take is refused before a byte is copied,
// naming both sizes. No limit of the user's environment ends the read: a file-size limit (ulimit -f)
// smaller than the copy, or the open files' (ulimit -n), refuses it naming the limit, and so does a
// system without /proc, through which the library opens the copy by name.
#ifndef itkFrozenFile_h
#define itkFrozenFile_h

#include <cstdint>
#include <functional>
#include <string>

namespace itk
{
class ImageIOBase;

class FrozenFile
{
public:
  // What the library reads of a file open at `fd` of `size` bytes: the bytes from its start up to the
  // one returned.
  using Extent = std::function<std::uintmax_t(int fd, std::uintmax_t size)>;

  // Takes the bytes of `fileName` that `extent` gives, which `reader` ("the DICOM library (GDCM)") reads
  // in its place. Raises in the rule's words where the file is no longer the one the read under way
  // first found, and CannotCopy's words where no copy can be made.
  FrozenFile(const std::string & fileName, const std::string & reader, const Extent & extent);
  ~FrozenFile();
  FrozenFile(const FrozenFile &) = delete;
  FrozenFile &
  operator=(const FrozenFile &) = delete;

  // The name that opens the copy.
  const std::string &
  Name() const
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
  [[noreturn]] static void
  CannotCopy(const std::string & fileName, const std::string & reader, const char * step);

  // The name by which `reader` opens the memory file `fd` made for `fileName`; raises naming what is
  // missing where the system gives it none (no /proc).
  static std::string
  NameOf(int fd, const std::string & fileName, const std::string & reader);

  // Whether the plug-in `io` is one that reads its file again by name for the values and must be
  // handed a copy; the words for it in CannotCopy's; the bytes of its picture it reads.
  static bool
  Needed(const ImageIOBase & io);
  static std::string
  ReaderOf(const ImageIOBase & io);
  static Extent
  ExtentOf(const ImageIOBase & io);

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

  // While one lives, `io` reads `frozen` in place of its own file.
  class Handed
  {
  public:
    Handed(ImageIOBase & io, const FrozenFile * frozen);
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
  LetGo();

  int         m_Fd = -1;
  void *      m_Mapped = nullptr;
  std::size_t m_Size = 0;
  std::string m_Name;
};
} // namespace itk

#endif
