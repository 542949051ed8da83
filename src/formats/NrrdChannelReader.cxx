#include "formats/itkNrrdChannelReader.h"

#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixTextLine.h"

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
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace itk
{
namespace
{

// Teem's header parse, released on every path; the data file is kept open so that its position after
// the header (attached data) or after the byte and line skips is known.
struct TeemHeader
{
  Nrrd *        nrrd = nrrdNew();
  NrrdIoState * nio = nrrdIoStateNew();
  ~TeemHeader()
  {
    if (nio && nio->dataFile)
    {
      std::fclose(nio->dataFile);
      nio->dataFile = nullptr;
    }
    nrrdIoStateNix(nio);
    nrrdNuke(nrrd);
  }
  bool
  Load(const std::string & fileName)
  {
    nio->skipData = AIR_TRUE;
    nio->keepNrrdDataFileOpen = AIR_TRUE;
    if (nrrdLoad(nrrd, fileName.c_str(), nio) != 0)
    {
      // Teem keeps the message until it is taken; the toolkit's read will report the problem.
      std::free(biffGetDone(NRRD));
      return false;
    }
    return true;
  }
};

// Reads exactly `bytes` at `offset`; false on a short file or an error.
bool
ReadAt(int fd, char * buffer, std::size_t bytes, off_t offset)
{
  while (bytes > 0)
  {
    const ssize_t n = ::pread(fd, buffer, bytes, offset);
    if (n < 0 && errno == EINTR)
    {
      continue;
    }
    if (n <= 0)
    {
      return false;
    }
    buffer += n;
    bytes -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

template<typename T>
inline float
ToFloat(T value, bool swap)
{
  if (swap)
  {
    auto * bytes = reinterpret_cast<unsigned char *>(&value);
    std::reverse(bytes, bytes + sizeof(T));
  }
  return static_cast<float>(value);
}

// The layouts handled: the channel axis slowest (one volume per channel, as DWI files are usually
// written) or fastest (already interleaved).
enum class Layout
{
  ChannelsLast,
  ChannelsFirst
};

template<typename T>
bool
ReadBlocks(int          fd,
           off_t        dataStart,
           Layout       layout,
           std::size_t  voxels,
           unsigned int channels,
           bool         swap,
           float *      out,
           unsigned int threads)
{
  // A block of voxels is small enough for its channels to stay in cache while they are interleaved.
  constexpr std::size_t blockVoxels = 8192;
  const std::size_t     blocks = (voxels + blockVoxels - 1) / blockVoxels;
  const unsigned int    units =
    static_cast<unsigned int>(std::max<std::size_t>(1, std::min<std::size_t>(threads, blocks)));
  std::atomic<bool> ok{ true };

  auto work = [&](SizeValueType unit) {
    std::vector<T>    buffer(blockVoxels * channels);
    const std::size_t first = blocks * unit / units;
    const std::size_t last = blocks * (unit + 1) / units;
    for (std::size_t block = first; block < last && ok.load(std::memory_order_relaxed); ++block)
    {
      const std::size_t v0 = block * blockVoxels;
      const std::size_t n = std::min(blockVoxels, voxels - v0);
      float *           target = out + v0 * channels;
      if (layout == Layout::ChannelsLast)
      {
        // Channel c of voxel v is value c * voxels + v of the file.
        for (unsigned int c = 0; c < channels; ++c)
        {
          const off_t offset = dataStart + static_cast<off_t>((std::size_t(c) * voxels + v0) * sizeof(T));
          if (!ReadAt(fd, reinterpret_cast<char *>(buffer.data() + std::size_t(c) * n), n * sizeof(T), offset))
          {
            ok = false;
            return;
          }
        }
        for (std::size_t v = 0; v < n; ++v)
        {
          const T * source = buffer.data() + v;
          for (unsigned int c = 0; c < channels; ++c)
          {
            target[v * channels + c] = ToFloat(source[std::size_t(c) * n], swap);
          }
        }
      }
      else
      {
        const off_t offset = dataStart + static_cast<off_t>(v0 * channels * sizeof(T));
        if (!ReadAt(fd, reinterpret_cast<char *>(buffer.data()), n * channels * sizeof(T), offset))
        {
          ok = false;
          return;
        }
        for (std::size_t i = 0; i < n * channels; ++i)
        {
          target[i] = ToFloat(buffer[i], swap);
        }
      }
    }
  };

  if (units == 1)
  {
    work(0);
  }
  else
  {
    auto threader = MultiThreaderBase::New();
    threader->SetMaximumNumberOfThreads(units);
    threader->SetNumberOfWorkUnits(units);
    threader->ParallelizeArray(0, units, work, nullptr);
  }
  return ok;
}

// Whether the four-axis data can be read directly: one range axis of `channels` values, first or
// last, three spatial axes of `size`, and a scalar type of the list below. Gives the layout and the
// number of voxels.
bool
DirectLayout(const Nrrd *        nrrd,
             const SizeValueType size[3],
             unsigned int        channels,
             Layout &            layout,
             std::size_t &       voxels)
{
  unsigned int rangeAxes[NRRD_DIM_MAX];
  if (nrrdRangeAxesGet(nrrd, rangeAxes) != 1 || (rangeAxes[0] != 0 && rangeAxes[0] != 3))
  {
    return false;
  }
  layout = rangeAxes[0] == 3 ? Layout::ChannelsLast : Layout::ChannelsFirst;
  const unsigned int firstSpatial = layout == Layout::ChannelsLast ? 0 : 1;
  if (nrrd->axis[rangeAxes[0]].size != channels)
  {
    return false;
  }
  voxels = 1;
  for (unsigned int d = 0; d < 3; ++d)
  {
    if (nrrd->axis[firstSpatial + d].size != size[d])
    {
      return false;
    }
    voxels *= size[d];
  }
  switch (nrrd->type)
  {
    case nrrdTypeFloat:
    case nrrdTypeDouble:
    case nrrdTypeShort:
    case nrrdTypeUShort:
    case nrrdTypeInt:
    case nrrdTypeUInt:
    case nrrdTypeChar:
    case nrrdTypeUChar:
      break;
    default:
      return false;
  }
  return true;
}

// Reads the data, of the Teem type `type`, as floats; false when the file cannot be read.
bool
ReadByType(int          type,
           int          fd,
           long         position,
           Layout       layout,
           std::size_t  voxels,
           unsigned int channels,
           bool         swap,
           float *      out,
           unsigned int threads)
{
  switch (type)
  {
    case nrrdTypeFloat:
      return ReadBlocks<float>(fd, position, layout, voxels, channels, swap, out, threads);
    case nrrdTypeDouble:
      return ReadBlocks<double>(fd, position, layout, voxels, channels, swap, out, threads);
    case nrrdTypeShort:
      return ReadBlocks<short>(fd, position, layout, voxels, channels, swap, out, threads);
    case nrrdTypeUShort:
      return ReadBlocks<unsigned short>(fd, position, layout, voxels, channels, swap, out, threads);
    case nrrdTypeInt:
      return ReadBlocks<int>(fd, position, layout, voxels, channels, swap, out, threads);
    case nrrdTypeUInt:
      return ReadBlocks<unsigned int>(fd, position, layout, voxels, channels, swap, out, threads);
    case nrrdTypeChar:
      return ReadBlocks<signed char>(fd, position, layout, voxels, channels, false, out, threads);
    case nrrdTypeUChar:
      return ReadBlocks<unsigned char>(fd, position, layout, voxels, channels, false, out, threads);
    default:
      return false;
  }
}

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

// The file the data are read from: the header's own, or its one detached data file, named relative to
// the header's folder.
std::string
DataFileOf(const std::string & fileName, const NrrdIoState * nio)
{
  std::string dataFile = fileName;
  if (nio->dataFNArr && nio->dataFNArr->len == 1 && nio->dataFN[0])
  {
    dataFile = nio->dataFN[0];
    if (!dataFile.empty() && dataFile[0] != '/' && nio->path && nio->path[0] != '\0')
    {
      dataFile = std::string(nio->path) + "/" + dataFile;
    }
  }
  return dataFile;
}

// Whether ReadGzip reads the data of a header itself: gzip data in one file, which the toolkit's
// plug-in would take in the file's order (it moves a range axis that is not the first to the front,
// and crops masked tensors).
bool
ReadsGzipItself(const Nrrd * nrrd, const NrrdIoState * nio)
{
  unsigned int       rangeAxes[NRRD_DIM_MAX];
  const unsigned int ranges = nrrdRangeAxesGet(nrrd, rangeAxes);
  return nio->encoding == nrrdEncodingGzip && nio->dataFile != nullptr && nrrd->type != nrrdTypeBlock &&
         (ranges == 0 || (ranges == 1 && rangeAxes[0] == 0)) && nrrd->axis[0].kind != nrrdKind3DMaskedSymMatrix;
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
  std::istringstream lines(toolkitDescription);
  std::string        line, cause, headerLine;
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
      headerLine = message.substr(parsing.size(), info - parsing.size()) + ": " +
                   message.substr(info + 7, message.size() - info - 8);
    }
    if (!message.empty())
    {
      cause = message;
    }
  }
  return cause.empty() || headerLine.empty() ? cause : cause + " (in the line \"" + headerLine + "\")";
}

std::string
NrrdChannelReader::HeaderFailure(const std::string & fileName, const std::string & toolkitDescription)
{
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
  else
  {
    return std::string(); // bzip2 has no useful bound: the toolkit's plug-in reads and reports it
  }
  return msg.str();
}

NrrdChannelReader::Result
NrrdChannelReader::Read(const std::string &              fileName,
                        const SizeValueType              size[3],
                        unsigned int                     channels,
                        const std::function<float *()> & allocate,
                        unsigned int                     threads,
                        std::string &                    error)
{
  TeemHeader header;
  if (!header.Load(fileName))
  {
    return Result::NotApplicable;
  }
  const Nrrd *        nrrd = header.nrrd;
  const NrrdIoState * nio = header.nio;
  if (nio->encoding != nrrdEncodingRaw || nio->dataFile == nullptr || nrrd->dim != 4 || channels == 0)
  {
    return Result::NotApplicable;
  }
  Layout      layout = Layout::ChannelsLast;
  std::size_t voxels = 0;
  if (!DirectLayout(nrrd, size, channels, layout, voxels))
  {
    return Result::NotApplicable;
  }

  const int   fd = ::fileno(nio->dataFile);
  const long  position = std::ftell(nio->dataFile);
  struct stat info;
  if (fd < 0 || position < 0 || ::fstat(fd, &info) != 0)
  {
    return Result::NotApplicable;
  }
  error = DataFileKindProblem(DataFileOf(fileName, nio), fileName);
  if (!error.empty())
  {
    return Result::Failed;
  }
  const std::size_t elementSize = nrrdTypeSize[nrrd->type];
  const std::size_t bytes = voxels * channels * elementSize;
  if (static_cast<std::size_t>(info.st_size) < static_cast<std::size_t>(position) ||
      static_cast<std::size_t>(info.st_size) - static_cast<std::size_t>(position) < bytes)
  {
    std::ostringstream msg;
    msg << "The data of " << fileName << " end early: " << bytes << " bytes needed, "
        << (info.st_size > position ? info.st_size - position : 0) << " found";
    error = msg.str();
    return Result::Failed;
  }
  float * out = allocate();
  // Byte order matters only for values of more than one byte.
  const bool swap = elementSize > 1 && nio->endian != airEndianUnknown && nio->endian != airMyEndian();
  if (!ReadByType(nrrd->type, fd, position, layout, voxels, channels, swap, out, threads))
  {
    error = "Cannot read the data of " + fileName;
    return Result::Failed;
  }
  return Result::Read;
}

NrrdChannelReader::Result
NrrdChannelReader::ReadGzip(const std::string & fileName, void * buffer, std::size_t bytes, std::string & error)
{
  TeemHeader header;
  if (!header.Load(fileName))
  {
    return Result::NotApplicable;
  }
  const Nrrd *        nrrd = header.nrrd;
  const NrrdIoState * nio = header.nio;
  if (!ReadsGzipItself(nrrd, nio) || nrrdElementNumber(nrrd) * nrrdElementSize(nrrd) != bytes)
  {
    return Result::NotApplicable;
  }
  const long position = std::ftell(nio->dataFile);
  if (position < 0)
  {
    return Result::NotApplicable;
  }
  // Teem skips the byte skip in the inflated data.
  const std::uintmax_t skip = nio->byteSkip > 0 ? static_cast<std::uintmax_t>(nio->byteSkip) : 0;
  char *               out = static_cast<char *>(buffer);
  std::uintmax_t       seen = 0;
  const std::string    dataFile = DataFileOf(fileName, nio);
  const GzipCount      count =
    CountGzip(dataFile, static_cast<std::uintmax_t>(position), skip + bytes, [&](const char * inflated, std::size_t n) {
      // The part of these bytes that falls among the voxels.
      const std::uintmax_t from = seen, to = seen + n;
      seen = to;
      const std::uintmax_t first = std::max(from, skip), last = std::min<std::uintmax_t>(to, skip + bytes);
      if (first < last)
      {
        std::memcpy(out + (first - skip), inflated + (first - from), static_cast<std::size_t>(last - first));
      }
      return true;
    });
  const std::string problem =
    count.ending == GzipCount::Ending::NotGzip
      ? std::string("are not gzip data, although its header declares them compressed with gzip")
      : GzipCountProblem(count, skip, bytes);
  if (!problem.empty())
  {
    error = "The voxel data of " + dataFile + " " + problem;
    return Result::Failed;
  }
  const std::size_t typeSize = nrrdTypeSize[nrrd->type];
  if (typeSize > 1 && nio->endian != airEndianUnknown && nio->endian != airMyEndian())
  {
    for (std::size_t at = 0; at + typeSize <= bytes; at += typeSize)
    {
      std::reverse(out + at, out + at + typeSize);
    }
  }
  return Result::Read;
}

} // namespace itk
