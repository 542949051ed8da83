// A DICOM file handed to GDCM as the field's tools read it: without the zeros that pad it after its data
// set, with each frame of its compressed pixel data in one fragment, and with the stored bits of its
// samples as GDCM reads them rightly (see itkDICOMForGDCM.h).
#include "formats/itkDICOMForGDCM.h"

#include "DICOMElementWalk.h"
#include "DICOMFrames.h"
#include "DICOMStoredBits.h"

#include "itkGDCMImageIO.h"
#include "itkMacro.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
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
  int fd;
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
  try
  {
    std::vector<DICOMFrames::Frame> frames =
      DICOMFrames::Split(file, walk.fragments, DICOMFrames::NumberOfFrames(walk.numberOfFrames).value_or(1), codec);
    if (DICOMFrames::SpansFragments(frames))
      return frames;
  }
  catch (const ExceptionObject &)
  {
    // The checks refuse such a file before GDCM sees it.
  }
  return std::nullopt;
}

// What a copy handed to GDCM changes of the stored bits (DICOMStoredBits.h): values of the image pixel
// module, each rewritten in place (Bits Stored and High Bit of all bits allocated; MONOCHROME1 made
// MONOCHROME2), and each sample's bytes.
struct StoredBitsEdit
{
  std::vector<std::pair<std::uintmax_t, std::string>> values; // where, and the new bytes, in the file's order
  DICOMStoredBits::ByteEdit                           samples;
  unsigned                                            bytes = 1; // a sample's
};

// The edit the table gives the layout the walk found; none where GDCM reads the file as it is (or the
// values are not as the checks have passed them: GDCM then reads it as it is).
std::optional<StoredBitsEdit>
StoredBitsEditOf(const DICOMHeader::ElementWalk & walk)
{
  const auto value = [&](std::uint16_t element) -> const DICOMHeader::ElementWalk::Value * {
    const auto found = walk.pixelModule.find(gdcm::Tag(0x0028, element));
    return found == walk.pixelModule.end() ? nullptr : &found->second;
  };
  const auto number = [&](const DICOMHeader::ElementWalk::Value * v) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(v->bytes[k])); };
    return walk.bigEndian ? b(0) << 8 | b(1) : b(1) << 8 | b(0);
  };
  const auto short_ = [&](unsigned n) {
    const char high = static_cast<char>(n >> 8), low = static_cast<char>(n & 0xFF);
    return walk.bigEndian ? std::string{ high, low } : std::string{ low, high };
  };
  const DICOMHeader::ElementWalk::Value *allocated = value(0x0100), *stored = value(0x0101), *high = value(0x0102),
                                        *representation = value(0x0103), *photometric = value(0x0004);
  if (!allocated || !stored || allocated->bytes.size() != 2 || stored->bytes.size() != 2)
    return std::nullopt;
  DICOMStoredBits::Pixels pixels;
  pixels.bitsAllocated = number(allocated);
  pixels.bitsStored = number(stored);
  pixels.isSigned = representation && representation->bytes.size() == 2 && number(representation) == 1;
  if (photometric)
  {
    const std::string & text = photometric->bytes;
    const auto          first = text.find_first_not_of(std::string(" \0", 2));
    if (first != std::string::npos)
      pixels.photometric = text.substr(first, text.find_last_not_of(std::string(" \0", 2)) - first + 1);
  }
  pixels.storage = DICOMStoredBits::StorageOf(walk.transferSyntax);
  const DICOMStoredBits::Layout * layout = DICOMStoredBits::Find(pixels);
  if (!layout || layout->refusal)
    return std::nullopt;
  StoredBitsEdit edit;
  edit.bytes = pixels.bitsAllocated / 8;
  if (layout->allBitsStored)
  {
    if (!high || high->bytes.size() != 2)
      return std::nullopt;
    edit.values.emplace_back(stored->at, short_(pixels.bitsAllocated));
    edit.values.emplace_back(high->at, short_(pixels.bitsAllocated - 1));
  }
  if (layout->invert != DICOMStoredBits::Invert::None)
  {
    const std::size_t one = photometric ? photometric->bytes.find("MONOCHROME1") : std::string::npos;
    if (one == std::string::npos)
      return std::nullopt;
    std::string marked = photometric->bytes;
    marked[one + 10] = '2';
    edit.values.emplace_back(photometric->at, marked);
    edit.samples = DICOMStoredBits::EditOf(*layout, pixels);
  }
  if (edit.values.empty())
    return std::nullopt;
  std::sort(edit.values.begin(), edit.values.end());
  return edit;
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

  // The bytes [from, to) of the file, each value of `values` (sorted, within the range) written in place
  // of the bytes it stands at.
  void
  Range(std::uintmax_t from, std::uintmax_t to, const std::vector<std::pair<std::uintmax_t, std::string>> & values)
  {
    for (const auto & [at, bytes] : values)
    {
      if (at < from || at + bytes.size() > to)
        continue;
      this->Range(from, at);
      this->Stage(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
      from = at + bytes.size();
    }
    this->Range(from, to);
  }

  // The uncompressed samples [from, to) of the file, of `n` bytes each in the data set's byte order, each
  // byte edited.
  void
  Samples(std::uintmax_t from, std::uintmax_t to, const DICOMStoredBits::ByteEdit & edit, unsigned n, bool bigEndian)
  {
    // The edit of each byte of a sample as the file orders them.
    unsigned char keep[4], flip[4];
    for (unsigned i = 0; i < n; ++i)
    {
      const unsigned k = bigEndian ? n - 1 - i : i;
      keep[i] = edit.keep[k];
      flip[i] = edit.flip[k];
    }
    unsigned char  part[kStaged];
    std::uintmax_t done = 0;
    while (from + done < to && m_Fd >= 0)
    {
      const auto            size = static_cast<std::size_t>(std::min<std::uintmax_t>(to - from - done, kStaged));
      const unsigned char * bytes = m_File.Bytes(from + done, size);
      for (std::size_t j = 0; j < size; ++j)
      {
        const std::size_t i = (done + j) % n;
        part[j] = static_cast<unsigned char>((bytes[j] & keep[i]) ^ flip[i]);
      }
      this->Stage(part, size);
      done += size;
    }
  }

  // The RLE frame `bytes` (its header sound, as the checks hold it), each byte of its runs' samples
  // edited: segment s holds byte n - 1 - s of each sample of `n` bytes, the most significant first.
  void
  RLEFrame(DICOMFrames::FrameBytes & bytes, const DICOMStoredBits::ByteEdit & edit, unsigned n)
  {
    const std::size_t   size = bytes.Size();
    std::size_t         at = 0;
    const auto          put = [&](unsigned char b) { this->Stage(&b, 1); };
    const std::uint32_t segments = size >= 64 ? bytes.LittleEndian32(0) : 0;
    for (; at < std::min<std::size_t>(64, size); ++at)
      put(static_cast<unsigned char>(bytes.At(at)));
    for (std::uint32_t s = 0; s < segments && s < 15; ++s)
    {
      const std::size_t begins = bytes.LittleEndian32(4 + 4 * s);
      const std::size_t end = s + 1 < segments ? bytes.LittleEndian32(8 + 4 * s) : size;
      const unsigned    k = n - 1 - s % n;
      const auto        edited = [&](std::size_t i) {
        return static_cast<unsigned char>((bytes.At(i) & edit.keep[k]) ^ edit.flip[k]);
      };
      for (; at < begins && at < size; ++at)
        put(static_cast<unsigned char>(bytes.At(at)));
      while (at < std::min(end, size))
      {
        const unsigned count = bytes.At(at);
        put(static_cast<unsigned char>(count));
        ++at;
        // A literal run of count + 1 bytes, or a byte repeated 257 - count times; 128 is no run.
        const std::size_t data = count < 128 ? count + 1 : count > 128 ? 1 : 0;
        for (std::size_t i = 0; i < data && at < std::min(end, size); ++i, ++at)
          put(edited(at));
      }
    }
    for (; at < size; ++at)
      put(static_cast<unsigned char>(bytes.At(at)));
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

  // The memory file, which the caller then owns; -1 when the copy failed.
  int
  Release()
  {
    this->Flush();
    const int fd = m_Fd;
    m_Fd = -1;
    return fd;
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
    ::close(m_Fd);
    m_Fd = -1;
  }

  int                        m_In;
  DICOMFrames::FileWindow &  m_File;
  int                        m_Fd;
  std::vector<unsigned char> m_Staged;
};

// The copy of `fileName` GDCM is to read, in a memory file; -1 when it reads the file as it is (or the
// copy cannot be made: GDCM then reads the file as it is).
int
CopyForGDCM(const std::string & fileName)
{
  const Descriptor in{ ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) };
  if (in.fd < 0)
    return -1;
  // A deflated data set is handed to GDCM as it is: GDCM reads past zeros after its stream, and its samples
  // could be changed only compressed again (the checks refuse the layouts that would need it).
  if (DICOMStoredBits::StorageOf(DICOMHeader::TransferSyntaxOf(fileName)) == DICOMStoredBits::kDeflated)
    return -1;
  const DICOMHeader::ElementWalk walk = DICOMHeader::WalkElements(fileName);
  if (walk.damage || walk.notDICOM)
    return -1;
  try
  {
    DICOMFrames::FileWindow                              file(fileName);
    const std::optional<std::vector<DICOMFrames::Frame>> joined = FramesToJoin(file, walk);
    const std::optional<StoredBitsEdit>                  bits = StoredBitsEditOf(walk);
    const DICOMFrames::Codec                             codec = DICOMFrames::CodecOf(walk.transferSyntax);
    const bool                                           edited = bits && bits->samples.Changes();
    if (!walk.paddingStart && !joined && !bits)
      return -1;
    const std::vector<std::pair<std::uintmax_t, std::string>> none;
    const auto &                                              values = bits ? bits->values : none;
    const std::uintmax_t                                      end = walk.paddingStart.value_or(walk.size);
    Copy                                                      copy(in.fd, file);
    const auto &                                              fragments = walk.fragments;
    // Uncompressed samples edited one by one.
    if (edited && codec == DICOMFrames::Codec::None)
    {
      if (!walk.pixelDataStart || !walk.pixelDataLength || *walk.pixelDataLength == 0xFFFFFFFFu)
        return -1;
      const std::uintmax_t start = *walk.pixelDataStart, stop = start + *walk.pixelDataLength;
      copy.Range(0, start, values);
      copy.Samples(start, stop, bits->samples, bits->bytes, walk.bigEndian);
      copy.Range(stop, std::max(end, stop));
      return copy.Release();
    }
    std::optional<std::vector<DICOMFrames::Frame>> frames = joined;
    if (edited && codec == DICOMFrames::Codec::RLE && !frames && walk.pixelDataEnd && fragments.size() >= 2)
      frames = DICOMFrames::Split(
        file, fragments, DICOMFrames::NumberOfFrames(walk.numberOfFrames).value_or(1), DICOMFrames::Codec::RLE);
    if (!frames)
    {
      copy.Range(0, end, values);
      return copy.Release();
    }
    // Up to the table of offsets, which is left empty (one fragment a frame needs none); each frame's
    // fragments in one item (its RLE runs edited); the sequence's delimiter and what follows the pixel
    // data.
    copy.Range(0, fragments.front().value - 8, values);
    copy.Item(0);
    for (const DICOMFrames::Frame & frame : *frames)
    {
      std::uintmax_t length = 0;
      for (std::size_t k = frame.first; k < frame.first + frame.count; ++k)
        length += fragments[k + 1].length;
      if (length > 0xFFFFFFFEu)
        return -1;
      copy.Item(static_cast<std::uint32_t>(length));
      if (edited)
      {
        DICOMFrames::FrameBytes bytes(file, fragments, frame);
        copy.RLEFrame(bytes, bits->samples, bits->bytes);
        continue;
      }
      for (std::size_t k = frame.first; k < frame.first + frame.count; ++k)
        copy.Range(fragments[k + 1].value, fragments[k + 1].value + fragments[k + 1].length);
    }
    copy.Delimiter();
    copy.Range(*walk.pixelDataEnd, std::max(end, *walk.pixelDataEnd));
    return copy.Release();
  }
  catch (const ExceptionObject &)
  {
    // The file cannot be opened again, or has changed since it was walked: GDCM reads it as it is.
    return -1;
  }
}
} // namespace

DICOMForGDCM::DICOMForGDCM(const std::string & fileName)
    : m_FileName(fileName)
    , m_Given(fileName)
{
  m_Copy = CopyForGDCM(m_FileName);
  if (m_Copy >= 0)
    m_Given = "/proc/self/fd/" + std::to_string(m_Copy);
}

DICOMForGDCM::DICOMForGDCM(ImageIOBase & io)
    : DICOMForGDCM(std::string(io.GetFileName()))
{
  if (m_Copy < 0)
    return;
  m_IO = &io;
  m_IO->SetFileName(m_Given);
}

DICOMForGDCM::~DICOMForGDCM()
{
  if (m_IO)
    m_IO->SetFileName(m_FileName);
  if (m_Copy >= 0)
    ::close(m_Copy);
}

std::optional<DICOMForGDCM>
DICOMForGDCM::ForTheToolkitsPlugIn(ImageIOBase & io)
{
  if (typeid(io) == typeid(GDCMImageIO))
    return std::optional<DICOMForGDCM>(std::in_place, io);
  return std::nullopt;
}
} // namespace itk
