// The stored-bits layouts of DICOM pixel data and what GDCM does with each (internal to the library).
//
// GDCM's image reader, and the toolkit's GDCM plug-in around it, read samples of all their bits stored
// and of 16 bits however many are stored; elsewhere they stop or read values the file does not hold:
// the clean-up of the bits above the bits stored asserts that an 8-bit sample has all its bits stored,
// and asserts on 32-bit ones; the inversion of MONOCHROME1 (the toolkit's plug-in turns it into
// MONOCHROME2) asserts on signed 16-bit samples of 12 bits stored, turns 8-bit ones over all 8 bits
// whatever the bits stored, and writes nothing for 32-bit ones, so that the image holds whatever its
// memory held. The layouts were found by reading what the field's writers write (pydicom uncompressed
// and RLE at every Bits Stored; dcmtk's JPEG, JPEG-LS and RLE encoders; GDCM's own gdcmconv; OpenJPEG's
// opj_compress) with GDCM, and comparing with the values pydicom reads, or dcmtk decodes where pydicom
// has no decoder. A layout not in the table is one GDCM decodes right.
//
// A sample's value is its bits stored, from High Bit down, signed where Pixel Representation is 1; the
// bits above them hold no part of it (as GDCM reads 16-bit samples, and dcmtk every size). Where the
// values can be had rightly, GDCM is handed a copy of the file (DICOMForGDCM) that declares all bits
// stored and holds each sample narrowed to its bits stored (the bits above cleared, or copies of the
// sign bit), GDCM then reading it whole, and that holds MONOCHROME1 samples already inverted (over the
// bits stored; a signed sample is -1 - v whatever its bits), marked MONOCHROME2: the rule the toolkit's
// plug-in applies to MONOCHROME1 at 16 bits. A sample can be changed only where the file holds it:
// uncompressed, or in RLE segments. 8-bit samples of fewer bits stored in JPEG and JPEG-LS, which the
// copy cannot narrow, are handed to GDCM as 8 bits stored and, in a lossless stream, narrowed once it has
// decoded them (dcmtk's encoders keep the bits above the bits stored in the stream); a lossy decoder's
// samples, which may pass the bits stored where the samples came near them, are read whole. Elsewhere the
// layout is refused, naming the element and what GDCM cannot do.
#ifndef KELVIX_FORMATS_DICOMSTOREDBITS_H
#define KELVIX_FORMATS_DICOMSTOREDBITS_H

#include <array>
#include <cstdint>
#include <string>

namespace itk
{
namespace DICOMHeader
{
struct ElementWalk;
}
namespace DICOMStoredBits
{
// How the pixel data are stored, as the table tells them apart.
enum Storage : unsigned
{
  kNative = 1u << 0,   // uncompressed, in a data set that is not deflated
  kDeflated = 1u << 1, // uncompressed, in a deflated data set
  kRLE = 1u << 2,
  kJPEG = 1u << 3, // every JPEG process, lossy and lossless
  kJPEGLS = 1u << 4,
  kJPEG2000 = 1u << 5,
};

// The storage of a Transfer Syntax UID (trailing blanks and NULs as a file may hold them); an unknown
// one counts as uncompressed.
Storage
StorageOf(const std::string & transferSyntax);

// What GDCM does with a layout as the file holds it.
enum class GDCM
{
  DecodesRight,
  Asserts,     // the program ends
  DecodesWrong // other values than the file holds, or memory it never wrote
};

// How the copy handed to GDCM holds the samples.
enum class Invert
{
  None,
  OverBitsStored, // an unsigned sample v, of the bits stored b: 2^b - 1 - v
  AllBits         // every bit of the sample turned: -1 - v of a signed one, 2^32 - 1 - v of 32 unsigned bits
};

// The pixel data as the header declares them.
struct Pixels
{
  unsigned    bitsAllocated = 0, bitsStored = 0;
  unsigned    rows = 0, columns = 0, samplesPerPixel = 0; // 0 where the header gives none
  bool        isSigned = false;
  std::string photometric; // trimmed
  Storage     storage = kNative;
};

// One row of the table: the layouts it holds and what becomes of them.
struct Layout
{
  unsigned     bitsAllocated;
  unsigned     storedLow, storedHigh; // the Bits Stored it holds
  int          sign;                  // 0 unsigned, 1 signed, -1 either
  int          monochrome1;           // 1 MONOCHROME1, -1 any Photometric Interpretation
  unsigned     storages;              // Storage bits
  GDCM         gdcm;
  bool         allBitsStored; // the copy declares Bits Stored = Bits Allocated
  bool         narrowed; // and holds each sample narrowed to its bits stored (SampleEdit), or GDCM's decoding of it
  Invert       invert;   // the copy holds MONOCHROME1 inverted, as MONOCHROME2
  const char * refusal;  // null where the layout reads; else what GDCM cannot do, after "...: "
};

// The pixel module of `fileName` as its element walk recorded it (ElementWalk::pixelModule), read by the
// one rule the checks and the copy handed to GDCM share, GDCM's: the first value of each element at any
// length (a binary value's first 16 bits, in the data set's byte order; the Photometric Interpretation
// whole, blanks and NULs around it dropped, "MONOCHROME2" when it is absent or empty), the storage from
// the transfer syntax. Raises, naming the element and what it holds, for a binary value of an odd number
// of bytes, which holds no whole number of values.
Pixels
PixelsOf(const DICOMHeader::ElementWalk & walk, const std::string & fileName);

// The first row of the table that holds `pixels`; null for a layout GDCM decodes right as it stands.
const Layout *
Find(const Pixels & pixels);

// The refusal of `pixels` in `where` (a file, or the icon image of one), naming the element and what
// GDCM cannot do; "" where the layout reads.
std::string
Refusal(const Pixels & pixels, const std::string & where, const std::string & transferSyntax);

// What the copy does to each sample (of the bits allocated, at most 32): the sample value, the bits stored
// at the bottom of it (High Bit is Bits Stored - 1), narrowed to them (the bits above cleared, or copies
// of the sign bit where the samples are signed), then `flip` turned. The bits above the bits stored hold
// no part of the value: GDCM clears them at 16 bits allocated, dcmtk at every size.
struct SampleEdit
{
  unsigned      bitsAllocated = 8;
  unsigned      bitsStored = 8; // narrowed to; the bits allocated where nothing is narrowed
  bool          isSigned = false;
  std::uint32_t flip = 0;

  bool
  Changes() const
  {
    return flip != 0 || bitsStored < bitsAllocated;
  }

  std::uint32_t
  Of(std::uint32_t sample) const
  {
    const auto    bits = [](unsigned n) { return n >= 32 ? 0xFFFFFFFFu : (std::uint32_t{ 1 } << n) - 1; };
    std::uint32_t value = sample & bits(bitsStored);
    if (isSigned && bitsStored > 0 && bitsStored < 32 && (value >> (bitsStored - 1)) & 1u)
      value |= ~bits(bitsStored);
    return (value ^ flip) & bits(bitsAllocated);
  }
};

// The sample edit of a row for `pixels`.
SampleEdit
EditOf(const Layout & layout, const Pixels & pixels);

// Where each byte of a sample of `bytes` bytes lies as the file holds it: byte i of it in the file is
// byte [i] of the value, 0 the least significant. In words of `word` bytes (1 for pixel data stored as
// OB, 2 as OW), each word in the data set's byte order, the words of a sample from the least significant
// (dcmtk writes the 32-bit samples of a big-endian data set as OW: two 16-bit words, each big endian, the
// low word first).
std::array<unsigned, 4>
InFileOrder(unsigned bytes, unsigned word, bool bigEndian);
} // namespace DICOMStoredBits
} // namespace itk

#endif
