// The words and values of the sections of a legacy VTK file, read and checked as the legacy readers
// would take them: counts, numbers, and each section's values in either encoding, bounded by the bytes
// the file has left.
#ifndef KELVIX_MODELS_LEGACYSECTIONREADER_H
#define KELVIX_MODELS_LEGACYSECTIONREADER_H

#include "LegacyFileInput.h"

#include "formats/VTKArrayPass.h"
#include "formats/itkKelvixTextLine.h"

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

  // Where the first values of a binary file that are text stand ("its POINTS section"; empty when none
  // are).
  const std::string &
  TextIn() const
  {
    return m_TextIn;
  }

  // A word of a section's header line; a word the file ends in is cut short.
  std::string
  Word(const std::string & section);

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

  // `count` values of the type `typeWord` names, passed over by the file layer's walk from where the
  // input stands (after the type word; the rest of the line of binary values is passed over first). Where
  // `numbers`, VTK takes numbers only: it drops a section of strings there without a word, and every
  // section after it.
  void
  Values(const std::string & section, const std::string & typeWord, std::uint64_t count, bool numbers);

  // `count` whole numbers of `type`, of a fixed size (cell lists); `integer(value)` sees each one. An
  // `array` is read as VTK reads arrays (version 5 cell lists), others as it reads the old cell lists.
  template<typename F>
  void
  Integers(const std::string & section, const ValueType & type, std::uint64_t count, bool array, F && integer);

  // The POINTS section's `count` coordinates: VTK would take a NaN or infinite one from a binary file as
  // it stands, and refuse it in an ASCII one without saying where.
  void
  PointValues(const std::string & typeWord, std::uint64_t count);

  // What follows the values of an array that VTK reads as one (of `components` components): blanks, line
  // ends and a METADATA block, passed over by the file layer's walk.
  void
  ArrayEnd(const std::string & section, std::uint64_t components);

  // Runs `step(pass)` with the file layer's walk over the arrays (formats/VTKArrayPass.h) on the file from
  // `at`; the input then goes on where the walk stopped. Its refusals are the file's: "its arrays hold ...",
  // or of a declaration line, "its line \"...\": ...". A file that ends inside values is refused in the
  // words of every section, where it ends and how many values are declared: "it ends inside the values of
  // its array \"s\" (27 values declared)", or, for the values of the section `section`, "it ends inside its
  // X_COORDINATES section (4 values declared)".
  template<typename F>
  void
  Walked(std::uint64_t at, F && step, const std::string & section = std::string());

private:
  static std::string
  ValuesDeclared(std::uint64_t count)
  {
    return " (" + std::to_string(count) + (count == 1 ? " value" : " values") + " declared)";
  }

  static std::string
  EndsInside(const std::string & section, std::uint64_t count)
  {
    return "it ends inside its " + section + " section" + ValuesDeclared(count);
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
  BinaryCoordinates(const ValueType & type, std::uint64_t count);

  Input &     m_In;
  bool        m_Binary = false;
  std::string m_TextIn;
  std::string m_Word; // the ASCII value being read
};

template<typename F>
bool
SectionReader::Binary(const std::string & section, std::uint64_t bytes, F && take)
{
  TextSniffer sniffer;
  const auto  note = [&] {
    if (m_TextIn.empty() && sniffer.IsText())
      m_TextIn = "its " + section + " section";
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
template<typename F>
void
SectionReader::Walked(std::uint64_t at, F && step, const std::string & section)
{
  std::istream &    in = m_In.Stream(at);
  itk::VTKArrayPass pass(in, m_Binary, m_In.Name(), [](const std::string & why) { Refuse("its arrays " + why); });
  pass.SetLineRefusal(
    [](const std::string & line, const std::string & why) { Refuse("its line " + Quoted(line) + ": " + why); });
  pass.SetEndRefusal([&section](const std::string & array, std::uint64_t values) {
    Refuse(section.empty() ? "it ends inside the values of its array " + Quoted(array) + ValuesDeclared(values)
                           : EndsInside(section, values));
  });
  const auto noted = [&] {
    if (m_TextIn.empty() && !pass.TextIn().empty())
      m_TextIn = "its array " + Quoted(pass.TextIn());
  };
  try
  {
    step(pass);
  }
  catch (const itk::ExceptionObject &)
  {
    noted();
    throw;
  }
  noted();
  in.clear();
  m_In.Resume(static_cast<std::uint64_t>(static_cast<std::streamoff>(in.tellg())));
}
} // namespace kelvix::legacy

#endif
