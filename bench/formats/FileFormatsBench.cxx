// Heavy paths of the file layer: reading a large VOL volume, a 128 x 128 x 60 DWI set of 31 channels
// from NRRD and writing it back, reading a tensor VTK volume of the same size, its FA, the registry's
// plug-in choice, and the reader's conversion of doubles into floats.
#include "formats/itkComputeFAFilter.h"
#include "formats/itkKelvixConvertPixelBuffer.h"
#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkNrrdToDWIReader.h"
#include "formats/itkSaveDWI.h"
#include "formats/itkTensorVTKImageIO.h"
#include "formats/itkVOLImageIO.h"

#include "itkByteSwapper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace
{

const std::string kDir = "/tmp/kelvix_formats_bench_" + std::to_string(::getpid()) + "_";

std::string
LE(std::uint32_t v, int bytes)
{
  std::string s;
  for (int i = 0; i < bytes; ++i)
  {
    s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  return s;
}

// 256 x 256 x 200 voxels of one byte.
const std::string &
VOLFile()
{
  static const std::string path = [] {
    const std::string p = kDir + "volume.vol";
    std::ofstream     os(p, std::ios::binary);
    auto              item = [&](std::uint16_t g, std::uint16_t e, const std::string & data) {
      os << LE(g, 2) << LE(e, 2) << LE(static_cast<std::uint32_t>(data.size()), 4) << data;
    };
    os << std::string("KRETZFILE 1.0   ", 16);
    item(0x0001, 0x0100, LE(1, 4));
    item(0xC000, 0x0001, LE(256, 2));
    item(0xC000, 0x0002, LE(256, 2));
    item(0xC000, 0x0003, LE(200, 2));
    double size = 0.3;
    item(0xC100, 0x0000, std::string(reinterpret_cast<const char *>(&size), 8));
    std::string voxels(256u * 256u * 200u, '\0');
    for (std::size_t i = 0; i < voxels.size(); ++i)
    {
      voxels[i] = static_cast<char>(i * 13);
    }
    item(0xD000, 0x0000, voxels);
    item(0xFFFF, 0xFFFF, "");
    return p;
  }();
  return path;
}

using DWISet = itk::DWImages<float, 3>;

DWISet::Pointer
MakeDWISet()
{
  auto set = DWISet::New();
  set->SetRegions(DWISet::SizeType{ { 128, 128, 60 } });
  set->SetVectorLength(31);
  set->Allocate();
  float * p = set->GetBufferPointer();
  for (std::size_t i = 0, n = 128u * 128u * 60u * 31u; i < n; ++i)
  {
    p[i] = static_cast<float>(i % 1000);
  }
  set->SetNumImages(31);
  DWISet::GradientListType gradients(31);
  for (unsigned int c = 1; c < 31; ++c)
  {
    const double t = c * 0.7;
    gradients[c][0] = std::cos(t);
    gradients[c][1] = std::sin(t);
    gradients[c][2] = 0.3;
  }
  set->CreateDiffusionDirections(gradients);
  DWISet::BValuesType b(31);
  b.Fill(1000);
  b[0] = 0;
  set->SetBValues(b);
  return set;
}

const std::string &
DWIFile()
{
  static const std::string base = [] {
    const std::string  b = kDir + "dwi";
    std::ostringstream quiet;
    itk::SaveDWI(MakeDWISet(), b, quiet);
    return b;
  }();
  return base;
}

// 128 x 128 x 60 binary TENSORS of floats (big-endian).
const std::string &
TensorFile()
{
  static const std::string path = [] {
    const std::string p = kDir + "tensors.vtk";
    std::ofstream     os(p, std::ios::binary);
    const std::size_t points = 128u * 128u * 60u;
    os << "# vtk DataFile Version 3.0\ntensors\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 128 128 60\n"
          "SPACING 1 1 2\nORIGIN 0 0 0\nPOINT_DATA "
       << points << "\nTENSORS tensors float\n";
    std::vector<float> values(points * 9);
    for (std::size_t i = 0; i < points; ++i)
    {
      const float m[9] = { 3, 0.1f, 0.2f, 0.1f, 2, 0.3f, 0.2f, 0.3f, 1 + (i % 7) * 0.1f };
      std::copy(m, m + 9, &values[9 * i]);
    }
    itk::ByteSwapper<float>::SwapRangeFromSystemToBigEndian(values.data(), values.size());
    os.write(reinterpret_cast<const char *>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return p;
  }();
  return path;
}

// The same tensors in ASCII after an ASCII FA map (SCALARS), with field data before the grid, as tools
// write a tensor volume beside its FA: the reader passes over the field data and the FA word by word.
const std::string &
TensorFileAfterScalars()
{
  static const std::string path = [] {
    const std::string p = kDir + "tensors-after-fa.vtk";
    std::ofstream     os(p, std::ios::binary);
    const std::size_t points = 128u * 128u * 60u;
    os << "# vtk DataFile Version 4.2\ntensors\nASCII\nDATASET STRUCTURED_POINTS\nFIELD FieldData 1\nnote 2 1 float\n"
          "0.5 1.5 \nMETADATA\nCOMPONENT_NAMES\nfirst\nsecond\n\nDIMENSIONS 128 128 60\nSPACING 1 1 2\nORIGIN 0 0 0\n"
          "POINT_DATA "
       << points << "\nSCALARS fa float\nLOOKUP_TABLE default\n";
    for (std::size_t i = 0; i < points; ++i)
      os << 0.25f + (i % 13) * 0.05f << (i % 9 == 8 ? "\n" : " ");
    os << "\nTENSORS tensors float\n";
    for (std::size_t i = 0; i < points; ++i)
      os << "3 0.1 0.2 0.1 2 0.3 0.2 0.3 " << 1 + (i % 7) * 0.1f << "\n";
    return p;
  }();
  return path;
}

using TensorImage = itk::DTITensorImageType;

TensorImage::Pointer
ReadTensors(const std::string & file = TensorFile())
{
  // The conversion's debug line goes to standard output; keep it out of the figures.
  std::ostringstream sink;
  auto *             old = std::cout.rdbuf(sink.rdbuf());
  auto               reader = itk::KelvixImageFileReader<TensorImage>::New();
  reader->SetImageIO(itk::TensorVTKImageIO::New());
  reader->SetFileName(file);
  reader->Update();
  std::cout.rdbuf(old);
  return reader->GetOutput();
}

void
BM_VOLRead256x256x200(benchmark::State & state)
{
  const std::string & path = VOLFile();
  for (auto _ : state)
  {
    auto reader = itk::KelvixImageFileReader<itk::Image<float, 3>>::New();
    reader->SetFileName(path); // through the registry, as the workstation's VOL road does
    reader->Update();
    benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
  }
  state.SetBytesProcessed(state.iterations() * 256 * 256 * 200);
}
BENCHMARK(BM_VOLRead256x256x200)->Unit(benchmark::kMillisecond);

void
BM_NrrdDWIRead128x128x60x31(benchmark::State & state)
{
  const std::string header = DWIFile() + ".nhdr";
  for (auto _ : state)
  {
    auto reader = itk::NrrdToDWIReader<DWISet>::New();
    reader->SetFileName(header);
    reader->Update();
    benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
  }
  state.SetBytesProcessed(state.iterations() * 128 * 128 * 60 * 31 * 4);
}
BENCHMARK(BM_NrrdDWIRead128x128x60x31)->Unit(benchmark::kMillisecond);

void
BM_SaveDWI128x128x60x31(benchmark::State & state)
{
  auto               set = MakeDWISet();
  std::ostringstream quiet;
  for (auto _ : state)
  {
    itk::SaveDWI(set, kDir + "saved", quiet);
    quiet.str("");
  }
  state.SetBytesProcessed(state.iterations() * 128 * 128 * 60 * 31 * 4);
}
BENCHMARK(BM_SaveDWI128x128x60x31)->Unit(benchmark::kMillisecond);

void
BM_TensorVTKRead128x128x60(benchmark::State & state)
{
  TensorFile();
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(ReadTensors()->GetBufferPointer());
  }
  state.SetBytesProcessed(state.iterations() * 128 * 128 * 60 * 9 * 4);
}
BENCHMARK(BM_TensorVTKRead128x128x60)->Unit(benchmark::kMillisecond);

void
BM_TensorVTKReadAsciiAfterFA128x128x60(benchmark::State & state)
{
  const std::string & file = TensorFileAfterScalars();
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(ReadTensors(file)->GetBufferPointer());
  }
}
BENCHMARK(BM_TensorVTKReadAsciiAfterFA128x128x60)->Unit(benchmark::kMillisecond);

void
BM_FAOfTensorVolume128x128x60(benchmark::State & state)
{
  auto tensors = ReadTensors();
  for (auto _ : state)
  {
    auto fa = itk::ComputeFAFilter<TensorImage, itk::Image<float, 3>>::New();
    fa->SetInput(tensors);
    fa->Update();
    benchmark::DoNotOptimize(fa->GetOutput()->GetBufferPointer());
  }
  state.SetItemsProcessed(state.iterations() * 128 * 128 * 60);
}
BENCHMARK(BM_FAOfTensorVolume128x128x60)->Unit(benchmark::kMillisecond);

void
BM_RegistryCreateImageIO(benchmark::State & state)
{
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(
      itk::KelvixImageIOFactory::CreateImageIO("volume.nrrd", itk::KelvixImageIOFactory::WriteMode));
  }
}
BENCHMARK(BM_RegistryCreateImageIO)->Unit(benchmark::kMicrosecond);

// The reader's conversion of 256 x 256 x 128 doubles into floats (which looks at each value for an
// infinity it became, as it writes it): argument 0 values the floats hold, 1 a value beyond the
// largest float at the last voxel, found and placed.
void
BM_ConvertDoublesToFloats(benchmark::State & state)
{
  constexpr std::size_t n = 256u * 256u * 128u;
  std::vector<double>   values(n);
  std::vector<float>    out(n);
  for (std::size_t k = 0; k < n; ++k)
  {
    values[k] = static_cast<double>((k * 2654435761u) % 4096u) * 0.25;
  }
  if (state.range(0) == 1)
  {
    values.back() = 1e300;
  }
  using Convert = itk::KelvixConvertPixelBuffer<double, float>;
  for (auto _ : state)
  {
    if (!Convert::ConvertComponents(values.data(), out.data(), n))
    {
      benchmark::DoNotOptimize(itk::KelvixFirstValueBeyondFloat(values.data(), n));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(state.range(0) == 1 ? "one beyond" : "all held");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(double)));
}
BENCHMARK(BM_ConvertDoublesToFloats)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Remove the fixtures when the program ends.
struct Cleanup
{
  ~Cleanup()
  {
    for (const char * name : { "volume.vol", "dwi.nhdr", "dwi.raw", "saved.nhdr", "saved.raw", "tensors.vtk" })
    {
      std::remove((kDir + name).c_str());
    }
  }
} g_cleanup;

} // namespace
