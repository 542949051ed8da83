#include "formats/VTKLegacyValues.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kelvix
{
namespace
{
// Whether [first, last) is a finite number of T, all of it.
template<typename T>
bool
FiniteWhole(const char * first, const char * last)
{
  T          value{};
  const auto read = std::from_chars(first, last, value);
  return read.ec == std::errc() && read.ptr == last && std::isfinite(value);
}
} // namespace

VTKAsciiValueRule::VTKAsciiValueRule(const VTKValueType & type)
{
  m_Real = type.kind == VTKValueType::Kind::Reals;
  m_Single = type.size == 4;
  const int bits = type.viaInt ? 32 : type.kind == VTKValueType::Kind::Bits ? 64 : static_cast<int>(8 * type.size);
  // A signed type holds one more below 0 than above; a stream of an unsigned type takes a minus sign
  // and wraps.
  m_Signed = type.viaInt || type.isSigned;
  m_Most = bits == 64 ? (m_Signed ? (1ULL << 63) - 1 : ~0ULL) : (1ULL << (m_Signed ? bits - 1 : bits)) - 1;
}

VTKAsciiFault
VTKAsciiValueRule::Check(const std::string & word) const
{
  const char * begin = word.c_str();
  char *       end = nullptr;
  if (m_Real)
  {
    // Most words are numbers in range, read at once without the locale's reading of numbers (a leading
    // '+' as a stream takes it); the rest are looked at as a stream reads them.
    const char * first = begin + (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+' ? 1 : 0);
    const char * last = begin + word.size();
    if (m_Single ? FiniteWhole<float>(first, last) : FiniteWhole<double>(first, last))
      return VTKAsciiFault::None;
    // Streams read no "nan" or "inf", nor hexadecimal numbers; a number past the type's range fails them.
    const bool plain = word.find_first_not_of("0123456789+-.eE") == std::string::npos;
    const bool finite = m_Single ? std::isfinite(std::strtof(begin, &end)) : std::isfinite(std::strtod(begin, &end));
    const bool whole = end != begin && *end == '\0';
    if (!plain)
      return whole && !finite ? VTKAsciiFault::NotFinite : VTKAsciiFault::NotAValue;
    if (!whole)
      return VTKAsciiFault::NotAValue;
    return finite ? VTKAsciiFault::None : VTKAsciiFault::OutOfRange;
  }
  const std::size_t digits = word.find_first_not_of("+-") == 1 ? 1 : 0; // one sign at most
  if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos)
    return VTKAsciiFault::NotAValue;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(begin + digits, &end, 10);
  if (errno == ERANGE)
    return VTKAsciiFault::OutOfRange;
  return magnitude <= m_Most || (m_Signed && word[0] == '-' && magnitude == m_Most + 1) ? VTKAsciiFault::None
                                                                                        : VTKAsciiFault::OutOfRange;
}

std::string
VTKAsciiFaultCause(VTKAsciiFault fault, const VTKValueType & type)
{
  switch (fault)
  {
    case VTKAsciiFault::NotFinite:
      return "which is not a finite number";
    case VTKAsciiFault::OutOfRange:
      return "beyond the range of " + type.name;
    default:
      return "which is not a value of type " + type.name;
  }
}

void
VTKTextSniffer::See(const char * bytes, std::size_t n)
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
VTKDecodedText(const std::string & line)
{
  std::string       text;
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
  return text;
}

bool
VTKDecodingOverruns(const std::string & text)
{
  const std::size_t length = std::strlen(text.c_str()); // VTK's text ends at a NUL byte
  return length > 0 && length < 3 && text.find('%') < length;
}

const char * const kVTKDecodingOverrunCause =
  ", too short for the code its '%' begins (such as %20): VTK's reader would write past its memory";
} // namespace kelvix
