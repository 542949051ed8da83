// libFuzzer target: the gzip counter. The input's first four bytes choose what is asked of the data
// (a byte skip, a declared length, whether plain data may stand for gzip data and whether the reader
// checks the members itself); the rest is the data, written to a file after a six-byte header. The
// count's bookkeeping must agree with the bytes it hands out.
#include "FuzzUtil.h"

#include "formats/itkKelvixGzipData.h"

#include <cstdlib>
#include <limits>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  static const std::string path = kelvixfuzz::ScratchFile("data.gz");
  if (size < 4)
  {
    return 0;
  }
  const std::uintmax_t skip = data[0] & 0x3F;
  const std::uintmax_t declared = data[1] | (std::uintmax_t(data[2]) << 8) | (std::uintmax_t(data[3] & 0x0F) << 16);
  kelvixfuzz::WriteFile(path, "header" + std::string(reinterpret_cast<const char *>(data) + 4, size - 4));

  std::uintmax_t handed = 0;
  const auto     count =
    itk::CountGzip(path, 6, std::numeric_limits<std::uintmax_t>::max(), [&](const char *, std::size_t n) {
      handed += n;
      return true;
    });
  if (handed != count.inflated || count.compressed != size - 4 || count.trailing > count.compressed ||
      (count.ending == itk::GzipCount::Ending::NotGzip && count.members != 0) ||
      (count.ending == itk::GzipCount::Ending::Damaged) == count.damage.empty())
  {
    std::abort();
  }
  itk::GzipDataProblem(path, 6, skip, declared, (data[3] & 0x40) != 0, (data[3] & 0x80) != 0);
  return 0;
}
