// Reads a DWI set from a folder of DICOM files, one file per slice and channel, whose diffusion
// information is in GE's private tags: b-value (0043,1039), gradient (0019,10BB/10BC/10BD).
//
// The folder's files are taken in the order of the toolkit's series file-name generator, which must be
// channel by channel: with nz slice locations, file f belongs to channel f div nz. Each file's slice is
// where its Image Position (Patient) lies along the slice normal, so the set's slices run along +normal
// whatever order the files come in, and every voxel sits where its file places it. A folder whose files
// go slice by slice instead (every channel of a slice before the next slice) is refused, saying so.
//
// Geometry is the toolkit's (patient, left-posterior-superior) frame, as the DICOM tags give it: unit
// row, column and normal directions; the slice spacing is the step between the slice positions.
//
// Gradients: GE gives them in the scanner's logical frame (frequency, phase, slice), which is taken as
// the set's index frame: with phase encoding along rows ("ROW ") the first two components are swapped,
// and the slice component changes sign.
//
// Mosaic images (whatever diffusion tags they carry), folders whose files carry no diffusion tags or
// lie at several positions without a Slice Location, series without a baseline, with fewer than six
// weighted channels or with a weighted channel whose b-value is not positive are refused. The folder is
// listed once, and its files checked before GDCM reads any (DICOMSliceCheck): a header GDCM would abort
// on, pixel data cut short, a file without Instance Number among files with one, is refused, naming the
// file; a file gone by the read is named. Of a folder of several series the first is read, and a refusal
// says so.
//
// On the terminal the reader writes "gdcm returned just one file. " on standard output for a folder of
// fewer than two files (which it then refuses), "Exception thrown while reading the series" and the
// toolkit's printout of the failure on standard error when the series read fails (refused after), and
// "row or col" followed by the In-plane Phase Encoding Direction (0018,1312) of the first file on
// standard output when it reads the gradient table.
#ifndef itkDICOMtoDWIReader_h
#define itkDICOMtoDWIReader_h

#include "formats/itkDICOMSliceCheck.h"
#include "formats/itkDWImages.h"

#include "itkImage.h"
#include "itkImageSource.h"

#include <string>
#include <vector>

namespace itk
{

template<typename TOutputImage = DWImages<float, 3>>
class ITK_TEMPLATE_EXPORT DICOMtoDWIReader : public ImageSource<TOutputImage>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DICOMtoDWIReader);
  using Self = DICOMtoDWIReader;
  using Superclass = ImageSource<TOutputImage>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  // The toolkit's messages and type tests see this reader as a file reader.
  itkTypeMacro(ImageFileReader, ImageSource);

  using SeriesImageType = Image<float, 3>;

  // A null name sets "".
  virtual void
  SetDirectoryName(const char * name);
  virtual void
  SetDirectoryName(const std::string & name);
  virtual const char *
  GetDirectoryName() const;

protected:
  DICOMtoDWIReader() = default;
  ~DICOMtoDWIReader() override = default;

  void
  GenerateOutputInformation() override;
  void
  GenerateData() override;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  // Lists and reads the folder's series into m_Series and m_Dictionaries; raises on failure.
  void
  ReadSeries();

  // Raises when the images are mosaics, and when no file of the series carries GE's b-value or
  // gradient tags: a folder of plain images.
  void
  CheckDiffusionSeries() const;

  // The set's geometry and channel count from the series read (GenerateOutputInformation's work).
  void
  LayOutSet(TOutputImage * output);

  // The first file without a Slice Location (0020,1041) that is a number; "" when every file has one.
  std::string
  FileWithoutSliceLocation() const;

  // The number of distinct Slice Locations (0020,1041) of the series, compared in single precision.
  std::size_t
  CountSliceLocations() const;

  // The first file's Pixel Spacing and its unit row and column cosines and slice normal; raises when
  // they are missing or do not span a plane.
  void
  ReadPlaneGeometry(float & rowSpacing, float & columnSpacing, double a[3], double b[3], double n[3]) const;

  // Places every file on one of `nz` evenly spaced slices along the normal n (m_SliceOfFile,
  // m_PositiveSliceOrder); returns the slice spacing and, in firstFile, the file of the first slice.
  double
  PlaceSlices(const double n[3], std::size_t nz, std::size_t & firstFile);

  // Why the files of a channel (`nz` files each) are not one at each of the first channel's slices, or
  // those slices not evenly spaced, when the folder itself is: its files, `along` the normal each, lie
  // at `nz` evenly spaced slices, as many at each, and a channel's files are not one at each (the files
  // go slice by slice, say, every channel of a slice before the next slice, or two files of two channels
  // are swapped). "" when the folder's slices themselves are not evenly spaced, or each channel's files
  // are one at each.
  std::string
  FilesInAnotherOrder(const std::vector<double> & along, std::size_t nz) const;

  // Raises, naming the file, when a file of a channel (`nz` files each) gives another b-value or gradient,
  // as this reader takes them, than the channel's first file: a file of another channel in its place
  // (two files of neighbouring channels at one slice swapped) would hold a slice of the other volume, and
  // the channel would take the other's gradient where it is its first file.
  void
  CheckDiffusionOfEachFile(std::size_t nz) const;

  // The b-value and the unit gradient of each channel (bValues has one entry per channel), read from
  // the first file of the channel (`nz` files each) and turned into the index frame; raises on a
  // gradient that is not made of finite numbers.
  void
  ReadDiffusionTable(std::size_t                               nz,
                     typename TOutputImage::BValuesType &      bValues,
                     typename TOutputImage::GradientListType & gradients) const;

  // Raises when the set has no baseline, fewer than six weighted channels, or a weighted channel
  // whose b-value is not positive.
  void
  CheckChannels(const TOutputImage & output) const;

  // The series' slices into the set's pixel-interleaved buffer, each at the slice of its file.
  void
  CopySlices(TOutputImage & output) const;

  bool        m_PositiveSliceOrder{ true };
  std::string m_DirectoryName;
  // The folder as its check listed it: the files read, and the series it holds.
  DICOMSliceCheck::Folder m_Folder;
  // The stacked series, read once per update and released after the voxels were copied.
  typename SeriesImageType::Pointer m_Series;
  std::vector<MetaDataDictionary>   m_Dictionaries;
  std::vector<std::string>          m_FileNames;
  // The slice (along the slice normal) of each file, from its Image Position.
  std::vector<unsigned int> m_SliceOfFile;
};

extern template class DICOMtoDWIReader<DWImages<float, 3>>;

} // namespace itk


#endif
