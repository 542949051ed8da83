// The frames of compressed DICOM pixel data, told apart and held against the DICOM header (see
// DICOMFrames.h).
#include "dicom/DICOMFrames.h"

#include "dicom/DICOMHeaderCheck.h"
#include "formats/itkKelvixRefusal.h"

#include <gdcmTag.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace itk
{
namespace DICOMFrames
{
namespace
{
const gdcm::Tag kPixelData(0x7fe0, 0x0010);
const gdcm::Tag kRows(0x0028, 0x0010);
const gdcm::Tag kColumns(0x0028, 0x0011);
const gdcm::Tag kSamples(0x0028, 0x0002);
const gdcm::Tag kFrames(0x0028, 0x0008);
const gdcm::Tag kBitsAllocated(0x0028, 0x0100);
const gdcm::Tag kBitsStored(0x0028, 0x0101);
const gdcm::Tag kPhotometric(0x0028, 0x0004);
const gdcm::Tag kRepresentation(0x0028, 0x0103);

// A JP2 file begins with its signature box.
constexpr unsigned char kJP2Signature[12] = { 0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A };

// How a codec's stream is named, and how it begins.
const char *
StreamName(Codec codec)
{
  switch (codec)
  {
    case Codec::JPEG:
      return "JPEG";
    case Codec::JPEGLS:
      return "JPEG-LS";
    case Codec::JPEG2000:
      return "JPEG 2000";
    case Codec::RLE:
      return "RLE";
    case Codec::None:
      break;
  }
  return "compressed";
}

// Whether `bytes` begin a stream of `codec`; RLE frames begin with no mark.
bool
BeginsAStream(Codec codec, const unsigned char * bytes, std::size_t have)
{
  switch (codec)
  {
    case Codec::JPEG:
    case Codec::JPEGLS:
      return have >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    case Codec::JPEG2000:
      return (have >= 2 && bytes[0] == 0xFF && bytes[1] == 0x4F) ||
             (have >= sizeof kJP2Signature && std::equal(kJP2Signature, kJP2Signature + sizeof kJP2Signature, bytes));
    case Codec::RLE:
    case Codec::None:
      break;
  }
  return false;
}

// A byte in two upper-case hexadecimal digits: "D8".
std::string
HexByte(unsigned value)
{
  const char * digits = "0123456789ABCDEF";
  return std::string{ digits[(value >> 4) & 0xFu], digits[value & 0xFu] };
}

// "FF D8", or "nothing".
std::string
FirstTwo(const unsigned char * bytes, std::size_t have)
{
  if (have < 2)
    return "nothing";
  return HexByte(bytes[0]) + " " + HexByte(bytes[1]);
}

std::string
Label(const gdcm::Tag & tag)
{
  return DICOMHeader::Label(tag);
}

std::string
PixelDataOf(const std::string & fileName)
{
  return "The " + Label(kPixelData) + " of " + fileName;
}

std::string
Count(std::uintmax_t n, const char * one, const char * many)
{
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The offsets a Basic Offset Table gives, each from the first byte of the first fragment's item.
std::vector<std::uint32_t>
Offsets(const std::string & fileName, const std::string & table)
{
  if (table.size() % 4 != 0)
    Refuse("The Basic Offset Table of the " + Label(kPixelData) + " of " + fileName + " holds " +
           std::to_string(table.size()) + " bytes, not a whole number of offsets of 4 bytes");
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < table.size(); i += 4)
  {
    std::uint32_t value = 0;
    for (unsigned k = 0; k < 4; ++k)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(table[i + k])) << (8 * k);
    offsets.push_back(value);
  }
  return offsets;
}

// The frames a Basic Offset Table gives: each offset must begin a fragment, in order.
std::vector<Frame>
FramesOfTheTable(const std::string &       fileName,
                 const std::vector<Item> & items,
                 const std::string &       table,
                 std::uintmax_t            frames)
{
  const std::size_t                fragments = items.size() - 1;
  const std::vector<std::uint32_t> offsets = Offsets(fileName, table);
  const std::string                tableOf = "The Basic Offset Table of the " + Label(kPixelData) + " of " + fileName;
  if (offsets.size() != frames)
    Refuse(tableOf + " gives " + Count(offsets.size(), "offset", "offsets") + ", and its " + Label(kFrames) + " " +
           std::to_string(frames));
  std::vector<Frame> result;
  std::uintmax_t     at = 0; // where the item of fragment k begins
  std::size_t        k = 0;
  for (std::size_t f = 0; f < offsets.size(); ++f)
  {
    while (k < fragments && at < offsets[f])
    {
      at += 8 + std::uintmax_t{ items[k + 1].length };
      ++k;
    }
    if (k == fragments || at != offsets[f] || (f > 0 && k == result.back().first))
      Refuse(tableOf + " gives frame " + std::to_string(f + 1) + " the offset " + std::to_string(offsets[f]) +
             ", where no fragment of a frame of its own begins");
    if (f > 0)
      result.back().count = k - result.back().first;
    result.push_back({ k, 0 });
  }
  result.back().count = fragments - result.back().first;
  return result;
}

// Precision, as a JPEG or JPEG 2000 stream gives it, that GDCM decodes to the samples of the DICOM
// header: [low, high], empty when low > high.
struct Precisions
{
  unsigned low = 1, high = 0;
};

// What each process of the JPEG family allows. GDCM gives the sample size of a stream's own precision
// (one byte up to 8 bits, two up to 16), takes the stored bits from it, and asserts on a lossless or
// JPEG-LS precision below the bits stored, or below 8 bits; a DCT process holds 8 bits (in 8 bits
// allocated) or 12 (in 16). GDCM's JPEG 2000 codec takes the stream's precision for the bits stored,
// and its clean-up of the bits above them asserts on 32-bit samples: a 32-bit stream holds all 32.
Precisions
PrecisionsOf(Codec codec, unsigned marker, const Declared & declared)
{
  const unsigned allocated = declared.bitsAllocated, stored = declared.bitsStored;
  const bool     dct = codec == Codec::JPEG && marker != 0xC3;
  if (dct)
  {
    const unsigned p = allocated == 8 ? 8 : allocated == 16 ? 12 : 0;
    return p != 0 && stored <= p ? Precisions{ p, p } : Precisions{};
  }
  if (codec == Codec::JPEG2000)
  {
    if (allocated == 8)
      return { 8, 8 };
    if (allocated == 16)
      return { 9, 16 };
    return { 32, 32 };
  }
  // Lossless JPEG and JPEG-LS: at least the bits stored, of the sample size allocated.
  if (allocated != 8 && allocated != 16)
    return {};
  return { std::max(stored, allocated == 16 ? 9u : 8u), allocated };
}

std::string
Shown(const Precisions & p, const char * stream)
{
  if (p.low > p.high)
    return std::string("no precision a ") + stream + " stream holds";
  return p.low == p.high ? std::to_string(p.low) : std::to_string(p.low) + " to " + std::to_string(p.high);
}

// "The JPEG stream of frame 1 of <file>".
std::string
StreamOf(Codec codec, unsigned frame, const std::string & fileName)
{
  return std::string("The ") + StreamName(codec) + " stream of frame " + std::to_string(frame) + " of " + fileName;
}

void
CheckSize(const std::string & which,
          std::uintmax_t      columns,
          std::uintmax_t      rows,
          std::uintmax_t      components,
          const Declared &    declared)
{
  if (columns != declared.columns || rows != declared.rows || components != declared.samples)
    Refuse(which + " holds " + std::to_string(columns) + " x " + std::to_string(rows) + " pixels (columns x rows) of " +
           Count(components, "component", "components") + ", and its " + Label(kColumns) + ", " + Label(kRows) +
           " and " + Label(kSamples) + " give " + std::to_string(declared.columns) + " x " +
           std::to_string(declared.rows) + " of " + std::to_string(declared.samples));
}

void
CheckPrecision(const std::string & which,
               const std::string & component,
               unsigned            precision,
               const Precisions &  allowed,
               const char *        stream,
               const Declared &    declared)
{
  if (precision >= allowed.low && precision <= allowed.high)
    return;
  Refuse(which + (component.empty() ? " has" : " gives " + component) + " a precision of " + std::to_string(precision) +
         " bits, and its " + Label(kBitsAllocated) + " " + std::to_string(declared.bitsAllocated) + " and " +
         Label(kBitsStored) + " " + std::to_string(declared.bitsStored) + " call for " + Shown(allowed, stream));
}

// The processes (start-of-frame markers) of the JPEG family, and those each syntax allows.
std::string
ProcessName(unsigned marker)
{
  switch (marker)
  {
    case 0xC0:
      return "baseline (SOF0)";
    case 0xC1:
      return "extended sequential (SOF1)";
    case 0xC2:
      return "progressive (SOF2)";
    case 0xC3:
      return "lossless (SOF3)";
    case 0xF7:
      return "JPEG-LS (SOF55)";
    default:
      break;
  }
  return "of the process of SOF" + std::to_string(marker - 0xC0);
}


// The compressed transfer syntaxes GDCM decodes, each once: its codec and, for the JPEG family, the
// processes (start-of-frame markers) its streams may be of.
struct Syntax
{
  const char *          uid;
  Codec                 codec;
  std::vector<unsigned> processes; // none: any of its codec's
  const char *          allows;    // the processes, as a refusal names them
};
const Syntax kSyntaxes[] = {
  { "1.2.840.10008.1.2.4.50", Codec::JPEG, { 0xC0 }, "baseline (SOF0) streams only" },
  { "1.2.840.10008.1.2.4.51",
    Codec::JPEG,
    { 0xC0, 0xC1 },
    "baseline and extended sequential (SOF0, SOF1) streams only" },
  { "1.2.840.10008.1.2.4.52",
    Codec::JPEG,
    { 0xC0, 0xC1 },
    "baseline and extended sequential (SOF0, SOF1) streams only" },
  { "1.2.840.10008.1.2.4.53",
    Codec::JPEG,
    { 0xC0, 0xC1, 0xC2 },
    "sequential and progressive (SOF0 to SOF2) streams only" },
  { "1.2.840.10008.1.2.4.55",
    Codec::JPEG,
    { 0xC0, 0xC1, 0xC2 },
    "sequential and progressive (SOF0 to SOF2) streams only" },
  { "1.2.840.10008.1.2.4.57", Codec::JPEG, { 0xC3 }, "lossless (SOF3) streams only" },
  { "1.2.840.10008.1.2.4.70", Codec::JPEG, { 0xC3 }, "lossless (SOF3) streams only" },
  { "1.2.840.10008.1.2.4.80", Codec::JPEGLS, { 0xF7 }, "JPEG-LS (SOF55) streams only" },
  { "1.2.840.10008.1.2.4.81", Codec::JPEGLS, { 0xF7 }, "JPEG-LS (SOF55) streams only" },
  { "1.2.840.10008.1.2.4.90", Codec::JPEG2000, {}, "" },
  { "1.2.840.10008.1.2.4.91", Codec::JPEG2000, {}, "" },
  { "1.2.840.10008.1.2.5", Codec::RLE, {}, "" },
};

// The syntax of a Transfer Syntax UID (trailing blanks and NULs as a file may hold them); none for one
// of uncompressed pixel data, or one GDCM does not decode.
const Syntax *
SyntaxOf(const std::string & transferSyntax)
{
  std::string uid = transferSyntax;
  while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
    uid.pop_back();
  for (const Syntax & syntax : kSyntaxes)
    if (uid == syntax.uid)
      return &syntax;
  return nullptr;
}

// Whether the marker segment at `at` gives a length of at least `length` bytes and its data begin with
// the `n` bytes of `identifier`.
bool
SegmentBegins(FrameBytes & bytes, std::size_t at, std::size_t length, const char * identifier, std::size_t n)
{
  if (bytes.BigEndian(at + 2, 2) < length)
    return false;
  for (std::size_t k = 0; k < n; ++k)
    if (bytes.At(at + 4 + k) != static_cast<unsigned char>(identifier[k]))
      return false;
  return true;
}

// What a JPEG or JPEG-LS header has said by the time its image data begins.
struct JPEGHeader
{
  bool        frameHeader = false;
  unsigned    components = 0;
  bool        jfif = false;  // a JFIF marker, which makes libjpeg take three components for YCbCr
  std::size_t adobe = 0;     // where the last Adobe marker begins, whose transform libjpeg keeps; 0: none
  unsigned    transform = 0; // its colour transform
};

// The frame header (start of frame `marker`) at byte `at`, held against the transfer syntax and the
// DICOM header.
void
CheckFrameHeader(const std::string & which,
                 Codec               codec,
                 FrameBytes &        bytes,
                 std::size_t         at,
                 unsigned            marker,
                 const Declared &    declared,
                 JPEGHeader &        header)
{
  if (at + 10 > bytes.Size())
    Refuse(which + " ends inside its frame header");
  const Syntax * syntax = SyntaxOf(declared.transferSyntax);
  if (syntax && !syntax->processes.empty() &&
      std::find(syntax->processes.begin(), syntax->processes.end(), marker) == syntax->processes.end())
    Refuse(which + " is " + ProcessName(marker) + ", and its transfer syntax (" + declared.transferSyntax +
           ") allows " + syntax->allows);
  header.components = bytes.At(at + 9);
  CheckSize(which, bytes.BigEndian(at + 7, 2), bytes.BigEndian(at + 5, 2), header.components, declared);
  CheckPrecision(which,
                 std::string(),
                 bytes.At(at + 4),
                 PrecisionsOf(codec, marker, declared),
                 codec == Codec::JPEGLS ? "JPEG-LS" : "JPEG",
                 declared);
  // GDCM converts the YCbCr of a DCT stream to RGB at 8 bits only: at 12 it hands on Y, Cb and Cr as
  // red, green and blue.
  const bool dct = codec == Codec::JPEG && marker != 0xC3 && marker != 0xF7;
  if (dct && header.components == 3 && bytes.At(at + 4) == 12 && declared.photometric.compare(0, 3, "YBR") == 0)
    Refuse(which + " holds colour of 12 bits in YCbCr (its " + Label(kPhotometric) + " \"" + declared.photometric +
           "\"), which the DICOM library (GDCM) hands on without converting it to RGB");
  header.frameHeader = true;
}

// libjpeg reads a JFIF marker (APP0) and an Adobe marker (APP14) by the first 14 and 12 bytes of their
// data; CharLS reads neither. The segment at `at` is whole.
void
NoteApplicationMarker(const std::string & which,
                      FrameBytes &        bytes,
                      std::size_t         at,
                      unsigned            marker,
                      JPEGHeader &        header)
{
  if (marker == 0xE0 && SegmentBegins(bytes, at, 16, "JFIF", 5))
  {
    header.jfif = true;
    const unsigned major = bytes.At(at + 9);
    const unsigned minor = bytes.At(at + 10);
    if (major != 1)
      Refuse(which + " gives JFIF version " + std::to_string(major) + (minor < 10 ? ".0" : ".") +
             std::to_string(minor) + " in its APP0 marker segment at byte " + std::to_string(at) +
             ": the DICOM library (GDCM) stops on any JFIF version but 1.x (the stream is damaged)");
  }
  if (marker == 0xEE && SegmentBegins(bytes, at, 14, "Adobe", 5))
  {
    header.adobe = at;
    header.transform = bytes.At(at + 15);
  }
}

// Layouts the decoders read wrong or stop on, known once the image data begins (start of scan `at`).
void
CheckFirstScan(const std::string & which,
               Codec               codec,
               FrameBytes &        bytes,
               std::size_t         at,
               const Declared &    declared,
               const JPEGHeader &  header)
{
  // GDCM's JPEG-LS codec reads the colours of a frame whose scans hold one component each (JPEG-LS
  // without interleave) right in an image of one frame, and wrong in an image of several.
  if (codec == Codec::JPEGLS && header.components == 3 && declared.frames > 1 && at + 5 <= bytes.Size() &&
      bytes.At(at + 4) == 1)
    Refuse(which +
           " holds its three colour components in scans of their own (JPEG-LS without interleave), "
           "which the DICOM library (GDCM) reads wrong in an image of several frames (its " +
           Label(kFrames) + " " + std::to_string(declared.frames) + ")");
  // libjpeg takes three components for RGB under an Adobe transform of 0 and for YCbCr under 1, and
  // warns of any other, unless a JFIF marker says YCbCr.
  if (codec == Codec::JPEG && header.components == 3 && !header.jfif && header.adobe != 0 && header.transform > 1)
    Refuse(which + " gives the Adobe colour transform " + std::to_string(header.transform) +
           " in its APP14 marker segment at byte " + std::to_string(header.adobe) +
           " and has no JFIF marker: the DICOM library (GDCM) stops on any transform of three components "
           "but 0 (RGB) and 1 (YCbCr) (the stream is damaged)");
}

// A JPEG or JPEG-LS frame header, read through the marker segments of the stream's header up to its
// image data (its first scan). GDCM asserts on every warning libjpeg gives while it reads that header,
// but the one on a lossless precision above its codec's, on which it takes its codec of that precision:
// so a byte between two marker segments that begins none is refused, FF 00 among them (libjpeg passes
// over it as a zero stuffed into image data), and, in a JPEG stream, a JFIF marker of a version other
// than 1.x and an Adobe marker whose colour transform of three components libjpeg does not know.
void
CheckJPEG(const std::string & which, Codec codec, FrameBytes & bytes, const Declared & declared)
{
  JPEGHeader  header;
  std::size_t at = 2; // after the start of image
  for (;;)
  {
    if (at + 2 > bytes.Size() || (header.frameHeader && bytes.At(at + 1) == 0xD9))
      Refuse(which + (header.frameHeader ? " ends before its image data (it is cut short)"
                                         : " has no frame header before its image data"));
    if (bytes.At(at) != 0xFF)
    {
      std::size_t stray = 0;
      while (at + stray < bytes.Size() && bytes.At(at + stray) != 0xFF)
        ++stray;
      Refuse(which + " holds " + Count(stray, "byte", "bytes") + (stray == 1 ? " that begins" : " that begin") +
             " no marker segment at byte " + std::to_string(at) +
             " of its header, which the DICOM library (GDCM) stops on (the stream is damaged)");
    }
    const unsigned marker = bytes.At(at + 1);
    if (marker == 0xFF) // a fill byte
      ++at;
    else if (marker == 0x00)
      Refuse(which +
             " holds the bytes FF 00 (a zero stuffed after FF, as in image data) that begin no marker "
             "segment at byte " +
             std::to_string(at) + " of its header, which the DICOM library (GDCM) stops on (the stream is damaged)");
    else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) // markers without a segment
      at += 2;
    else if (marker == 0xDA || marker == 0xD9) // the image data, or the end
    {
      if (!header.frameHeader)
        Refuse(which + " has no frame header before its image data");
      if (marker == 0xDA)
        CheckFirstScan(which, codec, bytes, at, declared, header);
      return;
    }
    else
    {
      if (at + 4 > bytes.Size())
        Refuse(which + (header.frameHeader ? " ends before its image data (it is cut short)"
                                           : " has no frame header before its image data"));
      const std::size_t length = bytes.BigEndian(at + 2, 2);
      // A length counts its own two bytes. libjpeg passes over an application or comment segment of a
      // length below 2 as one of its length alone; every other reader of a segment stops on it.
      const bool skipped = codec == Codec::JPEG && ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE);
      if (length < 2 && !skipped)
        Refuse(which + " has a marker segment (FF " + HexByte(marker) + ") at byte " + std::to_string(at) +
               " whose length is " + std::to_string(length) +
               ", less than the 2 bytes of the length itself (the stream is damaged)");
      const bool sof =
        (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xF7;
      if (sof && !header.frameHeader)
        CheckFrameHeader(which, codec, bytes, at, marker, declared, header);
      if (at + 2 + length > bytes.Size())
        Refuse(which + " has a marker segment (FF " + HexByte(marker) + ") of " + std::to_string(length) +
               " bytes that runs past the end of its " + std::to_string(bytes.Size()) +
               " bytes (it is cut short, or damaged)");
      if (codec == Codec::JPEG)
        NoteApplicationMarker(which, bytes, at, marker, header);
      at += 2 + std::max<std::size_t>(length, 2);
    }
  }
}

// A JPEG 2000 code stream's image and tile size (SIZ), after the boxes of a JP2 file when it is one.
void
CheckJPEG2000(const std::string & which, FrameBytes & bytes, const Declared & declared)
{
  std::size_t at = 0;
  if (bytes.Size() >= sizeof kJP2Signature && bytes.At(0) == 0 && bytes.At(4) == 0x6A)
  {
    // Boxes: a length (1: a 64-bit length follows; 0: to the end) and a type, up to the code stream.
    for (bool found = false; !found;)
    {
      if (at + 8 > bytes.Size())
        Refuse(which + " holds no code stream (a JP2 file without its \"jp2c\" box)");
      std::uint64_t  length = bytes.BigEndian(at, 4);
      const unsigned header = length == 1 ? 16 : 8;
      if (length == 1)
      {
        if (at + 16 > bytes.Size())
          Refuse(which + " ends inside a box of its JP2 file");
        length = std::uint64_t{ bytes.BigEndian(at + 8, 4) } << 32 | bytes.BigEndian(at + 12, 4);
      }
      found = bytes.BigEndian(at + 4, 4) == 0x6A703263; // "jp2c"
      if (found)
        at += header;
      else if (length < header || length > bytes.Size() - at)
        Refuse(which + " holds no code stream (a JP2 file without its \"jp2c\" box)");
      else
        at += static_cast<std::size_t>(length);
    }
  }
  // SOC, then SIZ: its length, capabilities, the image's and the tiles' sizes and offsets, the
  // components and, for each, its precision and subsampling.
  if (at + 42 > bytes.Size() || bytes.BigEndian(at, 2) != 0xFF4F || bytes.BigEndian(at + 2, 2) != 0xFF51)
    Refuse(which + " has no image and tile size (SIZ) after its start");
  const std::uint32_t columns = bytes.BigEndian(at + 8, 4), rows = bytes.BigEndian(at + 12, 4);
  const std::uint32_t left = bytes.BigEndian(at + 16, 4), top = bytes.BigEndian(at + 20, 4);
  const unsigned      components = bytes.BigEndian(at + 40, 2);
  if (left > columns || top > rows || bytes.BigEndian(at + 4, 2) != 38 + 3 * components ||
      at + 42 + 3 * std::size_t{ components } > bytes.Size())
    Refuse(which + " has a damaged image and tile size (SIZ)");
  CheckSize(which, columns - left, rows - top, components, declared);
  const Precisions allowed = PrecisionsOf(Codec::JPEG2000, 0, declared);
  for (unsigned c = 0; c < components; ++c)
  {
    const std::size_t component = at + 42 + 3 * std::size_t{ c };
    const std::string named = "its component " + std::to_string(c + 1);
    CheckPrecision(which, named, (bytes.At(component) & 0x7F) + 1, allowed, "JPEG 2000", declared);
    // GDCM takes a stream's precision for the bits stored, and inverts unsigned MONOCHROME1 values over it:
    // 12-bit values in a stream of 16 would read as 65535 less them, not 4095. Signed ones it inverts as
    // -1 - v whatever the precision, but stops on them at 12 bits.
    const unsigned precision = (bytes.At(component) & 0x7F) + 1u;
    if (declared.photometric == "MONOCHROME1" && !declared.isSigned && precision != declared.bitsStored)
      Refuse(which + " gives " + named + " a precision of " + std::to_string(precision) + " bits, and its " +
             Label(kPhotometric) + " \"MONOCHROME1\" and " + Label(kBitsStored) + " " +
             std::to_string(declared.bitsStored) + " call for " + std::to_string(declared.bitsStored) +
             ": the DICOM library (GDCM) would invert its values over " + std::to_string(precision) + " bits");
    if (declared.photometric == "MONOCHROME1" && declared.isSigned && declared.bitsAllocated == 16 && precision == 12)
      Refuse(which + " gives " + named +
             " a precision of 12 bits, which the DICOM library (GDCM) takes for the "
             "bits stored of its signed samples under the " +
             Label(kPhotometric) + " \"MONOCHROME1\", and stops on inverting signed samples of 12 bits stored");
    // OpenJPEG, GDCM's JPEG 2000 decoder, stops on a precision above 31 bits, which JPEG 2000 allows and
    // GDCM's own encoder writes for 32-bit samples.
    if (precision > 31)
      Refuse(which + " gives " + named + " a precision of " + std::to_string(precision) +
             " bits: the DICOM library (GDCM) decodes JPEG 2000 samples of no more than 31 bits (its decoder, "
             "OpenJPEG, stops on more)");
    // The top bit of a component's precision says its samples are signed; GDCM shifts signed samples by
    // half their range into the unsigned ones of an unsigned header (and reads unsigned samples under a
    // signed header as their bits, as pydicom does).
    if ((bytes.At(component) & 0x80) != 0 && !declared.isSigned)
      Refuse(which + " gives " + named + " signed samples, and its " + Label(kRepresentation) +
             " 0 calls for unsigned ones");
    if (bytes.At(component + 1) != 1 || bytes.At(component + 2) != 1)
      Refuse(which + " subsamples " + named + " (" + std::to_string(bytes.At(component + 1)) + " x " +
             std::to_string(bytes.At(component + 2)) + "), where a DICOM image holds every sample of every pixel");
  }
}

// An RLE frame's header: the number of its segments (one for each byte of each sample, most significant
// first), and where each begins. GDCM divides by the number, and reads a frame of another number wrong.
void
CheckRLE(const std::string & fileName, unsigned frame, FrameBytes & bytes, const Declared & declared)
{
  const std::string which = "The RLE header of frame " + std::to_string(frame) + " of " + fileName;
  if (bytes.Size() < 64)
    Refuse("The RLE data of frame " + std::to_string(frame) + " of " + fileName + " hold " +
           std::to_string(bytes.Size()) + " bytes, fewer than the 64 of an RLE header");
  const std::uint32_t segments = bytes.LittleEndian32(0);
  const unsigned      wanted = declared.samples * (declared.bitsAllocated / 8);
  if (segments != wanted)
    Refuse(which + " gives " + Count(segments, "segment", "segments") + ", and its " + Label(kSamples) + " " +
           std::to_string(declared.samples) + " and " + Label(kBitsAllocated) + " " +
           std::to_string(declared.bitsAllocated) + " call for " + std::to_string(wanted) +
           " (one for each byte of each sample)");
  std::uint32_t before = 0;
  for (std::uint32_t s = 0; s < segments; ++s)
  {
    const std::uint32_t offset = bytes.LittleEndian32(4 + 4 * s);
    const std::string   gives =
      which + " gives its segment " + std::to_string(s + 1) + " the offset " + std::to_string(offset);
    if (s == 0 && offset != 64)
      Refuse(gives + ", where the first segment begins at 64, after the header");
    if (s > 0 && offset <= before)
      Refuse(gives + ", not past that of segment " + std::to_string(s) + " (" + std::to_string(before) + ")");
    if (offset >= bytes.Size())
      Refuse(gives + ", past the end of the frame's " + std::to_string(bytes.Size()) +
             " bytes (it is cut short, or its header is damaged)");
    before = offset;
  }
  // Each segment holds a byte of every pixel, and GDCM stops on one whose runs do not end at the last
  // pixel: a last run that passes it (as gdcmconv writes a single row of an odd number of 8-bit pixels,
  // taking the pad byte of the pixel data for a pixel of its own). GDCM reads a run on past its segment's
  // end without a word, taking its bytes from the next segment or from beyond the pixel data. Only the
  // counts of the runs are read.
  const std::uintmax_t pixels = declared.columns * declared.rows;
  for (std::uint32_t s = 0; s < segments; ++s)
  {
    const std::size_t begins = bytes.LittleEndian32(4 + 4 * s);
    const std::size_t end = s + 1 < segments ? bytes.LittleEndian32(8 + 4 * s) : bytes.Size();
    std::uintmax_t    decoded = 0;
    std::size_t       at = begins, run = begins; // where the next run begins, and the last
    while (decoded < pixels && at < end)
    {
      run = at;
      const unsigned count = bytes.At(at);
      if (count < 128) // a literal run of count + 1 bytes
      {
        decoded += count + 1;
        at += count + 2;
      }
      else if (count > 128) // a byte repeated 257 - count times
      {
        decoded += 257 - count;
        at += 2;
      }
      else // 128: no run
        ++at;
    }
    if (at > end)
      Refuse(
        "Segment " + std::to_string(s + 1) + " of the RLE data of frame " + std::to_string(frame) + " of " + fileName +
        " holds " + std::to_string(end - begins) + " bytes, up to " +
        (s + 1 < segments ? "the start of segment " + std::to_string(s + 2) : std::string("the end of the frame")) +
        ", and its run at byte " + std::to_string(run - begins) + " of them takes " + std::to_string(at - run) +
        " bytes: it passes the segment's end (the segment is cut short, or damaged)");
    // A segment whose runs end short of the last pixel is damaged: GDCM takes the missing bytes for zeros
    // where the samples are of 16 bits, and the copy handed to it would pad them so at any size.
    if (decoded < pixels)
      Refuse("Segment " + std::to_string(s + 1) + " of the RLE data of frame " + std::to_string(frame) + " of " +
             fileName + " runs to " + std::to_string(decoded) + " bytes, fewer than the " + std::to_string(pixels) +
             " of its " + std::to_string(declared.columns) + " x " + std::to_string(declared.rows) + " pixels (its " +
             Label(kColumns) + " and " + Label(kRows) + "): it is cut short, or damaged");
    if (decoded > pixels)
      Refuse("Segment " + std::to_string(s + 1) + " of the RLE data of frame " + std::to_string(frame) + " of " +
             fileName + " runs to " + std::to_string(decoded) + " bytes, past the " + std::to_string(pixels) +
             " of its " + std::to_string(declared.columns) + " x " + std::to_string(declared.rows) + " pixels (its " +
             Label(kColumns) + " and " + Label(kRows) +
             "): the DICOM library (GDCM) stops on a segment whose last run passes its last pixel");
  }
}
} // namespace

bool
Lossless(const std::string & transferSyntax)
{
  const Syntax * syntax = SyntaxOf(transferSyntax);
  if (!syntax)
    return false;
  const std::string uid = syntax->uid;
  return syntax->codec == Codec::RLE || uid == "1.2.840.10008.1.2.4.57" || uid == "1.2.840.10008.1.2.4.70" ||
         uid == "1.2.840.10008.1.2.4.80" || uid == "1.2.840.10008.1.2.4.90";
}

Codec
CodecOf(const std::string & transferSyntax)
{
  const Syntax * syntax = SyntaxOf(transferSyntax);
  return syntax ? syntax->codec : Codec::None;
}

std::string
NumberOfFramesWritten(const std::string & written)
{
  const char *      blanks = " \t\n\v\f\r";
  const std::size_t last = written.find_last_not_of(std::string(blanks) + '\0');
  if (last == std::string::npos)
    return std::string();
  const std::size_t first = written.find_first_not_of(blanks);
  return written.substr(first, last - first + 1);
}

std::optional<std::uintmax_t>
NumberOfFrames(const std::string & written)
{
  const std::string number = NumberOfFramesWritten(written);
  if (number.empty() || number.find_first_not_of("0123456789+-.eE") != std::string::npos)
    return std::nullopt;
  char *       end = nullptr;
  const double frames = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !(frames >= 1) || frames > static_cast<double>(kMostFrames) ||
      frames != std::floor(frames))
    return std::nullopt;
  return static_cast<std::uintmax_t>(frames);
}


bool
SpansFragments(const std::vector<Frame> & frames)
{
  return std::any_of(frames.begin(), frames.end(), [](const Frame & frame) { return frame.count > 1; });
}

FileWindow::FileWindow(const std::string & fileName)
    : m_FileName(fileName)
    , m_Fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    , m_Window(std::size_t{ 1 } << 16)
{
  if (m_Fd < 0)
    Refuse("Cannot open " + fileName + ": " + std::strerror(errno));
}

FileWindow::~FileWindow()
{
  if (m_Fd >= 0)
    ::close(m_Fd);
}

const unsigned char *
FileWindow::Bytes(std::uintmax_t at, std::size_t n)
{
  if (at < m_Start || at + n > m_Start + m_Size)
  {
    m_Start = at;
    m_Size = 0;
    while (m_Size < m_Window.size())
    {
      const ssize_t got =
        ::pread(m_Fd, m_Window.data() + m_Size, m_Window.size() - m_Size, static_cast<off_t>(at + m_Size));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      m_Size += static_cast<std::size_t>(got);
    }
    // The element walk found these bytes in the file: one that holds fewer has changed since.
    if (n > m_Size)
      Refuse(m_FileName + " holds " + std::to_string(at + m_Size) +
             " bytes, fewer than its pixel data had a moment "
             "before (it changed while it was read)");
  }
  return m_Window.data() + (at - m_Start);
}

std::vector<Frame>
Split(FileWindow & file, const std::vector<Item> & items, std::uintmax_t frames, Codec codec)
{
  const std::string & fileName = file.FileName();
  const std::size_t   fragments = items.empty() ? 0 : items.size() - 1;
  if (fragments == 0)
    Refuse(PixelDataOf(fileName) + " hold no fragment of compressed data");
  if (frames <= 1)
    return { { 0, fragments } };
  if (fragments < frames)
    Refuse(PixelDataOf(fileName) + " hold " + Count(fragments, "fragment", "fragments") +
           " of compressed data, fewer than its " + std::to_string(frames) + " frames (its " + Label(kFrames) + ")");
  std::vector<Frame> result;
  if (fragments == frames)
  {
    for (std::size_t k = 0; k < fragments; ++k)
      result.push_back({ k, 1 });
    return result;
  }
  std::string table;
  for (std::uint32_t read = 0, length = items.front().length; read < length;)
  {
    // The table is read a window at a time: it may be longer than one.
    const auto            n = std::min<std::size_t>(length - read, std::size_t{ 1 } << 16);
    const unsigned char * bytes = file.Bytes(items.front().value + read, n);
    table.append(reinterpret_cast<const char *>(bytes), n);
    read += static_cast<std::uint32_t>(n);
  }
  if (!table.empty())
    return FramesOfTheTable(fileName, items, table, frames);
  // Without a table, a frame begins with the start of its stream. An RLE frame begins with no mark of its
  // own: without a table, only one fragment a frame tells the frames apart.
  if (codec == Codec::RLE)
    Refuse(PixelDataOf(fileName) + " hold " + Count(fragments, "fragment", "fragments") +
           " of compressed data for its " + std::to_string(frames) +
           " frames, and no Basic Offset Table: an RLE frame begins with no mark of its own, so only the table, or "
           "one fragment a frame, tells where each frame begins");
  for (std::size_t k = 0; k < fragments; ++k)
  {
    const std::size_t have = std::min<std::size_t>(sizeof kJP2Signature, items[k + 1].length);
    if (BeginsAStream(codec, file.Bytes(items[k + 1].value, have), have))
    {
      if (!result.empty())
        result.back().count = k - result.back().first;
      result.push_back({ k, 0 });
    }
  }
  if (result.size() != frames || result.front().first != 0)
    Refuse(PixelDataOf(fileName) + " hold " + Count(fragments, "fragment", "fragments") +
           " of compressed data for its " + std::to_string(frames) +
           " frames, and neither a Basic Offset Table nor the start of a " + StreamName(codec) +
           " stream in each frame's first fragment tells where each frame begins");
  result.back().count = fragments - result.back().first;
  return result;
}

FrameBytes::FrameBytes(FileWindow & file, const std::vector<Item> & items, const Frame & frame)
    : m_File(file)
    , m_Items(items)
    , m_First(frame.first + 1)
    , m_End(frame.first + 1 + frame.count)
    , m_Part(m_First)
{
  for (std::size_t k = m_First; k < m_End; ++k)
    m_Size += items[k].length;
}

unsigned
FrameBytes::At(std::size_t at)
{
  // The checks read on from where they stood, or a little back: the cursor moves from the fragment read
  // last.
  while (m_Part > m_First && at < m_PartStart)
  {
    --m_Part;
    m_PartStart -= m_Items[m_Part].length;
  }
  while (m_Part + 1 < m_End && at >= m_PartStart + m_Items[m_Part].length)
  {
    m_PartStart += m_Items[m_Part].length;
    ++m_Part;
  }
  return *m_File.Bytes(m_Items[m_Part].value + (at - m_PartStart), 1);
}

std::uint32_t
FrameBytes::BigEndian(std::size_t at, unsigned n)
{
  std::uint32_t value = 0;
  for (unsigned k = 0; k < n; ++k)
    value = value << 8 | this->At(at + k);
  return value;
}

std::uint32_t
FrameBytes::LittleEndian32(std::size_t at)
{
  std::uint32_t value = 0;
  for (unsigned k = 0; k < 4; ++k)
    value |= static_cast<std::uint32_t>(this->At(at + k)) << (8 * k);
  return value;
}

void
CheckLayout(const std::string & fileName, Codec codec, const Declared & declared)
{
  // GDCM's RLE codec asserts on colour in any other space.
  if (codec == Codec::RLE && declared.samples == 3 && declared.photometric != "RGB" &&
      declared.photometric != "YBR_FULL")
    Refuse("The " + Label(kPhotometric) + " of " + fileName + " is \"" + declared.photometric +
           "\", and its transfer syntax (" + declared.transferSyntax +
           ") is RLE, whose colour pixels are RGB or YBR_FULL");
  // GDCM's RLE codec puts colour samples of more than one byte together from the wrong segments.
  if (codec == Codec::RLE && declared.samples == 3 && declared.bitsAllocated > 8)
    Refuse("The RLE data of " + fileName + " hold colour samples of " + std::to_string(declared.bitsAllocated) +
           " bits (its " + Label(kSamples) + " 3 and " + Label(kBitsAllocated) + " " +
           std::to_string(declared.bitsAllocated) + "), whose " + std::to_string(3 * declared.bitsAllocated / 8) +
           " segments the DICOM library (GDCM) puts together into the wrong colour channels");
}

void
CheckFrame(unsigned frame, Codec codec, FrameBytes & bytes, const Declared & declared)
{
  const std::string & fileName = bytes.FileName();
  const std::string   which = StreamOf(codec, frame, fileName);
  if (codec != Codec::RLE)
  {
    unsigned char     first[sizeof kJP2Signature] = {};
    const std::size_t have = std::min(bytes.Size(), sizeof first);
    for (std::size_t k = 0; k < have; ++k)
      first[k] = static_cast<unsigned char>(bytes.At(k));
    if (!BeginsAStream(codec, first, have))
    {
      const bool        jpeg2000 = codec == Codec::JPEG2000;
      const std::string stream = jpeg2000 ? "JPEG 2000" : "JPEG";
      Refuse("The first fragment of " + (frame == 1 ? std::string() : "frame " + std::to_string(frame) + " of ") +
             "the " + Label(kPixelData) + " of " + fileName + " is no " + stream + " stream: it begins with " +
             FirstTwo(first, have) + ", where a " + stream + " stream begins with " +
             (jpeg2000 ? "FF 4F (or the signature of a JP2 file)" : "FF D8") + ", and its transfer syntax (" +
             declared.transferSyntax + ") is " + stream);
    }
  }
  switch (codec)
  {
    case Codec::JPEG:
    case Codec::JPEGLS:
      return CheckJPEG(which, codec, bytes, declared);
    case Codec::JPEG2000:
      return CheckJPEG2000(which, bytes, declared);
    case Codec::RLE:
      return CheckRLE(fileName, frame, bytes, declared);
    case Codec::None:
      break;
  }
}
} // namespace DICOMFrames
} // namespace itk
