// libFuzzer target: the roads that read DICOM files, given as the files of one folder in the layout
// of kelvixfuzz::SplitInput. Selector 0 "Open Scalar" ("DICOM" row, the first file), 1 "Open Scalar"
// ("DICOM Series": the folder's first series), 2 "Open DWI" (the DICOM DWI folder of the first file).
#include "FuzzReading.h"
#include "WorkspaceRoads.h"

#include "workspace/TensorFiles.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  kelvixfuzz::ReadAsTheReaderProgramDoes();
  const kelvixfuzz::WrittenInput input = kelvixfuzz::WriteSplitInput(data, size, 3);
  const std::string &            path = input.paths.front();
  if (input.selector == 0)
    kelvixfuzz::OpenScalar(path, 7);
  else if (input.selector == 1)
    kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadFirstDicomSeries(kelvix::DirectoryPart(path), 1, nullptr); });
  else
    kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadDicomDWI(kelvix::DicomFolderOf(path), 1, nullptr); });
  return 0;
}
