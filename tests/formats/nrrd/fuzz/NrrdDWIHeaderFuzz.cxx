// libFuzzer target: the DWMRI key lines of a NRRD DWI header. The input becomes the key section of a
// fixed header with seven one-voxel channels; lines the NRRD format itself refuses (no ":=", NUL bytes,
// blank lines ending the header) are dropped, so that the gradient and b-value parsing is what is fuzzed.
#include "FuzzUtil.h"

#include "formats/itkNrrdToDWIReader.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  static const std::string path = kelvixfuzz::ScratchFile("dwi.nrrd");
  const std::string        input(reinterpret_cast<const char *>(data), size);
  std::string              keys;
  for (std::size_t start = 0; start < input.size();)
  {
    std::size_t end = input.find('\n', start);
    end = end == std::string::npos ? input.size() : end;
    const std::string line = input.substr(start, end - start);
    if (!line.empty() && line.find(":=") != std::string::npos && line.find('\0') == std::string::npos)
    {
      keys += line + "\n";
    }
    start = end + 1;
  }
  kelvixfuzz::WriteFile(path,
                        "NRRD0005\ntype: float\ndimension: 4\nsizes: 1 1 1 7\nkinds: domain domain domain list\n"
                        "encoding: raw\nendian: little\n" +
                          keys + "\n" + std::string(7 * sizeof(float), '\0'));
  kelvixfuzz::ReadOrRefuse([] {
    auto reader = itk::NrrdToDWIReader<itk::DWImages<float, 3>>::New();
    reader->SetFileName(path);
    reader->Update();
  });
  return 0;
}
