// TIFF files in the layouts the field's tools write (tifffile, libtiff's tiffcp, ImageJ) and the
// toolkit's TIFF writer does not: tiles, channels in planes of their own, samples of any width and type,
// several pages, rows stored from the bottom, either byte order. Written with libtiff.
#ifndef KELVIX_TESTS_TESTING_TIFFFILES_H
#define KELVIX_TESTS_TESTING_TIFFFILES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

namespace kelvixtest
{
struct TiffLayout
{
  std::uint32_t width = 20, height = 18;
  std::uint16_t channels = 1, bits = 8, sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  bool          separate = false; // every channel in a plane of its own (planar configuration 2)
  std::uint32_t tile = 0;         // the side of square tiles, a multiple of 16; 0: strips
  std::uint32_t rowsPerStrip = 4; // of strips
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint16_t compression = COMPRESSION_NONE;
  bool          bigEndian = false;
  bool          alpha = false; // the last channel is an extra sample, of the kind extraSample
  std::uint16_t extraSample = EXTRASAMPLE_UNASSALPHA;
  bool          noPhotometric = false; // the directory gives no photometric interpretation
  // The orientation and the tile side of each page, where they are not those above.
  std::vector<std::uint16_t> pageOrientations;
  std::vector<std::uint32_t> pageTiles;
  std::string                description; // of the first page (an ImageJ stack's, say), when not empty
  std::uint32_t              pages = 1;
  std::uint32_t              pageWidth = 0; // of the pages after the first, when not 0
  // The subfile type (tag 254) of each page, none where it is below 0; when empty, FILETYPE_PAGE on
  // every page of several.
  std::vector<long> subfileTypes;
};

// The default layout as `change` makes it over: a table row's layout in one expression.
template<typename TChange>
TiffLayout
LayoutWith(TChange change)
{
  TiffLayout layout;
  change(layout);
  return layout;
}

// The number of samples `layout` holds: pages x height x width x channels.
inline std::size_t
TiffSampleCount(const TiffLayout & layout)
{
  return std::size_t{ layout.pages } * layout.height * layout.width * layout.channels;
}

namespace tiffdetail
{
// One sample of `bits` bits and `format`, in the machine's order, as `value` converts.
inline void
PutSample(unsigned char * to, double value, std::uint16_t bits, std::uint16_t format)
{
  const auto put = [&](auto sample) { std::memcpy(to, &sample, sizeof sample); };
  if (format == SAMPLEFORMAT_IEEEFP)
    switch (bits)
    {
      case 64:
        return put(value);
      case 32:
        return put(static_cast<float>(value));
      default: // half floats are only ever refused: zeros of their width
        return static_cast<void>(std::memset(to, 0, bits / 8));
    }
  // Integers past the sample's range wrap, as a writer storing their low bits would: a conversion from
  // the floating point value straight to the narrow type would be undefined.
  const auto whole = static_cast<std::int64_t>(value);
  if (format == SAMPLEFORMAT_INT)
    switch (bits)
    {
      case 8:
        return put(static_cast<std::int8_t>(whole));
      case 16:
        return put(static_cast<std::int16_t>(whole));
      case 32:
        return put(static_cast<std::int32_t>(whole));
      default:
        return put(whole);
    }
  switch (bits)
  {
    case 8:
      return put(static_cast<std::uint8_t>(whole));
    case 16:
      return put(static_cast<std::uint16_t>(whole));
    case 32:
      return put(static_cast<std::uint32_t>(whole));
    default:
      return put(static_cast<std::uint64_t>(whole));
  }
}
} // namespace tiffdetail

// Writes `values` (page by page, row by row from the top, pixel by pixel, channel by channel) as
// `layout` lays them out, in strips: samples of 8, 16, 32 and 64 bits (those of other widths are all
// written as zeros); a page of another width (pageWidth) repeats the first page's values as far as they go.
inline void
WriteTiff(const std::string & path, const TiffLayout & layout, const std::vector<double> & values)
{
  ASSERT_EQ(values.size(), TiffSampleCount(layout));
  TIFF * tiff = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
  ASSERT_NE(tiff, nullptr) << path;
  const std::size_t bytes = layout.bits / 8;
  for (std::uint32_t page = 0; page < layout.pages; ++page)
  {
    const std::uint32_t width = page > 0 && layout.pageWidth ? layout.pageWidth : layout.width;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.channels);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    if (page == 0 && !layout.description.empty())
      TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, layout.description.c_str());
    if (!layout.noPhotometric)
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    const std::uint16_t orientation =
      page < layout.pageOrientations.size() ? layout.pageOrientations[page] : layout.orientation;
    const std::uint32_t tile = page < layout.pageTiles.size() ? layout.pageTiles[page] : layout.tile;
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.alpha)
    {
      const std::uint16_t extra[] = { layout.extraSample };
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // Reduced images and masks are no pages: they have no page number.
    const auto isPage = [&](std::uint32_t p) {
      return layout.subfileTypes.empty() || layout.subfileTypes[p] < 0 ||
             (layout.subfileTypes[p] & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) == 0;
    };
    std::uint16_t pageNumber = 0, pageCount = 0;
    for (std::uint32_t p = 0; p < layout.pages; ++p)
    {
      pageNumber += p < page && isPage(p);
      pageCount += isPage(p);
    }
    if (!layout.subfileTypes.empty() && layout.subfileTypes[page] >= 0)
      TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, static_cast<std::uint32_t>(layout.subfileTypes[page]));
    if (layout.pages > 1)
    {
      if (layout.subfileTypes.empty())
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      if (isPage(page))
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, pageNumber, pageCount);
    }
    const std::uint32_t blockWidth = tile ? tile : width;
    const std::uint32_t blockHeight = tile ? tile : layout.rowsPerStrip;
    if (tile)
    {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
    }
    else
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    const std::size_t planes = layout.separate ? layout.channels : 1;
    const std::size_t planeChannels = layout.separate ? 1 : layout.channels;
    if (layout.bits % 8 != 0)
    {
      std::vector<unsigned char> zeros(static_cast<std::size_t>(TIFFStripSize(tiff)));
      for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip)
        ASSERT_GE(TIFFWriteEncodedStrip(tiff, strip, zeros.data(), static_cast<tmsize_t>(zeros.size())), 0);
      ASSERT_EQ(TIFFWriteDirectory(tiff), 1) << path;
      continue;
    }
    std::vector<unsigned char> block(std::size_t{ blockWidth } * blockHeight * planeChannels * bytes);
    for (std::size_t plane = 0; plane < planes; ++plane)
      for (std::uint32_t y0 = 0; y0 < layout.height; y0 += blockHeight)
        for (std::uint32_t x0 = 0; x0 < width; x0 += blockWidth)
        {
          std::fill(block.begin(), block.end(), 0);
          const std::uint32_t rows = tile ? blockHeight : std::min(blockHeight, layout.height - y0);
          for (std::uint32_t r = 0; r < rows && y0 + r < layout.height; ++r)
            for (std::uint32_t c = 0; c < blockWidth && x0 + c < width; ++c)
              for (std::size_t k = 0; k < planeChannels; ++k)
              {
                // The file's row y0 + r holds the picture's row from the top, or from the bottom.
                const std::uint32_t row = orientation == ORIENTATION_BOTLEFT ? layout.height - 1 - (y0 + r) : y0 + r;
                const std::size_t   channel = layout.separate ? plane : k;
                const std::size_t   at =
                  ((std::size_t{ page } * layout.height + row) * layout.width + (x0 + c) % layout.width) *
                    layout.channels +
                  channel;
                tiffdetail::PutSample(&block[((std::size_t{ r } * blockWidth + c) * planeChannels + k) * bytes],
                                      values[at],
                                      layout.bits,
                                      layout.sampleFormat);
              }
          const auto     sample = static_cast<std::uint16_t>(plane);
          const auto     size = static_cast<tmsize_t>(std::size_t{ blockWidth } * rows * planeChannels * bytes);
          const tmsize_t written =
            tile ? TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, x0, y0, 0, sample), block.data(), size)
                 : TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, y0, sample), block.data(), size);
          ASSERT_EQ(written, size) << path;
        }
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1) << path;
  }
  TIFFClose(tiff);
}
} // namespace kelvixtest

#endif
