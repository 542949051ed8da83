// Image plug-in for legacy VTK STRUCTURED_POINTS files: reads scalar, colour-scalar and TENSORS point
// data (a tensor reaches the reader as a vector pixel of nine components) and writes every image as
// one SCALARS array, binary (big-endian) by default or ASCII. A file with several point-data arrays gives
// its TENSORS wherever they stand (other tools write them after a SCALARS array), else its first array;
// with ReadTensors off (the workstation's reader turns it off for every image that is not a tensor
// volume) it gives its first array, so that the FA such tools write beside the tensors reads as a scalar
// volume. Field data before the grid, where VTK's writer puts a data set's, are passed over as VTK's
// reader passes over them.
#ifndef itkTensorVTKImageIO_h
#define itkTensorVTKImageIO_h

#include "formats/itkFilesOfARead.h"

#include "itkImageIOBase.h"
#include "itkObjectFactoryBase.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace itk
{

class TensorVTKImageIO : public ImageIOBase
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(TensorVTKImageIO);
  using Self = TensorVTKImageIO;
  using Superclass = ImageIOBase;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(TensorVTKImageIO, ImageIOBase);

  bool
  CanReadFile(const char * fileName) override;
  void
  ReadImageInformation() override;
  void
  Read(void * buffer) override;
  bool
  CanWriteFile(const char * fileName) override;
  void
  WriteImageInformation() override
  {}
  void
  Write(const void * buffer) override;

  /** On (the default): the TENSORS array wherever it stands in the point data; off: the first array. */
  itkSetMacro(ReadTensors, bool);
  itkGetConstMacro(ReadTensors, bool);
  itkBooleanMacro(ReadTensors);

  bool
  OpenVTKFileForReading(std::ifstream & is, const char * fileName);
  bool
  OpenVTKFileForWriting(std::ofstream & os, const char * fileName);
  // Opens the stream on the file name and reads the header, leaving the stream at the point data.
  void
  InternalReadImageInformation(std::ifstream & is);

protected:
  TensorVTKImageIO();
  ~TensorVTKImageIO() override = default;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  // Bytes of point data that the description calls for; raises when the product overflows.
  std::size_t
  PointDataBytes();
  // Bytes of point data the file holds for them: six values of a symmetric tensor's nine.
  std::size_t
  StoredBytes();

  // The file the description was last read from, and where its point data begin.
  struct Described
  {
    FileState      file;
    std::streamoff data;
  };

  // What sizes the buffer a description calls for: the grid, the value type, the values a pixel gets
  // and the values a point holds in the file.
  struct Layout
  {
    std::vector<SizeValueType> dimensions;
    IOComponentEnum            type{ IOComponentEnum::UNKNOWNCOMPONENTTYPE };
    unsigned int               components{ 0 };
    unsigned int               stored{ 0 };
    bool
    operator==(const Layout & other) const
    {
      return dimensions == other.dimensions && type == other.type && components == other.components &&
             stored == other.stored;
    }
  };
  Layout
  CurrentLayout() const;
  void
  RestoreLayout(const Layout & layout);
  // "2 x 2 x 2 points of 9 float values (6 of them in the file)"
  static std::string
  LayoutWords(const Layout & layout);

  bool                     m_ReadTensors{ true };
  unsigned int             m_StoredComponents{ 0 }; // the values a point holds in the file
  std::optional<Described> m_Described;
};

class TensorVTKImageIOFactory : public ObjectFactoryBase
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(TensorVTKImageIOFactory);
  using Self = TensorVTKImageIOFactory;
  using Superclass = ObjectFactoryBase;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkFactorylessNewMacro(Self);
  itkTypeMacro(TensorVTKImageIOFactory, ObjectFactoryBase);

  const char *
  GetITKSourceVersion() const override;
  const char *
  GetDescription() const override;

protected:
  TensorVTKImageIOFactory();
  ~TensorVTKImageIOFactory() override = default;
};

} // namespace itk

#endif
