// The lowest layer of the legacy VTK file check: the file read forward once, what is wrong with it, and
// the value types a legacy file names.
#ifndef KELVIX_MODELS_LEGACYFILEINPUT_H
#define KELVIX_MODELS_LEGACYFILEINPUT_H

#include "formats/VTKLegacyValues.h"
#include "formats/VTKValueTypes.h"
#include "formats/itkKelvixRefusal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvix::legacy
{
// What is wrong with the file is refused from anywhere inside the walk (itk::Refuse, its description
// the reason as it reads after "Cannot read ... from <file>: "), and made printable where the walk is
// left (CheckLegacyDataSetFile).
using itk::Refuse;

using kelvix::IsUtf8;
using kelvix::Utf8Sequence;

// `text` with every byte that is not part of printable UTF-8 text replaced by '?': words of a damaged
// file may hold any byte.
std::string
Printable(const std::string & text);

// A word or name of the file as a message shows it: bytes that are not printable text become '?', and a
// long one is cut short.
std::string
Shown(const std::string & word);

// `word` shown in double quotes.
std::string
Quoted(const std::string & word);

std::string
Lower(std::string word);

// n * m without overflow, or a failure naming `what`.
std::uint64_t
Product(std::uint64_t n, std::uint64_t m, const std::string & what);

// The file, read forward once through a large buffer. The arrays of the point and cell data, the values
// of sections and what follows them are walked by the file layer's walk over a stream of the same file
// (formats/VTKArrayPass.h): the input hands that stream where it stands and goes on where the walk left it.
class Input
{
public:
  explicit Input(const std::string & name);

  const std::string &
  Name() const
  {
    return m_Name;
  }

  // A stream of the file standing at the offset `at`.
  std::istream &
  Stream(std::uint64_t at);

  // Goes on from the offset `at`, where a walk over Stream left the file.
  void
  Resume(std::uint64_t at);

  bool
  IsOpen() const
  {
    return m_File != nullptr;
  }

  // The offset of the next byte to read.
  std::uint64_t
  Position() const
  {
    return m_Start + m_Pos;
  }

  // Bytes of the file not read yet: what any count still to come must fit in.
  std::uint64_t
  Remaining() const
  {
    return Position() < m_Size ? m_Size - Position() : 0;
  }

  int
  Peek()
  {
    if (m_Pos == m_End && !Ensure(1))
      return EOF;
    return static_cast<unsigned char>(m_Buffer[m_Pos]);
  }

  // The next `n` bytes (fewer at the end of the file), left unread; `n` is small.
  std::string_view
  Ahead(std::size_t n)
  {
    Ensure(n);
    return std::string_view(m_Buffer.data() + m_Pos, std::min(n, m_End - m_Pos));
  }

  int
  Get()
  {
    const int c = Peek();
    if (c != EOF)
      ++m_Pos;
    if (c == '\n')
      ++m_Line;
    return c;
  }

  // The line the reading stands on, counted from 1 (meaningful in ASCII files only: binary values are
  // not counted). Where the reading went on from a walk over Stream, the lines before it are counted
  // anew, for the words of a refusal.
  std::uint64_t
  Line();

  // The next run of non-blank characters; false at the end of the file.
  bool
  Word(std::string & word);

  // The rest of the current line; its line feed is consumed. Binary data start after it.
  std::string
  RestOfLine();
  void
  RestOfLine(std::string & line);

  // The next line as VTK's reader takes a line of text: its first 255 bytes up to a NUL byte, without a
  // last carriage return; the rest of a longer line is skipped. False at the end of the file.
  bool
  ReaderLine(std::string & line);

  // Hands the next `n` bytes to `take(pointer, count)` in pieces; false when the file ends first.
  template<typename F>
  bool
  Bytes(std::uint64_t n, F && take)
  {
    while (n > 0)
    {
      if (m_Pos == m_End && !Ensure(1))
        return false;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_End - m_Pos));
      take(m_Buffer.data() + m_Pos, piece);
      m_Pos += piece;
      n -= piece;
    }
    return true;
  }

private:
  // At least `n` bytes buffered past the reading, unless the file ends first.
  bool
  Ensure(std::size_t n);

  std::string                                      m_Name;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> m_File;
  std::unique_ptr<std::ifstream>                   m_Stream; // for the walks of the file layer
  bool                                             m_LinesCounted = true;
  std::vector<char>                                m_Buffer;
  std::size_t                                      m_Pos = 0;
  std::size_t                                      m_End = 0;
  std::uint64_t                                    m_Size = 0;
  std::uint64_t                                    m_Start = 0; // the file offset of the buffer's first byte
  std::uint64_t                                    m_Line = 1;
};

using TextSniffer = kelvix::VTKTextSniffer;

// The longest name or type word VTK's reader takes from a section's header line: it reads each into a
// buffer of 256 bytes.
constexpr std::size_t kLongestWord = 255;

// `word` as a whole number or as a number, all of it (a NUL byte in it ends no number).
bool
ParseWhole(const std::string & word, long long & value);
bool
ParseReal(const std::string & word, double & value);

// A value type as VTK's legacy reader takes a type word (formats/VTKValueTypes.h). VTK refuses the sized
// names other than "vtktypeint64" and "vtktypeuint64" ("vtktypeint32"), and its reader of structured grids
// crashes on a FIELD array of such a type.
using ValueType = kelvix::VTKValueType;

// The type `word` names in `section`; a word VTK does not read fails, as does one longer than
// kLongestWord (VTK takes its first characters for the type and its rest for the first value).
ValueType
ReadableType(const std::string & section, const std::string & word);

using AsciiFault = kelvix::VTKAsciiFault;
using AsciiValueRule = kelvix::VTKAsciiValueRule;
} // namespace kelvix::legacy

#endif
