// The words and values of the sections of a legacy VTK file, read and checked as the legacy readers
// would take them: counts, numbers, and each section's values in either encoding, bounded by the bytes
// the file has left.
#ifndef KELVIX_MODELS_LEGACYSECTIONREADER_H
#define KELVIX_MODELS_LEGACYSECTIONREADER_H

#include "LegacyFileInput.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvix::legacy
{
class SectionReader
{
public:
  explicit SectionReader(Input & input)
      : m_In(input)
  {}

  // Whether the file's values are binary (its third line says BINARY).
  void
  SetBinary(bool binary)
  {
    m_Binary = binary;
  }

  // The first section of a binary file whose values are text (empty when none was).
  const std::string &
  TextIn() const
  {
    return m_TextIn;
  }

  // A word of a section's header line; a word the file ends in is cut short.
  std::string
  Word(const std::string & section);

  // A name of a section's header line, as VTK's reader takes each name and type word: into a buffer of
  // 256 bytes, which a longer one overruns (its reader of FIELD blocks crashes on it) or leaves its rest
  // for the next word. `what` says whose name it is in a refusal ("its array", "its field").
  std::string
  Label(const std::string & section, const char * what);

  // The name of an array in a section's header line, which VTK decodes.
  std::string
  Name(const std::string & section, const char * what = "its array");

  // VTK decodes the names and the text values of a file, taking a '%' for the start of a code such as
  // %20, and in a text of one or two characters it reads and writes past the end of its memory for it.
  void
  Decoded(const std::string & section, const std::string & text) const;

  // A count of a section's header line: a whole number, not negative.
  std::uint64_t
  Count(const std::string & section);

  // A whole number of a section's header line within the range of VTK's int.
  long long
  Integer(const std::string & section);

  // The three numbers of an ORIGIN, SPACING or ASPECT_RATIO line: finite, and above 0 when `positive`
  // (VTK takes a NaN as it stands, and the geometry filter builds its surface from it).
  void
  Numbers(const std::string & section, bool positive);

  // A count whose every unit takes at least one byte of what the file holds after it.
  void
  Within(const std::string & section, std::uint64_t count, const std::string & what);

  // Two counts whose product is the number of values that follow: the values bound the product, and
  // each count on its own when the other is 0 (no values, but VTK still takes the count).
  void
  FactorsWithin(const std::string & section,
                std::uint64_t       first,
                const std::string & firstName,
                std::uint64_t       second,
                const std::string & secondName);

  // `count` values of the type `typeWord` names, of any type VTK reads, walked without looking at them.
  void
  PlainValues(const std::string & section, const std::string & typeWord, std::uint64_t count);

  // The same where VTK takes numbers only: it drops a section of strings there without a word, and
  // every section after it.
  void
  NumberValues(const std::string & section, const std::string & typeWord, std::uint64_t count);

  // `count` whole numbers of `type`, of a fixed size (cell lists); `integer(value)` sees each one. An
  // `array` is read as VTK reads arrays (version 5 cell lists), others as it reads the old cell lists.
  template<typename F>
  void
  Integers(const std::string & section, const ValueType & type, std::uint64_t count, bool array, F && integer);

  // The POINTS section's `count` coordinates: VTK would take a NaN or infinite one from a binary file as
  // it stands, and refuse it in an ASCII one without saying where.
  void
  PointValues(const std::string & typeWord, std::uint64_t count);

  // What follows the values of an array that VTK reads as one (of `components` components): it looks
  // past blanks and line ends for a METADATA block, which it reads to its empty line: the names of the
  // components and INFORMATION keys, each "NAME name LOCATION location" and its DATA
  // (LegacyMetadata.cxx).
  void
  ArrayEnd(const std::string & section, std::uint64_t components);

private:
  static std::string
  EndsInside(const std::string & section, std::uint64_t count)
  {
    return "it ends inside its " + section + " section (" + std::to_string(count) + " values declared)";
  }

  // Hands `bytes` bytes of binary values to `take(pointer, count)`; notes the section when they are
  // text, also when `take` finds them wrong.
  template<typename F>
  bool
  Binary(const std::string & section, std::uint64_t bytes, F && take);

  // Hands `count` binary values of `size` bytes each to `value(raw)`, each as the unsigned number of its
  // bytes (legacy binary values are big-endian); the same note of text as `Binary`.
  template<typename F>
  bool
  BigEndianValues(const std::string & section, std::uint64_t count, std::size_t size, F && value);

  // Binary values start on the line after their header line; VTK reads an array of none on in that line.
  // VTK passes over the rest of the header line with a read of 255 characters at most: a rest that does
  // not end with a line feed within them is refused naming `section`, read no further than its 256th
  // character (VTK takes its values from the wrong place, or reads on from a failed stream and crashes).
  void
  BinaryStart(const std::string & section, std::uint64_t count, bool array);

  // Binary values past the end of the file: what stands there may be the text of an ASCII file.
  [[noreturn]] void
  BinaryEndsInside(const std::string & section, const std::string & ends);

  // Hands `count` ASCII values to `value(index, word)`, word by word; each takes one character at
  // least, and a file that ends first fails with `ends`.
  template<typename F>
  void
  AsciiValues(std::uint64_t count, const std::string & ends, F && value);

  // Why `word` (of `type`) is not a value VTK's ASCII reader takes, in words.
  std::string
  NotAValue(const std::string & word, AsciiFault fault, const ValueType & type) const;

  void
  Values(const std::string & section, const ValueType & type, std::uint64_t count);

  void
  Strings(const std::string & section, std::uint64_t count, const std::string & ends, bool utf8);

  void
  Variants(const std::string & section, std::uint64_t count, const std::string & ends);

  void
  BinaryCoordinates(const ValueType & type, std::uint64_t count);

  // ---- METADATA blocks (LegacyMetadata.cxx)
  void
  Information(const std::string & section, long long keys);
  void
  InformationKey(const std::string & section, const std::string & name, const std::string & location);
  void
  DataWord(const std::string & key);
  void
  StreamValue(const std::string & key, const char * type);
  long long
  DataLength(const std::string & key);

  Input &     m_In;
  bool        m_Binary = false;
  std::string m_TextIn;
  std::string m_Word; // the ASCII value being read
  std::string m_Line; // the METADATA line or the ASCII string being read
  std::string m_Text; // a string as VTK makes it
};

template<typename F>
bool
SectionReader::Binary(const std::string & section, std::uint64_t bytes, F && take)
{
  TextSniffer sniffer;
  const auto  note = [&] {
    if (m_TextIn.empty() && sniffer.IsText())
      m_TextIn = section;
  };
  bool complete = false;
  try
  {
    complete = m_In.Bytes(bytes, [&](const char * p, std::size_t n) {
      sniffer.See(p, n);
      take(p, n);
    });
  }
  catch (const itk::ExceptionObject &)
  {
    note();
    throw;
  }
  note();
  return complete;
}

template<typename F>
bool
SectionReader::BigEndianValues(const std::string & section, std::uint64_t count, std::size_t size, F && value)
{
  std::uint64_t raw = 0;
  std::size_t   filled = 0;
  return Binary(section, count * size, [&](const char * p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
    {
      raw = (raw << 8) | static_cast<unsigned char>(p[i]);
      if (++filled < size)
        continue;
      value(raw);
      raw = 0;
      filled = 0;
    }
  });
}

template<typename F>
void
SectionReader::AsciiValues(std::uint64_t count, const std::string & ends, F && value)
{
  if (count > m_In.Remaining())
    Refuse(ends);
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (!m_In.Word(m_Word))
      Refuse(ends);
    value(i, m_Word);
  }
}

template<typename F>
void
SectionReader::Integers(const std::string & section,
                        const ValueType &   type,
                        std::uint64_t       count,
                        bool                array,
                        F &&                integer)
{
  const std::string ends = EndsInside(section, count);
  if (m_Binary)
  {
    const std::size_t size = type.size;
    BinaryStart(section, count, array);
    const std::uint64_t bytes = Product(count, size, section);
    if (bytes > m_In.Remaining())
      BinaryEndsInside(section, ends);
    const bool complete = BigEndianValues(section, count, size, [&](std::uint64_t raw) {
      if (type.isSigned && size < 8 && (raw >> (8 * size - 1)) != 0)
        integer(static_cast<long long>(raw) - (static_cast<long long>(1) << (8 * size)));
      else
        integer(static_cast<long long>(raw));
    });
    if (!complete)
      Refuse(ends);
    return;
  }
  const AsciiValueRule rule(type);
  AsciiValues(count, ends, [&](std::uint64_t, const std::string & word) {
    const AsciiFault fault = rule.Check(word);
    long long        value = 0;
    if (fault != AsciiFault::None || !ParseWhole(word, value))
      Refuse("its " + section + " section holds " + NotAValue(word, fault, type));
    integer(value);
  });
}
} // namespace kelvix::legacy

#endif
