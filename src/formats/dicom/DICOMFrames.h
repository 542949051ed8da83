// The frames of compressed DICOM pixel data (internal to the library): the compressed transfer syntaxes
// and their codecs, which fragments each frame takes, and what the frame's own stream declares of itself
// (a JPEG or JPEG-LS frame header, a JPEG 2000 image and tile size, an RLE header), held against the
// DICOM header before GDCM's codecs decode it. The frames are split here once, from the fragments the
// element walk found in the file, for the checks and for the copy handed to GDCM alike.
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

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Whether a Transfer Syntax UID is one of compressed data that decode to the samples encoded, no other
// (RLE, the lossless JPEG processes, lossless JPEG-LS and JPEG 2000); false for uncompressed data.
bool
Lossless(const std::string & transferSyntax);

// The most frames an image of this workstation holds.
constexpr std::uintmax_t kMostFrames = 1000000000;

// The number a Number of Frames (0028,0008) gives as written, without the blanks, tabs and line ends
// around it and the NULs after it, which GDCM and pydicom read past (pydicom stops on a NUL before it).
std::string
NumberOfFramesWritten(const std::string & written);

// A Number of Frames (0028,0008) as written: the number of frames when its number (above) is a whole
// number from 1 to kMostFrames, none otherwise (the header check refuses such a value, naming it).
std::optional<std::uintmax_t>
NumberOfFrames(const std::string & written);

// An item of compressed pixel data in the file: where its value starts, and its length.
struct Item
{
  std::uintmax_t value = 0;
  std::uint32_t  length = 0;
};

// Frame k takes the fragments [first, first + count) (the table of offsets not counted).
struct Frame
{
  std::size_t first = 0, count = 0;
};

// A file read through a window of it, refilled where a read leaves the window: reads that move on
// through the file cost one system call a window, whatever the number of fragments they cross.
class FileWindow
{
public:
  // Raises naming `fileName` when it cannot be opened.
  explicit FileWindow(const std::string & fileName);
  ~FileWindow();
  FileWindow(const FileWindow &) = delete;
  FileWindow &
  operator=(const FileWindow &) = delete;

  // The `n` bytes at `at` (n no more than the window); raises naming the file when it holds fewer.
  const unsigned char *
  Bytes(std::uintmax_t at, std::size_t n);

  const std::string &
  FileName() const
  {
    return m_FileName;
  }

private:
  std::string                m_FileName;
  int                        m_Fd = -1;
  std::vector<unsigned char> m_Window;
  std::uintmax_t             m_Start = 0;
  std::size_t                m_Size = 0;
};

// How the fragments of an image's compressed pixel data `items` (the table of offsets first, then the
// fragments, as the element walk found them in the file) make its `frames` frames, as DICOM lays them
// out: an image of one frame takes every fragment; of several, one fragment each, or the fragments from
// each offset its Basic Offset Table gives, or from each fragment that begins a stream of its codec.
// Raises naming the file and the layout when the frames cannot be told apart so, or the fragments hold
// fewer frames than the image has.
std::vector<Frame>
Split(FileWindow & file, const std::vector<Item> & items, std::uintmax_t frames, Codec codec);

// Whether GDCM must be handed the frames one fragment each (a frame in several fragments: GDCM's JPEG
// codec stops on a frame whose header spans two, its JPEG-LS and RLE codecs on an image of several
// frames whose frames do).
bool
SpansFragments(const std::vector<Frame> & frames);

// What the DICOM header declares of the frames.
struct Declared
{
  std::uintmax_t rows = 0, columns = 0, frames = 1;
  unsigned       samples = 1, bitsAllocated = 0, bitsStored = 0;
  bool           isSigned = false;
  std::string    photometric;
  std::string    transferSyntax; // the UID, as messages name it
};

// The bytes of one frame, across the fragments it takes, read from the file as the checks move on
// through them: each byte is found from the fragment of the byte read before it, so a walk through a
// frame of many fragments costs no more than through one.
class FrameBytes
{
public:
  FrameBytes(FileWindow & file, const std::vector<Item> & items, const Frame & frame);

  std::size_t
  Size() const
  {
    return m_Size;
  }
  const std::string &
  FileName() const
  {
    return m_File.FileName();
  }
  // The byte at `at` (< Size()).
  unsigned
  At(std::size_t at);
  // The big-endian number of `n` bytes (up to four) at `at`; `at` + `n` <= Size().
  std::uint32_t
  BigEndian(std::size_t at, unsigned n);
  std::uint32_t
  LittleEndian32(std::size_t at);

private:
  FileWindow &              m_File;
  const std::vector<Item> & m_Items;
  std::size_t               m_First, m_End; // the frame's items
  std::size_t               m_Size = 0;
  std::size_t               m_Part;          // the item of the byte read last
  std::size_t               m_PartStart = 0; // where its bytes start in the frame
};

// Raises naming the file when the compressed pixel data's layout is one GDCM decodes wrong whatever
// the frames' streams hold (an RLE colour space it asserts on, RLE colour of 16 bits).
void
CheckLayout(const std::string & fileName, Codec codec, const Declared & declared);

// Raises naming the file when the stream of frame `frame` (counted from 1) does not begin as its
// codec's streams do, is of a process the transfer syntax does not allow, or declares another size,
// sample count, precision, sign or (RLE) segment count than `declared`, or a layout GDCM decodes wrong
// or not at all (JPEG 2000 samples of more than 31 bits, an RLE segment whose last run passes the last
// pixel), or that it reads on past their end (an RLE run that passes its segment's end).
void
CheckFrame(unsigned frame, Codec codec, FrameBytes & bytes, const Declared & declared);
} // namespace DICOMFrames
} // namespace itk

#endif
