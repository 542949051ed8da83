// Reading a 1 GiB NRRD file of raw floats (1024 x 1024 x 256), read again after its description: its
// values by the toolkit's plug-in, which hands Teem the volume's buffer and lets it free a buffer of
// another size, and as the roads now read them (NrrdChannelReader::ReadAsDescribed: Teem's own read of
// the file into the buffer only at the size described), each into a buffer set aside once; and the
// whole road in place and through the reader program, where the counter "workstation GiB" is the memory
// the result holds on the workstation's side (one copy of the volume: the reader's pages, handed over).
#include "reading/ReadFiles.h"

#include "formats/itkNrrdChannelReader.h"
#include "workspace/ImageFiles.h"

#include <itkImageFileWriter.h>
#include <itkNrrdImageIO.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
constexpr unsigned int X = 1024, Y = 1024, Z = 256;
constexpr std::size_t  Bytes = std::size_t{ X } * Y * Z * sizeof(float);

struct RemoveAtExit
{
  std::string path;
  ~RemoveAtExit()
  {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// Written once per program, removed when it ends.
const std::string &
File()
{
  static const RemoveAtExit file{ [] {
    const std::string       name = (std::filesystem::temp_directory_path() / "kelvix-bench-large.nrrd").string();
    auto                    image = ScalarImageType::New();
    image->SetRegions(itk::Size<3>{ { X, Y, Z } });
    image->Allocate();
    float *                 p = image->GetBufferPointer();
    for (std::size_t k = 0; k < std::size_t{ X } * Y * Z; ++k)
      p[k] = static_cast<float>((k * 2654435761u) % 4096u);
    auto                    writer = itk::ImageFileWriter<ScalarImageType>::New();
    writer->SetInput(image);
    writer->SetImageIO(itk::NrrdImageIO::New());
    writer->SetFileName(name);
    writer->Update();
    return name;
  }() };
  return file.path;
}

// The memory this process holds (its resident set), in bytes.
double
Resident()
{
  std::ifstream status("/proc/self/status");
  std::string   key;
  double        kilobytes = 0;
  while (status >> key)
  {
    if (key == "VmRSS:")
    {
      status >> kilobytes;
      break;
    }
    status.ignore(1 << 16, '\n');
  }
  return kilobytes * 1024;
}

// The values step alone, into a buffer set aside once: `read` reads the file `io` has described.
template<typename TRead>
void
Values(benchmark::State & state, TRead read)
{
  const std::string file = File();
  auto              io = itk::NrrdImageIO::New();
  io->SetFileName(file);
  io->ReadImageInformation();
  const std::unique_ptr<char[]> buffer(new char[Bytes]);
  for (auto _ : state)
  {
    read(*io, buffer.get());
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes));
}

void
ValuesByThePlugIn(benchmark::State & state)
{
  Values(state, [](itk::NrrdImageIO & io, void * buffer) { io.Read(buffer); });
}
BENCHMARK(ValuesByThePlugIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void
ValuesAsDescribed(benchmark::State & state)
{
  Values(state, [](itk::NrrdImageIO & io, void * buffer) {
    std::string error;
    if (itk::NrrdChannelReader::ReadAsDescribed(
          io.GetFileName(), buffer, itk::NrrdChannelReader::Shape::Of(io), error) !=
        itk::NrrdChannelReader::Result::Read)
      throw std::runtime_error(error);
  });
}
BENCHMARK(ValuesAsDescribed)->Unit(benchmark::kMillisecond)->UseRealTime();

void
RoadInPlace(benchmark::State & state)
{
  const std::string file = File();
  const auto        road = kelvix::ScalarFormatReaderOfRow(9);
  for (auto _ : state)
    benchmark::DoNotOptimize(
      kelvix::ReadImage<ScalarImageType>(file, road.io, 8, nullptr, road.formatName)->GetBufferPointer());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes));
}
BENCHMARK(RoadInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

void
RoadThroughTheReader(benchmark::State & state)
{
  const std::string file = File();
  double            held = 0;
  for (auto _ : state)
  {
    const double before = Resident();
    const auto   volume =
      kelvix::reading::ReadImageThroughReader<ScalarImageType>(file, kelvix::reading::ImagePlugin::Row(9), 8, nullptr);
    held = Resident() - before;
    benchmark::DoNotOptimize(volume->GetBufferPointer());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes));
  state.counters["workstation GiB"] = held / (1 << 30);
}
BENCHMARK(RoadThroughTheReader)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
