// A file copied into memory, where no other program can change it. A plug-in that opens its file by
// name twice, once for its description and once for its values, and sizes what it writes by what it
// reads the second time (the toolkit's PNG and JPEG plug-ins size the rows they decode into the
// volume's buffer by the picture's header), is handed the copy for both: the values then come from the
// very bytes that were described, whatever another program saves over the file meanwhile. The rule
// that a read's files stay the same (itkFilesOfARead.h) still refuses the read of a file saved over.
#ifndef itkFrozenFile_h
#define itkFrozenFile_h

#include <string>

namespace itk
{
class ImageIOBase;

class FrozenFile
{
public:
  // Copies `fileName`; raises, naming the file and the cause, when no copy can be made (no memory).
  explicit FrozenFile(const std::string & fileName);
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

  // Whether the plug-in `io` is one that reads its file again by name for the values and must be
  // handed a copy.
  static bool
  Needed(const ImageIOBase & io);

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
