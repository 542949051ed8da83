#include "formats/itkNrrdChannelReader.h"

#include "formats/itkKelvixConvertPixelBuffer.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixTextLine.h"
#include "formats/itkReadingProcess.h"

#include "nrrd/NrrdTeemHeader.h"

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
#include <mutex>
#include <regex>
#include <sstream>
#include <type_traits>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>


namespace itk
{
using NrrdTeem::DataFileOf;
using NrrdTeem::DataPiece;
using NrrdTeem::DataPiecesOf;
using NrrdTeem::ReadsGzipItself;
using NrrdTeem::TeemHeader;

namespace
{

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
inline T
InThisOrder(T value, bool swap)
{
  if (swap)
  {
    auto * bytes = reinterpret_cast<unsigned char *>(&value);
    std::reverse(bytes, bytes + sizeof(T));
  }
  return value;
}

template<typename T>
inline float
ToFloat(T value, bool swap)
{
  return static_cast<float>(InThisOrder(value, swap));
}

// The layouts handled: the channel axis slowest (one volume per channel, as DWI files are usually
// written) or fastest (already interleaved).
enum class Layout
{
  ChannelsLast,
  ChannelsFirst
};

// A double of the file that a float cannot hold: its place among the set's values (voxel by voxel, a
// voxel's channels together) and the value.
struct BeyondFloat
{
  std::mutex  lock;
  bool        found = false;
  std::size_t at = 0;
  double      value = 0;
};

// Whether a float holds each of the `values` of a block of `n` voxels from voxel `v0` on, read in the
// file's layout; the first it does not hold is noted in `beyond` (when no other thread noted one first).
template<typename T>
bool
HeldAsFloats(const T *     values,
             std::size_t   n,
             std::size_t   v0,
             Layout        layout,
             unsigned int  channels,
             BeyondFloat & beyond)
{
  const std::size_t count = n * channels;
  const std::size_t i = KelvixFirstValueBeyondFloat(values, count);
  if (i == count)
  {
    return true;
  }
  const std::size_t                 v = v0 + (layout == Layout::ChannelsLast ? i % n : i / channels);
  const std::size_t                 c = layout == Layout::ChannelsLast ? i / n : i % channels;
  const std::lock_guard<std::mutex> hold(beyond.lock);
  if (!beyond.found)
  {
    beyond.found = true;
    beyond.at = v * channels + c;
    beyond.value = static_cast<double>(values[i]);
  }
  return false;
}

template<typename T>
bool
ReadBlocks(int           fd,
           off_t         dataStart,
           Layout        layout,
           std::size_t   voxels,
           unsigned int  channels,
           bool          swap,
           float *       out,
           unsigned int  threads,
           BeyondFloat & beyond)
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
      // The block's values lie in runs of the file: one run of each channel, `voxels` values apart, when
      // channel c of voxel v is value c * voxels + v; one run of them all when a voxel's channels lie
      // together.
      const bool        runPerChannel = layout == Layout::ChannelsLast;
      const std::size_t runs = runPerChannel ? channels : 1;
      const std::size_t run = runPerChannel ? n : n * channels;
      const std::size_t first = runPerChannel ? v0 : v0 * channels;
      for (std::size_t r = 0; r < runs; ++r)
      {
        const off_t offset = dataStart + static_cast<off_t>((r * voxels + first) * sizeof(T));
        if (!ReadAt(fd, reinterpret_cast<char *>(buffer.data() + r * run), run * sizeof(T), offset))
        {
          ok = false;
          return;
        }
      }
      if (layout == Layout::ChannelsLast)
      {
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
        for (std::size_t i = 0; i < n * channels; ++i)
        {
          target[i] = ToFloat(buffer[i], swap);
        }
      }
      if constexpr (std::is_same<T, double>::value)
      {
        // An infinity among the block's floats may be a double a float cannot hold: the doubles are
        // looked at, as this machine holds them, only then.
        if (KelvixAnyInfinite(target, n * channels))
        {
          for (std::size_t i = 0; swap && i < n * channels; ++i)
          {
            buffer[i] = InThisOrder(buffer[i], swap);
          }
          if (!HeldAsFloats(buffer.data(), n, v0, layout, channels, beyond))
          {
            ok = false;
            return;
          }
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
             int                 channelAxis,
             Layout &            layout,
             std::size_t &       voxels)
{
  unsigned int rangeAxes[NRRD_DIM_MAX];
  unsigned int ranges = nrrdRangeAxesGet(nrrd, rangeAxes);
  if (ranges == 0 && channelAxis >= 0)
  {
    ranges = 1;
    rangeAxes[0] = static_cast<unsigned int>(channelAxis);
  }
  if (ranges != 1 || (rangeAxes[0] != 0 && rangeAxes[0] != 3))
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

// The `count` values of `data` into `out` as floats.
template<typename T>
void
CopyAsFloats(const void * data, std::size_t count, float * out)
{
  const T * values = static_cast<const T *>(data);
  for (std::size_t i = 0; i < count; ++i)
  {
    out[i] = static_cast<float>(values[i]);
  }
}

// The same of values of the Teem type `type`; false for a type a set does not hold.
bool
CopyByType(int type, const void * data, std::size_t count, float * out)
{
  switch (type)
  {
    case nrrdTypeChar:
      return CopyAsFloats<signed char>(data, count, out), true;
    case nrrdTypeUChar:
      return CopyAsFloats<unsigned char>(data, count, out), true;
    case nrrdTypeShort:
      return CopyAsFloats<short>(data, count, out), true;
    case nrrdTypeUShort:
      return CopyAsFloats<unsigned short>(data, count, out), true;
    case nrrdTypeInt:
      return CopyAsFloats<int>(data, count, out), true;
    case nrrdTypeUInt:
      return CopyAsFloats<unsigned int>(data, count, out), true;
    case nrrdTypeLLong:
      return CopyAsFloats<long long>(data, count, out), true;
    case nrrdTypeULLong:
      return CopyAsFloats<unsigned long long>(data, count, out), true;
    case nrrdTypeFloat:
      return CopyAsFloats<float>(data, count, out), true;
    case nrrdTypeDouble:
      return CopyAsFloats<double>(data, count, out), true;
    default:
      return false;
  }
}

// Reads the data of a header without kinds whose channels are its axis `channelAxis`, not the first,
// with Teem, and moves that axis to the front: a voxel's channels together, as the set holds them.
// Every encoding Teem reads; the data whole in memory twice (as read and as moved) before the set's.
NrrdChannelReader::Result
ReadMovedChannels(const std::string &              fileName,
                  unsigned int                     channelAxis,
                  const SizeValueType              size[3],
                  unsigned int                     channels,
                  const std::function<float *()> & allocate,
                  std::string &                    error)
{
  using Result = NrrdChannelReader::Result;
  error = NrrdChannelReader::DataShortfall(fileName);
  if (!error.empty())
  {
    return Result::Failed;
  }
  using NrrdPointer = std::unique_ptr<Nrrd, Nrrd * (*)(Nrrd *)>;
  NrrdPointer read(nrrdNew(), nrrdNuke);
  NrrdPointer moved(nrrdNew(), nrrdNuke);
  auto        failed = [&](const std::string & what) {
    char * report = biffGetDone(NRRD);
    error = what + " " + fileName + ":\n" + (report ? report : "");
    std::free(report);
    return Result::Failed;
  };
  NrrdTeem::QuietTeem();
  if (nrrdLoad(read.get(), fileName.c_str(), nullptr) != 0)
  {
    return failed("Cannot read the voxel data of");
  }
  if (read->dim != 4 || channelAxis >= 4 || read->axis[channelAxis].size != channels)
  {
    return Result::NotApplicable;
  }
  unsigned int map[4];
  map[0] = channelAxis;
  for (unsigned int a = 1; a < 4; ++a)
  {
    map[a] = a - (a <= channelAxis ? 1 : 0);
  }
  if (nrrdAxesPermute(moved.get(), read.get(), map) != 0)
  {
    return failed("Cannot lay out the voxel data of");
  }
  read.reset();
  for (unsigned int d = 0; d < 3; ++d)
  {
    if (moved->axis[d + 1].size != size[d])
    {
      return Result::NotApplicable;
    }
  }
  const std::size_t count = nrrdElementNumber(moved.get());
  float *           out = allocate();
  if (!CopyByType(moved->type, moved->data, count, out))
  {
    error = "Cannot read the values of " + fileName + ", of a type the set cannot hold";
    return Result::Failed;
  }
  // An infinity among the floats may be a double a float cannot hold.
  if (moved->type == nrrdTypeDouble && KelvixAnyInfinite(out, count))
  {
    const auto *      values = static_cast<const double *>(moved->data);
    const std::size_t at = KelvixFirstValueBeyondFloat(values, count);
    if (at < count)
    {
      const std::size_t extent[3] = { size[0], size[1], size[2] };
      error = KelvixValueBeyondFloat(fileName, values[at], at, extent, channels);
      return Result::Failed;
    }
  }
  return Result::Read;
}

// Reads the data, of the Teem type `type`, as floats; false when the file cannot be read.
bool
ReadByType(int           type,
           int           fd,
           long          position,
           Layout        layout,
           std::size_t   voxels,
           unsigned int  channels,
           bool          swap,
           float *       out,
           unsigned int  threads,
           BeyondFloat & beyond)
{
  switch (type)
  {
    case nrrdTypeFloat:
      return ReadBlocks<float>(fd, position, layout, voxels, channels, swap, out, threads, beyond);
    case nrrdTypeDouble:
      return ReadBlocks<double>(fd, position, layout, voxels, channels, swap, out, threads, beyond);
    case nrrdTypeShort:
      return ReadBlocks<short>(fd, position, layout, voxels, channels, swap, out, threads, beyond);
    case nrrdTypeUShort:
      return ReadBlocks<unsigned short>(fd, position, layout, voxels, channels, swap, out, threads, beyond);
    case nrrdTypeInt:
      return ReadBlocks<int>(fd, position, layout, voxels, channels, swap, out, threads, beyond);
    case nrrdTypeUInt:
      return ReadBlocks<unsigned int>(fd, position, layout, voxels, channels, swap, out, threads, beyond);
    case nrrdTypeChar:
      return ReadBlocks<signed char>(fd, position, layout, voxels, channels, false, out, threads, beyond);
    case nrrdTypeUChar:
      return ReadBlocks<unsigned char>(fd, position, layout, voxels, channels, false, out, threads, beyond);
    default:
      return false;
  }
}

// Values of more than one byte, put in this machine's byte order.
void
SwapToThisMachine(char * data, std::size_t bytes, const Nrrd * nrrd, const NrrdIoState * nio)
{
  const std::size_t typeSize = nrrd->type == nrrdTypeBlock ? 1 : nrrdTypeSize[nrrd->type];
  if (typeSize > 1 && nio->endian != airEndianUnknown && nio->endian != airMyEndian())
  {
    for (std::size_t at = 0; at + typeSize <= bytes; at += typeSize)
    {
      std::reverse(data + at, data + at + typeSize);
    }
  }
}

// Takes inflated bytes in order: drops the first `skip` and copies the `bytes` after them to `out`.
GzipSink
CopyAfter(std::uintmax_t skip, char * out, std::uintmax_t bytes)
{
  return [skip, out, bytes, seen = std::uintmax_t{ 0 }](const char * data, std::size_t n) mutable {
    // The part of these bytes that falls among the voxels.
    const std::uintmax_t from = seen, to = seen + n;
    seen = to;
    const std::uintmax_t first = std::max(from, skip), last = std::min<std::uintmax_t>(to, skip + bytes);
    if (first < last)
    {
      std::memcpy(out + (first - skip), data + (first - from), static_cast<std::size_t>(last - first));
    }
    return true;
  };
}

// How the toolkit's plug-in lays out the data it reads itself: a range axis (channels, tensor
// components) that is not the first moved to the front, and the mask of masked tensors left out.
struct PluginLayout
{
  unsigned int rangeAxis = 0;  // the range axis, when it is moved
  bool         moved = false;  // a range axis that is not the first moves to the front
  bool         masked = false; // the first of the tensors' components, their mask, is left out
  std::size_t  fileBytes = 0;  // the data as the file holds them
};

// The plug-in's layout of the data of `read`; empty, or why they cannot fill the `bytes` wanted.
std::string
LayoutOf(const Nrrd * read, const std::string & fileName, std::size_t bytes, PluginLayout & layout)
{
  unsigned int       rangeAxes[NRRD_DIM_MAX];
  const unsigned int ranges = nrrdRangeAxesGet(read, rangeAxes);
  if (ranges > 1)
  {
    return fileName + " has " + std::to_string(ranges) + " axes that are not in space, where one at most is read";
  }
  layout.moved = ranges == 1 && rangeAxes[0] != 0;
  layout.rangeAxis = layout.moved ? rangeAxes[0] : 0;
  const NrrdAxisInfo & range = read->axis[layout.rangeAxis];
  layout.masked = range.kind == nrrdKind3DMaskedSymMatrix && range.size > 1;
  layout.fileBytes = nrrdElementNumber(read) * nrrdElementSize(read);
  if ((layout.masked ? layout.fileBytes / range.size * (range.size - 1) : layout.fileBytes) != bytes)
  {
    return "The voxel data of " + fileName + " do not hold the " + std::to_string(bytes) + " bytes its header declares";
  }
  return std::string();
}

// Sets aside the data of `read` in the file's order, for Teem to rearrange; false without the memory.
bool
AllocateInTheFilesOrder(Nrrd * read)
{
  size_t sizes[NRRD_DIM_MAX];
  nrrdAxisInfoGet_nva(read, nrrdAxisInfoSize, sizes);
  return nrrdMaybeAlloc_nva(read, read->type, read->dim, sizes) == 0;
}

// Decompresses every stream of every data file of `fileName` into `target`: Teem's read would stop at
// the end of the first stream of each. Each file gives its equal share of the `fileBytes` after
// skipping the byte skip in what it decompresses to, and its share of the step's progress. Empty, or
// what is wrong with the data.
std::string
DecompressBzip2(const std::string & fileName, const NrrdIoState * nio, std::size_t fileBytes, char * target)
{
  const std::vector<DataPiece> pieces = DataPiecesOf(fileName, nio, fileBytes);
  if (pieces.empty())
  {
    return "Cannot open the data files of " + fileName;
  }
  const std::uintmax_t skip = nio->byteSkip > 0 ? static_cast<std::uintmax_t>(nio->byteSkip) : 0;
  const std::uintmax_t pieceBytes = fileBytes / pieces.size();
  const auto           share = static_cast<float>(pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k)
  {
    const ReadingProcess::ProgressPart part(static_cast<float>(k) / share, static_cast<float>(k + 1) / share);
    const GzipCount                    count = CountBzip2(
      pieces[k].file, pieces[k].start, skip + pieceBytes, CopyAfter(skip, target + k * pieceBytes, pieceBytes));
    const std::string problem = Bzip2CountProblem(count, skip, pieceBytes);
    if (!problem.empty())
    {
      return "The voxel data of " + pieces[k].file + " " + problem;
    }
  }
  return std::string();
}

// Lays the data `read` holds in the file's order out in `buffer` as the plug-in lays them out; null, or
// what could not be done (the start of a sentence that names the file).
const char *
LayOutAsThePlugin(Nrrd * read, const PluginLayout & layout, void * buffer)
{
  const std::unique_ptr<Nrrd, Nrrd * (*)(Nrrd *)> permuted(nrrdNew(), nrrdNuke);
  Nrrd *                                          laid = read;
  if (layout.moved)
  {
    unsigned int map[NRRD_DIM_MAX];
    map[0] = layout.rangeAxis;
    for (unsigned int a = 1; a < laid->dim; ++a)
    {
      map[a] = a - (a <= layout.rangeAxis ? 1 : 0);
    }
    if (nrrdAxesPermute(permuted.get(), laid, map) != 0)
    {
      return "Cannot lay out the voxel data of";
    }
    laid = permuted.get();
  }
  if (!layout.masked)
  {
    std::memcpy(buffer, laid->data, layout.fileBytes);
    return nullptr;
  }
  // The mask is the first of the seven components; the crop writes straight into the caller's
  // buffer, which the wrapping nrrd does not own.
  std::size_t size[NRRD_DIM_MAX];
  std::size_t lowest[NRRD_DIM_MAX], highest[NRRD_DIM_MAX];
  for (unsigned int a = 0; a < laid->dim; ++a)
  {
    lowest[a] = a == 0 ? 1 : 0;
    highest[a] = laid->axis[a].size - 1;
    size[a] = highest[a] - lowest[a] + 1;
  }
  Nrrd * cropped = nrrdNew();
  bool   sound =
    nrrdWrap_nva(cropped, buffer, laid->type, laid->dim, size) == 0 && nrrdCrop(cropped, laid, lowest, highest) == 0;
  if (cropped->data != buffer)
  {
    sound = false;
    nrrdEmpty(cropped); // data Teem allocated itself
  }
  nrrdNix(cropped);
  return sound ? nullptr : "Cannot take the tensors of";
}

// The sizes of a shape without its axes of one sample, which lay no value out.
std::vector<std::size_t>
LaidOut(std::vector<std::size_t> sizes)
{
  sizes.erase(std::remove(sizes.begin(), sizes.end(), std::size_t{ 1 }), sizes.end());
  return sizes;
}

// Whether the values of `read`, laid out as `layout` says, differ in type or sizes from the
// `described` ones (which describe nothing when they give no sizes).
bool
ShapeDiffers(const Nrrd * read, const PluginLayout & layout, const NrrdChannelReader::Shape & described)
{
  if (described.sizes.empty())
    return false;
  if (read->type != described.type)
    return true;
  std::vector<std::size_t> sizes;
  if (layout.moved)
    sizes.push_back(read->axis[layout.rangeAxis].size);
  for (unsigned int a = 0; a < read->dim; ++a)
    if (!layout.moved || a != layout.rangeAxis)
      sizes.push_back(read->axis[a].size);
  if (layout.masked)
    --sizes.front();
  return LaidOut(sizes) != LaidOut(described.sizes);
}

// A NRRD file read by Teem as its own nrrdLoad reads one, but that a buffer it is handed and cannot use
// is never freed: nrrdLoad frees the data a nrrd holds when the file it reads gives it another size.
// The buffer is `oldData` of the reading state, which Teem fills only when the data are of its size,
// and allocates its own otherwise.
class TeemRead
{
public:
  TeemRead(void * buffer, std::size_t bytes)
  {
    NrrdTeem::QuietTeem();
    m_Nio->oldData = buffer;
    m_Nio->oldDataSize = buffer ? bytes : 0;
  }
  ~TeemRead()
  {
    // The buffer handed is the caller's; Teem's own data are freed with the nrrd.
    if (m_Nrrd->data == m_Nio->oldData)
      m_Nrrd->data = nullptr;
    m_Nio->oldData = nullptr;
    nrrdIoStateNix(m_Nio);
    nrrdNuke(m_Nrrd);
  }
  TeemRead(const TeemRead &) = delete;
  TeemRead &
  operator=(const TeemRead &) = delete;

  // Reads header and data; false with Teem's report kept for biffGetDone.
  bool
  Load(const std::string & fileName)
  {
    static const char me[] = "nrrdLoad";
    // Data files are named relative to the header's folder.
    const std::size_t slash = fileName.rfind('/');
    m_Nio->path =
      airStrdup(slash == std::string::npos || slash + 1 == fileName.size() ? "." : fileName.substr(0, slash).c_str());
    FILE * file = std::fopen(fileName.c_str(), "rb");
    if (!file)
    {
      biffAddf(NRRD, "%s: fopen(\"%s\",\"rb\") failed: %s", me, fileName.c_str(), std::strerror(errno));
      return false;
    }
    unsigned int length = 0;
    bool         read = false;
    if (_nrrdOneLine(&length, m_Nio, file) != 0 || length == 0)
      biffAddf(NRRD, "%s: immediately hit EOF", me);
    else if (!nrrdFormatNRRD->contentStartsLike(m_Nio))
      biffAddf(NRRD, "%s: couldn't parse \"%s\" as magic of a NRRD file", me, m_Nio->line);
    else
    {
      m_Nio->format = nrrdFormatNRRD;
      read = nrrdFormatNRRD->read(file, m_Nrrd, m_Nio) == 0 && _nrrdCheck(m_Nrrd, AIR_FALSE, AIR_TRUE) == 0;
    }
    std::fclose(file);
    return read;
  }

  Nrrd *
  Got() const
  {
    return m_Nrrd;
  }
  // Whether Teem read the data into the buffer handed.
  bool
  IntoTheBuffer() const
  {
    return m_Nio->oldData != nullptr && m_Nrrd->data == m_Nio->oldData;
  }

private:
  Nrrd *        m_Nrrd = nrrdNew();
  NrrdIoState * m_Nio = nrrdIoStateNew();
};
} // namespace

NrrdChannelReader::Result
NrrdChannelReader::Read(const std::string &              fileName,
                        const SizeValueType              size[3],
                        unsigned int                     channels,
                        const std::function<float *()> & allocate,
                        unsigned int                     threads,
                        std::string &                    error,
                        int                              channelAxis)
{
  TeemHeader header;
  if (!header.Load(fileName))
  {
    return Result::NotApplicable;
  }
  const Nrrd *        nrrd = header.nrrd;
  const NrrdIoState * nio = header.nio;
  unsigned int        rangeAxes[NRRD_DIM_MAX];
  // The channels of a header without kinds on another axis than the first: moved there with Teem,
  // unless the layout below reads them.
  const bool  moved = channelAxis > 0 && nrrd->dim == 4 && channels != 0 && nrrdRangeAxesGet(nrrd, rangeAxes) == 0;
  Layout      layout = Layout::ChannelsLast;
  std::size_t voxels = 0;
  if (nio->encoding != nrrdEncodingRaw || nio->dataFile == nullptr || nrrd->dim != 4 || channels == 0 ||
      !DirectLayout(nrrd, size, channels, channelAxis, layout, voxels))
  {
    return moved ? ReadMovedChannels(fileName, static_cast<unsigned int>(channelAxis), size, channels, allocate, error)
                 : Result::NotApplicable;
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
  const bool  swap = elementSize > 1 && nio->endian != airEndianUnknown && nio->endian != airMyEndian();
  BeyondFloat beyond;
  if (!ReadByType(nrrd->type, fd, position, layout, voxels, channels, swap, out, threads, beyond))
  {
    const std::size_t extent[3] = { size[0], size[1], size[2] };
    error = beyond.found ? KelvixValueBeyondFloat(fileName, beyond.value, beyond.at, extent, channels)
                         : "Cannot read the data of " + fileName;
    return Result::Failed;
  }
  return Result::Read;
}

NrrdChannelReader::Result
NrrdChannelReader::ReadGzip(const std::string & fileName,
                            void *              buffer,
                            std::size_t         bytes,
                            std::string &       error,
                            const Shape &       described)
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
  if (ShapeDiffers(nrrd, PluginLayout(), described))
  {
    error = FilesOfARead::ChangedWords(fileName);
    return Result::Changed;
  }
  const long position = std::ftell(nio->dataFile);
  if (position < 0)
  {
    return Result::NotApplicable;
  }
  // Teem skips the byte skip in the inflated data.
  const std::uintmax_t skip = nio->byteSkip > 0 ? static_cast<std::uintmax_t>(nio->byteSkip) : 0;
  char *               out = static_cast<char *>(buffer);
  const std::string    dataFile = DataFileOf(fileName, nio);
  const GzipCount      count =
    CountGzip(dataFile, static_cast<std::uintmax_t>(position), skip + bytes, CopyAfter(skip, out, bytes));
  const std::string problem =
    count.ending == GzipCount::Ending::NotGzip
      ? std::string("are not gzip data, although its header declares them compressed with gzip")
      : GzipCountProblem(count, skip, bytes);
  if (!problem.empty())
  {
    error = "The voxel data of " + dataFile + " " + problem;
    return Result::Failed;
  }
  SwapToThisMachine(out, bytes, nrrd, nio);
  return Result::Read;
}

NrrdChannelReader::Result
NrrdChannelReader::ReadBzip2(const std::string & fileName,
                             void *              buffer,
                             std::size_t         bytes,
                             std::string &       error,
                             const Shape &       described)
{
  TeemHeader header;
  if (!header.Load(fileName) || header.nio->encoding != nrrdEncodingBzip2)
  {
    return Result::NotApplicable;
  }
  Nrrd * read = header.nrrd;
  auto   failed = [&](const std::string & what) {
    char * report = biffGetDone(NRRD);
    error = what + " " + fileName + ":\n" + (report ? report : "");
    std::free(report);
    return Result::Failed;
  };
  PluginLayout layout;
  // The header read is held against the description first: a file saved over by one of other sizes
  // declares other bytes than were described, and is a changed file, not a short one.
  error = LayoutOf(read, fileName, bytes, layout);
  if (ShapeDiffers(read, layout, described))
  {
    error = FilesOfARead::ChangedWords(fileName);
    return Result::Changed;
  }
  if (!error.empty())
  {
    return Result::Failed;
  }
  // Data laid out as the plug-in lays them out are decompressed in place; the others first into the
  // file's order, then moved.
  const bool rearranged = layout.moved || layout.masked;
  if (rearranged && !AllocateInTheFilesOrder(read))
  {
    return failed("Not enough memory for the voxel data of");
  }
  char * target = rearranged ? static_cast<char *>(read->data) : static_cast<char *>(buffer);
  error = DecompressBzip2(fileName, header.nio, layout.fileBytes, target);
  if (!error.empty())
  {
    return Result::Failed;
  }
  SwapToThisMachine(target, layout.fileBytes, read, header.nio);
  const char * failure = rearranged ? LayOutAsThePlugin(read, layout, buffer) : nullptr;
  return failure ? failed(failure) : Result::Read;
}

NrrdChannelReader::Result
NrrdChannelReader::ReadGzip(const std::string & fileName, void * buffer, std::size_t bytes, std::string & error)
{
  return ReadGzip(fileName, buffer, bytes, error, Shape());
}

NrrdChannelReader::Result
NrrdChannelReader::ReadBzip2(const std::string & fileName, void * buffer, std::size_t bytes, std::string & error)
{
  return ReadBzip2(fileName, buffer, bytes, error, Shape());
}

NrrdChannelReader::Shape
NrrdChannelReader::Shape::Of(const ImageIOBase & io)
{
  Shape shape;
  switch (io.GetComponentType())
  {
    case IOComponentEnum::CHAR:
      shape.type = nrrdTypeChar;
      break;
    case IOComponentEnum::UCHAR:
      shape.type = nrrdTypeUChar;
      break;
    case IOComponentEnum::SHORT:
      shape.type = nrrdTypeShort;
      break;
    case IOComponentEnum::USHORT:
      shape.type = nrrdTypeUShort;
      break;
    case IOComponentEnum::INT:
      shape.type = nrrdTypeInt;
      break;
    case IOComponentEnum::UINT:
      shape.type = nrrdTypeUInt;
      break;
    case IOComponentEnum::LONG:
    case IOComponentEnum::LONGLONG:
      shape.type = nrrdTypeLLong;
      break;
    case IOComponentEnum::ULONG:
    case IOComponentEnum::ULONGLONG:
      shape.type = nrrdTypeULLong;
      break;
    case IOComponentEnum::FLOAT:
      shape.type = nrrdTypeFloat;
      break;
    case IOComponentEnum::DOUBLE:
      shape.type = nrrdTypeDouble;
      break;
    default:
      shape.type = nrrdTypeUnknown;
      break;
  }
  shape.sizes.push_back(io.GetNumberOfComponents());
  for (unsigned int d = 0; d < io.GetNumberOfDimensions(); ++d)
    shape.sizes.push_back(io.GetDimensions(d));
  return shape;
}

NrrdChannelReader::Result
NrrdChannelReader::ReadAsDescribed(const std::string & fileName,
                                   void *              buffer,
                                   const Shape &       described,
                                   std::string &       error)
{
  std::size_t bytes =
    described.type > nrrdTypeUnknown && described.type < nrrdTypeBlock ? nrrdTypeSize[described.type] : 0;
  for (const std::size_t size : described.sizes)
    bytes *= size;
  using Whole = Result (*)(const std::string &, void *, std::size_t, std::string &, const Shape &);
  for (const Whole read : { Whole(&NrrdChannelReader::ReadGzip), Whole(&NrrdChannelReader::ReadBzip2) })
  {
    const Result result = read(fileName, buffer, bytes, error, described);
    if (result != Result::NotApplicable)
      return result;
  }
  TeemRead teem(buffer, bytes);
  if (!teem.Load(fileName))
  {
    char * report = biffGetDone(NRRD);
    error = "Read: Error reading " + fileName + ":\n" + (report ? report : "");
    std::free(report);
    return Result::Failed;
  }
  Nrrd *       read = teem.Got();
  PluginLayout layout;
  // Data of another size than described: Teem read them into a buffer of its own.
  if (!LayoutOf(read, fileName, bytes, layout).empty() || ShapeDiffers(read, layout, described) ||
      (!teem.IntoTheBuffer() && !layout.masked))
  {
    error = FilesOfARead::ChangedWords(fileName);
    return Result::Changed;
  }
  if (!layout.moved && !layout.masked)
    return Result::Read;
  const char * failure = LayOutAsThePlugin(read, layout, buffer);
  if (failure)
  {
    char * report = biffGetDone(NRRD);
    error = std::string(failure) + " " + fileName + ":\n" + (report ? report : "");
    std::free(report);
    return Result::Failed;
  }
  return Result::Read;
}

} // namespace itk
