#include "formats/PrototypesFile.h"
#include "formats/itkKelvixDataFile.h"

#include <itkMacro.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace kelvix
{
namespace
{
[[noreturn]] void
Refuse(const std::string & message)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, message, "ReadPrototypes");
}

// The file format allows 2047 characters a line; a longer line is not a prototype split in two.
constexpr std::size_t LongestLine = 2047;

// The line's fields, split at blanks and tabs, into `fields` (its room kept from line to line).
void
Fields(std::string_view line, std::vector<std::string_view> & fields)
{
  fields.clear();
  const char * const blanks = " \t\f\v";
  std::size_t        start = line.find_first_not_of(blanks);
  while (start != std::string_view::npos)
  {
    const std::size_t end = std::min(line.find_first_of(blanks, start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(blanks, end);
  }
}

enum class Number
{
  Read,
  NotANumber,
  OutOfRange, // a number, beyond the largest a double holds
  Tiny        // a number other than 0, closer to 0 than the least a double holds; read as 0
};

// `field`, whole, as a decimal number: "30", "-1.5", "+2", "1e3" (and "nan", "inf"); not "30abc". A
// number closer to 0 than a double holds ("1e-400") reads as 0, as the format's "%f" and the points
// file read it.
Number
ParseNumber(std::string_view field, double & value)
{
  const char *       first = field.data();
  const char * const last = field.data() + field.size();
  // from_chars takes no plus sign.
  if (last - first > 1 && *first == '+' && first[1] != '-' && first[1] != '+')
    ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || end != last)
    return Number::NotANumber;
  if (error == std::errc())
    return Number::Read;
  // from_chars says out of range either way and leaves the value: strtod tells the two apart, in the C
  // locale whatever the process's.
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string     text(first, last);
  if (!(std::fabs(strtod_l(text.c_str(), nullptr, c)) < 1))
    return Number::OutOfRange;
  value = 0;
  return Number::Tiny;
}

// One prototype of a line, or none for a blank line; refuses a line that is no prototype.
template<typename Refuse>
bool
PrototypeOfLine(std::string_view                linea,
                std::vector<std::string_view> & campos,
                unsigned int                    levels,
                Prototype &                     prototipo,
                Refuse &&                       refuse)
{
  Fields(linea, campos);
  if (campos.empty())
    return false;
  // Text after the label is a second prototype run into the first, or a comment the format does
  // not have: neither is passed over as if it were not there.
  if (campos.size() > 5)
    refuse("the line holds " + std::to_string(campos.size()) +
           " fields, but a prototype is five (\"x y z grey label\"), one a line.");
  double valores[5] = {};
  Number leidos[5] = {};
  bool   numeros = campos.size() == 5;
  for (std::size_t i = 0; numeros && i < 5; ++i)
  {
    leidos[i] = ParseNumber(campos[i], valores[i]);
    numeros = i == 4 || leidos[i] != Number::NotANumber;
  }
  if (!numeros)
    refuse("expected \"x y z grey label\" (four numbers and an integer).");
  const auto etiqueta = [&campos] { return std::string(campos[4]); };
  // The label is a class of the vote: read as an integer, 1.9 would be taken for class 1 and
  // 4294967297 would wrap round to it.
  if (leidos[4] == Number::NotANumber || leidos[4] == Number::Tiny || std::isnan(valores[4]))
    refuse("the class label \"" + etiqueta() + "\" is not an integer.");
  if (leidos[4] == Number::OutOfRange ||
      !(valores[4] >= std::numeric_limits<int>::min() && valores[4] <= std::numeric_limits<int>::max()))
    refuse("the class label " + etiqueta() + " is beyond the integers a label holds (" +
           std::to_string(std::numeric_limits<int>::min()) + " to " + std::to_string(std::numeric_limits<int>::max()) +
           ").");
  if (valores[4] != std::trunc(valores[4]))
    refuse("the class label \"" + etiqueta() + "\" is not an integer.");
  // The grey value is read as a float, as the format has it, then truncated towards zero.
  if (leidos[3] == Number::OutOfRange)
    refuse("the grey value " + std::string(campos[3]) + " lies outside 0.." + std::to_string(levels - 1) + ".");
  const float  gris = static_cast<float>(valores[3]);
  const double nivel = std::trunc(static_cast<double>(gris));
  if (!(nivel >= 0 && nivel < levels))
    refuse("the grey value " + std::to_string(gris) + " lies outside 0.." + std::to_string(levels - 1) + ".");
  prototipo = { static_cast<int>(nivel), static_cast<int>(valores[4]) };
  return true;
}

// The part of the progress that counting takes: it costs a tenth of reading.
constexpr float CountedPart = 0.1f;

// The lines of the file that are not blank, counted block after block up to `most` + 1 without
// keeping any; the count stops too at the first line longer than the format allows, however far it
// runs (a file of zeros is one line), as soon as a block has passed the bound. Lines end as LinesOf
// ends them, so that a line is numbered as the reading pass numbers it.
class FilledLines
{
public:
  explicit FilledLines(std::size_t most)
      : m_Most(most)
  {}

  // Counts the lines of the next block; false once there are more than `most`, or at a line longer
  // than LongestLine.
  bool
  Block(const char * c, const char * const end)
  {
    const char * const first = c;
    const char *       begun = c; // where the line being counted begins in the block
    std::size_t        llenas = m_Llenas;
    std::size_t        ends = m_Ends;
    std::size_t        before = m_Before;
    bool               llena = m_Llena;
    bool               going = true;
    for (; c != end; ++c)
    {
      const char ch = *c;
      if (ch == '\n' || ch == '\r')
      {
        if (before + static_cast<std::size_t>(c - begun) > LongestLine)
        {
          m_TooLong = true;
          going = false;
          break;
        }
        // CR LF ends one line.
        if (ch == '\r' || (c != first ? c[-1] != '\r' : !m_AfterCR))
          ++ends;
        before = 0;
        begun = c + 1;
        if (llena && ++llenas > m_Most)
        {
          going = false;
          break;
        }
        llena = false;
      }
      else if (ch != ' ' && ch != '\t' && ch != '\f' && ch != '\v')
        llena = true;
    }
    if (going)
    {
      before += static_cast<std::size_t>(end - begun);
      m_TooLong = before > LongestLine;
      going = !m_TooLong;
      m_AfterCR = end != first && end[-1] == '\r';
    }
    m_Llenas = llenas;
    m_Ends = ends;
    m_Before = before;
    m_Llena = llena;
    return going;
  }

  // The lines counted, the last one without an end among them.
  std::size_t
  Count() const
  {
    return m_Llenas + (m_Llena ? 1 : 0);
  }

  // The number of the first line longer than LongestLine, counting from 1; 0 when the count met none.
  std::size_t
  TooLongLine() const
  {
    return m_TooLong ? m_Ends + 1 : 0;
  }

private:
  std::size_t m_Most;
  std::size_t m_Llenas = 0;
  std::size_t m_Ends = 0;        // line ends passed
  std::size_t m_Before = 0;      // characters of the line being counted in the blocks before
  bool        m_Llena = false;   // the line being counted holds something other than blanks
  bool        m_AfterCR = false; // the last block ended in a CR: an LF that begins the next is its end
  bool        m_TooLong = false;
};

// Gives `line` each line of the blocks it is handed, without its end: CR, LF and CR LF each end a line,
// so a file written on any system gives the same lines. The file format allows 2047 characters a line:
// `tooLong` is called for a longer line before it is read whole into memory.
template<typename Line, typename TooLong>
class LinesOf
{
public:
  LinesOf(Line & line, TooLong & tooLong)
      : m_Line(line)
      , m_TooLong(tooLong)
  {}

  void
  Block(const char * c, const char * const end)
  {
    if (m_AfterCR && *c == '\n')
      ++c;
    m_AfterCR = false;
    while (c != end)
    {
      const char * fin = c;
      while (fin != end && *fin != '\n' && *fin != '\r')
        ++fin;
      if (m_Linea.size() + static_cast<std::size_t>(fin - c) > LongestLine)
        m_TooLong();
      if (fin == end)
      {
        m_Linea.append(c, fin);
        break;
      }
      if (m_Linea.empty())
        m_Line(std::string_view(c, static_cast<std::size_t>(fin - c)));
      else
      {
        m_Linea.append(c, fin);
        m_Line(std::string_view(m_Linea));
        m_Linea.clear();
      }
      c = fin + 1;
      if (*fin == '\r')
      {
        if (c == end)
          m_AfterCR = true;
        else if (*c == '\n')
          ++c;
      }
    }
  }

  // The end of the file: the last line, without an end.
  void
  End()
  {
    if (!m_Linea.empty())
      m_Line(std::string_view(m_Linea));
  }

private:
  Line &      m_Line;
  TooLong &   m_TooLong;
  std::string m_Linea;           // a line begun in one block and ended in the next
  bool        m_AfterCR = false; // the last block ended in a CR: an LF that begins the next is its end
};
} // namespace

std::vector<Prototype>
ReadPrototypes(const std::string & fileName, unsigned int levels, const ReadGoingOn & goingOn, std::size_t maximum)
{
  if (fileName.empty())
    Refuse("No prototypes file has been chosen.");
  BlockReader file(fileName, "a prototypes file", goingOn);
  if (!file.NotRegular().empty())
    Refuse(file.NotRegular() + ".");
  if (file.OpenError() != 0)
    Refuse("Cannot open the prototypes file: " + itk::OpenFailureProblem(fileName, file.OpenError()) + ".");
  const std::uint64_t size = file.Size();
  file.Tell(0.0f);
  auto cannotRead = [&fileName](int error) {
    Refuse("Cannot read the prototypes file \"" + fileName + "\": " + std::strerror(error) + ".");
  };

  // First counted, nothing kept: a file of more prototypes than the classification takes, or with a
  // line longer than the format allows, is refused at once, without reading them.
  auto tooMany = [&] {
    Refuse("The prototypes file \"" + fileName + "\" (" + file.Extent() + ") holds more than " +
           std::to_string(maximum) + " prototypes, the most the classification takes: it was not read.");
  };
  FilledLines               counted(maximum);
  const BlockReader::Passed count =
    file.Pass(0.0f, CountedPart, size, [&counted](const char * c, const char * end) { return counted.Block(c, end); });
  if (count.error != 0)
    cannotRead(count.error);
  // A line longer than the format allows stops the count first: the lines counted before it are no
  // more than the bound.
  if (const std::size_t line = counted.TooLongLine(); line != 0)
    Refuse("Prototypes file \"" + fileName + "\", line " + std::to_string(line) +
           ": the line is longer than 2047 characters.");
  if (counted.Count() > maximum)
    tooMany();
  if (const int error = file.Rewind(); error != 0)
    cannotRead(error);

  std::vector<Prototype>        prototypes;
  std::vector<std::string_view> campos;
  int                           numero = 0;
  auto                          refuse = [&](const std::string & why) {
    Refuse("Prototypes file \"" + fileName + "\", line " + std::to_string(numero) + ": " + why);
  };
  auto line = [&](std::string_view texto) {
    ++numero;
    if (texto.size() > LongestLine)
      refuse("the line is longer than 2047 characters.");
    Prototype p;
    if (!PrototypeOfLine(texto, campos, levels, p, refuse))
      return;
    // The file may have grown since it was counted.
    if (prototypes.size() == maximum)
      tooMany();
    prototypes.push_back(p);
  };
  auto tooLong = [&] {
    ++numero;
    refuse("the line is longer than 2047 characters.");
  };
  LinesOf<decltype(line), decltype(tooLong)> lines(line, tooLong);
  const BlockReader::Passed read = file.Pass(CountedPart, 1.0f, size, [&lines](const char * c, const char * end) {
    lines.Block(c, end);
    return true;
  });
  if (read.error != 0)
    cannotRead(read.error);
  lines.End();
  if (prototypes.empty())
    Refuse("The prototypes file \"" + fileName + "\" holds no prototype.");
  // The vote counts labels 0..n for n prototypes.
  const int n = static_cast<int>(prototypes.size());
  for (std::size_t i = 0; i < prototypes.size(); ++i)
    if (prototypes[i].Label < 0 || prototypes[i].Label > n)
      Refuse("Prototypes file \"" + fileName + "\": prototype " + std::to_string(i + 1) + " has the class label " +
             std::to_string(prototypes[i].Label) + ", outside 0.." + std::to_string(n) + ".");
  return prototypes;
}
} // namespace kelvix
