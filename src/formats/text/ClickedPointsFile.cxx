#include "formats/ClickedPointsFile.h"
#include "formats/BlockReader.h"
#include "formats/itkKelvixDataFile.h"

#include <itkMacro.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale.h>
#include <locale>
#include <string>
#include <utility>

namespace kelvix
{
namespace
{
// Decimal numbers of the points file are read the same whatever the process locale.
locale_t
CLocale()
{
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// How reading ended, for the words said when no point was read.
enum class Stop
{
  EndOfFile,
  LongField,
  EndInsideLine,
  ReadError
};

// `extent` is what the read tells of the file's length (BlockReader::Extent).
std::string
NothingRead(const std::string & fileName, Stop stop, const std::string & extent, int error)
{
  const std::string none = "No point was read: ";
  switch (stop)
  {
    case Stop::EndOfFile:
      return none + fileName + " is empty";
    case Stop::LongField:
      return none + "the first line of " + fileName +
             " holds a field longer than nine characters, so it is no \"x y z value class\" line of a points file";
    case Stop::EndInsideLine:
      return none + fileName + " (" + extent +
             ") ends inside its first line, before the five numbers \"x y z value class\" of a point";
    case Stop::ReadError:
      break;
  }
  return none + "cannot read " + fileName + ": " + std::strerror(error);
}

[[noreturn]] void
Refuse(const std::string & why)
{
  itk::ExceptionObject refusal(__FILE__, __LINE__);
  refusal.SetDescription(why);
  throw refusal;
}

// A field as strtof reads it in the C locale (unparsable text gives 0, a number followed by other
// text its number). Plain decimal text, what the writer writes, goes the faster way.
float
FieldNumber(const std::string & field)
{
  const char * const first = field.data();
  const char * const last = first + field.size();
  if (!field.empty() && field[0] != '+' && !std::isspace(static_cast<unsigned char>(field[0])) &&
      field.find_first_of("xX") == std::string::npos)
  {
    float value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc())
      return value;
    if (error == std::errc::invalid_argument)
      return 0.0f;
  }
  return strtof_l(field.c_str(), nullptr, CLocale());
}

// The points file's bytes, walked block after block from its beginning: how many points they give (no
// more than `maximum` + 1) and why reading ends. When it converts, `point` is given each point.
template<bool Convert, typename Point = std::nullptr_t>
class PointsWalk
{
public:
  explicit PointsWalk(std::size_t maximum, Point point = nullptr)
      : m_Maximum(maximum)
      , m_Point(std::move(point))
  {
    m_Field.reserve(MaxField + 1);
  }

  // Walks the next block; false when reading ends in it (a point beyond the bound, a field too long).
  bool
  Block(const char * c, const char * const end)
  {
    // The walk's state in locals while the block is walked, as the compiler keeps them in registers:
    // what is stored through a char pointer (the field's characters) might be any member.
    std::size_t length = m_Length;
    int         f = m_F;
    std::string field = std::move(m_Field);
    float       numbers[4] = { m_Numbers[0], m_Numbers[1], m_Numbers[2], m_Numbers[3] };
    bool        going = true;
    for (; c != end; ++c)
    {
      if (*c == (f < 4 ? ' ' : '\n'))
      {
        if (f < 4)
        {
          if constexpr (Convert)
            numbers[f] = FieldNumber(field);
          ++f;
        }
        else
        {
          f = 0;
          if (!Complete(numbers, field))
          {
            going = false;
            break;
          }
        }
        length = 0;
        if constexpr (Convert)
          field.clear();
      }
      else if (length == MaxField)
      {
        stop = Stop::LongField;
        going = false;
        break;
      }
      else
      {
        ++length;
        if constexpr (Convert)
          field.push_back(*c);
      }
    }
    m_Length = length;
    m_F = f;
    m_Field = std::move(field);
    std::copy(numbers, numbers + 4, m_Numbers);
    return going;
  }

  // The file ended where no block stopped the walk, or a read failed (`readError`): the end of the
  // file ends the fifth field; inside the first four it ends a line unread.
  void
  End(int readError)
  {
    error = readError;
    stop = readError != 0 ? Stop::ReadError : Stop::EndOfFile;
    if (readError == 0 && m_F == 4 && m_Length > 0)
      Complete(m_Numbers, m_Field);
    else if (readError == 0 && (m_F > 0 || m_Length > 0))
      stop = Stop::EndInsideLine;
  }

  std::size_t points = 0;
  Stop        stop = Stop::EndOfFile;
  int         error = 0;

private:
  static constexpr std::size_t MaxField = 9;

  // A point more: false when it is beyond the bound.
  bool
  Complete(const float (&numbers)[4], const std::string & field)
  {
    ++points;
    if constexpr (Convert)
      m_Point(numbers, field);
    return points <= m_Maximum;
  }

  std::size_t m_Maximum;
  Point       m_Point;
  std::string m_Field;
  std::size_t m_Length = 0; // of the field being read
  float       m_Numbers[4] = {};
  int         m_F = 0; // the field being read
};

// Walks the file with `walk` in one pass of `file`, and to its end when no block stopped it; gives
// the bytes the pass read.
template<typename Walk>
std::uint64_t
WalkPass(BlockReader & file, Walk & walk, float from, float to, std::uint64_t total)
{
  const BlockReader::Passed passed =
    file.Pass(from, to, total, [&walk](const char * first, const char * last) { return walk.Block(first, last); });
  if (!passed.stopped)
    walk.End(passed.error);
  return passed.bytes;
}
} // namespace

ClickedPointsRead
ReadClickedPoints(const std::string & fileName, const ReadGoingOn & goingOn, std::size_t maximum)
{
  ClickedPointsRead result;
  BlockReader       file(fileName, "a points file", goingOn);
  if (!file.NotRegular().empty())
    Refuse(file.NotRegular());
  if (file.OpenError() != 0)
  {
    result.nothingRead = "No point was read: " + itk::OpenFailureProblem(fileName, file.OpenError());
    return result;
  }
  const std::uint64_t size = file.Size();
  file.Tell(0.0f);

  // First counted, nothing kept: a file of more points than the bound is refused without taking the
  // memory they would. Counting takes a twentieth of the time of reading.
  PointsWalk<false>   counted(maximum);
  const std::uint64_t countedBytes = WalkPass(file, counted, 0.0f, 0.05f, size);
  if (counted.points > maximum)
    Refuse("The points file " + fileName + " (" + file.Extent() + ") holds more than " + std::to_string(maximum) +
           " points, the most a viewer keeps: it was not read");
  if (counted.points == 0)
  {
    result.nothingRead = NothingRead(fileName, counted.stop, file.Extent(), counted.error);
    return result;
  }
  if (const int error = file.Rewind(); error != 0)
  {
    result.nothingRead = NothingRead(fileName, Stop::ReadError, file.Extent(), error);
    return result;
  }
  auto add = [&result](const float(&numbers)[4], const std::string & field) {
    const long cls = std::strtol(field.c_str(), nullptr, 10);
    const int  classValue = static_cast<int>(
      std::min<long>(std::max<long>(cls, std::numeric_limits<int>::min()), std::numeric_limits<int>::max()));
    result.newestFirst.emplace_front(numbers[0], numbers[1], numbers[2], numbers[3], classValue);
  };
  // The file read again gives no more than it was counted to give, whatever has been written to it
  // meanwhile.
  PointsWalk<true, decltype(add)> read(counted.points - 1, add);
  WalkPass(file, read, 0.05f, 1.0f, countedBytes);
  if (result.newestFirst.empty())
    result.nothingRead = NothingRead(fileName, Stop::EndOfFile, file.Extent(), 0);
  return result;
}

bool
WriteClickedPoints(const std::string & fileName, const std::list<ClickedPoint> & points)
{
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out)
    return false;
  out.imbue(std::locale::classic());
  for (const ClickedPoint & p : points)
    out << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.value << ' ' << p.classValue << '\n';
  out.flush();
  return static_cast<bool>(out);
}
} // namespace kelvix
