// A DICOM file handed to GDCM as the field's tools read it. Nothing here checks the file: the DICOM
// checks (itkDICOMSliceCheck.h) have passed it before GDCM is handed it.
#ifndef itkDICOMForGDCM_h
#define itkDICOMForGDCM_h

#include <optional>
#include <string>

namespace itk
{
class ImageIOBase;

// While one lives, GDCM reads a DICOM file as the field's tools read it:
// - without the zeros that pad it after its data set. GDCM's image reader takes four zeros or more
//   after the last element for elements of tag (0000,0000), and stops on what is left when they are
//   not a whole number of such elements (4 to 7 zeros, 12 to 15, 20...): the program ends, or the file
//   is refused;
// - with each frame of its compressed pixel data in one fragment. DICOM lets a frame run over several
//   fragments; GDCM's JPEG codec stops on one whose header does (or asserts), and its JPEG-LS and RLE
//   codecs on an image of several frames whose frames do;
// - with samples of a stored-bits layout GDCM stops on or reads wrong as it reads them rightly
//   (DICOMStoredBits.h): all their bits stored, as pydicom reads them, and MONOCHROME1 samples already
//   inverted, as MONOCHROME2, in the file's own uncompressed samples or RLE runs.
// Such a file is handed to GDCM as a copy in memory; any other file as it is. Each file's elements are
// walked to find out (its header: the walk passes over the pixel data by their length).
class DICOMForGDCM
{
public:
  // For a file GDCM is to open by its name: FileName() is the name to give it.
  explicit DICOMForGDCM(const std::string & fileName);
  // For the file of the GDCM plug-in `io`, whose file name is the copy's while this lives.
  explicit DICOMForGDCM(ImageIOBase & io);
  ~DICOMForGDCM();
  DICOMForGDCM(const DICOMForGDCM &) = delete;
  DICOMForGDCM &
  operator=(const DICOMForGDCM &) = delete;

  const std::string &
  FileName() const
  {
    return m_Given;
  }

  // One for the toolkit's own GDCM plug-in, which the callers of the workstation's readers may choose;
  // none for any other (the workstation's DICOM plug-ins see to it themselves).
  static std::optional<DICOMForGDCM>
  ForTheToolkitsPlugIn(ImageIOBase & io);

private:
  ImageIOBase * m_IO = nullptr;
  std::string   m_FileName;  // the file's own name
  std::string   m_Given;     // the name GDCM is given
  int           m_Copy = -1; // the memory file of the copy
};
} // namespace itk

#endif
