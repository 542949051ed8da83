// The NRRD file checks: whether a file's data can be as long as its header declares, before anything is
// allocated for them; whether the data files a header names open without blocking; whether the toolkit's
// NRRD reader can take every line of a header; and what Teem's report on a file it cannot read comes to.
#include "formats/itkNrrdChannelReader.h"

#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixTextLine.h"

#include "NrrdTeemHeader.h"

#include "itkMultiThreaderBase.h"

#include <bzlib.h>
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
    const std::size_t digits = end - i - 1;
    names.zeros = digits > 0 && pattern[i + 1] == '0';
    names.width = digits > 0 && digits <= 2 ? std::stoi(pattern.substr(i + 1, digits)) : 0;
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

// The data files a NRRD header names, in the order Teem opens them, read from the header text without
// Teem: Teem opens each file as soon as its header is parsed, even when only the header is wanted.
// `visit` is called with each name (a relative name taken from the header's folder) until it returns
// false. Returns a problem of the header itself that stops the walk, or an empty string.
std::string
WalkDataFiles(const std::string & fileName, const std::function<bool(const std::string &)> & visit)
{
  std::ifstream in(fileName, std::ios::binary);
  std::string   line;
  bool          lineFeed = false;
  auto          next = [&]() {
    if (ReadTextLine(in, line, &lineFeed) != TextLineResult::Ok)
      return false;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    return true;
  };
  const std::string folder = std::filesystem::path(fileName).parent_path().string();
  auto              pathOf = [&](const std::string & name) {
    return name.empty() || name[0] == '/' || folder.empty() ? name : folder + "/" + name;
  };
  if (!next()) // the magic
    return std::string();
  while (next() && !line.empty()) // a blank line ends the header; attached data follow
  {
    // "field: info"; "key:=value" lines and comments are not fields.
    const std::size_t colon = line.find(": "), equals = line.find(":=");
    if (line[0] == '#' || colon == std::string::npos || (equals != std::string::npos && equals < colon))
      continue;
    std::string field = line.substr(0, colon);
    std::transform(field.begin(), field.end(), field.begin(), [](unsigned char c) { return std::tolower(c); });
    if (field != "data file" && field != "datafile")
      continue;
    std::string info = line.substr(colon + 2);
    info.erase(0, info.find_first_not_of(" \t"));

    // "<pattern> <min> <max> <step> [<axis>]": the pattern's first directive is %d with an optional width.
    std::size_t percent = 0;
    while ((percent = info.find('%', percent)) != std::string::npos && info.compare(percent, 2, "%%") == 0)
      percent += 2;
    const std::size_t directiveEnd =
      percent == std::string::npos ? percent : info.find_first_not_of("0123456789", percent + 1);
    if (directiveEnd != std::string::npos && info[directiveEnd] == 'd')
    {
      const std::size_t  blank = info.find_first_of(" \t");
      const std::string  pattern = info.substr(0, blank);
      std::istringstream numbers(blank == std::string::npos ? std::string() : info.substr(blank));
      long               first = 0, last = 0, step = 0;
      const auto         isInt = [](long v) { return v >= INT_MIN && v <= INT_MAX; };
      if (!(numbers >> first >> last >> step) || step == 0 || (last - first) / step < 0 || !isInt(first) ||
          !isInt(last) || !isInt(step))
        return std::string(); // Teem refuses the line itself
      const NamePattern names = ParseNamePattern(pattern);
      if (!names.problem.empty())
        return "The header of " + fileName + " names its data files with the pattern \"" + pattern + "\", " +
               names.problem;
      for (long k = first; step > 0 ? k <= last : k >= last; k += step)
      {
        // The header's own pattern is never used as a format: only its width and zero flag are.
        char number[32] = "";
        if (names.number)
          std::snprintf(number, sizeof(number), names.zeros ? "%0*ld" : "%*ld", names.width, k);
        if (!visit(pathOf(names.head + number + names.tail)))
          break;
      }
      return std::string();
    }
    if (info.compare(0, 4, "LIST") == 0)
    {
      // The names take the rest of the file, one a line.
      while (next())
        if (!line.empty() && !visit(pathOf(line)))
          break;
      return std::string();
    }
    visit(info == "-" ? info : pathOf(info));
    return std::string();
  }
  return std::string();
}

// ---- Header lines the toolkit's NRRD reader cannot report on.

// The longest header line the toolkit's copy of Teem can quote in a report (see HeaderLineProblem).
constexpr std::size_t kLongestQuotedLine = 954;

// The fields Teem knows, by every name it takes for them (compared without regard to case), and
// whether it takes their values as free text, which it never quotes.
struct NrrdFieldName
{
  const char * name;
  const char * field; // the name messages give
  bool         freeText;
};
constexpr NrrdFieldName kNrrdFields[] = {
  { "content", "content", true },
  { "number", "number", true },
  { "min", "min", true },
  { "max", "max", true },
  { "block size", "block size", true },
  { "blocksize", "block size", true },
  { "sample units", "sample units", true },
  { "sampleunits", "sample units", true },
  { "type", "type", false },
  { "dimension", "dimension", false },
  { "space", "space", false },
  { "space dimension", "space dimension", false },
  { "spacedimension", "space dimension", false },
  { "sizes", "sizes", false },
  { "spacings", "spacings", false },
  { "thicknesses", "thicknesses", false },
  { "axis mins", "axis mins", false },
  { "axismins", "axis mins", false },
  { "axis maxs", "axis maxs", false },
  { "axismaxs", "axis maxs", false },
  { "space directions", "space directions", false },
  { "spacedirections", "space directions", false },
  { "centers", "centers", false },
  { "centerings", "centers", false },
  { "kinds", "kinds", false },
  { "labels", "labels", false },
  { "units", "units", false },
  { "old min", "old min", false },
  { "oldmin", "old min", false },
  { "old max", "old max", false },
  { "oldmax", "old max", false },
  { "endian", "endian", false },
  { "encoding", "encoding", false },
  { "line skip", "line skip", false },
  { "lineskip", "line skip", false },
  { "byte skip", "byte skip", false },
  { "byteskip", "byte skip", false },
  { "key/value", "key/value", false },
  { "space units", "space units", false },
  { "spaceunits", "space units", false },
  { "space origin", "space origin", false },
  { "spaceorigin", "space origin", false },
  { "measurement frame", "measurement frame", false },
  { "measurementframe", "measurement frame", false },
  { "data file", "data file", false },
  { "datafile", "data file", false },
};

const NrrdFieldName *
FindNrrdField(std::string name)
{
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const NrrdFieldName & field : kNrrdFields)
  {
    if (name == field.name)
    {
      return &field;
    }
  }
  return nullptr;
}

// One header line as Teem splits them (at a line feed, a carriage return, or both in that order): its
// first characters, enough for a message, its length, and where its first ": " and ":=" stand (npos
// for none). False at the end of the file.
struct LongLine
{
  std::string    start;
  std::uintmax_t length = 0;
  std::uintmax_t colon = std::string::npos;  // ": ", which ends a field's name
  std::uintmax_t equals = std::string::npos; // ":=", which ends a key
};

bool
NextLongLine(std::istream & in, LongLine & line)
{
  constexpr std::size_t kept = 1024;
  constexpr auto        eof = std::char_traits<char>::eof();
  line = LongLine();
  std::streambuf * buffer = in.rdbuf();
  auto             c = buffer->sbumpc();
  if (c == eof)
  {
    return false;
  }
  char previous = '\0';
  for (; c != eof && c != '\n' && c != '\r'; c = buffer->sbumpc())
  {
    if (previous == ':' && c == ' ' && line.colon == std::string::npos)
    {
      line.colon = line.length - 1;
    }
    if (previous == ':' && c == '=' && line.equals == std::string::npos)
    {
      line.equals = line.length - 1;
    }
    previous = static_cast<char>(c);
    if (line.start.size() < kept)
    {
      line.start.push_back(previous);
    }
    ++line.length;
  }
  if (c == '\r' && buffer->sgetc() == '\n')
  {
    buffer->sbumpc();
  }
  return true;
}

// ---- Bzip2 data, measured before a volume is allocated for them.

constexpr std::size_t kBzip2Input = std::size_t(1) << 16;
constexpr std::size_t kBzip2Output = std::size_t(1) << 18;
// A bzip2 block holds at most 900,000 symbols, each of which gives at most 259 bytes once the block's
// runs are expanded: once this many bytes past those wanted have come out, the block that holds the
// last of them is over, and its check sum has been compared.
constexpr std::uintmax_t kBzip2BlockMost = 900000ull * 259ull;

// What the data from byte `start` of `dataFile` lack to give `skip` and then `declared` bytes through
// their first bzip2 stream, in the words that follow "The voxel data of <file> "; empty when they give
// them and every block that holds them decompressed soundly. Teem reads the first stream only.
std::string
Bzip2Problem(const std::string & dataFile, std::uintmax_t start, std::uintmax_t skip, std::uintmax_t declared)
{
  std::ifstream in(dataFile, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start));
  std::vector<char> input(kBzip2Input), output(kBzip2Output);
  bz_stream         z{};
  if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK)
  {
    throw std::bad_alloc();
  }
  const std::unique_ptr<bz_stream, int (*)(bz_stream *)> end(&z, BZ2_bzDecompressEnd);
  const std::uintmax_t wanted = skip > std::numeric_limits<std::uintmax_t>::max() - declared
                                  ? std::numeric_limits<std::uintmax_t>::max()
                                  : skip + declared;
  std::uintmax_t       out = 0, compressed = 0;
  int                  result = BZ_OK;
  bool                 fileEnded = false;
  while (result == BZ_OK)
  {
    if (z.avail_in == 0 && !fileEnded)
    {
      in.read(input.data(), static_cast<std::streamsize>(input.size()));
      z.next_in = input.data();
      z.avail_in = static_cast<unsigned int>(in.gcount());
      compressed += z.avail_in;
      fileEnded = z.avail_in == 0;
    }
    z.next_out = output.data();
    z.avail_out = static_cast<unsigned int>(output.size());
    result = BZ2_bzDecompress(&z);
    const std::size_t produced = output.size() - z.avail_out;
    out += produced;
    if (result == BZ_OK && produced == 0 && z.avail_in == 0 && fileEnded)
    {
      break; // the file ends inside the stream
    }
    if (result == BZ_OK && out >= wanted && out - wanted >= kBzip2BlockMost)
    {
      return std::string();
    }
  }
  std::ostringstream text;
  if (result == BZ_DATA_ERROR_MAGIC || (compressed == 0 && out == 0))
  {
    return "are not bzip2 data, although its header declares them compressed with bzip2";
  }
  if (result == BZ_DATA_ERROR)
  {
    text << "are damaged: their bzip2 data do not decompress soundly (a check sum does not match, after " << out
         << " bytes)";
    return text.str();
  }
  if (result == BZ_MEM_ERROR)
  {
    throw std::bad_alloc();
  }
  if (result != BZ_STREAM_END && result != BZ_OK)
  {
    text << "are damaged: their bzip2 data do not decompress (error " << result << " after " << out << " bytes)";
    return text.str();
  }
  if (out >= wanted && result == BZ_STREAM_END)
  {
    return std::string();
  }
  if (out >= wanted)
  {
    return "are cut short: the file ends inside their bzip2 stream, so its last bytes cannot be verified";
  }
  text << "are shorter than its header declares (its " << compressed << " compressed bytes hold "
       << (out > skip ? out - skip : 0) << " of the " << declared << " bytes declared";
  if (result != BZ_STREAM_END)
  {
    text << ", and the file ends inside their bzip2 stream";
  }
  text << ")";
  return text.str();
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

// The data files the header of `fileName` names (none: the data follow the header).
std::vector<std::string>
DataFilesOf(const std::string & fileName)
{
  std::vector<std::string> files;
  WalkDataFiles(fileName, [&](const std::string & dataFile) {
    files.push_back(dataFile);
    return files.size() < 2;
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
  if (std::regex_match(report.cause, match, seek))
  {
    // "byte skip: -1": the data are the last bytes of their file.
    return shorter + (several ? "one of its data files holds fewer than the last " + match[1].str() +
                                  " bytes its header puts the data in)"
                              : "it holds " + std::to_string(SizeOf(dataFile)) +
                                  " bytes, and its header puts them in its last " + match[1].str() + " bytes)");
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
    "The NRRD header of " + fileName + " gives " + report.field + " " + PrintableExcerpt(report.value) + ": ";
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

std::string
NrrdChannelReader::HeaderFailure(const std::string & fileName, const std::string & toolkitDescription)
{
  const std::string user = UserFailure(fileName, toolkitDescription);
  if (!user.empty())
  {
    return user;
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
    if ((field && field->freeText) || keyValue)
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

std::string
NrrdChannelReader::DataShortfall(const std::string & fileName)
{
  TeemHeader header;
  if (!header.Load(fileName) || header.nio->dataFile == nullptr)
  {
    return std::string(); // an unreadable header, or data in several files: the toolkit's plug-in reports them
  }
  const Nrrd *        nrrd = header.nrrd;
  const NrrdIoState * nio = header.nio;
  std::uintmax_t      values = 1;
  for (unsigned int d = 0; d < nrrd->dim; ++d)
  {
    if (!Multiply(values, nrrd->axis[d].size))
    {
      return "The header of " + fileName + " declares more voxel data than can be addressed";
    }
  }
  std::uintmax_t bytes = values;
  if (!Multiply(bytes, nrrdElementSize(nrrd)))
  {
    return "The header of " + fileName + " declares more voxel data than can be addressed";
  }

  // The data file, positioned at its data (after the header when attached, after the skips).
  const std::string dataFile = DataFileOf(fileName, nio);
  const long        position = std::ftell(nio->dataFile);
  struct stat       info;
  if (position < 0 || ::fstat(::fileno(nio->dataFile), &info) != 0)
  {
    return std::string();
  }
  const std::string kind = DataFileKindProblem(dataFile, fileName);
  if (!kind.empty())
  {
    return kind;
  }
  const auto     size = static_cast<std::uintmax_t>(info.st_size);
  const auto     start = static_cast<std::uintmax_t>(position);
  std::uintmax_t available = size > start ? size - start : 0;

  std::ostringstream msg;
  msg << "The voxel data of " << dataFile << " are shorter than its header declares (";
  if (nio->encoding == nrrdEncodingRaw)
  {
    if (available >= bytes)
    {
      return std::string();
    }
    msg << available << " of " << bytes << " bytes)";
  }
  else if (nio->encoding == nrrdEncodingGzip)
  {
    // Teem skips the byte skip in the inflated data.
    const std::uintmax_t skip = nio->byteSkip > 0 ? static_cast<std::uintmax_t>(nio->byteSkip) : 0;
    const std::string    problem = GzipDataProblem(dataFile, start, skip, bytes, false, ReadsGzipItself(nrrd, nio));
    return problem.empty() ? problem : "The voxel data of " + dataFile + " " + problem;
  }
  else if (nio->encoding == nrrdEncodingAscii)
  {
    // Every value but the last takes a character and a separator.
    const std::uintmax_t most = (available + 1) / 2;
    if (most >= values)
    {
      return std::string();
    }
    msg << "its " << available << " characters hold at most " << most << " of the " << values << " values declared)";
  }
  else if (nio->encoding == nrrdEncodingHex)
  {
    const std::uintmax_t most = available / 2;
    if (most >= bytes)
    {
      return std::string();
    }
    msg << "its " << available << " characters hold at most " << most << " of the " << bytes << " bytes declared)";
  }
  else if (nio->encoding == nrrdEncodingBzip2)
  {
    // As with gzip, the byte skip is taken from the decompressed data.
    const std::uintmax_t skip = nio->byteSkip > 0 ? static_cast<std::uintmax_t>(nio->byteSkip) : 0;
    const std::string    problem = Bzip2Problem(dataFile, start, skip, bytes);
    return problem.empty() ? problem : "The voxel data of " + dataFile + " " + problem;
  }
  else
  {
    return std::string();
  }
  return msg.str();
}
} // namespace itk
