// The elements of a DICOM file walked by their lengths, without GDCM (see DICOMHeaderCheck.h,
// ElementPastTheEnd).
#include "DICOMHeaderCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace itk
{
namespace DICOMHeader
{
namespace
{
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
// Deeper nesting than any scanner writes: the walk leaves such a file to GDCM.
constexpr int kDeepest = 32;

const gdcm::Tag kItem(0xFFFE, 0xE000);
const gdcm::Tag kItemEnd(0xFFFE, 0xE00D);
const gdcm::Tag kSequenceEnd(0xFFFE, 0xE0DD);
const gdcm::Tag kPixelDataTag(0x7FE0, 0x0010);
const gdcm::Tag kTransferSyntax(0x0002, 0x0010);

// Where the walk cannot follow GDCM (a value representation it does not know, a data set it inflates
// first): the file is left to GDCM.
struct CannotFollow
{};

// The value representations of explicit elements, and those whose length takes four bytes after two
// reserved ones.
bool
KnownVR(const char vr[2], bool & longForm)
{
  static const std::array<const char *, 34> known = {
    { "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT", "OB", "OD", "OF", "OL", "OV",
      "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV" }
  };
  static const std::array<const char *, 13> wide = {
    { "OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV" }
  };
  const auto is = [&](const char * name) { return vr[0] == name[0] && vr[1] == name[1]; };
  longForm = std::any_of(wide.begin(), wide.end(), is);
  return std::any_of(known.begin(), known.end(), is);
}

class ElementWalk
{
public:
  ElementWalk(const std::string & fileName, std::uintmax_t size)
      : m_In(fileName, std::ios::binary)
      , m_Size(size)
  {}

  std::optional<ElementOverrun>
  Run()
  {
    char signature[4];
    if (m_Size < 132 || !this->Bytes(128, signature, 4) || std::memcmp(signature, "DICM", 4) != 0)
      return std::nullopt;
    try
    {
      // The file meta information: explicit little endian, group 0002.
      std::uintmax_t at = 132;
      std::string    syntax;
      while (m_Size - at >= 4 && this->TagAt(at).GetGroup() == 0x0002)
      {
        const Element element = this->ElementAt(at, true);
        if (element.length == kUndefinedLength)
          throw CannotFollow();
        this->Fits(element);
        if (element.tag == kTransferSyntax && element.length <= 64)
        {
          syntax.assign(element.length, '\0');
          this->Bytes(element.value, &syntax[0], element.length);
        }
        at = element.value + element.length;
      }
      while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
        syntax.pop_back();
      // A deflated data set is inflated by GDCM before it is read; without a transfer syntax GDCM
      // guesses one.
      if (syntax.empty() || syntax == "1.2.840.10008.1.2.1.99")
        return std::nullopt;
      m_Explicit = syntax != "1.2.840.10008.1.2";
      m_BigEndian = syntax == "1.2.840.10008.1.2.2";
      // GDCM asserts on a data set of less than one element's tag, too.
      if (m_Size - at < 4)
        throw ElementOverrun{ gdcm::Tag(), std::nullopt, m_Size - at, true };
      this->Elements(at, m_Size, true, false, kItem, 0);
    }
    catch (const CannotFollow &)
    {
      return std::nullopt;
    }
    catch (const ElementOverrun & overrun)
    {
      return overrun;
    }
    return std::nullopt;
  }

private:
  struct Element
  {
    gdcm::Tag      tag;
    bool           sequence = false; // explicit SQ, or UN of undefined length (an implicit sequence)
    bool           implicitContents = false;
    std::uint32_t  length = 0;
    std::uintmax_t value = 0; // where the value starts
  };

  bool
  Bytes(std::uintmax_t at, char * out, std::size_t n)
  {
    if (at + n > m_Size)
      return false;
    m_In.clear();
    m_In.seekg(static_cast<std::streamoff>(at));
    m_In.read(out, static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(m_In.gcount()) == n;
  }

  std::uint32_t
  Number(const unsigned char * b, std::size_t n, bool bigEndian) const
  {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
      value |= static_cast<std::uint32_t>(b[bigEndian ? n - 1 - i : i]) << (8 * i);
    return value;
  }

  gdcm::Tag
  TagAt(std::uintmax_t at, bool bigEndian = false)
  {
    unsigned char b[4];
    if (!this->Bytes(at, reinterpret_cast<char *>(b), 4))
      throw CannotFollow();
    return gdcm::Tag(static_cast<std::uint16_t>(this->Number(b, 2, bigEndian)),
                     static_cast<std::uint16_t>(this->Number(b + 2, 2, bigEndian)));
  }

  // The element whose tag is at `at`; its header must lie in the file.
  Element
  ElementAt(std::uintmax_t at, bool meta = false)
  {
    const bool    bigEndian = !meta && m_BigEndian;
    const bool    isExplicit = meta || m_Explicit;
    Element       element;
    unsigned char b[12];
    if (!this->Bytes(at, reinterpret_cast<char *>(b), 8))
      throw ElementOverrun{ this->TagAt(at, bigEndian), std::nullopt, m_Size - at };
    element.tag = gdcm::Tag(static_cast<std::uint16_t>(this->Number(b, 2, bigEndian)),
                            static_cast<std::uint16_t>(this->Number(b + 2, 2, bigEndian)));
    if (!isExplicit || element.tag.GetGroup() == 0xFFFE)
    {
      element.length = this->Number(b + 4, 4, bigEndian);
      element.value = at + 8;
      element.sequence = element.length == kUndefinedLength && element.tag.GetGroup() != 0xFFFE;
      element.implicitContents = !isExplicit;
      return element;
    }
    bool longForm = false;
    if (!KnownVR(reinterpret_cast<const char *>(b + 4), longForm))
      throw CannotFollow();
    if (!longForm)
    {
      element.length = this->Number(b + 6, 2, bigEndian);
      element.value = at + 8;
      return element;
    }
    if (!this->Bytes(at, reinterpret_cast<char *>(b), 12))
      throw ElementOverrun{ element.tag, std::nullopt, m_Size - at };
    element.length = this->Number(b + 8, 4, bigEndian);
    element.value = at + 12;
    const bool sq = b[4] == 'S' && b[5] == 'Q';
    const bool un = b[4] == 'U' && b[5] == 'N';
    element.sequence = sq || (un && element.length == kUndefinedLength);
    element.implicitContents = un;
    if (element.length == kUndefinedLength && !element.sequence)
      throw CannotFollow(); // encapsulated data outside the Pixel Data
    return element;
  }

  void
  Fits(const Element & element) const
  {
    if (element.length != kUndefinedLength && element.length > m_Size - std::min(element.value, m_Size))
      throw ElementOverrun{ element.tag, element.length, m_Size - std::min(element.value, m_Size) };
  }

  // Walks the elements from `at` to `end`, or to the delimiter of an item of undefined length of the
  // sequence `owner`; returns where the walk ended. At the top level it stops at the Pixel Data.
  std::uintmax_t
  Elements(std::uintmax_t at, std::uintmax_t end, bool top, bool delimited, const gdcm::Tag & owner, int depth)
  {
    if (depth > kDeepest)
      throw CannotFollow();
    while (at < end)
    {
      // GDCM reads up to three bytes after the last element of the data set as nothing; from a tag on,
      // the element's header must be whole.
      if (top && end - at < 4)
        return end;
      const Element element = this->ElementAt(at);
      if (top && element.tag == kPixelDataTag)
        return end;
      if (element.tag == kItemEnd && delimited)
        return element.value;
      if (element.tag.GetGroup() == 0xFFFE)
        throw CannotFollow();
      if (element.sequence)
      {
        at = this->Items(element, depth + 1);
        continue;
      }
      this->Fits(element);
      at = element.value + element.length;
    }
    if (delimited)
      throw ElementOverrun{ owner, std::nullopt, 0 }; // the file ends before the item does
    return at;
  }

  // Walks the items of a sequence; returns where the sequence ended.
  std::uintmax_t
  Items(const Element & sequence, int depth)
  {
    const bool           delimited = sequence.length == kUndefinedLength;
    const std::uintmax_t end = delimited ? m_Size : sequence.value + sequence.length;
    if (!delimited)
      this->Fits(sequence);
    const bool wasExplicit = m_Explicit;
    m_Explicit = m_Explicit && !sequence.implicitContents;
    std::uintmax_t at = sequence.value;
    for (;;)
    {
      if (!delimited && at >= end)
        break;
      if (at + 8 > m_Size)
        throw ElementOverrun{ sequence.tag, std::nullopt, 0 };
      const gdcm::Tag tag = this->TagAt(at, m_BigEndian);
      unsigned char   b[4];
      this->Bytes(at + 4, reinterpret_cast<char *>(b), 4);
      const std::uint32_t length = this->Number(b, 4, m_BigEndian);
      if (tag == kSequenceEnd && delimited)
      {
        at += 8;
        break;
      }
      if (tag != kItem)
        throw CannotFollow();
      if (length == kUndefinedLength)
        at = this->Elements(at + 8, m_Size, false, true, sequence.tag, depth);
      else
      {
        this->Fits(Element{ kItem, false, false, length, at + 8 });
        this->Elements(at + 8, at + 8 + length, false, false, sequence.tag, depth);
        at += 8 + length;
      }
    }
    m_Explicit = wasExplicit;
    return at;
  }

  std::ifstream  m_In;
  std::uintmax_t m_Size;
  bool           m_Explicit = true;
  bool           m_BigEndian = false;
};
} // namespace

std::optional<ElementOverrun>
ElementPastTheEnd(const std::string & fileName)
{
  std::error_code      error;
  const std::uintmax_t size = std::filesystem::file_size(fileName, error);
  if (error)
    return std::nullopt;
  return ElementWalk(fileName, size).Run();
}
} // namespace DICOMHeader
} // namespace itk
