// Read-only image plug-in for Kretz VOL ultrasound files: delivers the first volume of the file as an
// unsigned 8-bit scalar volume with isotropic spacing and the origin at zero.
#ifndef itkVOLImageIO_h
#define itkVOLImageIO_h

#include "formats/itkVOLFile.h"

#include "itkImageIOBase.h"
#include "itkObjectFactoryBase.h"

#include <string>

namespace itk
{

class VOLImageIO : public ImageIOBase
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(VOLImageIO);
  using Self = VOLImageIO;
  using Superclass = ImageIOBase;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(VOLImageIO, ImageIOBase);

  // Loads and checks the file; a file that is accepted stays loaded for the reads that follow.
  bool
  CanReadFile(const char * fileName) override;
  void
  ReadImageInformation() override;
  void
  Read(void * buffer) override;

  // VOL files are never written.
  bool
  CanWriteFile(const char *) override
  {
    return false;
  }
  void
  WriteImageInformation() override
  {}
  void
  Write(const void *) override
  {}
  bool
  SupportsDimension(unsigned long dimension) override
  {
    return dimension == 3;
  }

protected:
  VOLImageIO();
  ~VOLImageIO() override;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  void
  CloseLoadedFile();
  // Loads the volume records and checks the first volume; raises on failure.
  void
  EnsureFirstVolume();

  std::string    m_ExaminedFileName;
  stVOLUMEFILE * m_File{ nullptr };
  std::uint32_t  m_FileType{ VOL_NO_FILE_TYPE };
};

class VOLImageIOFactory : public ObjectFactoryBase
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(VOLImageIOFactory);
  using Self = VOLImageIOFactory;
  using Superclass = ObjectFactoryBase;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkFactorylessNewMacro(Self);
  itkTypeMacro(VOLImageIOFactory, ObjectFactoryBase);

  const char *
  GetITKSourceVersion() const override;
  const char *
  GetDescription() const override;

protected:
  VOLImageIOFactory();
  ~VOLImageIOFactory() override = default;
};

} // namespace itk

#endif
