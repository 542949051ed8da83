// The workstation's image-format registry: the closed list of image plug-ins it offers, registered
// once on the toolkit's object-factory list at the first request, and the choice of the first
// plug-in that accepts a file name.
//
// The toolkit's own writer asks the same factory list (itk::ImageIOFactory), so once the registry
// has registered, a writer without an explicit plug-in finds the same plug-ins in the same order.
// The workstation therefore never includes ITK_USE_FILE's automatic registration.
//
// Order of trial: MetaImage, VOL, PNG, VTK, tensor VTK, GIPL, Analyze (.hdr/.img through the NIfTI
// plug-in), Stimulate, JPEG, TIFF, NRRD, BMP, DICOM (read only, through GDCM). NIfTI (.nii) and writing
// DICOM stay out of the registry: their loaders set the plug-in themselves.
#ifndef itkKelvixImageIOFactory_h
#define itkKelvixImageIOFactory_h

#include "itkImageIOBase.h"
#include "itkObjectFactoryBase.h"

#include <string>
#include <vector>

namespace itk
{

class KelvixImageIOFactory
{
public:
  // Read mode asks CanReadFile, write mode CanWriteFile; any other value finds nothing.
  enum FileModeType
  {
    ReadMode = 0,
    WriteMode = 1
  };

  // Registers the thirteen factories the first time; later calls do nothing. Safe against
  // concurrent first calls. When a registration fails, what this attempt registered is removed
  // again and the next call starts over.
  static void
  RegisterBuiltInFactories();

  // A new plug-in for the name, or null when no registered plug-in accepts it.
  static ImageIOBase::Pointer
  CreateImageIO(const char * path, FileModeType mode);

  // Class names of the factories in registration order (the order in which plug-ins are tried).
  static const std::vector<std::string> &
  FactoryClassNames();

  // The names users know the registry's formats by, in the order of trial, each once ("MetaImage",
  // "Kretz VOL", ..., "DICOM"): what the roads that read through the registry read.
  static const std::vector<std::string> &
  FormatNames();

  KelvixImageIOFactory() = delete;
};

} // namespace itk

#endif
