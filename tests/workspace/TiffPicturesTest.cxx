// TIFF files as the field's tools write them, on every road that reads them ("Open Scalar" with the
// TIFF row, "Color", "Load ROIs"): read with the values tifffile reads, or refused naming the file and
// what it holds. Pages of their own orientation or layout, grey without a photometric interpretation,
// extra samples that are no alpha, and what the reader does not lay out.
#include "workspace/ImageFiles.h"

#include "formats/WorkingImageTypes.h"

#include <gtest/gtest.h>

#include "../testing/TestSupport.h"
#include "../testing/TiffFiles.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::LayoutWith;
using kelvixtest::TiffLayout;

constexpr unsigned Width = 20, Height = 18, N = Width * Height; // TiffLayout's picture

using Colour = std::array<double, 3>;

template<typename TImage>
typename TImage::Pointer
ReadOnRoad(const std::string & file, bool withTheTiffRow)
{
  const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(6);
  return kelvix::ReadImage<TImage>(
    file, withTheTiffRow ? format.io : nullptr, 1, nullptr, withTheTiffRow ? format.formatName : "");
}

// The file's samples (page, row from the top, pixel, channel) from `sample`.
std::vector<double>
SamplesOf(const TiffLayout & l, const std::function<double(unsigned, unsigned, unsigned)> & sample)
{
  std::vector<double> samples;
  for (unsigned page = 0; page < l.pages; ++page)
    for (unsigned k = 0; k < N; ++k)
      for (unsigned c = 0; c < l.channels; ++c)
        samples.push_back(sample(page, k, c));
  return samples;
}

// The luminance of the RGB colour `c`, as the conversion weighs it.
double
Luminance(const Colour & c)
{
  return (2125.0 * c[0] + 7154.0 * c[1] + 721.0 * c[2]) / 10000;
}
} // namespace

// Each file read on the three roads: its grey values (the luminance of a colour), its colours, and its
// labels where its grey values are labels, voxel by voxel over every page. The pages of a file hold
// different pictures, so that a page read upside down, in another's place or from the wrong rows shows.
TEST(TiffPictures, FilesOfTheFieldsToolsReadWithTheirValuesOnEveryRoad)
{
  kelvixtest::ScratchDir dir("kelvix-tiff-pictures");
  const auto             grey = [](unsigned page, unsigned k) { return 5.0 + (k * 7 + page * 31) % 151; };
  const auto             greyOnly = [&](unsigned page, unsigned k, unsigned) { return grey(page, k); };
  const auto twoPages = [](std::uint16_t bits, std::uint16_t format, std::vector<std::uint16_t> orientations) {
    return LayoutWith(
      [&](TiffLayout & l) { l.bits = bits, l.sampleFormat = format, l.pages = 2, l.pageOrientations = orientations; });
  };
  const struct
  {
    const char *                                        what;
    TiffLayout                                          layout;
    std::function<double(unsigned, unsigned, unsigned)> sample; // page, pixel, channel
    std::function<Colour(unsigned, unsigned)>           colour; // page, pixel
    bool                                                labels; // the grey values are labels
  } cases[] = {
    { "uint8 pages, bottom-left then top-left",
      twoPages(8, SAMPLEFORMAT_UINT, { ORIENTATION_BOTLEFT, ORIENTATION_TOPLEFT }),
      greyOnly,
      nullptr,
      true },
    { "uint8 pages, top-left then bottom-left",
      twoPages(8, SAMPLEFORMAT_UINT, { ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT }),
      greyOnly,
      nullptr,
      true },
    { "int16 pages, bottom-left then top-left",
      twoPages(16, SAMPLEFORMAT_INT, { ORIENTATION_BOTLEFT, ORIENTATION_TOPLEFT }),
      [&](unsigned page, unsigned k, unsigned) { return grey(page, k) * 3 - 300; },
      nullptr,
      false },
    { "float32 pages, bottom-left then top-left",
      twoPages(32, SAMPLEFORMAT_IEEEFP, { ORIENTATION_BOTLEFT, ORIENTATION_TOPLEFT }),
      [&](unsigned page, unsigned k, unsigned) { return grey(page, k) / 4; },
      nullptr,
      false },
    { "uint8 pages in strips, then in tiles",
      LayoutWith([](TiffLayout & l) {
        l.pages = 2, l.pageTiles = { 0, 16 };
      }),
      greyOnly,
      nullptr,
      true },
    { "16-bit grey without a photometric interpretation",
      LayoutWith([](TiffLayout & l) { l.bits = 16, l.noPhotometric = true; }),
      [](unsigned, unsigned k, unsigned) { return 7.0 + k * 157; },
      nullptr,
      false },
    { "tiled 16-bit grey without a photometric interpretation",
      LayoutWith([](TiffLayout & l) { l.bits = 16, l.tile = 16, l.noPhotometric = true; }),
      [](unsigned, unsigned k, unsigned) { return 7.0 + k * 157; },
      nullptr,
      false },
    // A sample of no stated meaning is no alpha: 0 there leaves the grey as it is.
    { "grey and an unspecified extra sample of 0",
      LayoutWith([](TiffLayout & l) { l.channels = 2, l.alpha = true, l.extraSample = EXTRASAMPLE_UNSPECIFIED; }),
      [&](unsigned page, unsigned k, unsigned c) { return c == 0 ? grey(page, k) : 0; },
      nullptr,
      true },
    { "RGB and an unspecified extra sample of 51",
      LayoutWith([](TiffLayout & l) {
        l.channels = 4, l.photometric = PHOTOMETRIC_RGB, l.alpha = true, l.extraSample = EXTRASAMPLE_UNSPECIFIED;
      }),
      [&](unsigned page, unsigned k, unsigned c) { return c == 3 ? 51 : grey(page, k) + 2 * c; },
      [&](unsigned page, unsigned k) {
        return Colour{ grey(page, k), grey(page, k) + 2, grey(page, k) + 4 };
      },
      false },
    // Associated alpha is already in the values: they are not weighed by it again.
    { "grey and associated alpha of 128",
      LayoutWith([](TiffLayout & l) { l.channels = 2, l.alpha = true, l.extraSample = EXTRASAMPLE_ASSOCALPHA; }),
      [&](unsigned page, unsigned k, unsigned c) { return c == 0 ? grey(page, k) : 128; },
      nullptr,
      true },
    { "CIE L*a*b* lightness alone",
      LayoutWith([](TiffLayout & l) { l.photometric = PHOTOMETRIC_CIELAB; }),
      greyOnly,
      nullptr,
      true },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "picture.tif";
    kelvixtest::WriteTiff(file, c.layout, SamplesOf(c.layout, c.sample));
    const auto colourOf = [&](unsigned page, unsigned k) {
      return c.colour ? c.colour(page, k) : Colour{ c.sample(page, k, 0), c.sample(page, k, 0), c.sample(page, k, 0) };
    };
    const itk::Size<3> size{ { Width, Height, c.layout.pages } };

    ScalarImageType::Pointer scalar;
    ColorImageType::Pointer  colour;
    const std::string        failure = ExceptionText([&] {
      scalar = ReadOnRoad<ScalarImageType>(file, true);
      colour = ReadOnRoad<ColorImageType>(file, false);
    });
    EXPECT_EQ(failure, "");
    if (!failure.empty())
      continue;
    EXPECT_EQ(scalar->GetLargestPossibleRegion().GetSize(), size);
    EXPECT_EQ(colour->GetLargestPossibleRegion().GetSize(), size);
    if (scalar->GetLargestPossibleRegion().GetSize() != size || colour->GetLargestPossibleRegion().GetSize() != size)
      continue;
    std::size_t greyDiffers = 0, colourDiffers = 0;
    for (unsigned page = 0; page < c.layout.pages; ++page)
      for (unsigned k = 0; k < N; ++k)
      {
        const Colour expected = colourOf(page, k);
        const float  value = static_cast<float>(c.colour ? Luminance(expected) : expected[0]);
        greyDiffers += scalar->GetBufferPointer()[page * N + k] != value;
        for (unsigned i = 0; i < 3; ++i)
          colourDiffers += colour->GetBufferPointer()[page * N + k][i] != static_cast<float>(expected[i]);
      }
    EXPECT_EQ(greyDiffers, 0u) << "first grey value " << scalar->GetBufferPointer()[0];
    EXPECT_EQ(colourDiffers, 0u) << "first red value " << colour->GetBufferPointer()[0][0];

    const std::string labelsFailure = ExceptionText([&] { ReadOnRoad<OverlayImageType>(file, true); });
    if (!c.labels)
    {
      EXPECT_NE(labelsFailure.find(file + " holds "), std::string::npos) << labelsFailure;
      continue;
    }
    EXPECT_EQ(labelsFailure, "");
    if (!labelsFailure.empty())
      continue;
    const auto  labels = ReadOnRoad<OverlayImageType>(file, true);
    std::size_t labelsDiffer = 0;
    for (unsigned page = 0; page < c.layout.pages; ++page)
      for (unsigned k = 0; k < N; ++k)
        labelsDiffer += labels->GetBufferPointer()[page * N + k] != c.sample(page, k, 0);
    EXPECT_EQ(labelsDiffer, 0u);
  }
}

namespace
{
std::uint32_t
Little32(const std::string & bytes, std::size_t at)
{
  std::uint32_t value = 0;
  for (unsigned b = 4; b-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + b]);
  return value;
}

// `tiff` (little-endian, its values of `tag` in an array of their own, of 2- or 4-byte numbers) with
// value `k` of the entry of `tag` in its first directory made `value`.
std::string
WithValue(std::string tiff, unsigned tag, unsigned k, std::uint32_t value)
{
  const std::uint32_t directory = Little32(tiff, 4);
  for (unsigned e = 0; e < (Little32(tiff, directory) & 0xFFFF); ++e)
  {
    const std::size_t entry = directory + 2 + 12 * e;
    if ((Little32(tiff, entry) & 0xFFFF) != tag)
      continue;
    const unsigned bytes = (Little32(tiff, entry + 2) & 0xFFFF) == 3 ? 2 : 4; // SHORT or LONG
    for (unsigned b = 0; b < bytes; ++b)
      tiff[Little32(tiff, entry + 8) + bytes * k + b] = static_cast<char>(value >> 8 * b);
  }
  return tiff;
}
// `tiff` (little-endian) with the entry of `tag` in its first directory made tag `as`, of `type`, `count`
// values and the value (or the place of the values) `value`.
std::string
Rewritten(std::string tiff, unsigned tag, unsigned as, unsigned type, std::uint32_t count, std::uint32_t value)
{
  const std::uint32_t directory = Little32(tiff, 4);
  for (unsigned e = 0; e < (Little32(tiff, directory) & 0xFFFF); ++e)
  {
    const std::size_t entry = directory + 2 + 12 * e;
    if ((Little32(tiff, entry) & 0xFFFF) != tag)
      continue;
    const std::uint32_t words[] = { as | type << 16, count, value };
    for (unsigned w = 0; w < 3; ++w)
      for (unsigned b = 0; b < 4; ++b)
        tiff[entry + 4 * w + b] = static_cast<char>(words[w] >> 8 * b);
    return tiff;
  }
  ADD_FAILURE() << "no tag " << tag;
  return tiff;
}
// `tiff` (little-endian) without the entry of `tag` in its first directory: the entries after it move up,
// and the directory ends in 12 bytes of zeros after its next directory's offset, so that nothing after
// it moves.
std::string
Without(std::string tiff, unsigned tag)
{
  const std::uint32_t directory = Little32(tiff, 4);
  const unsigned      entries = Little32(tiff, directory) & 0xFFFF;
  for (unsigned e = 0; e < entries; ++e)
  {
    const std::size_t entry = directory + 2 + 12 * e;
    if ((Little32(tiff, entry) & 0xFFFF) != tag)
      continue;
    tiff.erase(entry, 12);
    tiff.insert(directory + 2 + 12 * (entries - 1) + 4, 12, '\0');
    tiff[directory] = static_cast<char>(entries - 1);
    tiff[directory + 1] = static_cast<char>((entries - 1) >> 8);
    return tiff;
  }
  ADD_FAILURE() << "no tag " << tag;
  return tiff;
}
} // namespace

// A file damaged where libtiff and tifffile both read past the damage to the sound picture's voxels is
// read, on every road, as the sound one.
TEST(TiffPictures, DamageTheFieldsToolsReadPastReadsAsTheSoundPicture)
{
  kelvixtest::ScratchDir dir("kelvix-tiff-pictures");
  TiffLayout             oneStrip;
  oneStrip.rowsPerStrip = Height;
  const std::string sound = dir / "sound.tif";
  kelvixtest::WriteTiff(sound, oneStrip, SamplesOf(oneStrip, [](unsigned, unsigned k, unsigned) { return k % 200; }));
  const std::string tiff = kelvixtest::ReadFile(sound);
  // The same picture in one tile.
  TiffLayout oneTile;
  oneTile.tile = 32;
  kelvixtest::WriteTiff(
    dir / "tile.tif", oneTile, SamplesOf(oneTile, [](unsigned, unsigned k, unsigned) { return k % 200; }));
  const std::string tiled = kelvixtest::ReadFile(dir / "tile.tif");
  std::uint32_t     stripAt = 0;
  for (unsigned e = 0; e < (Little32(tiff, Little32(tiff, 4)) & 0xFFFF); ++e)
    if ((Little32(tiff, Little32(tiff, 4) + 2 + 12 * e) & 0xFFFF) == TIFFTAG_STRIPOFFSETS)
      stripAt = Little32(tiff, Little32(tiff, 4) + 2 + 12 * e + 8);
  // The orientation and the planar configuration of one sample a pixel are the defaults: their entries
  // are made others.
  const std::uint32_t directory = Little32(tiff, 4);
  std::string         nextPastTheEnd = tiff;
  for (unsigned b = 0; b < 4; ++b)
    nextPastTheEnd[directory + 2 + 12 * (Little32(tiff, directory) & 0xFFFF) + b] = "\xF0\xFF\0\0"[b];
  const struct
  {
    const char * what;
    std::string  bytes;
  } cases[] = {
    // libtiff passes over a resolution of more than one value, and over tags it does not know.
    { "a resolution of more values than the file holds",
      Rewritten(tiff, TIFFTAG_ORIENTATION, TIFFTAG_XRESOLUTION, TIFF_RATIONAL, 1000000, 8) },
    { "a tag it does not know of more values than the file holds",
      Rewritten(tiff, TIFFTAG_PLANARCONFIG, 65000, TIFF_BYTE, 0xF0000000, 8) },
    // libtiff and tifffile take the offsets from the tiles' tag when the strips' tag is there too.
    { "the offsets of both strips and tiles",
      Rewritten(tiff, TIFFTAG_PLANARCONFIG, TIFFTAG_TILEOFFSETS, TIFF_LONG, 1, stripAt) },
    // Of an uncompressed strip they read the bytes its pixels need; the count of one alone they work out.
    { "an uncompressed strip's byte count past the end of the file",
      Rewritten(tiff, TIFFTAG_STRIPBYTECOUNTS, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, 100000) },
    { "an uncompressed strip's byte count of 0",
      Rewritten(tiff, TIFFTAG_STRIPBYTECOUNTS, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, 0) },
    // Of an image in one strip or tile they work out the bytes a directory does not count.
    { "no byte count of its one strip", Without(tiff, TIFFTAG_STRIPBYTECOUNTS) },
    { "no byte count of its one tile", Without(tiled, TIFFTAG_TILEBYTECOUNTS) },
    // libtiff keeps the text as it stands (the toolkit's plug-in would copy 20 bytes of it).
    { "a date and time of 3 characters",
      Rewritten(tiff, TIFFTAG_ORIENTATION, TIFFTAG_DATETIME, TIFF_ASCII, 4, 'a' | 'b' << 8 | 'c' << 16) },
    // libtiff counts the directories it can read.
    { "a second directory past the end of the file", nextPastTheEnd },
  };
  const auto soundScalar = ReadOnRoad<ScalarImageType>(sound, true);
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "picture.tif";
    kelvixtest::WriteFile(file, c.bytes);
    ScalarImageType::Pointer  scalar;
    OverlayImageType::Pointer labels;
    ColorImageType::Pointer   colour;
    const std::string         failure = ExceptionText([&] {
      scalar = ReadOnRoad<ScalarImageType>(file, true);
      labels = ReadOnRoad<OverlayImageType>(file, true);
      colour = ReadOnRoad<ColorImageType>(file, false);
    });
    EXPECT_EQ(failure, "");
    if (!failure.empty())
      continue;
    std::size_t differ = 0;
    for (unsigned k = 0; k < N; ++k)
    {
      const float value = soundScalar->GetBufferPointer()[k];
      differ += scalar->GetBufferPointer()[k] != value || labels->GetBufferPointer()[k] != value ||
                colour->GetBufferPointer()[k][1] != value;
    }
    EXPECT_EQ(differ, 0u);
  }
}

// What the reader does not lay out, and image data libtiff would read from the wrong place or stop
// on, refused on every road naming the file and what it holds, before any voxel is read.
TEST(TiffPictures, WhatTheReaderDoesNotLayOutIsRefusedOnEveryRoadNamingIt)
{
  kelvixtest::ScratchDir dir("kelvix-tiff-pictures");
  const TiffLayout       tiled =
    LayoutWith([](TiffLayout & l) { l.bits = 16, l.tile = 16, l.compression = COMPRESSION_ADOBE_DEFLATE; });
  const struct
  {
    const char *                                    what;
    TiffLayout                                      layout;
    std::function<std::string(const std::string &)> edit; // of the file's bytes, if any
    std::string                                     says; // after "<file> "
  } cases[] = {
    { "a mirrored second page",
      LayoutWith([](TiffLayout & l) {
        l.pages = 2, l.pageOrientations = { ORIENTATION_TOPLEFT, ORIENTATION_TOPRIGHT };
      }),
      nullptr,
      "is a TIFF file of 8-bit samples whose rows are stored in orientation 2 (not from the top or the bottom "
      "left), which this workstation reads only in a file of one page of unsigned 8-bit samples (page 2)" },
    { "an ImageJ stack of 3 frames x 2 slices",
      LayoutWith([](TiffLayout & l) {
        l.pages = 6, l.subfileTypes = std::vector<long>(6, -1),
        l.description = "ImageJ=1.53t\nimages=6\nslices=2\nframes=3\nhyperstack=true\nmode=grayscale\n";
      }),
      nullptr,
      "is an ImageJ stack of 3 frames x 2 slices, which this workstation does not read: it reads the slices of one "
      "frame a file" },
    { "an ImageJ time series of 4 frames",
      LayoutWith(
        [](TiffLayout & l) { l.pages = 4, l.description = "ImageJ=1.53t\nimages=4\nframes=4\nmode=grayscale\n"; }),
      nullptr,
      "is an ImageJ stack of 4 frames x 1 slice, which this workstation does not read: it reads the slices of one "
      "frame a file" },
    { "an ImageJ stack of 2 channels x 5 slices",
      LayoutWith([](TiffLayout & l) {
        l.pages = 10, l.subfileTypes = std::vector<long>(10, -1),
        l.description = "ImageJ=1.53t\nimages=10\nchannels=2\nslices=5\nhyperstack=true\nmode=grayscale\n";
      }),
      nullptr,
      "is an ImageJ stack of 2 channels x 5 slices, which this workstation does not read: it reads one channel of "
      "slices a file" },
    { "an ImageJ stack of 2 channels x 1 slice",
      LayoutWith([](TiffLayout & l) {
        l.pages = 2, l.subfileTypes = std::vector<long>(2, -1),
        l.description = "ImageJ=1.53t\nimages=2\nchannels=2\nhyperstack=true\nmode=grayscale\n";
      }),
      nullptr,
      "is an ImageJ stack of 2 channels x 1 slice, which this workstation does not read: it reads one channel of "
      "slices a file" },
    // Rows that are the picture's columns: no reader here transposes them, whatever the samples.
    { "uint8 rows from the left top",
      LayoutWith([](TiffLayout & l) { l.orientation = ORIENTATION_LEFTTOP; }),
      nullptr,
      "is a TIFF file whose rows are its picture's columns, stored from the left top (orientation 5), which this "
      "workstation does not read: it reads rows stored from the top or the bottom" },
    { "uint16 rows from the right top",
      LayoutWith([](TiffLayout & l) { l.bits = 16, l.orientation = ORIENTATION_RIGHTTOP; }),
      nullptr,
      "is a TIFF file whose rows are its picture's columns, stored from the right top (orientation 6), which this "
      "workstation does not read: it reads rows stored from the top or the bottom" },
    { "tiled int16 rows from the right bottom",
      LayoutWith([](TiffLayout & l) {
        l.bits = 16, l.sampleFormat = SAMPLEFORMAT_INT, l.tile = 16, l.orientation = ORIENTATION_RIGHTBOT;
      }),
      nullptr,
      "is a TIFF file whose rows are its picture's columns, stored from the right bottom (orientation 7), which "
      "this workstation does not read: it reads rows stored from the top or the bottom" },
    { "float32 rows from the left bottom",
      LayoutWith(
        [](TiffLayout & l) { l.bits = 32, l.sampleFormat = SAMPLEFORMAT_IEEEFP, l.orientation = ORIENTATION_LEFTBOT; }),
      nullptr,
      "is a TIFF file whose rows are its picture's columns, stored from the left bottom (orientation 8), which "
      "this workstation does not read: it reads rows stored from the top or the bottom" },
    { "RGB rows from the left top",
      LayoutWith(
        [](TiffLayout & l) { l.channels = 3, l.photometric = PHOTOMETRIC_RGB, l.orientation = ORIENTATION_LEFTTOP; }),
      nullptr,
      "is a TIFF file whose rows are its picture's columns, stored from the left top (orientation 5), which this "
      "workstation does not read: it reads rows stored from the top or the bottom" },
    { "a uint8 second page from the left top",
      LayoutWith([](TiffLayout & l) {
        l.pages = 2, l.pageOrientations = { ORIENTATION_TOPLEFT, ORIENTATION_LEFTTOP };
      }),
      nullptr,
      "is a TIFF file whose rows are its picture's columns, stored from the left top (orientation 5), which this "
      "workstation does not read: it reads rows stored from the top or the bottom (page 2)" },
    // The toolkit's plug-in, which turns such rows, would copy 20 bytes of a shorter date and time.
    { "a date and time of 3 characters in rows from the bottom right",
      LayoutWith([](TiffLayout & l) { l.orientation = ORIENTATION_BOTRIGHT; }),
      [](const std::string & tiff) {
        return Rewritten(tiff, TIFFTAG_PLANARCONFIG, TIFFTAG_DATETIME, TIFF_ASCII, 4, 'a' | 'b' << 8 | 'c' << 16);
      },
      "is a TIFF file whose date and time (tag 306) is a text of 3 characters, where TIFF writes 19 "
      "(YYYY:MM:DD HH:MM:SS), which this workstation reads only in grey or colour images stored from the top or the "
      "bottom left" },
    { "separated inks in one sample",
      LayoutWith([](TiffLayout & l) { l.photometric = PHOTOMETRIC_SEPARATED; }),
      nullptr,
      "is a TIFF file of separated inks (CMYK) in 1 8-bit sample a pixel, uncompressed, which this workstation "
      "does not read" },
    { "log luminance, uncompressed",
      LayoutWith([](TiffLayout & l) { l.photometric = PHOTOMETRIC_LOGL, l.bits = 16; }),
      nullptr,
      "is a TIFF file of log luminance (LogL) in 1 16-bit sample a pixel, uncompressed, which this workstation "
      "does not read" },
    { "a tile at offset 0",
      tiled,
      [](const std::string & tiff) { return WithValue(tiff, TIFFTAG_TILEOFFSETS, 2, 0); },
      "is a damaged TIFF file: its first image directory (at byte <d>) puts the image data of its tile 3 at byte "
      "0, in the file's header" },
    { "a compressed tile of no bytes",
      tiled,
      [](const std::string & tiff) { return WithValue(tiff, TIFFTAG_TILEBYTECOUNTS, 2, 0); },
      "is a damaged TIFF file: its first image directory (at byte <d>) gives its tile 3 no image data (a byte "
      "count of 0)" },
    // Without byte counts libtiff works them out for an image in one strip or tile, and reads a block at
    // offset 0 from the file's header no less; tifffile reads none.
    { "a grey strip at offset 0 without byte counts",
      LayoutWith([](TiffLayout & l) { l.rowsPerStrip = Height; }),
      [](const std::string & tiff) {
        return Without(Rewritten(tiff, TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, 0),
                       TIFFTAG_STRIPBYTECOUNTS);
      },
      "is a damaged TIFF file: its first image directory (at byte <d>) puts the image data of its strip 1 at byte "
      "0, in the file's header" },
    { "an RGB strip at offset 0 without byte counts",
      LayoutWith([](TiffLayout & l) { l.channels = 3, l.photometric = PHOTOMETRIC_RGB, l.rowsPerStrip = Height; }),
      [](const std::string & tiff) {
        return Without(Rewritten(tiff, TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, 0),
                       TIFFTAG_STRIPBYTECOUNTS);
      },
      "is a damaged TIFF file: its first image directory (at byte <d>) puts the image data of its strip 1 at byte "
      "0, in the file's header" },
    { "a tile at offset 0 without byte counts",
      LayoutWith([](TiffLayout & l) { l.tile = 32; }),
      [](const std::string & tiff) {
        return Without(Rewritten(tiff, TIFFTAG_TILEOFFSETS, TIFFTAG_TILEOFFSETS, TIFF_LONG, 1, 0),
                       TIFFTAG_TILEBYTECOUNTS);
      },
      "is a damaged TIFF file: its first image directory (at byte <d>) puts the image data of its tile 1 at byte "
      "0, in the file's header" },
    // Of an image in several strips libtiff refuses them in its own words.
    { "no byte counts of 5 strips",
      TiffLayout(),
      [](const std::string & tiff) { return Without(tiff, TIFFTAG_STRIPBYTECOUNTS); },
      "is a damaged TIFF file: its first image directory (at byte <d>) gives no byte counts of its strips (tag "
      "279), where its image of 20 x 18 pixels has 5 strips of 4 rows: the TIFF library works them out only for "
      "an image in one strip (one a channel, of channels in planes of their own)" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "picture.tif";
    kelvixtest::WriteTiff(file, c.layout, SamplesOf(c.layout, [](unsigned, unsigned k, unsigned) { return k % 200; }));
    std::string bytes = kelvixtest::ReadFile(file);
    if (c.edit)
      kelvixtest::WriteFile(file, bytes = c.edit(bytes));
    std::string says = file + " " + c.says;
    if (const auto d = says.find("<d>"); d != std::string::npos)
      says.replace(d, 3, std::to_string(Little32(bytes, 4)));
    EXPECT_EQ(ExceptionText([&] { ReadOnRoad<ScalarImageType>(file, true); }), says);
    EXPECT_EQ(ExceptionText([&] { ReadOnRoad<ColorImageType>(file, false); }), says);
    EXPECT_EQ(ExceptionText([&] { ReadOnRoad<OverlayImageType>(file, true); }), says);
  }
}

// A strip whose data do not decode, in a file the toolkit's plug-in reads itself: its "Problem reading
// the row" becomes the strip and the page, on every road.
TEST(TiffPictures, ImageDataTheToolkitStopsOnAreRefusedNamingTheStrip)
{
  kelvixtest::ScratchDir dir("kelvix-tiff-pictures");
  const TiffLayout       layout = LayoutWith([](TiffLayout & l) { l.compression = COMPRESSION_ADOBE_DEFLATE; });
  const std::string      file = dir / "picture.tif";
  kelvixtest::WriteTiff(file, layout, SamplesOf(layout, [](unsigned, unsigned k, unsigned) { return k % 200; }));
  TIFF *     tiff = TIFFOpen(file.c_str(), "r");
  uint64_t * offsets = nullptr;
  ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets), 1);
  const std::size_t at = offsets[1];
  TIFFClose(tiff);
  std::string bytes = kelvixtest::ReadFile(file);
  bytes.replace(at, 4, std::string(4, '\xFF'));
  kelvixtest::WriteFile(file, bytes);
  const std::string start =
    file + " is a damaged TIFF file: the image data of its strip 2 of page 1 cannot be decoded (";
  for (const std::string & says : { ExceptionText([&] { ReadOnRoad<ScalarImageType>(file, true); }),
                                    ExceptionText([&] { ReadOnRoad<ColorImageType>(file, false); }),
                                    ExceptionText([&] { ReadOnRoad<OverlayImageType>(file, true); }) })
    EXPECT_EQ(says.substr(0, start.size()), start) << says;
}
