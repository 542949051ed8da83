#include "LegacyDataSetCheck.h"

#include <vtkType.h>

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
  // Bytes of the file not read yet: what any count still to come must fit in.
  std::uint64_t
  Remaining() const
  {
    const std::uint64_t at = m_Start + m_Pos;
    return at < m_Size ? m_Size - at : 0;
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
    m_Start += m_End;
    m_Pos = 0;
    m_End = std::fread(m_Buffer.data(), 1, m_Buffer.size(), m_File.get());
    return m_End > 0;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE *)> m_File;
  std::vector<char>                                m_Buffer;
  std::size_t                                      m_Pos = 0;
  std::size_t                                      m_End = 0;
  std::uint64_t                                    m_Size = 0;
  std::uint64_t                                    m_Start = 0; // the file offset of the buffer's first byte
  std::uint64_t                                    m_Line = 1;
};

// Bytes of one binary value of a legacy type name of fixed length; 0 for "bit" (packed).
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
  Fail("unknown data type \"" + type + "\"");
}

bool
IsStringType(const std::string & type)
{
  const std::string t = Lower(type);
  return t == "string" || t == "utf8_string";
}

// Whether a block read as binary values is text instead: a first line of digits, signs, points and
// exponents with blanks between them, as an ASCII file holds numbers (the block runs on into whatever
// follows, since text is shorter than the values it stands for).
class TextSniffer
{
public:
  void
  See(const char * bytes, std::size_t n)
  {
    for (std::size_t i = 0; i < n && !m_LineEnded; ++i)
    {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (std::isdigit(c))
        m_Digit = true;
      else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        m_Blank = true;
      else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
        m_Other = true;
      m_LineEnded = c == '\n';
    }
  }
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

// The value types a variant of a legacy file may have, as VTK reads them.
bool
IsVariantType(long long type)
{
  switch (type)
  {
    case VTK_CHAR:
    case VTK_SIGNED_CHAR:
    case VTK_UNSIGNED_CHAR:
    case VTK_SHORT:
    case VTK_UNSIGNED_SHORT:
    case VTK_INT:
    case VTK_UNSIGNED_INT:
    case VTK_LONG:
    case VTK_UNSIGNED_LONG:
    case VTK_FLOAT:
    case VTK_DOUBLE:
    case VTK_LONG_LONG:
    case VTK_UNSIGNED_LONG_LONG:
    case VTK_STRING:
      return true;
    default:
      return false;
  }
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

// The kinds of data set VTK's data-set reader reads.
enum class Kind
{
  PolyData,
  UnstructuredGrid,
  StructuredGrid,
  RectilinearGrid,
  StructuredPoints
};

// The points a cell of an unstructured grid takes by its type: a fixed count, AnyPoints for the types
// of any size, NotRead for higher-order, parametric and unknown type numbers (VTK's geometry filter
// crashes on higher-order cells whose point count does not fit their order).
constexpr long long AnyPoints = -1;
constexpr long long NotRead = -2;
constexpr long long Polyhedron = 42;

long long
PointsOfCellType(long long type)
{
  switch (type)
  {
    case 0: // empty cell
      return 0;
    case 1: // vertex
      return 1;
    case 3: // line
      return 2;
    case 5:  // triangle
    case 21: // quadratic edge
      return 3;
    case 8:  // pixel
    case 9:  // quad
    case 10: // tetrahedron
    case 35: // cubic line
      return 4;
    case 14: // pyramid
      return 5;
    case 13: // wedge
    case 22: // quadratic triangle
    case 30: // quadratic-linear quad
      return 6;
    case 34: // biquadratic triangle
      return 7;
    case 11: // voxel
    case 12: // hexahedron
    case 23: // quadratic quad
      return 8;
    case 28: // biquadratic quad
      return 9;
    case 15: // pentagonal prism
    case 24: // quadratic tetrahedron
      return 10;
    case 16: // hexagonal prism
    case 31: // quadratic-linear wedge
      return 12;
    case 27: // quadratic pyramid
      return 13;
    case 26: // quadratic wedge
      return 15;
    case 32: // biquadratic-quadratic wedge
      return 18;
    case 37: // triquadratic pyramid
      return 19;
    case 25: // quadratic hexahedron
      return 20;
    case 33: // biquadratic-quadratic hexahedron
      return 24;
    case 29: // triquadratic hexahedron
      return 27;
    case 2:  // poly-vertex
    case 4:  // poly-line
    case 6:  // triangle strip
    case 7:  // polygon
    case 36: // quadratic polygon
    case 41: // convex point set
    case Polyhedron:
      return AnyPoints;
    default:
      return NotRead;
  }
}

// What a cell list of an unstructured grid holds for one cell, for the checks made once the cell
// types are known: its value count, the range of its values as point indices and, for a polyhedron,
// whether they form a face stream (face count, then each face's point count and points) and the range
// of the points it names.
struct GridCell
{
  std::uint64_t size = 0;
  long long     lowest = std::numeric_limits<long long>::max();
  long long     highest = std::numeric_limits<long long>::min();
  long long     faceLowest = std::numeric_limits<long long>::max();
  long long     faceHighest = std::numeric_limits<long long>::min();
  bool          facesAddUp = false;
};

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
    if (!m_In.Word(word) || Lower(word) != "dataset" || !m_In.Word(kind))
      Fail("it holds no DATASET line");
    const std::string k = Lower(kind);
    if (k == "polydata")
      m_Kind = Kind::PolyData;
    else if (k == "unstructured_grid")
      m_Kind = Kind::UnstructuredGrid;
    else if (k == "structured_grid")
      m_Kind = Kind::StructuredGrid;
    else if (k == "rectilinear_grid")
      m_Kind = Kind::RectilinearGrid;
    else if (k == "structured_points")
      m_Kind = Kind::StructuredPoints;
    else
      Fail("it holds the data set \"" + kind + "\", which is not a kind VTK reads");
    m_In.RestOfLine();

    try
    {
      Sections();
    }
    catch (const Failure &)
    {
      // Text read as binary values throws the walk off: whatever it stumbles on later, that is the cause.
      if (!m_TextIn.empty())
        Fail("it says BINARY, but its " + m_TextIn + " section holds text: binary data expected");
      throw;
    }
  }

private:
  bool
  IsGrid() const
  {
    return m_Kind == Kind::StructuredGrid || m_Kind == Kind::RectilinearGrid || m_Kind == Kind::StructuredPoints;
  }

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

  // A whole number of a section's header line within the range of VTK's int.
  long long
  Integer(const std::string & section)
  {
    const std::string word = Word(section);
    char *            end = nullptr;
    const long long   value = std::strtoll(word.c_str(), &end, 10);
    if (*end != '\0' || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
      Fail("its " + section + " section holds \"" + word + "\" where a whole number belongs");
    return value;
  }

  // The three numbers of an ORIGIN, SPACING or ASPECT_RATIO line: finite, and above 0 when `positive`
  // (VTK takes a NaN as it stands, and the geometry filter builds its surface from it).
  void
  Numbers(const std::string & section, bool positive)
  {
    for (int i = 0; i < 3; ++i)
    {
      const std::string word = Word(section);
      char *            end = nullptr;
      const double      value = std::strtod(word.c_str(), &end);
      if (end == word.c_str() || *end != '\0')
        Fail("its " + section + " section holds \"" + word + "\" where a number belongs");
      if (!std::isfinite(value) || (positive && !(value > 0)))
        Fail("its " + section + " section holds \"" + word + "\", which is not a finite " +
             (positive ? "positive " : "") + "number");
    }
  }

  // A count whose every unit takes at least one byte of what the file holds after it.
  void
  Within(const std::string & section, std::uint64_t count, const std::string & what)
  {
    if (count > m_In.Remaining())
      Fail("its " + section + " section declares " + std::to_string(count) + " " + what + ", more than the " +
           std::to_string(m_In.Remaining()) + " bytes left in the file can hold");
  }

  // Two counts whose product is the number of values that follow: the values bound the product, and
  // each count on its own when the other is 0 (no values, but VTK still takes the count).
  void
  FactorsWithin(const std::string & section,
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

  // Hands `bytes` bytes of binary values to `take(pointer, count)`; notes the section when they are
  // text, also when `take` finds them wrong.
  template<typename F>
  bool
  Binary(const std::string & section, std::uint64_t bytes, F && take)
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
    catch (const Failure &)
    {
      note();
      throw;
    }
    note();
    return complete;
  }

  // Binary values past the end of the file: what stands there may be the text of an ASCII file.
  [[noreturn]] void
  BinaryEndsInside(const std::string & section, const std::string & ends)
  {
    Binary(section, std::min<std::uint64_t>(m_In.Remaining(), 4096), [](const char *, std::size_t) {});
    Fail(ends);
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
    if (IsStringType(type) || Lower(type) == "variant")
    {
      if (checkIntegers)
        Fail("its " + section + " section holds " + Lower(type) + " values where whole numbers belong");
      if (IsStringType(type))
        Strings(section, count, ends);
      else
        Variants(section, count, ends);
      return;
    }
    if (m_Binary)
    {
      const std::size_t size = BinarySize(type);
      m_In.RestOfLine(); // binary data start on the next line
      if (size == 0)
      {
        if ((count + 7) / 8 > m_In.Remaining())
          BinaryEndsInside(section, ends);
        Binary(section, (count + 7) / 8, [](const char *, std::size_t) {});
        return;
      }
      const std::uint64_t bytes = Product(count, size, section);
      if (bytes > m_In.Remaining())
        BinaryEndsInside(section, ends);
      if (!checkIntegers)
      {
        if (!Binary(section, bytes, [](const char *, std::size_t) {}))
          Fail(ends);
        return;
      }
      const bool                 isSigned = IsSignedType(type);
      std::vector<unsigned char> pending;
      pending.reserve(size);
      const bool complete = Binary(section, bytes, [&](const char * p, std::size_t n) {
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
    BinarySize(type); // an unknown type fails
    // Every ASCII value takes at least one character.
    if (count > m_In.Remaining())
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

  // String values: one a line in an ASCII file; in a binary one each behind its length in 1, 2, 4 or 8
  // big-endian bytes, which the first byte's two high bits name (11, 10, 01, 00) and whose other bits
  // belong to the length. VTK allocates each length as it stands.
  void
  Strings(const std::string & section, std::uint64_t count, const std::string & ends)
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
        Fail("its " + section + " section gives string " + std::to_string(i) + " a length of " +
             std::to_string(length) + " bytes, more than the " + std::to_string(m_In.Remaining()) +
             " bytes left in the file");
      m_In.Bytes(length, [](const char *, std::size_t) {});
    }
  }

  // Variant values: a VTK type number and a word each, as text in either encoding.
  void
  Variants(const std::string & section, std::uint64_t count, const std::string & ends)
  {
    if (Product(count, 2, section) > m_In.Remaining())
      Fail(ends);
    std::string word;
    for (std::uint64_t i = 0; i < count; ++i)
    {
      if (!m_In.Word(word))
        Fail(ends);
      char *          end = nullptr;
      const long long type = std::strtoll(word.c_str(), &end, 10);
      if (*end != '\0' || !IsVariantType(type))
        Fail("its " + section + " section holds \"" + word + "\" where the type number of a variant belongs");
      if (!m_In.Word(word))
        Fail(ends);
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
      if (Product(count, size, "POINTS") > m_In.Remaining())
        BinaryEndsInside("POINTS", "it ends inside its POINTS section (" + std::to_string(count) + " values declared)");
      std::vector<unsigned char> pending;
      std::uint64_t              index = 0;
      const bool                 complete = Binary("POINTS", count * size, [&](const char * p, std::size_t n) {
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
    if (count > m_In.Remaining())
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

  // ---- Cell lists

  // A point index of a poly-data cell list: checked at once when the points are known, else when the
  // geometry ends.
  void
  NamePoint(const std::string & section, long long index)
  {
    if (index < 0 || (m_HavePoints && static_cast<std::uint64_t>(index) >= m_Points))
      Fail("its " + section + " section names point " + std::to_string(index) + " of " + std::to_string(m_Points));
    m_HighestNamed = std::max(m_HighestNamed, index);
  }

  // Poly data: cells are counted and their points checked.
  struct PolyCells
  {
    Walk &              walk;
    const std::string & section;
    void
    Begin(std::uint64_t)
    {
      ++walk.m_PolyCells;
    }
    void
    Value(long long value)
    {
      walk.NamePoint(section, value);
    }
  };

  // An unstructured grid: what each cell holds is kept until the cell types are known.
  struct GridCells
  {
    std::vector<GridCell> & cells;
    std::uint64_t           position = 0;
    long long               facesLeft = 0;
    long long               pointsLeft = 0;
    bool                    stream = false; // the values so far can be a face stream
    bool                    open = false;

    void
    Begin(std::uint64_t size)
    {
      Close();
      cells.emplace_back();
      cells.back().size = size;
      position = 0;
      facesLeft = pointsLeft = 0;
      stream = open = true;
    }
    void
    Value(long long value)
    {
      GridCell & cell = cells.back();
      cell.lowest = std::min(cell.lowest, value);
      cell.highest = std::max(cell.highest, value);
      if (position++ == 0)
      {
        facesLeft = value;
        stream = value >= 1;
      }
      else if (pointsLeft > 0)
      {
        cell.faceLowest = std::min(cell.faceLowest, value);
        cell.faceHighest = std::max(cell.faceHighest, value);
        --pointsLeft;
      }
      else if (facesLeft > 0 && value >= 1)
      {
        pointsLeft = value;
        --facesLeft;
      }
      else
        stream = false;
    }
    // Settles the face stream of the cell last begun.
    void
    Close()
    {
      if (!open)
        return;
      cells.back().facesAddUp = stream && position > 0 && facesLeft == 0 && pointsLeft == 0;
      open = false;
    }
  };

  // Cells as one list "n id id ...", `size` values for `cells` cells (files up to version 4.2).
  template<typename TCells>
  void
  OldCells(const std::string & section, TCells & sink)
  {
    const std::uint64_t cells = Count(section);
    const std::uint64_t size = Count(section);
    // Each cell takes one value at least.
    if (cells > m_In.Remaining())
      Fail("it ends inside its " + section + " section (" + std::to_string(cells) + " cells declared)");
    std::uint64_t done = 0;      // cells seen
    std::uint64_t remaining = 0; // point indices still to come in the current cell
    Values(
      section,
      "int",
      size,
      [&](long long value) {
        if (remaining > 0)
        {
          sink.Value(value);
          --remaining;
          return;
        }
        if (value < 0)
          Fail("its " + section + " section declares a cell of " + std::to_string(value) + " points");
        if (++done > cells)
          Fail("its " + section + " section holds more cells than the " + std::to_string(cells) + " declared");
        remaining = static_cast<std::uint64_t>(value);
        sink.Begin(remaining);
      },
      true);
    if (remaining > 0 || done != cells)
      Fail("its " + section + " section does not add up: " + std::to_string(cells) + " cells declared, " +
           std::to_string(done) + " found in " + std::to_string(size) + " values");
  }

  // Cells as an offsets array and a connectivity array (files of version 5 and later).
  template<typename TCells>
  void
  NewCells(const std::string & section, TCells & sink)
  {
    const std::uint64_t offsets = Count(section);
    const std::uint64_t connectivity = Count(section);
    std::string         word = Lower(Word(section));
    if (word != "offsets")
      Fail("its " + section + " section has no OFFSETS array");
    std::vector<std::uint64_t> starts;
    Values(
      section + " OFFSETS",
      Word(section),
      offsets,
      [&](long long value) {
        if ((starts.empty() && value != 0) || (!starts.empty() && static_cast<std::uint64_t>(value) < starts.back()) ||
            value < 0 || static_cast<std::uint64_t>(value) > connectivity)
          Fail("its " + section + " offsets are out of order or past its connectivity");
        starts.push_back(static_cast<std::uint64_t>(value));
      },
      true);
    if ((starts.empty() ? 0 : starts.back()) != connectivity)
      Fail("its " + section + " offsets do not end at the connectivity's length");
    word = Lower(Word(section));
    if (word != "connectivity")
      Fail("its " + section + " section has no CONNECTIVITY array");
    // Each cell opens at its first value; empty cells open where they stand.
    const std::uint64_t cells = starts.empty() ? 0 : starts.size() - 1;
    std::uint64_t       next = 0;
    const auto          openUpTo = [&](std::uint64_t position) {
      for (; next < cells && starts[next] <= position; ++next)
        sink.Begin(starts[next + 1] - starts[next]);
    };
    std::uint64_t position = 0;
    Values(
      section + " CONNECTIVITY",
      Word(section),
      connectivity,
      [&](long long value) {
        openUpTo(position++);
        sink.Value(value);
      },
      true);
    openUpTo(connectivity);
  }

  template<typename TCells>
  void
  Cells(const std::string & section, TCells & sink)
  {
    if (m_Major >= 5)
      NewCells(section, sink);
    else
      OldCells(section, sink);
  }

  void
  CellTypes()
  {
    const std::uint64_t count = Count("CELL_TYPES");
    m_Types.clear();
    m_HaveTypes = true;
    Values(
      "CELL_TYPES", "int", count, [&](long long type) { m_Types.push_back(type); }, true);
  }

  // ---- Grids

  void
  Dimensions()
  {
    for (std::uint64_t & dimension : m_Dims)
    {
      const long long value = Integer("DIMENSIONS");
      if (value < 0)
        Fail("its DIMENSIONS section declares the dimension " + std::to_string(value));
      dimension = static_cast<std::uint64_t>(value);
    }
    m_HaveDims = true;
  }

  void
  Extent()
  {
    if (m_HaveDims)
      Fail("it declares its grid twice (EXTENT after DIMENSIONS)");
    for (std::uint64_t & dimension : m_Dims)
    {
      const long long low = Integer("EXTENT");
      const long long high = Integer("EXTENT");
      // An inverted extent is an empty grid, as VTK has it.
      dimension = high >= low ? static_cast<std::uint64_t>(high - low + 1) : 0;
    }
    m_HaveDims = true;
  }

  std::string
  GridSize() const
  {
    return std::to_string(m_Dims[0]) + " x " + std::to_string(m_Dims[1]) + " x " + std::to_string(m_Dims[2]);
  }

  std::uint64_t
  GridPoints() const
  {
    if (!m_HaveDims)
      return 0;
    return Product(Product(m_Dims[0], m_Dims[1], "DIMENSIONS"), m_Dims[2], "DIMENSIONS");
  }

  // As VTK counts the cells of a structured grid: axes of one point add none, one point is one cell.
  std::uint64_t
  GridCellCount() const
  {
    if (!m_HaveDims)
      return 0;
    std::uint64_t cells = 1;
    for (std::uint64_t dimension : m_Dims)
    {
      if (dimension == 0)
        return 0;
      if (dimension > 1)
        cells = Product(cells, dimension - 1, "DIMENSIONS");
    }
    return cells;
  }

  void
  Coordinates(const std::string & section, int axis)
  {
    const std::uint64_t count = Count(section);
    PlainValues(section, Word(section), count);
    m_Coordinates[axis] = count;
    m_HaveCoordinates[axis] = true;
  }

  // Visibility of the points of a structured grid (files before version 4): VTK reads one value per
  // point of the dimensions given before it.
  void
  Blanking(const std::string & section)
  {
    const std::uint64_t declared = Count(section);
    const std::uint64_t points = GridPoints();
    if (declared != points)
      Fail("its " + section + " section declares " + std::to_string(declared) + " values for a grid of " +
           std::to_string(points) + " points");
    PlainValues(section, Word(section), points);
  }

  // ---- Sections

  // A FIELD block: named arrays, each "name components tuples type" and its values. `owned` is the
  // number of points or cells of the attribute block it belongs to (0 for the data set's own field).
  void
  Field(const std::string & section, std::uint64_t owned)
  {
    Word(section); // the field's name
    const std::uint64_t arrays = Count(section);
    // VTK makes room for every array declared, and reads on past the end of the file for them.
    Within(section, arrays, "arrays");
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
      const std::string   array = section + " " + name;
      const std::uint64_t components = Count(array);
      const std::uint64_t tuples = Count(array);
      const std::string   type = Word(array);
      FactorsWithin(array, components, "components", tuples, "tuples");
      PlainValues(array, type, Product(components, tuples, section));
      if (owned > 0 && tuples == owned && components > 0)
        m_DataHeld = true;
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
  Sections()
  {
    std::string word;
    while (m_In.Word(word))
    {
      if (m_In.Peek() == EOF)
        Fail("it ends inside the header line of a section");
      const std::string key = Lower(word);
      if (key == "point_data" || key == "cell_data")
      {
        GeometryEnds();
        AttributeSections(word);
        DataEnds();
        return;
      }
      GeometrySection(word, key);
    }
    GeometryEnds();
    DataEnds();
  }

  void
  GeometrySection(const std::string & word, const std::string & key)
  {
    const bool poly = m_Kind == Kind::PolyData;
    const bool unstructured = m_Kind == Kind::UnstructuredGrid;
    const bool rectilinear = m_Kind == Kind::RectilinearGrid;
    const bool image = m_Kind == Kind::StructuredPoints;
    if (key == "field")
      Field("FIELD", 0);
    else if (key == "metadata")
      Metadata();
    else if (key == "points" && (poly || unstructured || m_Kind == Kind::StructuredGrid))
    {
      m_Points = Count("POINTS");
      m_HavePoints = true;
      PointValues(Word("POINTS"), Product(m_Points, 3, "POINTS"));
    }
    else if (poly && (key == "vertices" || key == "lines" || key == "polygons" || key == "triangle_strips"))
    {
      PolyCells sink{ *this, word };
      Cells(word, sink);
    }
    else if (unstructured && key == "cells")
    {
      m_GridCells.clear();
      m_HaveCells = true;
      GridCells sink{ m_GridCells };
      Cells(word, sink);
      sink.Close();
    }
    else if (unstructured && key == "cell_types")
      CellTypes();
    else if (IsGrid() && key == "dimensions")
      Dimensions();
    else if (IsGrid() && key == "extent")
      Extent();
    else if (image && (key == "spacing" || key == "aspect_ratio"))
    {
      Numbers(word, true);
      m_HaveSpacing = true;
    }
    else if (image && key == "origin")
    {
      Numbers(word, false);
      m_HaveOrigin = true;
    }
    else if (rectilinear && key == "x_coordinates")
      Coordinates(word, 0);
    else if (rectilinear && key == "y_coordinates")
      Coordinates(word, 1);
    else if (rectilinear && key == "z_coordinates")
      Coordinates(word, 2);
    else if (m_Kind == Kind::StructuredGrid && key == "blanking" && m_Major < 4)
      Blanking(word);
    else
      Fail("it holds the unknown section \"" + word + "\"");
  }

  // The geometry is complete: what could not be checked section by section.
  void
  GeometryEnds()
  {
    if (IsGrid() && !m_HaveDims)
      Fail("it declares no DIMENSIONS for its grid");
    // VTK warns of a point set without points and reads nothing (an empty one declares "POINTS 0").
    if ((m_Kind == Kind::PolyData || m_Kind == Kind::UnstructuredGrid) && !m_HavePoints)
      Fail("it holds no POINTS section");
    switch (m_Kind)
    {
      case Kind::PolyData:
        if (m_HighestNamed >= 0 && static_cast<std::uint64_t>(m_HighestNamed) >= m_Points)
          Fail("its cells name point " + std::to_string(m_HighestNamed) + " of " + std::to_string(m_Points));
        break;
      case Kind::UnstructuredGrid:
        UnstructuredCellsEnd();
        break;
      case Kind::StructuredGrid:
        if (!m_HavePoints)
          Fail("it holds no POINTS for its grid of " + GridSize() + " points");
        if (m_Points != GridPoints())
          Fail("its POINTS section holds " + std::to_string(m_Points) + " points for a grid of " + GridSize());
        break;
      case Kind::RectilinearGrid:
        for (int axis = 0; axis < 3; ++axis)
        {
          const std::string section = std::string(1, static_cast<char>('X' + axis)) + "_COORDINATES";
          if (!m_HaveCoordinates[axis])
            Fail("it holds no " + section + " section");
          if (m_Coordinates[axis] != m_Dims[axis] || m_Coordinates[axis] == 0)
            Fail("its " + section + " section holds " + std::to_string(m_Coordinates[axis]) + " values for a grid of " +
                 GridSize());
        }
        break;
      case Kind::StructuredPoints:
        if (!m_HaveSpacing)
          Fail("it declares no SPACING");
        if (!m_HaveOrigin)
          Fail("it declares no ORIGIN");
        break;
    }
  }

  // The cells of an unstructured grid against their types and the points.
  void
  UnstructuredCellsEnd()
  {
    if (!m_HaveCells || !m_HaveTypes)
      return; // VTK makes no cells without both
    if (m_Types.size() != m_GridCells.size())
      Fail("its CELL_TYPES section declares " + std::to_string(m_Types.size()) + " cell types for its " +
           std::to_string(m_GridCells.size()) + " cells");
    const long long points = m_HavePoints ? static_cast<long long>(m_Points) : 0;
    for (std::size_t i = 0; i < m_GridCells.size(); ++i)
    {
      const GridCell &  cell = m_GridCells[i];
      const long long   type = m_Types[i];
      const long long   expected = PointsOfCellType(type);
      const std::string which = "its cell " + std::to_string(i);
      long long         lowest = cell.lowest, highest = cell.highest;
      if (expected == NotRead)
        Fail(which + " is of type " + std::to_string(type) + ", not a linear or quadratic VTK cell type");
      if (type == Polyhedron)
      {
        if (!cell.facesAddUp)
          Fail(which + " is a polyhedron whose faces do not add up to its " + std::to_string(cell.size) + " values");
        lowest = cell.faceLowest;
        highest = cell.faceHighest;
      }
      else if (expected != AnyPoints && cell.size != static_cast<std::uint64_t>(expected))
        Fail(which + " is of type " + std::to_string(type) + " with " + std::to_string(cell.size) +
             " points where that type has " + std::to_string(expected));
      if (cell.size > 0 && (lowest < 0 || highest >= points))
        Fail("its CELLS section names point " + std::to_string(lowest < 0 ? lowest : highest) + " of " +
             std::to_string(points));
    }
  }

  std::uint64_t
  PointCount() const
  {
    return IsGrid() ? GridPoints() : m_Points;
  }

  std::uint64_t
  CellCount() const
  {
    if (IsGrid())
      return GridCellCount();
    if (m_Kind == Kind::UnstructuredGrid)
      return m_HaveCells ? m_GridCells.size() : m_Types.size();
    return m_PolyCells;
  }

  // The count of a POINT_DATA or CELL_DATA line, which must be that of the points or the cells.
  std::uint64_t
  AttributeCount(const std::string & owner)
  {
    const std::uint64_t count = Count(owner);
    const bool          points = Lower(owner) == "point_data";
    const std::uint64_t expected = points ? PointCount() : CellCount();
    if (count != expected)
      Fail("its " + owner + " section declares " + std::to_string(count) + " values for its " +
           std::to_string(expected) + (points ? " points" : " cells"));
    return count;
  }

  // Values of `tuples` points or cells have been read.
  void
  Held(std::uint64_t tuples)
  {
    if (tuples > 0)
      m_DataHeld = true;
  }

  void
  AttributeSections(std::string owner)
  {
    std::uint64_t tuples = AttributeCount(owner);
    std::string   word;
    while (m_In.Word(word))
    {
      if (m_In.Peek() == EOF)
        Fail("it ends inside the header line of a section");
      const std::string key = Lower(word);
      const std::string section = owner + " " + word;
      if (key == "point_data" || key == "cell_data")
      {
        owner = word;
        tuples = AttributeCount(word);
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
        FactorsWithin(section, tuples, "tuples", static_cast<std::uint64_t>(components), "components");
        std::string lookup;
        if (!m_In.Word(lookup) || Lower(lookup) != "lookup_table")
          Fail("its " + section + " section has no LOOKUP_TABLE line");
        Word(section); // the table's name
        PlainValues(section, type, Product(tuples, static_cast<std::uint64_t>(components), section));
        Held(tuples);
      }
      else if (key == "color_scalars")
      {
        Word(section);
        const std::uint64_t values = Count(section);
        FactorsWithin(section, tuples, "tuples", values, "components");
        PlainValues(section, m_Binary ? "unsigned_char" : "float", Product(tuples, values, section));
        Held(tuples);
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
        Held(tuples);
      }
      else if (key == "texture_coordinates")
      {
        Word(section);
        const std::uint64_t dimension = Count(section);
        FactorsWithin(section, tuples, "tuples", dimension, "components");
        PlainValues(section, Word(section), Product(tuples, dimension, section));
        Held(tuples);
      }
      else if (key == "tensors" || key == "tensors6")
      {
        Word(section);
        PlainValues(section, Word(section), Product(tuples, key == "tensors" ? 9 : 6, section));
        Held(tuples);
      }
      else if (key == "global_ids" || key == "pedigree_ids" || key == "edge_flags")
      {
        Word(section);
        PlainValues(section, Word(section), tuples);
        Held(tuples);
      }
      else if (key == "field")
        Field(section, tuples);
      else if (key == "metadata")
        Metadata();
      else
        Fail("it holds the unknown section \"" + word + "\"");
    }
  }

  // An image or a rectilinear grid describes its points by a few numbers: without values for them,
  // nothing in the file bounds what VTK and the geometry filter allocate for its size.
  void
  DataEnds()
  {
    if ((m_Kind == Kind::StructuredPoints || m_Kind == Kind::RectilinearGrid) && GridPoints() > 0 && !m_DataHeld)
      Fail("it declares a grid of " + GridSize() + " points without point or cell data for them");
  }

  Input &                m_In;
  int                    m_Major = 0;
  bool                   m_Binary = false;
  Kind                   m_Kind = Kind::PolyData;
  bool                   m_HavePoints = false;
  std::uint64_t          m_Points = 0;
  long long              m_HighestNamed = -1; // the largest point index a poly-data cell names
  std::uint64_t          m_PolyCells = 0;
  bool                   m_HaveCells = false;
  std::vector<GridCell>  m_GridCells;
  bool                   m_HaveTypes = false;
  std::vector<long long> m_Types;
  bool                   m_HaveDims = false;
  std::uint64_t          m_Dims[3] = { 0, 0, 0 };
  bool                   m_HaveCoordinates[3] = { false, false, false };
  std::uint64_t          m_Coordinates[3] = { 0, 0, 0 };
  bool                   m_HaveSpacing = false;
  bool                   m_HaveOrigin = false;
  bool                   m_DataHeld = false; // values of points or cells were read
  std::string            m_TextIn;           // the first section of a binary file whose values are text
};
} // namespace

namespace kelvix
{
std::string
CheckLegacyDataSetFile(const std::string & fileName)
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
