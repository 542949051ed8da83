// The lowest layer of the legacy VTK file check: the file read forward once, what is wrong with it, and
// the value types a legacy file names.
#ifndef KELVIX_MODELS_LEGACYFILEINPUT_H
#define KELVIX_MODELS_LEGACYFILEINPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kelvix::legacy
{
// What is wrong with the file; thrown from anywhere inside the walk.
struct Failure
{
  std::string reason;
};

[[noreturn]] void
Fail(std::string reason);

std::string
Lower(std::string word);

// n * m without overflow, or a failure naming `what`.
std::uint64_t
Product(std::uint64_t n, std::uint64_t m, const std::string & what);

// The file, read forward once through a large buffer.
class Input
{
public:
  explicit Input(const std::string & name);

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
    if (m_Pos == m_End && !Fill())
      return EOF;
    return static_cast<unsigned char>(m_Buffer[m_Pos]);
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
  // not counted).
  std::uint64_t
  Line() const
  {
    return m_Line;
  }

  // The next run of non-blank characters; false at the end of the file.
  bool
  Word(std::string & word);

  // The rest of the current line; its line feed is consumed. Binary data start after it.
  std::string
  RestOfLine();

  // Hands the next `n` bytes to `take(pointer, count)` in pieces; false when the file ends first.
  template<typename F>
  bool
  Bytes(std::uint64_t n, F && take)
  {
    while (n > 0)
    {
      if (m_Pos == m_End && !Fill())
        return false;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_End - m_Pos));
      take(m_Buffer.data() + m_Pos, piece);
      m_Pos += piece;
      n -= piece;
    }
    return true;
  }

private:
  bool
  Fill();

  std::unique_ptr<std::FILE, int (*)(std::FILE *)> m_File;
  std::vector<char>                                m_Buffer;
  std::size_t                                      m_Pos = 0;
  std::size_t                                      m_End = 0;
  std::uint64_t                                    m_Size = 0;
  std::uint64_t                                    m_Start = 0; // the file offset of the buffer's first byte
  std::uint64_t                                    m_Line = 1;
};

// Whether a block read as binary values is text instead: a first line of digits, signs, points and
// exponents with blanks between them, as an ASCII file holds numbers (the block runs on into whatever
// follows, since text is shorter than the values it stands for).
class TextSniffer
{
public:
  void
  See(const char * bytes, std::size_t n);
  bool
  IsText() const
  {
    return m_Digit && m_Blank && !m_Other;
  }

private:
  bool m_Digit = false;
  bool m_Blank = false;
  bool m_Other = false;
  bool m_LineEnded = false;
};

// `word` as a whole number or as a number, all of it (a NUL byte in it ends no number).
bool
ParseWhole(const std::string & word, long long & value);
bool
ParseReal(const std::string & word, double & value);

// Bytes of one binary value of a legacy type name of fixed length; 0 for "bit" (packed). An unknown
// name fails.
std::size_t
BinarySize(const std::string & type);

bool
IsStringType(const std::string & type);

bool
IsSignedType(const std::string & type);

// The values of one type as VTK's ASCII reader takes them: through a stream of that type (of int for the
// char types), which fails on anything else and leaves every later value of the file unread. An unknown
// type name fails.
class AsciiValueRule
{
public:
  explicit AsciiValueRule(const std::string & type);
  bool
  Accepts(const std::string & word) const;

private:
  bool               m_Real = false;
  double             m_Largest = 0;
  bool               m_Signed = true;
  unsigned long long m_Most = 0;
};

// The value types a variant of a legacy file may have, as VTK reads them.
bool
IsVariantType(long long type);
} // namespace kelvix::legacy

#endif
