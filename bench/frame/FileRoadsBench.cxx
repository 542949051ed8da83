// Opening a 512 x 512 x 300 float MetaImage from the scalar input window until the grey viewer has
// drawn it, against the read alone. Needs a display (run under Xvfb).
#include "ShownConsole.h"
#include "frame/BralokToolConsole.h"

#include "../workspace/BenchVolumeFile.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "widgets/OperationGuard.h"

#include <FL/Fl.H>
#include <itkMetaImageIO.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
// The 300 MB file is written once per run and removed when the program ends.
const std::string &
BigFile()
{
  return benchfiles::VolumeFile<512, 512, 300>();
}

void
ReadOnly(benchmark::State & state)
{
  const std::string & file = BigFile();
  for (auto _ : state)
  {
    auto reader = itk::KelvixImageFileReader<ScalarImageType>::New();
    reader->SetImageIO(itk::MetaImageIO::New());
    reader->SetFileName(file);
    reader->Update();
    benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 300 * 4);
}
BENCHMARK(ReadOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Ok" of the scalar input window with a detected MetaImage name, up to the end of the first redraw.
void
LoadToFirstDraw(benchmark::State & state)
{
  const std::string & file = BigFile();
  BralokToolConsole & console = benchframe::ShownConsole();
  bool                failed = false;
  kelvix::SetAlertHandler([&](const std::string &) { failed = true; });
  for (auto _ : state)
  {
    console.m_InFilePageBrowser->value(file.c_str());
    console.OnFileInputChange(0);
    console.Abrir(console.formatIndex);
    Fl::flush();
  }
  // The same road in its two halves, for the report: the read with the controller's observer, and
  // everything after it.
  double readSeconds = 0;
  double showSeconds = 0;
  for (int round = 0; round < 2; ++round)
  {
    const auto t0 = std::chrono::steady_clock::now();
    auto       reader = itk::KelvixImageFileReader<ScalarImageType>::New();
    reader->SetImageIO(itk::MetaImageIO::New());
    reader->SetFileName(file);
    reader->AddObserver(itk::ProgressEvent(), console.MakeProgressCommand());
    reader->Update();
    ScalarImageType::Pointer volume = reader->GetOutput();
    reader = nullptr;
    const auto t1 = std::chrono::steady_clock::now();
    console.Distribuir(volume, 0, file.c_str());
    Fl::flush();
    const auto t2 = std::chrono::steady_clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count() / 2;
    showSeconds += std::chrono::duration<double>(t2 - t1).count() / 2;
  }
  state.counters["read_ms"] = 1000 * readSeconds;
  state.counters["show_ms"] = 1000 * showSeconds;
  kelvix::SetAlertHandler(nullptr);
  if (failed || console.m_VectorData.size() != 1)
    state.SkipWithError("the load failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 300 * 4);
}
BENCHMARK(LoadToFirstDraw)->Unit(benchmark::kMillisecond)->Iterations(3);
// What the load adds to the read: clearing the workspace, listing the volume and showing it (one range
// scan), up to the end of the first redraw.
void
DistributeToFirstDraw(benchmark::State & state)
{
  BralokToolConsole & console = benchframe::ShownConsole();
  auto                reader = itk::KelvixImageFileReader<ScalarImageType>::New();
  reader->SetImageIO(itk::MetaImageIO::New());
  reader->SetFileName(BigFile());
  reader->Update();
  ScalarImageType::Pointer volume = reader->GetOutput();
  for (auto _ : state)
  {
    console.Distribuir(volume, 0, BigFile().c_str());
    Fl::flush();
  }
}
BENCHMARK(DistributeToFirstDraw)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
