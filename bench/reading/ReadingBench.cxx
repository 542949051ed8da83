// The file roads read in the workstation's own process (the functions the reader program runs) against
// the same roads through the reader program, back to back, while the program holds 2 GiB of memory as
// a workstation with a study open does: a DICOM series of 200 CT slices of 512 x 512 (and the toolkit's
// plain read of it), a 64 MB float NRRD raw, gzip- and bzip2-compressed, a 64 MB .nii.gz and compressed .mha,
// twenty small NRRD files of 512 KB, a NRRD DWI set of 33 volumes, a legacy VTK fibre file of 100,000
// lines and a GE DICOM DWI folder of 7 volumes of 30 slices; the CT series deflated (dcmconv +td), in processor time;
// a JPEG frame over 100,000 fragments of two bytes.
// The files are written once into a scratch folder removed when the program ends.
// Run: bench_reading_ReadingBench --benchmark_counters_tabular=true
#include "reading/ReadFiles.h"

#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkSaveDWI.h"
#include "models/PolyDataFiles.h"
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImageFileWriter.h>
#include <itkImageSeriesReader.h>
#include <itkMetaImageIO.h>
#include <itkMetaDataObject.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <gdcmFileExplicitFilter.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmWriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The memory a workstation with a study open holds, touched so that it is really there.
struct HeldMemory
{
  std::unique_ptr<char[]> bytes;
  HeldMemory()
      : bytes(new char[std::size_t{ 2 } << 30])
  {
    std::memset(bytes.get(), 1, std::size_t{ 2 } << 30);
  }
};

struct Scratch
{
  fs::path path;
  Scratch()
  {
    std::string pattern = (fs::temp_directory_path() / "kelvix-reading-bench-XXXXXX").string();
    path = mkdtemp(&pattern[0]);
  }
  ~Scratch()
  {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path &
Folder()
{
  static HeldMemory held;
  static Scratch    scratch;
  return scratch.path;
}

// GDCM's and the toolkit's chatter is not what is timed.
struct Quiet
{
  std::streambuf * out = std::cout.rdbuf(nullptr);
  std::streambuf * err = std::cerr.rdbuf(nullptr);
  ~Quiet()
  {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
  }
};

using Slice = itk::Image<short, 3>;

void
WriteSlice(const Slice * slice, const std::vector<std::pair<std::string, std::string>> & tags, const std::string & path)
{
  itk::MetaDataDictionary dict;
  for (const auto & [key, value] : tags)
    itk::EncapsulateMetaData<std::string>(dict, key, value);
  auto io = itk::GDCMImageIO::New();
  io->KeepOriginalUIDOn();
  io->SetMetaDataDictionary(dict);
  auto writer = itk::ImageFileWriter<Slice>::New();
  writer->SetImageIO(io);
  writer->UseInputMetaDataDictionaryOff();
  writer->SetInput(slice);
  writer->SetFileName(path);
  writer->Update();
}

Slice::Pointer
MakeSlice(unsigned int size, unsigned int salt)
{
  auto slice = Slice::New();
  slice->SetRegions(Slice::SizeType{ { size, size, 1 } });
  slice->Allocate();
  short *           p = slice->GetBufferPointer();
  const std::size_t n = std::size_t{ size } * size;
  for (std::size_t k = 0; k < n; ++k)
    p[k] = static_cast<short>(((k + salt * 7919u) * 2654435761u) % 3000u);
  return slice;
}

// 200 CT slices of 512 x 512, signed 16-bit, Rescale Intercept -1024, into `dir`: series `series` of UID
// root `root`, each slice's pixels as `MakeSlice` gives them, changed by `pixels` when it is given.
void
WriteCTSeries(const std::string &                                dir,
              const std::string &                                series,
              const std::string &                                instances,
              const std::function<void(short *, unsigned int)> & pixels = nullptr)
{
  fs::create_directories(dir);
  for (unsigned int s = 0; s < 200; ++s)
  {
    auto slice = MakeSlice(512, s);
    if (pixels)
      pixels(slice->GetBufferPointer(), s);
    const double spacing[3] = { 0.7, 0.7, 1.25 };
    slice->SetSpacing(spacing);
    const double origin[3] = { -180, -180, -100 + 1.25 * s };
    slice->SetOrigin(origin);
    WriteSlice(slice,
               { { "0008|0060", "CT" },
                 { "0028|1052", "-1024" },
                 { "0028|1053", "1" },
                 { "0020|000d", "1.2.826.0.1.3680043.2.1125.7" },
                 { "0020|000e", series },
                 { "0008|0018", instances + std::to_string(s + 1) },
                 { "0020|0013", std::to_string(s + 1) } },
               dir + "/ct" + std::to_string(1000 + s) + ".dcm");
  }
}

const std::string &
CTSeries()
{
  static const std::string folder = [] {
    const std::string dir = (Folder() / "ct").string();
    WriteCTSeries(dir, "1.2.826.0.1.3680043.2.1125.8", "1.2.826.0.1.3680043.2.1125.9.");
    return dir;
  }();
  return folder;
}

// 200 CT slices of 512 x 512 as smooth as a scan's (a pattern of blocks, which deflate packs some ten
// times), with each slice's data set deflated as dcmtk's dcmconv +td writes it: the data set made
// explicit and written by GDCM's writer under the deflated syntax.
const std::string &
DeflatedCTSeries()
{
  static const std::string folder = [] {
    const std::string dir = (Folder() / "ct-deflated").string();
    const std::string plain = (Folder() / "ct-smooth").string();
    fs::create_directories(dir);
    WriteCTSeries(plain, "1.2.826.0.1.3680043.2.1125.10", "1.2.826.0.1.3680043.2.1125.11.", [](short * p, unsigned s) {
      for (std::size_t k = 0; k < std::size_t{ 512 } * 512; ++k)
        p[k] = static_cast<short>(((k % 512) / 16 + (k / 512) / 16 + s) % 40 * 50 + (k % 7));
    });
    for (const auto & entry : fs::directory_iterator(plain))
    {
      gdcm::Reader reader;
      reader.SetFileName(entry.path().c_str());
      reader.Read();
      gdcm::FileExplicitFilter explicitElements;
      explicitElements.SetFile(reader.GetFile());
      explicitElements.Change();
      reader.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian);
      gdcm::Writer writer;
      writer.SetFile(reader.GetFile());
      writer.SetFileName((dir + "/" + entry.path().filename().string()).c_str());
      writer.Write();
    }
    return dir;
  }();
  return folder;
}

// A lossless JPEG frame of 64 x 64 (GDCM's encoder) whose stream 200,000 fill bytes lead, in 100,000
// fragments of two bytes: a frame may lie over as many fragments as a writer likes.
const std::string &
FrameInManyFragments()
{
  static const std::string file = [] {
    using Picture = itk::Image<unsigned char, 2>;
    auto picture = Picture::New();
    picture->SetRegions(Picture::SizeType{ { 64, 64 } });
    picture->Allocate();
    for (unsigned k = 0; k < 64 * 64; ++k)
      picture->GetBufferPointer()[k] = static_cast<unsigned char>(k % 64 + k / 64);
    const std::string plain = (Folder() / "frame-plain.dcm").string();
    auto              writer = itk::ImageFileWriter<Picture>::New();
    writer->SetImageIO(itk::GDCMImageIO::New());
    writer->SetInput(picture);
    writer->SetFileName(plain);
    writer->Update();
    gdcm::ImageReader image;
    image.SetFileName(plain.c_str());
    image.Read();
    gdcm::ImageChangeTransferSyntax change;
    change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLosslessProcess14_1);
    change.SetInput(image.GetImage());
    change.Change();
    gdcm::ImageWriter compressed;
    compressed.SetFile(image.GetFile());
    compressed.SetImage(change.GetOutput());
    compressed.SetFileName(plain.c_str());
    compressed.Write();
    gdcm::Reader reader;
    reader.SetFileName(plain.c_str());
    reader.Read();
    const gdcm::DataElement & pixelData = reader.GetFile().GetDataSet().GetDataElement(gdcm::Tag(0x7fe0, 0x0010));
    const gdcm::ByteValue *   first = pixelData.GetSequenceOfFragments()->GetFragment(0).GetByteValue();
    std::string               stream(first->GetPointer(), first->GetLength());
    stream = stream.substr(0, 2) + std::string(200000, '\xFF') + stream.substr(2);
    stream.resize(stream.size() + stream.size() % 2, '\0');
    gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
    for (std::size_t at = 0; at < stream.size(); at += 2)
    {
      gdcm::Fragment fragment;
      fragment.SetByteValue(stream.data() + at, 2);
      fragments->AddFragment(fragment);
    }
    gdcm::DataElement many(gdcm::Tag(0x7fe0, 0x0010));
    many.SetVLToUndefined();
    many.SetValue(*fragments);
    many.SetVR(gdcm::VR::OB);
    reader.GetFile().GetDataSet().Replace(many);
    const std::string path = (Folder() / "frame-in-many-fragments.dcm").string();
    gdcm::Writer      out;
    out.SetFile(reader.GetFile());
    out.SetFileName(path.c_str());
    out.Write();
    return path;
  }();
  return file;
}

// A GE DWI folder: 7 volumes (a baseline and six directions) of 30 slices of 128 x 128.
const std::string &
DWIFolder()
{
  static const std::string folder = [] {
    const std::string dir = (Folder() / "dwi").string();
    fs::create_directories(dir);
    const char * g[7][3] = { { "", "", "" },        { "1", "0", "0" },     { "0", "1", "0" },    { "0", "0", "1" },
                             { "0.7", "0.7", "0" }, { "0", "0.7", "0.7" }, { "0.7", "0", "0.7" } };
    unsigned int file = 0;
    for (unsigned int c = 0; c < 7; ++c)
      for (unsigned int s = 0; s < 30; ++s, ++file)
      {
        auto         slice = MakeSlice(128, file);
        const double spacing[3] = { 1.8, 1.8, 2.5 };
        slice->SetSpacing(spacing);
        const double origin[3] = { -115, -115, 2.5 * s };
        slice->SetOrigin(origin);
        std::vector<std::pair<std::string, std::string>> tags = {
          { "0008|0060", "MR" },
          { "0020|000d", "1.2.826.0.1.3680043.2.1125.1" },
          { "0020|000e", "1.2.826.0.1.3680043.2.1125.2" },
          { "0008|0018", "1.2.826.0.1.3680043.2.1125.3." + std::to_string(file + 1) },
          { "0020|0013", std::to_string(file + 1) },
          { "0018|0088", "2.5" },
          { "0043|0010", "GEMS_PARM_01" },
          { "0019|0010", "GEMS_ACQU_01" },
          { "0020|1041", std::to_string(2.5 * s) },
          { "0018|1312", "COL " },
          { "0043|1039", c == 0 ? "0" : "1000" }
        };
        if (c > 0)
        {
          tags.push_back({ "0019|10bb", g[c][0] });
          tags.push_back({ "0019|10bc", g[c][1] });
          tags.push_back({ "0019|10bd", g[c][2] });
        }
        WriteSlice(slice, tags, dir + "/im" + std::to_string(1000 + file) + ".dcm");
      }
    return dir;
  }();
  return folder;
}

// 256 x 256 x 256 floats (64 MB) of hashed positions, through the given plug-in.
std::string
Volume64MB(const std::string & name, itk::ImageIOBase * io, bool compress)
{
  const std::string path = (Folder() / name).string();
  if (fs::exists(path))
    return path;
  auto image = ScalarImageType::New();
  image->SetRegions(itk::Size<3>{ { 256, 256, 256 } });
  image->Allocate();
  float *           p = image->GetBufferPointer();
  const std::size_t n = image->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t k = 0; k < n; ++k)
    p[k] = static_cast<float>((k * 2654435761u) % 4096u);
  auto writer = itk::ImageFileWriter<ScalarImageType>::New();
  writer->SetInput(image);
  writer->SetImageIO(io);
  writer->SetUseCompression(compress);
  writer->SetFileName(path);
  writer->Update();
  return path;
}

const std::string &
GzipMha()
{
  static const std::string path = Volume64MB("volume.mha", itk::MetaImageIO::New(), true);
  return path;
}

// Twenty NRRD files of 512 KB (64 x 64 x 32 floats), read one after another: what a read costs beyond
// the reading itself.
const std::vector<std::string> &
SmallNrrds()
{
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> made;
    auto                     image = ScalarImageType::New();
    image->SetRegions(itk::Size<3>{ { 64, 64, 32 } });
    image->Allocate();
    for (int k = 0; k < 20; ++k)
    {
      image->FillBuffer(static_cast<float>(k));
      made.push_back((Folder() / ("small" + std::to_string(k) + ".nrrd")).string());
      auto writer = itk::ImageFileWriter<ScalarImageType>::New();
      writer->SetInput(image);
      writer->SetImageIO(itk::NrrdImageIO::New());
      writer->SetFileName(made.back());
      writer->Update();
    }
    return made;
  }();
  return paths;
}

const std::string &
RawNrrd()
{
  static const std::string path = Volume64MB("raw.nrrd", itk::NrrdImageIO::New(), false);
  return path;
}
const std::string &
GzipNrrd()
{
  static const std::string path = Volume64MB("gzip.nrrd", itk::NrrdImageIO::New(), true);
  return path;
}
// The same 64 MB in bzip2 (as teem-unu writes them), which the reader decompresses once to check them
// and once as it reads them.
const std::string &
Bzip2Nrrd()
{
  static const std::string path = [] {
    std::vector<float> values(std::size_t{ 256 } * 256 * 256);
    for (std::size_t k = 0; k < values.size(); ++k)
      values[k] = static_cast<float>((k * 2654435761u) % 4096u);
    const auto   bytes = static_cast<unsigned int>(values.size() * sizeof(float));
    std::string  packed(bytes + bytes / 100 + 700, '\0');
    unsigned int size = static_cast<unsigned int>(packed.size());
    if (BZ2_bzBuffToBuffCompress(&packed[0], &size, reinterpret_cast<char *>(values.data()), bytes, 9, 0, 0) != BZ_OK)
      std::abort();
    const std::string file = (Folder() / "bzip2.nrrd").string();
    std::ofstream(file, std::ios::binary)
      << "NRRD0004\ntype: float\ndimension: 3\nsizes: 256 256 256\nencoding: bzip2\nendian: little\n\n"
      << packed.substr(0, size);
    return file;
  }();
  return path;
}
const std::string &
NiftiGz()
{
  static const std::string path = Volume64MB("volume.nii.gz", itk::NiftiImageIO::New(), true);
  return path;
}

// A DWI set of 130 x 130 x 60 voxels and 33 channels, as SaveDWI writes it.
const std::string &
DWINrrd()
{
  static const std::string path = [] {
    auto set = DWImagesType::New();
    set->SetRegions(itk::Size<3>{ { 130, 130, 60 } });
    set->SetNumberOfComponentsPerPixel(33);
    set->Allocate();
    float *           p = set->GetBufferPointer();
    const std::size_t n = set->GetLargestPossibleRegion().GetNumberOfPixels() * 33;
    for (std::size_t k = 0; k < n; ++k)
      p[k] = static_cast<float>(100 + (k * 2654435761u) % 900u);
    set->SetNumImages(33);
    DWImagesType::GradientListType gradients(33);
    for (unsigned int i = 1; i < 33; ++i)
    {
      const double a = 0.7 * i, b = 0.3 * i;
      gradients[i][0] = std::cos(a) * std::sin(b);
      gradients[i][1] = std::sin(a) * std::sin(b);
      gradients[i][2] = std::cos(b);
    }
    set->CreateDiffusionDirections(gradients);
    DWImagesType::BValuesType b(33);
    b.Fill(1000);
    b[0] = 0;
    set->SetBValues(b);
    std::ostringstream summary;
    itk::SaveDWI(set, (Folder() / "set").string(), summary);
    return (Folder() / "set.nhdr").string();
  }();
  return path;
}

// 100,000 fibres of 25 points with a value at each point, as VTK writes them (binary).
const std::string &
FibreFile()
{
  static const std::string path = [] {
    vtkNew<vtkPoints>     points;
    vtkNew<vtkCellArray>  lines;
    vtkNew<vtkFloatArray> fa;
    fa->SetName("FA");
    for (int f = 0; f < 100000; ++f)
    {
      lines->InsertNextCell(25);
      for (int p = 0; p < 25; ++p)
      {
        lines->InsertCellPoint(points->InsertNextPoint(f % 100, (f / 100) % 100 + 0.1 * p, 0.3 * p));
        fa->InsertNextValue(static_cast<float>((f + p) % 100) / 100.0f);
      }
    }
    vtkNew<vtkPolyData> data;
    data->SetPoints(points);
    data->SetLines(lines);
    data->GetPointData()->SetScalars(fa);
    const std::string         file = (Folder() / "fibres.vtk").string();
    vtkNew<vtkPolyDataWriter> writer;
    writer->SetInputData(data);
    writer->SetFileName(file.c_str());
    writer->SetFileTypeToBinary();
    writer->Write();
    return file;
  }();
  return path;
}

template<typename TRead>
void
Time(benchmark::State & state, TRead && read)
{
  Quiet quiet;
  for (auto _ : state)
    benchmark::DoNotOptimize(read());
}

// The toolkit's plain read of the CT series: GDCM's file names and the series reader, nothing else.
void
DicomSeriesToolkitPlainRead(benchmark::State & state)
{
  const std::string folder = CTSeries();
  Time(state, [&] {
    auto names = itk::GDCMSeriesFileNames::New();
    names->SetUseSeriesDetails(true);
    names->SetDirectory(folder);
    auto reader = itk::ImageSeriesReader<ScalarImageType>::New();
    reader->SetImageIO(itk::GDCMImageIO::New());
    reader->SetFileNames(names->GetFileNames(names->GetSeriesUIDs().front()));
    reader->Update();
    return reader->GetOutput()->GetBufferPointer();
  });
}
void
DicomSeriesInProcess(benchmark::State & state)
{
  const std::string folder = CTSeries();
  Time(state, [&] { return kelvix::ReadFirstDicomSeries(folder, 8, nullptr); });
}
void
DicomSeriesReader(benchmark::State & state)
{
  const std::string folder = CTSeries();
  Time(state, [&] { return kelvix::reading::ReadFirstDicomSeriesThroughReader(folder, 8, nullptr); });
}

void
DicomDeflatedSeriesInProcess(benchmark::State & state)
{
  const std::string folder = DeflatedCTSeries();
  Time(state, [&] { return kelvix::ReadFirstDicomSeries(folder, 8, nullptr); });
}

template<const std::string & (*File)(), int Row>
void
VolumeInProcess(benchmark::State & state)
{
  const std::string file = File();
  const auto        road = kelvix::ScalarFormatReaderOfRow(Row);
  Time(state, [&] { return kelvix::ReadImage<ScalarImageType>(file, road.io, 8, nullptr, road.formatName); });
}
template<const std::string & (*File)(), int Row>
void
VolumeReader(benchmark::State & state)
{
  const std::string file = File();
  Time(state, [&] {
    return kelvix::reading::ReadImageThroughReader<ScalarImageType>(
      file, kelvix::reading::ImagePlugin::Row(Row), 8, nullptr);
  });
}

// Each iteration reads the twenty small files; the time per file is the counter "per file".
template<bool ThroughTheReader>
void
SmallNrrdFiles(benchmark::State & state)
{
  const std::vector<std::string> & files = SmallNrrds();
  const auto                       road = kelvix::ScalarFormatReaderOfRow(9);
  Quiet                            quiet;
  for (auto _ : state)
    for (const std::string & file : files)
    {
      if constexpr (ThroughTheReader)
        benchmark::DoNotOptimize(kelvix::reading::ReadImageThroughReader<ScalarImageType>(
          file, kelvix::reading::ImagePlugin::Row(9), 1, nullptr));
      else
        benchmark::DoNotOptimize(kelvix::ReadImage<ScalarImageType>(file, road.io, 1, nullptr, road.formatName));
    }
  state.counters["per file"] = benchmark::Counter(static_cast<double>(state.iterations() * files.size()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void
NrrdDWIInProcess(benchmark::State & state)
{
  const std::string file = DWINrrd();
  Time(state, [&] { return kelvix::ReadNrrdDWI(file, 8, nullptr); });
}
void
NrrdDWIReader(benchmark::State & state)
{
  const std::string file = DWINrrd();
  Time(state, [&] { return kelvix::reading::ReadNrrdDWIThroughReader(file, 8, nullptr); });
}
void
DicomDWIInProcess(benchmark::State & state)
{
  const std::string folder = DWIFolder();
  Time(state, [&] { return kelvix::ReadDicomDWI(folder, 8, nullptr); });
}
void
DicomDWIReader(benchmark::State & state)
{
  const std::string folder = DWIFolder();
  Time(state, [&] { return kelvix::reading::ReadDicomDWIThroughReader(folder, 8, nullptr); });
}
void
FibresInProcess(benchmark::State & state)
{
  const std::string file = FibreFile();
  Time(state, [&] { return kelvix::ReadPolyData(file); });
}
void
FibresReader(benchmark::State & state)
{
  const std::string file = FibreFile();
  Time(state, [&] { return kelvix::reading::ReadPolyDataThroughReader(file); });
}
} // namespace

#define KELVIX_READING_BENCHMARK(...) BENCHMARK(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()
// Each road three times at least: the first read of a program finds no memory freed by an earlier one.
KELVIX_READING_BENCHMARK(DicomSeriesToolkitPlainRead)->Iterations(3);
KELVIX_READING_BENCHMARK(DicomSeriesInProcess)->Iterations(3);
KELVIX_READING_BENCHMARK(DicomSeriesReader)->Iterations(3);
// The processor time of the whole process: the checks' inflation of each slice against the read's own.
KELVIX_READING_BENCHMARK(DicomSeriesInProcess)->Name("DicomSeriesInProcessCPU")->MeasureProcessCPUTime()->Iterations(3);
KELVIX_READING_BENCHMARK(DicomDeflatedSeriesInProcess)->MeasureProcessCPUTime()->Iterations(3);
KELVIX_READING_BENCHMARK(VolumeInProcess<FrameInManyFragments, 7>)
  ->Name("DicomFrameIn100000FragmentsInProcessCPU")
  ->MeasureProcessCPUTime()
  ->Iterations(3);
KELVIX_READING_BENCHMARK(VolumeReader<FrameInManyFragments, 7>)
  ->Name("DicomFrameIn100000FragmentsReader")
  ->Iterations(3);
#undef KELVIX_READING_BENCHMARK
#define KELVIX_READING_BENCHMARK(...) BENCHMARK(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)
KELVIX_READING_BENCHMARK(VolumeInProcess<RawNrrd, 9>)->Name("NrrdRaw64MBInProcess");
KELVIX_READING_BENCHMARK(VolumeReader<RawNrrd, 9>)->Name("NrrdRaw64MBReader");
KELVIX_READING_BENCHMARK(VolumeInProcess<GzipNrrd, 9>)->Name("NrrdGzip64MBInProcess");
KELVIX_READING_BENCHMARK(VolumeReader<GzipNrrd, 9>)->Name("NrrdGzip64MBReader");
KELVIX_READING_BENCHMARK(VolumeInProcess<Bzip2Nrrd, 9>)->Name("NrrdBzip264MBInProcess");
KELVIX_READING_BENCHMARK(VolumeReader<Bzip2Nrrd, 9>)->Name("NrrdBzip264MBReader");
KELVIX_READING_BENCHMARK(VolumeInProcess<NiftiGz, 10>)->Name("NiftiGz64MBInProcess");
KELVIX_READING_BENCHMARK(VolumeReader<NiftiGz, 10>)->Name("NiftiGz64MBReader");
KELVIX_READING_BENCHMARK(VolumeInProcess<GzipMha, 1>)->Name("MhaGzip64MBInProcess");
KELVIX_READING_BENCHMARK(VolumeReader<GzipMha, 1>)->Name("MhaGzip64MBReader");
KELVIX_READING_BENCHMARK(SmallNrrdFiles<false>)->Name("SmallNrrd512KBx20InProcess");
KELVIX_READING_BENCHMARK(SmallNrrdFiles<true>)->Name("SmallNrrd512KBx20Reader");
KELVIX_READING_BENCHMARK(NrrdDWIInProcess);
KELVIX_READING_BENCHMARK(NrrdDWIReader);
KELVIX_READING_BENCHMARK(FibresInProcess);
KELVIX_READING_BENCHMARK(FibresReader);
BENCHMARK(DicomDWIInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(DicomDWIReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
