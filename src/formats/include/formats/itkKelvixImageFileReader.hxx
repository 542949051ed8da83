#ifndef itkKelvixImageFileReader_hxx
#define itkKelvixImageFileReader_hxx

#include "formats/itkDICOMForGDCM.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixConvertPixelBuffer.h"
#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixImageFileReader.h"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkMetaImageValues.h"
#include "formats/itkNrrdChannelReader.h"
#include "formats/itkPictureLibraryFile.h"
#include "formats/itkReadingProcess.h"
#include "formats/itkTensorVTKImageIO.h"

#include "itkImageFileReaderException.h"
#include "itkMetaDataObject.h"
#include "itkMetaImageIO.h"
#include "itkNiftiImageIO.h"
#include "itkNrrdImageIO.h"
#include "itkVectorImage.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <type_traits>

namespace itk
{
namespace KelvixReaderDetail
{

template<typename TImage>
constexpr bool IsVectorImage =
  std::is_base_of<VectorImage<typename TImage::InternalPixelType, TImage::ImageDimension>, TImage>::value;

// The type of a pixel's components: the pixel's own for a scalar.
template<typename TPixel, typename = void>
struct ComponentOf
{
  using Type = TPixel;
};
template<typename TPixel>
struct ComponentOf<TPixel, std::void_t<typename TPixel::ValueType>>
{
  using Type = typename TPixel::ValueType;
};

template<typename TPixel>
struct IsTensorPixel : std::false_type
{};
template<typename T>
struct IsTensorPixel<DTITensor<T>> : std::true_type
{
  using Component = T;
};

// a * b * c ..., or raises when the product leaves size_t.
inline size_t
CheckedProduct(std::initializer_list<size_t> factors, const std::string & fileName)
{
  size_t product = 1;
  for (size_t f : factors)
  {
    if (f != 0 && product > std::numeric_limits<size_t>::max() / f)
    {
      throw ImageFileReaderException(
        __FILE__, __LINE__, ("The image size of " + fileName + " overflows the address space").c_str(), ITK_LOCATION);
    }
    product *= f;
  }
  return product;
}

// Runs `allocating`, which sets aside memory of the read's own (the volume, a buffer of the file's values,
// or the plug-in's own as it reads: the toolkit's DICOM plug-in copies the values it rescales). A failed
// allocation (std::bad_alloc, or the toolkit's MemoryAllocationError) refuses a DICOM file, which the
// checks found within the memory a read may take, in the reader's words for a volume beyond it, naming
// what the read needs; any other file in `words`.
template<typename TAllocating>
void
RefusingForMemory(const std::string & fileName, const std::string & words, TAllocating && allocating)
{
  const auto refuse = [&] {
    const std::string dicom = DICOMForGDCM::BeyondTheReadsMemory(fileName, true);
    if (!dicom.empty())
      Refuse(dicom);
    throw ImageFileReaderException(__FILE__, __LINE__, words.c_str(), ITK_LOCATION);
  };
  try
  {
    allocating();
  }
  catch (const std::bad_alloc &)
  {
    refuse();
  }
  catch (const MemoryAllocationError &)
  {
    refuse();
  }
}

inline std::unique_ptr<char[]>
AllocateReadBuffer(size_t bytes, const std::string & fileName)
{
  std::unique_ptr<char[]> buffer;
  RefusingForMemory(fileName, "Not enough memory to read " + fileName + " (" + std::to_string(bytes) + " bytes)", [&] {
    buffer.reset(new char[bytes]);
  });
  return buffer;
}

// The file's voxels into `buffer`, as the plug-in lays them out. A plug-in reads its file again for
// the values, and the file may have been saved over since its description, with other sizes: NRRD
// values are read into the buffer only where Teem finds them of the size described
// (NrrdChannelReader::ReadAsDescribed, which also inflates gzip data itself, at several times the speed
// of Teem's inflate and with every gzip member checked, and bzip2 data, which the toolkit's copy of
// Teem cannot decompress); MetaImage values from a header compared with the description
// (ReadMetaImageAsDescribed), NIfTI ones likewise by its plug-in (KelvixNiftiImageIO::Read); all else
// is the plug-in's.
inline void
ReadFileData(ImageIOBase & io, void * buffer, const std::string & fileName, const DICOMForGDCM * forGDCM = nullptr)
{
  if (dynamic_cast<NrrdImageIO *>(&io))
  {
    std::string error;
    switch (NrrdChannelReader::ReadAsDescribed(fileName, buffer, NrrdChannelReader::Shape::Of(io), error))
    {
      case NrrdChannelReader::Result::Read:
        return;
      case NrrdChannelReader::Result::Changed:
        Refuse(error);
      case NrrdChannelReader::Result::Failed:
      case NrrdChannelReader::Result::NotApplicable:
        throw ImageFileReaderException(__FILE__, __LINE__, error.c_str(), ITK_LOCATION);
    }
  }
  if (auto * meta = dynamic_cast<MetaImageIO *>(&io))
    return ReadMetaImageAsDescribed(*meta, buffer);
  RefusingForMemory(fileName, "Not enough memory to read " + fileName, [&] { io.Read(buffer); });
  if (forGDCM)
    forGDCM->Decoded(buffer);
}
} // namespace KelvixReaderDetail

// The plug-in of the file (unless one was given): raises, with the reason the file could not be
// opened or the plug-ins tried, when no plug-in reads it.
template<typename TOutputImage, typename ConvertPixelTraits>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::MakeImageIO(const std::string & fileName)
{
  if (!this->m_UserSpecifiedImageIO)
  {
    this->m_ImageIO = KelvixImageIOFactory::CreateImageIO(fileName.c_str(), KelvixImageIOFactory::ReadMode);
  }
  if (this->m_ImageIO.IsNull())
  {
    std::ostringstream msg;
    msg << " Could not create IO object for file " << fileName << std::endl;
    if (!m_ExistenceMessage.empty())
    {
      msg << m_ExistenceMessage;
    }
    else
    {
      msg << "  Tried to create one of the following:" << std::endl;
      for (auto & object : ObjectFactoryBase::CreateAllInstance("itkImageIOBase"))
      {
        if (dynamic_cast<ImageIOBase *>(object.GetPointer()))
        {
          msg << "    " << object->GetNameOfClass() << std::endl;
        }
      }
      msg << "  You probably failed to set a file suffix, or" << std::endl;
      msg << "    set the suffix to an unsupported type." << std::endl;
    }
    throw ImageFileReaderException(__FILE__, __LINE__, msg.str().c_str(), ITK_LOCATION);
  }
}

template<typename TOutputImage, typename ConvertPixelTraits>
ImageIOBase *
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::ReadFileInformation()
{
  const std::string fileName = this->GetFileName();
  if (fileName.empty())
  {
    throw ImageFileReaderException(__FILE__, __LINE__, "FileName must be specified", ITK_LOCATION);
  }
  // Some plug-ins do not open a file themselves; the reason is kept for the error below.
  try
  {
    m_ExistenceMessage.clear();
    this->TestFileExistanceAndReadability();
  }
  catch (const ExceptionObject & err)
  {
    m_ExistenceMessage = err.GetDescription();
  }

  this->MakeImageIO(fileName);
  ImageIOBase * io = this->m_ImageIO;
  io->SetFileName(fileName);
  if (dynamic_cast<NrrdImageIO *>(io))
  {
    // The toolkit's NRRD reader ends the program on some header lines it cannot parse, reads a number
    // as far as it looks like one, and opens the data files while it reads the header, filling a
    // pattern of their names into a buffer that some patterns overrun.
    for (const auto check : { &NrrdChannelReader::HeaderLineProblem,
                              &NrrdChannelReader::HeaderFieldProblem,
                              &NrrdChannelReader::DataFileProblem })
    {
      const std::string problem = check(fileName);
      if (!problem.empty())
      {
        throw ImageFileReaderException(__FILE__, __LINE__, problem.c_str(), ITK_LOCATION);
      }
    }
  }
  if (auto * vtk = dynamic_cast<TensorVTKImageIO *>(io))
  {
    // A tensor file of other tools also holds scalars (its FA, say): a scalar or colour read takes
    // them, a tensor read the tensors, whichever the file gives first.
    vtk->SetReadTensors(KelvixReaderDetail::IsTensorPixel<OutputImagePixelType>::value);
  }
  m_Library.reset();
  if (ReadsItsPictureTwice(*io))
    m_Library = PictureLibraryFile(*io, fileName);
  {
    const auto               forGDCM = DICOMForGDCM::ForTheToolkitsPlugIn(*io);
    const FrozenFile::Handed handed(*io, m_Library.get());
    io->ReadImageInformation();
  }
  return io;
}

namespace KelvixReaderDetail
{
template<typename TImage>
struct Geometry
{
  typename TImage::SizeType      size;
  typename TImage::SpacingType   spacing;
  typename TImage::PointType     origin;
  typename TImage::DirectionType direction;
};

// The image's axes as the file describes them (FileGeometryOf).
template<typename TImage>
Geometry<TImage>
FileGeometry(ImageIOBase & io)
{
  constexpr unsigned int   Dimension = TImage::ImageDimension;
  const KelvixFileGeometry file = FileGeometryOf(io, Dimension);
  Geometry<TImage>         g;
  for (unsigned int i = 0; i < Dimension; ++i)
  {
    g.size[i] = file.size[i];
    g.spacing[i] = file.spacing[i];
    g.origin[i] = file.origin[i];
    for (unsigned int j = 0; j < Dimension; ++j)
    {
      g.direction[j][i] = file.direction[j * Dimension + i];
    }
  }
  return g;
}
} // namespace KelvixReaderDetail

template<typename TOutputImage, typename ConvertPixelTraits>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::GenerateOutputInformation()
{
  TOutputImage * output = this->GetOutput();
  ImageIOBase *  io = this->ReadFileInformation();
  auto           g = KelvixReaderDetail::FileGeometry<TOutputImage>(*io);

  MetaDataDictionary & dictionary = io->GetMetaDataDictionary();
  EncapsulateMetaData<std::vector<double>>(
    dictionary, "ITK_original_spacing", std::vector<double>(g.spacing.Begin(), g.spacing.End()));
  EncapsulateMetaData<typename TOutputImage::DirectionType>(dictionary, "ITK_original_direction", g.direction);
  // Negative spacing flips the axis' direction instead.
  for (unsigned int i = 0; i < TOutputImage::ImageDimension; ++i)
  {
    if (g.spacing[i] < 0)
    {
      g.spacing[i] = -g.spacing[i];
      for (unsigned int j = 0; j < TOutputImage::ImageDimension; ++j)
      {
        g.direction[j][i] = -g.direction[j][i];
      }
    }
  }
  output->SetSpacing(g.spacing);
  output->SetOrigin(g.origin);
  output->SetDirection(g.direction);
  output->SetMetaDataDictionary(dictionary);
  this->SetMetaDataDictionary(dictionary);

  // Vector images and DWI sets hold every channel of the file: the vector length must be known
  // before the pipeline allocates them.
  if constexpr (KelvixReaderDetail::IsVectorImage<TOutputImage>)
  {
    output->SetVectorLength(io->GetNumberOfComponents());
  }
  typename TOutputImage::RegionType region;
  region.SetSize(g.size);
  typename TOutputImage::IndexType start;
  start.Fill(0);
  region.SetIndex(start);
  output->SetLargestPossibleRegion(region);
}

template<typename TOutputImage, typename ConvertPixelTraits>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::EnlargeOutputRequestedRegion(DataObject * outputObject)
{
  auto *                                  out = dynamic_cast<TOutputImage *>(outputObject);
  const typename TOutputImage::RegionType largest = out->GetLargestPossibleRegion();
  using Adaptor = ImageIORegionAdaptor<TOutputImage::ImageDimension>;
  ImageIORegion requested(TOutputImage::ImageDimension);
  Adaptor::Convert(out->GetRequestedRegion(), requested, largest.GetIndex());
  this->m_ImageIO->SetUseStreamedReading(this->m_UseStreaming);
  m_IORegion = this->m_ImageIO->GenerateStreamableReadRegionFromRequestedRegion(requested);
  typename TOutputImage::RegionType streamable;
  Adaptor::Convert(m_IORegion, streamable, largest.GetIndex());
  if (!streamable.IsInside(out->GetRequestedRegion()) && out->GetRequestedRegion().GetNumberOfPixels() != 0)
  {
    std::ostringstream message;
    message << "ImageIO returns IO region that does not fully contain the requested region"
            << "Requested region: " << out->GetRequestedRegion() << "StreamableRegion region: " << streamable;
    InvalidRequestedRegionError e(__FILE__, __LINE__);
    e.SetLocation(ITK_LOCATION);
    e.SetDescription(message.str().c_str());
    throw e;
  }
  out->SetRequestedRegion(streamable);
}

template<typename TOutputImage, typename ConvertPixelTraits>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::GenerateData()
{
  this->UpdateProgress(0.0f);
  FilesOfARead::ValuesNext();
  TOutputImage *    output = this->GetOutput();
  const std::string fileName = this->GetFileName();
  ImageIOBase *     io = this->m_ImageIO;
  const size_t      filePixels = m_IORegion.GetNumberOfPixels();
  const size_t      components = io->GetNumberOfComponents();
  const size_t      fileBytes = KelvixReaderDetail::CheckedProduct(
    { filePixels, static_cast<size_t>(io->GetComponentSize()), components }, fileName);
  KelvixReaderDetail::CheckedProduct(
    { static_cast<size_t>(output->GetRequestedRegion().GetNumberOfPixels()), components, sizeof(OutputImagePixelType) },
    fileName);

  KelvixReaderDetail::RefusingForMemory(
    fileName, "Not enough memory for the image of " + fileName, [this] { this->AllocateOutputs(); });
  io->SetFileName(fileName);
  io->SetIORegion(m_IORegion);
  // GDCM reads the DICOM file the read described (DICOMForGDCM); a picture's plug-in reads the file it
  // described, held or copied, unwritten since.
  if (ReadsItsPictureTwice(*io) && !m_Library)
    throw ImageFileReaderException(
      __FILE__, __LINE__, ("The values of " + fileName + " are read once its description is").c_str(), ITK_LOCATION);
  // A file of more volumes than a tensor volume takes says that it holds no tensors before a part of
  // it is asked of its plug-in, which may read its values whole only; a file read whole says so once
  // its values are read, as a file cut short says that first.
  if constexpr (KelvixReaderDetail::IsTensorPixel<OutputImagePixelType>::value)
  {
    size_t wholeFile = 1;
    for (unsigned int d = 0; d < io->GetNumberOfDimensions(); ++d)
    {
      wholeFile *= io->GetDimensions(d);
    }
    if (components != 6 && components != 9 && filePixels != wholeFile)
    {
      this->RefuseAsNoTensors();
    }
  }
  auto                               forGDCM = DICOMForGDCM::ForTheToolkitsPlugIn(*io);
  const DICOMForGDCM *               decoded = forGDCM ? &*forGDCM : nullptr;
  const FrozenFile::Handed           handed(*io, m_Library.get());
  const std::unique_ptr<LibraryFile> library = std::move(m_Library);
  if (library)
    library->BeforeRead();
  const size_t outputPixels = output->GetBufferedRegion().GetNumberOfPixels();

  if constexpr (KelvixReaderDetail::IsVectorImage<TOutputImage>)
  {
    if (output->GetNumberOfComponentsPerPixel() != components || outputPixels != filePixels)
    {
      throw ImageFileReaderException(__FILE__,
                                     __LINE__,
                                     ("The channels of " + fileName + " do not match the set being filled").c_str(),
                                     ITK_LOCATION);
    }
    if (io->GetComponentType() == ImageIOBase::MapPixelType<OutputImagePixelType>::CType)
    {
      KelvixReaderDetail::ReadFileData(*io, output->GetBufferPointer(), fileName, decoded);
    }
    else
    {
      this->ReadAndConvert(*io, fileBytes, outputPixels, decoded);
    }
  }
  else
  {
    const IOComponentEnum componentType = ImageIOBase::MapPixelType<typename ConvertPixelTraits::ComponentType>::CType;
    if (io->GetComponentType() != componentType || components != ConvertPixelTraits::GetNumberOfComponents())
    {
      this->ReadAndConvert(*io, fileBytes, outputPixels, decoded);
    }
    else if (filePixels != outputPixels)
    {
      // The file has more axes than the image: its first block is the image.
      const auto buffer = KelvixReaderDetail::AllocateReadBuffer(fileBytes, fileName);
      KelvixReaderDetail::ReadFileData(*io, buffer.get(), fileName, decoded);
      std::copy_n(reinterpret_cast<const OutputImagePixelType *>(buffer.get()),
                  std::min(outputPixels, filePixels),
                  output->GetBufferPointer());
    }
    else
    {
      KelvixReaderDetail::ReadFileData(*io, output->GetBufferPointer(), fileName, decoded);
    }
  }
  if (library)
    library->Unchanged();
  if (forGDCM)
    forGDCM->ValuesRead();
  this->UpdateProgress(1.0f);
}

template<typename TOutputImage, typename ConvertPixelTraits>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::ReadAndConvert(ImageIOBase &        io,
                                                                        size_t               fileBytes,
                                                                        size_t               outputPixels,
                                                                        const DICOMForGDCM * forGDCM)
{
  constexpr float readShare = 0.8f;
  const auto      buffer = KelvixReaderDetail::AllocateReadBuffer(fileBytes, this->GetFileName());
  {
    const ReadingProcess::ProgressPart reading(0.0f, readShare);
    KelvixReaderDetail::ReadFileData(io, buffer.get(), this->GetFileName(), forGDCM);
  }
  const ReadingProcess::ProgressPart converting(readShare, 1.0f);
  this->DoConvertBuffer(buffer.get(), outputPixels);
}

template<typename TOutputImage, typename ConvertPixelTraits>
template<typename TInput>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::ConvertFrom(const TInput * input, size_t numberOfPixels)
{
  const size_t components = this->m_ImageIO->GetNumberOfComponents();
  if constexpr (KelvixReaderDetail::IsTensorPixel<OutputImagePixelType>::value)
  {
    // At once: its debug line tells of the whole image.
    if (!this->ConvertPart(input, 0, numberOfPixels))
    {
      this->CheckValuesHeld(input, 0, numberOfPixels * components);
    }
  }
  else
  {
    constexpr size_t partPixels = size_t{ 1 } << 22;
    for (size_t first = 0;;)
    {
      const size_t count = std::min(partPixels, numberOfPixels - first);
      if (!this->ConvertPart(input + first * components, first, count))
      {
        this->CheckValuesHeld(input + first * components, first * components, count * components);
      }
      first += count;
      ReadingProcess::NoteProgress(numberOfPixels ? static_cast<float>(static_cast<double>(first) / numberOfPixels)
                                                  : 1.0f);
      if (first >= numberOfPixels)
        break;
    }
  }
}

template<typename TOutputImage, typename ConvertPixelTraits>
template<typename TInput>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::CheckValuesHeld(const TInput * input,
                                                                         size_t         firstValue,
                                                                         size_t         count)
{
  const size_t at = KelvixFirstValueBeyondFloat(input, count);
  if (at == count)
  {
    return; // infinities of the file's own
  }
  const auto region = this->GetOutput()->GetBufferedRegion();
  size_t     size[3] = { 1, 1, 1 };
  for (unsigned int d = 0; d < TOutputImage::ImageDimension && d < 3; ++d)
  {
    size[d] = region.GetSize(d);
  }
  const std::string message = KelvixValueBeyondFloat(this->GetFileName(),
                                                     static_cast<double>(input[at]),
                                                     firstValue + at,
                                                     size,
                                                     this->m_ImageIO->GetNumberOfComponents());
  throw ImageFileReaderException(__FILE__, __LINE__, message.c_str(), ITK_LOCATION);
}

template<typename TOutputImage, typename ConvertPixelTraits>
template<typename TInput>
bool
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::ConvertPart(const TInput * input,
                                                                     size_t         firstPixel,
                                                                     size_t         numberOfPixels)
{
  TOutputImage *     output = this->GetOutput();
  const unsigned int components = this->m_ImageIO->GetNumberOfComponents();
  using Traits = ConvertPixelTraits;
  // Whether the floats written hold no infinity that doubles became: looked at as they are written
  // (ConvertComponents), else after.
  using Written = typename KelvixReaderDetail::ComponentOf<OutputImagePixelType>::Type;
  constexpr bool look = std::is_same<TInput, double>::value && std::is_same<Written, float>::value;
  const auto     held = [&](const void * written, size_t count) {
    if constexpr (look)
    {
      return !KelvixAnyInfinite(static_cast<const float *>(written), count);
    }
    else
    {
      static_cast<void>(written);
      static_cast<void>(count);
      return true;
    }
  };

  if constexpr (KelvixReaderDetail::IsVectorImage<TOutputImage>)
  {
    // A vector image's buffer holds its components one after the other.
    auto * out = output->GetBufferPointer() + firstPixel * components;
    return KelvixConvertPixelBuffer<TInput, OutputImagePixelType>::ConvertComponents(
      input, out, numberOfPixels * components);
  }
  else if constexpr (KelvixReaderDetail::IsTensorPixel<OutputImagePixelType>::value)
  {
    OutputImagePixelType * out = output->GetBufferPointer() + firstPixel;
    using Component = typename KelvixReaderDetail::IsTensorPixel<OutputImagePixelType>::Component;
    if (components == 9)
    {
      KelvixConvertPixelBuffer<TInput, Component>::ConvertVTKTensorToDiffusionTensor3D(
        input, components, out, numberOfPixels);
      return held(out, numberOfPixels * 6);
    }
    else if (components == 6)
    {
      return KelvixConvertPixelBuffer<TInput, Component>::ConvertComponents(
        input, reinterpret_cast<Component *>(out), numberOfPixels * 6);
    }
    else
    {
      this->RefuseAsNoTensors();
    }
  }
  else
  {
    OutputImagePixelType * out = output->GetBufferPointer() + firstPixel;
    using Component = typename Traits::ComponentType;
    using Convert = KelvixConvertPixelBuffer<TInput, Component>;
    const unsigned int outComponents = Traits::GetNumberOfComponents();
    // The output's components lie one after the other: a grey pixel is its one component, a colour
    // pixel (RGBPixel) its three.
    auto * outComponent = reinterpret_cast<Component *>(out);
    if (components == 0)
    {
      throw ImageFileReaderException(
        __FILE__, __LINE__, (this->GetFileName() + " holds no components per pixel").c_str(), ITK_LOCATION);
    }
    const KelvixChannels channels = ChannelsOf(*this->m_ImageIO, this->GetFileName());
    if (outComponents == components)
    {
      return Convert::ConvertComponents(input, outComponent, numberOfPixels * components);
    }
    else if (outComponents == 1)
    {
      Convert::ConvertToGrey(input, components, outComponent, numberOfPixels, channels);
      return held(outComponent, numberOfPixels);
    }
    else if (outComponents == 3)
    {
      Convert::ConvertToColour(input, components, outComponent, numberOfPixels, channels);
      return held(outComponent, numberOfPixels * 3);
    }
    else
    {
      std::ostringstream msg;
      msg << "Cannot convert " << components << " components per pixel in " << this->GetFileName() << " into "
          << outComponents << " components per pixel";
      throw ImageFileReaderException(__FILE__, __LINE__, msg.str().c_str(), ITK_LOCATION);
    }
  }
}

template<typename TOutputImage, typename ConvertPixelTraits>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::RefuseAsNoTensors() const
{
  std::ostringstream msg;
  msg << "Cannot read tensors from " << this->m_ImageIO->GetNumberOfComponents() << " components per pixel in "
      << this->GetFileName() << " (6 or 9 needed)";
  throw ImageFileReaderException(__FILE__, __LINE__, msg.str().c_str(), ITK_LOCATION);
}

template<typename TOutputImage, typename ConvertPixelTraits>
void
KelvixImageFileReader<TOutputImage, ConvertPixelTraits>::DoConvertBuffer(void * input, size_t numberOfPixels)
{
  switch (this->m_ImageIO->GetComponentType())
  {
    case IOComponentEnum::UCHAR:
      return this->ConvertFrom(static_cast<const unsigned char *>(input), numberOfPixels);
    case IOComponentEnum::CHAR:
      return this->ConvertFrom(static_cast<const char *>(input), numberOfPixels);
    case IOComponentEnum::USHORT:
      return this->ConvertFrom(static_cast<const unsigned short *>(input), numberOfPixels);
    case IOComponentEnum::SHORT:
      return this->ConvertFrom(static_cast<const short *>(input), numberOfPixels);
    case IOComponentEnum::UINT:
      return this->ConvertFrom(static_cast<const unsigned int *>(input), numberOfPixels);
    case IOComponentEnum::INT:
      return this->ConvertFrom(static_cast<const int *>(input), numberOfPixels);
    case IOComponentEnum::ULONG:
      return this->ConvertFrom(static_cast<const unsigned long *>(input), numberOfPixels);
    case IOComponentEnum::LONG:
      return this->ConvertFrom(static_cast<const long *>(input), numberOfPixels);
    case IOComponentEnum::ULONGLONG:
      return this->ConvertFrom(static_cast<const unsigned long long *>(input), numberOfPixels);
    case IOComponentEnum::LONGLONG:
      return this->ConvertFrom(static_cast<const long long *>(input), numberOfPixels);
    case IOComponentEnum::FLOAT:
      return this->ConvertFrom(static_cast<const float *>(input), numberOfPixels);
    case IOComponentEnum::DOUBLE:
      return this->ConvertFrom(static_cast<const double *>(input), numberOfPixels);
    default:
      break;
  }
  auto               name = [](IOComponentEnum t) { return ImageIOBase::GetComponentTypeAsString(t); };
  std::ostringstream msg;
  msg << "Couldn't convert component type: " << std::endl
      << "    " << name(this->m_ImageIO->GetComponentType()) << std::endl
      << "to one of: " << std::endl;
  for (IOComponentEnum t : { IOComponentEnum::UCHAR,
                             IOComponentEnum::CHAR,
                             IOComponentEnum::USHORT,
                             IOComponentEnum::SHORT,
                             IOComponentEnum::UINT,
                             IOComponentEnum::INT,
                             IOComponentEnum::ULONG,
                             IOComponentEnum::LONG,
                             IOComponentEnum::ULONGLONG,
                             IOComponentEnum::LONGLONG,
                             IOComponentEnum::FLOAT,
                             IOComponentEnum::DOUBLE })
  {
    msg << "    " << name(t) << std::endl;
  }
  throw ImageFileReaderException(__FILE__, __LINE__, msg.str().c_str(), ITK_LOCATION);
}

} // namespace itk

#endif
