#include "LegacyFileInput.h"

#include <vtkType.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace kelvix::legacy
{
void
Fail(std::string reason)
{
  // Words quoted from a damaged file may hold any byte: control bytes are not shown.
  for (char & c : reason)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  throw Failure{ std::move(reason) };
}

std::string
Lower(std::string word)
{
  std::transform(
    word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

std::uint64_t
Product(std::uint64_t n, std::uint64_t m, const std::string & what)
{
  if (m != 0 && n > std::numeric_limits<std::uint64_t>::max() / m)
    Fail("the counts of its " + what + " section are too large");
  return n * m;
}

// ---- Input

Input::Input(const std::string & name)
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
Input::Word(std::string & word)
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

std::string
Input::RestOfLine()
{
  std::string line;
  int         c;
  while ((c = Get()) != EOF && c != '\n')
    line.push_back(static_cast<char>(c));
  return line;
}

bool
Input::Fill()
{
  if (!m_File)
    return false;
  m_Start += m_End;
  m_Pos = 0;
  m_End = std::fread(m_Buffer.data(), 1, m_Buffer.size(), m_File.get());
  return m_End > 0;
}

// ---- Value types

bool
ParseWhole(const std::string & word, long long & value)
{
  char * end = nullptr;
  value = std::strtoll(word.c_str(), &end, 10);
  return !word.empty() && end == word.c_str() + word.size();
}

bool
ParseReal(const std::string & word, double & value)
{
  char * end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return !word.empty() && end == word.c_str() + word.size();
}

void
TextSniffer::See(const char * bytes, std::size_t n)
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

bool
IsSignedType(const std::string & type)
{
  const std::string t = Lower(type);
  return t.find("unsigned") == std::string::npos && t.find("uint") == std::string::npos;
}

AsciiValueRule::AsciiValueRule(const std::string & type)
{
  const std::string t = Lower(type);
  m_Real = t == "float" || t == "double" || t == "vtktypefloat32" || t == "vtktypefloat64";
  if (m_Real)
  {
    m_Largest =
      t == "double" || t == "vtktypefloat64" ? std::numeric_limits<double>::max() : std::numeric_limits<float>::max();
    return;
  }
  const std::size_t size = BinarySize(t);
  const bool        viaInt = size == 1 || t == "vtkidtype"; // read as int, then narrowed
  const int         bits = viaInt ? 32 : size == 0 ? 64 : static_cast<int>(8 * size);
  // A signed type holds one more below 0 than above; a stream of an unsigned type takes a minus sign
  // and wraps.
  m_Signed = viaInt || size == 0 || IsSignedType(t);
  m_Most = bits == 64 ? (m_Signed ? (1ULL << 63) - 1 : ~0ULL) : (1ULL << (m_Signed ? bits - 1 : bits)) - 1;
}

bool
AsciiValueRule::Accepts(const std::string & word) const
{
  const char * begin = word.c_str();
  char *       end = nullptr;
  errno = 0;
  if (m_Real)
  {
    // Streams read no "nan" or "inf", nor hexadecimal numbers.
    if (word.find_first_not_of("0123456789+-.eE") != std::string::npos)
      return false;
    const double value = std::strtod(begin, &end);
    return end != begin && *end == '\0' && errno != ERANGE && std::fabs(value) <= m_Largest;
  }
  const std::size_t digits = word.find_first_not_of("+-") == 1 ? 1 : 0; // one sign at most
  if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos)
    return false;
  const unsigned long long magnitude = std::strtoull(begin + digits, &end, 10);
  if (errno == ERANGE)
    return false;
  return magnitude <= m_Most || (m_Signed && word[0] == '-' && magnitude == m_Most + 1);
}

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
} // namespace kelvix::legacy
