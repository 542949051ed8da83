// libFuzzer target: the roads that read picture files, given as one file in the layout of
// kelvixfuzz::SplitInput. Selector 0 "Open Scalar" ("JPEG" row), 1 ("PNG" row), 2 ("TIFF" row),
// 3 "Color" (colour volumes, through the registry), 4 "Load ROIs".
#include "FuzzReading.h"
#include "WorkspaceRoads.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  kelvixfuzz::ReadAsTheReaderProgramDoes();
  const kelvixfuzz::WrittenInput input = kelvixfuzz::WriteSplitInput(data, size, 5);
  const std::string &            path = input.paths.front();
  static const int               rows[3] = { 4, 5, 6 };
  if (input.selector < 3)
    kelvixfuzz::OpenScalar(path, rows[input.selector]);
  else if (input.selector == 3)
    kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadImage<ColorImageType>(path, nullptr, 1, nullptr); });
  else
    kelvixfuzz::LoadROIs(path);
  return 0;
}
