// What keeping 8-bit samples decoded from a lossless JPEG-LS stream to their bits stored costs
// (itk::DICOMForGDCM::Decoded, one table look-up a sample after GDCM has decoded the frames): a file of 64
// frames of 512 x 512 samples (16 MiB), hashed over all 8 bits, declared of 8 bits stored (no pass) and of 7
// (the samples narrowed), read on the DICOM row.
#include "workspace/ImageFiles.h"

#include "../../tests/testing/DicomElements.h"
#include "BenchVolumeFile.h"

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmReader.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>
#include <itkGDCMImageIO.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace
{
namespace fs = std::filesystem;

using kelvixtest::Put;
using kelvixtest::PutShort;

constexpr unsigned kSide = 512, kFrames = 64;

// The uncompressed source: 8 bits allocated and stored, every bit of the samples used.
void
WriteSource(const std::string & file)
{
  gdcm::Writer    writer;
  gdcm::DataSet & ds = writer.GetFile().GetDataSet();
  Put(ds, 0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.7");
  Put(ds, 0x0008, 0x0018, gdcm::VR::UI, gdcm::UIDGenerator().Generate());
  Put(ds, 0x0008, 0x0060, gdcm::VR::CS, "OT");
  PutShort(ds, 0x0002, 1);
  Put(ds, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
  Put(ds, 0x0028, 0x0008, gdcm::VR::IS, std::to_string(kFrames));
  PutShort(ds, 0x0010, kSide);
  PutShort(ds, 0x0011, kSide);
  PutShort(ds, 0x0100, 8);
  PutShort(ds, 0x0101, 8);
  PutShort(ds, 0x0102, 7);
  PutShort(ds, 0x0103, 0);
  std::string pixels(std::size_t{ kSide } * kSide * kFrames, '\0');
  for (std::size_t k = 0; k < pixels.size(); ++k)
    pixels[k] = static_cast<char>(((k / kSide + k % kSide) / 4 + ((k * 2654435761u) >> 29)) & 0xFF);
  gdcm::DataElement pixelData(gdcm::Tag(0x7FE0, 0x0010));
  pixelData.SetVR(gdcm::VR::OB);
  pixelData.SetByteValue(pixels.data(), static_cast<std::uint32_t>(pixels.size()));
  ds.Insert(pixelData);
  writer.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  writer.SetFileName(file.c_str());
  if (!writer.Write())
    throw std::runtime_error("cannot write " + file);
}

// The source compressed as lossless JPEG-LS by GDCM, then declared of `stored` bits stored.
std::string
Written(unsigned stored)
{
  const std::string source = (fs::temp_directory_path() / "kelvix-bench-stored-bits-source.dcm").string();
  const std::string file =
    (fs::temp_directory_path() / ("kelvix-bench-stored-bits-" + std::to_string(stored) + ".dcm")).string();
  WriteSource(source);
  gdcm::ImageReader reader;
  reader.SetFileName(source.c_str());
  if (!reader.Read())
    throw std::runtime_error("cannot read " + source);
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLSLossless);
  change.SetInput(reader.GetImage());
  if (!change.Change())
    throw std::runtime_error("cannot compress " + source);
  gdcm::ImageWriter writer;
  writer.SetFile(reader.GetFile());
  writer.SetImage(change.GetOutput());
  writer.SetFileName(file.c_str());
  if (!writer.Write())
    throw std::runtime_error("cannot write " + file);
  fs::remove(source);
  gdcm::Reader declared;
  declared.SetFileName(file.c_str());
  if (!declared.Read())
    throw std::runtime_error("cannot read " + file);
  PutShort(declared.GetFile().GetDataSet(), 0x0101, stored);
  PutShort(declared.GetFile().GetDataSet(), 0x0102, stored - 1);
  gdcm::Writer rewriter;
  rewriter.SetFile(declared.GetFile());
  rewriter.SetFileName(file.c_str());
  if (!rewriter.Write())
    throw std::runtime_error("cannot write " + file);
  return file;
}

const std::string &
File(unsigned stored)
{
  static benchfiles::RemoveAtExit eight{ Written(8) }, seven{ Written(7) };
  return stored == 8 ? eight.path : seven.path;
}

void
LosslessJPEGLSOnTheDicomRow(benchmark::State & state)
{
  const std::string & file = File(static_cast<unsigned>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
      kelvix::ReadImage<ScalarImageType>(file, itk::GDCMImageIO::New(), 1, nullptr)->GetBufferPointer());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * kFrames);
}
BENCHMARK(LosslessJPEGLSOnTheDicomRow)->ArgName("stored")->Arg(8)->Arg(7)->Unit(benchmark::kMillisecond);
} // namespace
