// libFuzzer target: the noise table "SNR.dat" that the Wiener filter's bias pre-pass reads from the
// working folder; the input is the file.
#include "FuzzUtil.h"

#include "filtering/itkWienerFilter.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  static const std::string path = kelvixfuzz::ScratchFile("SNR.dat");
  kelvixfuzz::WriteFile(path, kelvixfuzz::Bytes(data, size));
  using Volume = itk::Image<float, 3>;
  const auto wiener = itk::WienerFilter<Volume, Volume>::New();
  kelvixfuzz::ReadOrRefuse([&] { wiener->ReadSNRTable(path); });
  return 0;
}
