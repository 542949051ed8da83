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
    : m_Name(name)
    , m_File(std::fopen(name.c_str(), "rb"), &std::fclose)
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

std::istream &
Input::Stream(std::uint64_t at)
{
  if (!m_Stream)
    m_Stream = std::make_unique<std::ifstream>(m_Name, std::ios::binary);
  m_Stream->clear();
  m_Stream->seekg(static_cast<std::streamoff>(at));
  return *m_Stream;
}

void
Input::Resume(std::uint64_t at)
{
  m_Start = at;
  m_Pos = m_End = 0;
  if (m_File)
    std::fseek(m_File.get(), static_cast<long>(at), SEEK_SET);
  m_LinesCounted = false;
}

std::uint64_t
Input::Line()
{
  if (m_LinesCounted)
    return m_Line;
  // Only for the words of a refusal: the lines before the reading, counted from the start of the file.
  std::istream & in = Stream(0);
  m_Line = 1;
  std::streambuf * buffer = in.rdbuf();
  for (std::uint64_t k = 0; k < Position(); ++k)
  {
    const int c = buffer->sbumpc();
    if (c == EOF)
      break;
    m_Line += c == '\n';
  }
  m_LinesCounted = true;
  return m_Line;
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

} // namespace kelvix::legacy
