// libFuzzer target: the roads that read NIfTI-1 and Analyze files: a .nii, a .nii.gz, or a pair (.hdr
// and .img, opened by either), given as files in the layout of kelvixfuzz::SplitInput (the first file
// is the one opened). Selector 0 "Open Scalar" ("Nifti" row, which also reads a header pair), 1 "Load
// ROIs", 2 "Color" (a colour volume, through the registry, which reads pairs), 3 "Open Tensor" (the
// tensor NRRD row, through the registry).
#include "FuzzReading.h"
#include "WorkspaceRoads.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  kelvixfuzz::ReadAsTheReaderProgramDoes();
  const kelvixfuzz::WrittenInput input = kelvixfuzz::WriteSplitInput(data, size, 4);
  const std::string &            path = input.paths.front();
  switch (input.selector)
  {
    case 0:
      kelvixfuzz::OpenScalar(path, 10);
      break;
    case 1:
      kelvixfuzz::LoadROIs(path);
      break;
    case 2:
      kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadImage<ColorImageType>(path, nullptr, 1, nullptr); });
      break;
    default:
      kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadImage<TensorImageType>(path, nullptr, 1, nullptr); });
  }
  return 0;
}
