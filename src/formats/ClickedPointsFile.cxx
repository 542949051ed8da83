#include "formats/ClickedPointsFile.h"
#include "formats/itkKelvixDataFile.h"

#include <itkMacro.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale.h>
#include <locale>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Closes the descriptor it holds.
struct Descriptor
{
  int fd;
  ~Descriptor()
  {
    if (fd >= 0)
      ::close(fd);
  }
};

// How reading ended, for the words said when no point was read.
enum class Stop
{
  EndOfFile,
  LongField,
  EndInsideLine,
  ReadError
};

std::string
NothingRead(const std::string & fileName, Stop stop, std::uint64_t size, int error)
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
      return none + fileName + " (" + std::to_string(size) +
             " bytes) ends inside its first line, before the five numbers \"x y z value class\" of a point";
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

[[noreturn]] void
Cancelled(const std::string & fileName)
{
  itk::ProcessAborted cancel(__FILE__, __LINE__);
  cancel.SetDescription("The read of " + fileName + " was cancelled");
  throw cancel;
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

// The points file, walked a block at a time from its beginning: how many points it gives (no more
// than `maximum` + 1) and where and why reading ends. `Point`, when it converts, is given each point.
struct Walked
{
  std::size_t   points = 0;
  std::uint64_t bytes = 0; // read up to where reading ends
  Stop          stop = Stop::EndOfFile;
  int           error = 0;
};

template<bool Convert, typename Point>
Walked
Walk(int                 fd,
     std::vector<char> & buffer,
     std::size_t         maximum,
     const ReadGoingOn & goingOn,
     float               from,
     float               to,
     std::uint64_t       bytes,
     const std::string & fileName,
     Point &&            point)
{
  constexpr std::size_t maxField = 9;
  Walked                walked;
  std::string           field;
  field.reserve(maxField + 1);
  std::size_t length = 0; // of the field being read
  float       numbers[4] = {};
  int         f = 0; // the field being read
  auto        complete = [&] {
    ++walked.points;
    if constexpr (Convert)
      point(numbers, field);
    return walked.points <= maximum;
  };
  for (bool reading = true; reading;)
  {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
    {
      walked.error = got < 0 ? errno : 0;
      walked.stop = got < 0 ? Stop::ReadError : Stop::EndOfFile;
      // The end of the file ends the fifth field; inside the first four it ends a line unread.
      if (got == 0 && f == 4 && length > 0)
        complete();
      else if (got == 0 && (f > 0 || length > 0))
        walked.stop = Stop::EndInsideLine;
      break;
    }
    const char * c = buffer.data();
    for (const char * const end = c + got; c != end; ++c)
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
          if (!complete())
          {
            reading = false;
            ++c;
            break;
          }
        }
        length = 0;
        if constexpr (Convert)
          field.clear();
      }
      else if (length == maxField)
      {
        walked.stop = Stop::LongField;
        reading = false;
        break;
      }
      else
      {
        ++length;
        if constexpr (Convert)
          field.push_back(*c);
      }
    }
    walked.bytes += static_cast<std::uint64_t>(c - buffer.data());
    const double part = bytes > 0 ? std::min(1.0, double(walked.bytes) / double(bytes)) : 1.0;
    if (goingOn && !goingOn(from + (to - from) * static_cast<float>(part)))
      Cancelled(fileName);
  }
  return walked;
}
} // namespace

ClickedPointsRead
ReadClickedPoints(const std::string & fileName, const ReadGoingOn & goingOn, std::size_t maximum)
{
  ClickedPointsRead result;
  // Only a regular file is opened: a pipe would block the window that asked until something writes.
  if (const std::string problem = itk::NonRegularFileProblem(fileName, "a points file"); !problem.empty())
    Refuse(problem);
  const Descriptor file{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) };
  if (file.fd < 0)
  {
    result.nothingRead = "No point was read: " + itk::OpenFailureProblem(fileName, errno);
    return result;
  }
  struct stat         info;
  const std::uint64_t size = ::fstat(file.fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (goingOn && !goingOn(0.0f))
    Cancelled(fileName);

  // First counted, nothing kept: a file of more points than the bound is refused without taking the
  // memory they would. Counting takes a twentieth of the time of reading.
  std::vector<char> buffer(std::size_t{ 1 } << 20);
  const Walked      counted = Walk<false>(file.fd, buffer, maximum, goingOn, 0.0f, 0.05f, size, fileName, nullptr);
  if (counted.points > maximum)
    Refuse("The points file " + fileName + " (" + std::to_string(size) + " bytes) holds more than " +
           std::to_string(maximum) + " points, the most a viewer keeps: it was not read");
  if (counted.points == 0)
  {
    result.nothingRead = NothingRead(fileName, counted.stop, size, counted.error);
    return result;
  }
  if (::lseek(file.fd, 0, SEEK_SET) != 0)
  {
    result.nothingRead = NothingRead(fileName, Stop::ReadError, size, errno);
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
  Walk<true>(file.fd, buffer, counted.points - 1, goingOn, 0.05f, 1.0f, counted.bytes, fileName, add);
  if (result.newestFirst.empty())
    result.nothingRead = NothingRead(fileName, Stop::EndOfFile, size, 0);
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
