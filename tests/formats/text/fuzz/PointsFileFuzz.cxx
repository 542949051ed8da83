// libFuzzer target: the clicked-points file the slice viewers load ("Load" of the points panel, the
// 'L' key); the input is the file.
#include "FuzzUtil.h"

#include "formats/ClickedPointsFile.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  static const std::string path = kelvixfuzz::ScratchFile("points.txt");
  kelvixfuzz::WriteFile(path, kelvixfuzz::Bytes(data, size));
  // A small bound, so that the refusal of a file of too many points is reached as well.
  kelvixfuzz::ReadOrRefuse([] { kelvix::ReadClickedPoints(path, nullptr, 8); });
  return 0;
}
