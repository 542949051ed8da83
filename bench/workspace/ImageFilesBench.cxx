// Reading a 256 x 256 x 128 float MetaImage through the workspace core, whose MetaImage size check
// reads the header once more before the voxels, against the workstation's reader alone; the same of
// doubles, converted into floats; and reading a colour picture of a few megabytes (JPEG, PNG) through
// the core, whose check decodes the picture once before the toolkit's plug-in reads it, on the scalar
// road ("Open Scalar") and the colour road.
#include "workspace/ImageFiles.h"

#include "BenchPictureFile.h"
#include "BenchVolumeFile.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"

#include <itkMetaImageIO.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A 256 x 256 x 128 MetaImage of doubles, read into floats through the core: the conversion of every
// value, which looks at each for one beyond the largest float.
const std::string &
DoublesFile()
{
  static benchfiles::RemoveAtExit file{ [] {
    const std::string             name = (std::filesystem::temp_directory_path() / "kelvix-bench-doubles-256x256x128.mha").string();
    const std::size_t             n = 256u * 256u * 128u;
    std::vector<double>           values(n);
    for (std::size_t k = 0; k < n; ++k)
      values[k] = static_cast<double>((k * 2654435761u) % 4096u) * 0.25;
    std::ofstream                 out(name, std::ios::binary);
    out << "ObjectType = Image\nNDims = 3\nDimSize = 256 256 128\nElementType = MET_DOUBLE\n"
           "ElementByteOrderMSB = False\nElementDataFile = LOCAL\n";
    out.write(reinterpret_cast<const char *>(values.data()), static_cast<std::streamsize>(n * sizeof(double)));
    return name;
  }() };
  return file.path;
}

void
ReadDoublesIntoFloats(benchmark::State & state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(
      kelvix::ReadImage<ScalarImageType>(DoublesFile(), nullptr, 4, nullptr)->GetBufferPointer());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256 * 128 * 8);
}
BENCHMARK(ReadDoublesIntoFloats)->Unit(benchmark::kMillisecond);

// A picture read as the scalar road (ScalarImageType) or the colour road (ColorImageType) reads it:
// argument 0 the JPEG picture, 1 the PNG picture.
template<typename TImage>
void
ReadPicture(benchmark::State & state)
{
  const bool          jpeg = state.range(0) == 0;
  const std::string & file = jpeg ? benchfiles::JpegPicture() : benchfiles::PngPicture();
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvix::ReadImage<TImage>(file, nullptr, 4, nullptr)->GetBufferPointer());
  state.SetLabel(jpeg ? "JPEG" : "PNG");
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
}
BENCHMARK_TEMPLATE(ReadPicture, ScalarImageType)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ReadPicture, ColorImageType)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
