// The DWI-to-tensor road timed three ways on the same set, at 1 and 8 threads, in one run:
//   Core/Fit      read the NRRD file, fit (plain fit, one weighted pass inside the automatic mask, T2),
//                 write the tensors: the road of the dti core without denoising;
//   Dwi2tensor    MRtrix3's default `dwi2tensor` on the same set (its own file format): read, fit, write;
//   Core/Road     read, denoise, fit, FA through the dti core, as "Open and process" runs it;
//   Window/Road   "Open and process" of the main window on the same file, up to its FA map in the row.
// The set: 130 x 130 x 60 voxels of 1 baseline and 32 directions (b = 1000, Rician noise of sigma 20 on a
// baseline of 1000), written once in a scratch folder removed at exit. `dwi2tensor` is a benchmark aid
// only: without it the comparison is skipped with a message. Needs a display (run under Xvfb).
// Run: xvfb-run -a bench_frame_DWIToTensorRoadsBench --benchmark_counters_tabular=true
#include "../dti/HeadPhantom.h"

#include "dti/DWIToTensor.h"
#include "formats/itkSaveDWI.h"
#include "ShownConsole.h"
#include "frame/BralokToolConsole.h"
#include "widgets/OperationGuard.h"
#include "workspace/TensorFiles.h"

#include <FL/Fl.H>
#include <FL/Fl_Value_Input.H>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
const unsigned int Size[3] = { 130, 130, 60 };

struct Files
{
  std::string dir, nrrd, mif;
};

// The set as MRtrix's own format: a text header, then the floats with the channel varying fastest.
void
WriteMif(const itk::DWImageType * set, const std::string & file)
{
  const unsigned int n = set->GetVectorLength();
  std::ostringstream h;
  h << "mrtrix image\ndim: " << Size[0] << "," << Size[1] << "," << Size[2] << "," << n
    << "\nvox: 2,2,2,nan\nlayout: +1,+2,+3,+0\ndatatype: Float32LE\n"
    << "transform: 1,0,0,0\ntransform: 0,1,0,0\ntransform: 0,0,1,0\n";
  const auto & g = set->GetDiffusionDirections();
  const auto & b = set->GetBValues();
  for (unsigned int c = 0; c < n; ++c)
    h << "dw_scheme: " << g[c][0] << "," << g[c][1] << "," << g[c][2] << "," << b[c] << "\n";
  std::string header = h.str() + "file: . ";
  std::size_t offset = header.size() + 16;
  offset += 16 - offset % 16;
  std::string line = header + std::to_string(offset) + "\nEND\n";
  line.resize(offset, '\0');
  std::ofstream out(file, std::ios::binary);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.write(reinterpret_cast<const char *>(set->GetBufferPointer()),
            static_cast<std::streamsize>(sizeof(float) * n * set->GetLargestPossibleRegion().GetNumberOfPixels()));
}

const Files &
TheFiles()
{
  static const Files files = [] {
    std::string        pattern = (std::filesystem::temp_directory_path() / "kelvix-roads-XXXXXX").string();
    const std::string  dir = mkdtemp(&pattern[0]);
    auto               set = phantom::MakeSet(Size, phantom::Directions(32), 1, 1000.0, benchhead::Head, 20.0, 7);
    std::ostringstream quiet;
    itk::SaveDWI(set, dir + "/head", quiet);
    WriteMif(set, dir + "/head.mif");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TheFiles().dir, ec);
    });
    return Files{ dir, dir + "/head.nhdr", dir + "/head.mif" };
  }();
  return files;
}

// The filters' and the road's diagnostics are not what is timed.
struct Quiet
{
  std::streambuf * out = std::cout.rdbuf(nullptr);
  std::streambuf * err = std::cerr.rdbuf(nullptr);
  ~Quiet()
  {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
  }
};

void
SetCounters(benchmark::State & state)
{
  state.counters["threads"] = static_cast<double>(state.range(0));
  state.counters["voxels"] = double(Size[0]) * Size[1] * Size[2];
}

void
CoreFit(benchmark::State & state)
{
  const Files &                      f = TheFiles();
  const unsigned int                 threads = static_cast<unsigned int>(state.range(0));
  kelvix::dti::DWIToTensorParameters p;
  p.denoise = false;
  p.fa = false;
  Quiet quiet;
  for (auto _ : state)
  {
    auto set = kelvix::ReadNrrdDWI(f.nrrd, threads, nullptr);
    auto result = kelvix::dti::DWIToTensor(set, p, { threads, {} });
    kelvix::WriteTensorAsSymmetric(result.tensor, f.dir + "/tensor.nhdr");
  }
  SetCounters(state);
}

void
Dwi2tensor(benchmark::State & state)
{
  const Files & f = TheFiles();
  if (std::system("command -v dwi2tensor > /dev/null 2>&1") != 0)
  {
    state.SkipWithError("dwi2tensor (MRtrix3) is not installed: no comparison");
    return;
  }
  const std::string command = "dwi2tensor -quiet -force -nthreads " + std::to_string(state.range(0)) + " '" + f.mif +
                              "' '" + f.dir + "/mrtrix-tensor.mif'";
  for (auto _ : state)
  {
    if (std::system(command.c_str()) != 0)
    {
      state.SkipWithError("dwi2tensor failed");
      return;
    }
  }
  SetCounters(state);
}

void
CoreRoad(benchmark::State & state)
{
  const Files &      f = TheFiles();
  const unsigned int threads = static_cast<unsigned int>(state.range(0));
  Quiet              quiet;
  for (auto _ : state)
  {
    auto set = kelvix::ReadNrrdDWI(f.nrrd, threads, nullptr);
    benchmark::DoNotOptimize(
      kelvix::dti::DWIToTensor(set, kelvix::dti::DWIToTensorParameters{}, { threads, {} }).fa.GetPointer());
  }
  SetCounters(state);
}

void
WindowRoad(benchmark::State & state)
{
  const Files &       f = TheFiles();
  BralokToolConsole & console = benchframe::ShownConsole();
  bool                failed = false;
  kelvix::SetAlertHandler([&](const std::string &) { failed = true; });
  console.m_Threads->value(static_cast<double>(state.range(0)));
  Quiet quiet;
  for (auto _ : state)
  {
    console.currentFileName = f.nrrd;
    console.LoadNrrdDWIandProcess();
    Fl::check();
  }
  kelvix::SetAlertHandler(nullptr);
  if (failed)
    state.SkipWithError("the road raised an alert");
  SetCounters(state);
}
} // namespace

BENCHMARK(CoreFit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Dwi2tensor)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CoreRoad)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowRoad)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
