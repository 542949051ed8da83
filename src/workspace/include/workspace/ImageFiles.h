#ifndef KELVIX_WORKSPACE_IMAGEFILES_H
#define KELVIX_WORKSPACE_IMAGEFILES_H

// Reading and writing the workspace's volumes without any window: what the file roads of the main
// controller call. Every function raises itk::ExceptionObject with a clear description on failure
// and then changes nothing; the caller shows the description. A read whose files change while it reads
// them (saved over, written to) is refused naming the file (formats/itkFilesOfARead.h).

#include "formats/RawParameters.h"
#include "formats/WorkingImageTypes.h"
#include "workspace/DataElements.h"

#include <itkCommand.h>
#include <itkImageIOBase.h>
#include <itkVector.h>

#include <functional>
#include <optional>
#include <string>

namespace kelvix
{
struct NiftiTransformDisagreement;

// MetaIO loops for good or crashes on some headers (an NDims of 0 or below, a Comment too long for
// it), and reports data shorter than its header declares, raw or compressed, only on standard error:
// the toolkit then returns the allocated but unwritten buffer as if the read had succeeded. For
// MetaImage files (read with `io` when it is a MetaImage plug-in, otherwise when the name ends in .mha
// or .mhd) this raises the toolkit's exception, before MetaIO reads anything, with what
// itk::MetaImageFileFault finds (formats/itkMetaImageFileCheck.h). Other files pass.
void
CheckMetaImageDataSize(const std::string & fileName, itk::ImageIOBase * io);

// Before a volume is read: the file exists, is a regular file and can be opened; a plug-in reads it
// (`io`, or the registry's when null; `formatName`, when given, names the format the caller expects,
// for messages); it holds a single volume when `singleVolume` (a 4-D file, such as a DWI set, is
// refused with the number of volumes it holds and where such files open: the toolkit would keep the
// first volume and drop its orientation); its voxel data are as long as its header declares (several
// plug-ins hand out the missing voxels as zeros) and, compressed with gzip, sound, in a data file that
// is a regular file (a folder's size would pass for the data's, a pipe would block the reader; a NRRD
// header's data files are looked at before Teem opens them); a NRRD header holds no line the toolkit's
// reader would end the program on (itk::NrrdChannelReader::HeaderLineProblem), nor a field it would
// misread or refuse in words of its own (HeaderFieldProblem: every number read whole); a NIfTI header, read
// from the .hdr whichever file of a pair is named, is one the toolkit's plug-in can read without
// aborting the program, inventing voxels or losing the volume's place (NIfTI-1 or Analyze, sizes of 1
// or more, a known data type, an sform of finite numbers, a single file's voxels after its header, a
// sound magic); and the geometry the volume will have passes the workspace's rule ("<path>: its
// spacing 1e-200 mm along axis 3 is too small to place voxels (...)", workspace/ImageGeometry.h),
// checked last, before any voxel is read. Raises itk::ExceptionObject whose
// description says what is wrong in the user's words first ("File not found: <path>", "<path> is not
// a NRRD file, or it is damaged", "The voxel data of <path> are shorter than its header declares
// (...)", "The data file <data> of <path> is a folder, not a file", "<path> is a NIfTI-2 file: ..."),
// the toolkit's detail after. Returns the plug-in, its image information read.
itk::ImageIOBase::Pointer
CheckImageFile(const std::string & fileName,
               itk::ImageIOBase *  io,
               bool                singleVolume,
               const std::string & formatName = std::string());

// Reads `fileName` with the workstation's reader, through plug-in `io` or the registry's when it is
// null, on `threads` work units, reporting progress to `progress` when given. The file is checked
// first (CheckImageFile; a single volume for the scalar, colour and label roads), and a failure of the
// read itself is described as "Cannot read <path>: " and the toolkit's description. The volume
// returned belongs to no pipeline. When `transforms` is given, it receives what the header of a NIfTI
// file says of the volume's two transforms (FindNiftiTransformDisagreement, from the header the check
// read), NothingToTell for any other file. Labels (OverlayImageType) are taken as the file holds
// them: a file of another voxel type than unsigned 8-bit is read only when every value is a whole
// number from 0 to 255, and is otherwise refused naming its first other value and that value's voxel
// (the toolkit's conversion would keep the low 8 bits of 300, or the 1 of 1.7; the NIfTI library would
// make a NaN 0). A NIfTI file whose scale factor or double precision gives a scalar, colour or tensor
// volume values a float does not hold is refused the same way, and one whose voxels' values the volume
// cannot take as they lie (itk::KelvixNiftiImageIO::RefusalFor) is refused naming what the file holds.
// `sizeCheck`, when given, is shown the size (x, y, z) the volume's header gives once the header is
// read, before any voxel data are measured, inflated or read: it refuses a volume of a size the caller
// cannot take by raising itk::ExceptionObject, and a large file is then refused at once.
using HeaderSizeCheck = std::function<void(const itk::Size<3> &)>;
template<typename TImage>
typename TImage::Pointer
ReadImage(const std::string &          fileName,
          itk::ImageIOBase *           io,
          unsigned int                 threads,
          itk::Command *               progress,
          const std::string &          formatName = std::string(),
          NiftiTransformDisagreement * transforms = nullptr,
          const HeaderSizeCheck &      sizeCheck = HeaderSizeCheck());

#define KELVIX_EXTERN_READ_IMAGE(T)                                                                                    \
  extern template T::Pointer ReadImage<T>(const std::string &,                                                         \
                                          itk::ImageIOBase *,                                                          \
                                          unsigned int,                                                                \
                                          itk::Command *,                                                              \
                                          const std::string &,                                                         \
                                          NiftiTransformDisagreement *,                                                \
                                          const HeaderSizeCheck &);
KELVIX_EXTERN_READ_IMAGE(ScalarImageType)
KELVIX_EXTERN_READ_IMAGE(ColorImageType)
KELVIX_EXTERN_READ_IMAGE(OverlayImageType)
KELVIX_EXTERN_READ_IMAGE(TensorImageType)
KELVIX_EXTERN_READ_IMAGE(Vector2DImageType)
#undef KELVIX_EXTERN_READ_IMAGE

// The plug-in with which "Open Scalar" reads a format row of its input window (1 "MetaHeader" to 10
// "Nifti"), and for "Load ROIs" the row a label file's name shows. Null for the rows the registry reads
// (VOL and VTK, whose format `formatName` then names in messages) and for the rows that are no one-file
// format (raw, the DICOM series, colour, DWI, and any other value).
struct ScalarFormatReader
{
  itk::ImageIOBase::Pointer io;
  const char *              formatName = "";
};
ScalarFormatReader
ScalarFormatReaderOfRow(int row);

// The raw window's "Pixel Type:" rows 1 to 6 (UCHAR, CHAR, USHORT, SHORT, FLOAT, DOUBLE); none for
// the placeholder row 0 and rows past the list.
std::optional<itk::IOComponentEnum>
RawComponentTypeOfRow(int row);

// A three-dimensional raw plug-in set up from `parameters`; the voxels are read from the end of the
// file, whatever precedes them.
itk::ImageIOBase::Pointer
MakeRawImageIO(const RawParameters & parameters);

// Lists the DICOM series of `folder` on standard output and reads the first of them, each slice with
// its rescale, its slices laid along their normal whatever their size. The folder is listed once, and
// every DICOM file of it checked before the toolkit reads any (itk::DICOMSliceCheck: headers GDCM would
// abort on, voxel data cut short, a file that cannot be opened), slices of one Series Instance UID and
// Series Number are read as one series whatever other detail GDCM's series details find written
// otherwise, slices of the series that share a position or that are stacked at a tilt (a CT gantry tilt)
// are refused, naming them, and the series' geometry passes the workspace's rule before its
// voxels are read ("The DICOM series in <folder>: its spacing ..."); the read names a slice gone since
// the folder was listed. Of several series, a refusal says how many the folder holds and which was
// read (so does the listing). "Folder not found: <folder>", "No DICOM series in <folder>" (with the
// sub-folders its DICOMDIR lists).
ScalarImageType::Pointer
ReadFirstDicomSeries(const std::string & folder, unsigned int threads, itk::Command * progress);

// `image` resampled to the orientation of `code`: 0 AIL, 1 LIP, 2 RPI; another code keeps the
// reorientation filter's own default.
ScalarImageType::Pointer
OrientImage(ScalarImageType * image, int code);

// Writes through the image-format registry, which picks the plug-in by the file name. Failures read
// "Cannot write <path>: " and what went wrong: no format writes such a name, no volume (a null
// image), or the toolkit's description.
template<typename TImage>
void
WriteImage(const TImage * image, const std::string & fileName);

extern template void
WriteImage<ScalarImageType>(const ScalarImageType *, const std::string &);
extern template void
WriteImage<OverlayImageType>(const OverlayImageType *, const std::string &);
extern template void
WriteImage<TensorImageType>(const TensorImageType *, const std::string &);

// Gives the shared overlay the region of `shown` and the labels of `labels` when both volumes have
// the same size; false, and the overlay untouched, otherwise.
bool
CopyLabelsIntoOverlay(OverlayImageType * overlay, const ScalarImageType * shown, const OverlayImageType * labels);

// Why labels of `fileName` of size `labels` do not go onto the volume of size `shown` that viewer row
// `viewer` (from 0) shows: "The labels of <path> (a x b x c) and the volume of viewer row <viewer + 1>
// (d x e x f) differ in size: the overlay is unchanged".
std::string
LabelsOfAnotherSize(const std::string & fileName, const itk::Size<3> & labels, int viewer, const itk::Size<3> & shown);

// The three lines of the image information window, numbers in single precision.
struct ImageDescription
{
  std::string orientation; // "Orientation \n r00, r01, r02 \n ..."
  std::string origin;      // "Origin x, y, z"
  std::string range;       // "Min lo, Max hi"
  float       minimum = 0;
  float       maximum = 0;
};
ImageDescription
DescribeImage(const ScalarImageType * image);
} // namespace kelvix

#endif
