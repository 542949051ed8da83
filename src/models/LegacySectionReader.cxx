/*
 * Reads the header words and value sections of a legacy VTK file for SectionReader, refusing each
 * fault in words that name the section. Every count, whole number and real number of a header line
 * comes through Word. Value sections go to the file layer's array walk through Walked, except
 * POINTS of real type, whose coordinates are checked here for finiteness. Binary sections first
 * pass over the rest of their header line with BinaryStart, then must fit in the bytes the input
 * has left before any value is read.
 */
#include "LegacySectionReader.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelvix::legacy
{
namespace
{
// Drops the bytes handed to it, for reads that only advance the input and let Binary note whether
// they are text.
const auto Skip = [](const char *, std::size_t) {};
} // namespace

// ---- Header words

std::string
SectionReader::Word(const std::string & section)
{
  std::string word;
  // A word with nothing after it counts as cut short, so a header whose last word is the file's
  // last byte is refused too.
  if (!m_In.Word(word) || m_In.Peek() == EOF)
    Refuse("it ends inside its " + section + " section");
  return word;
}

std::uint64_t
SectionReader::Count(const std::string & section)
{
  const std::string word = Word(section);
  long long         value = 0;
  // Negative counts are refused here, so the cast below cannot wrap: "-1" is refused rather than
  // becoming 2^64-1.
  if (!ParseWhole(word, value) || value < 0)
    Refuse("its " + section + " section declares the count " + Quoted(word));
  return static_cast<std::uint64_t>(value);
}

long long
SectionReader::Integer(const std::string & section)
{
  const std::string word = Word(section);
  long long         value = 0;
  // Values outside int are refused even though they parse, e.g. "3000000000".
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
    // With `positive`, zero and negatives are refused as well, e.g. a SPACING of "0".
    if (!std::isfinite(value) || (positive && !(value > 0)))
      Refuse("its " + section + " section holds " + Quoted(word) + ", which is not a finite " +
             (positive ? "positive " : "") + "number");
  }
}

// ---- Values

void
SectionReader::BinaryStart(const std::string & section, std::uint64_t count, bool array)
{
  // VTK reads an empty array's values on from its header line, so there is no line rest to pass
  // over; an empty old-style cell list (array false) still passes it.
  if (count == 0 && array)
    return;
  switch (kelvix::PassVTKBinaryLineRest([&] { return m_In.Get(); }))
  {
    case kelvix::VTKLineRest::TooLong:
      Refuse("its " + section + " line runs on for more than " + std::to_string(kelvix::kVTKBinaryLineRest) +
             " characters after its numbers, where VTK passes over no more than " +
             std::to_string(kelvix::kVTKBinaryLineRest) + " before its binary values");
    case kelvix::VTKLineRest::FileEnds:
      Refuse("it ends on the line of its " + section + " section, before the line end its binary values follow");
    case kelvix::VTKLineRest::Ended:
      break;
  }
}

void
SectionReader::BinaryEndsInside(const std::string & section, const std::string & ends)
{
  // Reads at most 4096 of the remaining bytes so the text check can note an ASCII file read as
  // binary before the refusal.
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
SectionReader::Values(const std::string & section, const std::string & typeWord, std::uint64_t count, bool numbers)
{
  const ValueType type = ReadableType(section, typeWord);
  // A numbers-only section of strings or variants would make VTK drop it and every later section,
  // so it is refused outright.
  if (numbers && (type.kind == ValueType::Kind::Strings || type.kind == ValueType::Kind::Variants))
    Refuse("its " + section + " section holds " + type.name + " values, where VTK reads numbers only");
  if (m_Binary)
    BinaryStart(section, count, true);
  else if (type.kind == ValueType::Kind::Strings && count > 0)
    m_In.RestOfLine(); // the strings start on the next line
  Walked(
    m_In.Position(), [&](itk::VTKArrayPass & pass) { pass.Values(section, type, count); }, section);
}

void
SectionReader::ArrayEnd(const std::string & section, std::uint64_t components)
{
  Walked(m_In.Position(), [&](itk::VTKArrayPass & pass) { pass.ArrayEnd(section, components); });
}

// ---- Point coordinates

namespace
{
std::string
Point(std::uint64_t value)
{
  // The index counts coordinates, three per point: coordinate 7 belongs to point 2.
  return "point " + std::to_string(value / 3);
}
} // namespace

void
SectionReader::PointValues(const std::string & typeWord, std::uint64_t count)
{
  const ValueType type = ReadableType("POINTS", typeWord);
  // Only real types get the finiteness check; other point types go through the generic value walk.
  if (type.kind != ValueType::Kind::Reals)
  {
    Values("POINTS", typeWord, count, true);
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
  // Refused before any value is read when the declared bytes exceed what remains, e.g. 10 float
  // coordinates need 40 bytes.
  if (Product(count, size, "POINTS") > m_In.Remaining())
    BinaryEndsInside("POINTS", ends);
  std::uint64_t index = 0;
  const bool    complete = BigEndianValues("POINTS", count, size, [&](std::uint64_t raw) {
    double value;
    // The raw value holds the big-endian bytes as an unsigned number; its bits are reinterpreted
    // as the float or double they encode.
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
    // Advances once per coordinate, which Point divides by three for the message.
    ++index;
  });
  // A read that stops before `count` values are handed over ends in the same cut-short refusal.
  if (!complete)
    Refuse(ends);
}
} // namespace kelvix::legacy
