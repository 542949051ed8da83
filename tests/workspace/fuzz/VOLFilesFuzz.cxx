// libFuzzer target: the roads that read Kretz VOL files through the registry, given as one file in the
// layout of kelvixfuzz::SplitInput (its name picks the plug-in). Selector 0 "Open Scalar" ("VOL" row),
// 1 "Load ROIs".
#include "WorkspaceRoads.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  return kelvixfuzz::OpenScalarOrLoadROIs(data, size, 2);
}
