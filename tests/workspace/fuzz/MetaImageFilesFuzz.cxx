// libFuzzer target: the roads that read MetaImage files: a local .mha, or a .mhd header with its data
// file (raw or compressed), given as files in the layout of kelvixfuzz::SplitInput (the first file is
// the one opened). Selector 0 "Open Scalar" ("MetaHeader" row), 1 "Load ROIs".
#include "WorkspaceRoads.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  return kelvixfuzz::OpenScalarOrLoadROIs(data, size, 1);
}
