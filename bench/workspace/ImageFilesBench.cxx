// Reading a 256 x 256 x 128 float MetaImage through the workspace core, whose MetaImage size check
// reads the header once more before the voxels, against the workstation's reader alone.
#include "workspace/ImageFiles.h"

#include "BenchVolumeFile.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"

#include <itkMetaImageIO.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace
{
const std::string &
File()
{
  return benchfiles::VolumeFile<256, 256, 128>();
}

void
ReadThroughTheCore(benchmark::State & state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvix::ReadImage<ScalarImageType>(File(), nullptr, 4, nullptr)->GetBufferPointer());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256 * 128 * 4);
}
BENCHMARK(ReadThroughTheCore)->Unit(benchmark::kMillisecond);

void
ReadWithTheReaderAlone(benchmark::State & state)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  for (auto _ : state)
  {
    auto reader = itk::KelvixImageFileReader<ScalarImageType>::New();
    reader->SetFileName(File());
    reader->SetNumberOfWorkUnits(4);
    reader->Update();
    benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256 * 128 * 4);
}
BENCHMARK(ReadWithTheReaderAlone)->Unit(benchmark::kMillisecond);
} // namespace
