// The volume operations of the segmentation panel at their panel defaults.
// - k-NN on a 256^3 volume of speckled grey values, 20 prototypes, k 5, at 1, 4 and 8 work units.
// - Threshold and Otsu on the same volume.
// - The threshold level set on the first slice (a bright disc) at 256^2 and 512^2, 100 iterations;
//   the toolkit's sparse-field solver runs on its default worker threads.
// Run: bench_segmentation_SegmentationOperationsBench --benchmark_counters_tabular=true
#include "QuietOutput.h"

#include "segmentation/SegmentationOperations.h"

#include <benchmark/benchmark.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiThreaderBase.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

namespace
{
using ImageType = SegmentationOperations::ImageType;

// Built once as a function-local static. The fixed seed gives every run the same volume.
ImageType *
Speckle256()
{
  static ImageType::Pointer image = [] {
    auto v = ImageType::New();
    v->SetRegions(ImageType::SizeType{ { 256, 256, 256 } });
    v->Allocate();
    std::mt19937                          rng(1);
    // The lower bound keeps u above 0, so the log stays finite.
    std::uniform_real_distribution<float> u(1e-6f, 1.0f);
    float *                               p = v->GetBufferPointer();
    const std::size_t                     n = v->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < n; ++i)
    {
      // i / 256 / 256 is the z index. Slices 0–127 get 60 and the rest get 150.
      const float mean = (i / 256 / 256) < 128 ? 60.0f : 150.0f;
      // This is a Rayleigh draw with scale 0.8 × mean, clamped to 255. For example, with u =
      // e^-0.5 the root is 1, giving 48 in the lower half.
      p[i] = std::min(255.0f, mean * 0.8f * std::sqrt(-2.0f * std::log(u(rng))));
    }
    return v;
  }();
  return image;
}

using segbench::Quiet;

void
Threads(int threads)
{
  // The thread count is a global setting, so it also applies to every filter created afterwards,
  // including those in later benchmarks.
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
}

void
BM_Knn(benchmark::State & state)
{
  const int threads = static_cast<int>(state.range(0));
  Threads(threads);
  {
    std::ofstream f("bench_prototypes.txt");
    for (int i = 0; i < 20; ++i)
      f << "0 0 0 " << (i * 13) % 256 << ' ' << i % 4 << '\n';
  }
  ImageType * volume = Speckle256();
  for (auto _ : state)
  {
    Quiet quiet;
    benchmark::DoNotOptimize(SegmentationOperations::KnnFilter(volume, "bench_prototypes.txt", 5, threads));
  }
  state.counters["ns/voxel"] =
    benchmark::Counter(256.0 * 256 * 256, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Knn)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_Threshold(benchmark::State & state)
{
  const int threads = static_cast<int>(state.range(0));
  Threads(threads);
  ImageType * volume = Speckle256();
  for (auto _ : state)
    benchmark::DoNotOptimize(SegmentationOperations::ThresholdFilter(volume, 200, 50, threads));
}
BENCHMARK(BM_Threshold)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_Otsu(benchmark::State & state)
{
  const int threads = static_cast<int>(state.range(0));
  Threads(threads);
  ImageType * volume = Speckle256();
  for (auto _ : state)
    benchmark::DoNotOptimize(SegmentationOperations::OtsuThresholdFilter(volume, 255, threads));
}
BENCHMARK(BM_Otsu)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_ThresholdLevelSet(benchmark::State & state)
{
  // The level set always runs with 8 threads, whatever the argument.
  Threads(8);
  const unsigned n = static_cast<unsigned>(state.range(0));
  auto           volume = ImageType::New();
  volume->SetRegions(ImageType::SizeType{ { n, n, 1 } });
  volume->Allocate();
  itk::ImageRegionIteratorWithIndex<ImageType> it(volume, volume->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    it.Set(std::hypot(it.GetIndex()[0] - n / 2.0, it.GetIndex()[1] - n / 2.0) < n / 3.0 ? 80.0f : 160.0f);
  SegmentationOperations::LevelSetParameters p; // the panel's defaults: thresholds 0..100, 100 iterations
  // The seed sits at the disc's centre.
  p.CenterX = n / 2;
  p.CenterY = n / 2;
  for (auto _ : state)
  {
    Quiet quiet;
    benchmark::DoNotOptimize(SegmentationOperations::ThresholdLevelSetSegmentation(volume, p));
  }
}
BENCHMARK(BM_ThresholdLevelSet)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
