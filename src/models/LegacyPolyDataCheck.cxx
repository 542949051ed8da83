#include "LegacyPolyDataCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// What is wrong with the file; thrown from anywhere inside the walk.
struct Failure
{
  std::string reason;
};
// A section whose values cannot be counted without interpreting them (strings, variants): the walk
// ends there and leaves the rest to VTK, whose readers of those arrays check their own lengths.
struct StopWalk
{};

[[noreturn]] void
Fail(std::string reason)
{
  throw Failure{ std::move(reason) };
}

std::string
Lower(std::string word)
{
  std::transform(
    word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

// The file, read forward once through a large buffer.
class Input
{
public:
  explicit Input(const std::string & name)
      : m_File(std::fopen(name.c_str(), "rb"), &std::fclose)
      , m_Buffer(1 << 20)
  {
    if (m_File && std::fseek(m_File.get(), 0, SEEK_END) == 0)
    {
      const long size = std::ftell(m_File.get());
      m_Size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
      std::fseek(m_File.get(), 0, SEEK_SET);
    }
  }
  bool
  IsOpen() const
  {
    return m_File != nullptr;
  }
  std::uint64_t
  Size() const
  {
    return m_Size;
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
  Word(std::string & word)
  {
    word.clear();
    int c;
    while ((c = Peek()) != EOF && std::isspace(c))
    {
      m_Line += c == '\n';
      ++m_Pos;
    }
    while ((c = Peek()) != EOF && !std::isspace(c))
    {
      word.push_back(static_cast<char>(c));
      ++m_Pos;
    }
    return !word.empty();
  }

  // The rest of the current line; its line feed is consumed. Binary data start after it.
  std::string
  RestOfLine()
  {
    std::string line;
    int         c;
    while ((c = Get()) != EOF && c != '\n')
      line.push_back(static_cast<char>(c));
    return line;
  }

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
  Fill()
  {
    if (!m_File)
      return false;
    m_Pos = 0;
    m_End = std::fread(m_Buffer.data(), 1, m_Buffer.size(), m_File.get());
    return m_End > 0;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE *)> m_File;
  std::vector<char>                                m_Buffer;
  std::size_t                                      m_Pos = 0;
  std::size_t                                      m_End = 0;
  std::uint64_t                                    m_Size = 0;
  std::uint64_t                                    m_Line = 1;
};

// Bytes of one binary value of a legacy type name; 0 for "bit" (packed), and StopWalk for types
// whose length is not fixed.
std::size_t
BinarySize(const std::string & type)
{
  const std::string t = Lower(type);
  if (t == "bit")
    return 0;
  if (t == "unsigned_char" || t == "char" || t == "signed_char" || t == "vtktypeint8" || t == "vtktypeuint8")
    return 1;
  if (t == "unsigned_short" || t == "short" || t == "vtktypeint16" || t == "vtktypeuint16")
    return 2;
  if (t == "unsigned_int" || t == "int" || t == "float" || t == "vtkidtype" || t == "vtktypeint32" ||
      t == "vtktypeuint32" || t == "vtktypefloat32")
    return 4;
  if (t == "unsigned_long" || t == "long" || t == "double" || t == "vtktypeint64" || t == "vtktypeuint64" ||
      t == "vtktypefloat64" || t == "unsigned_long_long" || t == "long_long")
    return 8;
  if (t == "string" || t == "utf8_string" || t == "variant")
    throw StopWalk{};
  Fail("unknown data type \"" + type + "\"");
}

bool
IsSignedType(const std::string & type)
{
  const std::string t = Lower(type);
  return t.find("unsigned") == std::string::npos && t.find("uint") == std::string::npos;
}

// n * m without overflow, or a failure naming `what`.
std::uint64_t
Product(std::uint64_t n, std::uint64_t m, const std::string & what)
{
  if (m != 0 && n > std::numeric_limits<std::uint64_t>::max() / m)
    Fail("the counts of its " + what + " section are too large");
  return n * m;
}

// The walk through the file, section by section.
class Walk
{
public:
  explicit Walk(Input & input)
      : m_In(input)
  {}

  void
  Run()
  {
    std::string line = m_In.RestOfLine();
    if (line.compare(0, 22, "# vtk DataFile Version") != 0)
      Fail("it is not a legacy VTK file");
    m_Major = std::atoi(line.c_str() + 22);
    m_In.RestOfLine(); // title
    std::string word;
    if (!m_In.Word(word))
      Fail("it ends before its ASCII or BINARY line");
    word = Lower(word);
    if (word != "ascii" && word != "binary")
      Fail("its third line is neither ASCII nor BINARY");
    m_Binary = word == "binary";
    std::string kind;
    if (!m_In.Word(word) || Lower(word) != "dataset" || !m_In.Word(kind) || Lower(kind) != "polydata")
      Fail("it does not hold poly data");
    m_In.RestOfLine();

    try
    {
      DataSetSections();
    }
    catch (const StopWalk &)
    {
      // The rest is left to VTK.
    }
  }

private:
  std::uint64_t
  Count(const std::string & section)
  {
    const std::string word = Word(section);
    char *            end = nullptr;
    const long long   value = std::strtoll(word.c_str(), &end, 10);
    if (*end != '\0' || value < 0)
      Fail("its " + section + " section declares the count \"" + word + "\"");
    return static_cast<std::uint64_t>(value);
  }

  // A word of a section's header line; a word the file ends in is cut short.
  std::string
  Word(const std::string & section)
  {
    std::string word;
    if (!m_In.Word(word) || m_In.Peek() == EOF)
      Fail("it ends inside its " + section + " section");
    return word;
  }

  // Reads `count` values of `type`; `integer(value)` sees each one when given (cell lists).
  template<typename F>
  void
  Values(const std::string & section, const std::string & type, std::uint64_t count, F && integer, bool checkIntegers)
  {
    const std::string ends =
      "it ends inside its " + section + " section (" + std::to_string(count) + " values declared)";
    if (m_Binary)
    {
      const std::size_t size = BinarySize(type);
      m_In.RestOfLine(); // binary data start on the next line
      if (size == 0)
      {
        if (!m_In.Bytes((count + 7) / 8, [](const char *, std::size_t) {}))
          Fail(ends);
        return;
      }
      const std::uint64_t bytes = Product(count, size, section);
      if (bytes > m_In.Size())
        Fail(ends);
      if (!checkIntegers)
      {
        if (!m_In.Bytes(bytes, [](const char *, std::size_t) {}))
          Fail(ends);
        return;
      }
      const bool                 isSigned = IsSignedType(type);
      std::vector<unsigned char> pending;
      pending.reserve(size);
      const bool complete = m_In.Bytes(bytes, [&](const char * p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
        {
          pending.push_back(static_cast<unsigned char>(p[i]));
          if (pending.size() < size)
            continue;
          // Legacy binary values are big-endian.
          std::uint64_t raw = 0;
          for (unsigned char b : pending)
            raw = (raw << 8) | b;
          long long value;
          if (isSigned && size < 8 && (raw >> (8 * size - 1)) != 0)
            value = static_cast<long long>(raw) - (static_cast<long long>(1) << (8 * size));
          else
            value = static_cast<long long>(raw);
          integer(value);
          pending.clear();
        }
      });
      if (!complete)
        Fail(ends);
      return;
    }
    BinarySize(type); // an unknown type fails, a variable-length one ends the walk
    // Every ASCII value takes at least one character and one blank.
    if (count > m_In.Size())
      Fail(ends);
    std::string word;
    for (std::uint64_t i = 0; i < count; ++i)
    {
      if (!m_In.Word(word))
        Fail(ends);
      if (checkIntegers)
      {
        char *          end = nullptr;
        const long long value = std::strtoll(word.c_str(), &end, 10);
        if (*end != '\0')
          Fail("its " + section + " section holds \"" + word + "\" where a whole number belongs");
        integer(value);
      }
    }
  }

  void
  PlainValues(const std::string & section, const std::string & type, std::uint64_t count)
  {
    Values(
      section, type, count, [](long long) {}, false);
  }

  // The POINTS section's `count` coordinates: VTK would take a NaN or infinite one from a binary file as
  // it stands, and refuse it in an ASCII one without saying where.
  void
  PointValues(const std::string & type, std::uint64_t count)
  {
    const std::string t = Lower(type);
    const bool        real = t == "float" || t == "double" || t == "vtktypefloat32" || t == "vtktypefloat64";
    if (!real)
    {
      PlainValues("POINTS", type, count);
      return;
    }
    auto point = [](std::uint64_t value) { return "point " + std::to_string(value / 3); };
    if (m_Binary)
    {
      const std::size_t size = BinarySize(type);
      m_In.RestOfLine();
      if (Product(count, size, "POINTS") > m_In.Size())
        Fail("it ends inside its POINTS section (" + std::to_string(count) + " values declared)");
      std::vector<unsigned char> pending;
      std::uint64_t              index = 0;
      const bool                 complete = m_In.Bytes(count * size, [&](const char * p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
        {
          pending.push_back(static_cast<unsigned char>(p[i]));
          if (pending.size() < size)
            continue;
          // Legacy binary values are big-endian.
          std::uint64_t raw = 0;
          for (unsigned char b : pending)
            raw = (raw << 8) | b;
          pending.clear();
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
            Fail("its POINTS section gives " + point(index) +
                 " a coordinate that is not a finite number (NaN or "
                                 "infinite)");
          ++index;
        }
      });
      if (!complete)
        Fail("it ends inside its POINTS section (" + std::to_string(count) + " values declared)");
      return;
    }
    if (count > m_In.Size())
      Fail("it ends inside its POINTS section (" + std::to_string(count) + " values declared)");
    const double largest =
      t == "double" || t == "vtktypefloat64" ? std::numeric_limits<double>::max() : std::numeric_limits<float>::max();
    std::string word;
    for (std::uint64_t i = 0; i < count; ++i)
    {
      if (!m_In.Word(word))
        Fail("it ends inside its POINTS section (" + std::to_string(count) + " values declared)");
      char *            end = nullptr;
      const double      value = std::strtod(word.c_str(), &end);
      const std::string where = point(i) + " (line " + std::to_string(m_In.Line()) + ")";
      if (end == word.c_str() || *end != '\0')
        Fail("its POINTS section gives " + where + " the coordinate \"" + word + "\", which is not a number");
      if (!std::isfinite(value))
        Fail("its POINTS section gives " + where + " the coordinate \"" + word + "\", which is not a finite number");
      if (std::fabs(value) > largest)
        Fail("its POINTS section gives " + where + " the coordinate \"" + word + "\", beyond the range of " + type);
    }
  }

  void
  CheckPointIndex(const std::string & section, long long index)
  {
    if (index < 0 || (m_HavePoints && static_cast<std::uint64_t>(index) >= m_Points))
      Fail("its " + section + " section names point " + std::to_string(index) + " of " + std::to_string(m_Points));
  }

  // Cells as one list "n id id ...", `size` values for `cells` cells (files up to version 4.2).
  void
  OldCells(const std::string & section)
  {
    const std::uint64_t cells = Count(section);
    const std::uint64_t size = Count(section);
    std::uint64_t       done = 0;      // cells seen
    std::uint64_t       remaining = 0; // point indices still to come in the current cell
    Values(
      section,
      "int",
      size,
      [&](long long value) {
        if (remaining > 0)
        {
          CheckPointIndex(section, value);
          --remaining;
          return;
        }
        if (value < 0)
          Fail("its " + section + " section declares a cell of " + std::to_string(value) + " points");
        if (++done > cells)
          Fail("its " + section + " section holds more cells than the " + std::to_string(cells) + " declared");
        remaining = static_cast<std::uint64_t>(value);
      },
      true);
    if (remaining > 0 || done != cells)
      Fail("its " + section + " section does not add up: " + std::to_string(cells) + " cells declared, " +
           std::to_string(done) + " found in " + std::to_string(size) + " values");
  }

  // Cells as an offsets array and a connectivity array (files of version 5 and later).
  void
  NewCells(const std::string & section)
  {
    const std::uint64_t offsets = Count(section);
    const std::uint64_t connectivity = Count(section);
    std::string         word = Lower(Word(section));
    if (word != "offsets")
      Fail("its " + section + " section has no OFFSETS array");
    long long     previous = -1;
    std::uint64_t seen = 0;
    Values(
      section + " OFFSETS",
      Word(section),
      offsets,
      [&](long long value) {
        if ((seen == 0 && value != 0) || value < previous || static_cast<std::uint64_t>(value) > connectivity)
          Fail("its " + section + " offsets are out of order or past its connectivity");
        previous = value;
        ++seen;
      },
      true);
    if (offsets > 0 && static_cast<std::uint64_t>(previous) != connectivity)
      Fail("its " + section + " offsets do not end at the connectivity's length");
    word = Lower(Word(section));
    if (word != "connectivity")
      Fail("its " + section + " section has no CONNECTIVITY array");
    Values(
      section + " CONNECTIVITY",
      Word(section),
      connectivity,
      [&](long long value) { CheckPointIndex(section, value); },
      true);
  }

  // A FIELD block: named arrays, each "name components tuples type" and its values.
  void
  Field(const std::string & section)
  {
    Word(section); // the field's name
    const std::uint64_t arrays = Count(section);
    for (std::uint64_t a = 0; a < arrays; ++a)
    {
      std::string name = Word(section);
      if (name == "NULL_ARRAY")
        continue;
      if (Lower(name) == "metadata")
      {
        Metadata();
        name = Word(section);
      }
      const std::uint64_t components = Count(section + " " + name);
      const std::uint64_t tuples = Count(section + " " + name);
      const std::string   type = Word(section + " " + name);
      PlainValues(section + " " + name, type, Product(components, tuples, section));
    }
  }

  // METADATA blocks (version 5) run to an empty line.
  void
  Metadata()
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

  void
  DataSetSections()
  {
    std::string word;
    while (m_In.Word(word))
    {
      if (m_In.Peek() == EOF)
        Fail("it ends inside the header line of a section");
      const std::string key = Lower(word);
      if (key == "points")
      {
        m_Points = Count("POINTS");
        m_HavePoints = true;
        PointValues(Word("POINTS"), Product(m_Points, 3, "POINTS"));
      }
      else if (key == "vertices" || key == "lines" || key == "polygons" || key == "triangle_strips")
      {
        const std::string section = word;
        if (m_Major >= 5)
          NewCells(section);
        else
          OldCells(section);
      }
      else if (key == "field")
        Field("FIELD");
      else if (key == "metadata")
        Metadata();
      else if (key == "point_data" || key == "cell_data")
      {
        AttributeSections(word, Count(word));
        return;
      }
      else
        Fail("it holds the unknown section \"" + word + "\"");
    }
  }

  void
  AttributeSections(std::string owner, std::uint64_t tuples)
  {
    std::string word;
    while (m_In.Word(word))
    {
      if (m_In.Peek() == EOF)
        Fail("it ends inside the header line of a section");
      const std::string key = Lower(word);
      const std::string section = owner + " " + word;
      if (key == "point_data" || key == "cell_data")
      {
        owner = word;
        tuples = Count(word);
      }
      else if (key == "scalars")
      {
        Word(section); // name
        const std::string type = Word(section);
        // An optional component count ends the line.
        const std::string rest = m_In.RestOfLine();
        long long         components = 1;
        if (rest.find_first_not_of(" \t\r") != std::string::npos)
        {
          char * end = nullptr;
          components = std::strtoll(rest.c_str(), &end, 10);
          if (end == rest.c_str() || components < 1)
            Fail("its " + section + " section declares \"" + rest + "\" components");
        }
        std::string lookup;
        if (!m_In.Word(lookup) || Lower(lookup) != "lookup_table")
          Fail("its " + section + " section has no LOOKUP_TABLE line");
        Word(section); // the table's name
        PlainValues(section, type, Product(tuples, static_cast<std::uint64_t>(components), section));
      }
      else if (key == "color_scalars")
      {
        Word(section);
        const std::uint64_t values = Count(section);
        PlainValues(section, m_Binary ? "unsigned_char" : "float", Product(tuples, values, section));
      }
      else if (key == "lookup_table")
      {
        Word(section);
        const std::uint64_t entries = Count(section);
        PlainValues(section, m_Binary ? "unsigned_char" : "float", Product(entries, 4, section));
      }
      else if (key == "vectors" || key == "normals")
      {
        Word(section);
        PlainValues(section, Word(section), Product(tuples, 3, section));
      }
      else if (key == "texture_coordinates")
      {
        Word(section);
        const std::uint64_t dimension = Count(section);
        PlainValues(section, Word(section), Product(tuples, dimension, section));
      }
      else if (key == "tensors" || key == "tensors6")
      {
        Word(section);
        PlainValues(section, Word(section), Product(tuples, key == "tensors" ? 9 : 6, section));
      }
      else if (key == "global_ids" || key == "pedigree_ids" || key == "edge_flags")
      {
        Word(section);
        PlainValues(section, Word(section), tuples);
      }
      else if (key == "field")
        Field(section);
      else if (key == "metadata")
        Metadata();
      else
        Fail("it holds the unknown section \"" + word + "\"");
    }
  }

  Input &       m_In;
  int           m_Major = 0;
  bool          m_Binary = false;
  bool          m_HavePoints = false;
  std::uint64_t m_Points = 0;
};
} // namespace

namespace kelvix
{
std::string
CheckLegacyPolyDataFile(const std::string & fileName)
{
  Input input(fileName);
  if (!input.IsOpen())
    return "it cannot be opened";
  try
  {
    Walk(input).Run();
  }
  catch (const Failure & failure)
  {
    return failure.reason;
  }
  return std::string();
}
} // namespace kelvix
