/*
 * Measures how many bytes a zlib or gzip stream inflates to when read from a byte range of a file,
 * giving up past a limit. The range is read in 64 KiB chunks and inflated into a 256 KiB buffer
 * whose contents are thrown away; only the count is kept. The result tells how the stream ended
 * (complete, cut short, damaged or longer than the limit), the inflated byte count, how many
 * compressed bytes zlib took, and zlib's message on damage.
 */
#include "formats/itkInflatedLength.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace itk
{

InflatedLength
MeasureInflatedLength(const std::string & fileName, std::uintmax_t start, std::uintmax_t length, std::uintmax_t limit)
{
  InflatedLength result;
  std::ifstream  in(fileName, std::ios::binary);
  if (!in || !in.seekg(static_cast<std::streamoff>(start)))
  {
    return result;
  }
  z_stream stream{};
  // 32 + 15: a zlib or a gzip header, whichever the stream begins with, and the largest window.
  if (inflateInit2(&stream, 32 + 15) != Z_OK)
  {
    return result;
  }
  std::vector<unsigned char> input(1 << 16);
  std::vector<unsigned char> output(1 << 18);
  std::uintmax_t             left = length;
  int                        status = Z_OK;
  // Stays Cut when the range or the file runs out before the stream ends.
  result.end = InflatedLength::End::Cut;
  while (status != Z_STREAM_END)
  {
    if (stream.avail_in == 0)
    {
      if (left == 0)
      {
        break;
      }
      const auto wanted = static_cast<std::streamsize>(std::min<std::uintmax_t>(input.size(), left));
      in.read(reinterpret_cast<char *>(input.data()), wanted);
      const auto got = static_cast<std::uintmax_t>(in.gcount());
      if (got == 0)
      {
        break;
      }
      left -= got;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // The count may pass the limit by up to one buffer: with a limit of 100, a pass yielding
    // 262144 bytes stops at 262144.
    result.bytes += output.size() - stream.avail_out;
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR)
    {
      result.end = InflatedLength::End::Damaged;
      result.zlibMessage = stream.msg != nullptr ? stream.msg : "";
      break;
    }
    if (result.bytes > limit)
    {
      result.end = InflatedLength::End::Longer;
      break;
    }
    if (status == Z_BUF_ERROR && stream.avail_in != 0)
    {
      // No progress with input left: zlib cannot go on with this stream.
      result.end = InflatedLength::End::Damaged;
      break;
    }
  }
  // The end is checked too, since a pass that ends the stream can also pass the limit and must
  // stay Longer.
  if (status == Z_STREAM_END && result.end == InflatedLength::End::Cut)
  {
    result.end = InflatedLength::End::Complete;
  }
  // Bytes in the range after the stream's end are not counted here.
  result.consumed = stream.total_in;
  inflateEnd(&stream);
  return result;
}

} // namespace itk
