// Two versions of one file, as a program saving over it may leave them: of other sizes and voxel types
// (6 x 5 x 4 floats and 3 x 3 x 3 shorts; pictures of 6 x 5 and 3 x 3 bytes), in every format whose
// plug-in reads a file again for its values, on the "Open Scalar" row that reads it. Each version is
// written into a folder of its own, every file of it under the same names (a header and its data file
// alike), so that a change renames one version's files over the other's.
#ifndef KELVIX_TESTS_TESTING_OTHERSIZESFILES_H
#define KELVIX_TESTS_TESTING_OTHERSIZESFILES_H

#include "Bzip2Bytes.h"
#include "SyntheticVolumes.h"
#include "TestSupport.h"
#include "TiffFiles.h"

#include "workspace/ImageFiles.h"

#include <itkGDCMImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvixtest
{
struct OtherSizesFormat
{
  const char * name;
  const char * file; // the name read
  int          row;  // the "Open Scalar" row
  bool         picture = false;
  bool         gzip = false;
  bool         lossy = false; // JPEG: only the size is compared
  // Its plug-in reads the values of the very bytes it described (a copy of the file, or a file it keeps
  // open from its description on), where the others compare what they read with the description.
  bool readsWhatItDescribed = false;
  bool integerTiff = false; // 32-bit integer samples, written with libtiff (the plug-in reads them itself)
  // Its plug-in reads as many values as described from where the description found them: the rule of
  // the read alone tells a file saved over.
  bool ruleAlone = false;
  bool bzip2 = false; // NRRD, its attached data compressed with bzip2 (the toolkit writes none)
};

inline const std::vector<OtherSizesFormat> &
OtherSizesFormats()
{
  static const std::vector<OtherSizesFormat> formats = {
    { "NRRD, attached raw data", "v.nrrd", 9 },
    { "NRRD, attached gzip data", "v.nrrd", 9, false, true },
    { "NRRD, attached bzip2 data", "v.nrrd", 9, false, false, false, false, false, false, true },
    { "NRRD, a header and its data file", "v.nhdr", 9 },
    { "NIfTI", "v.nii", 10 },
    { "NIfTI, gzipped", "v.nii.gz", 10 },
    { "NIfTI, a header and its voxels", "v.hdr", 10 },
    { "MetaImage", "v.mha", 1 },
    { "MetaImage, a header and its data file", "v.mhd", 1 },
    { "legacy VTK", "v.vtk", 8, false, false, false, false, false, true },
    { "GIPL", "v.gipl", 0, false, false, false, false, false, true },
    { "Stimulate, a header and its data file", "v.spr", 0 },
    { "TIFF, floats", "v.tif", 6, false, false, false, true },
    { "TIFF, 32-bit integers", "v.tif", 6, false, false, false, false, true },
    { "PNG", "v.png", 5, true, false, false, true },
    { "JPEG", "v.jpg", 4, true, false, true, true },
  };
  return formats;
}

// Version 0 (6 x 5 x 4 floats, x + 10 y + 100 z) or 1 (3 x 3 x 3 shorts) of a volume; of a picture,
// 6 x 5 or 3 x 3 bytes (7 n at pixel n).
inline ScalarImageType::Pointer
OtherSizesVersion(const OtherSizesFormat & format, int version)
{
  if (!format.picture)
  {
    auto volume = Ramp(version == 0 ? itk::Size<3>{ { 6, 5, 4 } } : itk::Size<3>{ { 3, 3, 3 } });
    volume->SetSpacing(itk::Vector<double, 3>(version == 0 ? 1.0 : 2.0));
    return volume;
  }
  auto picture = ScalarImageType::New();
  picture->SetRegions(version == 0 ? itk::Size<3>{ { 6, 5, 1 } } : itk::Size<3>{ { 3, 3, 1 } });
  picture->Allocate();
  for (std::size_t n = 0; n < picture->GetBufferedRegion().GetNumberOfPixels(); ++n)
    picture->GetBufferPointer()[n] = static_cast<float>(7 * n);
  return picture;
}

// Writes version `version` of `format` into `folder`.
inline void
WriteOtherSizesVersion(const OtherSizesFormat & format, int version, const std::filesystem::path & folder)
{
  std::filesystem::create_directories(folder);
  const std::string path = (folder / format.file).string();
  const auto        volume = OtherSizesVersion(format, version);
  if (format.picture)
  {
    using Picture = itk::Image<unsigned char, 2>;
    auto picture = Picture::New();
    picture->SetRegions(Picture::SizeType{
      { volume->GetLargestPossibleRegion().GetSize(0), volume->GetLargestPossibleRegion().GetSize(1) } });
    picture->Allocate();
    for (std::size_t n = 0; n < picture->GetBufferedRegion().GetNumberOfPixels(); ++n)
      picture->GetBufferPointer()[n] = static_cast<unsigned char>(volume->GetBufferPointer()[n]);
    return WriteVolume(picture.GetPointer(), path);
  }
  if (format.integerTiff)
  {
    TiffLayout layout;
    layout.width = static_cast<std::uint32_t>(volume->GetLargestPossibleRegion().GetSize(0));
    layout.height = static_cast<std::uint32_t>(volume->GetLargestPossibleRegion().GetSize(1));
    layout.pages = static_cast<std::uint32_t>(volume->GetLargestPossibleRegion().GetSize(2));
    layout.bits = 32;
    layout.sampleFormat = SAMPLEFORMAT_INT;
    const std::size_t n = volume->GetBufferedRegion().GetNumberOfPixels();
    return WriteTiff(path, layout, std::vector<double>(volume->GetBufferPointer(), volume->GetBufferPointer() + n));
  }
  const std::string         name = format.file;
  itk::ImageIOBase::Pointer io;
  if (name.find(".nii") != std::string::npos || name.find(".hdr") != std::string::npos)
    io = itk::NiftiImageIO::New();
  if (format.gzip)
  {
    io = itk::NrrdImageIO::New();
    io->SetUseCompression(true);
  }
  if (format.bzip2)
  {
    // Written raw, then its data compressed and its header saying so.
    WriteOtherSizesVersion(OtherSizesFormat{ format.name, format.file, format.row }, version, folder);
    const std::string raw = ReadFile(path);
    const std::size_t data = raw.find("\n\n") + 2;
    std::string       header = raw.substr(0, data);
    const std::size_t encoding = header.find("encoding: raw\n");
    header.replace(encoding, 14, "encoding: bzip2\n");
    return WriteFile(path, header + Bzip2(raw.substr(data)));
  }
  if (version == 0)
    return WriteVolume(volume.GetPointer(), path, io);
  using Shorts = itk::Image<short, 3>;
  auto shorts = Shorts::New();
  shorts->CopyInformation(volume);
  shorts->SetRegions(volume->GetLargestPossibleRegion());
  shorts->Allocate();
  for (std::size_t n = 0; n < shorts->GetBufferedRegion().GetNumberOfPixels(); ++n)
    shorts->GetBufferPointer()[n] = static_cast<short>(volume->GetBufferPointer()[n]);
  WriteVolume(shorts.GetPointer(), path, io);
}

// Renames every file of `from` over the file of its name in `to`, as a program saving a new copy does.
inline void
RenameVersionOver(const std::filesystem::path & from, const std::filesystem::path & to)
{
  for (const auto & entry : std::filesystem::directory_iterator(from))
  {
    const std::filesystem::path saving = to / (entry.path().filename().string() + ".saving");
    std::filesystem::copy_file(entry.path(), saving);
    std::filesystem::rename(saving, to / entry.path().filename());
  }
}

// Whether `read` is version `version` of `format`: its size, and its values but for a lossy picture.
inline ::testing::AssertionResult
IsOtherSizesVersion(const OtherSizesFormat & format, int version, const ScalarImageType & read)
{
  const auto written = OtherSizesVersion(format, version);
  if (read.GetLargestPossibleRegion().GetSize() != written->GetLargestPossibleRegion().GetSize())
    return ::testing::AssertionFailure() << "size " << read.GetLargestPossibleRegion().GetSize();
  const std::size_t n = written->GetBufferedRegion().GetNumberOfPixels();
  if (!format.lossy && !std::equal(read.GetBufferPointer(), read.GetBufferPointer() + n, written->GetBufferPointer()))
    return ::testing::AssertionFailure() << "other values than version " << version;
  return ::testing::AssertionSuccess();
}
} // namespace kelvixtest

#endif
