// The text files the workstation reads itself, at sizes a viewer can save: a points file of 2^20 points
// (about 30 MB), read as the viewers' "Load" reads it, and a prototypes file of as many lines, read as
// "KNN" reads it. Both are counted, then read, a megabyte at a time.
#include "formats/ClickedPointsFile.h"
#include "formats/PrototypesFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
const std::string kDir = "/tmp/kelvix_text_files_bench_" + std::to_string(::getpid()) + "_";

constexpr std::size_t kLines = std::size_t{ 1 } << 20;

// Lines as a viewer's save writes them: six significant digits, grey values within 0..255 and a few
// classes, so that the same file is a points file and a prototypes file.
const std::string &
PointsFile()
{
  static const std::string path = [] {
    const std::string p = kDir + "points.txt";
    std::ofstream     out(p, std::ios::binary);
    for (std::size_t k = 0; k < kLines; ++k)
      out << (k % 512) * 0.5 << ' ' << (k / 512 % 512) * 0.25 << ' ' << k / 262144 + 0.125 << ' '
          << (k * 37 % 25600) / 100.0 << ' ' << k % 5 << '\n';
    return p;
  }();
  return path;
}

void
ReadPointsFile(benchmark::State & state)
{
  const std::string & path = PointsFile();
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvix::ReadClickedPoints(path).newestFirst.size());
  state.counters["lines/s"] =
    benchmark::Counter(static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ReadPointsFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void
ReadPrototypesFile(benchmark::State & state)
{
  const std::string & path = PointsFile();
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvix::ReadPrototypes(path, 256).size());
  state.counters["lines/s"] =
    benchmark::Counter(static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ReadPrototypesFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Remove the fixture when the program ends.
struct Cleanup
{
  ~Cleanup() { std::remove((kDir + "points.txt").c_str()); }
} g_cleanup;
} // namespace
