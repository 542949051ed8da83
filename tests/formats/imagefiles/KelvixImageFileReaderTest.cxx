#include "FormatsTestUtil.h"

// A plain vector image is not among the library's instantiations.
#include "formats/itkKelvixImageFileReader.hxx"
#include "formats/itkKelvixImageIOFactory.h"
#include "formats/itkKelvixNiftiImageIO.h"

#include "itkImageFileWriter.h"
#include "itkNiftiImageIO.h"
#include "itkVectorImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using namespace kelvixtest;

namespace
{

template<typename T>
std::string
Bytes(const std::vector<T> & values)
{
  return std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
}

// An attached-data NRRD file: `components` values per pixel (fastest axis), 2 x 2 x 1 pixels.
template<typename T>
std::string
NrrdFile(const std::string & type, const std::string & kind, unsigned int components, const std::vector<T> & values)
{
  std::string header = "NRRD0004\ntype: " + type + "\ndimension: 4\nsizes: " + std::to_string(components) +
                       " 2 2 1\nkinds: " + kind + " domain domain domain\nencoding: raw\nendian: little\n\n";
  return header + Bytes(values);
}

template<typename T>
std::vector<T>
Sequence(std::size_t n, T start = T(1))
{
  std::vector<T> values(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    values[i] = static_cast<T>(start + static_cast<T>(i));
  }
  return values;
}

template<typename TImage, typename TTraits = itk::DefaultConvertPixelTraits<typename TImage::IOPixelType>>
typename TImage::Pointer
Read(const std::string & path)
{
  auto reader = itk::KelvixImageFileReader<TImage, TTraits>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

using DWISet = itk::DWImages<float, 3>;
using FloatTraits = itk::DefaultConvertPixelTraits<float>;

} // namespace

TEST(KelvixImageFileReader, NoPluginErrorListsTheRegisteredPluginsInOrder)
{
  const std::string junk = ScratchPath("junk.xyz");
  WriteFile(junk, "nothing any plug-in reads");
  const std::string text = ExceptionText([&] { Read<itk::Image<float, 3>>(junk); });
  const std::string expected = " Could not create IO object for file " + junk +
                               "\n"
                               "  Tried to create one of the following:\n"
                               "    MetaImageIO\n    VOLImageIO\n    PNGImageIO\n    VTKImageIO\n"
                               "    TensorVTKImageIO\n    GiplImageIO\n    AnalyzeNiftiImageIO\n"
                               "    KelvixStimulateImageIO\n    JPEGImageIO\n    KelvixTIFFImageIO\n    NrrdImageIO\n"
                               "    BMPImageIO\n    DICOMReadOnlyImageIO\n"
                               "  You probably failed to set a file suffix, or\n"
                               "    set the suffix to an unsupported type.\n";
  EXPECT_EQ(text, expected);

  const std::string missing = ScratchPath("missing.nrrd");
  EXPECT_EQ(ExceptionText([&] { Read<itk::Image<float, 3>>(missing); }),
            " Could not create IO object for file " + missing + "\nThe file doesn't exist. \nFilename = " + missing +
              "\n");
  EXPECT_EQ(ExceptionText([&] { Read<itk::Image<float, 3>>(""); }), "FileName must be specified");
}

// Every channel arrives: vector images and DWI sets take the file's channel count, and integer channels
// are converted value by value, never reduced to grey.
TEST(KelvixImageFileReader, VectorImagesAndDWISetsKeepEveryChannel)
{
  const std::string floats = ScratchPath("channels_float.nrrd");
  WriteFile(floats, NrrdFile("float", "vector", 5, Sequence<float>(20, 0.5f)));
  const std::string shorts = ScratchPath("channels_short.nrrd");
  WriteFile(shorts, NrrdFile("short", "vector", 5, Sequence<short>(20, -3)));

  auto set = Read<DWISet, FloatTraits>(floats);
  ASSERT_EQ(set->GetNumberOfComponentsPerPixel(), 5u);
  EXPECT_EQ(std::vector<float>(set->GetBufferPointer(), set->GetBufferPointer() + 20), Sequence<float>(20, 0.5f));
  EXPECT_STREQ(set->GetNameOfClass(), "DWImages");

  set = Read<DWISet, FloatTraits>(shorts);
  ASSERT_EQ(set->GetNumberOfComponentsPerPixel(), 5u);
  const auto expected = Sequence<short>(20, -3);
  for (int i = 0; i < 20; ++i)
  {
    EXPECT_EQ(set->GetBufferPointer()[i], static_cast<float>(expected[i]));
  }

  auto vector = Read<itk::VectorImage<float, 3>>(shorts);
  EXPECT_EQ(vector->GetNumberOfComponentsPerPixel(), 5u);
  EXPECT_EQ(vector->GetBufferPointer()[19], static_cast<float>(expected[19]));

  // One float channel is read directly.
  const std::string single = ScratchPath("single.nrrd");
  WriteFile(single,
            "NRRD0004\ntype: float\ndimension: 3\nsizes: 2 2 1\nencoding: raw\nendian: little\n\n" +
              Bytes(Sequence<float>(4)));
  set = Read<DWISet, FloatTraits>(single);
  EXPECT_EQ(set->GetNumberOfComponentsPerPixel(), 1u);
  EXPECT_EQ(set->GetBufferPointer()[3], 4.0f);
}

TEST(KelvixImageFileReader, TensorPixelsFromSixOrNineComponents)
{
  using TensorImage = itk::DTITensorImageType;
  // Six float components are the tensor's own layout: read directly, no debug line.
  const std::string six = ScratchPath("six.nrrd");
  WriteFile(six, NrrdFile("float", "3D-symmetric-matrix", 6, Sequence<float>(24)));
  testing::internal::CaptureStdout();
  auto tensors = Read<TensorImage>(six);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(tensors->GetBufferPointer()[1][4], 11.0f);

  // Six doubles are converted value by value.
  const std::string sixDouble = ScratchPath("six_double.nrrd");
  WriteFile(sixDouble, NrrdFile("double", "3D-symmetric-matrix", 6, Sequence<double>(24)));
  tensors = Read<TensorImage>(sixDouble);
  EXPECT_EQ(tensors->GetBufferPointer()[3][5], 24.0f);

  // Nine doubles (a full matrix per pixel) keep the upper triangle.
  const std::string nine = ScratchPath("nine_double.nrrd");
  WriteFile(nine, NrrdFile("double", "3D-matrix", 9, Sequence<double>(36)));
  testing::internal::CaptureStdout();
  tensors = Read<TensorImage>(nine);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "9   4   -\n");
  const itk::DTITensor<float> & t = tensors->GetBufferPointer()[2];
  const float                   expected[6] = { 19, 20, 21, 23, 24, 27 };
  for (int c = 0; c < 6; ++c)
  {
    EXPECT_EQ(t[c], expected[c]);
  }

  // Any other count cannot be a tensor.
  const std::string four = ScratchPath("four.nrrd");
  WriteFile(four, NrrdFile("float", "vector", 4, Sequence<float>(16)));
  EXPECT_NE(ExceptionText([&] { Read<TensorImage>(four); }).find("Cannot read tensors from 4 components per pixel"),
            std::string::npos);
}

TEST(KelvixImageFileReader, GreyAndColourOutputsOfFloatFilesUseTheToolkitsWeights)
{
  const std::string rgb = ScratchPath("rgb.nrrd");
  WriteFile(rgb, NrrdFile("float", "RGB-color", 3, std::vector<float>{ 1, 2, 3, 0, 0, 0, 4, 4, 4, 10, 0, 0 }));
  auto grey = Read<itk::Image<float, 3>>(rgb);
  EXPECT_NEAR(grey->GetBufferPointer()[0], (2125 * 1 + 7154 * 2 + 721 * 3) / 10000.0, 1e-5);
  EXPECT_NEAR(grey->GetBufferPointer()[3], 2.125, 1e-5);

  const std::string nine = ScratchPath("nine_grey.nrrd");
  WriteFile(nine, NrrdFile("float", "3D-matrix", 9, Sequence<float>(36)));
  grey = Read<itk::Image<float, 3>>(nine);
  EXPECT_NEAR(grey->GetBufferPointer()[0], (2125 * 1 + 7154 * 2 + 721 * 3) / 10000.0 * 4, 1e-4);

  auto colour = Read<itk::Image<itk::RGBPixel<float>, 3>>(rgb);
  EXPECT_EQ(colour->GetBufferPointer()[2][1], 4.0f);

  // A two-component output from anything but its own layout is refused.
  using Vector2Image = itk::Image<itk::Vector<float, 2>, 2>;
  EXPECT_NE(ExceptionText([&] { Read<Vector2Image>(rgb); }).find("Cannot convert 3 components per pixel"),
            std::string::npos);
}

namespace
{
// A picture's pixel of `channels` (numbers of the sample type TIn) converted twice over, as the grey
// roads read it (floats on "Open Scalar", doubles on "Load ROIs") and as the colour road does.
struct PictureCase
{
  std::string                                          what;
  std::function<void(float *, double *, float (*)[3])> convert; // two pixels each
  double                                               grey;
  std::array<double, 3>                                colour;
};

template<typename TIn>
PictureCase
Pixel(const std::string &         what,
      const std::vector<double> & channels,
      double                      grey,
      std::array<double, 3>       colour,
      itk::KelvixChannels         rule = itk::KelvixChannels::Picture)
{
  std::vector<TIn> twice;
  for (int n = 0; n < 2; ++n)
    for (const double c : channels)
      twice.push_back(static_cast<TIn>(c));
  const auto count = static_cast<unsigned int>(channels.size());
  return { what,
           [twice, count, rule](float * greyFloat, double * greyDouble, float(*colour)[3]) {
             itk::KelvixConvertPixelBuffer<TIn, float>::ConvertToGrey(twice.data(), count, greyFloat, 2, rule);
             itk::KelvixConvertPixelBuffer<TIn, double>::ConvertToGrey(twice.data(), count, greyDouble, 2, rule);
             itk::KelvixConvertPixelBuffer<TIn, float>::ConvertToColour(twice.data(), count, colour[0], 2, rule);
           },
           grey,
           colour };
}
} // namespace

// A picture's channels into grey and colour, for the sample types picture files hold: an opaque pixel
// reads as its grey value or its luminance (2125 R + 7154 G + 721 B) / 10000 whatever the sample type,
// a translucent one weighted by its alpha over the alpha of an opaque pixel (255 for 8 bits, 65535 for
// 16, 127 for signed 8 bits, 1 for floats). The toolkit's conversion divided by that alpha only into
// outputs of 16 bits at most: into floats and doubles an opaque 8-bit picture came out 255 times too
// bright, and grey with alpha into colour too. An alpha libpng made of a PNG's colour key (tRNS) leaves
// the grey values as they are; the channels of a vector file (NRRD, MetaImage, NIfTI, VTK) are numbers,
// multiplied as they stand, as the toolkit multiplies them into floats.
TEST(KelvixConvertPixelBuffer, PictureChannelsGiveGreyWeightedByAlphaOverTheAlphaOfAnOpaquePixel)
{
  const double      luminance = (2125.0 * 10 + 7154.0 * 20 + 721.0 * 30) / 10000; // of (10, 20, 30)
  const PictureCase cases[] = {
    Pixel<unsigned char>("grey", { 200 }, 200, { 200, 200, 200 }),
    Pixel<unsigned char>("opaque grey and alpha", { 155, 255 }, 155, { 155, 155, 155 }),
    Pixel<unsigned char>("grey and alpha 128",
                         { 155, 128 },
                         155.0 * 128 / 255,
                         { 155.0 * 128 / 255, 155.0 * 128 / 255, 155.0 * 128 / 255 }),
    Pixel<unsigned char>("RGB", { 10, 20, 30 }, luminance, { 10, 20, 30 }),
    Pixel<unsigned char>("opaque RGBA", { 10, 20, 30, 255 }, luminance, { 10, 20, 30 }),
    Pixel<unsigned char>("RGBA with alpha 128", { 10, 20, 30, 128 }, luminance * 128 / 255, { 10, 20, 30 }),
    Pixel<unsigned char>("opaque RGBA and a fifth channel", { 10, 20, 30, 255, 99 }, luminance, { 10, 20, 30 }),
    Pixel<unsigned short>("opaque 16-bit grey and alpha", { 1000, 65535 }, 1000, { 1000, 1000, 1000 }),
    Pixel<unsigned short>("16-bit RGBA with alpha 32768",
                          { 1000, 2000, 3000, 32768 },
                          luminance * 100 * 32768 / 65535,
                          { 1000, 2000, 3000 }),
    Pixel<char>("opaque signed 8-bit grey and alpha", { -100, 127 }, -100, { -100, -100, -100 }),
    Pixel<float>("float grey and alpha 0.25", { 0.5, 0.25 }, 0.125, { 0.125, 0.125, 0.125 }),
    Pixel<float>("float RGBA with alpha 0.5", { 10, 20, 30, 0.5 }, luminance / 2, { 10, 20, 30 }),
    Pixel<double>("opaque double grey and alpha", { 3, 1 }, 3, { 3, 3, 3 }),
    Pixel<unsigned char>("grey of a colour key", { 5, 0 }, 5, { 5, 5, 5 }, itk::KelvixChannels::PictureWithColourKey),
    Pixel<unsigned short>("16-bit RGB of a colour key",
                          { 10, 20, 30, 0 },
                          luminance,
                          { 10, 20, 30 },
                          itk::KelvixChannels::PictureWithColourKey),
    Pixel<short>("two short numbers", { 3, 4 }, 12, { 12, 12, 12 }, itk::KelvixChannels::Numbers),
    Pixel<unsigned char>(
      "four 8-bit numbers", { 10, 20, 30, 2 }, luminance * 2, { 10, 20, 30 }, itk::KelvixChannels::Numbers),
  };
  for (const PictureCase & c : cases)
  {
    SCOPED_TRACE(c.what);
    float  greyFloat[2] = { -1, -1 }, colour[2][3] = {};
    double greyDouble[2] = { -1, -1 };
    c.convert(greyFloat, greyDouble, colour);
    for (int p = 0; p < 2; ++p)
    {
      EXPECT_FLOAT_EQ(greyFloat[p], static_cast<float>(c.grey)) << "pixel " << p;
      EXPECT_DOUBLE_EQ(greyDouble[p], c.grey) << "pixel " << p;
      for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(colour[p][k], static_cast<float>(c.colour[k])) << "pixel " << p << ", channel " << k;
    }
  }
}

namespace
{
// A PNG chunk: its length, type, data and CRC (of the type and data).
std::string
PngChunk(const std::string & type, const std::string & data)
{
  const std::string covered = type + data;
  std::uint32_t     crc = 0xffffffffu;
  for (const char byte : covered)
  {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit)
      crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
  }
  crc ^= 0xffffffffu;
  const auto big = [](std::uint32_t v) {
    return std::string{ char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff) };
  };
  return big(static_cast<std::uint32_t>(data.size())) + covered + big(crc);
}
} // namespace

// The channels of files that are not pictures are numbers: a two-channel short NRRD vector holding (3, 4)
// reads 12 on the grey roads, as the toolkit reads it into floats, not 12 / 32767 as if 4 were an alpha
// over an opaque 32767. A grey or RGB PNG whose tRNS chunk names a colour key reads every pixel's grey
// value or luminance, the key's too (libpng makes the key an alpha of 0 there, which read them as 0;
// Pillow reads 0 to 11).
TEST(KelvixImageFileReader, VectorChannelsAreNumbersAndAPictureColourKeyLeavesItsGreyValues)
{
  using ColourImage = itk::Image<itk::RGBPixel<float>, 3>;
  const std::string vector = ScratchPath("vector.nrrd");
  WriteFile(vector, NrrdFile("short", "vector", 2, std::vector<short>{ 3, 4, 3, 4, -5, 2, 0, 9 }));
  auto grey = Read<itk::Image<float, 3>>(vector);
  EXPECT_EQ(std::vector<float>(grey->GetBufferPointer(), grey->GetBufferPointer() + 4),
            (std::vector<float>{ 12, 12, -10, 0 }));
  EXPECT_EQ(Read<ColourImage>(vector)->GetBufferPointer()[2][1], -10.0f);

  // A grey picture of 4 x 3 pixels, 0 to 11, written by the toolkit, with the key 5 added before its data.
  using Picture = itk::Image<unsigned char, 2>;
  auto picture = Picture::New();
  picture->SetRegions(Picture::RegionType({ { 0, 0 } }, { { 4, 3 } }));
  picture->Allocate();
  for (unsigned char k = 0; k < 12; ++k)
    picture->GetBufferPointer()[k] = k;
  const std::string plain = ScratchPath("plain.png"), keyed = ScratchPath("keyed.png");
  auto              writer = itk::ImageFileWriter<Picture>::New();
  writer->SetInput(picture);
  writer->SetFileName(plain);
  writer->Update();
  std::string bytes = ReadFile(plain);
  ASSERT_EQ(bytes.substr(12, 4), "IHDR");
  ASSERT_EQ(bytes[25], 0) << "a grey picture";
  WriteFile(keyed, bytes.insert(33, PngChunk("tRNS", std::string{ 0, 5 })));
  for (const std::string & file : { plain, keyed })
  {
    SCOPED_TRACE(file);
    grey = Read<itk::Image<float, 3>>(file);
    for (int k = 0; k < 12; ++k)
      EXPECT_EQ(grey->GetBufferPointer()[k], k) << k;
    EXPECT_EQ(Read<ColourImage>(file)->GetBufferPointer()[5][0], 5.0f);
  }
}

// The VOL road: a Kretz file found by the registry, its bytes widened to the float volume.
TEST(KelvixImageFileReader, VOLFileThroughTheRegistryIntoAFloatVolume)
{
  const std::string path = ScratchPath("scan.vol");
  const std::string voxels = { '\x00', '\x7f', '\x80', '\xff', '\x01', '\x02' };
  WriteFile(path,
            std::string("KRETZFILE 1.0   ", 16) + LE16(1) + LE16(0x100) + LE32(4) + LE32(1) + LE16(0xC000) + LE16(1) +
              LE32(2) + LE16(3) + LE16(0xC000) + LE16(2) + LE32(2) + LE16(2) + LE16(0xC000) + LE16(3) + LE32(2) +
              LE16(1) + LE16(0xC100) + LE16(0) + LE32(8) + LE64F(0.4) + LE16(0xD000) + LE16(0) + LE32(6) + voxels +
              LE16(0xFFFF) + LE16(0xFFFF) + LE32(0));
  auto image = Read<itk::Image<float, 3>>(path);
  EXPECT_EQ(std::vector<float>(image->GetBufferPointer(), image->GetBufferPointer() + 6),
            (std::vector<float>{ 0, 127, 128, 255, 1, 2 }));
  EXPECT_DOUBLE_EQ(image->GetSpacing()[2], 0.4);
}

namespace
{
// A single-file NIfTI-1 volume of 4 x 5 x 6 voxels (qform identity), laid out by hand: the 348-byte
// header, the 4-byte extension flag, then the voxels.
std::string
NiftiFile(std::int16_t datatype, std::int16_t bitpix, float slope, float intercept, const std::string & voxels)
{
  std::string header(352, '\0');
  auto        put = [&](std::size_t at, const auto & value) { std::memcpy(&header[at], &value, sizeof(value)); };
  put(0, std::int32_t{ 348 });
  const std::int16_t dim[8] = { 3, 4, 5, 6, 1, 1, 1, 1 };
  put(40, dim);
  put(70, datatype);
  put(72, bitpix);
  const float pixdim[8] = { 1, 1, 1, 1, 0, 0, 0, 0 };
  put(76, pixdim);
  put(108, 352.0f); // vox_offset
  put(112, slope);
  put(116, intercept);
  header[123] = 2;             // millimetres
  put(252, std::int16_t{ 1 }); // qform_code: scanner
  std::memcpy(&header[344], "n+1", 4);
  return header + voxels;
}
} // namespace

// Voxel values are scaled by scl_slope and scl_inter whenever scl_slope is not zero, as the NIfTI
// standard and nibabel have it, however small the slope; a zero (or unreadable) slope leaves the values
// and the voxel type as the file holds them.
TEST(KelvixImageFileReader, NiftiValuesAreScaledOnlyByANonZeroSlope)
{
  std::vector<std::uint8_t> bytes(120);
  std::vector<std::int16_t> shorts(120);
  std::vector<float>        floats(120);
  for (std::size_t i = 0; i < 120; ++i)
  {
    bytes[i] = static_cast<std::uint8_t>(10 + i);
    shorts[i] = static_cast<std::int16_t>(-50 + 3 * static_cast<int>(i));
    floats[i] = 0.25f + static_cast<float>(i);
  }
  const float nan = std::nanf("");
  // A slope within the precision of a double scales too (the toolkit's plug-in took it for 1).
  const auto tiny = [](double stored, float slope, float intercept) {
    return static_cast<float>(stored * static_cast<double>(slope) + static_cast<double>(intercept));
  };
  const struct
  {
    const char *                      name;
    std::int16_t                      datatype, bitpix;
    float                             slope, intercept;
    std::string                       voxels;
    std::function<float(std::size_t)> expected;
  } cases[] = {
    { "bytes, slope 0", 2, 8, 0.0f, 7.0f, Bytes(bytes), [&](std::size_t i) { return float(bytes[i]); } },
    { "bytes, slope NaN", 2, 8, nan, 7.0f, Bytes(bytes), [&](std::size_t i) { return float(bytes[i]); } },
    { "shorts, slope 0", 4, 16, 0.0f, -3.5f, Bytes(shorts), [&](std::size_t i) { return float(shorts[i]); } },
    { "floats, slope 0", 16, 32, 0.0f, 7.0f, Bytes(floats), [&](std::size_t i) { return floats[i]; } },
    { "shorts, slope 2", 4, 16, 2.0f, 7.0f, Bytes(shorts), [&](std::size_t i) { return 2.0f * shorts[i] + 7.0f; } },
    { "bytes, slope 0.5", 2, 8, 0.5f, -1.0f, Bytes(bytes), [&](std::size_t i) { return 0.5f * bytes[i] - 1.0f; } },
    { "shorts, slope 1e-16",
      4,
      16,
      1e-16f,
      0.0f,
      Bytes(shorts),
      [&](std::size_t i) { return tiny(shorts[i], 1e-16f, 0); } },
    { "bytes, slope -1e-20",
      2,
      8,
      -1e-20f,
      0.0f,
      Bytes(bytes),
      [&](std::size_t i) { return tiny(bytes[i], -1e-20f, 0); } },
    { "floats, slope 2e-17 and intercept 3",
      16,
      32,
      2e-17f,
      3.0f,
      Bytes(floats),
      [&](std::size_t i) { return tiny(floats[i], 2e-17f, 3.0f); } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = ScratchPath("scaled.nii");
    WriteFile(path, NiftiFile(c.datatype, c.bitpix, c.slope, c.intercept, c.voxels));
    auto reader = itk::KelvixImageFileReader<itk::Image<float, 3>>::New();
    reader->SetImageIO(itk::KelvixNiftiImageIO::New());
    reader->SetFileName(path);
    reader->Update();
    const itk::Image<float, 3> * image = reader->GetOutput();
    ASSERT_EQ(image->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { 4, 5, 6 } }));
    for (std::size_t i = 0; i < 120; ++i)
      ASSERT_EQ(image->GetBufferPointer()[i], c.expected(i)) << i;
  }
}
