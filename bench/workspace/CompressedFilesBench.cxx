// Reading a 256 x 256 x 256 float volume (64 MiB of voxels) from a gzip-compressed NRRD file and from
// a .nii.gz file through the workspace core, whose checks measure gzip data exactly (every member's
// check sum and length) before the volume is allocated. The voxels are a smooth pattern with noise, so
// that they compress about as well as a scan (to about half).
#include "workspace/ImageFiles.h"

#include "BenchVolumeFile.h"

#include <itkImageFileWriter.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace
{
constexpr unsigned int Side = 256;

// Written once per program, removed when it ends.
const std::string &
File(const std::string & extension, itk::ImageIOBase * io)
{
  static benchfiles::RemoveAtExit nrrd, nifti;
  benchfiles::RemoveAtExit &      file = extension == ".nrrd" ? nrrd : nifti;
  if (!file.path.empty())
    return file.path;
  file.path = (std::filesystem::temp_directory_path() / ("kelvix-bench-compressed" + extension)).string();
  auto image = ScalarImageType::New();
  image->SetRegions(itk::Size<3>{ { Side, Side, Side } });
  image->Allocate();
  float * p = image->GetBufferPointer();
  for (unsigned int z = 0, k = 0; z < Side; ++z)
    for (unsigned int y = 0; y < Side; ++y)
      for (unsigned int x = 0; x < Side; ++x, ++k)
      {
        const std::uint32_t hash = (k * 2654435761u) >> 24; // 0 .. 255
        p[k] = std::round(1000.0f * std::sin(x / 10.0f) * std::cos(y / 13.0f) + 300.0f * std::sin(z / 7.0f) +
                          static_cast<float>(hash) / 4.0f);
      }
  auto writer = itk::ImageFileWriter<ScalarImageType>::New();
  writer->SetInput(image);
  writer->SetImageIO(io);
  writer->SetFileName(file.path);
  writer->UseCompressionOn();
  writer->Update();
  return file.path;
}

void
Read(benchmark::State & state, const std::string & file, itk::ImageIOBase::Pointer (*io)())
{
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvix::ReadImage<ScalarImageType>(file, io(), 4, nullptr)->GetBufferPointer());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Side * Side * Side * 4);
}

void
ReadGzipNrrd(benchmark::State & state)
{
  Read(
    state, File(".nrrd", itk::NrrdImageIO::New()), [] { return itk::ImageIOBase::Pointer(itk::NrrdImageIO::New()); });
}
BENCHMARK(ReadGzipNrrd)->Unit(benchmark::kMillisecond);

void
ReadNiftiGz(benchmark::State & state)
{
  Read(state, File(".nii.gz", itk::NiftiImageIO::New()), [] {
    return itk::ImageIOBase::Pointer(itk::NiftiImageIO::New());
  });
}
BENCHMARK(ReadNiftiGz)->Unit(benchmark::kMillisecond);
} // namespace
