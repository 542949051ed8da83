// A DICOM file handed to GDCM once a read: the file itself, held and watched, where GDCM reads it as the
// field's tools read it; otherwise a copy taken once of the bytes GDCM reads, without the zeros that pad it
// after its data set, with each frame of its compressed pixel data in one fragment, and with the stored
// bits of its samples as GDCM reads them rightly (see itkDICOMForGDCM.h).
#include "formats/itkDICOMForGDCM.h"

#include "common/ReadMemory.h"
#include "dicom/DICOMElementWalk.h"
#include "dicom/DICOMFrames.h"
#include "dicom/DICOMHeaderCheck.h"
#include "dicom/DICOMStoredBits.h"
#include "formats/itkFilesOfARead.h"
#include "formats/itkFrozenFile.h"
#include "formats/itkKelvixRefusal.h"

#include "itkGDCMImageIO.h"
#include "itkMacro.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace itk
{
namespace
{
// A file descriptor closed on every way out.
struct Descriptor
{
  int fd = -1;

  explicit Descriptor(int descriptor)
      : fd(descriptor)
  {}
  Descriptor(Descriptor && other) noexcept
      : fd(std::exchange(other.fd, -1))
  {}
  Descriptor &
  operator=(Descriptor && other) noexcept
  {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Descriptor()
  {
    if (fd >= 0)
      ::close(fd);
  }
};

// The frames of the compressed pixel data a walk found, when one of them takes several fragments.
std::optional<std::vector<DICOMFrames::Frame>>
FramesToJoin(DICOMFrames::FileWindow & file, const DICOMHeader::ElementWalk & walk)
{
  const DICOMFrames::Codec codec = DICOMFrames::CodecOf(walk.transferSyntax);
  if (codec == DICOMFrames::Codec::None || walk.fragments.size() < 3 || !walk.pixelDataEnd)
    return std::nullopt;
  // Frames the checks passed split; where they do not now, the file has changed since, and the refusal
  // stands.
  std::vector<DICOMFrames::Frame> frames =
    DICOMFrames::Split(file, walk.fragments, DICOMFrames::NumberOfFrames(walk.numberOfFrames).value_or(1), codec);
  if (DICOMFrames::SpansFragments(frames))
    return frames;
  return std::nullopt;
}

// What a copy handed to GDCM changes of the stored bits (DICOMStoredBits.h): values of the image pixel
// module, each rewritten whole where the walk found it (Bits Stored and High Bit of all bits allocated,
// every value of them; MONOCHROME1 made MONOCHROME2; the value representation of 16-bit samples of a
// big-endian data set written as bytes made OW), and each sample.
struct StoredBitsEdit
{
  std::vector<std::pair<std::uintmax_t, std::string>> values;  // where, and the new bytes, in the file's order
  DICOMStoredBits::SampleEdit                         samples; // none where it changes nothing
  // What becomes of each sample once GDCM has decoded it, where the file's own cannot be edited (a JPEG or
  // JPEG-LS stream): none where it changes nothing.
  DICOMStoredBits::SampleEdit decoded;
  unsigned                    bytes = 1; // a sample's
};

// The edit the table gives the layout the walk recorded (read by the rule the checks read it by); none
// where GDCM reads the file as it is. Raises where the table refuses the layout (the checks refused it
// before; the file has changed since).
std::optional<StoredBitsEdit>
StoredBitsEditOf(const DICOMHeader::ElementWalk & walk, const std::string & fileName)
{
  const DICOMStoredBits::Pixels   pixels = DICOMStoredBits::PixelsOf(walk, fileName);
  const DICOMStoredBits::Layout * layout = DICOMStoredBits::Find(pixels);
  if (layout && layout->refusal)
    Refuse(DICOMStoredBits::Refusal(pixels, fileName, walk.transferSyntax));
  StoredBitsEdit edit;
  edit.bytes = pixels.bitsAllocated / 8;
  // 16-bit samples of a big-endian data set written as bytes (OB, or UN: a damaged file, where the
  // standard asks OW) are big-endian words, as pydicom reads them; GDCM would take them for bytes and
  // leave each word's unswapped. Marked OW, a value representation of the same long form, they read
  // as words, and are edited below as such.
  const bool wordsAsBytes = walk.bigEndian && pixels.bitsAllocated == 16 && walk.pixelDataStart &&
                            *walk.pixelDataStart >= 8 && (walk.pixelDataVR == "OB" || walk.pixelDataVR == "UN");
  if (wordsAsBytes)
    edit.values.emplace_back(*walk.pixelDataStart - 8, std::string("OW"));
  if (!layout)
  {
    if (edit.values.empty())
      return std::nullopt;
    return edit;
  }
  const auto element = [&](std::uint16_t tag) -> const DICOMHeader::ElementWalk::Value & {
    const auto found = walk.pixelModule.find(gdcm::Tag(0x0028, tag));
    if (found == walk.pixelModule.end())
      Refuse(fileName + " has no " + DICOMHeader::Label(gdcm::Tag(0x0028, tag)));
    return found->second;
  };
  // Every value of a binary element, in the data set's byte order.
  const auto every = [&](const DICOMHeader::ElementWalk::Value & value, unsigned n) {
    const char  high = static_cast<char>(n >> 8), low = static_cast<char>(n & 0xFF);
    std::string bytes;
    for (std::size_t k = 0; k + 1 < value.bytes.size(); k += 2)
      bytes += walk.bigEndian ? std::string{ high, low } : std::string{ low, high };
    return bytes;
  };
  if (layout->allBitsStored)
  {
    edit.values.emplace_back(element(0x0101).at, every(element(0x0101), pixels.bitsAllocated));
    edit.values.emplace_back(element(0x0102).at, every(element(0x0102), pixels.bitsAllocated - 1));
  }
  if (layout->invert != DICOMStoredBits::Invert::None)
  {
    // "MONOCHROME1" with whatever blanks or NULs the file put around it: the whole value rewritten.
    const DICOMHeader::ElementWalk::Value & photometric = element(0x0004);
    std::string                             marked = "MONOCHROME2";
    marked.resize(std::max(marked.size(), photometric.bytes.size()), ' ');
    edit.values.emplace_back(photometric.at, marked.substr(0, photometric.bytes.size()));
  }
  edit.samples = DICOMStoredBits::EditOf(*layout, pixels);
  // A compressed stream's samples are not in the file to edit: those of a lossless stream are narrowed once
  // GDCM has decoded them; a lossy decoder's, which may pass the bits stored where the samples came near
  // them, are read whole as the stream gives them. The table inverts none of them (it refuses the layouts
  // that would need it).
  if (pixels.storage == DICOMStoredBits::kJPEG || pixels.storage == DICOMStoredBits::kJPEGLS)
  {
    const DICOMStoredBits::SampleEdit whole{ pixels.bitsAllocated, pixels.bitsAllocated, pixels.isSigned, 0 };
    edit.decoded = std::exchange(edit.samples, whole);
    if (!DICOMFrames::Lossless(walk.transferSyntax))
      edit.decoded = whole;
  }
  if (edit.values.empty() && !edit.samples.Changes() && !edit.decoded.Changes())
    return std::nullopt;
  std::sort(edit.values.begin(), edit.values.end());
  return edit;
}

// The RLE frame `bytes` (its header sound, as the checks hold it) with each sample, of `n` bytes, edited:
// its segments decoded (segment s holds byte n - 1 - s % n of each sample of component s / n, the most
// significant first), the samples edited, and the segments encoded again in literal runs, each of an
// even length (a byte repeated may have become bytes that differ: a sign copied into the bytes above).
std::string
EditedRLEFrame(DICOMFrames::FrameBytes & bytes, const DICOMStoredBits::SampleEdit & edit, unsigned n)
{
  const std::size_t        size = bytes.Size();
  const std::uint32_t      segments = size >= 64 ? std::min<std::uint32_t>(bytes.LittleEndian32(0), 15) : 0;
  std::vector<std::string> decoded(segments);
  std::size_t              samples = 0;
  for (std::uint32_t s = 0; s < segments; ++s)
  {
    const std::size_t begins = bytes.LittleEndian32(4 + 4 * s);
    const std::size_t end = std::min<std::size_t>(s + 1 < segments ? bytes.LittleEndian32(8 + 4 * s) : size, size);
    for (std::size_t at = begins; at < end;)
    {
      const unsigned count = bytes.At(at++);
      // A literal run of count + 1 bytes, or a byte repeated 257 - count times; 128 is no run.
      if (count < 128)
        for (std::size_t i = 0; i <= count && at < end; ++i)
          decoded[s].push_back(static_cast<char>(bytes.At(at++)));
      else if (count > 128 && at < end)
        decoded[s].append(257 - count, static_cast<char>(bytes.At(at++)));
    }
    samples = std::max(samples, decoded[s].size());
  }
  for (std::string & segment : decoded)
    segment.resize(samples, '\0');
  for (std::uint32_t first = 0; first + n <= segments; first += n)
    for (std::size_t i = 0; i < samples; ++i)
    {
      std::uint32_t sample = 0;
      for (unsigned k = 0; k < n; ++k)
        sample |= std::uint32_t{ static_cast<unsigned char>(decoded[first + n - 1 - k][i]) } << (8 * k);
      sample = edit.Of(sample);
      for (unsigned k = 0; k < n; ++k)
        decoded[first + n - 1 - k][i] = static_cast<char>(sample >> (8 * k));
    }
  std::string frame(64, '\0');
  const auto  put32 = [&](std::size_t at, std::size_t v) {
    for (unsigned k = 0; k < 4; ++k)
      frame[at + k] = static_cast<char>(v >> (8 * k));
  };
  put32(0, segments);
  for (std::uint32_t s = 0; s < segments; ++s)
  {
    put32(4 + 4 * s, frame.size());
    const std::string & segment = decoded[s];
    // Runs of at most 128 bytes, of lengths as even as may be, one more of them where that gives the
    // segment an even length (a byte each run leads with, and the segment's bytes).
    std::size_t runs = (segment.size() + 127) / 128;
    if ((segment.size() + runs) % 2 != 0)
      ++runs;
    for (std::size_t j = 0, at = 0; j < runs; ++j)
    {
      const std::size_t run = segment.size() / runs + (j < segment.size() % runs ? 1 : 0);
      frame.push_back(static_cast<char>(run - 1));
      frame.append(segment, at, run);
      at += run;
    }
  }
  return frame;
}

constexpr const char * kGDCM = "the DICOM library (GDCM)";

[[noreturn]] void
CannotCopy(const std::string & fileName, const char * step)
{
  FrozenFile::CannotCopy(fileName, kGDCM, step);
}

// Writes to a memory file, which it gives up (-1) at the first failure. Small ranges of the file (the
// fragments of a frame, which may be thousands of a few bytes) are gathered through the file's window
// and written a window at a time; larger ones go from file to file in the kernel.
class Copy
{
public:
  Copy(int in, DICOMFrames::FileWindow & file)
      : m_In(in)
      , m_File(file)
      , m_Fd(::memfd_create("kelvix-dicom-for-gdcm", MFD_CLOEXEC))
      , m_Error(errno)
  {
    m_Staged.reserve(kStaged);
  }
  ~Copy()
  {
    if (m_Fd >= 0)
      ::close(m_Fd);
  }
  Copy(const Copy &) = delete;
  Copy &
  operator=(const Copy &) = delete;

  // The bytes [from, to) of the file.
  void
  Range(std::uintmax_t from, std::uintmax_t to)
  {
    if (to - from <= kStaged)
      return this->Stage(m_File.Bytes(from, static_cast<std::size_t>(to - from)), static_cast<std::size_t>(to - from));
    this->Flush();
    auto at = static_cast<off_t>(from);
    while (m_Fd >= 0 && static_cast<std::uintmax_t>(at) < to)
    {
      const auto    part = static_cast<std::size_t>(std::min<std::uintmax_t>(to - at, std::uintmax_t{ 1 } << 30));
      const ssize_t n = ::sendfile(m_Fd, m_In, &at, part);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        this->Fail();
    }
  }

  // Bytes of the copy's own.
  void
  Bytes(const std::string & bytes)
  {
    this->Stage(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  }

  // An item's header: (FFFE,E000) and its length.
  void
  Item(std::uint32_t length)
  {
    const unsigned char header[8] = { 0xFE,
                                      0xFF,
                                      0x00,
                                      0xE0,
                                      static_cast<unsigned char>(length),
                                      static_cast<unsigned char>(length >> 8),
                                      static_cast<unsigned char>(length >> 16),
                                      static_cast<unsigned char>(length >> 24) };
    this->Stage(header, sizeof header);
  }

  // The delimiter of a sequence of fragments: (FFFE,E0DD), no length.
  void
  Delimiter()
  {
    const unsigned char delimiter[8] = { 0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0 };
    this->Stage(delimiter, sizeof delimiter);
  }

  // The memory file, which the caller then owns; raises naming `fileName` when the copy failed.
  int
  Release(const std::string & fileName)
  {
    this->Flush();
    if (m_Fd < 0)
    {
      errno = m_Error;
      CannotCopy(fileName, "laying out the copy");
    }
    return std::exchange(m_Fd, -1);
  }

private:
  // The most bytes gathered before they are written: the file's window.
  static constexpr std::size_t kStaged = std::size_t{ 1 } << 16;

  void
  Stage(const unsigned char * bytes, std::size_t n)
  {
    if (m_Staged.size() + n > kStaged)
      this->Flush();
    m_Staged.insert(m_Staged.end(), bytes, bytes + n);
  }

  void
  Flush()
  {
    const unsigned char * bytes = m_Staged.data();
    std::size_t           n = m_Staged.size();
    m_Staged.clear();
    while (m_Fd >= 0 && n > 0)
    {
      const ssize_t written = ::write(m_Fd, bytes, n);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        return this->Fail();
      bytes += written;
      n -= static_cast<std::size_t>(written);
    }
  }

  void
  Fail()
  {
    m_Error = errno;
    if (m_Fd >= 0)
      ::close(m_Fd);
    m_Fd = -1;
  }

  int                        m_In;
  DICOMFrames::FileWindow &  m_File;
  int                        m_Fd;
  int                        m_Error; // of the first failure
  std::vector<unsigned char> m_Staged;
};

// What GDCM reads of the DICOM file `fileName` open at `fd`: its bytes up to the end of its data set
// (the zeros that pad it after its last element left out), as its walk finds them. The walk reads the
// file by its name: it is the one open at `fd` only where the two are in the same state now.
std::uintmax_t
DataSetExtent(const std::string & fileName, int fd, std::uintmax_t size)
{
  const DICOMHeader::ElementWalk walk = DICOMHeader::WalkElements(fileName);
  struct stat                    held;
  const std::optional<FileState> named = FileState::Of(fileName);
  if (::fstat(fd, &held) != 0 || !named)
    CannotCopy(fileName, "asking the file's state");
  if (std::string words = FilesOfARead::WordsOfChange(fileName, FileState::Of(held), *named); !words.empty())
    Refuse(words);
  return walk.paddingStart.value_or(size);
}

// Writes `n` bytes at `at` of the memory file `fd`.
void
WriteAt(int fd, const std::string & fileName, const char * bytes, std::size_t n, std::uintmax_t at)
{
  while (n > 0)
  {
    const ssize_t written = ::pwrite(fd, bytes, n, static_cast<off_t>(at));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      CannotCopy(fileName, "editing the copy");
    bytes += written;
    n -= static_cast<std::size_t>(written);
    at += static_cast<std::uintmax_t>(written);
  }
}

// The uncompressed samples [from, to) of the memory file `fd` edited in place, each of `n` bytes, byte i
// of it in the file byte `order[i]` of its value (DICOMStoredBits::InFileOrder).
void
EditSamples(int                                 fd,
            const std::string &                 fileName,
            std::uintmax_t                      from,
            std::uintmax_t                      to,
            const DICOMStoredBits::SampleEdit & edit,
            const std::array<unsigned, 4> &     order,
            unsigned                            n)
{
  constexpr std::size_t kPart = std::size_t{ 1 } << 20; // a whole number of samples of 1, 2 or 4 bytes
  std::vector<char>     part(kPart);
  for (std::uintmax_t at = from; at < to;)
  {
    const auto    size = static_cast<std::size_t>(std::min<std::uintmax_t>(to - at, kPart));
    const ssize_t got = ::pread(fd, part.data(), size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR)
      continue;
    if (got != static_cast<ssize_t>(size))
      CannotCopy(fileName, "reading the copy");
    // A last sample cut short is left as it is: GDCM reads no value of it.
    for (std::size_t j = 0; j + n <= size; j += n)
    {
      std::uint32_t sample = 0;
      for (unsigned i = 0; i < n; ++i)
        sample |= std::uint32_t{ static_cast<unsigned char>(part[j + i]) } << (8 * order[i]);
      sample = edit.Of(sample);
      for (unsigned i = 0; i < n; ++i)
        part[j + i] = static_cast<char>(sample >> (8 * order[i]));
    }
    WriteAt(fd, fileName, part.data(), size, at);
    at += size;
  }
}

// Where the bytes of each sample of a stored-bits edit lie as the file holds them
// (DICOMStoredBits::InFileOrder): uncompressed, of a known length, and in a big-endian data set in
// 16-bit words (OW, or bytes marked OW in the copy), or of one byte. Raises naming the layout it cannot
// edit.
std::array<unsigned, 4>
SamplesInFileOrder(const DICOMHeader::ElementWalk & walk, const StoredBitsEdit & bits, const std::string & fileName)
{
  const std::string pixelData = "The Pixel Data (7FE0,0010) of " + fileName;
  if (!walk.pixelDataStart || !walk.pixelDataLength)
    Refuse(fileName + " holds no Pixel Data (7FE0,0010), and its pixel module calls for samples that the DICOM "
                      "library (GDCM) would misread");
  if (*walk.pixelDataLength == 0xFFFFFFFFu)
    Refuse(pixelData + " are stored as fragments (of undefined length) under the transfer syntax " +
           DICOMHeader::Quoted(walk.transferSyntax) +
           ", which stores them uncompressed: their samples cannot be handed to the DICOM library (GDCM) as it "
           "reads them rightly");
  const bool words =
    walk.pixelDataVR == "OW" || (bits.bytes == 2 && (walk.pixelDataVR == "OB" || walk.pixelDataVR == "UN"));
  if (walk.bigEndian && bits.bytes > 1 && !words)
    Refuse(pixelData + " hold samples of " + std::to_string(8 * bits.bytes) + " bits in a big-endian data set as " +
           (walk.pixelDataVR.empty() ? std::string("implicit elements") : walk.pixelDataVR) +
           ", not as 16-bit words (OW): the order of their bytes is not known, and they cannot be handed to the "
           "DICOM library (GDCM) as it reads them rightly");
  return DICOMStoredBits::InFileOrder(bits.bytes, walk.bigEndian ? 2 : 1, walk.bigEndian);
}

// A new memory file laid out from the copy `taken` (walked as `walk`, read through `file`): without the
// padding after its data set, each of `frames` (when given) in one fragment, the RLE runs edited by `runs`
// (when given).
Descriptor
LaidOut(const std::string &                                    fileName,
        int                                                    taken,
        DICOMFrames::FileWindow &                              file,
        const DICOMHeader::ElementWalk &                       walk,
        const std::optional<std::vector<DICOMFrames::Frame>> & frames,
        const StoredBitsEdit *                                 runs)
{
  const auto &         fragments = walk.fragments;
  const std::uintmax_t end = walk.paddingStart.value_or(walk.size);
  Copy                 copy(taken, file);
  if (!frames)
  {
    copy.Range(0, end);
    return Descriptor{ copy.Release(fileName) };
  }
  // Up to the table of offsets, which is left empty (one fragment a frame needs none); each frame's
  // fragments in one item (its RLE runs edited); the sequence's delimiter and what follows the pixel
  // data.
  copy.Range(0, fragments.front().value - 8);
  copy.Item(0);
  for (const DICOMFrames::Frame & frame : *frames)
  {
    std::uintmax_t length = 0;
    for (std::size_t k = frame.first; k < frame.first + frame.count; ++k)
      length += fragments[k + 1].length;
    if (length > 0xFFFFFFFEu)
      Refuse("A frame of the compressed pixel data of " + fileName + " takes " + std::to_string(length) +
             " bytes, more than one fragment holds: it cannot be handed to the DICOM library (GDCM) in one");
    if (runs)
    {
      DICOMFrames::FrameBytes bytes(file, fragments, frame);
      const std::string       edited = EditedRLEFrame(bytes, runs->samples, runs->bytes);
      if (edited.size() > 0xFFFFFFFEu)
        Refuse("A frame of the compressed pixel data of " + fileName + " takes " + std::to_string(edited.size()) +
               " bytes once its samples are edited, more than one fragment holds: it cannot be handed to the DICOM "
               "library (GDCM) in one");
      copy.Item(static_cast<std::uint32_t>(edited.size()));
      copy.Bytes(edited);
      continue;
    }
    copy.Item(static_cast<std::uint32_t>(length));
    for (std::size_t k = frame.first; k < frame.first + frame.count; ++k)
      copy.Range(fragments[k + 1].value, fragments[k + 1].value + fragments[k + 1].length);
  }
  copy.Delimiter();
  copy.Range(*walk.pixelDataEnd, std::max(end, *walk.pixelDataEnd));
  return Descriptor{ copy.Release(fileName) };
}

// What GDCM holds of the pixel data as it reads them: their bytes in the file, and their samples, decoded.
struct PixelDataHeld
{
  std::uintmax_t bytes = 0;
  std::uintmax_t samples = 0;
  unsigned       sampleBytes = 1;
};

// The walk of the DICOM file `fileName` as GDCM is to read it (by `name`: the file held, or the bytes
// taken of it), the stored-bits edit GDCM needs of it, past the refusals that every file handed to GDCM
// passes, and what GDCM holds of its pixel data.
struct Walked
{
  DICOMHeader::ElementWalk      walk;
  std::optional<StoredBitsEdit> bits;
  PixelDataHeld                 held;
};

Walked
WalkForGDCM(const std::string & fileName, const std::string & name)
{
  Walked walked{ DICOMHeader::WalkElements(name), std::nullopt, {} };
  if (walked.walk.damage)
    Refuse(walked.walk.damage->Refusal(fileName));
  if (walked.walk.notDICOM)
    Refuse(fileName + " is not a DICOM file, or it is damaged");
  walked.bits = StoredBitsEditOf(walked.walk, fileName);
  const DICOMHeader::ElementWalk & walk = walked.walk;
  walked.held.bytes = walk.pixelDataStart && walk.pixelDataEnd && *walk.pixelDataEnd > *walk.pixelDataStart
                        ? *walk.pixelDataEnd - *walk.pixelDataStart
                        : walk.pixelDataLength.value_or(0);
  const DICOMStoredBits::Pixels pixels = DICOMStoredBits::PixelsOf(walk, fileName);
  walked.held.sampleBytes = std::max(1u, pixels.bitsAllocated / 8);
  const std::uintmax_t frame =
    std::uintmax_t{ pixels.rows } * pixels.columns * std::max(1u, pixels.samplesPerPixel);    // below 2^48
  const std::uintmax_t frames = DICOMFrames::NumberOfFrames(walk.numberOfFrames).value_or(1); // below 2^30
  walked.held.samples = frame * frames;
  // A deflated data set is handed to GDCM as it is: GDCM reads past zeros after its stream, and its samples
  // could be changed only compressed again (the checks refuse the layouts that would need it).
  if (walked.walk.deflated && walked.bits)
    Refuse("The pixel module of " + fileName +
           " would have to be rewritten for the DICOM library (GDCM) to read it rightly, and its data set is "
           "deflated");
  return walked;
}

// The copy GDCM is to read of `fileName`, whose bytes `taken` holds: none where those bytes serve as they
// are, or with the values and uncompressed samples of a stored-bits edit rewritten in place; where the
// layout changes (a frame's fragments joined, RLE runs edited), a new memory file laid out from them.
std::optional<Descriptor>
CopyForGDCM(const std::string &           fileName,
            const FrozenFile &            taken,
            DICOMStoredBits::SampleEdit & decoded,
            PixelDataHeld &               held)
{
  const FrozenFile::Writing writing;
  const std::string &       name = taken.Name();
  const Walked              walked = WalkForGDCM(fileName, name);
  const auto &              walk = walked.walk;
  const auto &              bits = walked.bits;
  held = walked.held;
  if (bits)
    decoded = bits->decoded;
  const bool edited = bits && bits->samples.Changes();
  if (walk.deflated)
    return std::nullopt;
  if (bits)
    for (const auto & [at, bytes] : bits->values)
      WriteAt(taken.Descriptor(), fileName, bytes.data(), bytes.size(), at);
  const DICOMFrames::Codec codec = DICOMFrames::CodecOf(walk.transferSyntax);
  if (edited && codec == DICOMFrames::Codec::None)
  {
    const std::array<unsigned, 4> order = SamplesInFileOrder(walk, *bits, fileName);
    EditSamples(taken.Descriptor(),
                fileName,
                *walk.pixelDataStart,
                *walk.pixelDataStart + *walk.pixelDataLength,
                bits->samples,
                order,
                bits->bytes);
  }
  else if (edited && codec != DICOMFrames::Codec::RLE)
    Refuse("The samples of " + fileName +
           " would have to be changed for the DICOM library (GDCM) to read them "
           "rightly, and they are compressed (" +
           DICOMHeader::Quoted(walk.transferSyntax) + ")");
  DICOMFrames::FileWindow                        file(name);
  std::optional<std::vector<DICOMFrames::Frame>> frames = FramesToJoin(file, walk);
  const auto &                                   fragments = walk.fragments;
  const bool                                     editRuns = edited && codec == DICOMFrames::Codec::RLE;
  if (editRuns && !frames)
  {
    if (!walk.pixelDataEnd || fragments.size() < 2)
      Refuse("The Pixel Data (7FE0,0010) of " + fileName +
             " hold no RLE fragments whose runs can be handed to the DICOM library (GDCM) as it reads them rightly");
    frames = DICOMFrames::Split(
      file, fragments, DICOMFrames::NumberOfFrames(walk.numberOfFrames).value_or(1), DICOMFrames::Codec::RLE);
  }
  if (!walk.paddingStart && !frames)
    return std::nullopt;
  return LaidOut(fileName, taken.Descriptor(), file, walk, frames, editRuns ? &*bits : nullptr);
}

// A refusal raised on the copy names the file it was made of.
[[noreturn]] void
RefuseNamingTheFile(const ExceptionObject & refusal, const std::string & name, const std::string & fileName)
{
  std::string words = refusal.GetDescription();
  for (std::size_t at = words.find(name); at != std::string::npos; at = words.find(name, at + fileName.size()))
    words.replace(at, name.size(), fileName);
  Refuse(words);
}

// The copies a read has made, by the name of the file each was made of, until their values are read or
// the read ends (FilesOfARead::KeepUntilTheEnd).
using Copies = std::map<std::string, std::shared_ptr<DICOMForGDCM::MemoryFile>>;
thread_local std::weak_ptr<Copies> t_Copies;

// The copies of the read under way on this thread; none outside a read.
std::shared_ptr<Copies>
CopiesOfTheRead()
{
  std::shared_ptr<Copies> copies = t_Copies.lock();
  if (copies)
    return copies;
  copies = std::make_shared<Copies>();
  if (!FilesOfARead::KeepUntilTheEnd(copies))
    return nullptr;
  t_Copies = copies;
  return copies;
}
} // namespace

class DICOMForGDCM::MemoryFile
{
public:
  explicit MemoryFile(const std::string & fileName)
  {
    // A file GDCM reads as it is is held, not copied; one of which only the frames are to be joined is
    // laid out from the file held, in one copy.
    if (std::unique_ptr<HeldFile> held = HeldFile::Hold(fileName, kGDCM))
    {
      const std::string name = held->Name();
      try
      {
        // GDCM reads a deflated data set as it is (the copy would hand it on unchanged), and any other with
        // no value or sample to edit, no zeros after it and no frame over several fragments.
        const Walked walked = WalkForGDCM(fileName, name);
        m_PixelData = walked.held;
        DICOMFrames::FileWindow                        file(name);
        std::optional<std::vector<DICOMFrames::Frame>> frames;
        if (!walked.walk.deflated)
          frames = FramesToJoin(file, walked.walk);
        if (walked.walk.deflated || (!walked.bits && !walked.walk.paddingStart && !frames))
        {
          m_Name = name;
          m_Held = std::move(held);
          return;
        }
        if (!walked.bits && frames)
        {
          FrozenFile::WithinBound(fileName, kGDCM, walked.walk.paddingStart.value_or(walked.walk.size));
          const FrozenFile::Writing writing;
          Descriptor                laidOut = LaidOut(fileName, held->Descriptor(), file, walked.walk, frames, nullptr);
          // The bytes laid out are the ones walked.
          held->Unchanged();
          m_LaidOut.emplace(std::exchange(laidOut.fd, -1), fileName, kGDCM);
          m_Name = m_LaidOut->Name();
          return;
        }
      }
      catch (const ExceptionObject & refusal)
      {
        RefuseNamingTheFile(refusal, name, fileName);
      }
    }
    m_Taken.emplace(
      fileName, kGDCM, [&fileName](int fd, std::uintmax_t size) { return DataSetExtent(fileName, fd, size); });
    m_Name = m_Taken->Name();
    std::optional<Descriptor> laidOut;
    try
    {
      laidOut = CopyForGDCM(fileName, *m_Taken, m_Decoded, m_PixelData);
    }
    catch (const ExceptionObject & refusal)
    {
      RefuseNamingTheFile(refusal, m_Name, fileName);
    }
    if (!laidOut)
      return;
    // The new layout alone is read: the bytes it was laid out from are let go.
    m_Taken.reset();
    m_LaidOut.emplace(std::exchange(laidOut->fd, -1), fileName, kGDCM);
    m_Name = m_LaidOut->Name();
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &
  operator=(const MemoryFile &) = delete;

  const std::string &
  Name() const
  {
    return m_Name;
  }

  // What becomes of each sample GDCM decodes.
  const DICOMStoredBits::SampleEdit &
  Decoded() const
  {
    return m_Decoded;
  }

  const PixelDataHeld &
  PixelData() const
  {
    return m_PixelData;
  }

  // An allocation failed while GDCM read the file.
  void
  NoteFailedAllocation()
  {
    m_AllocationFailed = true;
  }

  bool
  AllocationFailed() const
  {
    return m_AllocationFailed;
  }

  // Raises in the rule's words where the file GDCM reads is the file itself, written to since it was held.
  void
  Unchanged()
  {
    if (m_Held)
      m_Held->Unchanged();
  }

  // Unchanged, and raises where GDCM's next read of the file held could meet another program's write.
  void
  BeforeRead()
  {
    if (m_Held)
      m_Held->BeforeRead();
  }

private:
  std::unique_ptr<HeldFile>   m_Held;    // the file itself, where GDCM reads it as it is
  std::optional<FrozenFile>   m_Taken;   // the file's bytes GDCM reads, edited in place
  std::optional<FrozenFile>   m_LaidOut; // a new layout of them, where one is needed
  std::string                 m_Name;
  DICOMStoredBits::SampleEdit m_Decoded; // none where nothing changes
  PixelDataHeld               m_PixelData;
  bool                        m_AllocationFailed = false;
};

DICOMForGDCM::DICOMForGDCM(const std::string & fileName)
    : m_FileName(fileName)
{
  const std::shared_ptr<Copies> copies = CopiesOfTheRead();
  if (copies)
  {
    const auto found = copies->find(fileName);
    if (found != copies->end())
    {
      m_Copy = found->second;
      m_Copy->BeforeRead();
      m_Allocations = std::make_unique<FailedAllocations>();
      return;
    }
  }
  m_Copy = std::make_shared<MemoryFile>(fileName);
  if (copies)
    copies->emplace(fileName, m_Copy);
  m_Allocations = std::make_unique<FailedAllocations>();
}

DICOMForGDCM::DICOMForGDCM(ImageIOBase & io)
    : DICOMForGDCM(std::string(io.GetFileName()))
{
  m_IO = &io;
  m_IO->SetFileName(m_Copy->Name());
}

DICOMForGDCM::~DICOMForGDCM()
{
  if (m_Allocations->Seen())
    m_Copy->NoteFailedAllocation();
  if (m_IO)
    m_IO->SetFileName(m_FileName);
}

const std::string &
DICOMForGDCM::FileName() const
{
  return m_Copy->Name();
}

void
DICOMForGDCM::Decoded(void * buffer) const
{
  const DICOMStoredBits::SampleEdit & edit = m_Copy->Decoded();
  if (!m_IO || !edit.Changes())
    return;
  if (edit.bitsAllocated != 8)
    Refuse("The samples of " + m_FileName + " are of " + std::to_string(edit.bitsAllocated) +
           " bits allocated, and only 8-bit ones are kept to their bits stored once decoded");
  std::array<unsigned char, 256> narrowed;
  for (unsigned v = 0; v < 256; ++v)
    narrowed[v] = static_cast<unsigned char>(edit.Of(v));
  const std::size_t n = m_IO->GetImageSizeInComponents();
  const auto *      toolkit = dynamic_cast<const GDCMImageIO *>(m_IO);
  const double      slope = toolkit ? toolkit->GetRescaleSlope() : 1.0;
  const double      intercept = toolkit ? toolkit->GetRescaleIntercept() : 0.0;
  // The toolkit's plug-in hands the samples on as they are, or rescaled (Rescale Slope and Intercept) into
  // a wider type: each is taken back to the sample it was made of, narrowed, and rescaled again.
  const auto each = [&](auto * values) {
    using Value = std::remove_pointer_t<decltype(values)>;
    for (std::size_t k = 0; k < n; ++k)
    {
      const long          sample = std::lround((static_cast<double>(values[k]) - intercept) / slope);
      const unsigned char kept = narrowed[static_cast<unsigned char>(sample & 0xFF)];
      const double        value = edit.isSigned ? static_cast<double>(static_cast<signed char>(kept)) : kept;
      values[k] = static_cast<Value>(value * slope + intercept);
    }
  };
  switch (m_IO->GetComponentType())
  {
    case IOComponentEnum::UCHAR:
    case IOComponentEnum::CHAR:
      if (slope == 1.0 && intercept == 0.0)
      {
        auto * const samples = static_cast<unsigned char *>(buffer);
        for (std::size_t k = 0; k < n; ++k)
          samples[k] = narrowed[samples[k]];
        return;
      }
      break;
    case IOComponentEnum::SHORT:
      return each(static_cast<std::int16_t *>(buffer));
    case IOComponentEnum::USHORT:
      return each(static_cast<std::uint16_t *>(buffer));
    case IOComponentEnum::INT:
      return each(static_cast<std::int32_t *>(buffer));
    case IOComponentEnum::UINT:
      return each(static_cast<std::uint32_t *>(buffer));
    case IOComponentEnum::FLOAT:
      return each(static_cast<float *>(buffer));
    case IOComponentEnum::DOUBLE:
      return each(static_cast<double *>(buffer));
    default:
      break;
  }
  Refuse("The samples of " + m_FileName + " are handed on by the toolkit's DICOM plug-in as " +
         ImageIOBase::GetComponentTypeAsString(m_IO->GetComponentType()) + ", and cannot be kept to their bits stored");
}

bool
DICOMForGDCM::AllocationFailed() const
{
  return m_Allocations->Seen();
}

std::string
DICOMForGDCM::BeyondTheReadsMemory(const std::string & fileName, bool saw)
{
  const std::shared_ptr<Copies> copies = t_Copies.lock();
  if (!copies)
    return std::string();
  const auto found = copies->find(fileName);
  if (found == copies->end() || !(saw || found->second->AllocationFailed()))
    return std::string();
  const PixelDataHeld & held = found->second->PixelData();
  return DICOMHeader::BeyondTheReadsMemory(fileName,
                                           DICOMHeader::ReadNeeds(held.bytes, held.samples, held.sampleBytes));
}

void
DICOMForGDCM::ValuesRead()
{
  m_Copy->Unchanged();
  if (const std::shared_ptr<Copies> copies = t_Copies.lock())
  {
    const auto found = copies->find(m_FileName);
    if (found != copies->end() && found->second == m_Copy)
      copies->erase(found);
  }
}

std::optional<DICOMForGDCM>
DICOMForGDCM::ForTheToolkitsPlugIn(ImageIOBase & io)
{
  if (typeid(io) == typeid(GDCMImageIO))
    return std::optional<DICOMForGDCM>(std::in_place, io);
  return std::nullopt;
}
} // namespace itk
