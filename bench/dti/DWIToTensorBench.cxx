// The DWI-to-tensor road of the dti core on a set the size of a common clinical one: 130 x 130 x 60
// voxels of 1 baseline and 32 directions (b = 1000, Rician noise of sigma 20 on a baseline of 1000).
// "Fit": the plain fit, one weighted pass inside the automatic mask, T2 and FA; "Road": denoising first,
// as "Open and process" runs it. At 1 and 8 threads.
// Run: bench_dti_DWIToTensorBench --benchmark_counters_tabular=true
#include "HeadPhantom.h"

#include "dti/DWIToTensor.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace
{
const unsigned int Size[3] = { 130, 130, 60 };

const itk::DWImageType *
Set()
{
  static const itk::DWImageType::Pointer set =
    phantom::MakeSet(Size, phantom::Directions(32), 1, 1000.0, benchhead::Head, 20.0, 7);
  return set;
}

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
Run(benchmark::State & state, bool denoise)
{
  Set();
  kelvix::dti::DWIToTensorParameters p;
  p.denoise = denoise;
  const kelvix::dti::DWIToTensorRun run{ static_cast<unsigned int>(state.range(0)), {} };
  Quiet                             quiet;
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvix::dti::DWIToTensor(Set(), p, run).fa.GetPointer());
  state.counters["voxels"] = double(Size[0]) * Size[1] * Size[2];
}

void
BM_Fit(benchmark::State & state)
{
  Run(state, false);
}

void
BM_Road(benchmark::State & state)
{
  Run(state, true);
}
} // namespace

BENCHMARK(BM_Fit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Road)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
