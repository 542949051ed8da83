// Checks made before a volume is read: the file is there, a plug-in reads it, it holds one volume,
// and its voxel data are as long as its header declares. Several of the toolkit's plug-ins (NIfTI,
// VTK, DICOM, JPEG) otherwise hand out the missing voxels as zeros, or the first volume of a 4-D file
// without its orientation, as if the read had succeeded.
#include "workspace/ImageFiles.h"
#include "workspace/NiftiHeader.h"

#include "PictureFileChecks.h"
#include "ProcessSetup.h"

#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkNrrdChannelReader.h"
#include "formats/itkTensorVTKImageIO.h"
#include "formats/itkVOLImageIO.h"

#include <itkGDCMImageIO.h>
#include <itkJPEGImageIO.h>
#include <itkMetaImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
#include <itkPNGImageIO.h>
#include <itkRawImageIO.h>
#include <itkTIFFImageIO.h>
#include <itkVTKImageIO.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace kelvix
{
namespace
{
namespace fs = std::filesystem;

[[noreturn]] void
Refuse(const std::string & description)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, description, ITK_LOCATION);
}

std::uintmax_t
FileSize(const std::string & fileName)
{
  std::error_code      error;
  const std::uintmax_t size = fs::file_size(fileName, error);
  return error ? 0 : size;
}

bool
EndsWith(const std::string & text, const std::string & end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

[[noreturn]] void
ShortData(const std::string & fileName, std::uintmax_t available, std::uintmax_t declared)
{
  Refuse("The voxel data of " + fileName + " are shorter than its header declares (" + std::to_string(available) +
         " of " + std::to_string(declared) + " bytes)");
}

// ---- NIfTI and Analyze: the data start at the header's vox_offset, in the file itself (.nii) or in
// the .img beside the .hdr; either may be gzip-compressed.

// The toolkit's plug-in inverts the sform with VNL, which aborts the whole program when the matrix
// holds a number that is not finite: such a header is refused before the plug-in reads it.
void
CheckNiftiSForm(const std::string & fileName, const NiftiHeader & header)
{
  if (!header.nifti || header.sformCode <= 0)
    return;
  for (const auto & row : header.srow)
    for (const double value : row)
      if (!std::isfinite(value))
        Refuse(fileName + " cannot be placed in space: its sform (srow_x, srow_y, srow_z) holds numbers that are not "
                          "finite");
}

// `file` is the header's file, opened once for this load: a single file is measured in the same pass.
void
CheckNiftiDataSize(const std::string & fileName, NiftiFile & file, itk::ImageIOBase * io)
{
  if (!file.Header())
    return; // the plug-in has read a header: leave anything odd to it
  const NiftiHeader & header = *file.Header();
  const auto          declared = static_cast<std::uintmax_t>(io->GetImageSizeInBytes());
  std::string         dataFile = fileName;
  std::uintmax_t      available = 0;
  if (header.singleFile)
    available = file.CountBytes(header.voxOffset, declared);
  else
  {
    // An Analyze or two-file NIfTI header: the voxels are in the .img beside it.
    const std::string gz = EndsWith(fileName, ".gz") ? ".gz" : "";
    const std::string stem = fileName.substr(0, fileName.size() - gz.size());
    if (!EndsWith(stem, ".hdr") && !EndsWith(stem, ".HDR"))
      return;
    dataFile = stem.substr(0, stem.size() - 4) + (EndsWith(stem, ".HDR") ? ".IMG" : ".img") + gz;
    std::error_code error;
    const auto      status = fs::status(dataFile, error);
    if (!fs::exists(status))
      return; // the plug-in names the missing file itself
    if (fs::is_directory(status))
      Refuse(detail::DataFileIsAFolder(dataFile, fileName));
    available = NiftiFile(dataFile).CountBytes(header.voxOffset, declared);
  }
  if (available < declared)
    ShortData(dataFile, available, declared);
}

// ---- VTK structured points of the toolkit's VTK plug-in: the data follow the header.

void
CheckVTKDataSize(const std::string & fileName, itk::VTKImageIO * io)
{
  const auto header = static_cast<std::uintmax_t>(io->GetHeaderSize());
  const auto declared = static_cast<std::uintmax_t>(io->GetImageSizeInBytes());
  if (io->GetFileType() == itk::IOFileEnum::Binary)
  {
    const std::uintmax_t size = FileSize(fileName);
    const std::uintmax_t available = size > header ? size - header : 0;
    if (available < declared)
      ShortData(fileName, available, declared);
    return;
  }
  // ASCII: one word a value.
  const std::uintmax_t values = declared / std::max<std::size_t>(io->GetComponentSize(), 1);
  std::ifstream        in(fileName, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(header));
  std::string    word;
  std::uintmax_t found = 0;
  while (found < values && in >> word)
    ++found;
  if (found < values)
    Refuse("The voxel data of " + fileName + " are shorter than its header declares (" + std::to_string(found) +
           " of " + std::to_string(values) + " values)");
}

// ---- DICOM: the pixel data element must hold the whole image.

void
CheckDicomPixelData(const std::string & fileName, std::uintmax_t declared)
{
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    return;
  // Every (7FE0,0010) tag in little-endian order, with the 8 bytes after it: an explicit VR ("OB",
  // "OW", "UN"), two zero bytes and a 32-bit length, or an implicit 32-bit length. The same four bytes
  // may stand inside voxel data, and an icon image carries a pixel data element of its own: the
  // element read is the longest one whose VR is explicit, or, in a file of implicit VR, one whose
  // length is the image's.
  struct Element
  {
    std::uintmax_t start = 0;  // first byte of the value
    std::uintmax_t length = 0; // as declared
  };
  const std::array<unsigned char, 4> tag{ 0xE0, 0x7F, 0x10, 0x00 };
  std::vector<Element>               elements;
  std::vector<char>                  buffer(1 << 20);
  std::vector<unsigned char>         block;
  std::uintmax_t                     blockStart = 0; // file offset of block[0]
  auto                               uint32At = [](const unsigned char * p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  };
  bool more = true;
  while (more)
  {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    more = n > 0;
    block.insert(block.end(), buffer.data(), buffer.data() + n);
    // A tag too near the end of the block waits for the next one, unless the file has ended.
    const std::size_t scan = more ? (block.size() >= 12 ? block.size() - 11 : 0) : block.size();
    for (std::size_t i = 0; i < scan; ++i)
    {
      if (!std::equal(tag.begin(), tag.end(), block.begin() + static_cast<std::ptrdiff_t>(i)) || i + 12 > block.size())
        continue;
      const unsigned char * e = block.data() + i;
      const bool            explicitVR =
        ((e[4] == 'O' && (e[5] == 'B' || e[5] == 'W')) || (e[4] == 'U' && e[5] == 'N')) && e[6] == 0 && e[7] == 0;
      if (explicitVR)
        elements.push_back({ blockStart + i + 12, uint32At(e + 8) });
      else if (uint32At(e + 4) == declared || uint32At(e + 4) == declared + 1)
        elements.push_back({ blockStart + i + 8, uint32At(e + 4) });
    }
    block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(scan));
    blockStart += scan;
  }
  const auto longest = std::max_element(
    elements.begin(), elements.end(), [](const Element & a, const Element & b) { return a.length < b.length; });
  if (longest == elements.end() || longest->length == 0xFFFFFFFFu)
    return; // no such element, or compressed (encapsulated) pixel data: the plug-in's affair
  const std::uintmax_t size = FileSize(fileName);
  const std::uintmax_t available =
    std::min<std::uintmax_t>(longest->length, size > longest->start ? size - longest->start : 0);
  if (available < declared)
    ShortData(fileName, available, declared);
}

// ---- TIFF: a page-number tag in the first directory says how many pages the file should hold.

void
CheckTiffPages(const std::string & fileName, unsigned long pagesRead)
{
  std::ifstream                in(fileName, std::ios::binary);
  std::array<unsigned char, 8> head{};
  if (!in.read(reinterpret_cast<char *>(head.data()), 8))
    return;
  const bool little = head[0] == 'I' && head[1] == 'I';
  if (!little && !(head[0] == 'M' && head[1] == 'M'))
    return;
  auto u16 = [&](const unsigned char * p) {
    return little ? static_cast<unsigned>(p[0] | p[1] << 8) : static_cast<unsigned>(p[0] << 8 | p[1]);
  };
  auto u32 = [&](const unsigned char * p) {
    return little ? static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                  : static_cast<std::uint32_t>(static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  };
  if (u16(head.data() + 2) != 42)
    return; // BigTIFF and others: left to the plug-in
  in.seekg(u32(head.data() + 4));
  std::array<unsigned char, 2> count{};
  if (!in.read(reinterpret_cast<char *>(count.data()), 2))
    return;
  for (unsigned e = 0, n = u16(count.data()); e < n; ++e)
  {
    std::array<unsigned char, 12> entry{};
    if (!in.read(reinterpret_cast<char *>(entry.data()), 12))
      return;
    // PageNumber (297): two SHORT values, this page and the number of pages.
    if (u16(entry.data()) == 297 && u16(entry.data() + 2) == 3 && u32(entry.data() + 4) == 2)
    {
      const unsigned pages = u16(entry.data() + 10);
      if (pages > pagesRead)
        Refuse(fileName + " is cut short: its header declares " + std::to_string(pages) + " pages, the file holds " +
               std::to_string(pagesRead));
      return;
    }
  }
}

// The name users know a plug-in's format by.
std::string
FormatName(const itk::ImageIOBase * io)
{
  if (dynamic_cast<const itk::MetaImageIO *>(io))
    return "MetaImage";
  if (dynamic_cast<const itk::NiftiImageIO *>(io))
    return "NIfTI";
  if (dynamic_cast<const itk::NrrdImageIO *>(io))
    return "NRRD";
  if (dynamic_cast<const itk::GDCMImageIO *>(io))
    return "DICOM";
  if (dynamic_cast<const itk::JPEGImageIO *>(io))
    return "JPEG";
  if (dynamic_cast<const itk::PNGImageIO *>(io))
    return "PNG";
  if (dynamic_cast<const itk::TIFFImageIO *>(io))
    return "TIFF";
  if (dynamic_cast<const itk::VTKImageIO *>(io) || dynamic_cast<const itk::TensorVTKImageIO *>(io))
    return "VTK";
  if (dynamic_cast<const itk::VOLImageIO *>(io))
    return "Kretz VOL";
  return std::string();
}
} // namespace

namespace detail
{
std::string
DataFileIsAFolder(const std::string & dataFile, const std::string & fileName)
{
  return "The data file " + dataFile + " of " + fileName + " is a folder, not a file";
}

std::string
ReadFailure(const std::string & fileName,
            itk::ImageIOBase *  plugin,
            const std::string & formatName,
            const std::string & detail)
{
  // A picture's decoder names what the plug-in stopped on.
  const std::string picture = PictureReadFailure(fileName, *plugin);
  if (!picture.empty())
    return picture;
  // A plug-in the caller chose reads whatever the file's name (a NRRD file called scan.dat), and some
  // only look at the file when they read its voxels: only when the read fails is the file's kind worth
  // naming. The raw plug-in takes any file.
  const std::string name = formatName.empty() ? FormatName(plugin) : formatName;
  const bool        raw = dynamic_cast<itk::RawImageIO<float, 3> *>(plugin) != nullptr;
  if (!raw && !name.empty() && !plugin->CanReadFile(fileName.c_str()))
    return fileName + " is not a " + name + " file, or it is damaged: " + detail;
  return "Cannot read " + fileName + ": " + detail;
}
} // namespace detail

detail::CheckedImageFile
detail::CheckImageFile(const std::string & fileName,
                       itk::ImageIOBase *  io,
                       bool                singleVolume,
                       const std::string & formatName)
{
  std::error_code error;
  const auto      status = fs::status(fileName, error);
  if (fileName.empty() || !fs::exists(status))
    Refuse("File not found: " + fileName);
  if (fs::is_directory(status))
    Refuse(fileName + " is a folder, not an image file");
  if (!std::ifstream(fileName, std::ios::binary))
    Refuse("Cannot open " + fileName + ": no permission to read it");

  // Pictures are checked before the toolkit's JPEG and PNG plug-ins touch them (PictureFileChecks.h).
  PictureFileCheck          picture(fileName);
  itk::ImageIOBase::Pointer plugin = io;
  const bool                raw = dynamic_cast<itk::RawImageIO<float, 3> *>(io) != nullptr;
  if (!plugin)
  {
    picture.BeforeTheRegistryAsks();
    itk::KelvixImageIOFactory::RegisterBuiltInFactories();
    plugin = itk::KelvixImageIOFactory::CreateImageIO(fileName.c_str(), itk::KelvixImageIOFactory::ReadMode);
    if (!plugin)
      Refuse(formatName.empty() ? fileName + " is in no image format this workstation reads"
                                : fileName + " is not a " + formatName + " file, or it is damaged");
  }
  picture.BeforeThePluginReads(*plugin);

  // A NIfTI header is read once, before the plug-in reads it, and its voxels are measured in the same
  // pass; the transform check after the read takes the header from here.
  std::unique_ptr<NiftiFile> nifti;
  if (dynamic_cast<itk::NiftiImageIO *>(plugin.GetPointer()))
  {
    nifti = std::make_unique<NiftiFile>(fileName);
    if (nifti->Header())
      CheckNiftiSForm(fileName, *nifti->Header());
  }

  plugin->SetFileName(fileName);
  try
  {
    plugin->ReadImageInformation();
  }
  catch (const itk::ExceptionObject & e)
  {
    Refuse(detail::ReadFailure(fileName, plugin, formatName, e.GetDescription()));
  }

  if (singleVolume)
  {
    std::uintmax_t volumes = 1;
    for (unsigned i = 3; i < plugin->GetNumberOfDimensions(); ++i)
      volumes *= plugin->GetDimensions(i);
    if (volumes > 1)
      Refuse(fileName + " holds " + std::to_string(volumes) +
             " volumes (a 4-D image, such as a DWI set), and a "
             "scalar volume is one of them. DWI sets open with \"Open DWI...\" in the File menu, from NRRD files "
             "(.nhdr, .nrrd) or DICOM folders.");
  }

  const auto declared = static_cast<std::uintmax_t>(plugin->GetImageSizeInBytes());
  if (raw)
  {
    const std::uintmax_t size = FileSize(fileName);
    if (size < declared)
      Refuse("The raw file " + fileName + " holds " + std::to_string(size) + " bytes, fewer than the " +
             std::to_string(declared) + " that the dimensions and the pixel type call for");
  }
  else if (dynamic_cast<itk::MetaImageIO *>(plugin.GetPointer()))
    CheckMetaImageDataSize(fileName, plugin);
  else if (nifti)
    CheckNiftiDataSize(fileName, *nifti, plugin);
  else if (dynamic_cast<itk::NrrdImageIO *>(plugin.GetPointer()))
  {
    // The toolkit's plug-in allocates the whole image before it finds the data short.
    const std::string shortfall = itk::NrrdChannelReader::DataShortfall(fileName);
    if (!shortfall.empty())
      Refuse(shortfall);
  }
  else if (auto * vtk = dynamic_cast<itk::VTKImageIO *>(plugin.GetPointer()))
    CheckVTKDataSize(fileName, vtk);
  else if (dynamic_cast<itk::GDCMImageIO *>(plugin.GetPointer()))
    CheckDicomPixelData(fileName, declared);
  else if (dynamic_cast<itk::TIFFImageIO *>(plugin.GetPointer()))
    CheckTiffPages(fileName, plugin->GetNumberOfDimensions() > 2 ? plugin->GetDimensions(2) : 1);
  // The Kretz VOL and tensor VTK plug-ins refuse short data themselves; pictures were checked above.
  return { plugin, nifti ? nifti->Header() : std::nullopt };
}

itk::ImageIOBase::Pointer
CheckImageFile(const std::string & fileName, itk::ImageIOBase * io, bool singleVolume, const std::string & formatName)
{
  return detail::CheckImageFile(fileName, io, singleVolume, formatName).plugin;
}
} // namespace kelvix
