// Reading a 256 x 256 x 128 float MetaImage through the workspace core, whose MetaImage size check
// reads the header once more before the voxels, against the workstation's reader alone.
#include "workspace/ImageFiles.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"

#include <itkMetaImageIO.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace
{
struct RemoveAtExit
{
  std::string path;
  ~RemoveAtExit()
  {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::string& File()
{
  static RemoveAtExit file{ [] {
    const std::string name = (std::filesystem::temp_directory_path() / "kelvix-bench-256x256x128.mha").string();
    auto              image = ScalarImageType::New();
    image->SetRegions(itk::Size<3>{ { 256, 256, 128 } });
    image->Allocate();
    float*            p = image->GetBufferPointer();
    const std::size_t n = image->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t k = 0; k < n; ++k)
      p[k] = static_cast<float>((k * 2654435761u) % 4096u);
    kelvix::WriteImage<ScalarImageType>(image, name);
    return name;
  }() };
  return file.path;
}

void ReadThroughTheCore(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvix::ReadImage<ScalarImageType>(File(), nullptr, 4, nullptr)->GetBufferPointer());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256 * 128 * 4);
}
BENCHMARK(ReadThroughTheCore)->Unit(benchmark::kMillisecond);

void ReadWithTheReaderAlone(benchmark::State& state)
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
