// TIFF files read directory by directory as libtiff reads them, every field where it lies: a TIFF
// file's directories may stand anywhere, after gigabytes of image data, so nothing is read whole.
#include "formats/TiffFileChecks.h"

#include "common/DetailRefusal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kelvix
{
namespace detail
{
namespace
{
// The TIFF layout: a byte-order mark (II little-endian, MM big-endian), the number 42, the 4-byte
// offset of the first image directory; a directory is a 2-byte count of 12-byte entries (tag, type,
// count, value or the offset of the values) and the offset of the next one. BigTIFF has the number 43,
// then 8 and 0 (the size of its offsets), an 8-byte offset, and directories of an 8-byte count of
// 20-byte entries.

// libtiff counts a file's directories in 16 bits, and reads no directory of more than 4096 entries.
constexpr std::uint64_t MostDirectories = 65535;
constexpr std::uint64_t MostEntries = 4096;

// No TIFF codec is taken to give more than this many pixels for a byte of the file. The fax codes,
// NeXT, JBIG, LogLuv, WebP and LERC have no bound of their own (a blank row of any width may cost a
// bit); a picture that blank is worth nothing to read, and at that rate a file of a few kilobytes
// already declares a gigabyte of voxels.
constexpr long double MostPixelsPerByte = 16384;

struct FileCloser
{
  void
  operator()(std::FILE * file) const
  {
    std::fclose(file);
  }
};

// The bytes of one value of a TIFF field type; 0 for a type TIFF does not have, which libtiff skips.
unsigned
TypeBytes(unsigned type)
{
  switch (type)
  {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
      return 1;
    case 3: // SHORT
    case 8: // SSHORT
      return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
      return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
    case 16: // LONG8
    case 17: // SLONG8
    case 18: // IFD8
      return 8;
    default:
      return 0;
  }
}

bool
IsInteger(unsigned type)
{
  return type == 1 || type == 3 || type == 4 || type == 6 || type == 8 || type == 9 || type == 13 || type == 16 ||
         type == 17 || type == 18;
}

bool
IsSigned(unsigned type)
{
  return type == 6 || type == 8 || type == 9 || type == 17;
}

struct TiffFile
{
  std::unique_ptr<std::FILE, FileCloser> file;
  std::uint64_t                          size = 0;
  bool                                   little = true;
  bool                                   big = false;
  std::string                            damaged; // "<path> is a damaged TIFF file: "

  bool
  Has(std::uint64_t at, std::uint64_t n) const
  {
    return at <= size && n <= size - at;
  }
  bool
  Read(std::uint64_t at, std::size_t n, unsigned char * to) const
  {
    return Has(at, n) && ::pread(::fileno(file.get()), to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  std::uint64_t
  Number(const unsigned char * bytes, unsigned n) const
  {
    std::uint64_t value = 0;
    for (unsigned k = 0; k < n; ++k)
      value |= std::uint64_t(bytes[k]) << 8 * (little ? k : n - 1 - k);
    return value;
  }
  std::uint64_t
  Unsigned(std::uint64_t at, unsigned n) const
  {
    unsigned char bytes[8] = {};
    return n <= 8 && Read(at, n, bytes) ? Number(bytes, n) : 0;
  }
  unsigned
  OffsetBytes() const
  {
    return big ? 8 : 4;
  }
};

struct TiffEntry
{
  unsigned      tag = 0;
  unsigned      type = 0;
  std::uint64_t count = 0;
  std::uint64_t valuesAt = 0; // in the entry when they fit there, else where the entry points
};

struct TiffDirectory
{
  std::uint64_t          index = 0; // from 0
  std::uint64_t          at = 0;
  std::string            where; // "its first image directory (at byte 8)"
  std::vector<TiffEntry> entries;
  std::uint64_t          next = 0;

  // libtiff reads the first of entries of the same tag, and ignores the others.
  const TiffEntry *
  Find(unsigned tag) const
  {
    for (const TiffEntry & entry : entries)
      if (entry.tag == tag)
        return &entry;
    return nullptr;
  }
};

std::string
Where(std::uint64_t index, std::uint64_t at)
{
  return (index == 0 ? std::string("its first image directory") : "its image directory " + std::to_string(index + 1)) +
         " (at byte " + std::to_string(at) + ")";
}

std::string
Plural(std::uint64_t n, const std::string & one, const std::string & many)
{
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Calls `take` with values `first` to `first + n - 1` of an entry of whole numbers, read a block at a
// time (an array of offsets may be large); stops when `take` returns false. Signed values below 0,
// which libtiff refuses, come as the largest number.
void
ForEachValue(const TiffFile &                                          tiff,
             const TiffEntry &                                         entry,
             std::uint64_t                                             n,
             const std::function<bool(std::uint64_t, std::uint64_t)> & take)
{
  const unsigned             bytes = TypeBytes(entry.type);
  constexpr std::uint64_t    Block = 8192;
  std::vector<unsigned char> block;
  for (std::uint64_t k0 = 0; k0 < n; k0 += Block)
  {
    const std::uint64_t count = std::min(Block, n - k0);
    block.assign(count * bytes, 0);
    if (!tiff.Read(entry.valuesAt + k0 * bytes, block.size(), block.data()))
      return;
    for (std::uint64_t k = 0; k < count; ++k)
    {
      std::uint64_t       value = tiff.Number(&block[k * bytes], bytes);
      const std::uint64_t sign = std::uint64_t{ 1 } << (8 * bytes - 1);
      if (IsSigned(entry.type) && (value & sign))
        value = std::numeric_limits<std::uint64_t>::max();
      if (!take(k0 + k, value))
        return;
    }
  }
}

// The header and where the first directory lies; the words of what is wrong with them, or an empty text.
std::string
ReadHeader(const std::string & fileName, TiffFile & tiff, std::uint64_t & first)
{
  tiff.file.reset(std::fopen(fileName.c_str(), "rb"));
  if (!tiff.file)
    Refuse("Cannot open " + fileName + ": no permission to read it");
  std::fseek(tiff.file.get(), 0, SEEK_END);
  const long end = std::ftell(tiff.file.get());
  tiff.size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  const std::string notTiff = fileName + " is not a TIFF file, or it is damaged: ";
  const std::string cutShort =
    "The image data of " + fileName + " end before its TIFF image does (the file is cut short)";
  if (tiff.size == 0)
    return notTiff + "it is empty";
  const auto mark = tiff.Unsigned(0, 2); // the same whichever order it is read in
  if (!tiff.Has(0, 2) || (mark != 0x4949 && mark != 0x4D4D))
    return notTiff + "it does not begin with the byte-order mark of a TIFF file (II or MM)";
  tiff.little = mark == 0x4949;
  if (!tiff.Has(0, 8))
    return cutShort;
  const auto version = tiff.Unsigned(2, 2);
  if (version != 42 && version != 43)
    return notTiff + "its header gives the version number " + std::to_string(version) +
           ", where TIFF has 42 (43 in a BigTIFF file)";
  tiff.big = version == 43;
  tiff.damaged = fileName + " is a damaged TIFF file: ";
  if (tiff.big && !tiff.Has(0, 16))
    return cutShort;
  if (tiff.big && (tiff.Unsigned(4, 2) != 8 || tiff.Unsigned(6, 2) != 0))
    return tiff.damaged + "its BigTIFF header gives offsets of " + std::to_string(tiff.Unsigned(4, 2)) +
           " bytes, where they have 8";
  first = tiff.big ? tiff.Unsigned(8, 8) : tiff.Unsigned(4, 4);
  if (first == 0)
    return tiff.damaged + "its header points to no image directory (offset 0)";
  return std::string();
}

// The entries of the directory at `d.at`, and the offset of the next one (0, as libtiff takes it, when
// the file ends before it).
std::string
ReadDirectory(const TiffFile & tiff, TiffDirectory & d)
{
  const unsigned      countBytes = tiff.big ? 8 : 2;
  const unsigned      entryBytes = tiff.big ? 20 : 12;
  const std::string   end = " the end of the file's " + std::to_string(tiff.size) + " bytes";
  const std::string & where = d.where;
  if (!tiff.Has(d.at, countBytes))
    return tiff.damaged + where + " lies past" + end;
  const std::uint64_t entries = tiff.Unsigned(d.at, countBytes);
  if (entries == 0)
    return tiff.damaged + where + " holds no entries";
  if (entries > MostEntries)
    return tiff.damaged + where + " declares " + std::to_string(entries) + " entries, more than the " +
           std::to_string(MostEntries) + " the TIFF library reads in a directory";
  std::vector<unsigned char> bytes(entries * entryBytes);
  if (!tiff.Read(d.at + countBytes, bytes.size(), bytes.data()))
    return tiff.damaged + where + " declares " + std::to_string(entries) + " entries, which run past" + end;
  const unsigned inPlace = tiff.OffsetBytes();
  for (std::uint64_t e = 0; e < entries; ++e)
  {
    const unsigned char * entry = &bytes[e * entryBytes];
    TiffEntry             t;
    t.tag = static_cast<unsigned>(tiff.Number(entry, 2));
    t.type = static_cast<unsigned>(tiff.Number(entry + 2, 2));
    t.count = tiff.Number(entry + 4, inPlace);
    const std::uint64_t value = d.at + countBytes + e * entryBytes + 4 + inPlace;
    const unsigned      typeBytes = TypeBytes(t.type);
    const bool          fits = typeBytes > 0 && t.count <= inPlace / typeBytes;
    t.valuesAt = fits ? value : tiff.Number(entry + 4 + inPlace, inPlace);
    d.entries.push_back(t);
  }
  const std::uint64_t next = d.at + countBytes + bytes.size();
  d.next = tiff.Has(next, inPlace) ? tiff.Unsigned(next, inPlace) : 0;
  return std::string();
}

// What users know a tag of the image's layout by.
std::string
TagName(unsigned tag)
{
  switch (tag)
  {
    case 254:
      return "its subfile type (tag 254)";
    case 256:
      return "its image width (tag 256)";
    case 257:
      return "its image length (tag 257)";
    case 258:
      return "its bits a sample (tag 258)";
    case 259:
      return "its compression (tag 259)";
    case 262:
      return "its photometric interpretation (tag 262)";
    case 273:
      return "the offsets of its strips (tag 273)";
    case 277:
      return "its samples a pixel (tag 277)";
    case 278:
      return "the rows of its strips (tag 278)";
    case 279:
      return "the byte counts of its strips (tag 279)";
    case 284:
      return "its planar configuration (tag 284)";
    case 322:
      return "its tile width (tag 322)";
    case 323:
      return "its tile length (tag 323)";
    case 324:
      return "the offsets of its tiles (tag 324)";
    case 325:
      return "the byte counts of its tiles (tag 325)";
    case 339:
      return "its sample format (tag 339)";
    case 32997:
      return "its image depth (tag 32997)";
    case 32998:
      return "its tile depth (tag 32998)";
    default:
      return "tag " + std::to_string(tag);
  }
}

// "4 offsets of its tiles (tag 324)"
std::string
BlockValues(unsigned tag, std::uint64_t count)
{
  const bool offsets = tag == 273 || tag == 324;
  return Plural(count, offsets ? "offset" : "byte count", offsets ? "offsets" : "byte counts") + " of its " +
         (tag == 324 || tag == 325 ? "tiles" : "strips") + " (tag " + std::to_string(tag) + ")";
}

// The names of the compression schemes, as TIFF numbers them.
std::string
CodecName(std::uint64_t compression)
{
  switch (compression)
  {
    case 1:
      return "uncompressed";
    case 2:
      return "compressed with CCITT modified Huffman codes";
    case 3:
      return "compressed with CCITT Group 3 fax codes";
    case 4:
      return "compressed with CCITT Group 4 fax codes";
    case 5:
      return "compressed with LZW";
    case 6:
    case 7:
      return "compressed with JPEG";
    case 8:
    case 32946:
      return "compressed with Deflate";
    case 32766:
      return "compressed with NeXT's run lengths";
    case 32771:
      return "compressed with CCITT run lengths";
    case 32773:
      return "compressed with PackBits";
    case 32809:
      return "compressed with ThunderScan's codes";
    case 32908:
    case 32909:
      return "compressed with PixarLog";
    case 34661:
      return "compressed with JBIG";
    case 34676:
    case 34677:
      return "compressed with SGI LogLuv";
    case 34887:
      return "compressed with LERC";
    case 34925:
      return "compressed with LZMA";
    case 50000:
      return "compressed with Zstandard";
    case 50001:
      return "compressed with WebP";
    default:
      return "compressed with scheme " + std::to_string(compression);
  }
}

// The most bytes of samples a byte of data compressed with the scheme gives.
long double
MostDecodedPerByte(std::uint64_t compression)
{
  switch (compression)
  {
    case 1:
      return 1;
    case 32773: // PackBits: two bytes repeat a byte at most 128 times
      return 64;
    case 5: // LZW: a code of at least 9 bits stands for at most 4096 bytes
      return 4096.0L * 8 / 9;
    case 8:
    case 32946: // Deflate: a 258-byte match in two one-bit codes
      return 1032;
    case 6:
    case 7: // JPEG: at least a bit for each 8 x 8 block of samples of at most 2 bytes
      return 1024;
    case 32809: // ThunderScan: a byte repeats a 4-bit pixel at most 63 times
      return 32;
    case 32908:
    case 32909: // PixarLog: Deflate of 2-byte codes, each at most a 4-byte float
      return 2064;
    case 34925: // LZMA: a match of at most 273 bytes costs at least 14 coded choices of 0.022 bit each
      return 8192;
    case 50000: // Zstandard: a block of one repeated byte gives at most 128 KiB for 4 bytes
      return 32768;
    default:
      return MostPixelsPerByte;
  }
}

// One whole number of `tag` (`perSample`: the first of one for each sample, as libtiff takes it), or
// `otherwise` when the directory does not give it; `fault` says when the entry holds no such number.
std::uint64_t
NumberOf(const TiffFile &      tiff,
         const TiffDirectory & d,
         unsigned              tag,
         std::uint64_t         otherwise,
         std::string &         fault,
         bool                  perSample = false)
{
  const TiffEntry * entry = d.Find(tag);
  if (!entry || !fault.empty())
    return otherwise;
  std::optional<std::uint64_t> value;
  if (IsInteger(entry->type) && (entry->count == 1 || (perSample && entry->count > 1)))
    ForEachValue(tiff, *entry, 1, [&](std::uint64_t, std::uint64_t v) {
      if (v != std::numeric_limits<std::uint64_t>::max())
        value = v;
      return false;
    });
  if (!value)
    fault = tiff.damaged + d.where + " gives " + TagName(tag) + " as " + Plural(entry->count, "value", "values") +
            " of TIFF type " + std::to_string(entry->type) + ", where it is " +
            (perSample ? "a whole number for each sample" : "one whole number");
  return value.value_or(otherwise);
}

// What a directory declares of its image, as libtiff lays it out.
struct TiffImage
{
  std::uint64_t width = 0, length = 0, samples = 1, bits = 1, compression = 1, photometric = 0;
  bool          separate = false, tiled = false;
  std::uint64_t rowsPerStrip = 0, tileWidth = 0, tileLength = 0, tileDepth = 1, depth = 1;
  std::uint64_t blocks = 0; // strips or tiles

  std::string
  Describe() const
  {
    return std::to_string(width) + " x " + std::to_string(length) + " pixels of " + std::to_string(samples) + " " +
           std::to_string(bits) + "-bit sample" + (samples == 1 ? "" : "s");
  }
  std::string
  Blocks() const
  {
    const std::string each = separate && samples > 1 ? ", each of its channels in a plane of its own" : "";
    if (tiled)
      return Plural(blocks, "tile", "tiles") + " of " + std::to_string(tileWidth) + " x " + std::to_string(tileLength) +
             " pixels" + each;
    return Plural(blocks, "strip", "strips") + " of " + Plural(std::min(rowsPerStrip, length), "row", "rows") + each;
  }
  // The bytes of uncompressed block `k` (from 0): whole rows of its pixels, a tile whole.
  long double
  BlockBytes(std::uint64_t k) const
  {
    const long double rowBits = static_cast<long double>(separate ? 1 : samples) * static_cast<long double>(bits);
    if (tiled)
      return std::ceil(tileWidth * rowBits / 8) * static_cast<long double>(tileLength) * tileDepth;
    const std::uint64_t rows = std::min(rowsPerStrip, length);
    const std::uint64_t first = k % ((length + rows - 1) / rows) * rows;
    return std::ceil(width * rowBits / 8) * static_cast<long double>(std::min(rows, length - first));
  }
};

// The values of an entry lie in the file.
bool
InTheFile(const TiffFile & tiff, const TiffEntry & entry)
{
  return tiff.Has(entry.valuesAt, entry.count * TypeBytes(entry.type));
}

// The last entry of the directory among `tags`: libtiff keeps one offset array and one byte-count
// array, which the later of the strips' and the tiles' entries fills.
const TiffEntry *
LastOf(const TiffDirectory & d, unsigned strips, unsigned tiles)
{
  const TiffEntry * last = nullptr;
  for (const TiffEntry & entry : d.entries)
    if (entry.tag == strips || entry.tag == tiles)
      last = &entry;
  return last;
}

// What the directory declares of its image's size and layout, read as libtiff reads the numbers.
std::string
DeclaredLayout(const TiffFile & tiff, const TiffDirectory & d, TiffImage & image)
{
  const std::string damaged = tiff.damaged + d.where;
  // libtiff lays the image out in tiles when the directory gives their size, whichever tag holds the
  // offsets.
  image.tiled = d.Find(322) || d.Find(323);
  if (!d.Find(256) || !d.Find(257))
    return damaged + " gives no image " + (d.Find(256) ? "length (tag 257)" : "width (tag 256)");
  std::string fault;
  image.width = NumberOf(tiff, d, 256, 0, fault);
  image.length = NumberOf(tiff, d, 257, 0, fault);
  image.samples = NumberOf(tiff, d, 277, 1, fault);
  image.bits = NumberOf(tiff, d, 258, 1, fault, true);
  image.compression = NumberOf(tiff, d, 259, 1, fault, true);
  // libtiff passes over a photometric interpretation it cannot read, as if the directory gave none.
  std::string unread;
  image.photometric = NumberOf(tiff, d, 262, 0, unread);
  image.separate = NumberOf(tiff, d, 284, 1, fault) == 2;
  image.rowsPerStrip = NumberOf(tiff, d, 278, 0xFFFFFFFF, fault);
  image.depth = NumberOf(tiff, d, 32997, 1, fault);
  image.tileWidth = NumberOf(tiff, d, 322, 0, fault);
  image.tileLength = NumberOf(tiff, d, 323, 0, fault);
  image.tileDepth = NumberOf(tiff, d, 32998, 1, fault);
  NumberOf(tiff, d, 339, 1, fault, true);
  if (!fault.empty())
    return fault;
  // libtiff takes the image data of an old-style JPEG image in one strip from the JPEG stream's place.
  const bool inTheStream = image.compression == 6 && !image.tiled;
  if (!LastOf(d, 273, 324) && !inTheStream)
    return damaged + " gives no place for its image data " +
           (image.tiled ? "(tag 324, the offsets of its tiles)" : "(tag 273, the offsets of its strips)");
  if (image.width == 0 || image.length == 0)
    return damaged + " gives an image of " + std::to_string(image.width) + " x " + std::to_string(image.length) +
           " pixels";
  if (image.samples == 0)
    return damaged + " gives its pixels 0 samples (tag 277)";
  if (!image.tiled && image.rowsPerStrip == 0)
    return damaged + " gives its strips 0 rows (tag 278)";
  if (image.tiled && (image.tileWidth == 0 || image.tileLength == 0))
    return damaged + " gives tiles of " + std::to_string(image.tileWidth) + " x " + std::to_string(image.tileLength) +
           " pixels";
  if (image.tiled && (image.tileDepth == 0 || image.depth == 0))
    return damaged + " gives its image a depth of " + std::to_string(image.depth) + " (tag 32997) and its tiles " +
           std::to_string(image.tileDepth) + " (tag 32998)";
  // A tile is decoded whole into a buffer of its own. Writers make tiles larger than a small image
  // (libtiff's tiffcp 256 x 256 pixels), but one larger than the image's tiles and than any tile a
  // writer makes (4096 x 4096 pixels) declares a buffer only to be filled with what the file cannot hold.
  const auto fits = [](std::uint64_t tile, std::uint64_t side) {
    return tile <= 4096 || tile <= (side + 15) / 16 * 16;
  };
  if (image.tiled && (!fits(image.tileWidth, image.width) || !fits(image.tileLength, image.length)))
    return damaged + " gives tiles of " + std::to_string(image.tileWidth) + " x " + std::to_string(image.tileLength) +
           " pixels, larger than its image of " + std::to_string(image.width) + " x " + std::to_string(image.length) +
           " needs";
  return std::string();
}

// libtiff keeps an offset and a byte count for every strip or tile the image's size calls for,
// however few the directory gives.
std::string
BlockArraysFault(const TiffFile & tiff, const TiffDirectory & d, TiffImage & image)
{
  const std::string   damaged = tiff.damaged + d.where;
  const auto          howMany = [](std::uint64_t n, std::uint64_t each) { return n / each + (n % each != 0); };
  const std::uint64_t planes = image.separate ? image.samples : 1;
  const long double   perPlane =
    image.tiled
        ? static_cast<long double>(howMany(image.width, image.tileWidth)) * howMany(image.length, image.tileLength) *
          howMany(image.depth, image.tileDepth)
        : static_cast<long double>(image.rowsPerStrip >= image.length ? 1 : howMany(image.length, image.rowsPerStrip));
  const long double blocks = perPlane * planes;
  image.blocks = blocks < 1.8e19L ? static_cast<std::uint64_t>(blocks) : std::numeric_limits<std::uint64_t>::max();
  for (const TiffEntry * entry : { LastOf(d, 273, 324), LastOf(d, 279, 325) })
  {
    if (!entry)
      continue;
    if (!IsInteger(entry->type))
      return damaged + " gives " + TagName(entry->tag) + " as values of TIFF type " + std::to_string(entry->type) +
             ", where they are whole numbers";
    if (!InTheFile(tiff, *entry))
      return damaged + " gives " + TagName(entry->tag) + " at byte " + std::to_string(entry->valuesAt) +
             ", past the end of the file's " + std::to_string(tiff.size) + " bytes";
    if (entry->count < blocks)
      return damaged + " gives " + BlockValues(entry->tag, entry->count) + ", where its image of " +
             std::to_string(image.width) + " x " + std::to_string(image.length) + " pixels has " + image.Blocks();
  }
  // libtiff works out the byte counts a directory does not give for an image in one strip or tile (one
  // a plane, of channels in planes of their own), leaves an old-style JPEG image's to its codec, and
  // refuses any other in its own words.
  const bool oneEach = image.separate ? blocks == image.samples : blocks == 1;
  if (!LastOf(d, 279, 325) && image.compression != 6 && !oneEach)
    return damaged + " gives no byte counts of its " + (image.tiled ? "tiles (tag 325)" : "strips (tag 279)") +
           ", where its image of " + std::to_string(image.width) + " x " + std::to_string(image.length) +
           " pixels has " + image.Blocks() + ": the TIFF library works them out only for an image in one " +
           (image.tiled ? "tile" : "strip") + " (one a channel, of channels in planes of their own)";
  return std::string();
}

// Where each strip or tile lies. libtiff reads a block at offset 0 from the file's header, where the
// field's tools read none (zeros); it stops on a block of no bytes, where they read zeros (but for an
// uncompressed image in one strip, whose bytes it counts itself); and it sets a compressed block's bytes
// aside before it reads them (of an uncompressed one, only those its pixels need). A directory without
// byte counts is read by libtiff when it has one strip or tile (one a plane), whose bytes it works out
// itself: its blocks' places are looked at all the same, their bytes left to libtiff's count.
std::string
BlockPlacesFault(const TiffFile & tiff, const TiffDirectory & d, const TiffImage & image)
{
  const TiffEntry * offsets = LastOf(d, 273, 324);
  const TiffEntry * counts = LastOf(d, 279, 325);
  if (!offsets)
    return std::string();
  const std::string          damaged = tiff.damaged + d.where;
  std::vector<std::uint64_t> places, sizes;
  std::string                fault;
  const auto                 block = [&](std::uint64_t k) {
    return std::string(image.tiled ? "tile " : "strip ") + std::to_string(k + 1);
  };
  // Values k0 to k0 + n - 1 of `entry`.
  const auto valuesOf =
    [&](const TiffEntry & entry, std::uint64_t k0, std::uint64_t n, std::vector<std::uint64_t> & to) {
      to.assign(n, 0);
      TiffEntry from = entry;
      from.valuesAt += k0 * TypeBytes(from.type);
      ForEachValue(tiff, from, n, [&](std::uint64_t k, std::uint64_t value) {
        to[k] = value;
        return true;
      });
    };
  const bool compressed = image.compression != 1;
  for (std::uint64_t k0 = 0; k0 < image.blocks && fault.empty(); k0 += 8192)
  {
    const std::uint64_t n = std::min<std::uint64_t>(8192, image.blocks - k0);
    valuesOf(*offsets, k0, n, places);
    if (counts)
      valuesOf(*counts, k0, n, sizes);
    for (std::uint64_t k = 0; k < n && fault.empty(); ++k)
    {
      const std::string   what = damaged + " gives its " + block(k0 + k) + " ";
      const std::uint64_t bytes = counts ? sizes[k] : 0;
      if (places[k] == 0)
        fault = damaged + " puts the image data of its " + block(k0 + k) + " at byte 0, in the file's header";
      else if (counts && bytes == 0 && (compressed || image.blocks > 1 || image.tiled))
        fault = what + "no image data (a byte count of 0)";
      else if (bytes > 0 && !tiff.Has(places[k],
                                      compressed ? bytes
                                                 : static_cast<std::uint64_t>(
                                                     std::min<long double>(bytes, image.BlockBytes(k0 + k)))))
        fault = what + Plural(bytes, "byte", "bytes") + " of image data at byte " + std::to_string(places[k]) +
                ", which run past the end of the file's " + std::to_string(tiff.size) + " bytes";
    }
  }
  return fault;
}

// The layout of the directory's image, and what keeps libtiff from reading it as it is laid out.
std::string
LayoutFault(const TiffFile & tiff, const TiffDirectory & d, TiffImage & image)
{
  std::string fault = DeclaredLayout(tiff, d, image);
  fault = fault.empty() ? BlockArraysFault(tiff, d, image) : fault;
  return fault.empty() ? BlockPlacesFault(tiff, d, image) : fault;
}

// The fewest bytes of the file that can hold the directory's image, compressed as it is: its
// samples' bytes (of its brightness alone in a YCbCr image, whose colour may be subsampled), a tile
// decoded whole, at most the scheme's most for each byte, and at most MostPixelsPerByte pixels for one.
long double
LeastBytes(const TiffImage & image)
{
  const long double bits = static_cast<long double>(image.bits);
  const long double channels = image.photometric == 6 ? 1 : static_cast<long double>(image.samples);
  const long double width = static_cast<long double>(image.width);
  // Rows are whole bytes; planes are rows of their own.
  const long double rowBytes =
    image.separate ? channels * std::ceil(width * bits / 8) : std::ceil(width * channels * bits / 8);
  const long double pixels = width * static_cast<long double>(image.length);
  long double       decoded = rowBytes * static_cast<long double>(image.length);
  if (image.tiled)
    decoded = std::max(decoded,
                       static_cast<long double>(image.tileWidth) * image.tileLength * image.tileDepth *
                         (image.separate ? 1 : channels) * bits / 8);
  return std::max(decoded / MostDecodedPerByte(image.compression), pixels / MostPixelsPerByte);
}

std::string
Bytes(long double n)
{
  const long double most = static_cast<long double>(std::numeric_limits<std::uint64_t>::max());
  return std::to_string(n < most ? static_cast<std::uint64_t>(std::ceil(n))
                                 : std::numeric_limits<std::uint64_t>::max());
}

// The texts of the first directory, which the toolkit's plug-in copies into the image's meta data.
std::string
TextFault(const TiffFile & tiff, const TiffDirectory & d)
{
  for (const TiffEntry & entry : d.entries)
  {
    // The plug-in measures a text up to the NUL byte TIFF text ends with, reading past a text without it.
    if (entry.type == 2 && entry.count > 0 && InTheFile(tiff, entry) &&
        tiff.Unsigned(entry.valuesAt + entry.count - 1, 1) != 0)
      return tiff.damaged + d.where + " gives tag " + std::to_string(entry.tag) +
             " a text that does not end with the NUL byte TIFF text ends with";
  }
  return std::string();
}
} // namespace

bool
BeginsAsTiff(const std::string & fileName)
{
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
  unsigned char                          head[4] = {};
  if (!file || std::fread(head, 1, 4, file.get()) != 4)
    return false;
  const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return little || big;
}

std::string
TiffFileFault(const std::string & fileName)
{
  TiffFile      tiff;
  std::uint64_t at = 0;
  if (const std::string fault = ReadHeader(fileName, tiff, at); !fault.empty())
    return fault;
  std::unordered_map<std::uint64_t, std::uint64_t> seen; // where each directory lies: its index
  long double                                      least = 0;
  for (std::uint64_t index = 0; at != 0; ++index)
  {
    if (index == MostDirectories)
      return tiff.damaged + "it holds more than " + std::to_string(MostDirectories) +
             " image directories, the most the TIFF library counts";
    if (const auto again = seen.find(at); again != seen.end())
      return tiff.damaged + "the image directory after its directory " + std::to_string(index) + " is its directory " +
             std::to_string(again->second + 1) + " (at byte " + std::to_string(at) +
             ") again, so the list of its directories never ends";
    // libtiff counts the directories it can read: one past the end of the file ends the list, and the
    // pages before it are read.
    if (index > 0 && !tiff.Has(at, tiff.big ? 8 : 2))
      break;
    seen.emplace(at, index);
    TiffDirectory d;
    d.index = index;
    d.at = at;
    d.where = Where(index, at);
    TiffImage   image;
    std::string fault = ReadDirectory(tiff, d);
    fault = fault.empty() ? LayoutFault(tiff, d, image) : fault;
    fault = fault.empty() && index == 0 ? TextFault(tiff, d) : fault;
    if (!fault.empty())
      return fault;
    const long double bytes = LeastBytes(image);
    least += bytes;
    if (least > static_cast<long double>(tiff.size))
      return tiff.damaged + d.where + " declares an image of " + image.Describe() + ", " +
             CodecName(image.compression) + ", which needs at least " + Bytes(bytes) + " bytes of image data" +
             (index == 0 ? std::string()
                         : ", and the images of its " + std::to_string(index + 1) + " directories together at least " +
                             Bytes(least)) +
             ", more than the file's " + std::to_string(tiff.size) + " bytes";
    at = d.next;
  }
  return std::string();
}
} // namespace detail
} // namespace kelvix
