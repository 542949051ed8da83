// The workstation's image reader: the toolkit's reader with eight differences.
//  - Plug-ins come from the workstation's registry (KelvixImageIOFactory) when none was set.
//  - Vector images, DWI sets included, take their channel count from the file and are filled channel
//    by channel, never reduced to grey.
//  - Channels become grey or colour by what they are (ChannelsOf): a picture's weighted by its alpha,
//    a vector's multiplied as they stand.
//  - Nine-component tensor files (legacy VTK) are converted into DTITensor pixels; any conversion it
//    cannot make raises instead of leaving pixels as allocated.
//  - A legacy VTK file holding tensors and other point data gives its tensors to a tensor image and its
//    first array (the scalars other tools write beside the tensors) to any other image.
//  - A NIfTI file whose scl_slope is zero is read unscaled, as the NIfTI standard has it (the toolkit's
//    plug-in would add its scl_inter).
//  - Doubles beyond the largest float are refused naming the value and its voxel, where the toolkit's
//    conversion made them infinities.
//  - Gzip NRRD data that the NRRD plug-in would take in the file's order are inflated by the
//    workstation's gzip counter straight into the image, every member's check sum and length checked
//    (NrrdChannelReader::ReadGzip): Teem stops before the trailers and reads damaged bytes silently.
#ifndef itkKelvixImageFileReader_h
#define itkKelvixImageFileReader_h

#include "formats/itkDTITensor.h"
#include "formats/itkDTITensorImage.h"
#include "formats/itkKelvixConvertPixelBuffer.h"
#include "formats/itkDWImages.h"
#include "formats/itkFrozenFile.h"

#include "itkImageFileReader.h"
#include "itkRGBPixel.h"
#include "itkVector.h"

#include <memory>
#include <string>

namespace itk
{
class DICOMForGDCM;

template<typename TOutputImage,
         typename ConvertPixelTraits = DefaultConvertPixelTraits<typename TOutputImage::IOPixelType>>
class ITK_TEMPLATE_EXPORT KelvixImageFileReader : public ImageFileReader<TOutputImage, ConvertPixelTraits>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(KelvixImageFileReader);
  using Self = KelvixImageFileReader;
  using Superclass = ImageFileReader<TOutputImage, ConvertPixelTraits>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(KelvixImageFileReader, ImageFileReader);

  using OutputImageType = TOutputImage;
  using OutputImagePixelType = typename TOutputImage::InternalPixelType;

protected:
  KelvixImageFileReader() = default;
  ~KelvixImageFileReader() override = default;

  void
  GenerateOutputInformation() override;
  void
  EnlargeOutputRequestedRegion(DataObject * output) override;
  void
  GenerateData() override;

  // Converts the file's pixels in `input` into the output buffer (the toolkit's version is not virtual).
  void
  DoConvertBuffer(void * input, size_t numberOfPixels);

private:
  // Reads the file's values into a buffer of their own and converts them into the output: the read takes
  // the first part of the step's progress, the conversion (seconds, of a large volume) the rest.
  void
  ReadAndConvert(ImageIOBase & io, size_t fileBytes, size_t outputPixels, const DICOMForGDCM * forGDCM = nullptr);

  // Converts a part at a time, each reported as the step's progress. Doubles that the output's floats
  // cannot hold are refused naming the first and its voxel (CheckValuesHeld).
  template<typename TInput>
  void
  ConvertFrom(const TInput * input, size_t numberOfPixels);

  // Raises, naming the value and its voxel, when one of the `count` values of `input`, the file's from
  // its value `firstValue` on, is a double beyond what the output's floats hold (it became an infinity).
  template<typename TInput>
  void
  CheckValuesHeld(const TInput * input, size_t firstValue, size_t count);

  // Converts `numberOfPixels` pixels of `input` into the output from its pixel `firstPixel`. False when
  // a value of the output became an infinity: then CheckValuesHeld tells whether the file's was one.
  template<typename TInput>
  bool
  ConvertPart(const TInput * input, size_t firstPixel, size_t numberOfPixels);

  // Raises the tensor reads' refusal of a file whose pixels hold neither six nor nine components.
  [[noreturn]] void
  RefuseAsNoTensors() const;

  void
  MakeImageIO(const std::string & fileName);

  // The file name checked, the plug-in made or taken and its image information read; the plug-in.
  ImageIOBase *
  ReadFileInformation();

  std::string   m_ExistenceMessage;
  ImageIORegion m_IORegion;
  // What a plug-in that reads its file twice by name reads in its place, from its description to its
  // values (ReadsItsPictureTwice): the file held, or a copy of what it reads.
  std::unique_ptr<LibraryFile> m_Library;
};

// What the channels of the pixels of `fileName`, which `io` has read the information of, are: a
// picture's colours and alpha (PNG, JPEG, TIFF, BMP, a VTK file's colour scalars), a picture whose alpha
// libpng made of a colour key, or numbers (NRRD, MetaImage, NIfTI and VTK vectors, and any other).
KelvixChannels
ChannelsOf(const ImageIOBase & io, const std::string & fileName);

// The workstation's reader instantiations, compiled once in the library; code that needs another
// image type includes "formats/itkKelvixImageFileReader.hxx" itself.
extern template class KelvixImageFileReader<Image<float, 3>>;
extern template class KelvixImageFileReader<Image<unsigned char, 3>>;
extern template class KelvixImageFileReader<Image<RGBPixel<float>, 3>>;
extern template class KelvixImageFileReader<Image<Vector<float, 2>, 2>>;
extern template class KelvixImageFileReader<DTITensorImageType>;
extern template class KelvixImageFileReader<DWImages<float, 3>, DefaultConvertPixelTraits<float>>;

} // namespace itk


#endif
