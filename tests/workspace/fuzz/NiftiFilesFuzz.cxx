// libFuzzer target: the roads that read NIfTI-1 and Analyze files: a .nii, a .nii.gz, or a pair (.hdr
// and .img, opened by either), given as files in the layout of kelvixfuzz::SplitInput (the first file
// is the one opened). Selector 0 "Open Scalar" ("Nifti" row, which also reads a header pair), 1 "Load
// ROIs".
#include "WorkspaceRoads.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  return kelvixfuzz::OpenScalarOrLoadROIs(data, size, 10);
}
