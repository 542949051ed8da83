#include "formats/itkKelvixGzipData.h"
#include "formats/itkReadingProcess.h"

#include <bzlib.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <sstream>
#include <type_traits>
#include <vector>

namespace itk
{
namespace
{
constexpr std::size_t InputBytes = std::size_t(1) << 16;
constexpr std::size_t OutputBytes = std::size_t(1) << 18;

// A file descriptor closed on every way out.
struct FileDescriptor
{
  int fd;
  ~FileDescriptor()
  {
    if (fd >= 0)
      ::close(fd);
  }
};

// An inflate stream (zlib checks each gzip member's CRC-32 and length against its trailer, and a zlib
// stream's Adler-32), ended on every way out.
struct Inflater
{
  z_stream z{};
  explicit Inflater(int windowBits)
  {
    if (inflateInit2(&z, windowBits) != Z_OK)
      throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater &) = delete;
  Inflater &
  operator=(const Inflater &) = delete;
};

std::uintmax_t
FileSize(int fd)
{
  struct stat info;
  return fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

bool
IsMemberStart(const unsigned char * bytes)
{
  return bytes[0] == 0x1f && bytes[1] == 0x8b;
}

// What zlib found wrong with a member, in the user's words.
std::string
DamageOf(const char * zlibMessage, std::uintmax_t memberBytes)
{
  const std::string message = zlibMessage ? zlibMessage : "unknown error";
  if (message == "incorrect data check")
    return "its check sum does not match its bytes";
  if (message == "incorrect length check")
    return "the length its trailer gives is not the " + std::to_string(memberBytes) + " bytes it inflates to";
  if (message.find("header") != std::string::npos)
    return "its header is damaged (" + message + ")";
  return "its compressed bytes do not inflate (" + message + ")";
}

// `a` + `b`, or the largest count when the sum leaves 64 bits.
std::uintmax_t
SaturatingSum(std::uintmax_t a, std::uintmax_t b)
{
  return a > std::numeric_limits<std::uintmax_t>::max() - b ? std::numeric_limits<std::uintmax_t>::max() : a + b;
}

// The one inflate loop of compressed data, for gzip members and for a MetaImage's zlib or gzip stream.
constexpr int            kGzipOnly = 15 + 16;   // 15: the largest window; + 16: gzip framing only
constexpr int            kZlibOrGzip = 15 + 32; // + 32: a zlib or a gzip header, whichever comes
constexpr std::uintmax_t kNoLimit = std::numeric_limits<std::uintmax_t>::max();

struct InflateRun
{
  int            windowBits;
  bool           members; // gzip members one after another, each begun by the gzip signature; else one stream
  std::uintmax_t enough;  // members: once so many bytes came out, the member under way is the last
  std::uintmax_t limit;   // more bytes than this out: stop there (Longer)
};

struct Inflation
{
  GzipCount::Ending ending = GzipCount::Ending::Whole;
  bool              longer = false; // stopped past the limit
  std::uintmax_t    inflated = 0;
  unsigned int      members = 0;
  std::uintmax_t    trailing = 0;
  std::uintmax_t    consumed = 0;     // compressed bytes the stream (the last member) took
  std::uintmax_t    memberBytes = 0;  // Damaged: bytes the last member inflated to
  bool              zlibSaid = false; // Damaged: zlib gave a message
  std::string       zlibMessage;
};

// The progress of a step that decompresses (an inflation says nothing else for as long as it takes,
// and makes the pages of the volume it fills). Data that compress well (a volume mostly of zeros) are
// read in a moment and decompress for long after: where the bytes the step is to give are known, and
// more than a few buffers, it has come as far as its share of them that has come out; otherwise as far
// as its share of the compressed bytes read (InflateInput).
struct OutputProgress
{
  std::uintmax_t expected;

  bool
  Tells() const
  {
    return expected >= (std::uintmax_t{ 4 } << 20) && expected != kNoLimit;
  }
  void
  Produced(std::uintmax_t bytes) const
  {
    if (Tells())
      itk::ReadingProcess::NoteProgress(
        static_cast<float>(std::min(1.0, static_cast<double>(bytes) / static_cast<double>(expected))));
  }
};

// The compressed bytes of a file, read on after the bytes zlib has not yet taken, which move to the
// front of the buffer; up to `stop` or the file's end. How far they have come is the progress of the
// read's step, unless its output tells it (`byOutput`).
struct InflateInput
{
  int                        fd;
  std::uintmax_t             stop;
  std::uintmax_t             offset; // next byte of the file to read
  bool                       end;
  std::vector<unsigned char> buffer;
  bool                       byOutput = false;
  std::uintmax_t             first = offset;
  std::uintmax_t             last = stop; // where the bytes to read end (the file's end when sooner)

  // For zlib's stream and libbz2's alike.
  template<typename TStream>
  void
  Refill(TStream & z)
  {
    const std::size_t kept = z.avail_in;
    const auto *      next = reinterpret_cast<const unsigned char *>(z.next_in);
    if (kept > 0 && next != buffer.data())
      std::memmove(buffer.data(), next, kept);
    const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uintmax_t>(buffer.size() - kept, stop > offset ? stop - offset : 0));
    ssize_t n = 0;
    if (wanted > 0)
      do
        n = ::pread(fd, buffer.data() + kept, wanted, static_cast<off_t>(offset));
      while (n < 0 && errno == EINTR);
    if (n <= 0)
      end = true;
    else
      offset += static_cast<std::uintmax_t>(n);
    if (last > first && !byOutput)
      itk::ReadingProcess::NoteProgress(
        static_cast<float>(static_cast<double>(std::min(offset, last) - first) / static_cast<double>(last - first)));
    z.next_in = reinterpret_cast<decltype(z.next_in)>(buffer.data());
    z.avail_in = static_cast<decltype(z.avail_in)>(kept + (n > 0 ? static_cast<std::size_t>(n) : 0));
  }
};

// Inflates the bytes of `fd` (of `size` bytes) from `start` up to `stop` or the file's end, whichever
// comes first, through buffers of fixed size, handing each inflated byte to `sink` until it asks to
// stop. One stream ends the loop at its end; members go on while more follow (and fewer than
// `run.enough` bytes came out).
Inflation
Inflate(int                fd,
        std::uintmax_t     size,
        std::uintmax_t     start,
        std::uintmax_t     stop,
        const InflateRun & run,
        const GzipSink &   sink = GzipSink())
{
  Inflation            result;
  const OutputProgress progress{ std::min(run.enough, run.limit) };
  InflateInput         input{ fd, stop, start, fd < 0, std::vector<unsigned char>(InputBytes), progress.Tells() };
  input.last = std::min(stop, size);
  std::vector<unsigned char> out(OutputBytes);
  Inflater                   inflater(run.windowBits);
  z_stream &                 z = inflater.z;

  bool           inMember = false;
  std::uintmax_t memberStart = 0; // bytes inflated before the member under way
  for (;;)
  {
    if (!inMember)
    {
      // Between members: the data end, another member begins, or bytes follow that are none.
      if (result.members > 0 && result.inflated >= run.enough)
        break;
      while (z.avail_in < 2 && !input.end)
        input.Refill(z);
      if (run.members && z.avail_in == 0)
      {
        if (result.members == 0)
          result.ending = GzipCount::Ending::NotGzip;
        break;
      }
      if (run.members && (z.avail_in < 2 || !IsMemberStart(z.next_in)))
      {
        if (result.members == 0)
          result.ending = GzipCount::Ending::NotGzip;
        else
          result.trailing = z.avail_in + (size > input.offset ? size - input.offset : 0);
        break;
      }
      inflateReset(&z);
      ++result.members;
      memberStart = result.inflated;
      inMember = true;
    }
    if (z.avail_in == 0 && !input.end)
      input.Refill(z);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int         status = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = out.size() - z.avail_out;
    result.consumed = z.total_in;
    if (produced > 0)
    {
      result.inflated += produced;
      progress.Produced(result.inflated);
      if (sink && !sink(reinterpret_cast<const char *>(out.data()), produced))
        break;
    }
    // No progress without more input: read on, unless the file has ended.
    const bool stalled = (status == Z_BUF_ERROR || (status == Z_OK && produced == 0)) && z.avail_in == 0;
    if (status == Z_MEM_ERROR)
      throw std::bad_alloc();
    if (status != Z_OK && status != Z_STREAM_END && !stalled)
    {
      result.ending = GzipCount::Ending::Damaged;
      result.zlibSaid = z.msg != nullptr;
      result.zlibMessage = z.msg != nullptr ? z.msg : "";
      result.memberBytes = result.inflated - memberStart;
      break;
    }
    if (result.inflated > run.limit)
    {
      result.longer = true;
      break;
    }
    if (status == Z_STREAM_END)
    {
      inMember = false;
      if (!run.members)
        break;
    }
    else if (stalled && input.end)
    {
      result.ending = GzipCount::Ending::Cut;
      break;
    }
  }
  return result;
}

// ---- Bzip2 data: streams one after another, as bzip2 -d reads them (pbzip2 writes one stream for each
// chunk of its input, bzip2 one for the whole).

bool
IsBzip2Start(const char * bytes)
{
  return bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h';
}

// A bzip2 decompression stream, ended on every way out. libbz2 has no reset: each stream of a file
// takes one of its own.
struct Bunzipper
{
  bz_stream z{};
  Bunzipper()
  {
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK)
      throw std::bad_alloc();
  }
  ~Bunzipper() { BZ2_bzDecompressEnd(&z); }
  Bunzipper(const Bunzipper &) = delete;
  Bunzipper &
  operator=(const Bunzipper &) = delete;
};

// A bzip2 block holds at most 900,000 symbols, each of which gives at most 259 bytes once the block's
// runs are expanded: once this many bytes past those wanted have come out, the block that holds the
// last of them is over, and its check sum has been compared.
constexpr std::uintmax_t kBzip2BlockMost = 900000ull * 259ull;

// What libbz2 found wrong with a stream, in the user's words.
std::string
Bzip2DamageOf(int status)
{
  if (status == BZ_DATA_ERROR)
    return "a check sum does not match its bytes, or a block of it does not decode";
  if (status == BZ_DATA_ERROR_MAGIC)
    return "its header is damaged (it does not give a block size of 1 to 9)";
  return "its bytes do not decompress (libbz2 error " + std::to_string(status) + ")";
}

// Decompresses the bzip2 streams of `fd` (of `size` bytes) from `start` on through buffers of fixed
// size, handing each byte to `sink` until it asks to stop. Streams follow one another while more
// begin, until `enough` bytes came out and the stream under way has ended.
GzipCount
Bunzip(int fd, std::uintmax_t size, std::uintmax_t start, std::uintmax_t enough, const GzipSink & sink)
{
  GzipCount                count;
  const OutputProgress     progress{ enough };
  InflateInput             input{ fd, size, start, fd < 0, std::vector<unsigned char>(InputBytes), progress.Tells() };
  std::vector<char>        out(OutputBytes);
  std::optional<Bunzipper> stream;
  // Input not yet taken, kept between the streams, which each take a decompressor of their own.
  bz_stream between{};

  bool inStream = false;
  for (;;)
  {
    if (!inStream)
    {
      // Between streams: the data end, another stream begins, or bytes follow that are none.
      if (count.members > 0 && count.inflated >= enough)
        break;
      while (between.avail_in < 3 && !input.end)
        input.Refill(between);
      if (between.avail_in < 3 || !IsBzip2Start(between.next_in))
      {
        if (count.members == 0)
          count.ending = GzipCount::Ending::NotGzip;
        else if (between.avail_in > 0 || size > input.offset)
          count.trailing = between.avail_in + (size > input.offset ? size - input.offset : 0);
        break;
      }
      stream.reset();
      stream.emplace();
      stream->z.next_in = between.next_in;
      stream->z.avail_in = between.avail_in;
      ++count.members;
      inStream = true;
    }
    bz_stream & z = stream->z;
    if (z.avail_in == 0 && !input.end)
      input.Refill(z);
    z.next_out = out.data();
    z.avail_out = static_cast<unsigned int>(out.size());
    const int         status = BZ2_bzDecompress(&z);
    const std::size_t produced = out.size() - z.avail_out;
    if (produced > 0)
    {
      count.inflated += produced;
      progress.Produced(count.inflated);
      if (sink && !sink(out.data(), produced))
        break;
    }
    // No progress without more input: read on, unless the file has ended.
    const bool stalled = status == BZ_OK && produced == 0 && z.avail_in == 0;
    if (status == BZ_MEM_ERROR)
      throw std::bad_alloc();
    if (status != BZ_OK && status != BZ_STREAM_END)
    {
      count.ending = GzipCount::Ending::Damaged;
      count.damage = Bzip2DamageOf(status);
      break;
    }
    if (status == BZ_STREAM_END)
    {
      inStream = false;
      between.next_in = z.next_in;
      between.avail_in = z.avail_in;
    }
    else if (stalled && input.end)
    {
      count.ending = GzipCount::Ending::Cut;
      break;
    }
    else if (count.inflated >= enough && count.inflated - enough >= kBzip2BlockMost)
      break; // the block that holds the last byte wanted has been checked
  }
  return count;
}

// What a count of compressed data lack to give `skip` and then `declared` bytes, in the words that
// follow "The voxel data of <file> "; `unit` names a gzip member or a bzip2 stream, `check` what ends it.
std::string
CountProblem(const GzipCount & count,
             std::uintmax_t    skip,
             std::uintmax_t    declared,
             const char *      format,
             const char *      unit,
             const char *      check)
{
  const std::uintmax_t wanted = SaturatingSum(skip, declared);
  std::ostringstream   text;
  if (count.ending == GzipCount::Ending::NotGzip)
  {
    text << "are not " << format << " data, although its header declares them compressed with " << format;
    return text.str();
  }
  if (count.ending == GzipCount::Ending::Damaged)
  {
    text << "are damaged: in " << unit << " " << count.members << ", " << count.damage;
    return text.str();
  }
  if (count.ending == GzipCount::Ending::Cut && count.inflated >= wanted)
  {
    text << "are cut short: the file ends inside " << unit << " " << count.members << ", before " << check
         << ", so its bytes cannot be verified";
    return text.str();
  }
  if (count.inflated >= wanted)
    return std::string();
  text << "are shorter than its header declares (its " << count.compressed << " compressed bytes hold "
       << (count.inflated > skip ? count.inflated - skip : 0) << " of the " << declared << " bytes declared";
  if (count.ending == GzipCount::Ending::Cut)
    text << ", and the file ends inside " << unit << " " << count.members;
  else if (count.trailing > 0)
    text << ", and the " << count.trailing << " bytes after their last " << unit << " are no " << format << " data";
  text << ")";
  return text.str();
}
} // namespace

std::string
GzipCountProblem(const GzipCount & count, std::uintmax_t skip, std::uintmax_t declared)
{
  return CountProblem(count, skip, declared, "gzip", "gzip member", "its check sum and length");
}

GzipCount
CountGzip(const std::string & fileName, std::uintmax_t start, std::uintmax_t enough, const GzipSink & sink)
{
  GzipCount            count;
  const FileDescriptor file{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) };
  const std::uintmax_t size = FileSize(file.fd);
  count.compressed = size > start ? size - start : 0;
  const Inflation inflation =
    Inflate(file.fd, size, start, kNoLimit, InflateRun{ kGzipOnly, true, enough, kNoLimit }, sink);
  count.ending = inflation.ending;
  count.inflated = inflation.inflated;
  count.members = inflation.members;
  count.trailing = inflation.trailing;
  if (inflation.ending == GzipCount::Ending::Damaged)
    count.damage = DamageOf(inflation.zlibSaid ? inflation.zlibMessage.c_str() : nullptr, inflation.memberBytes);
  return count;
}

namespace
{
// One zlib, gzip or raw deflate stream of a file inflated (see MeasureInflatedLength).
InflatedLength
InflateOneStream(const std::string & fileName,
                 std::uintmax_t      start,
                 std::uintmax_t      stop,
                 const InflateRun &  run,
                 const GzipSink &    sink)
{
  InflatedLength       result;
  const FileDescriptor file{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) };
  if (file.fd < 0)
    return result;
  const Inflation inflation = Inflate(file.fd, FileSize(file.fd), start, stop, run, sink);
  if (inflation.longer)
    result.end = InflatedLength::End::Longer;
  else
    switch (inflation.ending)
    {
      case GzipCount::Ending::Whole:
        result.end = InflatedLength::End::Complete;
        break;
      case GzipCount::Ending::Damaged:
        result.end = InflatedLength::End::Damaged;
        break;
      case GzipCount::Ending::NotGzip:
      case GzipCount::Ending::Cut:
        result.end = InflatedLength::End::Cut;
        break;
    }
  result.bytes = inflation.inflated;
  result.consumed = inflation.consumed;
  result.zlibMessage = inflation.zlibMessage;
  return result;
}
} // namespace

InflatedLength
MeasureInflatedLength(const std::string & fileName, std::uintmax_t start, std::uintmax_t length, std::uintmax_t limit)
{
  try
  {
    return InflateOneStream(
      fileName, start, SaturatingSum(start, length), InflateRun{ kZlibOrGzip, false, kNoLimit, limit }, GzipSink());
  }
  catch (const std::bad_alloc &)
  {
    InflatedLength result;
    result.end = InflatedLength::End::Damaged;
    result.zlibMessage = "insufficient memory";
    return result;
  }
}

// A negative window: a raw deflate stream, without a header or a check sum.
struct RawDeflateStream::State
{
  FileDescriptor      file;
  InflateInput        input;
  Inflater            inflater{ -15 };
  InflatedLength::End ending = InflatedLength::End::Complete;
  bool                ended = false;
  std::string         zlibMessage;
  std::uintmax_t      inflated = 0;

  State(const std::string & fileName, std::uintmax_t start)
      : file{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) }
      , input{ file.fd, kNoLimit, start, file.fd < 0, std::vector<unsigned char>(InputBytes) }
  {
    input.last = FileSize(file.fd);
    if (file.fd < 0)
    {
      ending = InflatedLength::End::Unopened;
      ended = true;
    }
  }
};

RawDeflateStream::RawDeflateStream(const std::string & fileName, std::uintmax_t start)
    : m_State(std::make_unique<State>(fileName, start))
{}

RawDeflateStream::~RawDeflateStream() = default;

std::size_t
RawDeflateStream::Read(char * out, std::size_t n)
{
  State &    s = *m_State;
  z_stream & z = s.inflater.z;
  z.next_out = reinterpret_cast<unsigned char *>(out);
  z.avail_out = static_cast<uInt>(std::min<std::size_t>(n, std::numeric_limits<uInt>::max()));
  while (!s.ended && z.avail_out > 0)
  {
    if (z.avail_in == 0 && !s.input.end)
      s.input.Refill(z);
    const uInt before = z.avail_out;
    const int  status = inflate(&z, Z_NO_FLUSH);
    const bool produced = z.avail_out != before;
    const bool stalled = (status == Z_BUF_ERROR || (status == Z_OK && !produced)) && z.avail_in == 0;
    if (status == Z_MEM_ERROR)
      throw std::bad_alloc();
    if (status == Z_STREAM_END)
      s.ended = true;
    else if (status != Z_OK && !stalled)
    {
      s.ending = InflatedLength::End::Damaged;
      s.zlibMessage = z.msg != nullptr ? z.msg : "";
      s.ended = true;
    }
    else if (stalled && s.input.end)
    {
      s.ending = InflatedLength::End::Cut;
      s.ended = true;
    }
  }
  const std::size_t given = n - z.avail_out;
  s.inflated += given;
  return given;
}

bool
RawDeflateStream::Ended() const
{
  return m_State->ended;
}

InflatedLength::End
RawDeflateStream::Ending() const
{
  return m_State->ending;
}

const std::string &
RawDeflateStream::ZlibMessage() const
{
  return m_State->zlibMessage;
}

std::uintmax_t
RawDeflateStream::Inflated() const
{
  return m_State->inflated;
}

std::string
GzipDataProblem(const std::string & fileName,
                std::uintmax_t      start,
                std::uintmax_t      skip,
                std::uintmax_t      declared,
                bool                plainAllowed,
                bool                readerChecks)
{
  const std::uintmax_t wanted = SaturatingSum(skip, declared);
  std::uintmax_t       compressed = 0;
  bool                 gzip = false;
  std::uint32_t        lastLength = 0; // what the last 4 bytes of the file give as a member's length
  {
    const FileDescriptor file{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) };
    const std::uintmax_t size = FileSize(file.fd);
    compressed = size > start ? size - start : 0;
    unsigned char magic[2] = { 0, 0 }, trailer[4] = { 0, 0, 0, 0 };
    gzip = compressed >= 2 && ::pread(file.fd, magic, 2, static_cast<off_t>(start)) == 2 && IsMemberStart(magic);
    if (gzip && compressed >= 4 && ::pread(file.fd, trailer, 4, static_cast<off_t>(size - 4)) == 4)
      lastLength = static_cast<std::uint32_t>(trailer[0]) | static_cast<std::uint32_t>(trailer[1]) << 8 |
                   static_cast<std::uint32_t>(trailer[2]) << 16 | static_cast<std::uint32_t>(trailer[3]) << 24;
  }
  std::ostringstream text;
  if (!gzip && plainAllowed)
  {
    const std::uintmax_t available = compressed > skip ? compressed - skip : 0;
    if (available >= declared)
      return std::string();
    text << "are shorter than its header declares (" << available << " of " << declared << " bytes)";
    return text.str();
  }
  if (!gzip && compressed > 0)
    return "are not gzip data, although its header declares them compressed with gzip";
  if (wanted == 0)
    return std::string();
  // Deflate gives at most 1032 bytes for each byte it reads: a bound, without inflating.
  if (compressed <= (wanted - 1) / 1032)
  {
    text << "are shorter than its header declares (its " << compressed << " compressed bytes hold at most "
         << compressed * 1032 << " of the " << declared << " bytes declared)";
    return text.str();
  }
  if (readerChecks && wanted <= std::numeric_limits<std::uint32_t>::max() && lastLength == wanted)
    return std::string();
  return GzipCountProblem(CountGzip(fileName, start, wanted), skip, declared);
}

GzipCount
CountBzip2(const std::string & fileName, std::uintmax_t start, std::uintmax_t enough, const GzipSink & sink)
{
  const FileDescriptor file{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) };
  const std::uintmax_t size = FileSize(file.fd);
  GzipCount            count = Bunzip(file.fd, size, start, enough, sink);
  count.compressed = size > start ? size - start : 0;
  return count;
}

std::string
Bzip2CountProblem(const GzipCount & count, std::uintmax_t skip, std::uintmax_t declared)
{
  return CountProblem(count, skip, declared, "bzip2", "bzip2 stream", "its check sum");
}

std::string
Bzip2DataProblem(const std::string & fileName, std::uintmax_t start, std::uintmax_t skip, std::uintmax_t declared)
{
  return Bzip2CountProblem(CountBzip2(fileName, start, SaturatingSum(skip, declared)), skip, declared);
}

} // namespace itk
