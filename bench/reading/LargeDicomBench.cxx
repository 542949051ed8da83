// Reading a 1 GiB DICOM file of 2048 frames of 512 x 512 16-bit samples (no edit of its stored bits is
// needed) through the reader program, on the DICOM row: the time, and the peak memory of the reader
// processes, memory files included (a process's resident size does not count a memory file it holds
// without mapping it), sampled while the read runs as the resident anonymous memory of each process
// below this one and the sizes of the memory files each holds open. The counter "peak GiB" is that peak;
// "workstation GiB" the memory the result holds on the workstation's side. With argument 1 the file is
// held open to be written to meanwhile: GDCM then reads a copy of it, as where no lease can be had.
#include "reading/ReadFiles.h"
#include "../../tests/testing/DicomElements.h"

#include <gdcmFile.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr unsigned Frames = 2048;

struct RemoveAtExit
{
  std::string path;
  ~RemoveAtExit()
  {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

using kelvixtest::Put;
using kelvixtest::PutShort;

// Written once per program (explicit VR little endian, 16 bits stored), removed when it ends.
const std::string &
File()
{
  static const RemoveAtExit file{ [] {
    const std::string       name = (fs::temp_directory_path() / "kelvix-bench-2048-frames.dcm").string();
    gdcm::Writer            writer;
    gdcm::DataSet &         ds = writer.GetFile().GetDataSet();
    Put(ds, 0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.7");
    Put(ds, 0x0008, 0x0018, gdcm::VR::UI, gdcm::UIDGenerator().Generate());
    Put(ds, 0x0008, 0x0060, gdcm::VR::CS, "OT");
    Put(ds, 0x0020, 0x000D, gdcm::VR::UI, "1.2.826.0.1.3680043.2.1125.7.1");
    Put(ds, 0x0020, 0x000E, gdcm::VR::UI, "1.2.826.0.1.3680043.2.1125.7.4");
    PutShort(ds, 0x0002, 1);
    Put(ds, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
    Put(ds, 0x0028, 0x0008, gdcm::VR::IS, std::to_string(Frames));
    PutShort(ds, 0x0010, 512);
    PutShort(ds, 0x0011, 512);
    PutShort(ds, 0x0100, 16);
    PutShort(ds, 0x0101, 16);
    PutShort(ds, 0x0102, 15);
    PutShort(ds, 0x0103, 0);
    const std::size_t       samples = std::size_t{ 512 } * 512 * Frames;
    std::string             pixels(samples * 2, '\0');
    for (std::size_t k = 0; k < samples; ++k)
    {
      const auto v = static_cast<std::uint16_t>(k * 2654435761u);
      pixels[2 * k] = static_cast<char>(v & 0xFF);
      pixels[2 * k + 1] = static_cast<char>(v >> 8);
    }
    gdcm::DataElement       pixelData(gdcm::Tag(0x7FE0, 0x0010));
    pixelData.SetVR(gdcm::VR::OW);
    pixelData.SetByteValue(pixels.data(), static_cast<std::uint32_t>(pixels.size()));
    ds.Insert(pixelData);
    writer.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    writer.SetFileName(name.c_str());
    if (!writer.Write())
      throw std::runtime_error("cannot write " + name);
    return name;
  }() };
  return file.path;
}

// The processes below `pid`.
std::vector<int>
Below(int pid)
{
  std::vector<int> found;
  std::ifstream    children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int child; children >> child;)
  {
    found.push_back(child);
    for (int below : Below(child))
      found.push_back(below);
  }
  return found;
}

// The resident anonymous memory of `pid` and the sizes of the memory files it holds open, in bytes.
double
MemoryOf(int pid)
{
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream     status(proc + "/status");
  double            bytes = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0)
      bytes += 1024 * std::stod(line.substr(8));
  std::error_code error;
  for (fs::directory_iterator fd(proc + "/fd", error), end; !error && fd != end; fd.increment(error))
  {
    std::error_code linkError;
    struct stat     info;
    if (fs::read_symlink(fd->path(), linkError).string().rfind("/memfd:", 0) == 0 &&
        ::stat(fd->path().c_str(), &info) == 0)
      bytes += static_cast<double>(info.st_blocks) * 512;
  }
  return bytes;
}

// The resident memory of this process, in bytes.
double
Resident()
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return 1024 * std::stod(line.substr(6));
  return 0;
}

// Argument 1: the file held open to be written to by another program meanwhile (here, this one), so that
// no lease on it can be had and GDCM reads a copy: the cost of the copy.
void
DicomRowThroughTheReader(benchmark::State & state)
{
  const std::string file = File();
  double            peak = 0, held = 0;
  const int         writer = state.range(0) ? ::open(file.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (state.range(0) && writer < 0)
    state.SkipWithError("cannot open the file to write to it");
  for (auto _ : state)
  {
    std::atomic<bool> reading{ true };
    std::thread       sampler([&] {
      while (reading)
      {
        double now = 0;
        for (int pid : Below(static_cast<int>(::getpid())))
          now += MemoryOf(pid);
        peak = std::max(peak, now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const double      before = Resident();
    const auto        volume =
      kelvix::reading::ReadImageThroughReader<ScalarImageType>(file, kelvix::reading::ImagePlugin::Row(7), 8, nullptr);
    held = Resident() - before;
    reading = false;
    sampler.join();
    benchmark::DoNotOptimize(volume->GetBufferPointer());
  }
  if (writer >= 0)
    ::close(writer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(File())));
  state.counters["peak GiB"] = peak / (1 << 30);
  state.counters["workstation GiB"] = held / (1 << 30);
}
BENCHMARK(DicomRowThroughTheReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace
