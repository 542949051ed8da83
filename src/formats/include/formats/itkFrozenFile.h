// A file's bytes taken into a memory file, once, where no other program can change them. A library that
// opens its file by name twice, once for its description and once for its values, and sizes what it
// writes by what it reads the second time (GDCM, which reads a DICOM file whole both times; the toolkit's
// PNG and JPEG plug-ins, which size the rows they decode into the volume's buffer by the picture's
// header), is handed the copy for both: the values then come from the very bytes that were described,
// whatever another program saves over the file meanwhile. The bytes are taken of the file as the read
// under way first found it (itkFilesOfARead.h), and the rule of the read still refuses a file saved over.
#ifndef itkFrozenFile_h
#define itkFrozenFile_h

#include <string>

namespace itk
{
class ImageIOBase;

class FrozenFile
{
public:
  // Takes the bytes of `fileName`, which `reader` ("the DICOM library (GDCM)") reads in its place.
  // Raises in the rule's words where the file is no longer the one the read under way first found, and
  // CannotCopy's words where no copy can be made (memory or descriptors run out).
  FrozenFile(const std::string & fileName, const std::string & reader);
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

  // The memory file's descriptor, the caller's from now on (to edit the copy, say).
  int
  Release();

  // "Cannot read <file>: the copy of it in memory that <reader> reads in its place could not be made
  // (<step>: <the system's words for errno>)".
  [[noreturn]] static void
  CannotCopy(const std::string & fileName, const std::string & reader, const char * step);

  // The name by which a library opens the memory file `fd`.
  static std::string
  NameOf(int fd);

  // Whether the plug-in `io` is one that reads its file again by name for the values and must be
  // handed a copy; the words for it in CannotCopy's.
  static bool
  Needed(const ImageIOBase & io);
  static std::string
  ReaderOf(const ImageIOBase & io);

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
  int         m_Fd = -1;
  std::string m_Name;
};
} // namespace itk

#endif
