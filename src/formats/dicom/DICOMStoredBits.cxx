// The stored-bits layouts of DICOM pixel data and what GDCM does with each (see DICOMStoredBits.h).
#include "dicom/DICOMStoredBits.h"

#include "dicom/DICOMElementWalk.h"
#include "dicom/DICOMFrames.h"
#include "dicom/DICOMHeaderCheck.h"
#include "formats/itkKelvixRefusal.h"

#include <gdcmTag.h>

#include <algorithm>


namespace itk
{
namespace DICOMStoredBits
{
namespace
{
// What GDCM cannot do, as the refusals of the table name it after "the DICOM library (GDCM) ": "@S" stands
// for the storage of the pixel data, "@B" for the bits stored.
const char * const kEightBitsMonochrome1 =
  "stops on 8-bit samples of fewer bits stored, and inverts MONOCHROME1 ones over all 8 bits, not the @B stored; "
  "only uncompressed samples or RLE runs can be handed to it inverted (@S)";
const char * const kEightBitsMonochrome1InJPEG2000 =
  "inverts MONOCHROME1 8-bit samples over all 8 bits, not the @B stored; only uncompressed samples or RLE runs can "
  "be handed to it inverted (@S)";
const char * const kEightBitsDeflated = "stops on 8-bit samples of fewer bits stored, and those of a deflated data "
                                        "set cannot be handed to it as 8 bits stored";
const char * const kSigned12Monochrome1 = "stops on inverting signed MONOCHROME1 samples of 12 bits stored; only "
                                          "uncompressed samples or RLE runs can be handed to it inverted (@S)";
const char * const kThirtyTwoBits = "reads 32-bit samples only with all 32 bits stored";
const char * const kThirtyTwoBitsDeflated = "reads 32-bit samples only with all 32 bits stored, and those of a "
                                            "deflated data set cannot be handed to it as such";
const char * const kThirtyTwoBitsMonochrome1 =
  "inverts no 32-bit MONOCHROME1 samples (it leaves the image's memory as it found it); only uncompressed samples "
  "or RLE runs can be handed to it inverted (@S)";

// The table, row by row, the first that holds a layout deciding. What GDCM does was found with the
// files the field's writers write: the stored values pydicom reads (dcmtk's where pydicom has no
// decoder) against GDCM's read through the toolkit's plug-in.
const Layout kTable[] = {
  // 8 bits allocated, fewer stored: GDCM's clean-up of the bits above the bits stored asserts that an
  // 8-bit sample has all of them (uncompressed, RLE, JPEG lossless and JPEG-LS as dcmtk and gdcmconv
  // write them, and the DCT JPEG of gdcmconv --lossy, which keeps the bits stored; dcmcjpeg's lossy
  // processes write 8 bits stored). Handed all 8 bits, it reads each byte whole: where the file holds
  // the samples, they are handed to it narrowed to their bits stored. It inverts MONOCHROME1 bytes over
  // all 8 bits: unsigned ones are handed to it inverted over the bits stored, where the file holds them;
  // signed ones are -1 - v over any number of bits. Its JPEG 2000 codec gives the samples of the stream's
  // own 8 bits.
  { 8, 1, 7, 0, 1, kNative | kRLE, GDCM::Asserts, true, true, Invert::OverBitsStored, nullptr },
  { 8, 1, 7, 0, 1, kJPEG | kJPEGLS | kDeflated, GDCM::Asserts, false, false, Invert::None, kEightBitsMonochrome1 },
  { 8, 1, 7, 0, 1, kJPEG2000, GDCM::DecodesWrong, false, false, Invert::None, kEightBitsMonochrome1InJPEG2000 },
  { 8, 1, 7, -1, -1, kJPEG2000, GDCM::DecodesRight, false, false, Invert::None, nullptr },
  { 8, 1, 7, -1, -1, kDeflated, GDCM::Asserts, false, false, Invert::None, kEightBitsDeflated },
  { 8, 1, 7, -1, -1, kNative | kRLE, GDCM::Asserts, true, true, Invert::None, nullptr },
  // The samples of a JPEG or JPEG-LS stream cannot be narrowed in the copy, and dcmtk's encoders keep the
  // bits above the bits stored: GDCM decodes them of all 8 bits, and those of a lossless stream are narrowed
  // then (DICOMForGDCM); a lossy decoder's are read whole.
  { 8, 1, 7, -1, -1, kJPEG | kJPEGLS, GDCM::Asserts, true, true, Invert::None, nullptr },
  // 16 bits allocated: GDCM's inversion of MONOCHROME1 asserts on signed samples of 12 bits stored (the
  // header's, whatever a JPEG or JPEG-LS stream's precision; a JPEG 2000 stream's own precision, which
  // the checks of its frames hold against it).
  { 16, 12, 12, 1, 1, kNative | kRLE, GDCM::Asserts, false, false, Invert::AllBits, nullptr },
  { 16, 12, 12, 1, 1, kJPEG | kJPEGLS | kDeflated, GDCM::Asserts, false, false, Invert::None, kSigned12Monochrome1 },
  // 32 bits allocated, fewer stored: GDCM's clean-up of the bits above them asserts on 32-bit samples.
  // Handed all 32, it reads them whole: they are handed to it narrowed to their bits stored. Its JPEG
  // 2000 codec takes the stream's precision for the bits stored, whatever the header says.
  { 32, 1, 31, -1, -1, kJPEG2000, GDCM::Asserts, false, false, Invert::None, kThirtyTwoBits },
  { 32, 1, 31, -1, -1, kDeflated, GDCM::Asserts, false, false, Invert::None, kThirtyTwoBitsDeflated },
  { 32, 1, 31, 0, 1, kNative | kRLE, GDCM::Asserts, true, true, Invert::OverBitsStored, nullptr },
  { 32, 1, 31, 1, 1, kNative | kRLE, GDCM::Asserts, true, true, Invert::AllBits, nullptr },
  { 32, 1, 31, -1, -1, kNative | kRLE, GDCM::Asserts, true, true, Invert::None, nullptr },
  // 32 bits stored: GDCM's inversion of MONOCHROME1 writes nothing for 32-bit samples, and the image
  // holds whatever its memory held (other values at every read).
  { 32, 32, 32, -1, 1, kNative | kRLE, GDCM::DecodesWrong, false, false, Invert::AllBits, nullptr },
  { 32,
    32,
    32,
    -1,
    1,
    kDeflated | kJPEG2000,
    GDCM::DecodesWrong,
    false,
    false,
    Invert::None,
    kThirtyTwoBitsMonochrome1 },
};

const gdcm::Tag kPhotometric(0x0028, 0x0004);
const gdcm::Tag kBitsStored(0x0028, 0x0101);

const char *
StorageName(Storage storage)
{
  switch (storage)
  {
    case kDeflated:
      return "deflated";
    case kRLE:
      return "RLE";
    case kJPEG:
      return "JPEG";
    case kJPEGLS:
      return "JPEG-LS";
    case kJPEG2000:
      return "JPEG 2000";
    case kNative:
      break;
  }
  return "uncompressed";
}

void
Replace(std::string & text, const std::string & mark, const std::string & by)
{
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}
} // namespace

Storage
StorageOf(const std::string & transferSyntax)
{
  switch (DICOMFrames::CodecOf(transferSyntax))
  {
    case DICOMFrames::Codec::RLE:
      return kRLE;
    case DICOMFrames::Codec::JPEG:
      return kJPEG;
    case DICOMFrames::Codec::JPEGLS:
      return kJPEGLS;
    case DICOMFrames::Codec::JPEG2000:
      return kJPEG2000;
    case DICOMFrames::Codec::None:
      break;
  }
  std::string uid = transferSyntax;
  while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
    uid.pop_back();
  return uid == "1.2.840.10008.1.2.1.99" ? kDeflated : kNative;
}

Pixels
PixelsOf(const DICOMHeader::ElementWalk & walk, const std::string & fileName)
{
  const auto value = [&](std::uint16_t element) -> const std::string * {
    const auto found = walk.pixelModule.find(gdcm::Tag(0x0028, element));
    return found == walk.pixelModule.end() ? nullptr : &found->second.bytes;
  };
  // The first 16-bit value of two bytes or more, in the data set's byte order.
  const auto shortOf = [&](const std::string & bytes) -> unsigned {
    const auto b = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    return walk.bigEndian ? b(0) << 8 | b(1) : b(1) << 8 | b(0);
  };
  const auto first = [&](std::uint16_t element) -> unsigned {
    const std::string * bytes = value(element);
    if (!bytes || bytes->empty())
      return 0;
    if (bytes->size() % 2 != 0)
      Refuse(DICOMHeader::NoWholeShorts(gdcm::Tag(0x0028, element), fileName, bytes->size()));
    return shortOf(*bytes);
  };
  Pixels pixels;
  pixels.bitsAllocated = first(0x0100);
  pixels.bitsStored = first(0x0101);
  first(0x0102); // High Bit: its length, as the others'
  pixels.isSigned = first(0x0103) == 1;
  // The image's size is the header checks' to refuse: here only its first value is read, of a length
  // they pass too.
  const auto leading = [&](std::uint16_t element) -> unsigned {
    const std::string * bytes = value(element);
    return bytes && bytes->size() >= 2 ? shortOf(*bytes) : 0;
  };
  pixels.rows = leading(0x0010);
  pixels.columns = leading(0x0011);
  pixels.samplesPerPixel = leading(0x0002);
  const std::string * photometric = value(0x0004);
  const std::string   blanks(" \0", 2);
  const std::size_t   begins = photometric ? photometric->find_first_not_of(blanks) : std::string::npos;
  pixels.photometric = begins == std::string::npos
                         ? std::string("MONOCHROME2")
                         : photometric->substr(begins, photometric->find_last_not_of(blanks) - begins + 1);
  pixels.storage = StorageOf(walk.transferSyntax);
  return pixels;
}

const Layout *
Find(const Pixels & pixels)
{
  const bool monochrome1 = pixels.photometric == "MONOCHROME1";
  for (const Layout & row : kTable)
    if (row.bitsAllocated == pixels.bitsAllocated && pixels.bitsStored >= row.storedLow &&
        pixels.bitsStored <= row.storedHigh && (row.sign < 0 || (row.sign == 1) == pixels.isSigned) &&
        (row.monochrome1 < 0 || monochrome1) && (row.storages & pixels.storage) != 0)
      return &row;
  return nullptr;
}

std::string
Refusal(const Pixels & pixels, const std::string & where, const std::string & transferSyntax)
{
  const Layout * row = Find(pixels);
  if (!row || !row->refusal)
    return std::string();
  std::string cannot = row->refusal;
  std::string uid = transferSyntax;
  while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
    uid.pop_back();
  Replace(cannot,
          "@S",
          pixels.storage == kDeflated ? "its data set is deflated"
                                      : "its transfer syntax (" + uid + ") is " + StorageName(pixels.storage));
  Replace(cannot, "@B", std::to_string(pixels.bitsStored));
  const std::string allocated = std::to_string(pixels.bitsAllocated), stored = std::to_string(pixels.bitsStored);
  if (row->monochrome1 == 1)
    return "The " + DICOMHeader::Label(kPhotometric) + " of " + where + " is \"MONOCHROME1\", and its Bits Allocated " +
           allocated + ", Bits Stored " + stored + " and Pixel Representation " + (pixels.isSigned ? "1" : "0") +
           ": the DICOM library (GDCM) " + cannot;
  return "The " + DICOMHeader::Label(kBitsStored) + " of " + where + " is " + stored + ", and its Bits Allocated " +
         allocated + ": the DICOM library (GDCM) " + cannot;
}

SampleEdit
EditOf(const Layout & layout, const Pixels & pixels)
{
  SampleEdit edit;
  edit.bitsAllocated = pixels.bitsAllocated;
  edit.bitsStored = layout.narrowed ? pixels.bitsStored : pixels.bitsAllocated;
  edit.isSigned = pixels.isSigned;
  const auto bits = [](unsigned n) { return n >= 32 ? 0xFFFFFFFFu : (std::uint32_t{ 1 } << n) - 1; };
  switch (layout.invert)
  {
    case Invert::OverBitsStored:
      edit.flip = bits(pixels.bitsStored);
      break;
    case Invert::AllBits:
      edit.flip = bits(pixels.bitsAllocated);
      break;
    case Invert::None:
      break;
  }
  return edit;
}

std::array<unsigned, 4>
InFileOrder(unsigned bytes, unsigned word, bool bigEndian)
{
  // A sample narrower than a word (8-bit samples stored as OW) lies alike whichever byte of the word it
  // takes.
  word = std::max(1u, std::min(word, bytes));
  std::array<unsigned, 4> order{ { 0, 1, 2, 3 } };
  for (unsigned i = 0; i < bytes && i < 4; ++i)
  {
    const unsigned inWord = i % word;
    order[i] = i - inWord + (bigEndian ? word - 1 - inWord : inWord);
  }
  return order;
}
} // namespace DICOMStoredBits
} // namespace itk
