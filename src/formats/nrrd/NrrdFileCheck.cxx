// The NRRD file checks: whether a file's data can be as long as its header declares, before anything is
// allocated for them; whether the data files a header names open without blocking; whether the toolkit's
// NRRD reader can take every line of a header; and what Teem's report on a file it cannot read comes to.
#include "formats/itkNrrdChannelReader.h"

#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixTextLine.h"

#include "nrrd/NrrdHeaderLines.h"
#include "nrrd/NrrdTeemHeader.h"

#include "itkMultiThreaderBase.h"

#include <fcntl.h>
#include <teem/nrrd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>


namespace itk
{
using NrrdHeaderLines::FieldValue;
using NrrdHeaderLines::FindNrrdField;
using NrrdHeaderLines::kLongestQuotedLine;
using NrrdHeaderLines::LongLine;
using NrrdHeaderLines::NextLongLine;
using NrrdHeaderLines::NrrdFieldName;
using NrrdTeem::DataFileOf;
using NrrdTeem::ReadsGzipItself;
using NrrdTeem::TeemHeader;

namespace
{
// a * b, or false when the product leaves 64 bits.
bool
Multiply(std::uintmax_t & a, std::uintmax_t b)
{
  if (b != 0 && a > std::numeric_limits<std::uintmax_t>::max() / b)
  {
    return false;
  }
  a *= b;
  return true;
}

// A pattern of data file names as Teem fills it, with sprintf and one number: the text before the
// number, its width and zero flag, the text after ("%%" standing for "%"). `problem` says why Teem
// cannot fill it soundly: sprintf would read an argument that is not there for a second number or
// any other directive, and Teem makes room for ten digits of the number.
struct NamePattern
{
  std::string head, tail;
  bool        number = false;
  int         width = 0;
  bool        zeros = false;
  std::string problem;
};

NamePattern
ParseNamePattern(const std::string & pattern)
{
  NamePattern   names;
  std::string * text = &names.head;
  for (std::size_t i = 0; i < pattern.size(); ++i)
  {
    if (pattern[i] != '%')
    {
      *text += pattern[i];
      continue;
    }
    if (pattern.compare(i, 2, "%%") == 0)
    {
      *text += '%';
      ++i;
      continue;
    }
    const std::size_t end = pattern.find_first_not_of("0123456789", i + 1);
    if (end == std::string::npos || pattern[end] != 'd')
    {
      names.problem = "which holds a % that stands for no number";
      return names;
    }
    if (names.number)
    {
      names.problem = "which holds more than one number";
      return names;
    }
    // The zero flag (written once or more), then the width: "%010d" is ten digits wide.
    const std::size_t width = pattern.find_first_not_of('0', i + 1);
    const std::size_t digits = end - width;
    names.zeros = width > i + 1;
    names.width = digits > 0 && digits <= 2 ? std::stoi(pattern.substr(width, digits)) : 0;
    if (digits > 2 || names.width > 10)
    {
      names.problem = "whose number is wider than ten digits";
      return names;
    }
    names.number = true;
    text = &names.tail;
    i = end;
  }
  return names;
}

// The name `names` gives the number `k`, as Teem fills the pattern. The header's own pattern is never
// used as a format: only its width and zero flag are.
std::string
NameOfNumber(const NamePattern & names, long k)
{
  char text[32] = "";
  if (names.number)
    std::snprintf(text, sizeof(text), names.zeros ? "%0*ld" : "%*ld", names.width, k);
  return names.head + text + names.tail;
}

// What a header gives of its axes before its "data file" line, as far as it is sound: Teem holds the
// count of the files a pattern names against them.
struct AxesSeen
{
  unsigned int                dimension = 0; // 0 until a sound "dimension"
  std::vector<std::uintmax_t> sizes;         // empty until sound "sizes" for that dimension
  std::string                 sizesText;
};

// `token` read whole as a whole number, signed (as sscanf's "%d" takes one), within [low, high].
bool
WholeIn(const std::string & token, long long low, long long high, long long & value)
{
  const std::size_t sign = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (token.size() == sign || token.find_first_not_of("0123456789", sign) != std::string::npos)
    return false;
  errno = 0;
  value = std::strtoll(token.c_str(), nullptr, 10);
  return errno == 0 && value >= low && value <= high;
}

void
ReadAxisField(const std::string & field, const std::string & info, AxesSeen & axes)
{
  std::istringstream words(info);
  std::string        word;
  long long          value = 0;
  if (field == "dimension" && words >> word && WholeIn(word, 1, NRRD_DIM_MAX, value))
  {
    axes.dimension = static_cast<unsigned int>(value);
    // A dimension given again (Teem refuses the header, after the first line the checks here read
    // past) leaves sizes given before it for another number of axes.
    if (axes.sizes.size() != axes.dimension)
    {
      axes.sizes.clear();
      axes.sizesText.clear();
    }
  }
  if (field != "sizes" || axes.dimension == 0)
    return;
  std::vector<std::uintmax_t> sizes;
  bool                        sound = true;
  while (sound && words >> word)
  {
    sound = WholeIn(word, 1, std::numeric_limits<long long>::max(), value);
    sizes.push_back(static_cast<std::uintmax_t>(value));
  }
  if (sound && sizes.size() == axes.dimension)
  {
    axes.sizes = sizes;
    axes.sizesText = info;
  }
}

// The numbers after a pattern of data file names, "<first> <last> <step> [<axes>]", as Teem takes them:
// with sscanf's "%d" (and "%u" for the axes each file holds), which keeps a number beyond 32 bits
// wrapped (4294967297 as 1), and then as the bounds of a loop of ints from the first by the step while
// it has not passed the last, run again each time the files are counted: a loop that would pass the
// largest int never ends, and one of some billion files takes seconds before Teem holds its count
// against the sizes. Why the numbers do not name the files the sizes call for, in words that follow
// "names its data files with the pattern "<pattern>""; empty when they do.
std::string
PatternNumbersProblem(const std::string & numbers, const AxesSeen & axes)
{
  static const char * const roles[] = { "first number", "last number", "step", "number of axes a data file holds" };
  std::istringstream        words(numbers);
  std::vector<std::string>  tokens;
  for (std::string word; tokens.size() < 4 && words >> word;)
    tokens.push_back(word);
  long long value[4] = { 0, 0, 0, static_cast<long long>(axes.dimension) - 1 };
  for (std::size_t k = 0; k < 4; ++k)
  {
    const long long low = k < 3 ? INT_MIN : 1;
    const long long high = k < 3 ? INT_MAX : static_cast<long long>(std::max(axes.dimension, 1u));
    if (k >= tokens.size() && k < 3)
      return ", whose " + std::string(roles[k]) + " is missing";
    if (k < tokens.size() && !WholeIn(tokens[k], low, high, value[k]))
      return ", whose " + std::string(roles[k]) + " \"" + PrintableExcerpt(tokens[k], 30) +
             "\" is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  }
  const long long   first = value[0], last = value[1], step = value[2];
  const std::string from = ", whose numbers from " + tokens[0] + " to " + tokens[1] + " by " + tokens[2];
  if (step == 0 || (last != first && (last > first) != (step > 0)))
    return from + " name no file";
  const long long files = (last - first) / step + 1;
  const long long after = first + files * step; // where the loop ends
  if (after > INT_MAX || after < INT_MIN)
    return from + " run past " + (step > 0 ? "2147483647, the largest" : "-2147483648, the smallest") +
           " number the NRRD reader counts its files with, and its count would never end";
  if (axes.sizes.empty())
    return std::string(); // Teem refuses a pattern before the sizes, before it counts
  const auto     pieceAxes = static_cast<unsigned int>(value[3]);
  std::uintmax_t pieces = 1;
  bool           counted = true;
  for (unsigned int a = pieceAxes; a < axes.dimension; ++a)
    counted = counted && Multiply(pieces, axes.sizes[a]);
  const std::uintmax_t slices = axes.sizes.back(), count = static_cast<std::uintmax_t>(files);
  const std::string    name = from + " name " + std::to_string(files) + " files, where its sizes (\"" +
                           PrintableExcerpt(axes.sizesText, 60) + "\") call for ";
  if (pieceAxes < axes.dimension && (!counted || count != pieces))
    return name + (counted ? std::to_string(pieces) : "more than 2^64") + ", one for each piece of " +
           std::to_string(pieceAxes) + " axes";
  if (pieceAxes == axes.dimension && (count > slices || slices % count != 0))
    return name + "a number that divides the " + std::to_string(slices) + " slices of its last axis";
  return std::string();
}

// The data files a NRRD header names, in the order Teem opens them, read from the header text without
// Teem: Teem opens each file as soon as its header is parsed, even when only the header is wanted.
// `visit` is called with each name (a relative name taken from the header's folder) until it returns
// false. Returns a problem of the header itself that stops the walk, or an empty string. Lines of any
// length are followed, as Teem follows them; the one that names the data files, and each name of a
// list, is read whole up to the bound of a header line.
std::string
WalkDataFiles(const std::string & fileName, const std::function<bool(const std::string &)> & visit)
{
  std::ifstream in(fileName, std::ios::binary);
  LongLine      line;
  unsigned int  number = 0;
  // Lines end as Teem ends them: a line feed, a carriage return, or both.
  auto next = [&]() {
    ++number;
    return NextLongLine(in, line, kMaxTextHeaderLine);
  };
  const std::string folder = std::filesystem::path(fileName).parent_path().string();
  auto              pathOf = [&](const std::string & name) {
    return name.empty() || name[0] == '/' || folder.empty() ? name : folder + "/" + name;
  };
  const std::string tooLong = "The header of " + fileName + " names its data files in its line ";
  auto              whole = [&]() { return line.length <= line.start.size(); };
  auto              longLine = [&]() {
    return tooLong + std::to_string(number) + ", of " + std::to_string(line.length) + " characters: more than the " +
           std::to_string(kMaxTextHeaderLine) + " that the check of its data files reads";
  };
  AxesSeen axes;
  if (!next()) // the magic
    return std::string();
  while (next() && line.length > 0) // a blank line ends the header; attached data follow
  {
    // "field: info"; "key:=value" lines and comments are not fields.
    if (line.start[0] == '#' || line.colon == std::string::npos ||
        (line.equals != std::string::npos && line.equals < line.colon))
      continue;
    std::string field = line.start.substr(0, line.colon);
    std::transform(field.begin(), field.end(), field.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string info = line.start.substr(line.colon + 2);
    info.erase(0, info.find_first_not_of(" \t"));
    if (field != "data file" && field != "datafile")
    {
      ReadAxisField(field, info, axes);
      continue;
    }
    if (!whole())
      return longLine();

    // "<pattern> <min> <max> <step> [<axis>]": the pattern's first directive is %d with an optional width.
    std::size_t percent = 0;
    while ((percent = info.find('%', percent)) != std::string::npos && info.compare(percent, 2, "%%") == 0)
      percent += 2;
    const std::size_t directiveEnd =
      percent == std::string::npos ? percent : info.find_first_not_of("0123456789", percent + 1);
    if (directiveEnd != std::string::npos && info[directiveEnd] == 'd')
    {
      const std::size_t blank = info.find_first_of(" \t");
      const std::string pattern = info.substr(0, blank);
      const std::string after = blank == std::string::npos ? std::string() : info.substr(blank);
      const NamePattern names = ParseNamePattern(pattern);
      const std::string problem = names.problem.empty() ? PatternNumbersProblem(after, axes) : ", " + names.problem;
      if (!problem.empty())
        return "The header of " + fileName + " names its data files with the pattern \"" + pattern + "\"" + problem;
      std::istringstream numbers(after);
      long               first = 0, last = 0, step = 0;
      numbers >> first >> last >> step;
      for (long k = first; step > 0 ? k <= last : k >= last; k += step)
        if (!visit(pathOf(NameOfNumber(names, k))))
          break;
      return std::string();
    }
    if (info.compare(0, 4, "LIST") == 0)
    {
      // The names take the rest of the file, one a line.
      while (next())
        if (!whole())
          return longLine();
        else if (line.length > 0 && !visit(pathOf(line.start)))
          break;
      return std::string();
    }
    visit(info == "-" ? info : pathOf(info));
    return std::string();
  }
  return std::string();
}

// ---- Teem's reports.

// Teem's report on a failure, from the toolkit's description of it (a chain of "[nrrd] function:
// message" lines, outermost first): the cause it gives last, and the header field and value at fault
// when it names them ("trouble parsing <field> info |<value>|").
struct TeemReport
{
  std::string cause, field, value;
};

TeemReport
ReadTeemReport(const std::string & toolkitDescription)
{
  std::istringstream lines(toolkitDescription);
  std::string        line;
  TeemReport         report;
  const std::string  tag = "[nrrd] ";
  while (std::getline(lines, line))
  {
    if (line.compare(0, tag.size(), tag) != 0)
    {
      continue;
    }
    const std::size_t colon = line.find(": ", tag.size());
    const std::string message = colon == std::string::npos ? std::string() : line.substr(colon + 2);
    const std::string parsing = "trouble parsing ";
    const std::size_t info = message.find(" info |");
    if (message.compare(0, parsing.size(), parsing) == 0 && info != std::string::npos && message.back() == '|')
    {
      report.field = message.substr(parsing.size(), info - parsing.size());
      report.value = message.substr(info + 7, message.size() - info - 8);
    }
    if (!message.empty())
    {
      report.cause = message;
    }
  }
  return report;
}

// The data files the header of `fileName` names (none: the data follow the header), up to the first
// that is missing, where Teem stops: a pattern may name far more files than there are.
std::vector<std::string>
DataFilesOf(const std::string & fileName)
{
  std::vector<std::string> files;
  WalkDataFiles(fileName, [&](const std::string & dataFile) {
    files.push_back(dataFile);
    std::error_code error;
    return std::filesystem::exists(dataFile, error);
  });
  return files;
}

std::uintmax_t
SizeOf(const std::string & path)
{
  std::error_code      error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

} // namespace

std::string
NrrdChannelReader::DataFileProblem(const std::string & fileName)
{
  std::string       problem;
  const std::string header = WalkDataFiles(fileName, [&](const std::string & dataFile) {
    if (dataFile == "-")
      problem = "The header of " + fileName + " names the standard input (\"-\") as its data file, not a file";
    else if (std::error_code error; !std::filesystem::exists(dataFile, error))
      problem = "The data file " + dataFile + " of " + fileName + " is missing";
    else
      problem = DataFileKindProblem(dataFile, fileName);
    return problem.empty();
  });
  return header.empty() ? problem : header;
}

std::string
NrrdChannelReader::TeemCause(const std::string & toolkitDescription)
{
  // Teem's report is a chain of "[nrrd] function: message" lines, outermost first: the last names
  // the cause, and a line "trouble parsing <field> info |<info>|" names the header line at fault.
  const TeemReport report = ReadTeemReport(toolkitDescription);
  return report.cause.empty() || report.field.empty()
           ? report.cause
           : report.cause + " (in the line \"" + report.field + ": " + report.value + "\")";
}

std::string
NrrdChannelReader::UserFailure(const std::string & fileName, const std::string & toolkitDescription)
{
  const TeemReport report = ReadTeemReport(toolkitDescription);
  if (report.cause.empty())
  {
    return std::string();
  }
  std::smatch match;
  // Voxel data that end early. With several data files, Teem does not say which one.
  const std::vector<std::string> dataFiles = DataFilesOf(fileName);
  const bool                     several = dataFiles.size() > 1;
  const std::string              dataFile = dataFiles.empty() ? fileName : dataFiles.front();
  const std::string              shorter =
    "The voxel data of " + (several ? fileName : dataFile) + " are shorter than its header declares (";
  static const std::regex seek(R"(^failed to fseek\(dataFile, (\d+), SEEK_END\)$)");
  static const std::regex element(R"(^couldn't parse element (\d+) of (\d+)$)");
  static const std::regex byte(R"(^hit EOF getting byte (\d+) of (\d+)$)");
  static const std::regex things(R"(^fread got only (\d+) \d+-sized things, not (\d+)( .*)?$)");
  if (std::regex_match(report.cause, match, seek))
  {
    // "byte skip: -1": the data are the last bytes of their file. Of several, the first that holds
    // fewer bytes is the one Teem stopped on.
    const std::uintmax_t last = std::strtoull(match[1].str().c_str(), nullptr, 10);
    for (std::size_t k = 0; several && k < dataFiles.size(); ++k)
    {
      if (SizeOf(dataFiles[k]) < last)
      {
        return "The voxel data of " + dataFiles[k] + " (data file " + std::to_string(k + 1) + " of the " +
               std::to_string(dataFiles.size()) + " that " + fileName +
               " names) are shorter than its header declares (it holds " + std::to_string(SizeOf(dataFiles[k])) +
               " bytes, and its header puts them in its last " + match[1].str() + " bytes)";
      }
    }
    return shorter + (several ? "one of its data files holds fewer than the last " + match[1].str() +
                                  " bytes its header puts the data in)"
                              : "it holds " + std::to_string(SizeOf(dataFile)) +
                                  " bytes, and its header puts them in its last " + match[1].str() + " bytes)");
  }
  if (std::regex_match(report.cause, match, things))
  {
    // Raw data: Teem counts the values it got.
    return shorter +
           (several
              ? "one of its data files holds " + match[1].str() + " of the " + match[2].str() + " values it should"
              : match[1].str() + " of " + match[2].str() + " values") +
           ")";
  }
  if (std::regex_match(report.cause, match, element))
  {
    // ASCII data: Teem counts the value it did not find from 1.
    const unsigned long long missing = std::strtoull(match[1].str().c_str(), nullptr, 10);
    const std::string        found = std::to_string(missing > 0 ? missing - 1 : 0);
    return shorter +
           (several ? "one of its data files holds " + found + " of the " + match[2].str() + " values it should"
                    : found + " of " + match[2].str() + " values") +
           ")";
  }
  if (std::regex_match(report.cause, match, byte))
  {
    // Hex data: Teem counts the bytes it got.
    return shorter +
           (several ? "one of its data files holds " + match[1].str() + " of the " + match[2].str() + " bytes it should"
                    : match[1].str() + " of " + match[2].str() + " bytes") +
           ")";
  }
  // Header fields, given as the file writes them: Teem reads the dimension as an unsigned number.
  const std::string gives =
    "The NRRD header of " + fileName + " gives " + report.field + " \"" + PrintableExcerpt(report.value) + "\": ";
  static const std::regex dimension(R"(^dimension \d+ is outside valid range \[1,(\d+)\]$)");
  if (report.field == "dimension" && std::regex_match(report.cause, match, dimension))
  {
    return gives + "a NRRD file has 1 to " + match[1].str() + " axes";
  }
  if (!report.field.empty() && report.cause.find("existance of ") == 0 &&
      report.cause.find(" coefficients must be consistent") != std::string::npos)
  {
    return gives + "a vector there is made of numbers only, or is \"none\" for an axis outside space, and one "
                   "mixes numbers with \"nan\"";
  }
  return std::string();
}

namespace
{
// The toolkit's NRRD plug-in takes every axis that no "kinds" line calls other than an axis of space
// (list, vector, RGB-color ...) for one, and refuses a header of more such axes than its space has
// dimensions ("nrrd's #independent axes (4) doesn't match dimension of space ... (3)"): a DWI set
// written without the optional "kinds" line, which Teem reads, its channels one axis among the others.
// Said in the user's words; empty for any other refusal.
std::string
AxesBeyondTheSpace(const std::string & fileName, const std::string & toolkitDescription)
{
  static const std::regex axes("independent axes \\(([0-9]+)\\) doesn't match dimension of space in which "
                               "orientation is defined \\(([0-9]+)\\)");
  std::smatch             found;
  if (!std::regex_search(toolkitDescription, found, axes))
  {
    return std::string();
  }
  return "The NRRD header of " + fileName + " gives " + found[1].str() + " axes in a space of " + found[2].str() +
         " dimensions, and no \"kinds\" line that says which of its axes is not one of space: the NRRD reader "
         "cannot tell which axis holds the values of each voxel (the channels of a DWI set, which "
         "\"kinds: list domain domain domain\" names when they come first)";
}
} // namespace

std::string
NrrdChannelReader::HeaderFailure(const std::string & fileName, const std::string & toolkitDescription)
{
  const std::string user = UserFailure(fileName, toolkitDescription);
  if (!user.empty())
  {
    return user;
  }
  const std::string axes = AxesBeyondTheSpace(fileName, toolkitDescription);
  if (!axes.empty())
  {
    return axes;
  }
  const std::string cause = TeemCause(toolkitDescription);
  const std::string detail = cause.empty() ? toolkitDescription : cause;
  char              magic[4] = { 0, 0, 0, 0 };
  std::ifstream(fileName, std::ios::binary).read(magic, 4);
  if (std::string(magic, 4) != "NRRD")
  {
    return fileName + " is not a NRRD file, or it is damaged: " + detail;
  }
  return "The NRRD header of " + fileName + " is damaged: " + detail;
}

std::string
NrrdChannelReader::HeaderLineProblem(const std::string & fileName)
{
  std::ifstream in(fileName, std::ios::binary);
  LongLine      line;
  // The magic, which the reader takes apart from the fields: without it, it reads no further.
  if (!NextLongLine(in, line) || line.start.compare(0, 4, "NRRD") != 0)
  {
    return std::string();
  }
  // A blank line ends the header; attached data follow.
  for (unsigned int number = 2; NextLongLine(in, line) && line.length > 0; ++number)
  {
    if (line.start[0] == '#')
    {
      continue; // a comment
    }
    // Teem takes the text before the first ": " for a field's name; failing a field, the line is a
    // key/value pair when ":=" stands before that (it looks for ":=" only there).
    const NrrdFieldName * field =
      line.colon < line.start.size() ? FindNrrdField(line.start.substr(0, line.colon)) : nullptr;
    const bool keyValue =
      !field && line.equals != std::string::npos && (line.colon == std::string::npos || line.equals < line.colon);
    if ((field && field->value == FieldValue::FreeText) || keyValue)
    {
      continue; // free text, or a key/value pair
    }
    if (line.length > kLongestQuotedLine)
    {
      const std::string where = "its line " + std::to_string(number) + ", of " + std::to_string(line.length) +
                                " characters (\"" + PrintableExcerpt(line.start) + "\")";
      if (!field)
      {
        return "The NRRD header of " + fileName + " is damaged: " + where +
               ", is no NRRD field, and the NRRD reader cannot report a line that long (" +
               std::to_string(kLongestQuotedLine) + " characters at most)";
      }
      return "The NRRD header of " + fileName + " has a \"" + field->field +
             "\" line longer than the NRRD reader can check: " + where + ", where " +
             std::to_string(kLongestQuotedLine) + " is the most";
    }
    std::string value = line.start.substr(std::min<std::size_t>(line.colon + 2, line.start.size()));
    value.erase(0, value.find_first_not_of(" \t"));
    if (field && std::string(field->field) == "data file" && value.compare(0, 4, "LIST") == 0)
    {
      return std::string(); // the names of the data files follow, one a line
    }
  }
  return std::string();
}

namespace
{
// What the header of a NRRD file declares of its data, as one data file holds it.
struct DeclaredData
{
  std::uintmax_t values = 0, bytes = 0;
};

// Why one data file falls short of the `piece` (values and bytes) declared for it in `encoding`, in
// words that follow "The voxel data of <file> "; empty when it holds them. `skip` is the byte skip,
// which compressed data skip in what they decompress to.
std::string
PieceShortfall(const NrrdTeem::DataPiece & file,
               const DeclaredData &        piece,
               const NrrdEncoding *        encoding,
               std::uintmax_t              skip,
               bool                        readerChecks)
{
  const std::uintmax_t available = file.size - file.start;
  std::ostringstream   msg;
  if (encoding == nrrdEncodingRaw)
  {
    if (available < piece.bytes)
      msg << "are shorter than its header declares (" << available << " of " << piece.bytes << " bytes)";
  }
  else if (encoding == nrrdEncodingGzip)
    msg << GzipDataProblem(file.file, file.start, skip, piece.bytes, false, readerChecks);
  else if (encoding == nrrdEncodingAscii)
  {
    // Every value but the last takes a character and a separator.
    const std::uintmax_t most = (available + 1) / 2;
    if (most < piece.values)
      msg << "are shorter than its header declares (its " << available << " characters hold at most " << most
          << " of the " << piece.values << " values declared)";
  }
  else if (encoding == nrrdEncodingHex)
  {
    const std::uintmax_t most = available / 2;
    if (most < piece.bytes)
      msg << "are shorter than its header declares (its " << available << " characters hold at most " << most
          << " of the " << piece.bytes << " bytes declared)";
  }
  else if (encoding == nrrdEncodingBzip2)
    msg << Bzip2DataProblem(file.file, file.start, skip, piece.bytes);
  return msg.str();
}
} // namespace

std::string
NrrdChannelReader::DataShortfall(const std::string & fileName)
{
  TeemHeader header;
  if (!header.Load(fileName))
  {
    return std::string(); // an unreadable header: the toolkit's plug-in reports it
  }
  const Nrrd *        nrrd = header.nrrd;
  const NrrdIoState * nio = header.nio;
  const std::string   tooLarge = "The header of " + fileName + " declares more voxel data than can be addressed";
  DeclaredData        whole{ 1, 0 };
  for (unsigned int d = 0; d < nrrd->dim; ++d)
  {
    if (!Multiply(whole.values, nrrd->axis[d].size))
    {
      return tooLarge;
    }
  }
  whole.bytes = whole.values;
  if (!Multiply(whole.bytes, nrrdElementSize(nrrd)))
  {
    return tooLarge;
  }

  // Teem reads an equal share of the values from each data file.
  const std::vector<NrrdTeem::DataPiece> pieces = NrrdTeem::DataPiecesOf(fileName, nio, whole.bytes);
  if (pieces.empty())
  {
    return std::string();
  }
  const DeclaredData   share{ whole.values / pieces.size(), whole.bytes / pieces.size() };
  const std::uintmax_t skip = nio->byteSkip > 0 ? static_cast<std::uintmax_t>(nio->byteSkip) : 0;
  const bool           readerChecks = pieces.size() == 1 && ReadsGzipItself(nrrd, nio);
  for (std::size_t k = 0; k < pieces.size(); ++k)
  {
    const std::string kind = DataFileKindProblem(pieces[k].file, fileName);
    if (!kind.empty())
    {
      return kind;
    }
    const std::string problem = PieceShortfall(pieces[k], share, nio->encoding, skip, readerChecks);
    if (problem.empty())
    {
      continue;
    }
    std::ostringstream msg;
    msg << "The voxel data of " << pieces[k].file;
    if (pieces.size() > 1)
    {
      msg << " (data file " << k + 1 << " of the " << pieces.size() << " that " << fileName << " names)";
    }
    return msg.str() + " " + problem;
  }
  return std::string();
}

std::string
NrrdTeem::DataFileOf(const std::string & fileName, const NrrdIoState * nio)
{
  std::string dataFile;
  if (nio->dataFNFormat)
    // A pattern: Teem keeps its data file open when it names one, the first number's.
    dataFile = NameOfNumber(ParseNamePattern(nio->dataFNFormat), nio->dataFNMin);
  else if (nio->dataFNArr && nio->dataFNArr->len == 1 && nio->dataFN[0])
    dataFile = nio->dataFN[0];
  else
    return fileName;
  if (!dataFile.empty() && dataFile[0] != '/' && nio->path && nio->path[0] != '\0')
    dataFile = std::string(nio->path) + "/" + dataFile;
  return dataFile;
}

std::vector<NrrdTeem::DataPiece>
NrrdTeem::DataPiecesOf(const std::string & fileName, const NrrdIoState * nio, std::uintmax_t bytes)
{
  std::vector<DataPiece> pieces;
  if (nio->dataFile != nullptr)
  {
    // One file, which Teem keeps open where the data begin.
    struct stat info;
    const long  position = std::ftell(nio->dataFile);
    if (position < 0 || ::fstat(::fileno(nio->dataFile), &info) != 0)
    {
      return pieces;
    }
    DataPiece piece{ DataFileOf(fileName, nio), static_cast<std::uintmax_t>(info.st_size), 0 };
    piece.start = std::min<std::uintmax_t>(static_cast<std::uintmax_t>(position), piece.size);
    pieces.push_back(piece);
    return pieces;
  }
  const std::vector<std::string> files = DataFilesOf(fileName);
  if (files.size() < 2)
  {
    return pieces;
  }
  const std::uintmax_t pieceBytes = bytes / files.size();
  for (const std::string & file : files)
  {
    std::ifstream in(file, std::ios::binary);
    if (!in)
    {
      return std::vector<DataPiece>();
    }
    DataPiece piece{ file, SizeOf(file), 0 };
    // Teem skips the lines as it skips header lines, then, unless the data are compressed, the bytes.
    LongLine     line;
    unsigned int skipped = 0;
    while (skipped < nio->lineSkip && NextLongLine(in, line))
    {
      ++skipped;
    }
    const std::streamoff afterLines = in.tellg();
    piece.start = afterLines < 0 ? piece.size : static_cast<std::uintmax_t>(afterLines);
    if (!nio->encoding->isCompression && nio->byteSkip == -1)
    {
      piece.start = piece.size >= pieceBytes ? piece.size - pieceBytes : 0;
    }
    else if (!nio->encoding->isCompression && nio->byteSkip > 0)
    {
      piece.start += static_cast<std::uintmax_t>(nio->byteSkip);
    }
    piece.start = std::min(piece.start, piece.size);
    pieces.push_back(piece);
  }
  return pieces;
}
} // namespace itk
