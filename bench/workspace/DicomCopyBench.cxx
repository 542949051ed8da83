// What handing GDCM each DICOM file in place of its name costs (itk::DICOMForGDCM: the file held by the
// descriptor the read opened it by, or where GDCM would misread it, its bytes taken once a read into a
// memory file and edited there): a 79 MB file of 76 frames of 512 x 512 32-bit MONOCHROME1 samples (which
// the copy inverts) and a series of 200 slices of 512 x 512 samples of 12 bits stored in 16 (held as they
// are), each read by the toolkit's reader with the toolkit's GDCM plug-in given the file's name and given
// what the read hands GDCM, and on the workstation's own roads (the checks, the file handed, the read).
#include "workspace/ImageFiles.h"

#include "BenchVolumeFile.h"
#include "../../tests/testing/DicomElements.h"

#include "formats/itkDICOMForGDCM.h"
#include "formats/itkFilesOfARead.h"

#include <gdcmFile.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>
#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>
#include <itkImageSeriesReader.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

using kelvixtest::Put;
using kelvixtest::PutShort;

// An uncompressed DICOM file (explicit VR little endian) of `frames` frames of 512 x 512 samples of
// `allocated` bits, `stored` of them, at `slice` mm along the normal, of the series `series`; its samples
// hashed positions within the bits stored.
void
WriteDicom(const std::string & file,
           unsigned            frames,
           unsigned            allocated,
           unsigned            stored,
           const char *        photometric,
           int                 slice,
           const std::string & series)
{
  gdcm::Writer    writer;
  gdcm::File &    dicom = writer.GetFile();
  gdcm::DataSet & ds = dicom.GetDataSet();
  const char *    secondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
  Put(ds, 0x0008, 0x0016, gdcm::VR::UI, secondaryCapture);
  Put(ds, 0x0008, 0x0018, gdcm::VR::UI, gdcm::UIDGenerator().Generate());
  Put(ds, 0x0008, 0x0060, gdcm::VR::CS, "OT");
  Put(ds, 0x0020, 0x000D, gdcm::VR::UI, "1.2.826.0.1.3680043.2.1125.7.1");
  Put(ds, 0x0020, 0x000E, gdcm::VR::UI, series);
  Put(ds, 0x0020, 0x0013, gdcm::VR::IS, std::to_string(slice + 1));
  Put(ds, 0x0020, 0x0032, gdcm::VR::DS, "0\\0\\" + std::to_string(slice));
  Put(ds, 0x0020, 0x0037, gdcm::VR::DS, "1\\0\\0\\0\\1\\0");
  PutShort(ds, 0x0002, 1);
  Put(ds, 0x0028, 0x0004, gdcm::VR::CS, photometric);
  if (frames > 1)
    Put(ds, 0x0028, 0x0008, gdcm::VR::IS, std::to_string(frames));
  PutShort(ds, 0x0010, 512);
  PutShort(ds, 0x0011, 512);
  Put(ds, 0x0028, 0x0030, gdcm::VR::DS, "0.5\\0.5");
  PutShort(ds, 0x0100, allocated);
  PutShort(ds, 0x0101, stored);
  PutShort(ds, 0x0102, stored - 1);
  PutShort(ds, 0x0103, 0);
  const std::size_t   bytes = allocated / 8, samples = std::size_t{ 512 } * 512 * frames;
  const std::uint64_t mask = (std::uint64_t{ 1 } << stored) - 1;
  std::string         pixels(samples * bytes, '\0');
  for (std::size_t k = 0; k < samples; ++k)
  {
    const std::uint64_t v = ((k + static_cast<std::size_t>(slice)) * 2654435761u) & mask;
    for (std::size_t b = 0; b < bytes; ++b)
      pixels[k * bytes + b] = static_cast<char>(v >> (8 * b));
  }
  gdcm::DataElement pixelData(gdcm::Tag(0x7FE0, 0x0010));
  pixelData.SetVR(gdcm::VR::OW);
  pixelData.SetByteValue(pixels.data(), static_cast<std::uint32_t>(pixels.size()));
  ds.Insert(pixelData);
  dicom.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  writer.SetFileName(file.c_str());
  if (!writer.Write())
    throw std::runtime_error("cannot write " + file);
}

// The 79 MB file of 76 frames of 32-bit MONOCHROME1 samples, or its MONOCHROME2 twin: what GDCM reads in
// the copy, GDCM's own work on the file without one (GDCM reads the MONOCHROME1 file itself on another,
// slower path, and leaves its image unwritten).
const std::string &
MultiFrameFile(bool monochrome1)
{
  const auto written = [](const char * photometric) {
    const std::string name =
      (fs::temp_directory_path() / ("kelvix-bench-76-frames-" + std::string(photometric) + ".dcm")).string();
    WriteDicom(name, 76, 32, 32, photometric, 0, "1.2.826.0.1.3680043.2.1125.7.2");
    return name;
  };
  static benchfiles::RemoveAtExit one{ written("MONOCHROME1") }, two{ written("MONOCHROME2") };
  return monochrome1 ? one.path : two.path;
}

const std::string &
Monochrome1File()
{
  return MultiFrameFile(true);
}

const std::string &
Monochrome2Twin()
{
  return MultiFrameFile(false);
}

// A folder removed when the program ends.
struct RemoveFolderAtExit
{
  std::string path;
  ~RemoveFolderAtExit()
  {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const std::vector<std::string> &
SeriesFiles()
{
  static RemoveFolderAtExit       folder{ (fs::temp_directory_path() / "kelvix-bench-series-200").string() };
  static std::vector<std::string> files = [] {
    fs::create_directories(folder.path);
    std::vector<std::string> names;
    for (int s = 0; s < 200; ++s)
    {
      char name[16];
      std::snprintf(name, sizeof name, "/%03d.dcm", s);
      names.push_back(folder.path + name);
      WriteDicom(names.back(), 1, 16, 12, "MONOCHROME2", s, "1.2.826.0.1.3680043.2.1125.7.3");
    }
    return names;
  }();
  return files;
}

using Image = itk::Image<float, 3>;

// The toolkit's reader and GDCM plug-in, given the MONOCHROME2 twin itself, or the read's copy of the
// MONOCHROME1 file.
void
MonochromeFileByTheToolkit(benchmark::State & state)
{
  const bool copied = state.range(0) != 0;
  static_cast<void>(Monochrome1File().size()); // written, with its twin, before the clock runs
  for (auto _ : state)
  {
    const itk::FilesOfARead          read;
    std::optional<itk::DICOMForGDCM> copy;
    if (copied)
      copy.emplace(Monochrome1File());
    auto reader = itk::ImageFileReader<Image>::New();
    reader->SetImageIO(itk::GDCMImageIO::New());
    reader->SetFileName(copied ? copy->FileName() : Monochrome2Twin());
    reader->Update();
    benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(Monochrome1File())));
}
BENCHMARK(MonochromeFileByTheToolkit)->ArgName("copy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the read hands GDCM alone: the MONOCHROME1 file's copy (taken and inverted), and the series' 200
// slices, held as they are (no copy).
void
TheCopiesAlone(benchmark::State & state)
{
  const bool series = state.range(0) != 0;
  // The files are written before the clock runs.
  static_cast<void>(series ? SeriesFiles().size() : Monochrome1File().size());
  for (auto _ : state)
    if (series)
      for (const std::string & name : SeriesFiles())
        benchmark::DoNotOptimize(itk::DICOMForGDCM(name).FileName().data());
    else
      benchmark::DoNotOptimize(itk::DICOMForGDCM(Monochrome1File()).FileName().data());
}
BENCHMARK(TheCopiesAlone)->ArgName("series")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void
MonochromeFileOnTheDicomRow(benchmark::State & state)
{
  const kelvix::ScalarFormatReader row = kelvix::ScalarFormatReaderOfRow(7);
  static_cast<void>(Monochrome1File().size());
  for (auto _ : state)
    benchmark::DoNotOptimize(
      kelvix::ReadImage<ScalarImageType>(Monochrome1File(), row.io, 1, nullptr, row.formatName)->GetBufferPointer());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(Monochrome1File())));
}
BENCHMARK(MonochromeFileOnTheDicomRow)->Unit(benchmark::kMillisecond);

// The toolkit's series reader and GDCM plug-in, given the slices' names, or what the read hands GDCM in
// place of each (the slice held), taken as it is described and let go once its values are read.
void
SeriesByTheToolkit(benchmark::State & state)
{
  const bool copied = state.range(0) != 0;
  static_cast<void>(SeriesFiles().size());
  for (auto _ : state)
  {
    const itk::FilesOfARead                         read;
    std::vector<std::string>                        names = SeriesFiles();
    std::vector<std::unique_ptr<itk::DICOMForGDCM>> copies;
    if (copied)
      for (std::string & name : names)
      {
        copies.push_back(std::make_unique<itk::DICOMForGDCM>(name));
        name = copies.back()->FileName();
      }
    auto reader = itk::ImageSeriesReader<Image>::New();
    reader->SetImageIO(itk::GDCMImageIO::New());
    reader->SetFileNames(names);
    reader->Update();
    benchmark::DoNotOptimize(reader->GetOutput()->GetBufferPointer());
  }
}
BENCHMARK(SeriesByTheToolkit)->ArgName("copy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void
SeriesOnTheSeriesRoad(benchmark::State & state)
{
  const std::string folder = fs::path(SeriesFiles().front()).parent_path().string();
  for (auto _ : state)
  {
    // The road's listing of the folder's series stays off the benchmark's table.
    std::streambuf * const shown = std::cout.rdbuf(nullptr);
    benchmark::DoNotOptimize(kelvix::ReadFirstDicomSeries(folder, 1, nullptr)->GetBufferPointer());
    std::cout.rdbuf(shown);
    std::cout.clear();
  }
}
BENCHMARK(SeriesOnTheSeriesRoad)->Unit(benchmark::kMillisecond);
} // namespace
