// libFuzzer target: the roads that read NRRD files, attached (.nrrd) or with a detached header (.nhdr
// and the data files it names; raw, ASCII, hex or gzip data), given as files in the layout of
// kelvixfuzz::SplitInput: the first file is the one opened. Selector 0 "Open Scalar" ("Nrrd" row),
// 1 "Open Tensor" (tensor NRRD, through the registry), 2 "Open DWI" (NRRD DWI), 3 "Load ROIs".
#include "FuzzReading.h"
#include "WorkspaceRoads.h"

#include "workspace/TensorFiles.h"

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
      kelvixfuzz::OpenScalar(path, 9);
      break;
    case 1:
      kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadImage<TensorImageType>(path, nullptr, 1, nullptr); });
      break;
    case 2:
      kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadNrrdDWI(path, 1, nullptr); });
      break;
    default:
      kelvixfuzz::LoadROIs(path);
  }
  return 0;
}
