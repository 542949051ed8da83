#include "formats/itkNrrdChannelReader.h"

#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixTextLine.h"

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
namespace
{

// Teem prints a trace of each read on standard error ("(_nrrdFormatNRRD_read: reading ASCII data ...
// done)") when its verbosity is 2 or more, as Teem's programs and the NRRD_STATE_VERBOSE_IO variable
// set it: an unfinished line that would run into the workstation's own messages. Its reads here are
// silent.
void
QuietTeem()
{
  nrrdStateVerboseIO = 0;
}

// Teem's header parse, released on every path; the data file is kept open so that its position after
// the header (attached data) or after the byte and line skips is known.
struct TeemHeader
{
  Nrrd *        nrrd = nrrdNew();
  NrrdIoState * nio = nrrdIoStateNew();
  TeemHeader() { QuietTeem(); }
  TeemHeader(const TeemHeader &) = delete;
  TeemHeader &
  operator=(const TeemHeader &) = delete;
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

NrrdChannelReader::Result
NrrdChannelReader::ReadBzip2(const std::string & fileName, void * buffer, std::size_t bytes, std::string & error)
{
  {
    TeemHeader header;
    if (!header.Load(fileName) || header.nio->encoding != nrrdEncodingBzip2)
    {
      return Result::NotApplicable;
    }
  }
  QuietTeem();
  // What Teem read, and the same with its range axis moved to the front.
  struct Nrrds
  {
    Nrrd * read = nrrdNew();
    Nrrd * moved = nrrdNew();
    Nrrds() = default;
    Nrrds(const Nrrds &) = delete;
    Nrrds &
    operator=(const Nrrds &) = delete;
    ~Nrrds()
    {
      nrrdNuke(read);
      nrrdNuke(moved);
    }
  } nrrds;
  auto failed = [&](const std::string & what) {
    char * report = biffGetDone(NRRD);
    error = what + " " + fileName + ":\n" + (report ? report : "");
    std::free(report);
    return Result::Failed;
  };
  if (nrrdLoad(nrrds.read, fileName.c_str(), nullptr) != 0)
  {
    return failed("Cannot read the voxel data of");
  }
  Nrrd *             laid = nrrds.read;
  unsigned int       rangeAxes[NRRD_DIM_MAX];
  const unsigned int ranges = nrrdRangeAxesGet(laid, rangeAxes);
  if (ranges > 1)
  {
    error = fileName + " has " + std::to_string(ranges) + " axes that are not in space, where one at most is read";
    return Result::Failed;
  }
  if (ranges == 1 && rangeAxes[0] != 0)
  {
    unsigned int map[NRRD_DIM_MAX];
    map[0] = rangeAxes[0];
    for (unsigned int a = 1; a < laid->dim; ++a)
    {
      map[a] = a - (a <= rangeAxes[0] ? 1 : 0);
    }
    if (nrrdAxesPermute(nrrds.moved, laid, map) != 0)
    {
      return failed("Cannot lay out the voxel data of");
    }
    laid = nrrds.moved;
  }
  // The mask of masked tensors is the first of their seven components.
  const bool  masked = laid->axis[0].kind == nrrdKind3DMaskedSymMatrix && laid->axis[0].size > 1;
  std::size_t size[NRRD_DIM_MAX];
  std::size_t first[NRRD_DIM_MAX], last[NRRD_DIM_MAX];
  std::size_t elements = 1;
  for (unsigned int a = 0; a < laid->dim; ++a)
  {
    first[a] = masked && a == 0 ? 1 : 0;
    last[a] = laid->axis[a].size - 1;
    size[a] = last[a] - first[a] + 1;
    elements *= size[a];
  }
  if (elements * nrrdElementSize(laid) != bytes)
  {
    error =
      "The voxel data of " + fileName + " do not hold the " + std::to_string(bytes) + " bytes its header declares";
    return Result::Failed;
  }
  if (!masked)
  {
    std::memcpy(buffer, laid->data, bytes);
    return Result::Read;
  }
  // The crop writes straight into the caller's buffer, which the wrapping nrrd does not own.
  Nrrd * cropped = nrrdNew();
  bool   sound =
    nrrdWrap_nva(cropped, buffer, laid->type, laid->dim, size) == 0 && nrrdCrop(cropped, laid, first, last) == 0;
  if (cropped->data != buffer)
  {
    sound = false;
    nrrdEmpty(cropped); // data Teem allocated itself
  }
  nrrdNix(cropped);
  return sound ? Result::Read : failed("Cannot take the tensors of");
}

} // namespace itk
