// Seconds per iteration, nanoseconds per voxel and iteration, and peak memory of the system's own
// filters (SRAD, DPAD with its two solvers, TAD, Wiener) on 128^3 and 256^3 float volumes at 1 and
// 8 threads, beside the toolkit's gradient and curvature anisotropic diffusion at equal iterations.
// Run: bench_filtering_FilteringBench --benchmark_counters_tabular=true
//
// Threads: the system's composite filters hand no thread count to their inner filters, which take
// the toolkit's global default; each run therefore sets that default (and the work units of the
// filter it creates) to the thread count. "checksum" folds the output's bits: equal for 1 and 8
// threads when the result does not depend on the split.
#include "filtering/itkASRFilter.h"
#include "filtering/itkDPADFilter.h"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkWienerFilter.h"

#include "itkCurvatureAnisotropicDiffusionImageFilter.h"
#include "itkGradientAnisotropicDiffusionImageFilter.h"
#include "itkMultiThreaderBase.h"
#include "itkThreadPool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>

namespace
{
using Volume = itk::Image<float, 3>;

// Two regions of 40 and 80 with Gaussian noise of 4 across a plane: positive values (SRAD takes
// their exponential), one edge, flat noise elsewhere. One volume per size, made once.
const Volume *
Phantom(unsigned int n)
{
  static std::map<unsigned int, Volume::Pointer> volumes;
  auto &                                         volume = volumes[n];
  if (volume.IsNull())
  {
    volume = Volume::New();
    volume->SetRegions(Volume::SizeType{ { n, n, n } });
    volume->Allocate();
    std::mt19937                    generator(7);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    float *                         p = volume->GetBufferPointer();
    for (std::size_t i = 0; i < volume->GetPixelContainer()->Size(); ++i)
    {
      p[i] = ((i % n) < n / 2 ? 40.0f : 80.0f) + noise(generator);
    }
  }
  return volume;
}

// A memory figure of the process from /proc/self/status, in MB: "VmRSS:" resident now, "VmHWM:"
// the peak since the last reset (the kernel's high-water mark).
double
StatusMB(const std::string & key)
{
  std::ifstream status("/proc/self/status");
  std::string   line;
  while (std::getline(status, line))
  {
    if (line.rfind(key, 0) == 0)
    {
      return std::stod(line.substr(key.size())) / 1024.0;
    }
  }
  return 0.0;
}

void
ResetPeak()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

double
Checksum(const Volume * image)
{
  std::uint64_t hash = 1469598103934665603ull;
  const auto *  bytes = reinterpret_cast<const unsigned char *>(image->GetBufferPointer());
  for (std::size_t i = 0; i < image->GetPixelContainer()->Size() * sizeof(float); ++i)
  {
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return static_cast<double>(hash & ((1ull << 52) - 1));
}

// Times `make(threads)->Update()` once per benchmark iteration.
template<typename TMake>
void
Run(benchmark::State & state, unsigned int iterations, TMake make)
{
  const auto   n = static_cast<unsigned int>(state.range(0));
  const auto   threads = static_cast<unsigned int>(state.range(1));
  const double voxels = double(n) * n * n;
  const auto   saved = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  // The toolkit's pool keeps the size it was created with; a first run at 1 thread would leave it
  // with one worker for the rest of the program.
  auto pool = itk::ThreadPool::GetInstance();
  if (pool->GetMaximumNumberOfThreads() < threads)
  {
    pool->AddThreads(threads - pool->GetMaximumNumberOfThreads());
  }
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
  const Volume * input = Phantom(n);
  double         seconds = 0.0, checksum = 0.0, peak = 0.0, extra = 0.0;
  for (auto _ : state)
  {
    auto filter = make(input, iterations);
    filter->SetNumberOfWorkUnits(threads);
    const double before = StatusMB("VmRSS:");
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    filter->Update();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    peak = StatusMB("VmHWM:");
    extra = peak - before;
    checksum = Checksum(filter->GetOutput());
  }
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(saved);
  const double perIteration = seconds / state.iterations() / iterations;
  state.counters["s_per_iter"] = perIteration;
  state.counters["ns_per_voxel_iter"] = perIteration / voxels * 1e9;
  state.counters["peak_RSS_MB"] = peak;
  state.counters["filter_RSS_MB"] = extra;
  state.counters["checksum"] = checksum;
}

void
SRAD(benchmark::State & state)
{
  Run(state, 4, [](const Volume * input, unsigned int iterations) {
    auto filter = itk::SRADFilter<Volume, Volume>::New();
    filter->SetInput(input);
    filter->SetIter(iterations);
    filter->SetTimeStep(0.05f);
    filter->SetExpConstant(25.0f);
    filter->SetBeta(0.02f);
    return filter;
  });
}

template<bool AOS>
void
DPAD(benchmark::State & state)
{
  Run(state, 4, [](const Volume * input, unsigned int iterations) {
    auto filter = itk::DPADFilter<Volume, Volume>::New();
    filter->SetInput(input);
    filter->SetIter(iterations);
    filter->SetTimeStep(0.05f);
    filter->SetUseAOS(AOS);
    return filter;
  });
}

void
TAD(benchmark::State & state)
{
  Run(state, 4, [](const Volume * input, unsigned int iterations) {
    auto filter = itk::ASRFilter<Volume, Volume>::New();
    filter->SetInput(input);
    filter->SetIter(iterations);
    filter->SetTimeStep(1.0f);
    filter->SetSigma(2.0f);
    filter->SetDifference(1.41f);
    filter->SetBeta(0.01f);
    return filter;
  });
}

void
Wiener(benchmark::State & state)
{
  std::cout.setstate(std::ios::failbit); // the passes' "noiseVariance" lines
  Run(state, 2, [](const Volume * input, unsigned int iterations) {
    auto filter = itk::WienerFilter<Volume, Volume>::New();
    filter->SetInput(input);
    filter->Setiterations(iterations);
    filter->Setlambda(1.0f);
    filter->Setopcion(1);
    return filter;
  });
  std::cout.clear();
}

// The toolkit's gradient or curvature anisotropic diffusion, with the same settings.
template<template<typename, typename> class TFilter>
void
ToolkitDiffusion(benchmark::State & state)
{
  Run(state, 4, [](const Volume * input, unsigned int iterations) {
    auto filter = TFilter<Volume, Volume>::New();
    filter->SetInput(input);
    filter->SetNumberOfIterations(iterations);
    filter->SetTimeStep(0.0625);
    filter->SetConductanceParameter(1.0);
    filter->UseImageSpacingOff();
    return filter;
  });
}

void
Sizes(benchmark::internal::Benchmark * b)
{
  for (int n : { 128, 256 })
  {
    for (int threads : { 1, 8 })
    {
      b->Args({ n, threads });
    }
  }
  b->ArgNames({ "n", "threads" })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK(SRAD)->Apply(Sizes);
BENCHMARK_TEMPLATE(DPAD, true)->Name("DPAD_AOS")->Apply(Sizes);
BENCHMARK_TEMPLATE(DPAD, false)->Name("DPAD_explicit")->Apply(Sizes);
BENCHMARK(TAD)->Apply(Sizes);
BENCHMARK(Wiener)->Apply(Sizes);
BENCHMARK_TEMPLATE(ToolkitDiffusion, itk::GradientAnisotropicDiffusionImageFilter)
  ->Name("ToolkitGradientDiffusion")
  ->Apply(Sizes);
BENCHMARK_TEMPLATE(ToolkitDiffusion, itk::CurvatureAnisotropicDiffusionImageFilter)
  ->Name("ToolkitCurvatureDiffusion")
  ->Apply(Sizes);
