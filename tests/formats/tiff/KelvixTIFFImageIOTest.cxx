// The TIFF images the toolkit's plug-in read wrong (tiles, channels in planes of their own, 16-bit
// samples narrowed to 8, 32-bit integers read from memory the file never filled, 64-bit samples
// refused in libtiff's words) read with every sample as the file holds it; samples no reader here holds
// refused naming them.
#include "FormatsTestUtil.h"

// A vector image keeps every channel as it stands: it is not among the library's instantiations.
#include "formats/itkKelvixImageFileReader.hxx"
#include "formats/itkKelvixTIFFImageIO.h"

#include "itkVectorImage.h"

#include "../../testing/TiffFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using kelvixtest::ExceptionText;
using kelvixtest::TiffLayout;

namespace
{
using SamplesImage = itk::VectorImage<double, 3>;

// `count` values from `first` on, `step` apart.
std::vector<double>
Steps(std::size_t count, double first, double step)
{
  std::vector<double> values(count);
  for (std::size_t k = 0; k < count; ++k)
    values[k] = first + step * static_cast<double>(k);
  return values;
}

SamplesImage::Pointer
ReadSamples(const std::string & path, itk::KelvixTIFFImageIO * io)
{
  auto reader = itk::KelvixImageFileReader<SamplesImage>::New();
  reader->SetImageIO(io);
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}
} // namespace

// Each layout read through the plug-in into a vector image of doubles, which keeps every channel: the
// size, the channel count and every sample as written. Samples step by an odd amount across their range,
// so that a lost low byte, a swapped byte order, a shifted row or a channel from the wrong plane shows.
TEST(KelvixTIFFImageIO, ImagesTheToolkitReadWrongReadAsTheirSamples)
{
  kelvixtest::ScratchDir dir("kelvix-tiff");
  const struct
  {
    const char * what;
    TiffLayout   layout;
    double       first, step; // of the values written
  } cases[] = {
    { "tiled 8-bit grey", kelvixtest::LayoutWith([](TiffLayout & l) { l.tile = 16; }), 1, 0.5 },
    { "tiled 16-bit grey", kelvixtest::LayoutWith([](TiffLayout & l) { l.tile = 16, l.bits = 16; }), 1000, 173 },
    { "16-bit grey in one tile of 256 x 256 pixels (tiffcp's)",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.tile = 256, l.bits = 16; }),
      1,
      3 },
    { "tiled signed 8-bit grey",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.tile = 16, l.sampleFormat = SAMPLEFORMAT_INT; }),
      -128,
      0.7 },
    { "planar RGB, 8 bits",
      kelvixtest::LayoutWith(
        [](TiffLayout & l) { l.channels = 3, l.separate = true, l.photometric = PHOTOMETRIC_RGB; }),
      0,
      0.23 },
    { "planar RGB, 16 bits, tiled, big-endian",
      kelvixtest::LayoutWith([](TiffLayout & l) {
        l.channels = 3, l.separate = true, l.photometric = PHOTOMETRIC_RGB, l.bits = 16, l.tile = 16,
        l.bigEndian = true;
      }),
      300,
      59 },
    { "int32 grey",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 32, l.sampleFormat = SAMPLEFORMAT_INT; }),
      -10,
      0.07 /* -10..15: whole numbers, the fraction dropped */ },
    { "int32 grey, big-endian",
      kelvixtest::LayoutWith(
        [](TiffLayout & l) { l.bits = 32, l.sampleFormat = SAMPLEFORMAT_INT, l.bigEndian = true; }),
      -2147483000,
      11935 },
    { "uint32 grey", kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 32; }), 4290000000, 2711 },
    { "float64 grey",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 64, l.sampleFormat = SAMPLEFORMAT_IEEEFP; }),
      -1.5e9,
      1.25e7 },
    { "float64 grey, big-endian, deflate",
      kelvixtest::LayoutWith([](TiffLayout & l) {
        l.bits = 64, l.sampleFormat = SAMPLEFORMAT_IEEEFP, l.bigEndian = true,
        l.compression = COMPRESSION_ADOBE_DEFLATE;
      }),
      0.1,
      -0.37 },
    { "int64 grey",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 64, l.sampleFormat = SAMPLEFORMAT_INT; }),
      -1e12,
      7e9 },
    { "tiled float32 grey, LZW",
      kelvixtest::LayoutWith([](TiffLayout & l) {
        l.bits = 32, l.sampleFormat = SAMPLEFORMAT_IEEEFP, l.tile = 16, l.compression = COMPRESSION_LZW;
      }),
      -3.25,
      0.125 },
    { "grey and alpha, 8 bits",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.channels = 2, l.alpha = true; }),
      0,
      0.3 },
    { "RGBA, 16 bits, planar",
      kelvixtest::LayoutWith([](TiffLayout & l) {
        l.channels = 4, l.alpha = true, l.photometric = PHOTOMETRIC_RGB, l.bits = 16, l.separate = true;
      }),
      7,
      37 },
    { "three tiled 16-bit pages",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.tile = 16, l.bits = 16, l.pages = 3; }),
      5,
      59 },
    { "tiled 16-bit grey stored from the bottom",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.tile = 16, l.bits = 16, l.orientation = ORIENTATION_BOTLEFT; }),
      3,
      101 },
    // The toolkit sizes the volume by the pages that say they are pages, and puts each page where its
    // directory's number puts it: it writes past the volume's end.
    { "three 8-bit pages of which only the first says it is a page",
      kelvixtest::LayoutWith([](TiffLayout & l) {
        l.pages = 3, l.subfileTypes = { 0, -1, -1 };
      }),
      2,
      0.2 },
    { "a reduced 8-bit image before two pages",
      kelvixtest::LayoutWith([](TiffLayout & l) {
        l.pages = 3, l.subfileTypes = { FILETYPE_REDUCEDIMAGE, 0, 0 };
      }),
      1,
      0.2 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string   file = dir / "image.tif";
    std::vector<double> written = Steps(kelvixtest::TiffSampleCount(c.layout), c.first, c.step);
    kelvixtest::WriteTiff(file, c.layout, written);
    for (double & value : written) // as the file holds them
      value = c.layout.sampleFormat == SAMPLEFORMAT_IEEEFP ? (c.layout.bits == 32 ? static_cast<float>(value) : value)
                                                           : std::trunc(value);

    // Reduced images written first are no pages of the volume.
    const auto reduced = static_cast<std::uint32_t>(
      std::count(c.layout.subfileTypes.begin(), c.layout.subfileTypes.end(), long{ FILETYPE_REDUCEDIMAGE }));
    written.erase(written.begin(), written.begin() + reduced * (written.size() / c.layout.pages));

    auto       io = itk::KelvixTIFFImageIO::New();
    const auto read = ReadSamples(file, io);
    EXPECT_TRUE(io->ReadsSamplesItself());
    EXPECT_EQ(read->GetLargestPossibleRegion().GetSize(),
              (itk::Size<3>{ { c.layout.width, c.layout.height, c.layout.pages - reduced } }));
    ASSERT_EQ(read->GetNumberOfComponentsPerPixel(), c.layout.channels);
    const double * samples = read->GetBufferPointer();
    std::size_t    differing = 0, first = written.size();
    for (std::size_t k = 0; k < written.size(); ++k)
      if (samples[k] != written[k] && differing++ == 0)
        first = k;
    EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << samples[first] << " for " << written[first];
  }
}

// An image the toolkit's plug-in reads right stays with it, so that its reading does not change: grey
// and colour strips of 8 and 16 bits, and unsigned 8-bit samples in any orientation (libtiff's RGBA
// interface turns them as they are meant to be seen).
TEST(KelvixTIFFImageIO, ImagesTheToolkitReadsRightStayWithIt)
{
  kelvixtest::ScratchDir dir("kelvix-tiff");
  TiffLayout             grey16;
  grey16.bits = 16;
  TiffLayout rgb;
  rgb.channels = 3;
  rgb.photometric = PHOTOMETRIC_RGB;
  TiffLayout turned;
  turned.tile = 16;
  turned.orientation = ORIENTATION_BOTRIGHT;
  for (const TiffLayout & layout : { TiffLayout(), grey16, rgb, turned })
  {
    const std::string file = dir / "image.tif";
    kelvixtest::WriteTiff(file, layout, Steps(kelvixtest::TiffSampleCount(layout), 2, 3));
    auto io = itk::KelvixTIFFImageIO::New();
    io->SetFileName(file);
    io->ReadImageInformation();
    EXPECT_FALSE(io->ReadsSamplesItself()) << layout.bits << " bits, " << layout.channels << " channels";
  }
}

// Samples no reader of the workstation holds, and files it cannot lay out as one volume, are refused
// naming the file and the cause, before any voxel is read.
TEST(KelvixTIFFImageIO, SamplesNoReaderHoldsAreRefusedNamingThem)
{
  kelvixtest::ScratchDir dir("kelvix-tiff");
  const struct
  {
    const char * what;
    TiffLayout   layout;
    std::string  says; // after "<file> is a TIFF file "
  } cases[] = {
    { "16-bit floats",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 16, l.sampleFormat = SAMPLEFORMAT_IEEEFP; }),
      "of 16-bit floating-point samples, which this workstation does not read: it reads floating-point samples of 32 "
      "and 64 bits" },
    { "complex numbers",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 64, l.sampleFormat = SAMPLEFORMAT_COMPLEXIEEEFP; }),
      "of complex-number samples, which this workstation does not read" },
    { "12-bit samples",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 12; }),
      "of 12-bit samples, which this workstation does not read: it reads samples of 1, 2, 4, 8, 16, 32 and 64 bits" },
    { "16-bit samples stored from the bottom right",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 16, l.tile = 16, l.orientation = ORIENTATION_BOTRIGHT; }),
      "of 16-bit samples whose rows are stored in orientation 3 (not from the top or the bottom left), which this "
      "workstation reads only in a file of one page of unsigned 8-bit samples" },
    { "pages of two widths",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 16, l.tile = 16, l.pages = 2, l.pageWidth = 12; }),
      "whose pages differ: its page 2 holds 12 x 18 pixels of 1 16-bit sample, its first page 20 x 18 pixels of 1 "
      "16-bit sample" },
    // The toolkit reads the rest, and would read the first page's rows from the narrower page's.
    { "8-bit pages of two widths",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.pages = 2, l.pageWidth = 12; }),
      "whose pages differ: its page 2 holds 12 x 18 pixels of 1 8-bit sample, its first page 20 x 18 pixels of 1 "
      "8-bit sample" },
    { "4-bit pages of two widths",
      kelvixtest::LayoutWith([](TiffLayout & l) { l.bits = 4, l.pages = 2, l.pageWidth = 12; }),
      "whose pages differ: its page 2 holds 12 x 18 pixels of 1 4-bit sample, its first page 20 x 18 pixels of 1 "
      "4-bit sample" },
    { "a reduced 4-bit image before its page",
      kelvixtest::LayoutWith([](TiffLayout & l) {
        l.bits = 4, l.pages = 2, l.subfileTypes = { FILETYPE_REDUCEDIMAGE, 0 };
      }),
      "whose image directory 1 is a reduced image or a mask before its page in directory 2, which this workstation "
      "reads only after the pages" },
    { "4-bit pages of which one says it is a page",
      kelvixtest::LayoutWith([](TiffLayout & l) {
        l.bits = 4, l.pages = 3, l.subfileTypes = { -1, 0, -1 };
      }),
      "whose pages disagree on what they are: 1 of its 3 pages gives the subfile type of a page (0), the others "
      "another or none" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "image.tif";
    kelvixtest::WriteTiff(file, c.layout, Steps(kelvixtest::TiffSampleCount(c.layout), 0, 1));
    EXPECT_EQ(ExceptionText([&] { ReadSamples(file, itk::KelvixTIFFImageIO::New()); }),
              file + " is a TIFF file " + c.says);
  }
}

// A tile whose image data do not decode stops the read, naming the tile and libtiff's words.
TEST(KelvixTIFFImageIO, DamagedTileDataAreRefusedNamingTheTile)
{
  kelvixtest::ScratchDir dir("kelvix-tiff");
  TiffLayout             l;
  l.bits = 16;
  l.tile = 16;
  l.compression = COMPRESSION_ADOBE_DEFLATE;
  const std::string file = dir / "image.tif";
  kelvixtest::WriteTiff(file, l, Steps(kelvixtest::TiffSampleCount(l), 0, 1));
  // The second tile's compressed data, found where libtiff says they lie, overwritten.
  TIFF *    tiff = TIFFOpen(file.c_str(), "r");
  uint64_t *offsets = nullptr, *counts = nullptr;
  ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_TILEOFFSETS, &offsets), 1);
  ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_TILEBYTECOUNTS, &counts), 1);
  const std::size_t at = offsets[1] + 2, count = counts[1] - 2;
  TIFFClose(tiff);
  std::string bytes = kelvixtest::ReadFile(file);
  bytes.replace(at, count, std::string(count, '\xFF'));
  kelvixtest::WriteFile(file, bytes);
  const std::string says = ExceptionText([&] { ReadSamples(file, itk::KelvixTIFFImageIO::New()); });
  const std::string start = file + " is a damaged TIFF file: the image data of its tile 2 cannot be decoded (";
  EXPECT_EQ(says.substr(0, start.size()), start) << says;
}
