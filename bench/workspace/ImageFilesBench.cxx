// Reading a 256 x 256 x 128 float MetaImage through the workspace core, whose MetaImage size check
// reads the header once more before the voxels, against the workstation's reader alone; the same of
// doubles, converted into floats; and reading a colour picture of a few megabytes (JPEG, PNG) through
// the core, whose check decodes the picture once before the toolkit's plug-in reads it, on the scalar
// road ("Open Scalar") and the colour road; and a legacy VTK volume whose cell data come first, ASCII
// and binary, on the VTK row, whose check passes over the cell arrays and reads every ASCII value word
// before the toolkit's plug-in reads the point data.
#include "workspace/ImageFiles.h"

#include "BenchPictureFile.h"
#include "BenchVolumeFile.h"

#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"

#include <itkMetaImageIO.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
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

// A 128 x 128 x 60 float volume as VTK's writer writes it with cell scalars and vectors before the point
// scalars: argument 0 ASCII, 1 binary.
const std::string &
VTKFileAfterCellData(bool binary)
{
  const auto write = [](bool binary) {
    const std::string name = (std::filesystem::temp_directory_path() /
                              (std::string("kelvix-bench-cells-first-") + (binary ? "binary" : "ascii") + ".vtk"))
                               .string();
    const std::size_t points = 128u * 128u * 60u, cells = 127u * 127u * 59u;
    std::ofstream     out(name, std::ios::binary);
    out << "# vtk DataFile Version 4.2\nvtk output\n"
        << (binary ? "BINARY" : "ASCII")
        << "\nDATASET STRUCTURED_POINTS\nDIMENSIONS 128 128 60\nSPACING 1 1 2\nORIGIN 0 0 0\nCELL_DATA " << cells
        << "\n";
    const auto values = [&](std::size_t count, float scale) {
      for (std::size_t k = 0; k < count; ++k)
      {
        const float value = static_cast<float>((k * 2654435761u) % 4096u) * scale;
        if (!binary)
        {
          out << value << ((k + 1) % 9 == 0 ? "\n" : " ");
          continue;
        }
        unsigned char bytes[4];
        std::memcpy(bytes, &value, 4);
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
        out.write(reinterpret_cast<const char *>(bytes), 4);
      }
      out << "\n";
    };
    out << "SCALARS cells float\nLOOKUP_TABLE default\n";
    values(cells, 0.5f);
    out << "VECTORS flow float\n";
    values(3 * cells, 0.25f);
    out << "POINT_DATA " << points << "\nSCALARS labels float\nLOOKUP_TABLE default\n";
    values(points, 1.0f);
    return name;
  };
  static benchfiles::RemoveAtExit ascii{ write(false) }, binaryFile{ write(true) };
  return binary ? binaryFile.path : ascii.path;
}

void
ReadVTKAfterCellData(benchmark::State & state)
{
  const bool                       binary = state.range(0) == 1;
  const std::string &              file = VTKFileAfterCellData(binary);
  const kelvix::ScalarFormatReader vtkRow = kelvix::ScalarFormatReaderOfRow(8);
  for (auto _ : state)
    benchmark::DoNotOptimize(
      kelvix::ReadImage<ScalarImageType>(file, vtkRow.io, 4, nullptr, vtkRow.formatName)->GetBufferPointer());
  state.SetLabel(binary ? "binary" : "ASCII");
}
BENCHMARK(ReadVTKAfterCellData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
