// The elements of a DICOM file walked by their lengths, without GDCM (see DICOMElementWalk.h).
#include "dicom/DICOMElementWalk.h"
#include "dicom/DICOMElementWords.h"

#include "dicom/DICOMHeaderCheck.h"

#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixRefusal.h"

#include <gdcmTransferSyntax.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace itk
{
namespace DICOMHeader
{
namespace
{
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
// Deeper nesting than any scanner writes; GDCM would follow it as deep as its stack lets it.
constexpr int kDeepest = 32;

const gdcm::Tag kPixelDataTag(0x7FE0, 0x0010);
const gdcm::Tag kTransferSyntax(0x0002, 0x0010);
const gdcm::Tag kMetaGroupLength(0x0002, 0x0000);
const gdcm::Tag kCommandGroupLength(0x0000, 0x0000);
// Where the file meta information begins: after the preamble and the DICOM signature.
constexpr std::uintmax_t kMetaStart = 132;
// The longest UID.
constexpr std::uint32_t kLongestUID = 64;
// GDCM takes this tag, in an explicit data set, for Pixel Data that fill the rest of the file (a
// scanner's files that lack the Pixel Data element).
const gdcm::Tag kRestIsPixelData(0x00FF, 0x4AA5);

// GDCM's reader cannot read the file (it gives up on it, or on its transfer syntax): no DICOM.
struct NotDicom
{};

// What is wrong, as DamagedElement holds it.
struct Damage
{
  std::string cause;
  bool        pixelData = false;
  bool        tooLarge = false;
};

const gdcm::Tag kNumberOfFrames(0x0028, 0x0008);
// What the walk reads of the file at a time.
constexpr std::size_t kWindow = std::size_t{ 1 } << 16;
// The longest Number of Frames the walk reads (a window of the file): the number and whatever blanks a
// writer put around it.
constexpr auto kLongestNumberOfFrames = static_cast<std::uint32_t>(kWindow);
// The longest value of an element of the image pixel module the walk keeps: a window of the file.
constexpr auto kLongestPixelModuleValue = static_cast<std::uint32_t>(kWindow);

class Walker
{
public:
  Walker(const std::string & fileName, std::uintmax_t size, std::size_t window = kWindow)
      : m_FileName(fileName)
      , m_In(fileName, std::ios::binary)
      , m_Size(size)
      , m_WindowCapacity(static_cast<std::size_t>(std::min<std::uintmax_t>(size, window)))
      , m_Window(m_WindowCapacity)
  {}

  // The file from its first byte, or from its file meta information after the preamble: the same walk,
  // as GDCM reads both. Without the preamble a file is taken for DICOM only where its elements read
  // whole by their lengths (but for Pixel Data the file does not hold, which the check of its pixel
  // data names).
  ElementWalk
  Run()
  {
    ElementWalk walk;
    char        signature[4];
    const bool  preamble = m_Size >= 132 && this->Bytes(128, signature, 4) && std::memcmp(signature, "DICM", 4) == 0;
    try
    {
      this->DataSet(this->DataSetStart(preamble ? kMetaStart : 0));
    }
    catch (const NotDicom &)
    {
      walk.notDICOM = true;
      return walk;
    }
    catch (const Damage & damage)
    {
      if (!preamble && !damage.pixelData)
      {
        walk.notDICOM = true;
        return walk;
      }
      walk.damage = DamagedElement{ damage.cause, damage.pixelData, damage.tooLarge };
    }
    walk.pixelDataStart = m_PixelDataStart;
    walk.pixelDataLength = m_PixelDataLength;
    walk.paddingStart = m_PaddingStart;
    walk.size = m_SizeKnown ? m_Size : m_WindowStart + m_WindowSize;
    walk.deflated = m_Stream != nullptr;
    walk.transferSyntax = m_Syntax;
    walk.numberOfFrames = m_NumberOfFrames.value_or(std::string());
    walk.fragments = std::move(m_Fragments);
    walk.pixelDataEnd = m_PixelDataEnd;
    walk.headerElements = m_HeaderElements;
    walk.firstAfterTheHeader = m_FirstAfterTheHeader;
    walk.bigEndian = m_BigEndian;
    walk.pixelModule = std::move(m_PixelModule);
    walk.pixelDataVR = m_PixelDataVR;
    // Fragments are compressed data: under a syntax of uncompressed data they are damage, whatever the
    // samples (GDCM hands some such images on with values it never wrote).
    const std::string syntax = m_Syntax.c_str();
    if (!walk.damage && walk.pixelDataLength == 0xFFFFFFFFu && DICOMFrames::CodecOf(syntax) == DICOMFrames::Codec::None)
      walk.damage = DamagedElement{ "its Pixel Data (7FE0,0010) are stored as fragments (of undefined length) " +
                                      (syntax.empty() ? std::string("in a data set without a transfer syntax")
                                                      : "under the transfer syntax \"" + syntax + "\"") +
                                      ", which stores them uncompressed",
                                    false,
                                    false };
    return walk;
  }

  // The Transfer Syntax UID of the file meta information, without walking the data set ("" without
  // one, or when the file is no DICOM).
  std::string
  Syntax()
  {
    char       signature[4];
    const bool preamble = m_Size >= 132 && this->Bytes(128, signature, 4) && std::memcmp(signature, "DICM", 4) == 0;
    try
    {
      const std::uintmax_t start = preamble ? kMetaStart : 0;
      if (m_Size - std::min(m_Size, start) >= 4 && this->TagAt(start).GetGroup() == 0x0002)
      {
        std::string syntax;
        this->MetaInformation(start, syntax);
        return syntax.c_str();
      }
    }
    catch (const NotDicom &)
    {}
    catch (const Damage &)
    {}
    return std::string();
  }

private:
  struct Element
  {
    gdcm::Tag      tag;
    char           vr[2] = { 0, 0 }; // as written, in an explicit element
    bool           sequence = false; // explicit SQ, or undefined length otherwise (an implicit sequence)
    bool           implicitContents = false;
    std::uint32_t  length = 0;
    std::uintmax_t value = 0; // where the value starts
  };

  // The walk reads a few bytes here and there: through a window of the file, read again only where
  // the walk leaves it (a header is read in one piece, most files in one). An inflated data set is
  // the window, whole.
  bool
  Bytes(std::uintmax_t at, char * out, std::size_t n)
  {
    if (m_Stream)
    {
      // An inflated data set is read forwards only.
      if (at < m_WindowStart)
        return false;
      this->Pull(at + n, std::min(m_Keep, at));
      if (at + n > m_WindowStart + m_WindowSize)
        return false;
      std::copy_n(m_Window.data() + (at - m_WindowStart), n, out);
      return true;
    }
    if (at > m_Size || n > m_Size - at)
      return false;
    if (at < m_WindowStart || at + n > m_WindowStart + m_WindowSize)
    {
      m_In.clear();
      m_In.seekg(static_cast<std::streamoff>(at));
      m_In.read(m_Window.data(), static_cast<std::streamsize>(m_WindowCapacity));
      m_WindowStart = at;
      m_WindowSize = static_cast<std::size_t>(m_In.gcount());
      if (n > m_WindowSize)
        return false;
    }
    std::copy_n(m_Window.data() + (at - m_WindowStart), n, out);
    return true;
  }

  std::uint32_t
  Number(const unsigned char * b, std::size_t n, bool bigEndian) const
  {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
      value |= static_cast<std::uint32_t>(b[bigEndian ? n - 1 - i : i]) << (8 * i);
    return value;
  }

  // The walk has come to `at`: it asks for no byte before it any more (an inflated data set's bytes
  // before it are let go).
  void
  Keep(std::uintmax_t at)
  {
    m_Keep = std::max(m_Keep, at);
  }

  // The file, or the inflated data set, holds the bytes up to `end`.
  bool
  Has(std::uintmax_t end)
  {
    if (m_Stream)
      this->Pull(end, m_Keep);
    return m_Stream ? end <= m_WindowStart + m_WindowSize : end <= m_Size;
  }

  // The size of the file, or of its file meta information and its inflated data set, inflating it to
  // its end (what is left of it is let go: only a refusal asks).
  std::uintmax_t
  Size()
  {
    if (m_Stream && !m_SizeKnown)
    {
      m_Keep = std::numeric_limits<std::uintmax_t>::max();
      this->Pull(m_Keep, m_Keep);
    }
    return m_Size;
  }

  // Inflates the data set on up to `end` (or its end), letting go of the bytes before `keep`. Only the
  // value of a sequence or an item of a defined length is held whole, while its elements are walked.
  void
  Pull(std::uintmax_t end, std::uintmax_t keep)
  {
    std::uintmax_t windowEnd = m_WindowStart + m_WindowSize;
    if (!m_Stream || m_SizeKnown || end <= windowEnd)
      return;
    keep = std::max(keep, m_WindowStart);
    const auto dropped = static_cast<std::size_t>(std::min(keep, windowEnd) - m_WindowStart);
    m_Window.erase(m_Window.begin(), m_Window.begin() + static_cast<std::ptrdiff_t>(dropped));
    m_WindowStart += dropped;
    m_WindowSize -= dropped;
    constexpr std::size_t kChunk = std::size_t{ 1 } << 16;
    try
    {
      while (!m_Stream->Ended() && windowEnd < end)
      {
        // Bytes before `keep` are inflated and let go at once.
        const bool        skipped = windowEnd < keep;
        const std::size_t wanted =
          skipped ? static_cast<std::size_t>(std::min<std::uintmax_t>(kChunk, keep - windowEnd)) : kChunk;
        if (skipped)
          m_Scratch.resize(kChunk);
        else
          m_Window.resize(m_WindowSize + wanted);
        const std::size_t got = m_Stream->Read(skipped ? m_Scratch.data() : m_Window.data() + m_WindowSize, wanted);
        if (skipped)
          m_WindowStart += got;
        else
        {
          m_WindowSize += got;
          m_Window.resize(m_WindowSize);
        }
        windowEnd += got;
        if (m_Stream->Inflated() > m_InflatedBound)
          throw Damage{ "its deflated data set inflates to more than the " + MemorySize(m_InflatedBound) +
                          " of memory a read may take",
                        false,
                        true };
      }
    }
    catch (const std::bad_alloc &)
    {
      throw Damage{ "its deflated data set holds a sequence of more than " + std::to_string(windowEnd - keep) +
                      " bytes, more than the checks may hold in memory",
                    false,
                    true };
    }
    if (!m_Stream->Ended())
      return;
    switch (m_Stream->Ending())
    {
      case InflatedLength::End::Damaged:
        throw Damage{ "its deflated data set does not inflate (" +
                      (m_Stream->ZlibMessage().empty() ? std::string("zlib refuses it") : m_Stream->ZlibMessage()) +
                      ")" };
      case InflatedLength::End::Complete:
        m_SizeKnown = true;
        m_Size = windowEnd;
        return;
      default:
        throw Damage{ "its deflated data set ends before its compressed stream does (it is cut short)" };
    }
  }

  gdcm::Tag
  TagAt(std::uintmax_t at, bool bigEndian = false)
  {
    unsigned char b[4];
    if (!this->Bytes(at, reinterpret_cast<char *>(b), 4))
      throw Damage{ "it ends inside the tag of an element (it is cut short)" };
    return gdcm::Tag(static_cast<std::uint16_t>(this->Number(b, 2, bigEndian)),
                     static_cast<std::uint16_t>(this->Number(b + 2, 2, bigEndian)));
  }

  // Where the data set begins, from `start` (the first byte of the file, or the first after the
  // preamble and the DICOM signature), its transfer syntax taken as GDCM takes it: from the file meta
  // information that begins there, or guessed from the data set's first element.
  std::uintmax_t
  DataSetStart(std::uintmax_t start)
  {
    char head[4];
    if (!this->Bytes(start, head, 4))
    {
      if (start != kMetaStart)
        throw NotDicom();
      throw Damage{ "it ends after the DICOM signature, before its file meta information (it is cut short)" };
    }
    // GDCM reads a signature at the first byte as an element's tag.
    if (start == 0 && std::memcmp(head, "DICM", 4) == 0)
      throw NotDicom();
    const gdcm::Tag first = this->TagAt(start);
    if (first.GetGroup() != 0x0002)
    {
      this->GuessSyntax(start, first);
      return start;
    }
    std::string                syntax;
    const std::uintmax_t       at = this->MetaInformation(start, syntax);
    const gdcm::TransferSyntax ts(gdcm::TransferSyntax::GetTSType(syntax.c_str()));
    m_Syntax = syntax.c_str();
    // GDCM refuses an explicit file meta information without a transfer syntax it knows, and guesses
    // one after an implicit one from the element that follows it.
    if (!ts.IsValid() && !m_ImplicitMeta)
      throw NotDicom();
    m_Explicit = ts.IsValid() ? ts.IsExplicit() : this->LooksExplicit(at);
    m_BigEndian = ts.IsValid() && ts.GetSwapCode() == gdcm::SwapCode::BigEndian;
    // GDCM asserts on a data set of less than one element's tag, too.
    if (m_Size - at < 4)
      throw Damage{ "it ends after its file meta information, before its data set (it is cut short)" };
    if (ts.IsEncoded())
      this->Inflate(at);
    return at;
  }

  // GDCM's guess of the transfer syntax of a data set without a file meta information, from its first
  // element at `at`: an element of group 0008, or a private creator, explicit or implicit little
  // endian as it reads; another element that reads explicit, big endian where its group or element
  // number looks swapped; a command group's length, implicit little endian if the element after it
  // (no second such length: GDCM would guess again, as deep as its stack lets it) reads so (GDCM
  // asserts that it does). GDCM gives up on any other.
  void
  GuessSyntax(std::uintmax_t at, const gdcm::Tag & first)
  {
    const std::uint16_t group = first.GetGroup();
    m_BigEndian = false;
    if (group == 0x0008 || (group != 0x0800 && first.GetElement() == 0x0010))
      m_Explicit = this->LooksExplicit(at);
    else if (this->LooksExplicit(at))
    {
      m_Explicit = true;
      m_BigEndian = group == 0x0800 || group > 0xFF || first.GetElement() > 0xFF;
    }
    else if (first == kCommandGroupLength && m_Size - at >= 16 && this->LengthOfImplicit(at) == 4 &&
             this->TagAt(at + 12) != kCommandGroupLength)
    {
      this->GuessSyntax(at + 12, this->TagAt(at + 12));
      if (m_Explicit || m_BigEndian)
        throw NotDicom();
    }
    else
      throw NotDicom();
  }

  std::uint32_t
  LengthOfImplicit(std::uintmax_t at)
  {
    unsigned char b[4];
    if (!this->Bytes(at + 4, reinterpret_cast<char *>(b), 4))
      throw Damage{ EndsInside(this->TagAt(at)) };
    return this->Number(b, 4, false);
  }

  // The Transfer Syntax UID of a file meta information, as GDCM reads it (it ends at a NUL).
  void
  TakeSyntax(std::uint32_t length, std::uintmax_t value, std::string & syntax)
  {
    if (length > kLongestUID)
      throw Damage{ "its " + Label(kTransferSyntax) + " is " + std::to_string(length) +
                    " bytes long, and a UID holds at most " + std::to_string(kLongestUID) +
                    " (its file meta information is damaged)" };
    syntax.assign(length, '\0');
    this->Bytes(value, &syntax[0], length);
  }

  // The file meta information from `start` (group 0002, explicit little endian), as GDCM reads it;
  // returns where it ends, and its Transfer Syntax UID in `syntax`.
  std::uintmax_t
  MetaInformation(std::uintmax_t start, std::string & syntax)
  {
    std::uintmax_t           at = start;
    std::optional<gdcm::Tag> last;
    std::uintmax_t           metaEnd = 0; // as its File Meta Information Group Length gives it
    while (m_Size - at >= 4 && this->TagAt(at).GetGroup() == 0x0002)
    {
      char vr[2];
      if (at == start && m_Size - at >= 8 && this->Bytes(at + 4, vr, 2) && !KnownVR(vr))
        return this->ImplicitMetaInformation(start, syntax);
      const Element element = this->ElementAt(at, true);
      // GDCM's reading of the group asserts on either.
      if (element.sequence || element.length == kUndefinedLength)
        throw Damage{ "its " + Label(element.tag) + " (" + ShownBytes(element.vr) + ") " +
                      (element.length == kUndefinedLength
                         ? "declares an undefined length, which no element of a file meta information has"
                         : "is a sequence, which no element of a file meta information is") +
                      " (its file meta information is damaged)" };
      this->Fits(element);
      if (element.tag == kTransferSyntax)
        this->TakeSyntax(element.length, element.value, syntax);
      if (element.tag == kMetaGroupLength && element.length == 4)
      {
        unsigned char b[4];
        this->Bytes(element.value, reinterpret_cast<char *>(b), 4);
        metaEnd = element.value + 4 + this->Number(b, 4, false);
      }
      at = element.value + element.length;
      last = element.tag;
    }
    // A file cut at the end of an element of its file meta information (before its Transfer Syntax
    // UID, or before the end its group length gives): GDCM asserts on the group it then reads.
    if (m_Size - at < 4 && (syntax.empty() || at < metaEnd))
      throw Damage{ last ? "it ends after its " + Label(*last) + ", inside its file meta information (it is cut short)"
                         : "it ends after the DICOM signature, before its file meta information (it is cut short)" };
    return at;
  }

  // A file meta information whose first element gives no value representation was written as implicit
  // elements, and GDCM reads it again so, up to an element of another group (asserting on an element
  // that runs past the end of the file); returns where the data set starts.
  std::uintmax_t
  ImplicitMetaInformation(std::uintmax_t at, std::string & syntax)
  {
    m_ImplicitMeta = true;
    for (unsigned char b[8]; m_Size - at >= 8 && this->TagAt(at).GetGroup() == 0x0002;)
    {
      this->Bytes(at, reinterpret_cast<char *>(b), 8);
      const std::uintmax_t length = this->Number(b + 4, 4, false);
      if (length > m_Size - at - 8)
        throw Damage{ "its file meta information, written as implicit elements, gives its " + Label(this->TagAt(at)) +
                      " " + std::to_string(length) + " bytes, past the end of the file" };
      if (this->TagAt(at) == kTransferSyntax)
        this->TakeSyntax(static_cast<std::uint32_t>(length), at + 8, syntax);
      at += 8 + length;
    }
    // GDCM reads the tag after the group, and the length of an element of the group.
    if (m_Size - at < 4 || (m_Size - at < 8 && this->TagAt(at).GetGroup() == 0x0002))
      throw Damage{ "it ends inside its file meta information (it is cut short)" };
    return at;
  }

  // A deflated data set from `at` to the end of its stream, inflated as GDCM inflates it before it
  // reads it: the walk goes on through the inflated data set as it inflates. What follows the stream in
  // the file GDCM leaves alone.
  void
  Inflate(std::uintmax_t at)
  {
    m_Stream = std::make_unique<RawDeflateStream>(m_FileName, at);
    m_InflatedBound = ReadMemory::Bound();
    m_SizeKnown = false;
    m_Window.clear();
    m_WindowStart = at;
    m_WindowSize = 0;
    m_Keep = at;
  }

  // Whether GDCM would take the element at `at` for an explicit one: it gives a value representation
  // GDCM knows, or the one GDCM's table holds for an invalid one.
  bool
  LooksExplicit(std::uintmax_t at)
  {
    char vr[2];
    if (!this->Bytes(at + 4, vr, 2))
      return false;
    return KnownVR(vr) || (vr[0] == '?' && vr[1] == '?');
  }

  // The element whose tag is at `at` (four bytes of it are in the file), as GDCM reads its header;
  // the header must lie in the file, and an explicit element must give a value representation GDCM
  // knows: GDCM would read the file again in other ways, reserving what their misreadings declare.
  Element
  ElementAt(std::uintmax_t at, bool meta = false)
  {
    const bool    bigEndian = !meta && m_BigEndian;
    const bool    isExplicit = meta || m_Explicit;
    Element       element;
    unsigned char b[12];
    element.tag = this->TagAt(at, bigEndian);
    if (!this->Bytes(at, reinterpret_cast<char *>(b), 8))
      throw Damage{ EndsInside(element.tag) };
    if (!isExplicit || element.tag.GetGroup() == 0xFFFE)
    {
      element.length = this->Number(b + 4, 4, bigEndian);
      element.value = at + 8;
      // GDCM's reading of implicit elements takes a length of 13 for 10 (a workstation wrote such
      // files), and one value of a scanner's for another.
      if (!isExplicit && element.length == 13 && element.tag != gdcm::Tag(0x0008, 0x0070) &&
          element.tag != gdcm::Tag(0x0008, 0x0080))
        element.length = 10;
      if (!isExplicit && element.length == 0x31F031C && element.tag == gdcm::Tag(0x031E, 0x0324))
        element.length = 202;
      element.sequence =
        element.length == kUndefinedLength && element.tag.GetGroup() != 0xFFFE && element.tag != kPixelDataTag;
      element.implicitContents = !isExplicit;
      return element;
    }
    if (!meta && element.tag == kRestIsPixelData)
    {
      element.tag = kPixelDataTag;
      element.value = at + 4;
      element.length = static_cast<std::uint32_t>(
        std::min<std::uintmax_t>(this->Size() - std::min(element.value, this->Size()), kUndefinedLength - 1));
      m_RestIsPixelData = true;
      return element;
    }
    element.vr[0] = static_cast<char>(b[4]);
    element.vr[1] = static_cast<char>(b[5]);
    bool longForm = false;
    if (!KnownVR(element.vr, longForm))
    {
      if (meta)
        throw Damage{ "its " + Label(element.tag) + " gives \"" + ShownBytes(element.vr) +
                      "\" as its value representation, which is none of DICOM's (its file meta information is "
                      "damaged)" };
      throw Damage{ "its " + Label(element.tag) + " gives \"" + ShownBytes(element.vr) +
                    "\" as its value representation, which is none of DICOM's (its header is damaged)" };
    }
    if (!longForm)
    {
      element.length = this->Number(b + 6, 2, bigEndian);
      element.value = at + 8;
      // GDCM takes a length of 6 for 4 here (a scanner wrote such files).
      if (element.length == 6 && element.vr[0] == 'U' && element.vr[1] == 'L' && element.tag.GetGroup() == 0x0009)
        element.length = 4;
      return element;
    }
    if (!this->Bytes(at, reinterpret_cast<char *>(b), 12))
      throw Damage{ EndsInside(element.tag) };
    element.length = this->Number(b + 8, 4, bigEndian);
    element.value = at + 12;
    const bool sq = b[4] == 'S' && b[5] == 'Q';
    const bool un = b[4] == 'U' && b[5] == 'N';
    element.sequence = sq || (un && element.length == kUndefinedLength && element.tag != kPixelDataTag);
    element.implicitContents = un;
    return element;
  }

  // What the file holds after the header of `element`.
  std::uintmax_t
  Left(const Element & element)
  {
    return this->Size() - std::min(element.value, this->Size());
  }

  // The value of `element` lies in the file; `walked`: the walk goes on through it (a sequence, an
  // item), else past it. A refusal names the element, or `part` of the element `within` ("a fragment of
  // its Pixel Data (7FE0,0010)"): the words are made only for a refusal, since a sequence may hold
  // thousands of items and pixel data a hundred thousand fragments.
  void
  Fits(const Element & element, bool walked = false, const char * part = nullptr, const gdcm::Tag & within = {})
  {
    if (!walked)
      this->Keep(element.value + element.length);
    if (!this->Has(element.value + element.length))
      throw Damage{ Overrun(part ? std::string(part) + " of its " + Label(within) : "its " + Label(element.tag),
                            element.length,
                            this->Left(element)) };
  }

  // The data set from `at` to the end of the file, as GDCM's reader reads it whole. The checks read it
  // up to the first element at or after the Pixel Data, and GDCM's image reader then sees the elements
  // after it too: they must follow in the order of their tags, as DICOM writes them, so that none
  // holds what the checks did not see.
  void
  DataSet(std::uintmax_t at)
  {
    bool      pastTheHeader = false;
    gdcm::Tag last;
    // GDCM reads up to three bytes after the last element of the data set as nothing; from a tag on,
    // the element's header must be whole.
    for (;;)
    {
      this->Keep(at);
      if (!this->Has(at + 4))
        break;
      // Zeros from the end of the data set's last element to the end of the file, after the Pixel Data,
      // are padding a writer left (dcmtk, pydicom and GDCM read past them).
      if (m_PixelDataStart && this->ZerosToTheEnd(at, last))
      {
        // GDCM is handed a padded file without its padding; a deflated one would have to be compressed
        // again.
        if (m_Stream)
          throw Damage{ "its deflated data set holds " + std::to_string(this->Size() - at) +
                        " zeros after its last element, which GDCM does not read past" };
        m_PaddingStart = at;
        return;
      }
      const Element element = this->ElementAt(at);
      if (pastTheHeader && !(last < element.tag))
        throw Damage{ "it holds its " + Label(element.tag) + " after its " + Label(last) +
                      ", out of the order of their tags (its header is damaged)" };
      if (!pastTheHeader && !(element.tag < kPixelDataTag))
      {
        pastTheHeader = true;
        m_FirstAfterTheHeader = element.tag;
      }
      else if (!pastTheHeader)
        ++m_HeaderElements;
      last = element.tag;
      if (element.tag == kPixelDataTag)
      {
        m_PixelDataStart = element.value;
        m_PixelDataLength = element.length;
        m_PixelDataVR = std::string(element.vr, element.vr[0] != 0 ? 2 : 0);
      }
      if (element.tag == kNumberOfFrames)
        this->TakeNumberOfFrames(element);
      this->KeepPixelModuleValue(element);
      if (m_RestIsPixelData)
        return;
      at = this->Value(element, 0, true);
      if (element.tag == kPixelDataTag)
        m_PixelDataEnd = at;
    }
  }

  // The data set's Number of Frames as GDCM's image reader takes it: the first, read whole (blanks or
  // zeros around the number may make it longer than the 12 bytes DICOM writes it in). GDCM keeps the
  // first of an element given twice, pydicom the last: a second one must give the same number of frames.
  void
  TakeNumberOfFrames(const Element & element)
  {
    if (!this->Has(element.value + element.length))
      return; // the walk of its value names it
    if (element.length > kLongestNumberOfFrames)
      throw Damage{ "its " + Label(kNumberOfFrames) + " is " + std::to_string(element.length) +
                    " bytes long, more than the " + std::to_string(kLongestNumberOfFrames) +
                    " bytes the checks read of it (its header is damaged)" };
    std::string value(element.length, '\0');
    if (!value.empty() && !this->Bytes(element.value, &value[0], element.length))
      throw Damage{ Overrun("its " + Label(kNumberOfFrames), element.length, this->Left(element)) };
    if (!m_NumberOfFrames)
      m_NumberOfFrames = value;
    else if (DICOMFrames::NumberOfFrames(*m_NumberOfFrames) != DICOMFrames::NumberOfFrames(value))
      throw Damage{
        "it gives its " + Label(kNumberOfFrames) + " twice, " + Quoted(*m_NumberOfFrames) + " and " + Quoted(value) +
        ", of which the DICOM library (GDCM) reads the first and pydicom the last (its header is damaged)"
      };
  }

  // The value of an element of the image pixel module that the stored-bits table and the copy handed to
  // GDCM read (DICOMStoredBits::PixelsOf), whole and at any length up to a window of the file, and where
  // it lies in the file (in the inflated data set of a deflated one).
  void
  KeepPixelModuleValue(const Element & element)
  {
    static const std::uint16_t kKept[] = { 0x0002, 0x0004, 0x0010, 0x0011, 0x0100, 0x0101, 0x0102, 0x0103 };
    if (element.tag.GetGroup() != 0x0028 ||
        std::find(std::begin(kKept), std::end(kKept), element.tag.GetElement()) == std::end(kKept) ||
        m_PixelModule.count(element.tag) != 0 || element.sequence || element.length == kUndefinedLength ||
        !this->Has(element.value + element.length))
      return; // the walk of its value names what is wrong with it
    if (element.length > kLongestPixelModuleValue)
      throw Damage{ "its " + Label(element.tag) + " is " + std::to_string(element.length) +
                    " bytes long, more than the " + std::to_string(kLongestPixelModuleValue) +
                    " bytes the checks read of it (its header is damaged)" };
    ElementWalk::Value value;
    value.at = element.value;
    value.bytes.resize(element.length);
    if (element.length != 0 && !this->Bytes(element.value, &value.bytes[0], element.length))
      throw Damage{ Overrun("its " + Label(element.tag), element.length, this->Left(element)) };
    m_PixelModule.emplace(element.tag, std::move(value));
  }

  // Whether zeros run from `at` to the end of the file, after the last element `last`.
  bool
  ZerosToTheEnd(std::uintmax_t at, const gdcm::Tag & last)
  {
    std::vector<char> chunk(4096);
    // An inflated data set is read on only once zeros begin there: they are refused, and whatever
    // follows them is an element of tag (0000,0000), out of order.
    const std::uintmax_t first = at;
    while (this->Has(at + 1))
    {
      // What is known to be there: the file's bytes, or those inflated so far (at least one past `at`).
      const std::uintmax_t known = m_Stream ? m_WindowStart + m_WindowSize : m_Size;
      const auto           n =
        static_cast<std::size_t>(std::min<std::uintmax_t>(m_Stream && at == first ? 4 : chunk.size(), known - at));
      if (m_Stream && at > first)
        this->Keep(at);
      if (!this->Bytes(at, chunk.data(), n) || std::any_of(chunk.begin(), chunk.begin() + n, [](char c) { return c; }))
      {
        if (m_Stream && at > first)
          throw Damage{ "it holds its " + Label(kCommandGroupLength) + " after its " + Label(last) +
                        ", out of the order of their tags (its header is damaged)" };
        return false;
      }
      at += n;
    }
    return true;
  }

  // Walks the value of `element` (`top`: an element of the data set itself); returns where the element
  // ends.
  std::uintmax_t
  Value(const Element & element, int depth, bool top)
  {
    if (element.tag.GetGroup() == 0xFFFE)
      throw Damage{ "it holds " + Named(element.tag) + " where an element belongs (its header is damaged)" };
    if (m_RestIsPixelData)
      throw Damage{ "an item of it holds " + Label(kRestIsPixelData) +
                    ", which GDCM reads as pixel data that fill the rest of the file" };
    if (element.tag == kPixelDataTag)
    {
      const bool isExplicit = element.vr[0] != 0;
      if (isExplicit && element.sequence)
        throw Damage{ "its " + Label(element.tag) + " is stored as a sequence (" + ShownBytes(element.vr) + ")" };
      if (element.length == kUndefinedLength)
      {
        const bool bytes = element.vr[0] == 'O' && (element.vr[1] == 'B' || element.vr[1] == 'W');
        const bool unknown = element.vr[0] == 'U' && element.vr[1] == 'N';
        if (isExplicit && !bytes && !unknown)
          throw Damage{ "its " + Label(element.tag) + " holds compressed fragments as " + ShownBytes(element.vr) +
                        ", where they are stored as OB" };
        return this->Fragments(element, top);
      }
      // For an image, the check of its pixel data says how much of them the file holds.
      if (top)
      {
        this->Keep(element.value + element.length);
        if (!this->Has(element.value + element.length))
          throw Damage{ Overrun("its " + Label(element.tag), element.length, this->Left(element)), true };
      }
    }
    if (element.sequence)
      return this->Items(element, depth + 1);
    if (element.length == kUndefinedLength)
      throw Damage{ "its " + Label(element.tag) + " (" + ShownBytes(element.vr) +
                    ") declares an undefined length, which only sequences and pixel data have (its header is "
                    "damaged)" };
    this->Fits(element);
    return element.value + element.length;
  }

  // The elements of an item of `sequence` from `at`: to `end` (an item of a defined length), or to its
  // delimiter; returns where the item ended.
  std::uintmax_t
  ItemElements(std::uintmax_t at, std::uintmax_t end, bool delimited, const gdcm::Tag & sequence, int depth)
  {
    while (delimited || at < end)
    {
      this->Keep(at);
      if (!this->Has(at + 4))
        throw Damage{ EndsInside(sequence) }; // the file ends before the item does
      const Element element = this->ElementAt(at);
      if (delimited && element.tag == kItemEnd)
        return element.value;
      at = this->Value(element, depth, false);
    }
    return at;
  }

  // Walks the items of a sequence; returns where the sequence ended.
  std::uintmax_t
  Items(const Element & sequence, int depth)
  {
    if (depth > kDeepest)
      throw Damage{ "its " + Label(sequence.tag) + " nests sequences deeper than " + std::to_string(kDeepest) +
                    " levels, which no scanner writes" };
    const bool           delimited = sequence.length == kUndefinedLength;
    const std::uintmax_t end =
      delimited ? std::numeric_limits<std::uintmax_t>::max() : sequence.value + sequence.length;
    if (!delimited)
      this->Fits(sequence, true);
    const bool wasExplicit = m_Explicit;
    m_Explicit = m_Explicit && !sequence.implicitContents;
    std::uintmax_t at = sequence.value;
    for (;;)
    {
      if (!delimited && at >= end)
        break;
      this->Keep(at);
      if (!this->Has(at + 8))
        throw Damage{ EndsInside(sequence.tag) };
      unsigned char b[8];
      this->Bytes(at, reinterpret_cast<char *>(b), 8);
      const gdcm::Tag     tag(static_cast<std::uint16_t>(this->Number(b, 2, m_BigEndian)),
                          static_cast<std::uint16_t>(this->Number(b + 2, 2, m_BigEndian)));
      const std::uint32_t length = this->Number(b + 4, 4, m_BigEndian);
      if (tag == kSequenceEnd && delimited)
      {
        at += 8;
        break;
      }
      if (tag != kItem)
        throw Damage{ "its " + Label(sequence.tag) + " holds " + Named(tag) +
                      " where an item belongs (its header is damaged)" };
      if (length == kUndefinedLength)
        at = this->ItemElements(at + 8, end, true, sequence.tag, depth);
      else
      {
        if (length % 2 != 0)
          throw Damage{ "an item of its " + Label(sequence.tag) + " declares " + std::to_string(length) +
                        " bytes, an odd number, where DICOM's items hold an even number (its header is damaged)" };
        const Element item{ kItem, { 0, 0 }, false, false, length, at + 8 };
        this->Fits(item, true, "an item", sequence.tag);
        if (this->ItemElements(item.value, item.value + length, false, sequence.tag, depth) > item.value + length)
          throw Damage{ "an item of its " + Label(sequence.tag) + " declares " + std::to_string(length) +
                        " bytes, and its elements run past them (its header is damaged)" };
        at = item.value + length;
      }
      if (!delimited && at > end)
        throw Damage{ "its " + Label(sequence.tag) + " declares " + std::to_string(sequence.length) +
                      " bytes, and its items run past them (its header is damaged)" };
    }
    m_Explicit = wasExplicit;
    return at;
  }

  // The compressed fragments of a Pixel Data element of undefined length: items of a defined length
  // (the first the table of offsets), then the sequence delimiter. GDCM reserves what each declares,
  // and takes any other tag for a damaged fragment it tries to mend.
  std::uintmax_t
  Fragments(const Element & pixelData, bool top)
  {
    std::uintmax_t at = pixelData.value;
    for (;;)
    {
      this->Keep(at);
      if (!this->Has(at + 8))
        throw Damage{ EndsInside(pixelData.tag) };
      unsigned char b[8];
      this->Bytes(at, reinterpret_cast<char *>(b), 8);
      const gdcm::Tag     tag(static_cast<std::uint16_t>(this->Number(b, 2, m_BigEndian)),
                          static_cast<std::uint16_t>(this->Number(b + 2, 2, m_BigEndian)));
      const std::uint32_t length = this->Number(b + 4, 4, m_BigEndian);
      if (tag == kSequenceEnd && at != pixelData.value)
      {
        if (length != 0)
          throw Damage{ "the " + Label(tag) + " that ends its " + Label(pixelData.tag) + " declares " +
                        std::to_string(length) + " bytes, where it holds none (its header is damaged)" };
        return at + 8;
      }
      if (tag != kItem)
        throw Damage{ "its " + Label(pixelData.tag) + " holds " + Named(tag) +
                      " where a fragment of compressed data belongs (its header is damaged)" };
      const Element fragment{ kItem, { 0, 0 }, false, false, length, at + 8 };
      this->Fits(fragment, false, "a fragment", pixelData.tag);
      if (top)
        this->KeepFragment({ fragment.value, length }, pixelData.tag);
      at = fragment.value + length;
    }
  }

  // The fragments of the data set's Pixel Data are kept, sixteen bytes for each (a file of empty ones
  // holds one in every eight bytes): a list longer than the checks' memory holds is named as such.
  void
  KeepFragment(const DICOMFrames::Item & fragment, const gdcm::Tag & pixelData)
  {
    try
    {
      m_Fragments.push_back(fragment);
    }
    catch (const std::bad_alloc &)
    {
      throw Damage{ "its " + Label(pixelData) + " hold more than " + std::to_string(m_Fragments.size()) +
                      " fragments of compressed data, more than the checks may hold in memory",
                    false,
                    true };
    }
  }

  std::string       m_FileName;
  std::ifstream     m_In;
  std::uintmax_t    m_Size; // of the file, or of its file meta information and its inflated data set
  std::size_t       m_WindowCapacity;
  std::vector<char> m_Window;
  std::uintmax_t    m_WindowStart = 0;
  std::size_t       m_WindowSize = 0;
  // A deflated data set is inflated as it is walked: the window holds its bytes from m_WindowStart, and
  // its size is known once the stream has ended.
  std::unique_ptr<RawDeflateStream> m_Stream;
  std::vector<char>                 m_Scratch;
  std::uintmax_t                    m_InflatedBound = 0;
  bool                              m_SizeKnown = true;
  std::uintmax_t                    m_Keep = 0; // the walk asks for no byte before it
  std::string                       m_Syntax;
  std::optional<std::string>        m_NumberOfFrames;
  std::vector<DICOMFrames::Item>    m_Fragments;
  std::optional<std::uintmax_t>     m_PixelDataEnd;
  bool                              m_Explicit = true;
  bool                              m_BigEndian = false;
  bool                              m_RestIsPixelData = false;
  bool m_ImplicitMeta = false; // the file meta information was written as implicit elements
  // Where the value of the data set's Pixel Data starts.
  std::optional<std::uintmax_t>           m_PixelDataStart;
  std::optional<std::uint32_t>            m_PixelDataLength;
  std::string                             m_PixelDataVR;
  std::optional<std::uintmax_t>           m_PaddingStart;
  std::uintmax_t                          m_HeaderElements = 0;
  std::optional<gdcm::Tag>                m_FirstAfterTheHeader;
  std::map<gdcm::Tag, ElementWalk::Value> m_PixelModule;
};
} // namespace

ElementWalk
WalkElements(const std::string & fileName)
{
  std::error_code      error;
  const std::uintmax_t size = std::filesystem::file_size(fileName, error);
  if (error)
    return ElementWalk();
  return Walker(fileName, size).Run();
}

std::string
TransferSyntaxOf(const std::string & fileName)
{
  std::error_code      error;
  const std::uintmax_t size = std::filesystem::file_size(fileName, error);
  if (error)
    return std::string();
  // A file meta information fits in a few kilobytes, read on where it does not.
  return Walker(fileName, size, 4096).Syntax();
}
} // namespace DICOMHeader
} // namespace itk
