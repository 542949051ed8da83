// Another program writes a file in place while the workstation reads it, at each moment the read opens
// the file (the checks' opens, the open that holds it, and the libraries' own opens of the file held,
// after the read's last look at it and before the library parses its header again): a PNG and a JPEG
// picture, a DICOM slice, a slice of a DICOM series and a DICOM file of several frames, in place and
// through the reader program. The other version is larger (a library that read its header into the
// buffer the first version's description sized would write past it), or the same bytes damaged at the
// same size with the file's times put back (what the checks meet mid-write). Every read gives the first
// version's values, or is refused in the words of the change, or of the program that opened the file to
// write to it; none ends, and no sanitizer report is made (this program runs in the sanitizer build).
#include "reading/ReadFiles.h"

#include "formats/itkFilesOfARead.h"
#include "formats/itkFrozenFile.h"
#include "workspace/ImageFiles.h"

#include "../testing/DicomElements.h"
#include "../testing/OpenSeam.h"
#include "../testing/OtherSizesFiles.h"
#include "../testing/StreamCapture.h"
#include "../testing/TestSupport.h"

#include <gdcmDataSet.h>
#include <gdcmWriter.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kelvix::reading::ImagePlugin;
using kelvixtest::ExceptionText;
using kelvixtest::Put;
using kelvixtest::PutShort;
using Read = std::function<ScalarImageType::Pointer(const std::string &)>;

// A DICOM file of rows x columns 16-bit samples: `frames` frames (a slice for 0), or the slice `slice`
// of one series.
std::string
DicomBytes(const fs::path & folder, unsigned columns, unsigned rows, unsigned frames, int slice = 1)
{
  const std::string file = (folder / "written.dcm").string();
  gdcm::Writer      writer;
  gdcm::DataSet &   ds = writer.GetFile().GetDataSet();
  Put(ds, 0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.7");
  Put(ds, 0x0008, 0x0018, gdcm::VR::UI, "1.2.826.0.1.3680043.2.1125.7.71" + std::to_string(slice));
  Put(ds, 0x0008, 0x0060, gdcm::VR::CS, "OT");
  Put(ds, 0x0020, 0x000D, gdcm::VR::UI, "1.2.826.0.1.3680043.2.1125.7.1");
  Put(ds, 0x0020, 0x000E, gdcm::VR::UI, "1.2.826.0.1.3680043.2.1125.7.4");
  Put(ds, 0x0020, 0x0013, gdcm::VR::IS, std::to_string(slice));
  Put(ds, 0x0020, 0x0032, gdcm::VR::DS, "0\\0\\" + std::to_string(slice));
  Put(ds, 0x0020, 0x0037, gdcm::VR::DS, "1\\0\\0\\0\\1\\0");
  PutShort(ds, 0x0002, 1);
  Put(ds, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
  if (frames != 0)
    Put(ds, 0x0028, 0x0008, gdcm::VR::IS, std::to_string(frames));
  PutShort(ds, 0x0010, static_cast<std::uint16_t>(rows));
  PutShort(ds, 0x0011, static_cast<std::uint16_t>(columns));
  PutShort(ds, 0x0100, 16);
  PutShort(ds, 0x0101, 16);
  PutShort(ds, 0x0102, 15);
  PutShort(ds, 0x0103, 0);
  const std::size_t samples = std::size_t{ columns } * rows * std::max(frames, 1u);
  std::string       pixels(samples * 2, '\0');
  for (std::size_t k = 0; k < samples; ++k)
  {
    const auto v = static_cast<std::uint16_t>(7 * k + 100 * static_cast<std::size_t>(slice));
    pixels[2 * k] = static_cast<char>(v & 0xFF);
    pixels[2 * k + 1] = static_cast<char>(v >> 8);
  }
  gdcm::DataElement pixelData(gdcm::Tag(0x7FE0, 0x0010));
  pixelData.SetVR(gdcm::VR::OW);
  pixelData.SetByteValue(pixels.data(), static_cast<std::uint32_t>(pixels.size()));
  ds.Insert(pixelData);
  writer.GetFile().GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  writer.SetFileName(file.c_str());
  EXPECT_TRUE(writer.Write());
  const std::string bytes = kelvixtest::ReadFile(file);
  fs::remove(file);
  return bytes;
}

struct Road
{
  const char * name;
  std::string  file;   // the file written in place
  std::string  read;   // what the road is given
  std::string  first;  // the version read
  std::string  larger; // the other version
  Read         here;   // in the workstation's process
  Read         there;  // through the reader program
};

ScalarImageType::Pointer
OnRow(int row, const std::string & path, bool throughReader)
{
  if (throughReader)
    return kelvix::reading::ReadImageThroughReader<ScalarImageType>(path, ImagePlugin::Row(row), 1, nullptr);
  const kelvix::ScalarFormatReader reader = kelvix::ScalarFormatReaderOfRow(row);
  return kelvix::ReadImage<ScalarImageType>(path, reader.io, 1, nullptr, reader.formatName);
}

std::vector<Road>
Roads(const fs::path & folder)
{
  std::vector<Road> roads;
  for (const kelvixtest::OtherSizesFormat & format : kelvixtest::OtherSizesFormats())
    if (format.picture)
    {
      // Version 1 is the smaller picture.
      kelvixtest::WriteOtherSizesVersion(format, 0, folder / "larger");
      kelvixtest::WriteOtherSizesVersion(format, 1, folder);
      const std::string file = (folder / format.file).string();
      const int         row = format.row;
      roads.push_back({ format.name,
                        file,
                        file,
                        kelvixtest::ReadFile(file),
                        kelvixtest::ReadFile(folder / "larger" / format.file),
                        [row](const std::string & p) { return OnRow(row, p, false); },
                        [row](const std::string & p) { return OnRow(row, p, true); } });
    }
  const std::string slice = (folder / "slice.dcm").string();
  roads.push_back({ "DICOM slice",
                    slice,
                    slice,
                    DicomBytes(folder, 5, 7, 0),
                    DicomBytes(folder, 256, 256, 0),
                    [](const std::string & p) { return OnRow(7, p, false); },
                    [](const std::string & p) { return OnRow(7, p, true); } });
  const std::string frames = (folder / "frames.dcm").string();
  roads.push_back({ "DICOM file of several frames",
                    frames,
                    frames,
                    DicomBytes(folder, 5, 7, 3),
                    DicomBytes(folder, 64, 64, 3),
                    [](const std::string & p) { return OnRow(7, p, false); },
                    [](const std::string & p) { return OnRow(7, p, true); } });
  const fs::path series = folder / "series";
  fs::create_directories(series);
  for (int k = 1; k <= 3; ++k)
    if (k != 2)
      kelvixtest::WriteFile(series / (std::to_string(k) + ".dcm"), DicomBytes(folder, 5, 7, 0, k));
  roads.push_back(
    { "a slice of a DICOM series",
      (series / "2.dcm").string(),
      series.string(),
      DicomBytes(folder, 5, 7, 0, 2),
      DicomBytes(folder, 256, 256, 0, 2),
      [](const std::string & p) { return kelvix::ReadFirstDicomSeries(p, 1, nullptr); },
      [](const std::string & p) { return kelvix::reading::ReadFirstDicomSeriesThroughReader(p, 1, nullptr); } });
  return roads;
}

bool
SameVoxels(const ScalarImageType & a, const ScalarImageType & b)
{
  const std::size_t n = a.GetBufferedRegion().GetNumberOfPixels();
  return a.GetBufferedRegion() == b.GetBufferedRegion() &&
         std::equal(a.GetBufferPointer(), a.GetBufferPointer() + n, b.GetBufferPointer());
}

// The first version with its second half zeroed: damaged, of its size.
std::string
Damaged(std::string bytes)
{
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), '\0');
  return bytes;
}

// Whether this system gives a read lease on a file of the scratch folder (without one the libraries read a
// copy, and no write is held back).
bool
LeasesHere(const std::string & file)
{
  const int  fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0)
    ::close(fd);
  return leased;
}
} // namespace

TEST(WrittenInPlace, AtEveryOpenOfAReadAFileGivesItsValuesOrTheWordsOfTheChange)
{
  kelvixtest::ScratchDir    dir("kelvix-written-in-place");
  kelvixtest::StreamCapture output(std::cout); // the series road lists its folder's series
  for (const Road & road : Roads(dir.path))
    for (const bool throughReader : { false, true })
      for (const bool larger : { true, false })
      {
        SCOPED_TRACE(std::string(road.name) + (throughReader ? ", through the reader" : ", in place") +
                     (larger ? ", a larger version" : ", damaged at its size, its times put back"));
        const Read & read = throughReader ? road.there : road.here;
        kelvixtest::WriteFile(road.file, road.first);
        ScalarImageType::Pointer first;
        ASSERT_EQ(ExceptionText([&] { first = read(road.read); }), "");
        const std::string written = larger ? road.larger : Damaged(road.first);
        bool              heldBack = false;
        for (int n = 1;; ++n)
        {
          SCOPED_TRACE("the write at open " + std::to_string(n));
          ASSERT_LT(n, 100) << "the read opens the file more often than any road does";
          kelvixtest::WriteFile(road.file, road.first);
          kelvixtest::OpenSeam seam(road.file, written, n, !larger);
          if (!seam.Why().empty())
            GTEST_SKIP() << seam.Why();
          ScalarImageType::Pointer got;
          const std::string        said = ExceptionText([&] { got = read(road.read); });
          const bool               fired = seam.Finish();
          if (!fired)
          {
            // Past the read's last open: nothing was written, and the read is the first version's.
            ASSERT_EQ(said, "");
            EXPECT_TRUE(SameVoxels(*first, *got));
            break;
          }
          heldBack = heldBack || seam.HeldBack();
          if (said.empty())
          {
            EXPECT_TRUE(SameVoxels(*first, *got));
          }
          else
          {
            EXPECT_TRUE(said == itk::FilesOfARead::ChangedWords(road.file) ||
                        said == itk::HeldFile::OpenedToBeWrittenWords(road.file))
              << said;
          }
        }
        // The libraries' opens of the file held met the write waiting on the read's lease.
        if (LeasesHere(road.file))
        {
          EXPECT_TRUE(heldBack);
        }
      }
}
