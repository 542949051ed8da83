// libFuzzer target: "Open raw...", a raw file read with the geometry typed in the raw window. The
// input's first five bytes are that window's values: the "Pixel Type:" row (the digits '1' to '6'
// pick UCHAR, CHAR, USHORT, SHORT, FLOAT, DOUBLE; any byte picks one), the "Byte Order:" row ('1'
// little endian, anything else big endian) and the dimensions x, y, z (one byte each); the rest is the
// file, whose voxels are read from its end.
#include "FuzzReading.h"
#include "WorkspaceRoads.h"

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  kelvixfuzz::Quiet();
  kelvixfuzz::ReadAsTheReaderProgramDoes();
  if (size < 5)
    return 0;
  kelvix::RawParameters raw;
  raw.componentType = *kelvix::RawComponentTypeOfRow(1 + static_cast<unsigned char>(data[0] - '1') % 6);
  raw.byteOrderRow = data[1] == '1' ? 1 : 2;
  for (unsigned int i = 0; i < 3; ++i)
    raw.dimensions[i] = data[2 + i];
  kelvixfuzz::ScratchFolder::Clear();
  const std::string path = kelvixfuzz::ScratchFile("volume.raw");
  kelvixfuzz::WriteFile(path, kelvixfuzz::Bytes(data + 5, size - 5));
  kelvixfuzz::ReadOrRefuse([&] { kelvix::ReadImage<ScalarImageType>(path, kelvix::MakeRawImageIO(raw), 1, nullptr); });
  return 0;
}
