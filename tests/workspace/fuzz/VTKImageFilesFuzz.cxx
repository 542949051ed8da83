// libFuzzer target: the roads that read legacy VTK structured points as a volume, given as one file in
// the layout of kelvixfuzz::SplitInput. Selector 0 "Open Scalar" ("VTK" row, through the registry),
// 1 "Open Tensor" (tensor VTK), 2 "Load ROIs".
#include "FuzzReading.h"
#include "WorkspaceRoads.h"

#include "workspace/TensorFiles.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  kelvixfuzz::ReadAsTheReaderProgramDoes();
  const kelvixfuzz::WrittenInput input = kelvixfuzz::WriteSplitInput(data, size, 3);
  if (input.selector == 0)
    kelvixfuzz::OpenScalar(input.paths.front(), 8);
  else if (input.selector == 1)
    kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadTensorVTK(input.paths.front(), 1, nullptr); });
  else
    kelvixfuzz::LoadROIs(input.paths.front());
  return 0;
}
