// Plug-ins of the registry's two slots whose original toolkit plug-ins ITK 5 no longer ships.
#ifndef itkKelvixSlotImageIO_h
#define itkKelvixSlotImageIO_h

#include "formats/itkKelvixNiftiImageIO.h"

#include "itkGDCMImageIO.h"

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

} // namespace itk

#endif
