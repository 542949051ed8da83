// TIFF images the toolkit's plug-in reads wrong, read from their samples with the system's libtiff (the
// toolkit's own copy of libtiff is built into its plug-in under other names and has no headers here).
#include "formats/itkKelvixTIFFImageIO.h"

#include "formats/itkFilesOfARead.h"

#include "formats/itkKelvixRefusal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include <tiffio.h>

namespace itk
{
namespace
{
// A file opened with libtiff, its errors kept instead of printed: the first says why a read failed.
class TiffFile
{
public:
  explicit TiffFile(const std::string & fileName)
  {
    TIFFOpenOptions * options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &KeepError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &IgnoreWarning, this);
    m_Tiff = TIFFOpenExt(fileName.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
  }
  ~TiffFile()
  {
    if (m_Tiff)
      TIFFClose(m_Tiff);
  }
  TiffFile(const TiffFile &) = delete;
  TiffFile &
  operator=(const TiffFile &) = delete;

  TIFF *
  Get() const
  {
    return m_Tiff;
  }
  // libtiff's words on the first error since the last call, or `otherwise` when it said nothing.
  std::string
  TakeError(const char * otherwise)
  {
    std::string error = m_Error.empty() ? otherwise : m_Error;
    m_Error.clear();
    return error;
  }

private:
  static int
  KeepError(TIFF *, void * self, const char * module, const char * format, va_list arguments)
  {
    auto & file = *static_cast<TiffFile *>(self);
    if (file.m_Error.empty())
    {
      char text[512];
      std::vsnprintf(text, sizeof text, format, arguments);
      file.m_Error = module && *module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1; // handled: libtiff's own handler would print it
  }
  // libtiff warns of tags it does not know and of values it mends; none changes the samples.
  static int
  IgnoreWarning(TIFF *, void *, const char *, const char *, va_list)
  {
    return 1;
  }

  TIFF *      m_Tiff = nullptr;
  std::string m_Error;
};

// What the current directory says of its image.
struct TiffLayout
{
  // What the samples path sizes a page's blocks and rows by.
  std::vector<std::uint32_t>
  BlocksAndRows() const
  {
    return { width, height, samples, bits, sampleFormat, planar, tiled, tileWidth, tileLength, orientation };
  }

  bool          hasPhotometric = false;
  std::uint16_t photometric = 0;
  std::uint32_t width = 0, height = 0, depth = 1;
  std::uint16_t samples = 1, bits = 1, sampleFormat = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  std::uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
  bool          tiled = false;
  std::uint32_t tileWidth = 0, tileLength = 0;
  std::uint16_t resolutionUnit = RESUNIT_NONE; // when the file gives none, as the toolkit's plug-in reads it
  float         resolution[2] = { 0, 0 };
  // What each of the samples after the colour's is (ExtraSamples): the last samples of a pixel.
  std::vector<std::uint16_t> extra;

  explicit TiffLayout(TIFF * tiff)
  {
    hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEDEPTH, &depth);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution[0]);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &resolution[1]);
    tiled = TIFFIsTiled(tiff) != 0;
    if (tiled)
    {
      TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
    }
    std::uint16_t   extraCount = 0;
    std::uint16_t * kinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &kinds) == 1 && kinds && extraCount < samples)
      extra.assign(kinds, kinds + extraCount);
  }

  std::size_t
  ColourSamples() const
  {
    return samples - extra.size();
  }
  // The photometric interpretation; without one, grey or RGB by the samples of colour, as libtiff's
  // picture interface and tifffile take it (both read the samples as they stand).
  std::uint16_t
  Photometric() const
  {
    return hasPhotometric ? photometric : ColourSamples() >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  // The samples the conversion is handed: the colour's and the first unassociated alpha, which alone
  // weighs the colour. An associated alpha is already in the colour's values, and a sample of no
  // stated meaning is no alpha: both are left out.
  std::vector<std::uint16_t>
  Kept() const
  {
    std::vector<std::uint16_t> kept;
    for (std::uint16_t k = 0; k < ColourSamples(); ++k)
      kept.push_back(k);
    const auto alpha = std::find(extra.begin(), extra.end(), EXTRASAMPLE_UNASSALPHA);
    if (alpha != extra.end())
      kept.push_back(static_cast<std::uint16_t>(ColourSamples() + (alpha - extra.begin())));
    return kept;
  }

  bool
  FromTheLeft() const
  {
    return orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT;
  }
  bool
  Separate() const
  {
    return planar == PLANARCONFIG_SEPARATE && samples > 1;
  }
  std::string
  Describe() const
  {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels of " + std::to_string(samples) + " " +
           std::to_string(bits) + "-bit sample" + (samples == 1 ? "" : "s");
  }
  // Where its rows are stored from: "the bottom left (orientation 4)".
  std::string
  Corner() const
  {
    static const char * const from[] = { "top left", "top right", "bottom right", "bottom left",
                                         "left top", "right top", "right bottom", "left bottom" };
    return std::string("the ") + (orientation >= 1 && orientation <= 8 ? from[orientation - 1] : "unknown corner") +
           " (orientation " + std::to_string(orientation) + ")";
  }
  // How its rows and samples are stored: "in tiles, its channels together, rows from the bottom left".
  std::string
  Storage() const
  {
    return std::string(tiled ? "in tiles" : "in strips") +
           (samples > 1 ? (Separate() ? ", each channel in a plane of its own" : ", its channels together") : "") +
           ", rows from " + Corner();
  }
};

// The name a photometric interpretation goes by.
std::string
PhotometricName(std::uint16_t photometric)
{
  switch (photometric)
  {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      return "grey";
    case PHOTOMETRIC_RGB:
      return "RGB colour";
    case PHOTOMETRIC_PALETTE:
      return "palette colour";
    case PHOTOMETRIC_MASK:
      return "a transparency mask";
    case PHOTOMETRIC_SEPARATED:
      return "separated inks (CMYK)";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr colour";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return "L*a*b* colour";
    case PHOTOMETRIC_LOGL:
      return "log luminance (LogL)";
    case PHOTOMETRIC_LOGLUV:
      return "log luminance and colour (LogLuv)";
    default:
      return "pixels of the unknown photometric interpretation " + std::to_string(photometric);
  }
}

// A grey or colour image, the kinds whose samples are the pixel values; a CIE L*a*b* image of its
// lightness alone is grey. Palette indices, YCbCr and CMYK are left to the toolkit's plug-in, which
// turns them into colours.
bool
SamplesAreValues(const TiffLayout & l)
{
  const std::uint16_t p = l.Photometric();
  return p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_MINISWHITE ||
         (p == PHOTOMETRIC_RGB && l.ColourSamples() >= 3) || (p == PHOTOMETRIC_CIELAB && l.ColourSamples() == 1);
}

// What the toolkit's plug-in reads itself, sample by sample, and reads right: its other images go
// through libtiff's RGBA interface.
bool
ToolkitReadsTheSamples(const TiffLayout & l)
{
  const bool integers =
    l.sampleFormat == SAMPLEFORMAT_UINT || l.sampleFormat == SAMPLEFORMAT_INT || l.sampleFormat == SAMPLEFORMAT_VOID;
  // It takes any 16-bit samples for integers, and 32-bit ones for floats.
  const bool samples =
    ((l.bits == 8 || l.bits == 16) && integers) || (l.bits == 32 && l.sampleFormat == SAMPLEFORMAT_IEEEFP);
  // It reads a grey image without a photometric interpretation through the RGBA interface, and hands a
  // fourth sample on as alpha whatever it is; a grey image with channels besides its grey it reads as
  // one sample a pixel.
  const bool grey = l.hasPhotometric &&
                    (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) &&
                    l.samples == 1;
  const bool rgb = l.hasPhotometric && l.photometric == PHOTOMETRIC_RGB &&
                   (l.samples == 3 || (l.samples == 4 && l.Kept().size() == 4)) && l.extra.size() + 3 == l.samples;
  return samples && !l.tiled && !l.Separate() && l.FromTheLeft() && l.depth <= 1 && (grey || rgb);
}

// The component type of the samples, or the words of the refusal in `why`.
IOComponentEnum
ComponentTypeOf(const TiffLayout & l, const std::string & fileName, std::string & why)
{
  const std::string file = fileName + " is a TIFF file of ";
  switch (l.sampleFormat)
  {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_VOID: // untyped: taken as unsigned, as the toolkit's plug-in takes them
      switch (l.bits)
      {
        case 8:
          return IOComponentEnum::UCHAR;
        case 16:
          return IOComponentEnum::USHORT;
        case 32:
          return IOComponentEnum::UINT;
        case 64:
          return IOComponentEnum::ULONGLONG;
      }
      break;
    case SAMPLEFORMAT_INT:
      switch (l.bits)
      {
        case 8:
          return IOComponentEnum::CHAR;
        case 16:
          return IOComponentEnum::SHORT;
        case 32:
          return IOComponentEnum::INT;
        case 64:
          return IOComponentEnum::LONGLONG;
      }
      break;
    case SAMPLEFORMAT_IEEEFP:
      if (l.bits == 32)
        return IOComponentEnum::FLOAT;
      if (l.bits == 64)
        return IOComponentEnum::DOUBLE;
      why = file + std::to_string(l.bits) +
            "-bit floating-point samples, which this workstation does not read: it reads floating-point samples of "
            "32 and 64 bits";
      return IOComponentEnum::UNKNOWNCOMPONENTTYPE;
    case SAMPLEFORMAT_COMPLEXINT:
    case SAMPLEFORMAT_COMPLEXIEEEFP:
      why = file + "complex-number samples, which this workstation does not read";
      return IOComponentEnum::UNKNOWNCOMPONENTTYPE;
    default:
      why = file + "samples of the unknown sample format " + std::to_string(l.sampleFormat) +
            ", which this workstation does not read";
      return IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  }
  why = file + std::to_string(l.bits) +
        "-bit samples, which this workstation does not read: it reads samples of 1, 2, 4, 8, 16, 32 and 64 bits";
  return IOComponentEnum::UNKNOWNCOMPONENTTYPE;
}

// Why this plug-in cannot read an image of samples as they stand; empty when it can.
std::string
SamplesPathFault(const TiffLayout & l, const std::string & fileName)
{
  const std::string file = fileName + " is a TIFF file ";
  if (!l.FromTheLeft())
    return file + "of " + std::to_string(l.bits) + "-bit " +
           (l.sampleFormat == SAMPLEFORMAT_INT      ? "signed "
            : l.sampleFormat == SAMPLEFORMAT_IEEEFP ? "floating-point "
                                                    : "") +
           "samples whose rows are stored in orientation " + std::to_string(l.orientation) +
           " (not from the top or the bottom left), which this workstation reads only in a file of one page of "
           "unsigned 8-bit samples";
  if (l.depth > 1)
    return file + "of tiles " + std::to_string(l.depth) +
           " slices deep (its image depth), which this workstation does not read";
  if (TIFFIsCODECConfigured(l.compression) != 1)
  {
    const TIFFCodec * codec = TIFFFindCODEC(l.compression);
    return file + "compressed with " + (codec ? std::string(codec->name) : std::string("an unknown scheme")) +
           " (compression " + std::to_string(l.compression) + "), which this workstation does not read";
  }
  if (l.width == 0 || l.height == 0)
    return fileName + " is a damaged TIFF file: its image is " + std::to_string(l.width) + " x " +
           std::to_string(l.height) + " pixels";
  // A tile is decoded whole into a buffer of its own. Writers make tiles larger than a small image (libtiff's
  // tiffcp 256 x 256 pixels), but one larger than the image's tiles and than any tile a writer makes
  // (4096 x 4096 pixels) declares a buffer only to be filled with what the file cannot hold.
  const auto fits = [](std::uint32_t tile, std::uint32_t image) {
    return tile > 0 && (tile <= 4096 || tile <= (std::uint64_t{ image } + 15) / 16 * 16);
  };
  if (l.tiled && (!fits(l.tileWidth, l.width) || !fits(l.tileLength, l.height)))
    return fileName + " is a damaged TIFF file: its tiles of " + std::to_string(l.tileWidth) + " x " +
           std::to_string(l.tileLength) + " pixels are larger than its image of " + std::to_string(l.width) + " x " +
           std::to_string(l.height) + " needs";
  return std::string();
}

// Directory `index` (from 0) could not be read.
std::string
DirectoryFault(const std::string & fileName, tdir_t index, TiffFile & file)
{
  return fileName + " is a damaged TIFF file: its " +
         (index == 0 ? std::string("first image directory") : "image directory " + std::to_string(index + 1)) +
         " cannot be read (" + file.TakeError("libtiff gives no reason") + ")";
}

// The pages of a file: every directory but reduced images and masks.
struct TiffPages
{
  std::vector<tdir_t>     directories;
  std::vector<TiffLayout> layouts;
  // Why the toolkit's plug-in would lay the pages out wrong, or an empty text. It sizes a volume by the
  // first directory and by the pages it counts, puts the page of directory d at d pages from the start,
  // passing over reduced images and masks, and reads every page as it reads the first: it writes past
  // the volume when a reduced image or a mask comes before a page, and when only some pages say they are
  // pages (it then counts those alone); it turns every page as the first, and reads tiles as strips.
  std::string toolkitFault;
};

// How page `page` (from 1) of a file differs from its first in what no reader here lays out in one
// volume, or an empty text.
std::string
PagesDiffer(const std::string & fileName, const TiffLayout & first, const TiffLayout & page, std::size_t number)
{
  const std::string pageNumber = "its page " + std::to_string(number);
  if (page.width != first.width || page.height != first.height || page.samples != first.samples ||
      page.bits != first.bits || page.sampleFormat != first.sampleFormat)
    return fileName + " is a TIFF file whose pages differ: " + pageNumber + " holds " + page.Describe() +
           ", its first page " + first.Describe();
  if (page.Photometric() != first.Photometric() || page.extra != first.extra)
    return fileName + " is a TIFF file whose pages differ: " + pageNumber + " holds " +
           PhotometricName(page.Photometric()) + " in " + std::to_string(page.ColourSamples()) + " of its " +
           std::to_string(page.samples) + " samples, its first page " + PhotometricName(first.Photometric()) + " in " +
           std::to_string(first.ColourSamples());
  return std::string();
}

// Every page of the file, its directories read one after the other from the first (setting each by its
// number would walk the list anew each time); refuses a file whose pages differ in size or samples.
TiffPages
PagesOf(TiffFile & file, const std::string & fileName)
{
  TIFF *                tiff = file.Get();
  const tdir_t          directories = TIFFNumberOfDirectories(tiff);
  TiffPages             pages;
  std::optional<tdir_t> passedOver;
  std::size_t           saidPages = 0;
  for (tdir_t d = 0; d < directories; ++d)
  {
    if (d > 0 && !TIFFReadDirectory(tiff))
      Refuse(DirectoryFault(fileName, d, file));
    // The toolkit's plug-in copies the date and time of the directories up to the first page as the 20
    // bytes TIFF gives them, whatever libtiff holds: the bytes after a shorter text would become its date.
    const char * date = nullptr;
    if (pages.layouts.empty() && pages.toolkitFault.empty() && TIFFGetField(tiff, TIFFTAG_DATETIME, &date) == 1 &&
        date && std::strlen(date) < 19)
      pages.toolkitFault = fileName + " is a TIFF file whose date and time (tag 306) is a text of " +
                           std::to_string(std::strlen(date)) + (std::strlen(date) == 1 ? " character" : " characters") +
                           ", where TIFF writes 19 (YYYY:MM:DD HH:MM:SS), which this workstation "
                           "reads only in grey or colour images stored from the top or the bottom left";
    std::uint32_t kind = 0;
    const bool    said = TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &kind) == 1;
    if (said && (kind & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)))
    {
      passedOver = passedOver.value_or(d);
      continue;
    }
    if (passedOver && pages.toolkitFault.empty())
      pages.toolkitFault = fileName + " is a TIFF file whose image directory " + std::to_string(*passedOver + 1) +
                           " is a reduced image or a mask before its page in directory " + std::to_string(d + 1) +
                           ", which this workstation reads only after the pages";
    saidPages += said && kind == 0;
    pages.directories.push_back(d);
    pages.layouts.emplace_back(tiff);
    const TiffLayout & first = pages.layouts.front();
    const TiffLayout & page = pages.layouts.back();
    const std::size_t  number = pages.layouts.size();
    // Orientations 5 to 8 store the picture's columns as rows: no reader here transposes a page (libtiff's
    // RGBA interface would mirror it), whatever its samples.
    if (page.orientation >= ORIENTATION_LEFTTOP && page.orientation <= ORIENTATION_LEFTBOT)
      Refuse(fileName + " is a TIFF file whose rows are its picture's columns, stored from " + page.Corner() +
             ", which this workstation does not read: it reads rows stored from the top or the bottom" +
             (directories > 1 ? " (page " + std::to_string(number) + ")" : std::string()));
    if (const std::string differ = PagesDiffer(fileName, first, page, number); !differ.empty())
      Refuse(differ);
    if (pages.toolkitFault.empty() && page.Storage() != first.Storage())
      pages.toolkitFault = fileName + " is a TIFF file whose pages are stored differently: its page " +
                           std::to_string(number) + " " + page.Storage() + ", its first page " + first.Storage() +
                           ", which this workstation reads only in pages of grey or colour samples";
  }
  if (pages.layouts.empty())
    Refuse(fileName + " is a damaged TIFF file: all its images are reduced images or masks");
  if (pages.toolkitFault.empty() && saidPages > 0 && saidPages < pages.layouts.size())
    pages.toolkitFault =
      fileName + " is a TIFF file whose pages disagree on what they are: " + std::to_string(saidPages) + " of its " +
      std::to_string(pages.layouts.size()) + " pages " + (saidPages == 1 ? "gives" : "give") +
      " the subfile type of a page (0), the others another or none";
  return pages;
}

// An ImageJ hyperstack stores its channels and its time points (frames) as pages between the slices'
// (ImageJ's description in the first directory says how many of each): read as pages, they would be
// slices.
void
RefuseImageJChannels(TIFF * tiff, const std::string & fileName)
{
  const char * text = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) != 1 || !text || std::strncmp(text, "ImageJ=", 7) != 0)
    return;
  const auto number = [&](const char * key) {
    const char * at = std::strstr(text, key);
    return at ? std::strtoul(at + std::strlen(key), nullptr, 10) : 1ul;
  };
  const unsigned long channels = number("\nchannels="), slices = number("\nslices="), frames = number("\nframes=");
  const std::string   ofSlices = std::to_string(slices) + (slices == 1 ? " slice" : " slices");
  if (channels > 1)
    Refuse(fileName + " is an ImageJ stack of " + std::to_string(channels) + " channels x " + ofSlices +
           (frames > 1 ? " x " + std::to_string(frames) + " frames" : std::string()) +
           ", which this workstation does not read: it reads one channel of slices a file");
  if (frames > 1)
    Refuse(fileName + " is an ImageJ stack of " + std::to_string(frames) + " frames x " + ofSlices +
           ", which this workstation does not read: it reads the slices of one frame a file");
}

// An image the toolkit's plug-in hands to libtiff's RGBA interface (one that is not grey, RGB or palette
// colour) whose photometric interpretation or layout that interface does not turn into colours.
void
RefuseWhatThePictureInterfaceCannotRead(TIFF * tiff, const TiffLayout & l, const std::string & fileName)
{
  const std::uint16_t p = l.Photometric();
  if (p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_MINISWHITE || p == PHOTOMETRIC_RGB || p == PHOTOMETRIC_PALETTE)
    return;
  char reason[1024] = "";
  if (TIFFRGBAImageOK(tiff, reason) == 1)
    return;
  const TIFFCodec * codec = TIFFFindCODEC(l.compression);
  Refuse(fileName + " is a TIFF file of " + PhotometricName(p) + " in " + std::to_string(l.samples) + " " +
         std::to_string(l.bits) + "-bit sample" + (l.samples == 1 ? "" : "s") + " a pixel, " +
         (l.compression == COMPRESSION_NONE
            ? std::string("uncompressed")
            : "compressed with " + std::string(codec ? codec->name : "an unknown scheme")) +
         ", which this workstation does not read");
}

// Copies `count` samples of `bytes` bytes each from `from` (one after the other) to every `stride`-th
// sample of `to`: one plane's samples into the pixels they belong to.
template<std::size_t Bytes>
void
ScatterSamples(const unsigned char * from, unsigned char * to, std::size_t count, std::size_t stride)
{
  for (std::size_t k = 0; k < count; ++k, from += Bytes, to += stride * Bytes)
    std::memcpy(to, from, Bytes);
}

void
ScatterSamples(const unsigned char * from, unsigned char * to, std::size_t count, std::size_t stride, int bytes)
{
  if (stride == 1)
  {
    std::memcpy(to, from, count * static_cast<std::size_t>(bytes));
    return;
  }
  switch (bytes)
  {
    case 1:
      return ScatterSamples<1>(from, to, count, stride);
    case 2:
      return ScatterSamples<2>(from, to, count, stride);
    case 4:
      return ScatterSamples<4>(from, to, count, stride);
    default:
      return ScatterSamples<8>(from, to, count, stride);
  }
}
// The first strip or tile of a page whose image data libtiff cannot decode, in the words of a refusal,
// or an empty text: what made the toolkit's plug-in stop reading, which it says only as "Problem
// reading the row" or "Cannot read TIFF image as a TIFF RGBA image".
std::string
ImageDataFault(const std::string & fileName)
{
  TiffFile file(fileName);
  if (!file.Get())
    return DirectoryFault(fileName, 0, file);
  TIFF *                     tiff = file.Get();
  std::vector<unsigned char> block;
  std::size_t                page = 0;
  for (tdir_t d = 0; d == 0 || TIFFReadDirectory(tiff); ++d)
  {
    std::uint32_t kind = 0;
    if (TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &kind) == 1 && (kind & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)))
      continue;
    ++page;
    const bool     tiled = TIFFIsTiled(tiff) != 0;
    const tmsize_t size = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    block.resize(static_cast<std::size_t>(std::max<tmsize_t>(size, 1)));
    const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t k = 0; k < blocks; ++k)
      if ((tiled ? TIFFReadEncodedTile(tiff, k, block.data(), size)
                 : TIFFReadEncodedStrip(tiff, k, block.data(), size)) < 0)
        return fileName + " is a damaged TIFF file: the image data of its " + (tiled ? "tile " : "strip ") +
               std::to_string(k + 1) + " of page " + std::to_string(page) + " cannot be decoded (" +
               file.TakeError("libtiff gives no reason") + ")";
  }
  return std::string();
}

// Copies the samples `kept` of `columns` pixels of `fileSamples` samples each (`from`) into pixels of
// those samples alone (`to`).
void
CopyPixels(const unsigned char *              from,
           unsigned char *                    to,
           std::size_t                        columns,
           std::size_t                        fileSamples,
           const std::vector<std::uint16_t> & kept,
           int                                bytes)
{
  const auto sampleBytes = static_cast<std::size_t>(bytes);
  if (kept.size() == fileSamples) // every sample, in the file's order
  {
    std::memcpy(to, from, columns * fileSamples * sampleBytes);
    return;
  }
  for (std::size_t x = 0; x < columns; ++x, from += fileSamples * sampleBytes)
    for (const std::uint16_t k : kept)
    {
      std::memcpy(to, from + k * sampleBytes, sampleBytes);
      to += sampleBytes;
    }
}
} // namespace

void
KelvixTIFFImageIO::ReadImageInformation()
{
  m_ReadsSamplesItself = false;
  m_Pages.clear();
  m_Kept.clear();
  m_Layouts.clear();
  const std::string fileName = this->GetFileName();
  TiffFile          file(fileName);
  if (!file.Get())
    Refuse(DirectoryFault(fileName, 0, file));
  TIFF * tiff = file.Get();
  RefuseImageJChannels(tiff, fileName);
  const TiffPages    pages = PagesOf(file, fileName);
  const TiffLayout & first = pages.layouts.front();
  const bool         unsigned8 =
    first.bits == 8 && (first.sampleFormat == SAMPLEFORMAT_UINT || first.sampleFormat == SAMPLEFORMAT_VOID);
  // libtiff's RGBA interface, which the toolkit's plug-in reads the rest through, loses nothing of 1-, 2-,
  // 4- and unsigned 8-bit samples, and turns rows stored from any corner as they are meant to be seen.
  const bool toolkitLaysOut = !SamplesAreValues(first) ||
                              (first.bits < 8 && first.sampleFormat != SAMPLEFORMAT_IEEEFP) ||
                              (unsigned8 && !first.FromTheLeft());
  if (toolkitLaysOut || (ToolkitReadsTheSamples(first) && pages.toolkitFault.empty()))
  {
    if (!pages.toolkitFault.empty())
      Refuse(pages.toolkitFault);
    if (TIFFSetDirectory(tiff, pages.directories.front()) != 1)
      Refuse(DirectoryFault(fileName, pages.directories.front(), file));
    RefuseWhatThePictureInterfaceCannotRead(tiff, first, fileName);
    try
    {
      Superclass::ReadImageInformation();
    }
    catch (const ExceptionObject &)
    {
      // Its copy of libtiff, older than the system's, stops on what the system's reads.
      Refuse(fileName + " is a TIFF file of " + PhotometricName(first.Photometric()) + " in " + first.Describe() +
             " that the toolkit's TIFF reader cannot open");
    }
    return;
  }
  for (std::size_t p = 0; p < pages.layouts.size(); ++p)
    if (const std::string fault = SamplesPathFault(pages.layouts[p], fileName); !fault.empty())
      Refuse(pages.layouts.size() > 1 ? fault + " (page " + std::to_string(p + 1) + ")" : fault);
  std::string           why;
  const IOComponentEnum type = ComponentTypeOf(first, fileName, why);
  if (type == IOComponentEnum::UNKNOWNCOMPONENTTYPE)
    Refuse(why);

  m_ReadsSamplesItself = true;
  m_Pages = pages.directories;
  m_Kept = first.Kept();
  for (const TiffLayout & page : pages.layouts)
    m_Layouts.push_back(page.BlocksAndRows());
  this->SetNumberOfDimensions(m_Pages.size() > 1 ? 3 : 2);
  this->SetDimensions(0, first.width);
  this->SetDimensions(1, first.height);
  // Spacing as the toolkit's plug-in gives it: millimetres from pixels per inch or per centimetre.
  for (unsigned int i = 0; i < 2; ++i)
  {
    const bool given = first.resolution[0] > 0 && first.resolution[1] > 0;
    this->SetSpacing(i,
                     given && first.resolutionUnit == RESUNIT_INCH         ? 25.4 / first.resolution[i]
                     : given && first.resolutionUnit == RESUNIT_CENTIMETER ? 10.0 / first.resolution[i]
                                                                           : 1.0);
    this->SetOrigin(i, 0.0);
  }
  if (m_Pages.size() > 1)
  {
    this->SetDimensions(2, static_cast<unsigned int>(m_Pages.size()));
    this->SetSpacing(2, 1.0);
    this->SetOrigin(2, 0.0);
  }
  const std::size_t components = m_Kept.size();
  this->SetComponentType(type);
  this->SetNumberOfComponents(static_cast<unsigned int>(components));
  this->SetPixelType(components == 1   ? IOPixelEnum::SCALAR
                     : components == 3 ? IOPixelEnum::RGB
                     : components == 4 ? IOPixelEnum::RGBA
                                       : IOPixelEnum::VECTOR);
  m_ColorPalette.clear();
}

void
KelvixTIFFImageIO::Read(void * buffer)
{
  if (m_ReadsSamplesItself)
    return this->ReadSamples(buffer);
  try
  {
    Superclass::Read(buffer);
  }
  catch (const ExceptionObject &)
  {
    const std::string fault = ImageDataFault(this->GetFileName());
    Refuse(!fault.empty()
             ? fault
             : std::string(this->GetFileName()) + " is a TIFF file whose image data the toolkit's TIFF reader "
                                                  "cannot read, although libtiff decodes them");
  }
}

void
KelvixTIFFImageIO::ReadSamples(void * buffer)
{
  const std::string fileName = this->GetFileName();
  TiffFile          file(fileName);
  if (!file.Get())
    Refuse("Cannot open " + fileName + ": " + file.TakeError("libtiff gives no reason"));
  TIFF *            tiff = file.Get();
  const std::size_t width = this->GetDimensions(0), height = this->GetDimensions(1);
  const std::size_t components = m_Kept.size();
  const int         bytes = static_cast<int>(this->GetComponentSize());
  const std::size_t pixelBytes = components * static_cast<std::size_t>(bytes);
  const std::size_t pageBytes = width * height * pixelBytes;
  // A two-dimensional read (the first slice) takes the first page only.
  const std::size_t          pages = this->GetIORegion().GetImageDimension() > 2 ? m_Pages.size() : 1;
  std::vector<unsigned char> block;

  tdir_t current = 0; // the directory libtiff reads, the first when the file is opened
  for (std::size_t p = 0; p < pages; ++p)
  {
    const std::string page = m_Pages.size() > 1 ? " of page " + std::to_string(p + 1) : std::string();
    for (; current < m_Pages[p]; ++current)
      if (!TIFFReadDirectory(tiff))
        Refuse(DirectoryFault(fileName, current + 1, file));
    const TiffLayout l(tiff);
    // The file is opened again for the values, and may have been saved over since its description.
    if (p >= m_Layouts.size() || l.BlocksAndRows() != m_Layouts[p])
      Refuse(FilesOfARead::ChangedWords(fileName));
    // Each plane holds one channel of every pixel, or all of them together.
    const std::size_t planes = l.Separate() ? l.samples : 1;
    const std::size_t planeSamples = l.Separate() ? 1 : l.samples;
    const std::size_t blockWidth = l.tiled ? l.tileWidth : width;
    std::uint32_t     rowsPerStrip = 0;
    if (!l.tiled)
    {
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      rowsPerStrip = std::max<std::uint32_t>(1, std::min<std::uint32_t>(rowsPerStrip, l.height));
    }
    const std::size_t blockHeight = l.tiled ? l.tileLength : rowsPerStrip;
    const std::size_t blockRowBytes = blockWidth * planeSamples * static_cast<std::size_t>(bytes);
    try
    {
      block.resize(blockRowBytes * blockHeight);
    }
    catch (const std::bad_alloc &)
    {
      Refuse("Not enough memory to read the " + std::string(l.tiled ? "tiles" : "strips") + " of " + fileName);
    }
    unsigned char * pageOut = static_cast<unsigned char *>(buffer) + p * pageBytes;

    for (std::size_t plane = 0; plane < planes; ++plane)
    {
      // The pixel's channel a plane fills; planes of samples left out are not read.
      const auto component = std::find(m_Kept.begin(), m_Kept.end(), plane) - m_Kept.begin();
      if (l.Separate() && static_cast<std::size_t>(component) == components)
        continue;
      for (std::size_t y0 = 0; y0 < height; y0 += blockHeight)
        for (std::size_t x0 = 0; x0 < width; x0 += blockWidth)
        {
          const auto          x = static_cast<std::uint32_t>(x0), y = static_cast<std::uint32_t>(y0);
          const auto          sample = static_cast<std::uint16_t>(plane);
          const std::size_t   rows = std::min(blockHeight, height - y0);
          const bool          tiled = l.tiled;
          const std::uint32_t index =
            tiled ? TIFFComputeTile(tiff, x, y, 0, sample) : TIFFComputeStrip(tiff, y, sample);
          // A strip holds its rows only; a tile is whole, also past the image's edge.
          const auto        wanted = static_cast<tmsize_t>(tiled ? block.size() : rows * blockRowBytes);
          const tmsize_t    got = tiled ? TIFFReadEncodedTile(tiff, index, block.data(), wanted)
                                        : TIFFReadEncodedStrip(tiff, index, block.data(), wanted);
          const std::string what = std::string(tiled ? "tile " : "strip ") + std::to_string(index + 1) + page;
          if (got < 0)
            Refuse(fileName + " is a damaged TIFF file: the image data of its " + what + " cannot be decoded (" +
                   file.TakeError("libtiff gives no reason") + ")");
          if (got < wanted)
            Refuse(fileName + " is a damaged TIFF file: its " + what + " holds " + std::to_string(got) +
                   " bytes of image data, fewer than the " + std::to_string(wanted) + " its pixels need");
          const std::size_t columns = std::min(blockWidth, width - x0);
          for (std::size_t r = 0; r < rows; ++r)
          {
            // Rows stored from the bottom are turned, as the toolkit's plug-in turns them.
            const std::size_t row = l.orientation == ORIENTATION_BOTLEFT ? height - 1 - (y0 + r) : y0 + r;
            unsigned char *   to = pageOut + (row * width + x0) * pixelBytes;
            if (l.Separate())
              ScatterSamples(block.data() + r * blockRowBytes,
                             to + static_cast<std::size_t>(component) * static_cast<std::size_t>(bytes),
                             columns,
                             components,
                             bytes);
            else
              CopyPixels(block.data() + r * blockRowBytes, to, columns, l.samples, m_Kept, bytes);
          }
        }
    }
  }
}

void
KelvixTIFFImageIO::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "ReadsSamplesItself: " << m_ReadsSamplesItself << std::endl;
  os << indent << "Pages: " << m_Pages.size() << std::endl;
}

} // namespace itk
