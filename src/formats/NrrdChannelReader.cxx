#include "formats/itkNrrdChannelReader.h"

#include "itkMultiThreaderBase.h"

#include <fcntl.h>
#include <teem/nrrd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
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

// A folder opens like a file, and its size would pass for the data's.
std::string
DataFileIsAFolder(const std::string & dataFile, const std::string & fileName)
{
  return "The data file " + dataFile + " of " + fileName + " is a folder, not a file";
}

// What the gzip data of a file, from byte `start` on, inflate to: counted up to `wanted` bytes and
// dropped as they come, so that a header declaring more than the data hold costs no memory.
struct InflatedCount
{
  bool           gzip = false; // the data begin as a gzip stream
  std::uintmax_t bytes = 0;    // inflated bytes found before the stream ends or breaks off, at most `wanted`
};

InflatedCount
CountInflated(const std::string & dataFile, std::uintmax_t start, std::uintmax_t wanted)
{
  InflatedCount count;
  const int     fd = ::open(dataFile.c_str(), O_RDONLY);
  if (fd < 0 || ::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0)
  {
    if (fd >= 0)
    {
      ::close(fd);
    }
    return count;
  }
  gzFile gz = gzdopen(fd, "rb"); // owns fd from here on
  if (gz == nullptr)
  {
    ::close(fd);
    return count;
  }
  // Concatenated gzip members read on as one stream, as Teem reads them.
  std::vector<char> sink(1 << 18);
  while (count.bytes < wanted)
  {
    const auto piece = static_cast<unsigned int>(std::min<std::uintmax_t>(sink.size(), wanted - count.bytes));
    const int  n = gzread(gz, sink.data(), piece);
    if (n <= 0)
    {
      break;
    }
    count.bytes += static_cast<std::uintmax_t>(n);
  }
  count.gzip = gzdirect(gz) == 0;
  gzclose(gz);
  return count;
}

// The length a complete single-member gzip stream ending the file gives in its trailer, modulo 2^32.
bool
GzipTrailerLength(int fd, std::uintmax_t fileSize, std::uint32_t & length)
{
  unsigned char trailer[4];
  if (fileSize < 4 || !ReadAt(fd, reinterpret_cast<char *>(trailer), 4, static_cast<off_t>(fileSize - 4)))
  {
    return false;
  }
  length = static_cast<std::uint32_t>(trailer[0]) | static_cast<std::uint32_t>(trailer[1]) << 8 |
           static_cast<std::uint32_t>(trailer[2]) << 16 | static_cast<std::uint32_t>(trailer[3]) << 24;
  return true;
}

// Empty when the gzip data of `dataFile` after `start` inflate to `skip` + `bytes` bytes or more;
// otherwise what they hold, in the words that follow "are shorter than its header declares (".
// Teem skips the byte skip in the inflated data. A trailer that agrees with the length wanted spares
// the inflation; anything else (a stream cut short, several members, data past the image) is
// counted. Data that are no gzip stream are left to the toolkit's plug-in, which names them.
std::string
GzipShortfall(const std::string & dataFile,
              int                 fd,
              std::uintmax_t      start,
              std::uintmax_t      fileSize,
              std::uintmax_t      skip,
              std::uintmax_t      bytes)
{
  const std::uintmax_t compressed = fileSize > start ? fileSize - start : 0;
  // Deflate gives at most 1032 bytes for each byte it reads: a bound, without inflating.
  std::uintmax_t most = compressed;
  if (Multiply(most, 1032) && most < skip + bytes)
  {
    std::ostringstream msg;
    msg << "its " << compressed << " compressed bytes hold at most " << most << " of the " << bytes << " declared)";
    return msg.str();
  }
  std::uint32_t trailer = 0;
  if (GzipTrailerLength(fd, fileSize, trailer) && trailer == static_cast<std::uint32_t>(skip + bytes))
  {
    return std::string();
  }
  const InflatedCount count = CountInflated(dataFile, start, skip + bytes);
  if (!count.gzip || count.bytes >= skip + bytes)
  {
    return std::string();
  }
  std::ostringstream msg;
  msg << "its " << compressed << " compressed bytes hold " << (count.bytes > skip ? count.bytes - skip : 0)
      << " of the " << bytes << " bytes declared)";
  return msg.str();
}

} // namespace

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
  if (S_ISDIR(info.st_mode))
  {
    return DataFileIsAFolder(dataFile, fileName);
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
    const std::uintmax_t skip = nio->byteSkip > 0 ? static_cast<std::uintmax_t>(nio->byteSkip) : 0;
    const std::string    held = GzipShortfall(dataFile, ::fileno(nio->dataFile), start, size, skip, bytes);
    if (held.empty())
    {
      return std::string();
    }
    msg << held;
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
  if (S_ISDIR(info.st_mode))
  {
    error = DataFileIsAFolder(DataFileOf(fileName, nio), fileName);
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

} // namespace itk
