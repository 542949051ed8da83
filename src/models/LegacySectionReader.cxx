#include "LegacySectionReader.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelvix::legacy
{
namespace
{
const auto Skip = [](const char *, std::size_t) {};

// The text VTK's reader makes of a string of a text file: a '%' and the two characters after it stand
// for the byte of those hexadecimal digits, a '%' nearer the end is dropped, and a NUL byte ends it.
void
DecodeInto(const std::string & line, std::string & text)
{
  text.clear();
  const std::size_t length = std::strlen(line.c_str());
  for (std::size_t i = 0; i < length; ++i)
  {
    if (line[i] != '%')
      text.push_back(line[i]);
    else if (length >= 3 && i <= length - 3)
    {
      int value = 0;
      for (std::size_t k = i + 1; k <= i + 2 && std::isxdigit(static_cast<unsigned char>(line[k])); ++k)
        value = 16 * value +
                (std::isdigit(static_cast<unsigned char>(line[k])) ? line[k] - '0' : (line[k] | 0x20) - 'a' + 10);
      text.push_back(static_cast<char>(value));
      i += 2;
    }
  }
}
} // namespace

// ---- Header words

std::string
SectionReader::Word(const std::string & section)
{
  std::string word;
  if (!m_In.Word(word) || m_In.Peek() == EOF)
    Refuse("it ends inside its " + section + " section");
  return word;
}

std::string
SectionReader::Label(const std::string & section, const char * what)
{
  const std::string label = Word(section);
  if (label.size() > kLongestWord)
    Refuse("its " + section + " section gives " + what + " a name of " + std::to_string(label.size()) +
           " characters (" + Quoted(label) + "), longer than the " + std::to_string(kLongestWord) +
           " that VTK's reader reads");
  return label;
}

std::string
SectionReader::Name(const std::string & section, const char * what)
{
  const std::string name = Label(section, what);
  Decoded(section, name);
  return name;
}

void
SectionReader::Decoded(const std::string & section, const std::string & text) const
{
  const std::size_t length = std::strlen(text.c_str()); // VTK's text ends at a NUL byte
  if (length > 0 && length < 3 && text.find('%') < length)
    Refuse("its " + section + " section holds the text " + Quoted(text) +
           ", too short for the code its '%' begins (such as %20): VTK's reader would write past its memory");
}

std::uint64_t
SectionReader::Count(const std::string & section)
{
  const std::string word = Word(section);
  long long         value = 0;
  if (!ParseWhole(word, value) || value < 0)
    Refuse("its " + section + " section declares the count " + Quoted(word));
  return static_cast<std::uint64_t>(value);
}

long long
SectionReader::Integer(const std::string & section)
{
  const std::string word = Word(section);
  long long         value = 0;
  if (!ParseWhole(word, value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    Refuse("its " + section + " section holds " + Quoted(word) + " where a whole number belongs");
  return value;
}

void
SectionReader::Numbers(const std::string & section, bool positive)
{
  for (int i = 0; i < 3; ++i)
  {
    const std::string word = Word(section);
    double            value = 0;
    if (!ParseReal(word, value))
      Refuse("its " + section + " section holds " + Quoted(word) + " where a number belongs");
    if (!std::isfinite(value) || (positive && !(value > 0)))
      Refuse("its " + section + " section holds " + Quoted(word) + ", which is not a finite " +
             (positive ? "positive " : "") + "number");
  }
}

void
SectionReader::Within(const std::string & section, std::uint64_t count, const std::string & what)
{
  if (count > m_In.Remaining())
    Refuse("its " + section + " section declares " + std::to_string(count) + " " + what + ", more than the " +
           std::to_string(m_In.Remaining()) + " bytes left in the file can hold");
}

void
SectionReader::FactorsWithin(const std::string & section,
                             std::uint64_t       first,
                             const std::string & firstName,
                             std::uint64_t       second,
                             const std::string & secondName)
{
  if (first == 0 || second == 0)
  {
    Within(section, first, firstName);
    Within(section, second, secondName);
  }
}

// ---- Values

void
SectionReader::BinaryStart(const std::string & section, std::uint64_t count, bool array)
{
  if (count == 0 && array)
    return;
  // VTK's getline into a buffer of 256 bytes. A rest past it is refused at its 256th character: read on,
  // a line of gigabytes would be read through only to be refused.
  constexpr std::uint64_t kVTKLine = 255;
  std::uint64_t           length = 0;
  int                     c;
  while ((c = m_In.Get()) != EOF && c != '\n')
    if (++length > kVTKLine)
      Refuse("its " + section + " line runs on for more than " + std::to_string(kVTKLine) +
             " characters after its numbers, where VTK passes over no more than " + std::to_string(kVTKLine) +
             " before its binary values");
  if (c == EOF)
    Refuse("it ends on the line of its " + section + " section, before the line end its binary values follow");
}

void
SectionReader::BinaryEndsInside(const std::string & section, const std::string & ends)
{
  Binary(section, std::min<std::uint64_t>(m_In.Remaining(), 4096), Skip);
  Refuse(ends);
}

std::string
SectionReader::NotAValue(const std::string & word, AsciiFault fault, const ValueType & type) const
{
  const std::string where = Quoted(word) + " (line " + std::to_string(m_In.Line()) + ")";
  switch (fault)
  {
    case AsciiFault::NotFinite:
      return where + ", which is not a finite number";
    case AsciiFault::OutOfRange:
      return where + ", beyond the range of " + type.name;
    default:
      return where + ", which is not a value of type " + type.name;
  }
}

void
SectionReader::PlainValues(const std::string & section, const std::string & typeWord, std::uint64_t count)
{
  Values(section, ReadableType(section, typeWord), count);
}

void
SectionReader::NumberValues(const std::string & section, const std::string & typeWord, std::uint64_t count)
{
  const ValueType type = ReadableType(section, typeWord);
  if (type.kind == ValueType::Kind::Strings || type.kind == ValueType::Kind::Variants)
    Refuse("its " + section + " section holds " + type.name + " values, where VTK reads numbers only");
  Values(section, type, count);
}

void
SectionReader::Values(const std::string & section, const ValueType & type, std::uint64_t count)
{
  const std::string ends = EndsInside(section, count);
  if (type.kind == ValueType::Kind::Strings)
  {
    Strings(section, count, ends, type.name == "utf8_string");
    return;
  }
  if (type.kind == ValueType::Kind::Variants)
  {
    Variants(section, count, ends);
    return;
  }
  if (m_Binary)
  {
    BinaryStart(section, count, true);
    const std::uint64_t bytes =
      type.kind == ValueType::Kind::Bits ? (count + 7) / 8 : Product(count, type.size, section); // bits are packed
    if (bytes > m_In.Remaining())
      BinaryEndsInside(section, ends);
    if (!Binary(section, bytes, Skip))
      Refuse(ends);
    return;
  }
  const AsciiValueRule rule(type);
  AsciiValues(count, ends, [&](std::uint64_t, const std::string & word) {
    const AsciiFault fault = rule.Check(word);
    if (fault != AsciiFault::None)
      Refuse("its " + section + " section holds " + NotAValue(word, fault, type));
  });
}

// String values: one a line in an ASCII file; in a binary one each behind its length in 1, 2, 4 or 8
// big-endian bytes, which the first byte's two high bits name (11, 10, 01, 00) and whose other bits
// belong to the length. VTK allocates each length as it stands. Strings of type utf8_string must be
// UTF-8 text (in a text file once decoded), which VTK refuses otherwise.
void
SectionReader::Strings(const std::string & section, std::uint64_t count, const std::string & ends, bool utf8)
{
  const auto text = [&](std::uint64_t i) {
    if (utf8 && !IsUtf8(m_Text))
      Refuse("its " + section + " section gives string " + std::to_string(i) +
             " bytes that are not UTF-8 text, where its type is utf8_string");
  };
  // Every value takes at least one byte: its line feed or its length.
  if (count > m_In.Remaining())
    Refuse(ends);
  m_In.RestOfLine(); // the values start on the next line
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (m_In.Peek() == EOF)
      Refuse(ends);
    if (!m_Binary)
    {
      m_In.RestOfLine(m_Line);
      Decoded(section, m_Line);
      if (utf8)
        DecodeInto(m_Line, m_Text);
      text(i);
      continue;
    }
    const int     first = m_In.Get();
    const int     more = (first >> 6) == 3 ? 0 : (first >> 6) == 2 ? 1 : (first >> 6) == 1 ? 3 : 7;
    std::uint64_t length = static_cast<std::uint64_t>(first & 0x3f);
    for (int k = 0; k < more; ++k)
    {
      const int c = m_In.Get();
      if (c == EOF)
        Refuse(ends);
      length = (length << 8) | static_cast<std::uint64_t>(c);
    }
    if (length > m_In.Remaining())
      Refuse("its " + section + " section gives string " + std::to_string(i) + " a length of " +
             std::to_string(length) + " bytes, more than the " + std::to_string(m_In.Remaining()) +
             " bytes left in the file");
    m_Text.clear();
    m_In.Bytes(length, [&](const char * bytes, std::size_t n) {
      if (utf8)
        m_Text.append(bytes, n);
    });
    text(i);
  }
}

// Variant values: a VTK type number and a word each, as text in either encoding.
void
SectionReader::Variants(const std::string & section, std::uint64_t count, const std::string & ends)
{
  if (Product(count, 2, section) > m_In.Remaining())
    Refuse(ends);
  std::string word;
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (!m_In.Word(word))
      Refuse(ends);
    long long type = 0;
    if (!ParseWhole(word, type) || !IsVariantType(type))
      Refuse("its " + section + " section holds " + Quoted(word) + " where the type number of a variant belongs");
    if (!m_In.Word(word))
      Refuse(ends);
    Decoded(section, word);
  }
}

// ---- Point coordinates

namespace
{
std::string
Point(std::uint64_t value)
{
  return "point " + std::to_string(value / 3);
}
} // namespace

void
SectionReader::PointValues(const std::string & typeWord, std::uint64_t count)
{
  const ValueType type = ReadableType("POINTS", typeWord);
  if (type.kind != ValueType::Kind::Reals)
  {
    NumberValues("POINTS", typeWord, count);
    return;
  }
  if (m_Binary)
  {
    BinaryCoordinates(type, count);
    return;
  }
  const AsciiValueRule rule(type);
  AsciiValues(count, EndsInside("POINTS", count), [&](std::uint64_t i, const std::string & word) {
    const AsciiFault fault = rule.Check(word);
    if (fault == AsciiFault::None)
      return;
    const std::string gives = "its POINTS section gives " + Point(i) + " (line " + std::to_string(m_In.Line()) +
                              ") the coordinate " + Quoted(word);
    if (fault == AsciiFault::NotAValue)
      Refuse(gives + ", which is not a number");
    if (fault == AsciiFault::NotFinite)
      Refuse(gives + ", which is not a finite number");
    Refuse(gives + ", beyond the range of " + type.name);
  });
}

// Binary coordinates of single or double precision.
void
SectionReader::BinaryCoordinates(const ValueType & type, std::uint64_t count)
{
  const std::string ends = EndsInside("POINTS", count);
  const std::size_t size = type.size;
  BinaryStart("POINTS", count, true);
  if (Product(count, size, "POINTS") > m_In.Remaining())
    BinaryEndsInside("POINTS", ends);
  std::uint64_t index = 0;
  const bool    complete = BigEndianValues("POINTS", count, size, [&](std::uint64_t raw) {
    double value;
    if (size == 4)
    {
      float      f;
      const auto bits = static_cast<std::uint32_t>(raw);
      std::memcpy(&f, &bits, 4);
      value = f;
    }
    else
      std::memcpy(&value, &raw, 8);
    if (!std::isfinite(value))
      Refuse("its POINTS section gives " + Point(index) +
             " a coordinate that is not a finite number (NaN or infinite)");
    ++index;
  });
  if (!complete)
    Refuse(ends);
}
} // namespace kelvix::legacy
