// The "Open and process" road of the DWI window, stage by stage, through the DTI controller's own code
// (the window is blocked for its whole length): read the NRRD file, denoise, fit the tensors inside the
// automatic mask with the T2 volume, and the FA map; then the whole road. A synthetic 128 x 128 x 60
// head of 1 baseline and 30 directions (b = 1000, Rician noise of sigma 20 on a baseline of 1000), at
// 1 and 8 threads (the "Threads" value).
// Run: bench_gui_DWIRoadBench --benchmark_counters_tabular=true
#include "../dti/HeadPhantom.h"

#include "formats/itkSaveDWI.h"
#include "gui/TensorConsole.h"
#include "widgets/UserInterfaceThread.h"
#include "workspace/TensorFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace
{
// The head written once as a NRRD pair in a scratch folder, removed at exit.
const std::string &
File()
{
  static const std::string file = [] {
    std::string        pattern = (std::filesystem::temp_directory_path() / "kelvix-road-XXXXXX").string();
    const std::string  dir = mkdtemp(&pattern[0]);
    auto               set = benchhead::MakeHeadSet();
    std::ostringstream quiet;
    itk::SaveDWI(set, dir + "/head", quiet);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(File()).parent_path(), ec);
    });
    return dir + "/head.nhdr";
  }();
  return file;
}

// The DTI controller as the main window builds it, never shown, with the "Threads" value.
TensorConsole &
Console(int threads)
{
  static TensorConsole console(5, 388, 400, 347);
  console.SetThreads(threads);
  return console;
}

// The filters' diagnostics (directions, noise level) are not what is timed.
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

DWImagesType::Pointer
Read(unsigned int threads)
{
  return kelvix::ReadNrrdDWI(File(), threads, nullptr);
}

void
BM_RoadRead(benchmark::State & state)
{
  File();
  for (auto _ : state)
    benchmark::DoNotOptimize(Read(state.range(0)).GetPointer());
}

void
BM_RoadDenoise(benchmark::State & state)
{
  const DWImagesType::Pointer set = Read(8);
  TensorConsole &             dti = Console(state.range(0));
  Quiet                       quiet;
  for (auto _ : state)
  {
    DWImagesType::Pointer s = set;
    dti.FilterDWI(s);
    benchmark::DoNotOptimize(s.GetPointer());
  }
  state.counters["sigma"] = dti.lastNoiseSigma;
}

void
BM_RoadFit(benchmark::State & state)
{
  DWImagesType::Pointer set = Read(8);
  TensorConsole &       dti = Console(8);
  {
    Quiet quiet;
    dti.FilterDWI(set);
  }
  Console(state.range(0));
  Quiet quiet;
  for (auto _ : state)
  {
    TensorImageType::Pointer tensor;
    ScalarImageType::Pointer t2;
    dti.EstimateTensor(set, tensor, t2, true);
    benchmark::DoNotOptimize(tensor.GetPointer());
  }
}

void
BM_RoadMaps(benchmark::State & state)
{
  DWImagesType::Pointer    set = Read(8);
  TensorImageType::Pointer tensor;
  {
    Quiet                    quiet;
    ScalarImageType::Pointer t2;
    Console(8).EstimateTensor(set, tensor, t2, true);
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvix::ComputeFA(tensor, state.range(0)).GetPointer());
}

void
BM_RoadWhole(benchmark::State & state)
{
  File();
  TensorConsole & dti = Console(state.range(0));
  Quiet           quiet;
  for (auto _ : state)
  {
    DWImagesType::Pointer set = Read(state.range(0));
    dti.FilterDWI(set);
    TensorImageType::Pointer tensor;
    ScalarImageType::Pointer t2;
    dti.EstimateTensor(set, tensor, t2, true);
    benchmark::DoNotOptimize(kelvix::ComputeFA(tensor, state.range(0)).GetPointer());
  }
}
} // namespace

BENCHMARK(BM_RoadRead)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoadDenoise)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoadFit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoadMaps)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoadWhole)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
