// The values of legacy VTK files as VTK's legacy reader takes them, for every reader of those files here
// (the image and tensor roads, and the surface models' walk): an ASCII value as a stream of its type
// reads it, text as VTK decodes it, binary values that are text, and the rest of a binary array's
// declaration line that VTK passes over.
#ifndef KELVIX_FORMATS_VTKLEGACYVALUES_H
#define KELVIX_FORMATS_VTKLEGACYVALUES_H

#include "formats/VTKValueTypes.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelvix
{
// Why an ASCII value is not one VTK's reader takes, or nothing.
enum class VTKAsciiFault
{
  None,
  NotAValue, // no value of the type at all
  NotFinite, // NaN or infinite: a stream reads no such number
  OutOfRange // a number beyond what the type holds
};

// The values of one type as VTK's ASCII reader takes them: through a stream of that type (of int for the
// char types and vtkIdType, of vtkIdType for bits), which fails on anything else and leaves every later
// value of the file unread. A stream of an unsigned type takes a minus sign and wraps.
class VTKAsciiValueRule
{
public:
  explicit VTKAsciiValueRule(const VTKValueType & type);
  VTKAsciiFault
  Check(const std::string & word) const;

private:
  bool               m_Real = false;
  bool               m_Single = false;
  bool               m_Signed = true;
  unsigned long long m_Most = 0;
};

// Why `word`, a value of `type`, is none as VTK's reader takes it, after `fault`: "which is not a value of
// type int", "which is not a finite number", "beyond the range of short".
std::string
VTKAsciiFaultCause(VTKAsciiFault fault, const VTKValueType & type);

// Whether a block read as binary values is text instead: a first line of digits, signs, points and
// exponents with blanks between them, as an ASCII file holds numbers (the block runs on into whatever
// follows, since text is shorter than the values it stands for).
class VTKTextSniffer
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

// The length of the UTF-8 character at `at` in `text`, or 0 where none begins.
std::size_t
Utf8Sequence(std::string_view text, std::size_t at);

bool
IsUtf8(std::string_view text);

// The text VTK's reader makes of a name or a string of a text file: a '%' and the two characters after it
// stand for the byte of those hexadecimal digits, a '%' nearer the end is dropped, and a NUL byte ends it.
std::string
VTKDecodedText(const std::string & text);

// Whether VTK's reader, decoding `text`, reads and writes past the end of its memory for it: a text of one
// or two characters that holds a '%' (such as "%" or "1%"), too short for the code a '%' begins (%20).
bool
VTKDecodingOverruns(const std::string & text);

// The words of a refusal of such a text: ", too short for the code its '%' begins (such as %20): VTK's
// reader would write past its memory".
extern const char * const kVTKDecodingOverrunCause;

// VTK's reader passes over the rest of a binary array's declaration line, after its words, with a read of
// a line into 256 bytes: 255 characters and its line feed at most. Where more follow, it takes its values
// from among them (or reads on from a failed stream).
constexpr std::size_t kVTKBinaryLineRest = 255;

enum class VTKLineRest
{
  Ended,   // a line feed ends it within kVTKBinaryLineRest characters
  TooLong, // its 256th character is no line feed
  FileEnds // the file ends before its line feed
};

// Passes over the rest of a binary array's declaration line as VTK's reader does: `next()` gives its
// next character, EOF at the end of the file; no more than kVTKBinaryLineRest + 1 are taken.
template<typename Next>
VTKLineRest
PassVTKBinaryLineRest(Next && next)
{
  for (std::size_t rest = 0;; ++rest)
  {
    const int c = next();
    if (c == EOF)
      return VTKLineRest::FileEnds;
    if (c == '\n')
      return VTKLineRest::Ended;
    if (rest == kVTKBinaryLineRest)
      return VTKLineRest::TooLong;
  }
}
} // namespace kelvix

#endif
