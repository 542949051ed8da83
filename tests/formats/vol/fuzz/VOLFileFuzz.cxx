// libFuzzer target: the Kretz VOL item list (the input follows the 16-byte identifier).
#include "FuzzUtil.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkVOLImageIO.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  // Created once per process; every input overwrites the same file.
  static const std::string path = kelvixfuzz::ScratchFile("vol");
  // Prepending the fixed identifier sends each mutation straight into the item list instead of
  // failing at the identifier check.
  kelvixfuzz::WriteFile(path,
                        std::string("KRETZFILE 1.0   ", 16) + std::string(reinterpret_cast<const char *>(data), size));
  kelvixfuzz::ReadOrRefuse([] {
    auto reader = itk::KelvixImageFileReader<itk::Image<float, 3>>::New();
    reader->SetImageIO(itk::VOLImageIO::New());
    reader->SetFileName(path);
    reader->Update();
  });
  return 0;
}
