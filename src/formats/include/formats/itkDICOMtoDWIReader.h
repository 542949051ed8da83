// Reads a DWI set from a folder of DICOM files, one file per slice and channel, whose diffusion
// information is in GE's private tags: b-value (0043,1039), gradient (0019,10BB/10BC/10BD).
//
// The folder's files are taken in the order of the toolkit's series file-name generator, which must be
// channel by channel: with nz slice locations, file f is slice f mod nz of channel f div nz.
//
// Coordinates: the row and column cosines are turned to right-anterior-superior by negating their
// first two components, and the gradients' z component is negated. The direction matrix holds unit
// vectors (the spacing is the image's own).
#ifndef itkDICOMtoDWIReader_h
#define itkDICOMtoDWIReader_h

#include "formats/itkDWImages.h"

#include "itkImage.h"
#include "itkImageSource.h"

#include <string>
#include <vector>

namespace itk
{

template <typename TOutputImage = DWImages<float, 3>>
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

  bool                            m_PositiveSliceOrder{ true };
  std::string                     m_DirectoryName;
  // The stacked series, read once per update and released after the voxels were copied.
  typename SeriesImageType::Pointer m_Series;
  std::vector<MetaDataDictionary> m_Dictionaries;
  std::vector<std::string>        m_FileNames;
};

extern template class DICOMtoDWIReader<DWImages<float, 3>>;

} // namespace itk


#endif
