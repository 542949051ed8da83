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
  const auto grey = [](unsigned page, unsigned k) { return 5.0 + (k * 7 + page * 31) % 151; };
  const auto greyOnly = [&](unsigned page, unsigned k, unsigned) { return grey(page, k); };
  const auto twoPages = [](std::uint16_t bits, std::uint16_t format, std::vector<std::uint16_t> orientations) {
    return LayoutWith([&](TiffLayout & l) {
      l.bits = bits, l.sampleFormat = format, l.pages = 2, l.pageOrientations = orientations;
    });
  };
  const struct
  {
    const char *                                      what;
    TiffLayout                                        layout;
    std::function<double(unsigned, unsigned, unsigned)> sample; // page, pixel, channel
    std::function<Colour(unsigned, unsigned)>           colour; // page, pixel
    bool                                              labels; // the grey values are labels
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
      LayoutWith([](TiffLayout & l) { l.pages = 2, l.pageTiles = { 0, 16 }; }),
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
