// Timings of the tractography core on a brain-like 128 x 128 x 60 tensor volume of 2 mm voxels
// (step 0.98 mm, FA threshold 0.15, largest turn 60 degrees), and a side-by-side run of MRtrix3's
// deterministic tensor tracker (tckgen -algorithm Tensor_Det -rk4) on the same seed voxels, when
// tckgen is installed (Debian package mrtrix3; used here only as a reference).
//
// Run: bench_tractography_TractographyBench --benchmark_counters_tabular=true
// The comparison table is printed at the end.
#include "BrainPhantom.h"

#include "tractography/SeededTractography.h"
#include "tractography/WholeVolumeTractography.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using kelvix::TensorImageType;

// Shared by every Kelvix run and by the tckgen command line, so both trackers use the same step
// (mm), FA cutoff and largest turn (degrees).
constexpr float Step = 0.98f, FaThreshold = 0.15f, Angle = 60.0f;

// The thread count is passed through unchanged, including the 0 that BM_SelectAnd50k uses.
kelvix::TractographyParameters
Parameters(unsigned int threads)
{
  kelvix::TractographyParameters p;
  p.StepLength = Step;
  p.FaThreshold = FaThreshold;
  p.CurvatureThreshold = Angle;
  p.NumberOfThreads = threads;
  return p;
}

// The phantom is built on the first call and kept alive by the function-local static pointer for
// the rest of the program, so every benchmark tracks the same volume without rebuilding it.
const TensorImageType *
Brain()
{
  static TensorImageType::Pointer brain = brain::Make();
  return brain;
}

// Diagnostics of the core go to standard output; keep the benchmark's table readable.
struct Quiet
{
  // Swapping in a null buffer makes every write to std::cout set badbit and drop the text; the
  // destructor puts the old buffer back, and rdbuf(old) also clears the stream state, so output
  // works again after the benchmark.
  std::streambuf * old = std::cout.rdbuf(nullptr);
  ~Quiet() { std::cout.rdbuf(old); }
};

using benchmark::Counter;

void
BM_WholeVolume(benchmark::State & state)
{
  // Comes from the Arg(1) and Arg(8) registrations.
  const auto threads = static_cast<unsigned int>(state.range(0));
  Quiet      quiet;
  // Each iteration overwrites these, so the counters report the figures of the last run.
  double     seeds = 0, steps = 0, fibres = 0, traces = 0, bytes = 0;
  for (auto _ : state)
  {
    // A fresh Compute each iteration, so the whole tracking pass is inside the timed loop.
    auto result = kelvix::WholeVolumeTractography::Compute(Brain(), Parameters(threads));
    bytes = result->GetFilter()->GetFiberBytes();
    seeds = result->GetFilter()->GetNumberOfSeeds();
    traces = result->GetFilter()->GetNumberOfTraces();
    steps = result->GetFilter()->GetNumberOfSteps();
    fibres = result->GetFibers().size();
  }
  // An iteration-invariant rate multiplies by the iteration count and divides by the elapsed time,
  // which gives seeds per run over seconds per run; for example, 100000 seeds at 0.5 s per run
  // gives 200000 seeds/s.
  state.counters["seeds/s"] = Counter(seeds, Counter::kIsIterationInvariantRate);
  state.counters["seeds/s/thread"] = Counter(seeds / threads, Counter::kIsIterationInvariantRate);
  state.counters["RK4 steps/s"] = Counter(steps, Counter::kIsIterationInvariantRate);
  state.counters["steps/s/thread"] = Counter(steps / threads, Counter::kIsIterationInvariantRate);
  state.counters["seeds"] = seeds;
  state.counters["traces"] = traces; // with several threads, streamlines traced ahead count too
  state.counters["fibres"] = fibres;
  // Dividing by 1048576 (2^20) gives MiB.
  state.counters["fibre MB"] = bytes / 1048576.0; // as the run's memory budget counts them
}
BENCHMARK(BM_WholeVolume)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 10 x 10 x 10 region on one of the corticospinal columns.
void
BM_Seeded1000(benchmark::State & state)
{
  const auto threads = static_cast<unsigned int>(state.range(0));
  auto       overlay = phantom::Labels(Brain());
  // The bounds are inclusive: x 35..44, y 65..74 and z 20..29 are 10 voxels each, 1000 seeds of
  // label 1.
  phantom::Paint(overlay, 35, 44, 65, 74, 20, 29, 1);
  Quiet  quiet;
  double fibres = 0;
  for (auto _ : state)
  {
    const auto r = kelvix::RungeKuttaTractography(Brain(), overlay, Parameters(threads), kelvix::FiberColorFA);
    fibres = r.NumberOfFibers;
  }
  // Fixed at the 1000 painted voxels; it must follow any change to the Paint box above.
  state.counters["seeds/s"] = Counter(1000, Counter::kIsIterationInvariantRate);
  state.counters["fibres"] = fibres;
}
BENCHMARK(BM_Seeded1000)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows along x cut every 16 voxels by isotropic planes: 128 x 50 rows x 8 segments = 51,200
// fibres, each running from region 1 (its second voxel) to region 2 (its fourteenth).
void
BM_SelectAnd50k(benchmark::State & state)
{
  // A static, so the synthetic volume, labels and tracking result are built once even though the
  // benchmark library calls this function more than once. Planes x = 0, 16, …, 112 are isotropic,
  // which leaves 8 fibre segments along x.
  static auto tensors = phantom::Volume(
    128, 128, 50, [](long x, long, long) { return (x % 16 == 0) ? phantom::Isotropic() : phantom::Fibre(1, 0, 0); });
  static auto overlay = [] {
    auto labels = phantom::Labels(tensors);
    for (long k = 0; k < 8; ++k)
    {
      // Segment k lies between the planes at x = 16k and 16k + 16, so label 1 at 16k + 2 and label
      // 2 at 16k + 14 both fall inside it.
      phantom::Paint(labels, 16 * k + 2, 16 * k + 2, 0, 127, 0, 49, 1);
      phantom::Paint(labels, 16 * k + 14, 16 * k + 14, 0, 127, 0, 49, 2);
    }
    return labels;
  }();
  Quiet       quiet;
  // Tracking runs once, outside the timed loop, so only the selection is measured.
  static auto result = kelvix::WholeVolumeTractography::Compute(tensors, Parameters(0));
  double      selected = 0;
  for (auto _ : state)
  {
    const auto s = kelvix::SelectFiberTractsConnection(*result, tensors, overlay, 1, 2, { 3 }, kelvix::FiberColorFA);
    selected = s.NumberOfFibers;
  }
  state.counters["fibres in the result"] = static_cast<double>(result->GetFibers().size());
  state.counters["fibres selected"] = selected;
}
BENCHMARK(BM_SelectAnd50k)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Side by side with MRtrix3 on a lattice of seed voxels -------------------------------------

// Seeds: every third voxel along each axis whose FA reaches the threshold.
const std::vector<itk::Index<3>> &
LatticeSeeds()
{
  // Built once. With a step of 3, x and y take 43 values (0..126) and z takes 20 (0..57), which
  // gives at most 36980 candidates before the FA test.
  static const std::vector<itk::Index<3>> seeds = [] {
    std::vector<itk::Index<3>> s;
    for (long z = 0; z < brain::NZ; z += 3)
      for (long y = 0; y < brain::NY; y += 3)
        for (long x = 0; x < brain::NX; x += 3)
          if (kelvix::FiberFA(Brain()->GetPixel({ { x, y, z } })) >= FaThreshold)
            s.push_back({ { x, y, z } });
    return s;
  }();
  return seeds;
}

struct Row
{
  double seconds = 0, seeds = 0, fibres = 0, meanLength = 0;
};
// PrintComparison splits each key at its first space to recover the thread count. std::map orders
// the keys, so the Kelvix rows print before the MRtrix3 rows.
std::map<std::string, Row> table; // "<tracker> <threads>" -> figures

void
BM_LatticeKelvix(benchmark::State & state)
{
  const auto   threads = static_cast<unsigned int>(state.range(0));
  const auto & seeds = LatticeSeeds();
  Row          row;
  for (auto _ : state)
  {
    // This timer covers TrackFibers alone, not the length loop below, so the comparison table
    // holds pure tracking time from the last iteration.
    const auto start = std::chrono::steady_clock::now();
    const auto fibres = kelvix::TrackFibers(Brain(), seeds, Parameters(threads));
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double count = 0, length = 0;
    for (const auto & f : fibres)
    {
      // A fibre of fewer than two points has no segment, so the mean length is taken only over
      // fibres with at least one step.
      if (f.size() < 2)
        continue;
      ++count;
      for (std::size_t j = 1; j < f.size(); ++j)
        length += f[j].EuclideanDistanceTo(f[j - 1]);
    }
    row.fibres = count;
    row.meanLength = length / count;
  }
  row.seeds = static_cast<double>(seeds.size());
  // Written after the loop, so the table keeps the last iteration's figures.
  table["Kelvix " + std::to_string(threads)] = row;
  state.counters["seeds/s"] = Counter(row.seeds, Counter::kIsIterationInvariantRate);
  state.counters["seeds/s/thread"] = Counter(row.seeds / threads, Counter::kIsIterationInvariantRate);
  state.counters["fibres"] = row.fibres;
  state.counters["mean length mm"] = row.meanLength;
}
BENCHMARK(BM_LatticeKelvix)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// MRtrix image files: a header of "key: value" lines, then the voxels (x fastest).
void
WriteMif(const fs::path &                 path,
         const std::vector<long> &        dims,
         const std::string &              datatype,
         const std::vector<std::string> & extra,
         const void *                     data,
         std::size_t                      bytes)
{
  std::ostringstream h;
  h << "mrtrix image\ndim: ";
  for (std::size_t i = 0; i < dims.size(); ++i)
    h << (i ? "," : "") << dims[i];
  // The fourth axis (volumes) gets a voxel size of 1.
  h << "\nvox: " << brain::Spacing << "," << brain::Spacing << "," << brain::Spacing << (dims.size() > 3 ? ",1" : "");
  // The layout +0,+1,+2,+3 declares x fastest, then y, z and volume, which matches the index v +
  // n·volume used when the data is filled.
  h << "\nlayout: +0,+1,+2" << (dims.size() > 3 ? ",+3" : "") << "\ndatatype: " << datatype;
  // Voxel (i, j, k) lies at 2 (i, j, k) mm, as in the workstation's bundles (origin 0).
  h << "\ntransform: 1,0,0,0\ntransform: 0,1,0,0\ntransform: 0,0,1,0\n";
  for (const auto & line : extra)
    h << line << "\n";
  std::string       header = h.str();
  // The extra 32 bytes leave room for the "file: . N\nEND\n" line appended next, and the result is
  // rounded to a multiple of 16 above that. For example, a 300-byte header gives ((332)/16 + 1)·16
  // = 336, and the appended line brings it to 316.
  const std::size_t offset = ((header.size() + 32) / 16 + 1) * 16;
  header += "file: . " + std::to_string(offset) + "\nEND\n";
  // Pads with NULs up to the offset, so the voxel data written next starts exactly where the
  // header's file line says. The offset always exceeds the appended header, so nothing is cut off.
  header.resize(offset, '\0');
  std::ofstream out(path, std::ios::binary);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(bytes));
}

fs::path
MRtrixFolder()
{
  static const fs::path folder = [] {
    // Built once per program; main removes this same folder after the runs.
    const fs::path dir = fs::temp_directory_path() / "kelvix_tractography_bench";
    fs::create_directories(dir);
    // DWI: one b = 0 image and 30 directions at b = 1000 s/mm^2, noise free, S0 = 1000.
    const long                         n = brain::NX * brain::NY * brain::NZ;
    const unsigned int                 directions = 30;
    std::vector<float>                 dwi(static_cast<std::size_t>(n) * (directions + 1));
    // The first volume is the b = 0 image; its direction has no effect.
    std::vector<std::string>           scheme{ "dw_scheme: 0,0,1,0" };
    std::vector<std::array<double, 3>> g;
    // The golden angle π(3 − √5), about 2.4 rad. With z stepping from 1 − 0.5/30 down to 1 −
    // 29.5/30 and r = √(1 − z²), this gives 30 unit vectors spread over the upper hemisphere.
    const double                       golden = M_PI * (3.0 - std::sqrt(5.0));
    for (unsigned int i = 0; i < directions; ++i)
    {
      const double z = 1.0 - (i + 0.5) / directions, r = std::sqrt(1.0 - z * z);
      g.push_back({ r * std::cos(golden * i), r * std::sin(golden * i), z });
      std::ostringstream line;
      line.precision(9);
      line << "dw_scheme: " << g.back()[0] << "," << g.back()[1] << "," << g.back()[2] << ",1000";
      scheme.push_back(line.str());
    }
    const auto * t = Brain()->GetBufferPointer();
    for (long v = 0; v < n; ++v)
    {
      const auto & D = t[v];
      dwi[static_cast<std::size_t>(v)] = 1000.0f;
      for (unsigned int i = 0; i < directions; ++i)
      {
        const auto & u = g[i];
        // The quadratic form uᵀDu, with D stored as xx, xy, xz, yy, yz, zz; the off-diagonal terms
        // appear twice, hence the factor 2.
        const double q = D[0] * u[0] * u[0] + D[3] * u[1] * u[1] + D[5] * u[2] * u[2] +
                         2.0 * (D[1] * u[0] * u[1] + D[2] * u[0] * u[2] + D[4] * u[1] * u[2]);
        // Noise-free signal S0·exp(−b·uᵀDu) with S0 = 1000 and b = 1000, placed in volume i + 1.
        dwi[static_cast<std::size_t>(v + n * (i + 1))] = static_cast<float>(1000.0 * std::exp(-1000.0 * q));
      }
    }
    WriteMif(dir / "dwi.mif",
             { brain::NX, brain::NY, brain::NZ, directions + 1 },
             "Float32LE",
             scheme,
             dwi.data(),
             dwi.size() * sizeof(float));
    std::vector<unsigned char> mask(static_cast<std::size_t>(n), 0), one(static_cast<std::size_t>(n), 0);
    for (const auto & s : LatticeSeeds())
      mask[static_cast<std::size_t>(s[0] + brain::NX * (s[1] + brain::NY * s[2]))] = 1;
    const auto & first = LatticeSeeds().front();
    // This mask holds only the first lattice seed; it is used to time tckgen's fixed startup cost.
    one[static_cast<std::size_t>(first[0] + brain::NX * (first[1] + brain::NY * first[2]))] = 1;
    WriteMif(dir / "seeds.mif", { brain::NX, brain::NY, brain::NZ }, "UInt8", {}, mask.data(), mask.size());
    WriteMif(dir / "one_seed.mif", { brain::NX, brain::NY, brain::NZ }, "UInt8", {}, one.data(), one.size());
    return dir;
  }();
  return folder;
}

// Runs tckgen on a seed mask; returns its wall time in seconds (negative on failure).
double
RunTckgen(const fs::path & mask, const fs::path & tracks, unsigned int threads)
{
  std::ostringstream command;
  // Streaming an fs::path writes it quoted, so a temporary folder with spaces still reaches the
  // shell as one argument. The options mirror Parameters: the same step, angle and FA cutoff, with
  // seeds on a grid of 1 per voxel of the mask.
  command << "tckgen " << (MRtrixFolder() / "dwi.mif") << " " << tracks << " -algorithm Tensor_Det -rk4 -step " << Step
          << " -angle " << Angle << " -cutoff " << FaThreshold << " -seed_grid_per_voxel " << mask
          << " 1 -select 0 -minlength 0.5 -maxlength 100000 -nthreads " << threads << " -quiet -force > /dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int  status = std::system(command.str().c_str());
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // std::system returns 0 only when the command succeeded; anything else becomes −1.
  return status == 0 ? seconds : -1.0;
}

// Track count and mean length of a .tck file (float32 triplets, NaN between tracks, Inf at the end).
void
ReadTracks(const fs::path & path, double & count, double & meanLength)
{
  std::ifstream in(path, std::ios::binary);
  std::string   line, datatype;
  std::size_t   offset = 0;
  // Header lines are read up to END. "file: . " is 8 characters, so substr(8) is the byte offset
  // of the track data.
  while (std::getline(in, line) && line != "END")
  {
    if (line.rfind("file: . ", 0) == 0)
      offset = std::stoul(line.substr(8));
  }
  in.seekg(static_cast<std::streamoff>(offset));
  float  p[3], previous[3] = { 0, 0, 0 };
  bool   inside = false;
  double total = 0;
  count = 0;
  while (in.read(reinterpret_cast<char *>(p), sizeof(p)))
  {
    if (std::isinf(p[0]))
      break;
    if (std::isnan(p[0]))
    {
      // A NaN closes a track; it counts only if points were read since the last separator, so
      // empty tracks are not counted. Resetting inside keeps the length from bridging two tracks.
      count += inside;
      inside = false;
      continue;
    }
    if (inside)
      total += std::sqrt((p[0] - previous[0]) * (p[0] - previous[0]) + (p[1] - previous[1]) * (p[1] - previous[1]) +
                         (p[2] - previous[2]) * (p[2] - previous[2]));
    std::copy(p, p + 3, previous);
    inside = true;
  }
  // With no tracks the mean is 0.
  meanLength = count > 0 ? total / count : 0.0;
}

void
BM_LatticeMRtrix(benchmark::State & state)
{
  const auto threads = static_cast<unsigned int>(state.range(0));
  // Runs through the shell; a nonzero status means tckgen is not on the PATH, and the benchmark is
  // reported as skipped, so it adds no table row.
  if (std::system("command -v tckgen > /dev/null 2>&1") != 0)
  {
    state.SkipWithError("tckgen (MRtrix3) is not installed");
    return;
  }
  const fs::path dir = MRtrixFolder();
  Row            row;
  for (auto _ : state)
  {
    // tckgen's own start (reading 120 MB of DWI, building its interpolators) is timed on a single
    // seed and taken off, so that both columns compare the tracking itself.
    const double startup = RunTckgen(dir / "one_seed.mif", dir / "one.tck", threads);
    const double full = RunTckgen(dir / "seeds.mif", dir / "tracks.tck", threads);
    if (startup < 0 || full < 0)
    {
      state.SkipWithError("tckgen failed");
      return;
    }
    // For example, 1.2 s for one seed and 4.0 s for the full mask gives 2.8 s. With UseManualTime,
    // SetIterationTime makes the library report this figure instead of wall time.
    row.seconds = full - startup;
    state.SetIterationTime(row.seconds);
  }
  // -force overwrites tracks.tck each iteration, so this reads the last run.
  ReadTracks(dir / "tracks.tck", row.fibres, row.meanLength);
  row.seeds = static_cast<double>(LatticeSeeds().size());
  table["MRtrix3 " + std::to_string(threads)] = row;
  state.counters["seeds/s"] = Counter(row.seeds, Counter::kIsIterationInvariantRate);
  state.counters["seeds/s/thread"] = Counter(row.seeds / threads, Counter::kIsIterationInvariantRate);
  state.counters["fibres"] = row.fibres;
  state.counters["mean length mm"] = row.meanLength;
}
// A fixed 3 iterations, because each one launches tckgen twice and rereads the DWI file.
BENCHMARK(BM_LatticeMRtrix)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

void
PrintComparison()
{
  // The table is empty when no lattice benchmark ran, for example when a filter excludes them.
  if (table.empty())
    return;
  std::printf("\nSeed lattice of %zu voxels (every third voxel with FA >= %.2f), step %.2f mm, angle %.0f deg\n",
              LatticeSeeds().size(),
              FaThreshold,
              Step,
              Angle);
  std::printf("%-10s %7s %10s %14s %20s %8s %16s\n",
              "tracker",
              "threads",
              "seconds",
              "seeds/s",
              "seeds/s per thread",
              "fibres",
              "mean length mm");
  for (const auto & [name, row] : table)
  {
    const auto   space = name.find(' ');
    // The thread count is read back from the key text after the space.
    const double threads = std::stod(name.substr(space + 1));
    std::printf("%-10s %7.0f %10.3f %14.0f %20.0f %8.0f %16.2f\n",
                name.substr(0, space).c_str(),
                threads,
                row.seconds,
                row.seeds / row.seconds,
                row.seeds / row.seconds / threads,
                row.fibres,
                row.meanLength);
  }
  for (const char * threads : { "1", "8" })
  {
    const auto k = table.find(std::string("Kelvix ") + threads), m = table.find(std::string("MRtrix3 ") + threads);
    if (k != table.end() && m != table.end())
      std::printf(
        "Kelvix / MRtrix3 seeds per second at %s thread(s): %.1fx\n", threads, m->second.seconds / k->second.seconds);
  }
}
} // namespace

int
main(int argc, char ** argv)
{
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows; anything left over is reported and ends the program
  // with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  // Printed after every benchmark has run, because the table is filled by the lattice benchmarks
  // themselves.
  PrintComparison();
  benchmark::Shutdown();
  // The same folder MRtrixFolder creates; removing it deletes the DWI, the masks and the track
  // files.
  fs::remove_all(fs::temp_directory_path() / "kelvix_tractography_bench");
  return 0;
}
