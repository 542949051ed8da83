// The one measure of compressed voxel data, through one inflate loop (and one of bzip2 streams, below). Gzip-compressed
// voxel data, for every format that stores them (NRRD with "encoding: gzip", NIfTI .nii.gz and .img.gz): the data are
// inflated member by member through buffers of fixed size, and each member's check sum (CRC-32) and length are compared
// with its trailer. The length a trailer gives is taken modulo 2^32, and the readers downstream (Teem, the NIfTI
// library) stop reading as soon as they have the bytes they want, before any trailer: neither tells whether the data
// are whole and sound, so a file is measured here before a volume is allocated for it.
#ifndef itkKelvixGzipData_h
#define itkKelvixGzipData_h

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace itk
{

struct GzipCount
{
  enum class Ending
  {
    Whole,   // every member inflated matched its trailer (the count may have stopped early, see CountGzip)
    NotGzip, // the data do not begin with a gzip member
    Cut,     // the file ends inside a member, before its trailer has been read whole
    Damaged  // a member does not inflate, or its check sum or length differs from its trailer
  };
  Ending         ending = Ending::Whole;
  std::uintmax_t inflated = 0;   // bytes inflated before the data end, break off or the count stops
  unsigned int   members = 0;    // members (bzip2: streams) begun; the cut or damaged one is the last of them
  std::uintmax_t compressed = 0; // bytes of the file from the start of the data to its end
  std::uintmax_t trailing = 0;   // bytes after the last member that begin no member (readers skip them)
  std::string    damage;         // Damaged: what is wrong with the last member, in the user's words
};

// Takes inflated bytes as they come, in order; returns false to stop the count there.
using GzipSink = std::function<bool(const char * bytes, std::size_t count)>;

// Inflates the gzip data of `fileName` from byte `start` on. Members that follow one another are read
// on as one stream, as the readers do. Once `enough` bytes have been inflated the member under way is
// finished, so that its trailer is checked, and later members are left alone: they hold nothing a
// reader takes. Every inflated byte goes to `sink` when one is given, until it asks to stop (the
// member under way is then left unchecked). The file must be a regular file (a pipe would block); one
// that cannot be opened counts as empty.
GzipCount
CountGzip(const std::string & fileName,
          std::uintmax_t      start,
          std::uintmax_t      enough = std::numeric_limits<std::uintmax_t>::max(),
          const GzipSink &    sink = GzipSink());

// Empty when `count`, made with `enough` at least `skip` + `declared`, gave `skip` bytes and then the
// `declared` bytes of a volume from members that inflated soundly; otherwise what is wrong, in the
// words that follow "The voxel data of <file> " (see GzipDataProblem).
std::string
GzipCountProblem(const GzipCount & count, std::uintmax_t skip, std::uintmax_t declared);

// Empty when the gzip data of `fileName` from byte `start` on hold `skip` bytes and then the
// `declared` bytes of a volume, in members that inflate soundly; otherwise what is wrong, in the
// words that follow "The voxel data of <file> " ("are shorter than its header declares (...)", "are
// damaged: ...", "are cut short: ..."). Data that are no gzip stream are measured as they stand when
// `plainAllowed` (zlib's reader passes them through), and refused otherwise. A file far too small for
// what is declared is refused by the most deflate can give for its bytes, without inflating it.
//
// The data are inflated and every member checked before any volume is allocated, with one exception:
// when `readerChecks` (the data will be read through CountGzip, which checks each member as it reads)
// and fewer than 2^32 bytes are wanted, a last trailer that gives exactly that length settles the
// count without inflating: the length a trailer gives is the member's modulo 2^32, so below 2^32 the
// member, if sound, holds at least that much, and if it is not sound the read refuses it. So a sound
// file is inflated once, and damaged data never reach the volume.
std::string
GzipDataProblem(const std::string & fileName,
                std::uintmax_t      start,
                std::uintmax_t      skip,
                std::uintmax_t      declared,
                bool                plainAllowed,
                bool                readerChecks = false);

// Bzip2-compressed voxel data (NRRD "encoding: bzip2"), read as bzip2 -d reads them: stream after
// stream, each begun by "BZh" (pbzip2 writes one stream for each chunk of its input, bzip2 one for the
// whole); bytes after the last stream that begin none are left alone. Teem reads the first stream
// only. Counted in a GzipCount whose members are the streams: a stream is Damaged when a block's check
// sum does not match its bytes (libbz2 checks each block as it ends, and each stream's own at its end),
// Cut when the file ends inside it. Once `enough` bytes have come out, the stream under way is
// decompressed to its end, or, in a stream that goes on, through the block that holds the last of them;
// later streams are left alone.
GzipCount
CountBzip2(const std::string & fileName,
           std::uintmax_t      start,
           std::uintmax_t      enough = std::numeric_limits<std::uintmax_t>::max(),
           const GzipSink &    sink = GzipSink());

// As GzipCountProblem, for a count of bzip2 streams; data that are no bzip2 stream are refused.
std::string
Bzip2CountProblem(const GzipCount & count, std::uintmax_t skip, std::uintmax_t declared);

// Empty when the bzip2 data of `fileName` from byte `start` on hold `skip` bytes and then the
// `declared` bytes of a volume, in streams that decompress soundly; otherwise what is wrong, in the
// words that follow "The voxel data of <file> ".
std::string
Bzip2DataProblem(const std::string & fileName, std::uintmax_t start, std::uintmax_t skip, std::uintmax_t declared);

// What a zlib or gzip stream stored in a file inflates to, measured before a reader allocates for it.
// Readers that trust a compressed stream to hold what a header declares hand out the voxels it does
// not hold as whatever the buffer held before (MetaIO prints a warning and goes on). The stream is
// inflated through the same loop as gzip data, into a small buffer that is reused, and to its end, so
// that zlib checks the stream's checksum (Adler-32 for zlib, CRC-32 and length for gzip) on the way.
struct InflatedLength
{
  enum class End
  {
    Complete, // the stream ends, its checksum right, within the bytes given
    Cut,      // the bytes given end before the stream does
    Damaged,  // zlib refuses the stream (no zlib or gzip header, bad data, wrong checksum)
    Longer,   // more than the limit came out: inflating stopped there
    Unopened  // the file cannot be opened
  };
  End            end = End::Unopened;
  std::uintmax_t bytes = 0;    // inflated bytes counted, at most the limit and one buffer more
  std::uintmax_t consumed = 0; // compressed bytes taken by the stream
  std::string    zlibMessage;  // zlib's own word for a damaged stream, when it gives one
};

// Inflates the bytes [start, start + length) of `fileName` as one zlib or gzip stream, telling the two
// apart by the stream's header as MetaIO does (zlib's inflateInit2 with 32 + 15). Stops as soon as
// more than `limit` bytes have come out. Bytes after the end of the stream are not looked at.
InflatedLength
MeasureInflatedLength(const std::string & fileName, std::uintmax_t start, std::uintmax_t length, std::uintmax_t limit);

// The raw deflate stream (no header, no check sum: a DICOM file's deflated data set) that begins at
// byte `start` of `fileName`, inflated as it is read, so that no more of it is held than the reader
// asks for at a time. Bytes after the end of the stream are not looked at.
class RawDeflateStream
{
public:
  RawDeflateStream(const std::string & fileName, std::uintmax_t start);
  ~RawDeflateStream();
  RawDeflateStream(const RawDeflateStream &) = delete;
  RawDeflateStream &
  operator=(const RawDeflateStream &) = delete;

  // Up to `n` inflated bytes into `out`: fewer only once the stream has ended (Ended), whole or not.
  std::size_t
  Read(char * out, std::size_t n);
  bool
  Ended() const;
  // How the stream ended (Complete while it goes on); Longer is never given.
  InflatedLength::End
  Ending() const;
  // zlib's own word for a damaged stream, when it gives one.
  const std::string &
  ZlibMessage() const;
  std::uintmax_t
  Inflated() const;

private:
  struct State;
  std::unique_ptr<State> m_State;
};

} // namespace itk

#endif
