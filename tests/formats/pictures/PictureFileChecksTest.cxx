// JPEG and PNG pictures on every road that reads them: damaged ones refused before the toolkit's
// plug-ins see them (libjpeg and libpng, as those plug-ins call them, crash, end the program or hand
// out grey rows), whatever the file's name; sound ones of every kind read with the pixels the reader
// gives them without the check, and pictures with alpha and TIFF files of every sample layout with the
// values the field's tools read.
#include "workspace/ImageFiles.h"

#include "formats/itkKelvixImageFileReader.h"

#include <itkDefaultConvertPixelTraits.h>
#include <itkJPEGImageIO.h>
#include <itkPNGImageIO.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>
#include <itkTIFFImageIO.h>

#include <gtest/gtest.h>

#include "../../testing/SyntheticVolumes.h"
#include "../../testing/TestSupport.h"
#include "../../testing/TiffFiles.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace
{
using kelvixtest::ExceptionText;
using kelvixtest::ReadFile;
using kelvixtest::WriteFile;
using kelvixtest::WriteVolume;

constexpr unsigned Width = 40;
constexpr unsigned Height = 24;

template<typename TPixel>
using Picture = itk::Image<TPixel, 2>;

// A picture of `Width` x `Height` whose pixels all differ from their neighbours, so that a row read
// wrongly shows.
template<typename TPixel>
typename Picture<TPixel>::Pointer
MakePicture()
{
  auto picture = Picture<TPixel>::New();
  picture->SetRegions(typename Picture<TPixel>::SizeType{ { Width, Height } });
  picture->Allocate();
  TPixel * p = picture->GetBufferPointer();
  for (unsigned k = 0; k < Width * Height; ++k)
  {
    using Traits = itk::DefaultConvertPixelTraits<TPixel>;
    using Component = typename Traits::ComponentType;
    const unsigned x = k % Width, y = k / Width;
    for (unsigned c = 0; c < Traits::GetNumberOfComponents(); ++c)
    {
      const unsigned value = (x * 5 + y * 9 + c * 60) % 250; // a 16-bit picture spans its range too
      Traits::SetNthComponent(
        static_cast<int>(c), p[k], static_cast<Component>(sizeof(Component) > 1 ? value * 257 : value));
    }
  }
  return picture;
}

std::string
JpegBytes(const std::string & path, bool progressive)
{
  auto io = itk::JPEGImageIO::New();
  io->SetProgressive(progressive);
  WriteVolume<Picture<unsigned char>>(MakePicture<unsigned char>(), path, io);
  return ReadFile(path);
}

// ---- PNG chunks: a file is the signature and its chunks, each with its CRC.
struct Chunk
{
  std::string type;
  std::string data;
};

std::uint32_t
BigEndian32(const std::string & bytes, std::size_t at)
{
  return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24 |
         std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
}

std::string
BigEndianBytes(std::uint32_t value)
{
  return { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
}

std::vector<Chunk>
ChunksOf(const std::string & png)
{
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();)
  {
    const std::uint32_t length = BigEndian32(png, at);
    chunks.push_back({ png.substr(at + 4, 4), png.substr(at + 8, length) });
    at += 12 + length;
  }
  return chunks;
}

std::string
PngOf(const std::vector<Chunk> & chunks)
{
  std::string png = "\x89PNG\r\n\x1a\n";
  for (const Chunk & chunk : chunks)
  {
    const std::string typed = chunk.type + chunk.data;
    const auto        crc = crc32(0, reinterpret_cast<const Bytef *>(typed.data()), static_cast<uInt>(typed.size()));
    png += BigEndianBytes(static_cast<std::uint32_t>(chunk.data.size())) + typed +
           BigEndianBytes(static_cast<std::uint32_t>(crc));
  }
  return png;
}

// The first chunk of `type` in `png`: the offset of its data.
std::size_t
ChunkData(const std::string & png, const std::string & type)
{
  return png.find(type) + 4;
}

// The grey picture's first `rows` rows, unfiltered and compressed, as the data of one IDAT chunk.
std::string
CompressedRows(unsigned rows)
{
  const auto  picture = MakePicture<unsigned char>();
  std::string raw;
  for (unsigned y = 0; y < rows; ++y)
  {
    raw += '\0'; // filter type None
    raw.append(reinterpret_cast<const char *>(picture->GetBufferPointer()) + y * Width, Width);
  }
  uLongf      size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef *>(&packed[0]), &size, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
  packed.resize(size);
  return packed;
}

// A road that reads pictures, as its controller calls the workspace core.
struct Road
{
  const char *                                      name;
  const char *                                      fileName; // what the road is given
  std::function<void(const std::string & fileName)> read;
};

template<typename TImage>
std::function<void(const std::string &)>
ReadsWithRow(int row)
{
  return [row](const std::string & fileName) {
    const kelvix::ScalarFormatReader format = kelvix::ScalarFormatReaderOfRow(row);
    kelvix::ReadImage<TImage>(fileName, format.io, 1, nullptr, format.formatName);
  };
}
} // namespace

// Each damaged picture goes through every road that reads its format: "Open Scalar" with the
// format's row, the colour volumes and the DTI panel's label files (through the format registry), and
// "Load ROIs" (the row its name shows); a PNG also under a name another plug-in reads, which the
// registry hands on to the PNG plug-in by its signature. Every road refuses it with the same words.
TEST(PictureFileChecks, DamagedPicturesAreRefusedOnEveryRoadNamingTheCause)
{
  kelvixtest::ScratchDir dir("kelvix-pictures");
  const std::string      jpeg = JpegBytes(dir / "baseline.jpg", false);
  const std::string      progressive = JpegBytes(dir / "progressive.jpg", true);
  WriteVolume<Picture<unsigned char>>(MakePicture<unsigned char>(), dir / "grey.png", itk::PNGImageIO::New());
  const std::string        png = ReadFile(dir / "grey.png");
  const std::vector<Chunk> chunks = ChunksOf(png);
  // IHDR first, one IDAT (the picture is small), IEND last.
  const auto idat = static_cast<std::size_t>(
    std::find_if(chunks.begin(), chunks.end(), [](const Chunk & c) { return c.type == "IDAT"; }) - chunks.begin());
  ASSERT_EQ(std::count_if(chunks.begin(), chunks.end(), [](const Chunk & c) { return c.type == "IDAT"; }), 1);
  ASSERT_EQ(chunks.front().type, "IHDR");
  ASSERT_EQ(chunks.back().type, "IEND");

  const std::size_t scan = jpeg.find("\xFF\xDA"); // the start of scan, whose data follow its header
  const std::size_t scanData =
    scan + 2 + (static_cast<unsigned char>(jpeg[scan + 2]) << 8 | static_cast<unsigned char>(jpeg[scan + 3]));
  std::string badHuffman = jpeg;
  badHuffman.replace(scanData + 20, 8, std::string("\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 8)); // 32 one bits
  std::string markerInData = jpeg;
  markerInData.replace(scanData + 20, 2, "\xFF\xD3");
  // libpng inflates a chunk's data before it reads the chunk's CRC: the CRC itself is changed.
  std::string badIdatCrc = png;
  badIdatCrc[ChunkData(png, "IDAT") + chunks[idat].data.size()] ^= 0x40;
  std::vector<Chunk> withText = chunks;
  withText.insert(withText.begin() + 1, Chunk{ "tEXt", std::string("Comment\0a scan", 14) });
  std::string badTextCrc = PngOf(withText);
  badTextCrc[ChunkData(badTextCrc, "tEXt") + 9] ^= 0x01;
  std::vector<Chunk> halfRows = chunks, garbledRows = chunks, depth3 = chunks, noEnd = chunks;
  halfRows[idat].data = CompressedRows(Height / 2);
  garbledRows[idat].data = "\x78\x9c" + std::string(40, '\xFF');
  depth3.front().data[8] = 3;
  noEnd.pop_back();
  // Header values libpng's check refuses ("Invalid IHDR data"): a width of 0, a 16-bit palette, an
  // interlace method PNG does not have.
  std::vector<Chunk> width0 = chunks, palette16 = chunks, interlace2 = chunks;
  width0.front().data.replace(0, 4, std::string(4, '\0'));
  palette16.front().data[8] = 16;
  palette16.front().data[9] = 3;
  interlace2.front().data[12] = 2;
  // A chunk after the header whose type is no four letters, and one a reader must know (its first
  // letter a capital) that none does.
  std::vector<Chunk> noType = chunks, unknown = chunks;
  noType.insert(noType.begin() + 1,
                Chunk{ std::string("\0\0\xBC"
                                   "a",
                                   4),
                       "data" });
  unknown.insert(unknown.begin() + 1, Chunk{ "QxZw", "data" });
  // Where the chunk after the header begins (the signature and the 13 bytes of IHDR before it).
  const std::string afterHeader = std::to_string(8 + 12 + 13);
  // Headers that declare 60000 x 60000 pixels over the data of 40 x 24: a progressive JPEG keeps every
  // coefficient, and the reader would allocate the picture, before the data run out.
  std::string hugeJpeg = progressive;
  hugeJpeg.replace(hugeJpeg.find("\xFF\xC2") + 5, 4, "\xEA\x60\xEA\x60");
  std::vector<Chunk> hugePng = chunks;
  hugePng.front().data.replace(0, 8, std::string("\x00\x00\xEA\x60\x00\x00\xEA\x60", 8));

  const struct
  {
    const char * what;
    bool         isJpeg;
    std::string  bytes;
    std::string  says; // "<file>" stands for the file's path
  } cases[] = {
    { "a JPEG cut inside its image data",
      true,
      jpeg.substr(0, (scanData + jpeg.size()) / 2),
      "The image data of <file> end before its JPEG image does (the file is cut short)" },
    { "a JPEG cut inside a header segment",
      true,
      jpeg.substr(0, 30),
      "The image data of <file> end before its JPEG image does (the file is cut short)" },
    { "a progressive JPEG cut inside a later scan",
      true,
      progressive.substr(0, progressive.size() * 8 / 10),
      "The image data of <file> end before its JPEG image does (the file is cut short)" },
    { "a progressive JPEG declaring 60000 x 60000 pixels",
      true,
      hugeJpeg,
      "<file> is a damaged JPEG file: its " + std::to_string(hugeJpeg.size()) +
        " bytes cannot hold the 60000 x 60000 pixels its header declares" },
    { "a JPEG with two start-of-image markers",
      true,
      jpeg.substr(0, 2) + jpeg,
      "<file> is a damaged JPEG file: its header is malformed (Invalid JPEG file structure: two SOI markers)" },
    { "a JPEG whose entropy-coded data hold no Huffman code",
      true,
      badHuffman,
      "<file> is a damaged JPEG file: its image data are malformed (Corrupt JPEG data: bad Huffman code)" },
    { "a JPEG whose entropy-coded data hold a marker",
      true,
      markerInData,
      "<file> is a damaged JPEG file: its image data are malformed (Corrupt JPEG data: premature end of data "
      "segment)" },
    { "a PNG cut inside its header chunk",
      false,
      png.substr(0, 20),
      "The image data of <file> end before its PNG image does (the file is cut short)" },
    { "a PNG cut inside its image data",
      false,
      png.substr(0, ChunkData(png, "IDAT") + 20),
      "The image data of <file> end before its PNG image does (the file is cut short)" },
    { "a PNG without its end chunk",
      false,
      PngOf(noEnd),
      "The image data of <file> end before its PNG image does (the file is cut short)" },
    { "a PNG whose image data fail their CRC",
      false,
      badIdatCrc,
      "<file> is a damaged PNG file: its IDAT chunk fails its CRC check" },
    { "a PNG whose text chunk fails its CRC",
      false,
      badTextCrc,
      "<file> is a damaged PNG file: its tEXt chunk fails its CRC check" },
    { "a PNG of bit depth 3",
      false,
      PngOf(depth3),
      "<file> is a damaged PNG file: its header chunk (IHDR) gives bit depth 3, which PNG does not have" },
    { "a PNG of width 0",
      false,
      PngOf(width0),
      "<file> is a damaged PNG file: its header chunk (IHDR) gives a width of 0 pixels" },
    { "a PNG of a 16-bit palette",
      false,
      PngOf(palette16),
      "<file> is a damaged PNG file: its header chunk (IHDR) gives bit depth 16, which colour type 3 (palette) does "
      "not have" },
    { "a PNG of interlace method 2",
      false,
      PngOf(interlace2),
      "<file> is a damaged PNG file: its header chunk (IHDR) gives the interlace method 2, where PNG has 0 and 1" },
    { "a PNG with a chunk whose type is no four letters",
      false,
      PngOf(noType),
      "<file> is a damaged PNG file: its chunk at byte " + afterHeader +
        " has no chunk type: its type bytes [00][00][bc]a are not four letters" },
    { "a PNG with a critical chunk no reader knows",
      false,
      PngOf(unknown),
      "<file> is a damaged PNG file: its chunk QxZw at byte " + afterHeader +
        " is one a reader must know to read the picture, and none knows it" },
    { "a PNG declaring 60000 x 60000 pixels",
      false,
      PngOf(hugePng),
      "<file> is a damaged PNG file: its image data of " + std::to_string(chunks[idat].data.size()) +
        " bytes cannot hold the 60000 x 60000 pixels its header declares" },
    { "a PNG whose compressed data are no deflate stream",
      false,
      PngOf(garbledRows),
      "<file> is a damaged PNG file: its compressed image data are corrupt in its IDAT chunk at byte " +
        std::to_string(ChunkData(PngOf(garbledRows), "IDAT") - 8) },
    { "a PNG whose image data end after half its rows",
      false,
      PngOf(halfRows),
      "<file> is a damaged PNG file: its image data hold fewer rows than the " + std::to_string(Height) +
        " its header declares" },
  };
  const std::vector<Road> jpegRoads = {
    { "Open Scalar, JPEG row", "scan.jpg", ReadsWithRow<ScalarImageType>(4) },
    { "Color", "colour.jpg", ReadsWithRow<ColorImageType>(0) },
    { "Load ROIs", "labels.jpg", ReadsWithRow<OverlayImageType>(4) },
    { "DTI Load ROI", "labels.JPEG", ReadsWithRow<OverlayImageType>(0) },
  };
  const std::vector<Road> pngRoads = {
    { "Open Scalar, PNG row", "scan.png", ReadsWithRow<ScalarImageType>(5) },
    { "Color", "colour.png", ReadsWithRow<ColorImageType>(0) },
    { "Load ROIs", "labels.png", ReadsWithRow<OverlayImageType>(5) },
    { "DTI Load ROI", "labels.PNG", ReadsWithRow<OverlayImageType>(0) },
    { "Open Scalar, VOL row", "scan.vol", ReadsWithRow<ScalarImageType>(2) },
    { "Open Scalar, VTK row", "scan.vtk", ReadsWithRow<ScalarImageType>(8) },
  };
  for (const auto & c : cases)
    for (const Road & road : c.isJpeg ? jpegRoads : pngRoads)
    {
      SCOPED_TRACE(std::string(c.what) + ", " + road.name);
      const std::string file = dir / road.fileName;
      WriteFile(file, c.bytes);
      std::string expected = c.says;
      expected.replace(expected.find("<file>"), 6, file);
      EXPECT_EQ(ExceptionText([&] { road.read(file); }), expected);
    }
}

// The toolkit's TIFF plug-in says "Cannot open file <path>!" of any TIFF file whose header or an image
// directory libtiff refuses, although the file opens; its copy of libtiff allocates what a directory
// declares before it looks whether the file holds it, and follows a list of directories that never
// ends. Each such file is refused before the plug-in opens it, saying what is wrong with it and where,
// on the roads that read TIFF files ("Open Scalar" with the TIFF row, "Load ROIs" by the name) and, when
// the file begins as a TIFF file does, on the registry's ("Color").
TEST(PictureFileChecks, ADamagedTiffFileIsRefusedBeforeItsPlugInOpensItSayingWhatIsWrong)
{
  kelvixtest::ScratchDir dir("kelvix-pictures");
  WriteVolume<Picture<unsigned char>>(MakePicture<unsigned char>(), dir / "grey.tif", itk::TIFFImageIO::New());
  const std::string tiff = ReadFile(dir / "grey.tif");
  ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(tiff[at]) | static_cast<unsigned char>(tiff[at + 1]) << 8);
  };
  const std::size_t directory = u16(4) | static_cast<std::size_t>(u16(6)) << 16;
  const unsigned    entries = u16(directory);
  // `tiff` with the entry of `tag` in its first directory given the tag `other`, one libtiff does not know.
  const auto retagged = [&](unsigned tag, unsigned other) {
    std::string bytes = tiff;
    for (unsigned e = 0; e < entries; ++e)
      if (u16(directory + 2 + 12 * e) == tag)
        bytes.replace(directory + 2 + 12 * e, 2, { char(other & 0xFF), char(other >> 8) });
    return bytes;
  };
  const auto u32 = [&](const std::string & bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
      value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
  };
  const auto put32 = [](std::string & bytes, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
      bytes[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k) & 0xFF);
  };
  // The place of the entry of `tag` in the directory at `at` of `bytes` (a little-endian file).
  const auto entryOf = [&](const std::string & bytes, std::size_t at, unsigned tag) {
    const auto u16of = [&](std::size_t k) {
      return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) |
             static_cast<unsigned>(static_cast<unsigned char>(bytes[k + 1])) << 8;
    };
    for (unsigned e = 0; e < u16of(at); ++e)
      if (u16of(at + 2 + 12 * e) == tag)
        return at + 2 + 12 * e;
    ADD_FAILURE() << "no tag " << tag;
    return std::size_t{ 0 };
  };
  // `bytes` with the entry of `tag` in the directory at `at` made tag `as`, of `type`, `count` values and
  // the value (or offset) `value`.
  const auto rewritten = [&](std::string   bytes,
                             std::size_t   at,
                             unsigned      tag,
                             unsigned      as,
                             unsigned      type,
                             std::uint32_t count,
                             std::uint32_t value) {
    const std::size_t entry = entryOf(bytes, at, tag);
    bytes.replace(entry, 4, { char(as & 0xFF), char(as >> 8), char(type & 0xFF), char(type >> 8) });
    put32(bytes, entry + 4, count);
    put32(bytes, entry + 8, value);
    return bytes;
  };
  const auto next = [&](std::string bytes, std::size_t at, std::uint32_t to) {
    put32(bytes, at + 2 + 12 * u16(at), to);
    return bytes;
  };
  // `tiff` with a copy of its directory after it, as a second page, changed by `change`.
  const std::size_t second = tiff.size() + tiff.size() % 2;
  const auto        withSecond = [&](const std::function<std::string(std::string, std::size_t)> & change) {
    std::string bytes = tiff;
    bytes.resize(second, '\0');
    bytes += tiff.substr(directory, 2 + 12 * entries) + std::string(4, '\0');
    return change(next(bytes, directory, static_cast<std::uint32_t>(second)), second);
  };
  // A tiled grey picture of 20 x 18 pixels in tiles of 16 x 16, as libtiff writes it.
  kelvixtest::TiffLayout tiledLayout;
  tiledLayout.tile = 16;
  kelvixtest::WriteTiff(
    dir / "tiled.tif", tiledLayout, std::vector<double>(kelvixtest::TiffSampleCount(tiledLayout), 7));
  const std::string tiled = ReadFile(dir / "tiled.tif");
  const std::size_t tiledDirectory = u32(tiled, 4);
  const std::string tiledFirst =
    "<file> is a damaged TIFF file: its first image directory (at byte " + std::to_string(tiledDirectory) + ")";
  const std::uint32_t rowsPerStrip = u16(entryOf(tiff, directory, 278) + 8);
  const auto          strips = [](std::uint64_t rows, std::uint64_t each) { return (rows + each - 1) / each; };
  // `tiff` with the entry of `tag` made a text of one byte, the letter x, without the NUL that ends TIFF text.
  const auto unended = [&](unsigned tag) {
    std::string bytes = retagged(tag, 65000);
    for (unsigned e = 0; e < entries; ++e)
      if (u16(directory + 2 + 12 * e) == tag)
        bytes.replace(directory + 2 + 12 * e + 2, 10, std::string("\2\0\1\0\0\0x\0\0\0", 10));
    return bytes;
  };
  // `bytes` with its first directory moved behind 17 MB more of the file, as writers that put the
  // directory after the image data leave it; where it lies is `far`.
  const std::size_t far = std::size_t{ 17 } << 20;
  const auto        behindData = [&](std::string bytes) {
    const std::string entriesAndNext = bytes.substr(directory, 2 + 12 * entries + 4);
    bytes.resize(far, '\0');
    bytes += entriesAndNext;
    for (int k = 0; k < 4; ++k)
      bytes[4 + k] = static_cast<char>((far >> (8 * k)) & 0xFF);
    return bytes;
  };
  const std::string first =
    "<file> is a damaged TIFF file: its first image directory (at byte " + std::to_string(directory) + ")";
  const std::string size = std::to_string(tiff.size());
  const struct
  {
    const char * what;
    std::string  bytes;
    bool         looksLikeTiff; // begins as a TIFF file does: the registry names the fault too
    std::string  says;          // "<file>" stands for the file's path
  } cases[] = {
    { "an empty file", "", false, "<file> is not a TIFF file, or it is damaged: it is empty" },
    { "a text",
      "no picture at all\n",
      false,
      "<file> is not a TIFF file, or it is damaged: it does not begin with the byte-order mark of a TIFF file (II or "
      "MM)" },
    { "version 44",
      tiff.substr(0, 2) + std::string("\x2C\0", 2) + tiff.substr(4),
      false,
      "<file> is not a TIFF file, or it is damaged: its header gives the version number 44, where TIFF has 42 (43 in "
      "a BigTIFF file)" },
    { "a header cut short",
      tiff.substr(0, 6),
      true,
      "The image data of <file> end before its TIFF image does (the file is cut short)" },
    { "no image directory",
      tiff.substr(0, 4) + std::string(4, '\0') + tiff.substr(8),
      true,
      "<file> is a damaged TIFF file: its header points to no image directory (offset 0)" },
    { "a directory past the end",
      tiff.substr(0, 4) + std::string("\xF0\xFF\0\0", 4) + tiff.substr(8),
      true,
      "<file> is a damaged TIFF file: its first image directory (at byte 65520) lies past the end of the file's " +
        size + " bytes" },
    { "a directory cut short after two entries",
      tiff.substr(0, directory + 2 + 2 * 12),
      true,
      first + " declares " + std::to_string(entries) + " entries, which run past the end of the file's " +
        std::to_string(directory + 2 + 2 * 12) + " bytes" },
    { "no width", retagged(256, 65000), true, first + " gives no image width (tag 256)" },
    { "no length", retagged(257, 65000), true, first + " gives no image length (tag 257)" },
    { "no place for the image data",
      retagged(273, 65000),
      true,
      first + " gives no place for its image data (tag 273, the offsets of its strips)" },
    { "a text without its closing NUL",
      unended(274),
      true,
      first + " gives tag 65000 a text that does not end with the NUL byte TIFF text ends with" },
    { "a text without its closing NUL in a directory behind the image data",
      behindData(unended(274)),
      true,
      "<file> is a damaged TIFF file: its first image directory (at byte " + std::to_string(far) +
        ") gives tag 65000 a text that does not end with the NUL byte TIFF text ends with" },
    { "a BigTIFF header of 16-byte offsets",
      std::string("II+\0\x10\0\0\0", 8) + std::string(8, '\0') + tiff.substr(8),
      true,
      "<file> is a damaged TIFF file: its BigTIFF header gives offsets of 16 bytes, where they have 8" },
    { "a directory of 5000 entries",
      tiff.substr(0, directory) + std::string("\x88\x13", 2) + tiff.substr(directory + 2),
      true,
      first + " declares 5000 entries, more than the 4096 the TIFF library reads in a directory" },
    { "an image width of two numbers",
      rewritten(tiff, directory, 256, 256, 3, 2, Width),
      true,
      first + " gives its image width (tag 256) as 2 values of TIFF type 3, where it is one whole number" },
    { "an image no pixel wide",
      rewritten(tiff, directory, 256, 256, 3, 1, 0),
      true,
      first + " gives an image of 0 x " + std::to_string(Height) + " pixels" },
    // libtiff keeps an offset and a byte count for each strip the image's size calls for.
    { "strips of one row and one strip offset",
      rewritten(tiff, directory, 278, 278, 3, 1, 1),
      true,
      first + " gives 1 offset of its strips (tag 273), where its image of 40 x 24 pixels has 24 strips of 1 row" },
    { "an image 4000000000 rows long and one strip offset",
      rewritten(tiff, directory, 257, 257, 4, 1, 4000000000),
      true,
      first + " gives 1 offset of its strips (tag 273), where its image of 40 x 4000000000 pixels has " +
        std::to_string(strips(4000000000, rowsPerStrip)) + " strips of " + std::to_string(rowsPerStrip) + " rows" },
    { "a tiled image 4000000000 rows long and four tile offsets",
      rewritten(tiled, tiledDirectory, 257, 257, 4, 1, 4000000000),
      true,
      tiledFirst + " gives 4 offsets of its tiles (tag 324), where its image of 20 x 4000000000 pixels has 500000000 "
                   "tiles of 16 x 16 pixels" },
    // libtiff's picture interface allocates a tile whole.
    { "tiles larger than any writer makes",
      rewritten(rewritten(tiled, tiledDirectory, 322, 322, 4, 1, 65536), tiledDirectory, 323, 323, 4, 1, 32),
      true,
      tiledFirst + " gives tiles of 65536 x 32 pixels, larger than its image of 20 x 18 needs" },
    { "an image 4000000000 rows long in one strip",
      rewritten(rewritten(tiff, directory, 257, 257, 4, 1, 4000000000), directory, 278, 278, 4, 1, 4000000000),
      true,
      first + " declares an image of 40 x 4000000000 pixels of 1 8-bit sample, uncompressed, which needs at least " +
        "160000000000 bytes of image data, more than the file's " + size + " bytes" },
    // Deflate gives at most 1032 bytes for a byte.
    { "an image 4000000000 rows long in one strip of Deflate",
      rewritten(
        rewritten(rewritten(tiff, directory, 257, 257, 4, 1, 4000000000), directory, 278, 278, 4, 1, 4000000000),
        directory,
        259,
        259,
        3,
        1,
        COMPRESSION_ADOBE_DEFLATE),
      true,
      first + " declares an image of 40 x 4000000000 pixels of 1 8-bit sample, compressed with Deflate, which needs " +
        "at least 155038760 bytes of image data, more than the file's " + size + " bytes" },
    { "a list of directories that points back to its first",
      next(tiff, directory, static_cast<std::uint32_t>(directory)),
      true,
      "<file> is a damaged TIFF file: the image directory after its directory 1 is its directory 1 (at byte " +
        std::to_string(directory) + ") again, so the list of its directories never ends" },
    { "a second directory of strips of one row and one strip offset",
      withSecond([&](std::string bytes, std::size_t at) { return rewritten(bytes, at, 278, 278, 3, 1, 1); }),
      true,
      "<file> is a damaged TIFF file: its image directory 2 (at byte " + std::to_string(second) +
        ") gives 1 offset of its strips (tag 273), where its image of 40 x 24 pixels has 24 strips of 1 row" },
  };
  const std::vector<Road> roads = {
    { "Open Scalar, TIFF row", "scan.tif", ReadsWithRow<ScalarImageType>(6) },
    { "Load ROIs", "labels.tiff", ReadsWithRow<OverlayImageType>(6) },
    { "Color", "colour.tif", ReadsWithRow<ColorImageType>(0) },
  };
  for (const auto & c : cases)
    for (const Road & road : roads)
    {
      SCOPED_TRACE(std::string(c.what) + ", " + road.name);
      const std::string file = dir / road.fileName;
      WriteFile(file, c.bytes);
      std::string expected = c.looksLikeTiff || road.name != std::string("Color")
                               ? c.says
                               : "<file> is in no image format this workstation reads";
      expected.replace(expected.find("<file>"), 6, file);
      EXPECT_EQ(ExceptionText([&] { road.read(file); }), expected);
    }
  // The file whole reads.
  EXPECT_EQ(kelvix::ReadImage<ScalarImageType>(dir / "grey.tif", itk::TIFFImageIO::New(), 1, nullptr)
              ->GetLargestPossibleRegion()
              .GetSize(),
            (itk::Size<3>{ { Width, Height, 1 } }));
}

// A picture of one format under a name of the other: the rows of "Open Scalar" and "Load ROIs" take the
// plug-in the name shows, which refuses it; the registry goes by what the file holds, and the PNG
// plug-in reads a PNG whatever its name (the JPEG plug-in only reads .jpg and .jpeg names).
TEST(PictureFileChecks, APictureUnderTheOtherFormatsNameGoesWhereItsPlugInGoes)
{
  kelvixtest::ScratchDir dir("kelvix-pictures");
  const std::string      jpeg = JpegBytes(dir / "baseline.jpg", false);
  WriteVolume<Picture<unsigned char>>(MakePicture<unsigned char>(), dir / "grey.png", itk::PNGImageIO::New());
  const std::string png = ReadFile(dir / "grey.png");
  WriteFile(dir / "png.jpg", png);
  WriteFile(dir / "jpeg.png", jpeg);
  for (const int row : { 4, 5 })
  {
    const std::string file = dir / (row == 4 ? "png.jpg" : "jpeg.png");
    const std::string says =
      row == 4 ? file + " is not a JPEG file, or it is damaged: Not a JPEG file: starts with 0x89 0x50"
               : file + " is not a PNG file, or it is damaged: it does not begin with the PNG signature";
    EXPECT_EQ(ExceptionText([&] { ReadsWithRow<ScalarImageType>(row)(file); }), says);
    EXPECT_EQ(ExceptionText([&] { ReadsWithRow<OverlayImageType>(row)(file); }), says);
  }
  const auto colour = kelvix::ReadImage<ColorImageType>(dir / "png.jpg", nullptr, 1, nullptr);
  const auto grey = MakePicture<unsigned char>();
  ASSERT_EQ(colour->GetBufferedRegion().GetNumberOfPixels(), Width * Height);
  for (unsigned k = 0; k < Width * Height; ++k)
    ASSERT_EQ(colour->GetBufferPointer()[k][1], grey->GetBufferPointer()[k]) << k;
  EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ColorImageType>(dir / "jpeg.png", nullptr, 1, nullptr); }),
            dir / "jpeg.png" + " is in no image format this workstation reads");
}

namespace
{
// A PNG of `Width` x `Height` written with libpng itself from the bytes of its rows (`data`, row after
// row), in the layouts the toolkit's writer does not make: Adam7 interlacing, a palette with
// transparent entries (`palette` and their `alphas`, or 16 colours of which the first 4 are translucent),
// bit depths below 8.
void
WritePngRows(const std::string &    path,
             int                    colourType,
             int                    bitDepth,
             bool                   interlaced,
             std::vector<png_byte>  data,
             std::vector<png_color> palette = {},
             std::vector<png_byte>  alphas = { 0, 64, 128, 255 })
{
  std::FILE * file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // libpng's own error handler ends the program: these settings raise no error.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop   info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png,
               info,
               Width,
               Height,
               bitDepth,
               colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colourType == PNG_COLOR_TYPE_PALETTE)
  {
    if (palette.empty())
      for (int i = 0; i < 16; ++i)
        palette.push_back({ png_byte(i * 16), png_byte(255 - i * 16), png_byte(i * 7) });
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!alphas.empty())
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  png_write_info(png, info);
  const std::size_t      rowBytes = data.size() / Height;
  std::vector<png_bytep> rows(Height);
  for (unsigned y = 0; y < Height; ++y)
    rows[y] = &data[y * rowBytes];
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A PNG whose every byte steps through its range.
void
WritePngWithLibpng(const std::string & path, int colourType, int bitDepth, bool interlaced)
{
  const unsigned        channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  const unsigned        rowBytes = (Width * channels * static_cast<unsigned>(bitDepth) + 7) / 8;
  std::vector<png_byte> bytes(rowBytes * Height);
  for (unsigned y = 0; y < Height; ++y)
    for (unsigned i = 0; i < rowBytes; ++i)
      bytes[y * rowBytes + i] = static_cast<png_byte>((i * 37 + y * 11) % 256);
  WritePngRows(path, colourType, bitDepth, interlaced, std::move(bytes));
}

// What the workstation's reader makes of `file` with `io`, the check left out: the pixels as they
// were read before the pictures were checked.
template<typename TImage>
typename TImage::Pointer
ReadWithoutTheCheck(const std::string & file, itk::ImageIOBase * io)
{
  auto reader = itk::KelvixImageFileReader<TImage>::New();
  reader->SetImageIO(io);
  reader->SetFileName(file);
  reader->Update();
  return reader->GetOutput();
}

template<typename TImage>
void
ExpectSamePixels(const TImage * read, const TImage * before)
{
  ASSERT_EQ(read->GetLargestPossibleRegion(), before->GetLargestPossibleRegion());
  const std::size_t n = read->GetBufferedRegion().GetNumberOfPixels();
  std::size_t       differing = 0;
  for (std::size_t k = 0; k < n; ++k)
    differing += !(read->GetBufferPointer()[k] == before->GetBufferPointer()[k]);
  EXPECT_EQ(differing, 0u);
}
} // namespace

// Sound pictures of every layout the two libraries write read on the grey and colour roads with the
// pixels the reader gave them before the check, and so do the quirks libjpeg and libpng read on past
// losing nothing (bytes between two JPEG segments, an ancillary PNG chunk the plug-in ignores).
TEST(PictureFileChecks, SoundPicturesOfEveryKindReadWithTheSamePixels)
{
  kelvixtest::ScratchDir dir("kelvix-pictures");
  const auto             jpegIO = [](bool progressive) {
    auto io = itk::JPEGImageIO::New();
    io->SetProgressive(progressive);
    return io;
  };
  WriteVolume<Picture<unsigned char>>(MakePicture<unsigned char>(), dir / "grey.jpg", jpegIO(false));
  WriteVolume<Picture<unsigned char>>(MakePicture<unsigned char>(), dir / "grey-progressive.jpg", jpegIO(true));
  using RGB = itk::RGBPixel<unsigned char>;
  WriteVolume<Picture<RGB>>(MakePicture<RGB>(), dir / "rgb.jpg", jpegIO(false));
  WriteVolume<Picture<RGB>>(MakePicture<RGB>(), dir / "rgb-progressive.jpg", jpegIO(true));
  // Bytes between two header segments, which libjpeg skips: after the JFIF segment.
  const std::string grey = ReadFile(dir / "grey.jpg");
  ASSERT_EQ(grey.substr(2, 2), "\xFF\xE0");
  const std::size_t afterJfif = 4 + (static_cast<unsigned char>(grey[4]) << 8 | static_cast<unsigned char>(grey[5]));
  WriteFile(dir / "padded.jpg", grey.substr(0, afterJfif) + std::string(3, '\0') + grey.substr(afterJfif));
  WriteVolume<Picture<unsigned char>>(MakePicture<unsigned char>(), dir / "grey.png", itk::PNGImageIO::New());
  WriteVolume<Picture<unsigned short>>(MakePicture<unsigned short>(), dir / "grey16.png", itk::PNGImageIO::New());
  WriteVolume<Picture<RGB>>(MakePicture<RGB>(), dir / "rgb.png", itk::PNGImageIO::New());
  using RGBA = itk::RGBAPixel<unsigned char>;
  WriteVolume<Picture<RGBA>>(MakePicture<RGBA>(), dir / "rgba.png", itk::PNGImageIO::New());
  std::vector<Chunk> chunks = ChunksOf(ReadFile(dir / "grey.png"));
  chunks.insert(chunks.begin() + 1, Chunk{ "tEXt", std::string("Comment\0a scan", 14) });
  WriteFile(dir / "text.png", PngOf(chunks));
  WritePngWithLibpng(dir / "interlaced.png", PNG_COLOR_TYPE_RGB, 8, true);
  WritePngWithLibpng(dir / "palette.png", PNG_COLOR_TYPE_PALETTE, 4, false);
  WritePngWithLibpng(dir / "grey2-interlaced.png", PNG_COLOR_TYPE_GRAY, 2, true);

  for (const char * name : { "grey.jpg",
                             "grey-progressive.jpg",
                             "rgb.jpg",
                             "rgb-progressive.jpg",
                             "padded.jpg",
                             "grey.png",
                             "grey16.png",
                             "rgb.png",
                             "rgba.png",
                             "text.png",
                             "interlaced.png",
                             "palette.png",
                             "grey2-interlaced.png" })
  {
    SCOPED_TRACE(name);
    const std::string file = dir / name;
    const bool        isJpeg = file.substr(file.size() - 4) == ".jpg";
    const auto        io = [&]() -> itk::ImageIOBase::Pointer {
      if (isJpeg)
        return itk::JPEGImageIO::New().GetPointer();
      return itk::PNGImageIO::New().GetPointer();
    };
    const auto scalar =
      kelvix::ReadImage<ScalarImageType>(file, kelvix::ScalarFormatReaderOfRow(isJpeg ? 4 : 5).io, 1, nullptr);
    ExpectSamePixels<ScalarImageType>(scalar, ReadWithoutTheCheck<ScalarImageType>(file, io()));
    const auto colour = kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr);
    ExpectSamePixels<ColorImageType>(colour, ReadWithoutTheCheck<ColorImageType>(file, io()));
  }
}

namespace
{
// A PNG of `Width` x `Height` whose samples (channel by channel, pixel by pixel, row by row) are
// `samples`: 8- or 16-bit grey, grey and alpha, or RGBA.
void
WritePngSamples(const std::string & path, int colourType, int bitDepth, const std::vector<unsigned> & samples)
{
  const std::size_t     bytes = static_cast<std::size_t>(bitDepth) / 8;
  std::vector<png_byte> data;
  for (const unsigned sample : samples) // PNG's samples are big-endian
    for (std::size_t b = bytes; b-- > 0;)
      data.push_back(static_cast<png_byte>(sample >> (8 * b)));
  WritePngRows(path, colourType, bitDepth, false, std::move(data));
}
} // namespace

// Pictures the toolkit's plug-ins and conversion read wrong, read on every road with the values the
// field's tools read (Pillow, tifffile): a PNG with alpha (an opaque one as its grey or luminance, not
// 255 times it), and TIFF files of tiles, of channels in planes of their own, of 16-, 32- and 64-bit
// samples. "Open Scalar" reads the grey values, "Load ROIs" takes them as labels when each is a whole
// number from 0 to 255 and refuses them naming the first that is not, "Color" reads the colours.
TEST(PictureFileChecks, PicturesWithAlphaAndTiffSamplesReadWithTheirValuesOnEveryRoad)
{
  kelvixtest::ScratchDir dir("kelvix-pictures");
  constexpr unsigned     N = Width * Height;
  // The grey of pixel k: 5 to 155, as the pictures of the report held.
  const auto grey = [](unsigned k) { return 5 + k % 151; };
  const auto channels = [&](std::initializer_list<std::function<unsigned(unsigned)>> of) {
    std::vector<unsigned> samples;
    for (unsigned k = 0; k < N; ++k)
      for (const auto & channel : of)
        samples.push_back(channel(k));
    return samples;
  };
  const auto v = [&](unsigned k) { return grey(k); };
  const auto opaque = [](unsigned) { return 255u; };
  const auto half = [](unsigned) { return 128u; };
  const auto luminance = [&](unsigned k) { return (2125.0 * grey(k) + 7154.0 * (grey(k) + 1) + 721.0 * 2) / 10000; };
  const auto values = [&](const std::function<double(unsigned)> & of) {
    std::vector<double> all(N);
    for (unsigned k = 0; k < N; ++k)
      all[k] = of(k);
    return all;
  };
  using Colour = std::array<double, 3>;
  const auto asTiff = [&](kelvixtest::TiffLayout layout, const std::function<double(unsigned, unsigned)> & sample) {
    layout.width = Width;
    layout.height = Height;
    std::vector<double> samples; // the same on every page
    for (unsigned page = 0; page < layout.pages; ++page)
      for (unsigned k = 0; k < N; ++k)
        for (unsigned c = 0; c < layout.channels; ++c)
          samples.push_back(sample(k, c));
    return [layout, samples](const std::string & file) { kelvixtest::WriteTiff(file, layout, samples); };
  };
  // A label refusal: the first voxel's value, which is never whole in these pictures.
  const auto noLabel = [](const std::string & value, unsigned channels) {
    return channels == 1 ? "<file> holds " + value +
                             " at voxel (0, 0, 0), which is no label: labels are whole numbers "
                             "from 0 to 255"
                         : "<file> holds " + std::to_string(channels) +
                             " channels a voxel, whose grey value at voxel (0, 0, 0) is " + value +
                             ", which is no label: labels are whole numbers from 0 to 255";
  };
  const struct
  {
    const char *                             what;
    const char *                             name;
    std::function<void(const std::string &)> write;
    std::vector<double>                      scalar;
    std::function<Colour(unsigned)>          colour;
    std::string                              labels; // "" when the labels are the scalar values
  } cases[] = {
    { "opaque RGBA PNG",
      "rgba.png",
      [&](const std::string & f) {
        WritePngSamples(f, PNG_COLOR_TYPE_RGBA, 8, channels({ v, v, v, opaque }));
      },
      values(v),
      [&](unsigned k) {
        return Colour{ double(v(k)), double(v(k)), double(v(k)) };
      },
      "" },
    { "opaque grey and alpha PNG",
      "ga.png",
      [&](const std::string & f) {
        WritePngSamples(f, PNG_COLOR_TYPE_GRAY_ALPHA, 8, channels({ v, opaque }));
      },
      values(v),
      [&](unsigned k) {
        return Colour{ double(v(k)), double(v(k)), double(v(k)) };
      },
      "" },
    { "grey and alpha 128 PNG",
      "ga128.png",
      [&](const std::string & f) {
        WritePngSamples(f, PNG_COLOR_TYPE_GRAY_ALPHA, 8, channels({ v, half }));
      },
      values([&](unsigned k) { return v(k) * 128.0 / 255; }),
      [&](unsigned k) {
        return Colour{ v(k) * 128.0 / 255, v(k) * 128.0 / 255, v(k) * 128.0 / 255 };
      },
      noLabel("2.5098039215686274", 2) },
    { "RGBA PNG of colours with alpha 128",
      "colours128.png",
      [&](const std::string & f) {
        WritePngSamples(f,
                        PNG_COLOR_TYPE_RGBA,
                        8,
                        channels({ v, [&](unsigned k) { return v(k) + 1; }, [](unsigned) { return 2u; }, half }));
      },
      values([&](unsigned k) { return luminance(k) * 128 / 255; }),
      [&](unsigned k) {
        return Colour{ double(v(k)), v(k) + 1.0, 2.0 };
      },
      noLabel("2.760332549019608", 4) },
    { "opaque 16-bit grey and alpha PNG",
      "ga16.png",
      [&](const std::string & f) {
        WritePngSamples(f,
                        PNG_COLOR_TYPE_GRAY_ALPHA,
                        16,
                        channels({ [&](unsigned k) { return v(k) * 257; }, [](unsigned) { return 65535u; } }));
      },
      values([&](unsigned k) { return v(k) * 257.0; }),
      [&](unsigned k) {
        return Colour{ v(k) * 257.0, v(k) * 257.0, v(k) * 257.0 };
      },
      noLabel("1285", 2) },
    { "tiled 8-bit grey TIFF",
      "tiled8.tif",
      asTiff(kelvixtest::LayoutWith([](kelvixtest::TiffLayout & l) { l.tile = 16; }),
             [&](unsigned k, unsigned) { return v(k); }),
      values(v),
      [&](unsigned k) {
        return Colour{ double(v(k)), double(v(k)), double(v(k)) };
      },
      "" },
    // The toolkit's plug-in would write the page past the volume's end, where its directory's number puts it.
    { "8-bit grey TIFF behind a reduced image",
      "reduced.tif",
      asTiff(kelvixtest::LayoutWith([](kelvixtest::TiffLayout & l) {
               l.pages = 2, l.subfileTypes = { FILETYPE_REDUCEDIMAGE, 0 };
             }),
             [&](unsigned k, unsigned) { return v(k); }),
      values(v),
      [&](unsigned k) {
        return Colour{ double(v(k)), double(v(k)), double(v(k)) };
      },
      "" },
    { "tiled 16-bit grey TIFF",
      "tiled16.tif",
      asTiff(kelvixtest::LayoutWith([](kelvixtest::TiffLayout & l) { l.tile = 16, l.bits = 16; }),
             [&](unsigned k, unsigned) { return v(k) * 257.0 + 1; }),
      values([&](unsigned k) { return v(k) * 257.0 + 1; }),
      [&](unsigned k) {
        return Colour{ v(k) * 257.0 + 1, v(k) * 257.0 + 1, v(k) * 257.0 + 1 };
      },
      noLabel("1286", 1) },
    { "planar RGB TIFF",
      "planar.tif",
      asTiff(kelvixtest::LayoutWith(
               [](kelvixtest::TiffLayout & l) { l.channels = 3, l.separate = true, l.photometric = PHOTOMETRIC_RGB; }),
             [&](unsigned k, unsigned c) { return c == 0   ? v(k)
                                                  : c == 1 ? v(k) + 1.0
                                                           : 2.0; }),
      values(luminance),
      [&](unsigned k) {
        return Colour{ double(v(k)), v(k) + 1.0, 2.0 };
      },
      noLabel("5.4991", 3) },
    { "int32 grey TIFF",
      "int32.tif",
      asTiff(kelvixtest::LayoutWith([](kelvixtest::TiffLayout & l) { l.bits = 32, l.sampleFormat = SAMPLEFORMAT_INT; }),
             [](unsigned k, unsigned) { return -10.0 + k % 30; }),
      values([](unsigned k) { return -10.0 + k % 30; }),
      [](unsigned k) {
        return Colour{ -10.0 + k % 30, -10.0 + k % 30, -10.0 + k % 30 };
      },
      noLabel("-10", 1) },
    { "float64 grey TIFF",
      "float64.tif",
      asTiff(
        kelvixtest::LayoutWith([](kelvixtest::TiffLayout & l) { l.bits = 64, l.sampleFormat = SAMPLEFORMAT_IEEEFP; }),
        [&](unsigned k, unsigned) { return v(k) / 4.0; }),
      values([&](unsigned k) { return v(k) / 4.0; }),
      [&](unsigned k) {
        return Colour{ v(k) / 4.0, v(k) / 4.0, v(k) / 4.0 };
      },
      noLabel("1.25", 1) },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / c.name;
    c.write(file);
    const bool isTiff = file.substr(file.size() - 4) == ".tif";
    const int  row = isTiff ? 6 : 5;

    const auto scalar = kelvix::ReadImage<ScalarImageType>(file, kelvix::ScalarFormatReaderOfRow(row).io, 1, nullptr);
    ASSERT_EQ(scalar->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { Width, Height, 1 } }));
    const auto colour = kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr);
    ASSERT_EQ(colour->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{ { Width, Height, 1 } }));
    std::size_t greyDiffers = 0, colourDiffers = 0;
    for (unsigned k = 0; k < N; ++k)
    {
      greyDiffers += scalar->GetBufferPointer()[k] != static_cast<float>(c.scalar[k]);
      for (unsigned i = 0; i < 3; ++i)
        colourDiffers += colour->GetBufferPointer()[k][i] != static_cast<float>(c.colour(k)[i]);
    }
    EXPECT_EQ(greyDiffers, 0u) << "first grey value " << scalar->GetBufferPointer()[0] << " for " << c.scalar[0];
    EXPECT_EQ(colourDiffers, 0u) << "first red value " << colour->GetBufferPointer()[0][0] << " for " << c.colour(0)[0];

    const std::string labelsFailure = ExceptionText([&] { ReadsWithRow<OverlayImageType>(row)(file); });
    if (c.labels.empty())
    {
      EXPECT_EQ(labelsFailure, "");
      const auto labels =
        kelvix::ReadImage<OverlayImageType>(file, kelvix::ScalarFormatReaderOfRow(row).io, 1, nullptr);
      for (unsigned k = 0; k < N; ++k)
        ASSERT_EQ(labels->GetBufferPointer()[k], c.scalar[k]) << k;
    }
    else
    {
      std::string expected = c.labels;
      expected.replace(expected.find("<file>"), 6, file);
      EXPECT_EQ(labelsFailure, expected);
    }
  }
}

// A palette picture reads each pixel's entry: its colour on the colour road, and its luminance on the
// grey roads, so that a palette of greys gives each pixel its entry's grey, "Load ROIs" too. Those are the
// palette's indices, which Pillow reads of a palette picture, only where entry i is grey i (a palette
// 10, 50, 90, 130 reads 10 to 130, where Pillow's indices are 0 to 3; its grey conversion reads 10 to
// 130). A palette's transparency (its tRNS chunk) is no colour key and no weight: a transparent entry
// reads its colour too (libpng makes the transparency an alpha, which weighed the entry of alpha 0 to 0).
TEST(PictureFileChecks, APaletteReadsEachPixelsEntryOnEveryRoad)
{
  kelvixtest::ScratchDir dir("kelvix-pictures");
  const std::string      file = dir / "labels.png";
  std::vector<png_byte>  indices(Width * Height);
  for (std::size_t k = 0; k < indices.size(); ++k)
    indices[k] = static_cast<png_byte>(k % 4);
  const std::vector<png_color> greys = { { 10, 10, 10 }, { 50, 50, 50 }, { 90, 90, 90 }, { 130, 130, 130 } };
  const std::vector<png_color> colours = { { 200, 0, 0 }, { 0, 100, 0 }, { 0, 0, 40 }, { 10, 20, 30 } };
  const struct
  {
    const char *           what;
    std::vector<png_color> palette;
    std::vector<png_byte>  alphas; // of the tRNS chunk; none when empty
    std::string            labels; // "" when the labels are the grey values
  } cases[] = {
    { "entry i grey i, transparent entries",
      { { 0, 0, 0 }, { 1, 1, 1 }, { 2, 2, 2 }, { 3, 3, 3 } },
      { 255, 128, 0 },
      "" },
    { "greys 10, 50, 90, 130", greys, {}, "" },
    { "greys 10, 50, 90, 130, transparent entries", greys, { 255, 128, 0 }, "" },
    { "colours",
      colours,
      {},
      "<file> holds 3 channels a voxel, whose grey value at voxel (0, 0, 0) is 42.5, which is no label: labels are "
      "whole numbers from 0 to 255" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    WritePngRows(file, PNG_COLOR_TYPE_PALETTE, 8, false, indices, c.palette, c.alphas);
    const kelvix::ScalarFormatReader png = kelvix::ScalarFormatReaderOfRow(5);
    const auto scalar = kelvix::ReadImage<ScalarImageType>(file, png.io, 1, nullptr, png.formatName);
    const auto colour = kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr);
    ASSERT_EQ(scalar->GetBufferedRegion().GetNumberOfPixels(), indices.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < indices.size(); ++k)
    {
      const png_color & entry = c.palette[indices[k]];
      differ +=
        scalar->GetBufferPointer()[k] != (2125.0f * entry.red + 7154.0f * entry.green + 721.0f * entry.blue) / 10000 ||
        colour->GetBufferPointer()[k] !=
          ColorImageType::PixelType(
            std::array<float, 3>{ float(entry.red), float(entry.green), float(entry.blue) }.data());
    }
    EXPECT_EQ(differ, 0u);
    OverlayImageType::Pointer labels;
    const std::string         failure = ExceptionText([&] {
      labels =
        kelvix::ReadImage<OverlayImageType>(file, kelvix::ScalarFormatReaderOfRow(5).io, 1, nullptr, png.formatName);
    });
    if (!c.labels.empty())
    {
      EXPECT_EQ(failure, c.labels.substr(0, 6) == "<file>" ? file + c.labels.substr(6) : c.labels);
      continue;
    }
    ASSERT_EQ(failure, "");
    differ = 0;
    for (std::size_t k = 0; k < indices.size(); ++k)
      differ += labels->GetBufferPointer()[k] != c.palette[indices[k]].red;
    EXPECT_EQ(differ, 0u);
  }
}
