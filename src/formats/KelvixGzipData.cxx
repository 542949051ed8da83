#include "formats/itkKelvixGzipData.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>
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

// An inflate stream for gzip members (zlib checks each member's CRC-32 and length against its
// trailer), ended on every way out.
struct GzipInflater
{
  z_stream z{};
  GzipInflater()
  {
    if (inflateInit2(&z, 15 + 16) != Z_OK) // 15: the largest window; + 16: gzip framing only
      throw std::bad_alloc();
  }
  ~GzipInflater() { inflateEnd(&z); }
  GzipInflater(const GzipInflater &) = delete;
  GzipInflater &
  operator=(const GzipInflater &) = delete;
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

} // namespace

std::string
GzipCountProblem(const GzipCount & count, std::uintmax_t skip, std::uintmax_t declared)
{
  const std::uintmax_t wanted = SaturatingSum(skip, declared);
  std::ostringstream   text;
  if (count.ending == GzipCount::Ending::Damaged)
  {
    text << "are damaged: in gzip member " << count.members << ", " << count.damage;
    return text.str();
  }
  if (count.ending == GzipCount::Ending::Cut && count.inflated >= wanted)
  {
    text << "are cut short: the file ends inside gzip member " << count.members
         << ", before its check sum and length, so its bytes cannot be verified";
    return text.str();
  }
  if (count.inflated >= wanted)
    return std::string();
  text << "are shorter than its header declares (its " << count.compressed << " compressed bytes hold "
       << (count.inflated > skip ? count.inflated - skip : 0) << " of the " << declared << " bytes declared";
  if (count.ending == GzipCount::Ending::Cut)
    text << ", and the file ends inside gzip member " << count.members;
  else if (count.trailing > 0)
    text << ", and the " << count.trailing << " bytes after their last gzip member are no gzip data";
  text << ")";
  return text.str();
}

GzipCount
CountGzip(const std::string & fileName, std::uintmax_t start, std::uintmax_t enough, const GzipSink & sink)
{
  GzipCount            count;
  const FileDescriptor file{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) };
  const std::uintmax_t size = FileSize(file.fd);
  count.compressed = size > start ? size - start : 0;

  std::vector<unsigned char> in(InputBytes);
  std::vector<unsigned char> out(OutputBytes);
  GzipInflater               inflater;
  z_stream &                 z = inflater.z;
  std::uintmax_t             offset = start; // next byte of the file to read
  bool                       end = file.fd < 0;
  // Reads on after the bytes not yet inflated, which move to the front of the buffer.
  auto refill = [&]() {
    const std::size_t kept = z.avail_in;
    if (kept > 0 && z.next_in != in.data())
      std::memmove(in.data(), z.next_in, kept);
    ssize_t n = 0;
    do
      n = ::pread(file.fd, in.data() + kept, in.size() - kept, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n <= 0)
      end = true;
    else
      offset += static_cast<std::uintmax_t>(n);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(kept + (n > 0 ? static_cast<std::size_t>(n) : 0));
  };

  bool           inMember = false;
  std::uintmax_t memberStart = 0; // bytes inflated before the member under way
  for (;;)
  {
    if (!inMember)
    {
      // Between members: the data end, another member begins, or bytes follow that are none.
      if (count.members > 0 && count.inflated >= enough)
        break;
      while (z.avail_in < 2 && !end)
        refill();
      if (z.avail_in == 0)
      {
        if (count.members == 0)
          count.ending = GzipCount::Ending::NotGzip;
        break;
      }
      if (z.avail_in < 2 || !IsMemberStart(z.next_in))
      {
        if (count.members == 0)
          count.ending = GzipCount::Ending::NotGzip;
        else
          count.trailing = z.avail_in + (size > offset ? size - offset : 0);
        break;
      }
      inflateReset(&z);
      ++count.members;
      memberStart = count.inflated;
      inMember = true;
    }
    if (z.avail_in == 0 && !end)
      refill();
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int         result = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = out.size() - z.avail_out;
    if (produced > 0)
    {
      count.inflated += produced;
      if (sink && !sink(reinterpret_cast<const char *>(out.data()), produced))
        break;
    }
    if (result == Z_STREAM_END)
      inMember = false;
    else if ((result == Z_BUF_ERROR || (result == Z_OK && produced == 0)) && z.avail_in == 0)
    {
      // No progress without more input: read on, unless the file has ended.
      if (end)
      {
        count.ending = GzipCount::Ending::Cut;
        break;
      }
    }
    else if (result == Z_MEM_ERROR)
      throw std::bad_alloc();
    else if (result != Z_OK)
    {
      count.ending = GzipCount::Ending::Damaged;
      count.damage = DamageOf(z.msg, count.inflated - memberStart);
      break;
    }
  }
  return count;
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

} // namespace itk
