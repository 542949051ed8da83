// The frames of compressed DICOM pixel data (internal to the library): which fragments each frame takes,
// and what the frame's own stream declares of itself (a JPEG or JPEG-LS frame header, a JPEG 2000 image
// and tile size, an RLE header), held against the DICOM header before GDCM's codecs decode it.
//
// GDCM's codecs take a frame's size, samples and precision from its stream, whatever the DICOM header
// says, and GDCM then copies as many bytes as the header needs out of what the codec gave: a frame that
// decodes to fewer bytes hands on memory the codec never wrote, and one of another precision or sample
// count makes GDCM or the toolkit assert. A codec gives what its stream's header declares, or fails, so
// a frame whose header agrees with the DICOM header in columns, rows, samples and precision (and, for
// RLE, segments) decodes to the whole frame; checked here, before any decoding, since GDCM copies from
// the codec's output before it returns.
#ifndef KELVIX_FORMATS_DICOMFRAMES_H
#define KELVIX_FORMATS_DICOMFRAMES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace itk
{
namespace DICOMFrames
{
// The codecs of the compressed transfer syntaxes GDCM decodes.
enum class Codec
{
  None, // not a compressed syntax
  JPEG, // ISO 10918: baseline, extended, progressive and lossless processes
  JPEGLS,
  JPEG2000,
  RLE
};

// The codec of a Transfer Syntax UID (trailing blanks and NULs as a file may hold them).
Codec
CodecOf(const std::string & transferSyntax);

// A fragment of compressed pixel data as the frames are told apart by it: its length and its first
// bytes (as many as it holds, up to twelve).
struct FragmentStart
{
  std::uint32_t                 length = 0;
  std::array<unsigned char, 12> bytes{};
  std::size_t                   have = 0;
};

// Frame k takes the fragments [first, first + count) (the table of offsets not counted).
struct Frame
{
  std::size_t first = 0, count = 0;
};

// How the fragments of an image's compressed pixel data make its `frames` frames, as DICOM lays them
// out: an image of one frame takes every fragment; of several, one fragment each, or the fragments from
// each offset its Basic Offset Table (`offsetTable`, the bytes of the first item) gives, or from each
// fragment that begins a stream of its codec. Raises naming `fileName` and the layout when the frames
// cannot be told apart so, or the fragments hold fewer frames than the image has.
std::vector<Frame>
FramesOf(const std::string &                fileName,
         const std::vector<FragmentStart> & fragments,
         const std::string &                offsetTable,
         std::uintmax_t                     frames,
         Codec                              codec);

// Whether GDCM must be handed the frames one fragment each (a frame in several fragments: GDCM's JPEG
// codec stops on a frame whose header spans two, its JPEG-LS and RLE codecs on an image of several
// frames whose frames do).
bool
SpansFragments(const std::vector<Frame> & frames);

// What the DICOM header declares of the frames.
struct Declared
{
  std::uintmax_t rows = 0, columns = 0;
  unsigned       samples = 1, bitsAllocated = 0, bitsStored = 0;
  std::string    transferSyntax; // the UID, as messages name it
};

// The bytes of one frame, across the fragments it takes.
class FrameBytes
{
public:
  void
  Add(const unsigned char * bytes, std::size_t length);
  std::size_t
  Size() const
  {
    return m_Size;
  }
  // The byte at `at` (< Size()).
  unsigned
  At(std::size_t at) const;
  // The big-endian number of `n` bytes (up to four) at `at`; `at` + `n` <= Size().
  std::uint32_t
  BigEndian(std::size_t at, unsigned n) const;
  std::uint32_t
  LittleEndian32(std::size_t at) const;

private:
  struct Part
  {
    const unsigned char * bytes;
    std::size_t           length;
  };
  std::vector<Part> m_Parts;
  std::size_t       m_Size = 0;
};

// Raises naming `fileName` when the stream of frame `frame` (counted from 1) does not begin as its
// codec's streams do, is of a process the transfer syntax does not allow, or declares another size,
// sample count, precision or (RLE) segment count than `declared`.
void
CheckFrame(const std::string & fileName,
           unsigned            frame,
           Codec               codec,
           const FrameBytes &  bytes,
           const Declared &    declared);
} // namespace DICOMFrames
} // namespace itk

#endif
