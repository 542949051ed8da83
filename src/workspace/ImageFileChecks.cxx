// Checks made before a volume is read: the file is there, a plug-in reads it, it holds one volume,
// and its voxel data are as long as its header declares. Several of the toolkit's plug-ins (NIfTI,
// VTK, DICOM, JPEG) otherwise hand out the missing voxels as zeros, or the first volume of a 4-D file
// without its orientation, as if the read had succeeded.
#include "workspace/ImageFiles.h"
#include "workspace/ImageGeometry.h"
#include "formats/NiftiHeader.h"

#include "formats/NiftiChecks.h"
#include "formats/PictureFileChecks.h"
#include "ProcessSetup.h"
#include "formats/TiffFileChecks.h"

#include "formats/itkDICOMForGDCM.h"
#include "formats/itkDICOMSliceCheck.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkFrozenFile.h"
#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkNrrdChannelReader.h"
#include "formats/itkPictureLibraryFile.h"
#include "formats/itkTensorVTKImageIO.h"
#include "formats/itkVOLFile.h"
#include "formats/itkVOLImageIO.h"
#include "formats/itkVTKImageFileCheck.h"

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
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <typeinfo>
#include <vector>

namespace kelvix
{
namespace
{
namespace fs = std::filesystem;

using detail::BeginsAsTiff;
using detail::Refuse;
using detail::TiffFileFault;
using detail::ToolkitDetail;

std::uintmax_t
FileSize(const std::string & fileName)
{
  std::error_code      error;
  const std::uintmax_t size = fs::file_size(fileName, error);
  return error ? 0 : size;
}

// ---- Each format's checks live in src/formats beside its plug-in (formats/NiftiChecks.h, TiffFileChecks.h,
// PictureFileChecks.h, itkVTKImageFileCheck.h, itkDICOMSliceCheck.h, ...): this file runs them.

// ---- Files no plug-in takes: what the first bytes say they were meant to be, and why they are not.

bool
BeginsWith(const std::string & fileName, const std::string & bytes)
{
  std::ifstream in(fileName, std::ios::binary);
  std::string   first(bytes.size(), '\0');
  return in.read(&first[0], static_cast<std::streamsize>(first.size())) && first == bytes;
}

// A road that reads through the registry reads its formats, which hold no NIfTI (the NIfTI loaders set
// their plug-in themselves): a NIfTI-1 file, which "Open Scalar" and "Load ROIs" read, is said to be
// one, with the formats the road reads.
std::string
NiftiOffTheRegistry(const std::string & fileName)
{
  const std::optional<NiftiHeader> header = ReadNiftiHeader(fileName);
  if (!header || !header->nifti || header->version != 1)
    return std::string();
  const std::vector<std::string> & formats = itk::KelvixImageIOFactory::FormatNames();
  std::string                      listed;
  for (std::size_t k = 0; k < formats.size(); ++k)
    listed += (k == 0 ? "" : k + 1 == formats.size() ? " and " : ", ") + formats[k];
  return fileName +
         " is a NIfTI file, which this command does not read: it reads the formats of the workstation's "
         "registry, " +
         listed + " (\"Open Scalar\" and \"Load ROIs\" read NIfTI files)";
}

// Why a file the registry finds no plug-in for is not read, when the road names its format or its first
// bytes show what it was meant to be: a Kretz VOL file its plug-in refuses, a TIFF file its plug-in
// cannot open, a legacy VTK file of a data set that is no image, a NIfTI file on a road of the
// registry. Empty when nothing more is known.
std::string
UnreadFileCause(const std::string & fileName, const std::string & formatName)
{
  if (formatName == "Kretz VOL" || BeginsWith(fileName, std::string("KRETZFILE 1.0   ", 16)))
    return itk::VOLFileFault(fileName);
  if (BeginsWith(fileName, "# vtk DataFile Version"))
    return itk::VTKImageFileCheck::DataSetKindFault(fileName);
  if (BeginsAsTiff(fileName))
    return TiffFileFault(fileName);
  if (formatName.empty())
    return NiftiOffTheRegistry(fileName);
  return std::string();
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

// Whether `plugin` takes `fileName` for a file of its format. The toolkit's GDCM plug-in is asked of the
// read's copy of the file, which GDCM reads in its place (DICOMForGDCM); a file of which no copy can be
// made is one, whose refusal says why.
bool
ReadsAsItsFormat(itk::ImageIOBase & plugin, const std::string & fileName)
{
  if (typeid(plugin) != typeid(itk::GDCMImageIO))
    return plugin.CanReadFile(fileName.c_str());
  try
  {
    const itk::DICOMForGDCM copy(fileName);
    return plugin.CanReadFile(copy.FileName().c_str());
  }
  catch (const itk::ExceptionObject &)
  {
    return true;
  }
}
} // namespace

namespace detail
{
std::string
ReadFailure(const std::string & fileName,
            itk::ImageIOBase *  plugin,
            const std::string & formatName,
            const std::string & detail)
{
  // Another program is changing the file (the read's rule refused it, or a watch saw it written to): the
  // words of the change stand, and nothing reads the file again to name a fault (the toolkit's JPEG
  // plug-in, asked whether it reads a picture as it is being written, ends the program).
  if (itk::FilesOfARead::SeenWritten(fileName))
    return itk::FilesOfARead::ChangedWords(fileName);
  if (detail == itk::FilesOfARead::ChangedWords(fileName) ||
      detail == itk::FilesOfARead::StatusChangedWords(fileName) ||
      detail == itk::HeldFile::OpenedToBeWrittenWords(fileName))
    return detail;
  // A picture's decoder names what the plug-in stopped on.
  const std::string picture = PictureReadFailure(fileName, *plugin);
  if (!picture.empty())
    return picture;
  // A DICOM file whose pixel data GDCM's codecs stop on.
  if (dynamic_cast<itk::GDCMImageIO *>(plugin))
    if (const std::string dicom = itk::DICOMSliceCheck::ReadFailure(fileName, detail); !dicom.empty())
      return dicom;
  // A plug-in the caller chose reads whatever the file's name (a NRRD file called scan.dat), and some
  // only look at the file when they read its voxels: only when the read fails is the file's kind worth
  // naming. The raw plug-in takes any file.
  const std::string name = formatName.empty() ? FormatName(plugin) : formatName;
  const bool        raw = dynamic_cast<itk::RawImageIO<float, 3> *>(plugin) != nullptr;
  // Teem's chain of reports comes to its last link, which names the cause.
  const std::string teem = dynamic_cast<itk::NrrdImageIO *>(plugin) ? itk::NrrdChannelReader::TeemCause(detail) : "";
  const std::string cause = teem.empty() ? detail : teem;
  // Teem's words on data that end early, put as the user would.
  if (const std::string user = teem.empty() ? teem : itk::NrrdChannelReader::UserFailure(fileName, detail);
      !user.empty())
    return user;
  if (!raw && !name.empty() && !ReadsAsItsFormat(*plugin, fileName))
    return fileName + " is not a " + name + " file, or it is damaged: " + ToolkitDetail(cause);
  // A plug-in of the workstation's own says what is wrong naming the file already.
  const std::string words = ToolkitDetail(cause);
  return words.find(fileName) != std::string::npos ? words : "Cannot read " + fileName + ": " + words;
}
} // namespace detail

namespace detail
{
namespace
{
// The file is there, a regular file, and may be read.
void
RequireReadableFile(const std::string & fileName)
{
  std::error_code error;
  const auto      status = fs::status(fileName, error);
  if (fileName.empty() || !fs::exists(status))
    Refuse("File not found: " + fileName);
  // A pipe or a device would block the reader, or feed it without end.
  if (const std::string kind = itk::NonRegularFileKind(fileName); !kind.empty())
    Refuse(fileName + " is " + kind + ", not an image file");
  if (!std::ifstream(fileName, std::ios::binary))
    Refuse("Cannot open " + fileName + ": no permission to read it");
}

// The plug-in the registry finds for a file no plug-in was chosen for; refused when there is none.
itk::ImageIOBase::Pointer
FindPlugin(const std::string & fileName, const std::string & formatName, PictureFileCheck & picture)
{
  picture.BeforeTheRegistryAsks();
  // The NIfTI plug-in, asked about scan.img, opens the header files beside it.
  NiftiHeaderFile(fileName, false);
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  itk::ImageIOBase::Pointer plugin;
  try
  {
    plugin = itk::KelvixImageIOFactory::CreateImageIO(fileName.c_str(), itk::KelvixImageIOFactory::ReadMode);
  }
  catch (const itk::ExceptionObject & e)
  {
    // The toolkit's VTK image plug-in reads the first lines of a .vtk file when it is asked, and stops
    // on one that ends the file.
    const std::string fault = itk::VTKImageFileCheck::HeaderFault(fileName);
    Refuse(fault.empty() ? "Cannot read " + fileName + ": " + ToolkitDetail(e.GetDescription()) : fault);
  }
  if (!plugin)
  {
    // The plug-in takes no NIfTI-2 header, but the user is told so as on the NIfTI road.
    RefuseNifti2(fileName);
    const std::string cause = UnreadFileCause(fileName, formatName);
    if (!cause.empty())
      Refuse(cause);
    Refuse(formatName.empty() ? fileName + " is in no image format this workstation reads"
                              : fileName + " is not a " + formatName + " file, or it is damaged");
  }
  return plugin;
}

// What each format's plug-in would misread or crash on, checked before it reads the header. A NIfTI
// header is read once, and its file checked, before the plug-in reads it; the transform check after
// the read takes the header from `checked`. The toolkit's NRRD reader ends the program on some header
// lines it cannot parse and keeps what it can of a number it cannot read whole, and Teem opens a NRRD
// file's data files while it reads the header: they are looked at first. `plugin` may be replaced by the one that reads
// the file as it is.
void
CheckBeforeTheHeader(const std::string &         fileName,
                     itk::ImageIOBase::Pointer & plugin,
                     detail::CheckedImageFile &  checked,
                     std::string &               niftiHeaderFile,
                     const HeaderSizeCheck &     sizeCheck)
{
  if (dynamic_cast<itk::NiftiImageIO *>(plugin.GetPointer()))
  {
    // Whichever file of a pair is opened, the header is read from the .hdr and checked whole.
    niftiHeaderFile = NiftiHeaderFile(fileName, true);
    checked.nifti = ReadNiftiHeader(niftiHeaderFile);
    // The measure of the voxels inflates compressed ones: the size the header gives comes first.
    if (sizeCheck && checked.nifti && checked.nifti->dim[0] >= 1 && checked.nifti->dim[0] <= 7)
    {
      itk::Size<3> size{ { 1, 1, 1 } };
      bool         sound = true;
      for (unsigned i = 0; i < 3; ++i)
        if (static_cast<std::int64_t>(i) < checked.nifti->dim[0])
        {
          sound = sound && checked.nifti->dim[i + 1] >= 1;
          size[i] = static_cast<itk::SizeValueType>(std::max<std::int64_t>(checked.nifti->dim[i + 1], 1));
        }
      if (sound)
        sizeCheck(size);
    }
    checked.niftiVoxels = CheckNiftiFile(fileName, niftiHeaderFile, checked.nifti);
  }
  else if (dynamic_cast<itk::NrrdImageIO *>(plugin.GetPointer()))
  {
    for (const auto check : { &itk::NrrdChannelReader::HeaderLineProblem,
                              &itk::NrrdChannelReader::HeaderFieldProblem,
                              &itk::NrrdChannelReader::DataFileProblem })
      if (const std::string problem = check(fileName); !problem.empty())
        Refuse(problem);
  }

  // MetaIO reads any header it is given, and some make it loop for good or crash: checked before it reads.
  if (dynamic_cast<itk::MetaImageIO *>(plugin.GetPointer()))
    CheckMetaImageDataSize(fileName, plugin);

  // GDCM's image reader aborts the program on some DICOM headers: they are refused before it reads.
  if (dynamic_cast<itk::GDCMImageIO *>(plugin.GetPointer()))
    itk::DICOMSliceCheck::CheckFile(fileName);

  // The toolkit's VTK image plug-in trusts the lines of the header before it knows the point data, and
  // reads ASCII colour scalars as the fractions they are written as.
  if (dynamic_cast<itk::VTKImageIO *>(plugin.GetPointer()))
    itk::VTKImageFileCheck::CheckBeforeTheHeader(fileName, plugin);
}

// The voxel data against what the header declares, where the plug-in would not find them short
// before it allocates the volume (or at all).
void
CheckTheData(const std::string & fileName, itk::ImageIOBase & plugin, bool raw, bool nrrd)
{
  const auto declared = static_cast<std::uintmax_t>(plugin.GetImageSizeInBytes());
  if (raw)
  {
    const std::uintmax_t size = FileSize(fileName);
    if (size < declared)
      Refuse("The raw file " + fileName + " holds " + std::to_string(size) + " bytes, fewer than the " +
             std::to_string(declared) + " that the dimensions and the pixel type call for");
  }
  else if (nrrd)
  {
    // The toolkit's plug-in allocates the whole image before it finds the data short.
    const std::string shortfall = itk::NrrdChannelReader::DataShortfall(fileName);
    if (!shortfall.empty())
      Refuse(shortfall);
  }
  else if (auto * vtk = dynamic_cast<itk::VTKImageIO *>(&plugin))
    itk::VTKImageFileCheck::CheckAfterTheHeader(fileName, *vtk);
  else if (dynamic_cast<itk::TIFFImageIO *>(&plugin))
    CheckTiffPages(fileName, plugin.GetNumberOfDimensions() > 2 ? plugin.GetDimensions(2) : 1);
  // NIfTI files were measured before the plug-in read them, DICOM files with their header's check and
  // pictures above; the Kretz VOL and tensor VTK plug-ins refuse short data themselves.
}

// A scalar volume is one volume of the file.
void
CheckSingleVolume(const std::string & fileName, const itk::ImageIOBase & plugin)
{
  std::uintmax_t volumes = 1;
  for (unsigned i = 3; i < plugin.GetNumberOfDimensions(); ++i)
    volumes *= plugin.GetDimensions(i);
  if (volumes > 1)
    Refuse(fileName + " holds " + std::to_string(volumes) +
           " volumes (a 4-D image, such as a DWI set), and a "
           "scalar volume is one of them. DWI sets open with \"Open DWI...\" in the File menu, from NRRD files "
           "(.nhdr, .nrrd) or DICOM folders.");
}
} // namespace
} // namespace detail

detail::CheckedImageFile
detail::CheckImageFile(const std::string &     fileName,
                       itk::ImageIOBase *      io,
                       bool                    singleVolume,
                       const std::string &     formatName,
                       unsigned int            dimension,
                       const HeaderSizeCheck & sizeCheck)
{
  RequireReadableFile(fileName);
  // Pictures are checked before the toolkit's JPEG and PNG plug-ins touch them (PictureFileChecks.h).
  PictureFileCheck          picture(fileName);
  itk::ImageIOBase::Pointer plugin = io ? itk::ImageIOBase::Pointer(io) : FindPlugin(fileName, formatName, picture);
  const bool                raw = dynamic_cast<itk::RawImageIO<float, 3> *>(io) != nullptr;
  picture.BeforeThePluginReads(*plugin);

  CheckedImageFile checked;
  std::string      niftiHeaderFile;
  const bool       niftiPlugin = dynamic_cast<itk::NiftiImageIO *>(plugin.GetPointer()) != nullptr;
  const bool       nrrd = dynamic_cast<itk::NrrdImageIO *>(plugin.GetPointer()) != nullptr;
  CheckBeforeTheHeader(fileName, plugin, checked, niftiHeaderFile, sizeCheck);

  plugin->SetFileName(fileName);
  try
  {
    // The picture plug-ins read the picture the checks passed, held or copied, never by its name: a
    // picture written in place since would hand libpng a header it stops the program on.
    const auto                              forGDCM = itk::DICOMForGDCM::ForTheToolkitsPlugIn(*plugin);
    const std::unique_ptr<itk::LibraryFile> picture =
      itk::ReadsItsPictureTwice(*plugin) ? itk::PictureLibraryFile(*plugin, fileName) : nullptr;
    const itk::FrozenFile::Handed handed(*plugin, picture.get());
    plugin->ReadImageInformation();
  }
  catch (const itk::ExceptionObject & e)
  {
    if (niftiPlugin)
      if (const std::string nifti = NiftiReadFailure(fileName, niftiHeaderFile, checked.nifti, e.GetDescription());
          !nifti.empty())
        Refuse(nifti);
    Refuse(nrrd ? itk::NrrdChannelReader::HeaderFailure(fileName, e.GetDescription())
                : detail::ReadFailure(fileName, plugin, formatName, e.GetDescription()));
  }

  if (singleVolume)
    CheckSingleVolume(fileName, *plugin);
  // The size the caller wants, before the data are measured (a compressed file's inflated) or read.
  if (sizeCheck)
  {
    itk::Size<3> size{ { 1, 1, 1 } };
    for (unsigned i = 0; i < 3 && i < plugin->GetNumberOfDimensions(); ++i)
      size[i] = plugin->GetDimensions(i);
    sizeCheck(size);
  }
  CheckTheData(fileName, *plugin, raw, nrrd);

  // The geometry the volume will have, after the checks of each format (which name the format's own
  // fields) and before any voxel is read.
  CheckImageGeometry(fileName, itk::FileGeometryOf(*plugin, dimension));
  checked.plugin = plugin;
  return checked;
}

itk::ImageIOBase::Pointer
CheckImageFile(const std::string & fileName, itk::ImageIOBase * io, bool singleVolume, const std::string & formatName)
{
  return detail::CheckImageFile(fileName, io, singleVolume, formatName).plugin;
}
} // namespace kelvix
