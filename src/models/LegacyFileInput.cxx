#include "LegacyFileInput.h"

#include <vtkType.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace kelvix::legacy
{
std::size_t
Utf8Sequence(std::string_view text, std::size_t at)
{
  const auto          byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return 1;
  // The range of the second byte keeps out overlong forms, surrogates and code points past U+10FFFF.
  const std::size_t   length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
  const unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  if (length == 0 || at + length > text.size() || byte(1) < low || byte(1) > high)
    return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((byte(k) & 0xc0) != 0x80)
      return 0;
  return length;
}

bool
IsUtf8(std::string_view text)
{
  for (std::size_t i = 0; i < text.size();)
  {
    const std::size_t length = Utf8Sequence(text, i);
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}

std::string
Printable(const std::string & text)
{
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();)
  {
    const std::size_t length = Utf8Sequence(text, i);
    const auto        c = static_cast<unsigned char>(text[i]);
    if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7f)))
    {
      shown.push_back('?');
      ++i;
      continue;
    }
    shown.append(text, i, length);
    i += length;
  }
  return shown;
}

std::string
Shown(const std::string & word)
{
  constexpr std::size_t longest = 60;
  if (word.size() <= longest)
    return Printable(word);
  std::size_t cut = longest;
  while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xc0) == 0x80)
    --cut; // not inside a character
  return Printable(word.substr(0, cut)) + "...";
}

std::string
Quoted(const std::string & word)
{
  return "\"" + Shown(word) + "\"";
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
    Refuse("the counts of its " + what + " section are too large");
  return n * m;
}

// ---- Input

Input::Input(const std::string & name)
    : m_File(std::fopen(name.c_str(), "rb"), &std::fclose)
{
  if (m_File && std::fseek(m_File.get(), 0, SEEK_END) == 0)
  {
    const long size = std::ftell(m_File.get());
    m_Size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    std::fseek(m_File.get(), 0, SEEK_SET);
  }
  // A megabyte at most; a small file takes a small buffer, which is quickly made.
  m_Buffer.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(m_Size, 4096, 1 << 20)));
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
  RestOfLine(line);
  return line;
}

void
Input::RestOfLine(std::string & line)
{
  line.clear();
  int c;
  while ((c = Get()) != EOF && c != '\n')
    line.push_back(static_cast<char>(c));
}

bool
Input::ReaderLine(std::string & line)
{
  line.clear();
  if (Peek() == EOF)
    return false;
  int c;
  while ((c = Get()) != EOF && c != '\n')
    if (line.size() < 255)
      line.push_back(static_cast<char>(c));
  line.resize(std::strlen(line.c_str()));
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

bool
Input::Ensure(std::size_t n)
{
  if (m_End - m_Pos >= n)
    return true;
  if (!m_File)
    return false;
  // The unread bytes move to the front of the buffer, and the file fills the rest.
  std::memmove(m_Buffer.data(), m_Buffer.data() + m_Pos, m_End - m_Pos);
  m_Start += m_Pos;
  m_End -= m_Pos;
  m_Pos = 0;
  m_End += std::fread(m_Buffer.data() + m_End, 1, m_Buffer.size() - m_End, m_File.get());
  return m_End >= n;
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

ValueType
ReadableType(const std::string & section, const std::string & word)
{
  if (word.size() > kLongestWord)
    Refuse("its " + section + " section names a value type of " + std::to_string(word.size()) + " characters (" +
           Quoted(word) + "), longer than the " + std::to_string(kLongestWord) + " that VTK's reader reads");
  if (const std::optional<ValueType> type = kelvix::VTKValueTypeOf(word))
    return *type;
  Refuse("its " + section + " section names the value type " + Quoted(word) + ", which VTK's reader does not read");
}

AsciiValueRule::AsciiValueRule(const ValueType & type)
{
  m_Real = type.kind == ValueType::Kind::Reals;
  m_Single = type.size == 4;
  const int bits = type.viaInt ? 32 : type.kind == ValueType::Kind::Bits ? 64 : static_cast<int>(8 * type.size);
  // A signed type holds one more below 0 than above; a stream of an unsigned type takes a minus sign
  // and wraps.
  m_Signed = type.viaInt || type.isSigned;
  m_Most = bits == 64 ? (m_Signed ? (1ULL << 63) - 1 : ~0ULL) : (1ULL << (m_Signed ? bits - 1 : bits)) - 1;
}

AsciiFault
AsciiValueRule::Check(const std::string & word) const
{
  const char * begin = word.c_str();
  char *       end = nullptr;
  if (m_Real)
  {
    // Streams read no "nan" or "inf", nor hexadecimal numbers; a number past the type's range fails them.
    const bool plain = word.find_first_not_of("0123456789+-.eE") == std::string::npos;
    const bool finite = m_Single ? std::isfinite(std::strtof(begin, &end)) : std::isfinite(std::strtod(begin, &end));
    const bool whole = end != begin && *end == '\0';
    if (!plain)
      return whole && !finite ? AsciiFault::NotFinite : AsciiFault::NotAValue;
    if (!whole)
      return AsciiFault::NotAValue;
    return finite ? AsciiFault::None : AsciiFault::OutOfRange;
  }
  const std::size_t digits = word.find_first_not_of("+-") == 1 ? 1 : 0; // one sign at most
  if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos)
    return AsciiFault::NotAValue;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(begin + digits, &end, 10);
  if (errno == ERANGE)
    return AsciiFault::OutOfRange;
  return magnitude <= m_Most || (m_Signed && word[0] == '-' && magnitude == m_Most + 1) ? AsciiFault::None
                                                                                        : AsciiFault::OutOfRange;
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
