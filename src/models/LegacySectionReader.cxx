#include "LegacySectionReader.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kelvix::legacy
{
namespace
{
const auto Skip = [](const char *, std::size_t) {};
} // namespace

// ---- Header words

std::string
SectionReader::Word(const std::string & section)
{
  std::string word;
  if (!m_In.Word(word) || m_In.Peek() == EOF)
    Fail("it ends inside its " + section + " section");
  return word;
}

std::uint64_t
SectionReader::Count(const std::string & section)
{
  const std::string word = Word(section);
  long long         value = 0;
  if (!ParseWhole(word, value) || value < 0)
    Fail("its " + section + " section declares the count \"" + word + "\"");
  return static_cast<std::uint64_t>(value);
}

long long
SectionReader::Integer(const std::string & section)
{
  const std::string word = Word(section);
  long long         value = 0;
  if (!ParseWhole(word, value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    Fail("its " + section + " section holds \"" + word + "\" where a whole number belongs");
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
      Fail("its " + section + " section holds \"" + word + "\" where a number belongs");
    if (!std::isfinite(value) || (positive && !(value > 0)))
      Fail("its " + section + " section holds \"" + word + "\", which is not a finite " +
           (positive ? "positive " : "") + "number");
  }
}

void
SectionReader::Within(const std::string & section, std::uint64_t count, const std::string & what)
{
  if (count > m_In.Remaining())
    Fail("its " + section + " section declares " + std::to_string(count) + " " + what + ", more than the " +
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

void
SectionReader::Metadata()
{
  m_In.RestOfLine();
  for (;;)
  {
    int c = m_In.Peek();
    if (c == EOF)
      return;
    std::string line = m_In.RestOfLine();
    if (line.find_first_not_of(" \t\r") == std::string::npos)
      return;
  }
}

// ---- Values

void
SectionReader::BinaryEndsInside(const std::string & section, const std::string & ends)
{
  Binary(section, std::min<std::uint64_t>(m_In.Remaining(), 4096), Skip);
  Fail(ends);
}

void
SectionReader::PlainValues(const std::string & section, const std::string & type, std::uint64_t count)
{
  const std::string ends = EndsInside(section, count);
  if (IsStringType(type))
  {
    Strings(section, count, ends);
    return;
  }
  if (Lower(type) == "variant")
  {
    Variants(section, count, ends);
    return;
  }
  if (m_Binary)
  {
    const std::size_t size = BinarySize(type);
    m_In.RestOfLine(); // binary data start on the next line
    const std::uint64_t bytes = size == 0 ? (count + 7) / 8 : Product(count, size, section); // bits are packed
    if (bytes > m_In.Remaining())
      BinaryEndsInside(section, ends);
    if (!Binary(section, bytes, Skip))
      Fail(ends);
    return;
  }
  const AsciiValueRule values(type); // an unknown type fails
  // Every ASCII value takes at least one character.
  if (count > m_In.Remaining())
    Fail(ends);
  std::string word;
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (!m_In.Word(word))
      Fail(ends);
    if (!values.Accepts(word))
      Fail("its " + section + " section holds \"" + word + "\" (line " + std::to_string(m_In.Line()) +
           "), which is not a value of type " + type);
  }
}

// String values: one a line in an ASCII file; in a binary one each behind its length in 1, 2, 4 or 8
// big-endian bytes, which the first byte's two high bits name (11, 10, 01, 00) and whose other bits
// belong to the length. VTK allocates each length as it stands.
void
SectionReader::Strings(const std::string & section, std::uint64_t count, const std::string & ends)
{
  // Every value takes at least one byte: its line feed or its length.
  if (count > m_In.Remaining())
    Fail(ends);
  m_In.RestOfLine(); // the values start on the next line
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (m_In.Peek() == EOF)
      Fail(ends);
    if (!m_Binary)
    {
      m_In.RestOfLine();
      continue;
    }
    const int     first = m_In.Get();
    const int     more = (first >> 6) == 3 ? 0 : (first >> 6) == 2 ? 1 : (first >> 6) == 1 ? 3 : 7;
    std::uint64_t length = static_cast<std::uint64_t>(first & 0x3f);
    for (int k = 0; k < more; ++k)
    {
      const int c = m_In.Get();
      if (c == EOF)
        Fail(ends);
      length = (length << 8) | static_cast<std::uint64_t>(c);
    }
    if (length > m_In.Remaining())
      Fail("its " + section + " section gives string " + std::to_string(i) + " a length of " + std::to_string(length) +
           " bytes, more than the " + std::to_string(m_In.Remaining()) + " bytes left in the file");
    m_In.Bytes(length, Skip);
  }
}

// Variant values: a VTK type number and a word each, as text in either encoding.
void
SectionReader::Variants(const std::string & section, std::uint64_t count, const std::string & ends)
{
  if (Product(count, 2, section) > m_In.Remaining())
    Fail(ends);
  std::string word;
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (!m_In.Word(word))
      Fail(ends);
    long long type = 0;
    if (!ParseWhole(word, type) || !IsVariantType(type))
      Fail("its " + section + " section holds \"" + word + "\" where the type number of a variant belongs");
    if (!m_In.Word(word))
      Fail(ends);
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
SectionReader::PointValues(const std::string & type, std::uint64_t count)
{
  const std::string t = Lower(type);
  const bool        real = t == "float" || t == "double" || t == "vtktypefloat32" || t == "vtktypefloat64";
  if (!real)
  {
    PlainValues("POINTS", type, count);
    return;
  }
  if (m_Binary)
  {
    BinaryCoordinates(type, count);
    return;
  }
  const std::string ends = EndsInside("POINTS", count);
  if (count > m_In.Remaining())
    Fail(ends);
  const double largest =
    t == "double" || t == "vtktypefloat64" ? std::numeric_limits<double>::max() : std::numeric_limits<float>::max();
  std::string word;
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (!m_In.Word(word))
      Fail(ends);
    double            value = 0;
    const bool        number = ParseReal(word, value);
    const std::string where = Point(i) + " (line " + std::to_string(m_In.Line()) + ")";
    if (!number)
      Fail("its POINTS section gives " + where + " the coordinate \"" + word + "\", which is not a number");
    if (!std::isfinite(value))
      Fail("its POINTS section gives " + where + " the coordinate \"" + word + "\", which is not a finite number");
    if (std::fabs(value) > largest)
      Fail("its POINTS section gives " + where + " the coordinate \"" + word + "\", beyond the range of " + type);
  }
}

// Binary coordinates of single or double precision.
void
SectionReader::BinaryCoordinates(const std::string & type, std::uint64_t count)
{
  const std::string ends = EndsInside("POINTS", count);
  const std::size_t size = BinarySize(type);
  m_In.RestOfLine();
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
      Fail("its POINTS section gives " + Point(index) + " a coordinate that is not a finite number (NaN or infinite)");
    ++index;
  });
  if (!complete)
    Fail(ends);
}
} // namespace kelvix::legacy
