// JPEG and PNG pictures checked with the libraries the toolkit's plug-ins read them with, before those
// plug-ins see them. The decoders here stop at the first fault instead of going on with grey or black
// pixels, and never print.
#include "formats/PictureFileChecks.h"
#include "common/DetailRefusal.h"
#include "formats/TiffFileChecks.h"

#include <itkJPEGImageIO.h>
#include <itkMacro.h>
#include <itkPNGImageIO.h>
#include <itkTIFFImageIO.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// libjpeg's header needs FILE declared first.
#include "itk_jpeg.h"
#include "itk_png.h"

#include <zlib.h>

namespace kelvix
{
namespace detail
{
namespace
{
std::string
CutShort(const std::string & fileName, const char * format)
{
  return "The image data of " + fileName + " end before its " + format + " image does (the file is cut short)";
}

std::string
NotThisFormat(const std::string & fileName, const char * format, const std::string & why)
{
  return fileName + " is not a " + format + " file, or it is damaged: " + why;
}

// Where a decoder stopped: in the header (the markers and segments of a JPEG file, the chunks of a PNG
// file before its image data) or in the image data; and why.
struct DecoderStop
{
  bool        inImageData = false;
  bool        cutShort = false;
  bool        notThisFormat = false;
  std::string message;  // the library's words
  std::string tooSmall; // what the picture's size needs and the file cannot hold, when that is why
};

std::string
Damaged(const std::string & fileName, const char * format, const DecoderStop & stop)
{
  const std::string damaged = fileName + " is a damaged " + format + " file: ";
  if (!stop.tooSmall.empty())
    return damaged + stop.tooSmall;
  return damaged + "its " + (stop.inImageData ? "image data are malformed (" : "header is malformed (") + stop.message +
         ")";
}

// "<bytes> bytes cannot hold the W x H pixels its header declares".
std::string
CannotHold(std::uintmax_t bytes, std::uintmax_t width, std::uintmax_t height)
{
  return std::to_string(bytes) + " bytes cannot hold the " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels its header declares";
}

struct FileCloser
{
  void
  operator()(std::FILE * file) const
  {
    std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File
OpenFile(const std::string & fileName)
{
  File file(std::fopen(fileName.c_str(), "rb"));
  if (!file)
    Refuse("Cannot open " + fileName + ": no permission to read it");
  return file;
}

std::uintmax_t
FileBytes(std::FILE * file)
{
  const long at = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  const long end = std::ftell(file);
  std::fseek(file, at, SEEK_SET);
  return end > 0 ? static_cast<std::uintmax_t>(end) : 0;
}

// ---- JPEG

// What libjpeg's callbacks reach through the decoder's client data. The jump leaves only libjpeg's
// own frames: nothing of C++ is skipped.
struct JpegDecoder
{
  jpeg_error_mgr errors;
  std::jmp_buf   jump;
  DecoderStop    stop;
};

[[noreturn]] void
StopJpeg(j_common_ptr cinfo)
{
  auto &    decoder = *static_cast<JpegDecoder *>(cinfo->client_data);
  const int code = cinfo->err->msg_code;
  decoder.stop.cutShort = code == JWRN_JPEG_EOF || code == JERR_INPUT_EOF;
  decoder.stop.notThisFormat = code == JERR_NO_SOI || code == JERR_INPUT_EMPTY;
  decoder.stop.message.assign(JMSG_LENGTH_MAX, '\0');
  (*cinfo->err->format_message)(cinfo, &decoder.stop.message[0]);
  decoder.stop.message.resize(std::strlen(decoder.stop.message.c_str()));
  std::longjmp(decoder.jump, 1);
}

// Warnings are what libjpeg says of data it goes on past with grey or wrong pixels (corrupt entropy
// data, a premature end of the file, a restart marker out of its place): each is a fault here. Three
// lose nothing: bytes it skips between two segments (some programs pad a file so), and a JFIF version
// or an Adobe colour transform it does not know. Trace messages (level 0 and above) are ignored.
void
WarnJpeg(j_common_ptr cinfo, int level)
{
  const int code = cinfo->err->msg_code;
  if (level < 0 && code != JWRN_EXTRANEOUS_DATA && code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM)
    StopJpeg(cinfo);
}

void
PrintNothing(j_common_ptr)
{}

// Decodes every scan of `file` (of `fileBytes` bytes) to its last scanline and the end-of-image
// marker, at an eighth of the picture's size: every coefficient is still entropy-decoded (the decoder
// has to find where each block ends), but hardly anything is transformed or converted. False, with
// `decoder.stop` filled, at the first fault.
bool
DecodeJpeg(std::FILE * file, std::uintmax_t fileBytes, JpegDecoder & decoder)
{
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&decoder.errors);
  decoder.errors.error_exit = &StopJpeg;
  decoder.errors.emit_message = &WarnJpeg;
  decoder.errors.output_message = &PrintNothing;
  cinfo.client_data = &decoder; // kept by jpeg_create_decompress
  if (setjmp(decoder.jump))
  {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  decoder.stop.inImageData = true;
  // Every 8 x 8 block of a Huffman-coded picture takes at least one bit of the file (the code of its
  // DC coefficient): a header that declares more blocks than the file has bits is refused before a
  // progressive picture's coefficients, which the decoder keeps whole, are allocated for it.
  std::uintmax_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c)
    blocks += std::uintmax_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
  if (!cinfo.arith_code && blocks / 8 > fileBytes)
  {
    decoder.stop.tooSmall = "its " + CannotHold(fileBytes, cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  // In libjpeg's image pool, freed with the decoder on either way out.
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                               JPOOL_IMAGE,
                                               cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components),
                                               static_cast<JDIMENSION>(cinfo.rec_outbuf_height));
  while (cinfo.output_scanline < cinfo.output_height)
    jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(cinfo.rec_outbuf_height));
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The words a JPEG file is refused with, or an empty text for a sound one.
std::string
JpegFault(const std::string & fileName)
{
  const File  file = OpenFile(fileName);
  JpegDecoder decoder;
  if (DecodeJpeg(file.get(), FileBytes(file.get()), decoder))
    return std::string();
  const DecoderStop & stop = decoder.stop;
  if (stop.cutShort)
    return CutShort(fileName, "JPEG");
  if (stop.notThisFormat)
    return NotThisFormat(fileName, "JPEG", stop.message);
  return Damaged(fileName, "JPEG", stop);
}

// The JPEG plug-in's own test of a file before it reads its header: a name ending as those it reads
// (letter case as listed), and the start of image marker.
bool
JpegPluginWouldReadTheHeader(const std::string & fileName)
{
  const auto plugin = itk::JPEGImageIO::New();
  bool       named = false;
  for (const std::string & extension : plugin->GetSupportedReadExtensions())
    named = named || (fileName.size() > extension.size() &&
                      fileName.compare(fileName.size() - extension.size(), extension.size(), extension) == 0);
  if (!named)
    return false;
  const File file(std::fopen(fileName.c_str(), "rb"));
  return file && std::fgetc(file.get()) == 0xFF && std::fgetc(file.get()) == 0xD8;
}

// ---- PNG

// What libpng's callbacks reach; as for JPEG, the jump leaves only libpng's frames.
struct PngDecoder
{
  std::FILE *                file = nullptr;
  long                       position = 8; // the bytes read, the signature's among them
  std::uintmax_t             width = 0, height = 0;
  std::uintmax_t             rowBytes = 0; // of a row as the file stores it, without its filter byte
  png_structp                png = nullptr;
  png_infop                  info = nullptr;
  std::vector<unsigned char> row;
  std::jmp_buf               jump;
  DecoderStop                stop;
};

[[noreturn]] void
StopPng(png_structp png, png_const_charp message)
{
  auto & decoder = *static_cast<PngDecoder *>(png_get_error_ptr(png));
  decoder.stop.message = message;
  std::longjmp(decoder.jump, 1);
}

// libpng warns of what it can go on without (an ancillary chunk it does not understand, a colour
// profile it knows to be wrong): none of it touches the pixels.
void
IgnorePngWarning(png_structp, png_const_charp)
{}

void
ReadPngBytes(png_structp png, png_bytep data, png_size_t length)
{
  auto & decoder = *static_cast<PngDecoder *>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, decoder.file) != length)
  {
    decoder.stop.cutShort = true;
    png_error(png, "the file ends");
  }
  decoder.position += static_cast<long>(length);
}

// Reads the chunks before the image data, which the plug-in reads without an error handler (libpng
// then ends the program); with `wholeImage`, also inflates and unfilters every row of every pass and
// reads the chunks after them. Every chunk's CRC is checked (libpng would skip an ancillary chunk
// that fails it). The plug-in's pixel transforms (palette to RGB, bytes swapped, shifts) are left
// out: they fail on no data. False, with `decoder.stop` filled, at the first fault.
bool
DecodePng(PngDecoder & decoder, bool wholeImage)
{
  decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder, &StopPng, &IgnorePngWarning);
  if (!decoder.png)
  {
    decoder.stop.message = "libpng could not start";
    return false;
  }
  if (setjmp(decoder.jump))
  {
    png_destroy_read_struct(&decoder.png, decoder.info ? &decoder.info : nullptr, nullptr);
    return false;
  }
  decoder.info = png_create_info_struct(decoder.png);
  png_set_read_fn(decoder.png, &decoder, &ReadPngBytes);
  png_set_sig_bytes(decoder.png, 8);
  png_set_crc_action(decoder.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(decoder.png, decoder.info);
  decoder.stop.inImageData = true;
  decoder.width = png_get_image_width(decoder.png, decoder.info);
  decoder.height = png_get_image_height(decoder.png, decoder.info);
  decoder.rowBytes = png_get_rowbytes(decoder.png, decoder.info);
  if (wholeImage)
  {
    const int passes = png_set_interlace_handling(decoder.png);
    png_read_update_info(decoder.png, decoder.info);
    decoder.row.resize(png_get_rowbytes(decoder.png, decoder.info));
    const png_uint_32 height = png_get_image_height(decoder.png, decoder.info);
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(decoder.png, decoder.row.data(), nullptr);
    png_read_end(decoder.png, nullptr);
  }
  png_destroy_read_struct(&decoder.png, &decoder.info, nullptr);
  return true;
}

std::uint32_t
BigEndian32(const unsigned char * p)
{
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// A chunk's type as libpng names it: its letters, any other byte as [hex].
std::string
ChunkTypeText(const unsigned char * type)
{
  static const char hex[] = "0123456789abcdef";
  std::string       text;
  for (int i = 0; i < 4; ++i)
    if (std::isalpha(type[i]))
      text += static_cast<char>(type[i]);
    else
      text += std::string("[") + hex[type[i] >> 4] + hex[type[i] & 15] + "]";
  return text;
}

// The chunk that holds byte `position - 1` of the file (libpng's last read), found by walking the
// chunks from the signature on: its offset and its type as libpng names it. The last chunk whose header
// is whole when the walk runs past the end of the file.
struct ChunkPlace
{
  long        offset = 8;
  std::string type;
};

ChunkPlace
ChunkHolding(std::FILE * file, long position)
{
  ChunkPlace place;
  for (long at = 8;;)
  {
    unsigned char head[8];
    if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) != sizeof head)
      return place;
    place = { at, ChunkTypeText(head + 4) };
    const long end = at + 12 + static_cast<long>(BigEndian32(head));
    if (position <= end || end <= at)
      return place;
    at = end;
  }
}

// "<colour type> (<its name>)" for the colour types PNG has.
std::string
ColourType(unsigned type)
{
  static const char * const names[] = { "grey", "", "RGB", "palette", "grey and alpha", "", "RGBA" };
  return "colour type " + std::to_string(type) +
         (type < 7 && *names[type] ? std::string(" (") + names[type] + ")" : "");
}

// What libpng's check of the header chunk finds wrong with its values ("Invalid IHDR data", after
// warnings it prints nowhere), as the header chunk of `file` gives them; empty when nothing is.
std::string
HeaderChunkFault(std::FILE * file)
{
  unsigned char ihdr[25];
  if (std::fseek(file, 8, SEEK_SET) != 0 || std::fread(ihdr, 1, sizeof ihdr, file) != sizeof ihdr ||
      std::memcmp(ihdr + 4, "IHDR", 4) != 0)
    return std::string();
  const std::string   gives = "its header chunk (IHDR) gives ";
  const std::uint32_t size[2] = { BigEndian32(ihdr + 8), BigEndian32(ihdr + 12) };
  const char *        axis[2] = { "width", "height" };
  const std::uint32_t most[2] = { PNG_USER_WIDTH_MAX, PNG_USER_HEIGHT_MAX };
  for (int i = 0; i < 2; ++i)
  {
    if (size[i] == 0)
      return gives + "a " + axis[i] + " of 0 pixels";
    if (size[i] > most[i])
      return gives + "a " + axis[i] + " of " + std::to_string(size[i]) + " pixels, more than the " +
             std::to_string(most[i]) + " a PNG reader takes";
  }
  const unsigned depth = ihdr[16], colour = ihdr[17];
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
    return gives + "bit depth " + std::to_string(depth) + ", which PNG does not have";
  if (colour != 0 && colour != 2 && colour != 3 && colour != 4 && colour != 6)
    return gives + ColourType(colour) + ", which PNG does not have";
  if ((colour == 3 && depth > 8) || ((colour == 2 || colour == 4 || colour == 6) && depth < 8))
    return gives + "bit depth " + std::to_string(depth) + ", which " + ColourType(colour) + " does not have";
  if (ihdr[18] != 0)
    return gives + "the compression method " + std::to_string(ihdr[18]) + ", where PNG has 0";
  if (ihdr[19] != 0)
    return gives + "the filter method " + std::to_string(ihdr[19]) + ", where PNG has 0";
  if (ihdr[20] > 1)
    return gives + "the interlace method " + std::to_string(ihdr[20]) + ", where PNG has 0 and 1";
  return std::string();
}

// Where libpng stopped and why, in plain words: after "<path> is a damaged PNG file: ".
std::string
PngStopInWords(std::FILE * file, const PngDecoder & decoder)
{
  const std::string & message = decoder.stop.message;
  const ChunkPlace    chunk = ChunkHolding(file, decoder.position);
  const std::string   at = " at byte " + std::to_string(chunk.offset);
  // libpng names the chunk it reads before its words: "IDAT: invalid block type".
  const std::size_t colon = message.find(": ");
  const std::string words = colon == std::string::npos ? message : message.substr(colon + 2);
  if (message == "Invalid IHDR data")
  {
    const std::string fault = HeaderChunkFault(file);
    if (!fault.empty())
      return fault;
  }
  if (words == "invalid chunk type")
    return "its chunk" + at + " has no chunk type: its type bytes " + chunk.type + " are not four letters";
  if (words == "unknown critical chunk" || words == "unhandled critical chunk")
    return "its chunk " + chunk.type + at + " is one a reader must know to read the picture, and none knows it";
  if (words == "chunk data is too large")
    return "its chunk " + chunk.type + at + " declares more data than a PNG reader takes";
  if (message == "Not enough image data")
    return "its image data hold fewer rows than the " + std::to_string(decoder.height) + " its header declares";
  if (message == "Missing IHDR before IDAT")
    return "its image data come before its header chunk (IHDR)";
  if (message == "Missing PLTE before IDAT")
    return "its image data come before its palette chunk (PLTE), which a palette picture needs";
  // Anything libpng says of the image data once it inflates them is a fault of the compressed stream.
  if (decoder.stop.inImageData && chunk.type == "IDAT")
    return "its compressed image data are corrupt in its IDAT chunk" + at;
  return "its " + chunk.type + " chunk" + at + " is malformed (" + words + ")";
}

// The chunks from `start` (the first image data chunk) to IEND, walked without inflating anything:
// each one whole, and its CRC right. A file cut short or a byte changed is found this way at the
// cost of reading the file; the rare fault that leaves the CRCs right (data that are no deflate
// stream) stops the plug-in's read, which has an error handler there. False, with `decoder.stop`
// filled, at the first fault.
bool
WalkPngChunks(long start, PngDecoder & decoder)
{
  std::FILE *                file = decoder.file;
  DecoderStop &              stop = decoder.stop;
  std::uintmax_t             imageDataBytes = 0;
  std::vector<unsigned char> block(1 << 16);
  if (std::fseek(file, start, SEEK_SET) != 0)
    return stop.cutShort = true, false;
  for (;;)
  {
    unsigned char head[8];
    if (std::fread(head, 1, sizeof head, file) != sizeof head)
      return stop.cutShort = true, false;
    uLong crc = crc32(0, head + 4, 4);
    if (std::memcmp(head + 4, "IDAT", 4) == 0)
      imageDataBytes += BigEndian32(head);
    for (std::uint32_t left = BigEndian32(head); left > 0;)
    {
      const auto n = static_cast<uInt>(std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size())));
      if (std::fread(block.data(), 1, n, file) != n)
        return stop.cutShort = true, false;
      crc = crc32(crc, block.data(), n);
      left -= n;
    }
    unsigned char stored[4];
    if (std::fread(stored, 1, sizeof stored, file) != sizeof stored)
      return stop.cutShort = true, false;
    if (BigEndian32(stored) != crc)
    {
      stop.message = ChunkTypeText(head + 4) + ": CRC error";
      return false;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0)
      break;
  }
  // Deflate packs at most 1032 bytes into one (a 258-byte match in two one-bit codes): image data
  // below that share of the rows cannot hold them, and are refused before the plug-in allocates the
  // picture.
  if (imageDataBytes * 1032 < decoder.height * decoder.rowBytes)
  {
    stop.tooSmall = "its image data of " + CannotHold(imageDataBytes, decoder.width, decoder.height);
    return false;
  }
  return true;
}

// The words a PNG file is refused with, or an empty text for a sound one: its header chunks decoded
// and the chunks after them walked, or with `wholeImage` every chunk decoded.
std::string
PngFault(const std::string & fileName, bool wholeImage)
{
  const File    file = OpenFile(fileName);
  unsigned char signature[8] = {};
  const auto    read = std::fread(signature, 1, sizeof signature, file.get());
  if (png_sig_cmp(signature, 0, read) != 0)
    return NotThisFormat(fileName, "PNG", "it does not begin with the PNG signature");
  if (read < sizeof signature)
    return CutShort(fileName, "PNG");
  PngDecoder decoder;
  decoder.file = file.get();
  // libpng has read the first image data chunk's length and type when it has read the header.
  const bool sound = DecodePng(decoder, wholeImage) && (wholeImage || WalkPngChunks(decoder.position - 8, decoder));
  if (sound)
    return std::string();
  const DecoderStop & stop = decoder.stop;
  if (stop.cutShort)
    return CutShort(fileName, "PNG");
  // libpng names the chunk first: "IDAT: CRC error".
  const std::string   crc = ": CRC error";
  const std::string & message = stop.message;
  if (message.size() > crc.size() && message.compare(message.size() - crc.size(), crc.size(), crc) == 0)
    return fileName + " is a damaged PNG file: its " + message.substr(0, message.size() - crc.size()) +
           " chunk fails its CRC check";
  if (!stop.tooSmall.empty())
    return Damaged(fileName, "PNG", stop);
  return fileName + " is a damaged PNG file: " + PngStopInWords(file.get(), decoder);
}

void
RefuseIfFaulty(const std::string & fault)
{
  if (!fault.empty())
    Refuse(fault);
}
} // namespace

PictureFileCheck::PictureFileCheck(const std::string & fileName)
    : m_FileName(fileName)
{}

void
PictureFileCheck::BeforeTheRegistryAsks()
{
  if (m_Checked)
    return;
  if (JpegPluginWouldReadTheHeader(m_FileName))
    RefuseIfFaulty(JpegFault(m_FileName));
  else if (BeginsAsTiff(m_FileName)) // the TIFF plug-in opens any such file, whatever its name
    RefuseIfFaulty(TiffFileFault(m_FileName));
  else
    return;
  m_Checked = true;
}

void
PictureFileCheck::BeforeThePluginReads(const itk::ImageIOBase & plugin)
{
  if (m_Checked)
    return;
  if (dynamic_cast<const itk::JPEGImageIO *>(&plugin))
    RefuseIfFaulty(JpegFault(m_FileName));
  else if (dynamic_cast<const itk::PNGImageIO *>(&plugin))
    RefuseIfFaulty(PngFault(m_FileName, false));
  else if (dynamic_cast<const itk::TIFFImageIO *>(&plugin))
    RefuseIfFaulty(TiffFileFault(m_FileName));
  else
    return;
  m_Checked = true;
}

std::string
PictureReadFailure(const std::string & fileName, const itk::ImageIOBase & plugin)
{
  if (dynamic_cast<const itk::JPEGImageIO *>(&plugin))
    return JpegFault(fileName);
  if (dynamic_cast<const itk::PNGImageIO *>(&plugin))
    return PngFault(fileName, true);
  if (dynamic_cast<const itk::TIFFImageIO *>(&plugin))
    return TiffFileFault(fileName);
  return std::string();
}
} // namespace detail
} // namespace kelvix
