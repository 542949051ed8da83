// libFuzzer target: the prototypes file of the nearest-neighbour classification ("KNN" of the
// segmentation panel), one prototype a line; the input is the file. Grey levels as for a volume of
// values 0 to 255.
#include "FuzzUtil.h"

#include "formats/PrototypesFile.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  static const std::string path = kelvixfuzz::ScratchFile("prototypes.txt");
  kelvixfuzz::WriteFile(path, kelvixfuzz::Bytes(data, size));
  // A small bound, so that the refusal of a file of too many prototypes is reached as well.
  kelvixfuzz::ReadOrRefuse([] { kelvix::ReadPrototypes(path, 256, nullptr, 8); });
  return 0;
}
