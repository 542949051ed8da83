// Reading a DWI set from NRRD against a plain copy of the same files, in one run: a 130 x 130 x 60 set of
// 33 channels (134 MB) written by SaveDWI (channel axis slowest, as the field's tools write it). The
// toolkit's own NRRD plug-in reading the same file into a vector image is shown beside them.
//
// Each benchmark also reports, as the counter "peak_over_set", the growth of the process's peak resident
// memory during one run divided by the set's size in bytes (the kernel's high-water mark is reset first).
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkNrrdToDWIReader.h"
#include "formats/itkSaveDWI.h"

#include "itkImageFileReader.h"
#include "itkNrrdImageIO.h"
#include "itkVectorImage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

using DWISet = itk::DWImages<float, 3>;

constexpr unsigned int kSize[3] = { 130, 130, 60 };
constexpr unsigned int kChannels = 33;
constexpr double       kSetBytes = double(kSize[0]) * kSize[1] * kSize[2] * kChannels * sizeof(float);

const std::string kBase = "/tmp/kelvix_dwiread_bench_" + std::to_string(::getpid());

// A status field of this process in kB ("VmRSS", "VmHWM").
long
StatusKB(const char * key)
{
  std::ifstream     status("/proc/self/status");
  std::string       line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
  {
    if (line.rfind(prefix, 0) == 0)
    {
      return std::stol(line.substr(prefix.size()));
    }
  }
  return -1;
}

// Peak resident memory added by f, in bytes (0 when the kernel does not let the peak be reset).
template<typename F>
double
PeakGrowth(F && f)
{
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = StatusKB("VmRSS");
  f();
  const long peak = StatusKB("VmHWM");
  return before < 0 || peak < 0 ? 0.0 : 1024.0 * double(peak - before);
}

const std::string &
DWIFiles()
{
  static const std::string base = [] {
    auto set = DWISet::New();
    set->SetRegions(DWISet::SizeType{ { kSize[0], kSize[1], kSize[2] } });
    set->SetVectorLength(kChannels);
    set->Allocate();
    float *           p = set->GetBufferPointer();
    const std::size_t voxels = std::size_t(kSize[0]) * kSize[1] * kSize[2];
    for (std::size_t v = 0; v < voxels; ++v)
    {
      for (unsigned int c = 0; c < kChannels; ++c)
      {
        *p++ = static_cast<float>(1000.0 * std::exp(-0.001 * c * (v % 7)));
      }
    }
    set->SetNumImages(kChannels);
    DWISet::GradientListType gradients(kChannels);
    for (unsigned int c = 1; c < kChannels; ++c)
    {
      const double t = c * 0.7, z = 2.0 * c / kChannels - 1.0;
      gradients[c][0] = std::sqrt(1 - z * z) * std::cos(t);
      gradients[c][1] = std::sqrt(1 - z * z) * std::sin(t);
      gradients[c][2] = z;
    }
    set->CreateDiffusionDirections(gradients);
    DWISet::BValuesType b(kChannels);
    b.Fill(1000);
    b[0] = 0;
    set->SetBValues(b);
    std::ostringstream quiet;
    itk::SaveDWI(set, kBase, quiet);
    return kBase;
  }();
  return base;
}

DWISet::Pointer
ReadSet(unsigned int threads)
{
  auto reader = itk::NrrdToDWIReader<DWISet>::New();
  reader->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  reader->SetNumberOfWorkUnits(threads);
  reader->SetFileName(DWIFiles() + ".nhdr");
  reader->Update();
  DWISet::Pointer set = reader->GetOutput();
  set->DisconnectPipeline();
  return set;
}

void
CopyFiles()
{
  for (const char * ext : { ".nhdr", ".raw" })
  {
    std::filesystem::copy_file(
      DWIFiles() + ext, DWIFiles() + "_copy" + ext, std::filesystem::copy_options::overwrite_existing);
  }
}

void
BM_PlainCopyOfTheDWIFiles(benchmark::State & state)
{
  DWIFiles();
  CopyFiles(); // the files are in the page cache for both benchmarks
  for (auto _ : state)
  {
    CopyFiles();
  }
  state.counters["peak_over_set"] = PeakGrowth(CopyFiles) / kSetBytes;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSetBytes));
}
BENCHMARK(BM_PlainCopyOfTheDWIFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_NrrdDWIRead130x130x60x33(benchmark::State & state)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  DWIFiles();
  const auto threads = static_cast<unsigned int>(state.range(0));
  benchmark::DoNotOptimize(ReadSet(threads)->GetBufferPointer());
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(ReadSet(threads)->GetBufferPointer());
  }
  state.counters["peak_over_set"] =
    PeakGrowth([threads] { benchmark::DoNotOptimize(ReadSet(threads)->GetBufferPointer()); }) / kSetBytes;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSetBytes));
}
// The argument is the number of threads.
BENCHMARK(BM_NrrdDWIRead130x130x60x33)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_ToolkitNrrdPluginRead130x130x60x33(benchmark::State & state)
{
  DWIFiles();
  auto read = [] {
    auto reader = itk::ImageFileReader<itk::VectorImage<float, 3>>::New();
    reader->SetImageIO(itk::NrrdImageIO::New());
    reader->SetFileName(DWIFiles() + ".nhdr");
    reader->Update();
    benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
  };
  read();
  for (auto _ : state)
  {
    read();
  }
  state.counters["peak_over_set"] = PeakGrowth(read) / kSetBytes;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSetBytes));
}
BENCHMARK(BM_ToolkitNrrdPluginRead130x130x60x33)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Cleanup
{
  ~Cleanup()
  {
    for (const char * name : { ".nhdr", ".raw", "_copy.nhdr", "_copy.raw" })
    {
      std::remove((kBase + name).c_str());
    }
  }
} g_cleanup;

} // namespace
