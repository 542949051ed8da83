// Plug-ins of the registry's slots whose original toolkit plug-ins ITK 5 no longer ships, or reads a
// file saved over during its read past the volume.
#ifndef itkKelvixSlotImageIO_h
#define itkKelvixSlotImageIO_h

#include "formats/itkKelvixNiftiImageIO.h"

#include "itkGDCMImageIO.h"
#include "itkStimulateImageIO.h"

#include <vector>

namespace itk
{

// The Analyze slot: ITK 5 has no Analyze 7.5 plug-in; its NIfTI plug-in reads and writes the
// .hdr/.img pair. This plug-in offers it for those names only, so that .nii stays out of the registry,
// and places the volumes of NIfTI pairs as the NIfTI row does (KelvixNiftiImageIO).
class AnalyzeNiftiImageIO : public KelvixNiftiImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(AnalyzeNiftiImageIO);
  using Self = AnalyzeNiftiImageIO;
  using Superclass = KelvixNiftiImageIO;
  using Pointer = SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(AnalyzeNiftiImageIO, KelvixNiftiImageIO);

  bool
  CanReadFile(const char * fileName) override;
  bool
  CanWriteFile(const char * fileName) override;

protected:
  AnalyzeNiftiImageIO() = default;
  ~AnalyzeNiftiImageIO() override = default;
};

// The DICOM-file slot: ITK 5 dropped its read-only DICOM plug-in; the GDCM plug-in reads the same
// files. Writing stays out of the registry, as before. Every file the registry cannot place in an
// earlier slot is offered to this one: a DICOM file GDCM's image reader would abort on
// (DICOMSliceCheck) is taken, so that reading it says why it is refused, and is never handed to GDCM;
// zeros that pad a file after its data set are not handed to GDCM (DICOMForGDCM).
class DICOMReadOnlyImageIO : public GDCMImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(DICOMReadOnlyImageIO);
  using Self = DICOMReadOnlyImageIO;
  using Superclass = GDCMImageIO;
  using Pointer = SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(DICOMReadOnlyImageIO, GDCMImageIO);

  bool
  CanReadFile(const char * fileName) override;
  void
  ReadImageInformation() override;
  void
  Read(void * buffer) override;
  bool
  CanWriteFile(const char *) override
  {
    return false;
  }

protected:
  DICOMReadOnlyImageIO() = default;
  ~DICOMReadOnlyImageIO() override = default;
};

// The Stimulate slot: the toolkit's plug-in reads its header again for the values, and reads the
// data file by what that header gives: a header saved over since its description, with other sizes,
// would be read past the volume's buffer. Its data file is opened once the header is read again, and
// the read goes on only where that header gives the sizes, voxel type and channels described.
//
// The plug-in takes the format's data types by a part of their names: LWORD for WORD (16 bits, where
// LWORD is a 32-bit integer), BYTE as signed, COMPLEX as one double. Here BYTE is an unsigned byte,
// WORD a 16-bit and LWORD a 32-bit signed integer, REAL a 32-bit float; COMPLEX values and any other
// name are refused, naming it.
class KelvixStimulateImageIO : public StimulateImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(KelvixStimulateImageIO);
  using Self = KelvixStimulateImageIO;
  using Superclass = StimulateImageIO;
  using Pointer = SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(KelvixStimulateImageIO, StimulateImageIO);

  void
  ReadImageInformation() override;

  void
  Read(void * buffer) override;

protected:
  KelvixStimulateImageIO() = default;
  ~KelvixStimulateImageIO() override = default;

  void
  OpenFileForReading(std::ifstream & inputStream, const std::string & filename, bool ascii = false) override;

private:
  // What sizes the values: the dimensions, then the voxel and component types and the channels.
  std::vector<std::size_t>
  Shape() const;

  std::vector<std::size_t> m_Plugins; // the shape the plug-in described, its own type for the values
  IOComponentEnum          m_Stored = IOComponentEnum::UNKNOWNCOMPONENTTYPE; // as the format gives it
  std::vector<std::size_t> m_Described;                                      // while the values are read
  bool                     m_Differed = false;
  bool                     m_HeaderReadAgain = false; // the header read again, its shape not yet compared
};

} // namespace itk

#endif
