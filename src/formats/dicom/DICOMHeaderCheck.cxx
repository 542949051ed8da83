// The checks of one DICOM file's header, with GDCM's data-set reader, which interprets nothing: what
// GDCM's image reader does not support is refused, naming the file, the tag and its value.
#include "dicom/DICOMHeaderCheck.h"

#include "dicom/DICOMElementWalk.h"
#include "dicom/DICOMElementWords.h"
#include "dicom/DICOMFrames.h"
#include "dicom/DICOMStoredBits.h"

#include "formats/itkKelvixRefusal.h"

#include "itkMacro.h"

#include <gdcmDataSet.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmMediaStorage.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmTransferSyntax.h>
#include <gdcmUIDs.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace itk
{
namespace DICOMHeader
{
namespace
{
namespace fs = std::filesystem;

// "(0028,1053)".
std::string
TagCode(const gdcm::Tag & tag)
{
  std::ostringstream code;
  code << std::hex << std::uppercase << std::setfill('0') << '(' << std::setw(4) << tag.GetGroup() << ','
       << std::setw(4) << tag.GetElement() << ')';
  return code.str();
}
} // namespace

std::string
Label(const gdcm::Tag & tag)
{
  // The dictionary names a private element without its creator only as such.
  if (tag.IsPrivate() && !tag.IsPrivateCreator())
    return "Tag " + TagCode(tag);
  const gdcm::DictEntry & entry = gdcm::Global::GetInstance().GetDicts().GetDictEntry(tag);
  const std::string       name = entry.GetName() ? entry.GetName() : "";
  return (name.empty() || name == "?" ? std::string("Tag") : name) + " " + TagCode(tag);
}

std::string
NoWholeShorts(const gdcm::Tag & tag, const std::string & where, std::size_t bytes)
{
  return "The " + Label(tag) + " of " + where + " is " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         " long, where its values take two bytes each: it holds no whole number of values (its header is damaged)";
}

namespace
{
// A value as text for a message: trailing blanks and NULs dropped, bytes that are not printable shown
// as '?', long values cut.
std::string
Shown(std::string text)
{
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  for (char & c : text)
    if (!std::isprint(static_cast<unsigned char>(c)))
      c = '?';
  if (text.size() > 64)
    text = text.substr(0, 64) + "...";
  return text;
}
} // namespace

std::string
Quoted(const std::string & text)
{
  return "\"" + Shown(text) + "\"";
}

namespace
{
std::string
Trimmed(const std::string & text)
{
  const auto first = text.find_first_not_of(std::string(" \0", 2));
  if (first == std::string::npos)
    return std::string();
  const auto last = text.find_last_not_of(std::string(" \0", 2));
  return text.substr(first, last - first + 1);
}

// A decimal string (DS, IS) value: the whole of it one number, in decimal digits (or infinity or NaN,
// which the callers name as numbers that are not finite).
std::optional<double>
Number(const std::string & text)
{
  const std::string value = Trimmed(text);
  std::string       word;
  for (char c : value)
    if (c != '+' && c != '-')
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const bool special = word == "inf" || word == "infinity" || word == "nan";
  if (value.empty() || (!special && value.find_first_not_of("0123456789+-.eE") != std::string::npos))
    return std::nullopt;
  char *       end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  if (end != value.c_str() + value.size())
    return std::nullopt;
  return number;
}

// The header of one image (the file's data set, or the data set of its icon image).
class Header
{
public:
  Header(const gdcm::DataSet & dataSet, std::string where)
      : m_DataSet(dataSet)
      , m_Where(std::move(where))
  {}

  const std::string &
  Where() const
  {
    return m_Where;
  }

  const gdcm::DataElement *
  Find(const gdcm::Tag & tag) const
  {
    return m_DataSet.FindDataElement(tag) ? &m_DataSet.GetDataElement(tag) : nullptr;
  }

  // Present with a value.
  bool
  Has(const gdcm::Tag & tag) const
  {
    const gdcm::DataElement * element = Find(tag);
    return element && !element->IsEmpty() && element->GetByteValue();
  }

  std::string
  Text(const gdcm::Tag & tag) const
  {
    const gdcm::DataElement * element = Find(tag);
    const gdcm::ByteValue *   value = element ? element->GetByteValue() : nullptr;
    return value && value->GetPointer() ? std::string(value->GetPointer(), value->GetLength()) : std::string();
  }

  // Binary 16-bit values, as GDCM holds them after reading (in the machine's order).
  std::vector<unsigned>
  Shorts(const gdcm::Tag & tag) const
  {
    const std::string     bytes = Text(tag);
    std::vector<unsigned> values;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
      std::uint16_t v;
      std::copy(bytes.data() + i, bytes.data() + i + 2, reinterpret_cast<char *>(&v));
      values.push_back(v);
    }
    return values;
  }

  // A required 16-bit value: present, with a value, of two bytes at least.
  unsigned
  Short(const gdcm::Tag & tag) const
  {
    if (!Find(tag))
      Refuse(m_Where + " has no " + Label(tag));
    const std::vector<unsigned> values = Shorts(tag);
    if (values.empty() && !Text(tag).empty())
      Refuse(NoWholeShorts(tag, m_Where, Text(tag).size()));
    if (values.empty())
      Refuse("The " + Label(tag) + " of " + m_Where + " is empty");
    return values.front();
  }

  // The numbers of a decimal string; empty when the tag is absent or empty. Each must be a finite
  // number: NaN or infinity would reach the volume's geometry or voxels.
  std::vector<double>
  Numbers(const gdcm::Tag & tag) const
  {
    std::vector<double> numbers;
    if (!Has(tag))
      return numbers;
    const std::string text = Text(tag);
    std::size_t       start = 0;
    while (start <= text.size())
    {
      const std::size_t end = std::min(text.find('\\', start), text.size());
      const auto        number = Number(text.substr(start, end - start));
      if (!number || !std::isfinite(*number))
        Refuse("The " + Label(tag) + " of " + m_Where + " is " + Quoted(text) +
               (number ? ", which is not a finite number" : ", which is not a number"));
      numbers.push_back(*number);
      start = end + 1;
    }
    return numbers;
  }

private:
  const gdcm::DataSet & m_DataSet;
  std::string           m_Where;
};

// GDCM reads these tags with its typed attributes, which assert that the value representation a file
// gives an element is the one the dictionary gives it.
void
CheckValueRepresentations(const Header & header)
{
  static const std::array<gdcm::Tag, 36> kTyped = { {
    { 0x0008, 0x0016 }, { 0x0018, 0x0050 }, { 0x0018, 0x0088 }, { 0x0018, 0x1063 }, { 0x0018, 0x1164 },
    { 0x0018, 0x2010 }, { 0x0020, 0x000e }, { 0x0020, 0x0011 }, { 0x0020, 0x0013 }, { 0x0020, 0x0032 },
    { 0x0020, 0x0037 }, { 0x0028, 0x0002 }, { 0x0028, 0x0004 }, { 0x0028, 0x0005 }, { 0x0028, 0x0006 },
    { 0x0028, 0x0008 }, { 0x0028, 0x0009 }, { 0x0028, 0x0010 }, { 0x0028, 0x0011 }, { 0x0028, 0x0012 },
    { 0x0028, 0x0030 }, { 0x0028, 0x0034 }, { 0x0028, 0x0100 }, { 0x0028, 0x0101 }, { 0x0028, 0x0102 },
    { 0x0028, 0x0103 }, { 0x0028, 0x0120 }, { 0x0028, 0x1052 }, { 0x0028, 0x1053 }, { 0x0028, 0x1101 },
    { 0x0028, 0x1102 }, { 0x0028, 0x1103 }, { 0x0028, 0x1201 }, { 0x0028, 0x1202 }, { 0x0028, 0x1203 },
    { 0x3004, 0x000e },
  } };
  const gdcm::Dicts &                    dicts = gdcm::Global::GetInstance().GetDicts();
  for (const gdcm::Tag & tag : kTyped)
  {
    const gdcm::DataElement * element = header.Find(tag);
    if (!element)
      continue;
    const gdcm::VR stored = element->GetVR();
    const gdcm::VR own = dicts.GetDictEntry(tag).GetVR();
    if (stored != gdcm::VR::INVALID && !own.Compatible(stored))
      Refuse("The " + Label(tag) + " of " + header.Where() + " is stored as " + gdcm::VR::GetVRString(stored) +
             ", not as " + gdcm::VR::GetVRString(own));
  }
}

const gdcm::Tag kRows(0x0028, 0x0010);
const gdcm::Tag kColumns(0x0028, 0x0011);
const gdcm::Tag kFrames(0x0028, 0x0008);
const gdcm::Tag kSamples(0x0028, 0x0002);
const gdcm::Tag kPhotometric(0x0028, 0x0004);
const gdcm::Tag kPlanar(0x0028, 0x0006);
const gdcm::Tag kBitsAllocated(0x0028, 0x0100);
const gdcm::Tag kBitsStored(0x0028, 0x0101);
const gdcm::Tag kHighBit(0x0028, 0x0102);
const gdcm::Tag kRepresentation(0x0028, 0x0103);
const gdcm::Tag kIntercept(0x0028, 0x1052);
const gdcm::Tag kSlope(0x0028, 0x1053);
const gdcm::Tag kPosition(0x0020, 0x0032);
const gdcm::Tag kOrientation(0x0020, 0x0037);
const gdcm::Tag kInstanceNumber(0x0020, 0x0013);
const gdcm::Tag kIconImage(0x0088, 0x0200);
const gdcm::Tag kPixelData(0x7fe0, 0x0010);

// The most of a deflated palette image's pixel data the checks hold in memory to look at each pixel.
constexpr std::uint32_t kHeldDeflatedPixelData = std::uint32_t{ 16 } << 20;

// The farthest a slice's position may lie from the origin of the patient coordinates, in millimetres
// (100 m).
constexpr double kFarthestCoordinate = 1e5;

// What the pixel module of an image declares about its stored pixel data.
struct PixelLayout
{
  std::uintmax_t rows = 0, columns = 0, frames = 1;
  unsigned       samples = 1, bitsAllocated = 0, bitsStored = 0;
  bool           isSigned = false;
  std::string    photometric;
  // The palette's number of entries (0 when the image has no palette or a complete one: every stored
  // value then has an entry).
  unsigned paletteEntries = 0;

  // Bytes the stored pixel data take. YBR_FULL_422 keeps two samples a pixel.
  std::uintmax_t
  StoredBytes() const
  {
    const std::uintmax_t pixels = rows * columns * frames;
    if (photometric == "YBR_FULL_422")
      return pixels * 2 * (bitsAllocated / 8);
    return pixels * samples * (bitsAllocated / 8);
  }
};

// A palette colour image: GDCM builds its colour table from the three descriptors and tables, and
// asserts that they agree with each other and with the pixels.
void
CheckPalette(const Header & header, PixelLayout & layout)
{
  if (layout.bitsAllocated != 8 && layout.bitsAllocated != 16)
    Refuse("The " + Label(kBitsAllocated) + " of " + header.Where() + " is " + std::to_string(layout.bitsAllocated) +
           ": palette colour images have 8 or 16 bits a pixel");
  unsigned entries = 0;
  for (std::uint16_t i = 0; i < 3; ++i)
  {
    const gdcm::Tag   descriptor(0x0028, static_cast<std::uint16_t>(0x1101 + i));
    const gdcm::Tag   table(0x0028, static_cast<std::uint16_t>(0x1201 + i));
    const gdcm::Tag   segmented(0x0028, static_cast<std::uint16_t>(0x1221 + i));
    const std::string lacking = "The " + Label(kPhotometric) + " of " + header.Where() + " is \"PALETTE COLOR\", ";
    if (!header.Find(descriptor))
      Refuse(lacking + "and its " + Label(descriptor) + " is missing");
    if (header.Find(segmented))
      Refuse(lacking + "with a segmented palette (" + Label(segmented) + "), which this workstation does not read");
    if (!header.Has(table))
      Refuse(lacking + "and its " + Label(table) + " is missing");
    const std::vector<unsigned> d = header.Shorts(descriptor);
    const std::string           shown =
      d.size() >= 3 ? std::to_string(d[0]) + "\\" + std::to_string(d[1]) + "\\" + std::to_string(d[2]) : "incomplete";
    const unsigned length = d.size() >= 3 ? (d[0] ? d[0] : 65536u) : 0;
    if (d.size() < 3 || d[1] != 0 || (d[2] != 8 && d[2] != 16) || (layout.bitsAllocated == 16 && d[2] != 16) ||
        (layout.bitsAllocated == 8 && length > 256))
      Refuse("The " + Label(descriptor) + " of " + header.Where() + " is " + shown +
             ": a palette of this workstation maps its first entry to 0, holds entries of 8 or 16 bits (16 for "
             "16-bit pixels) and no more entries than the pixels can index");
    const std::uintmax_t bytes = std::uintmax_t{ length } * d[2] / 8;
    if (header.Text(table).size() != bytes)
      Refuse("The " + Label(table) + " of " + header.Where() + " holds " + std::to_string(header.Text(table).size()) +
             " bytes, and its descriptor " + shown + " calls for " + std::to_string(bytes));
    if (i > 0 && length != entries)
      Refuse("The palette tables of " + header.Where() + " have different lengths (" + std::to_string(entries) +
             " and " + std::to_string(length) + " entries)");
    entries = length;
  }
  // GDCM counts a table of 256 or 65536 entries as complete; with any other length every pixel must
  // index an entry.
  layout.paletteEntries = entries == 256 || entries == 65536 ? 0 : entries;
}

// The image pixel module: what GDCM's image reader interprets before it touches the pixel data.
PixelLayout
CheckPixelModule(const Header & header)
{
  CheckValueRepresentations(header);
  PixelLayout layout;

  layout.rows = header.Short(kRows);
  layout.columns = header.Short(kColumns);
  if (layout.rows == 0 || layout.columns == 0)
    Refuse("The " + Label(layout.rows == 0 ? kRows : kColumns) + " of " + header.Where() + " is 0");
  if (header.Find(kFrames))
  {
    // GDCM and pydicom read past blanks, tabs and line ends around the number; pydicom stops on a NUL
    // before it.
    const std::string number = DICOMFrames::NumberOfFramesWritten(header.Text(kFrames));
    const bool        nul = number.find('\0') != std::string::npos;
    const auto        frames = nul ? std::nullopt : Number(number);
    if (!frames || *frames < 1 || *frames != std::floor(*frames))
      Refuse("The " + Label(kFrames) + " of " + header.Where() + " is " + Quoted(header.Text(kFrames)) +
             ", not a whole number of frames" + (nul ? " (it holds a NUL byte, shown as ?)" : ""));
    if (*frames > static_cast<double>(DICOMFrames::kMostFrames))
      Refuse("The " + Label(kFrames) + " of " + header.Where() + " is " + Quoted(header.Text(kFrames)) +
             ", more than the " + std::to_string(DICOMFrames::kMostFrames) + " frames this workstation reads");
    layout.frames = static_cast<std::uintmax_t>(*frames);
    // GDCM's image reader takes the whole number the value begins with ("30e-1" is 30 frames, "2e1" 2;
    // less than 1 is one frame), pydicom the number written.
    const long           begins = std::strtol(number.c_str(), nullptr, 10);
    const std::uintmax_t gdcmFrames = begins > 1 ? static_cast<std::uintmax_t>(begins) : 1;
    if (gdcmFrames != layout.frames)
      Refuse("The " + Label(kFrames) + " of " + header.Where() + " is " + Quoted(header.Text(kFrames)) +
             ", which the DICOM library (GDCM) reads as " + std::to_string(gdcmFrames) +
             (gdcmFrames == 1 ? " frame" : " frames") + " and pydicom as " + std::to_string(layout.frames));
  }

  if (header.Find(kSamples))
  {
    layout.samples = header.Short(kSamples);
    if (layout.samples != 1 && layout.samples != 3)
      Refuse("The " + Label(kSamples) + " of " + header.Where() + " is " + std::to_string(layout.samples) +
             ": DICOM images have 1 sample a pixel (grey levels, or a palette) or 3 (colour)");
  }

  layout.bitsAllocated = header.Short(kBitsAllocated);
  if (layout.bitsAllocated != 8 && layout.bitsAllocated != 16 && layout.bitsAllocated != 32)
    Refuse("The " + Label(kBitsAllocated) + " of " + header.Where() + " is " + std::to_string(layout.bitsAllocated) +
           ": this workstation reads DICOM images of 8, 16 or 32 bits a sample");
  const unsigned bitsStored = layout.bitsStored = header.Short(kBitsStored);
  if (bitsStored == 0 || bitsStored > layout.bitsAllocated)
    Refuse("The " + Label(kBitsStored) + " of " + header.Where() + " is " + std::to_string(bitsStored) +
           ", and its Bits Allocated " + std::to_string(layout.bitsAllocated) + ": between 1 and the bits allocated");
  // GDCM takes the stored value from the bits below the high bit: any other high bit than the last of
  // the bits stored shifts the values away (12 bits stored under a high bit of 3 read as zeros).
  const unsigned highBit = header.Short(kHighBit);
  if (highBit + 1 != bitsStored)
    Refuse("The " + Label(kHighBit) + " of " + header.Where() + " is " + std::to_string(highBit) +
           ", and its Bits Stored " + std::to_string(bitsStored) + ": the high bit is one less than the bits stored");
  if (header.Find(kRepresentation) && !header.Find(kRepresentation)->IsEmpty())
  {
    const unsigned representation = header.Short(kRepresentation);
    if (representation > 1)
      Refuse("The " + Label(kRepresentation) + " of " + header.Where() + " is " + std::to_string(representation) +
             ": 0 (unsigned) or 1 (signed)");
    layout.isSigned = representation == 1;
  }
  if (header.Find(kPlanar) && !header.Find(kPlanar)->IsEmpty() && header.Short(kPlanar) > 1)
    Refuse("The " + Label(kPlanar) + " of " + header.Where() + " is " + std::to_string(header.Short(kPlanar)) +
           ": 0 (samples of a pixel together) or 1 (planes)");

  // GDCM takes an image without Photometric Interpretation for grey levels, and asserts on one it
  // does not know or whose samples do not fit it.
  layout.photometric = Trimmed(header.Text(kPhotometric));
  if (layout.photometric.empty())
  {
    if (layout.samples != 1)
      Refuse(header.Where() + " has " + std::to_string(layout.samples) + " samples a pixel and no " +
             Label(kPhotometric));
    layout.photometric = "MONOCHROME2";
  }
  static const char * const kGrey[] = { "MONOCHROME1", "MONOCHROME2", "PALETTE COLOR" };
  static const char * const kColour[] = { "RGB",     "YBR_FULL", "YBR_FULL_422", "YBR_PARTIAL_422", "YBR_PARTIAL_420",
                                          "YBR_ICT", "YBR_RCT" };
  const bool                grey = std::find(std::begin(kGrey), std::end(kGrey), layout.photometric) != std::end(kGrey);
  const bool colour = std::find(std::begin(kColour), std::end(kColour), layout.photometric) != std::end(kColour);
  if (!grey && !colour)
    Refuse("The " + Label(kPhotometric) + " of " + header.Where() + " is " + Quoted(layout.photometric) +
           ", which this workstation does not read");
  if ((grey && layout.samples != 1) || (colour && layout.samples != 3))
    Refuse("The " + Label(kPhotometric) + " of " + header.Where() + " is " + Quoted(layout.photometric) +
           " and its Samples per Pixel " + std::to_string(layout.samples) + ": it calls for " +
           (grey ? "one sample" : "three samples") + " a pixel");
  if (layout.photometric == "PALETTE COLOR")
    CheckPalette(header, layout);
  return layout;
}

// GDCM's image reader takes a Recognition Code for the mark of an ACR-NEMA file, and asserts on one that
// does not begin as such a file's does (or holds no text).
void
CheckRecognitionCode(const Header & header)
{
  const gdcm::Tag           recognitionCode(0x0008, 0x0010);
  const gdcm::DataElement * element = header.Find(recognitionCode);
  if (!element || element->IsEmpty())
    return;
  const std::string code = header.Text(recognitionCode);
  for (const std::string known : { "ACR-NEMA", "ACRNEMA", "MIPS 2.0" })
    if (element->GetByteValue() && code.compare(0, known.size(), known) == 0)
      return;
  Refuse("The " + Label(recognitionCode) + " of " + header.Where() + " is " + Quoted(code) +
         ", and the DICOM library (GDCM) reads a recognition code only as that of an ACR-NEMA file (\"ACR-NEMA\", "
         "\"ACRNEMA\" or \"MIPS 2.0\", then anything)");
}

// Colour spaces that only compressed pixel data hold: their samples are subsampled or transformed by the
// compression. GDCM's codec of uncompressed data asserts on the first three, and hands on the samples of
// YBR_RCT as red, green and blue.
const char * const kCompressedColour[] = { "YBR_PARTIAL_420", "YBR_PARTIAL_422", "YBR_ICT", "YBR_RCT" };

// Uncompressed colour that GDCM's codec of uncompressed data reads: RGB, YBR_FULL, and YBR_FULL_422,
// whose two pixels side by side share one pair of colour samples, stored together. Of an odd number of
// columns the last pixel has no partner, and GDCM reads its colour from memory the file never filled; in
// planes, GDCM and pydicom read other colours.
void
CheckUncompressedColour(const Header & header, const PixelLayout & layout, const gdcm::TransferSyntax & syntax)
{
  if (syntax.IsEncapsulated())
    return;
  if (std::find(std::begin(kCompressedColour), std::end(kCompressedColour), layout.photometric) !=
      std::end(kCompressedColour))
    Refuse("The " + Label(kPhotometric) + " of " + header.Where() + " is " + Quoted(layout.photometric) +
           ", a colour space of compressed pixel data, and its pixel data are not compressed");
  if (layout.photometric == "YBR_FULL_422" && layout.columns % 2 != 0)
    Refuse("The " + Label(kPhotometric) + " of " + header.Where() + " is \"YBR_FULL_422\" and its " + Label(kColumns) +
           " " + std::to_string(layout.columns) +
           ", an odd number: its uncompressed pixels share their colour two by two along a row");
  if (layout.photometric == "YBR_FULL_422" && header.Find(kPlanar) && !header.Find(kPlanar)->IsEmpty() &&
      header.Short(kPlanar) == 1)
    Refuse("The " + Label(kPhotometric) + " of " + header.Where() + " is \"YBR_FULL_422\" and its " + Label(kPlanar) +
           " 1 (planes): its uncompressed pixels share their colour two by two, stored together");
}

// The rescale from stored values to the values a voxel holds (value = slope * stored + intercept).
void
CheckRescale(const Header & header, const PixelLayout & layout)
{
  if (!header.Find(kIntercept) && !header.Find(kSlope))
    return;
  // In an MR image GDCM asserts on an intercept without a slope; anywhere the slope would be guessed.
  if (!header.Find(kSlope))
    Refuse(header.Where() + " has a " + Label(kIntercept) + " (" + Shown(header.Text(kIntercept)) + ") but no " +
           Label(kSlope));
  const std::vector<double> slope = header.Numbers(kSlope);
  if (slope.empty())
    Refuse("The " + Label(kSlope) + " of " + header.Where() + " is empty");
  std::vector<double> intercept = header.Numbers(kIntercept);
  if (intercept.empty())
    intercept.push_back(0.0);
  if (intercept.size() > 1 || slope.size() > 1)
    Refuse("The rescale of " + header.Where() + " is " + Quoted(header.Text(kSlope)) + " (slope) and " +
           Quoted(header.Text(kIntercept)) + " (intercept): one number each");
  if (slope.front() == 0)
    Refuse("The " + Label(kSlope) + " of " + header.Where() + " is 0, which would make every voxel the intercept");
  // The stored values' extremes, rescaled, must fit in a voxel (single precision).
  const double top = std::ldexp(1.0, static_cast<int>(layout.bitsStored) - (layout.isSigned ? 1 : 0));
  const double low = layout.isSigned ? -top : 0.0;
  const double high = top - 1;
  const double reach =
    std::max(std::fabs(slope.front() * low + intercept.front()), std::fabs(slope.front() * high + intercept.front()));
  if (!(reach <= std::numeric_limits<float>::max()))
    Refuse("The rescale of " + header.Where() + " (slope " + Shown(header.Text(kSlope)) + ", intercept " +
           Shown(header.Text(kIntercept)) + ") takes its stored values beyond what a voxel can hold");
}

// Spacing and geometry: numbers that reach the volume's geometry.
void
CheckGeometry(const Header & header)
{
  // GDCM and the toolkit take a spacing that is not positive for 1; the DWI reader's geometry aborts
  // on one that is not finite.
  for (const gdcm::Tag & spacing : { gdcm::Tag(0x0028, 0x0030), gdcm::Tag(0x0018, 0x1164), gdcm::Tag(0x0018, 0x2010) })
  {
    const std::vector<double> values = header.Numbers(spacing);
    if (!values.empty() &&
        (values.size() > 2 || std::any_of(values.begin(), values.end(), [](double v) { return !(v > 0); })))
      Refuse("The " + Label(spacing) + " of " + header.Where() + " is " + Quoted(header.Text(spacing)) +
             ": a spacing is one or two positive numbers");
  }
  header.Numbers(gdcm::Tag(0x0018, 0x0088)); // Spacing Between Slices
  const std::vector<double> position = header.Numbers(kPosition);
  if (!position.empty() && position.size() != 3)
    Refuse("The " + Label(kPosition) + " of " + header.Where() + " is " + Quoted(header.Text(kPosition)) +
           ": three coordinates");
  // Patient coordinates are millimetres from a point of the scanner, within a few metres of it. A
  // coordinate far beyond leaves the volume's geometry no arithmetic to work with: the DWI reader's
  // single precision takes 1e39 for infinity, and the series reader's geometry aborts the program in
  // the toolkit's matrix library on 1e308.
  const double farthest =
    position.empty() ? 0.0 : std::fabs(*std::max_element(position.begin(), position.end(), [](double a, double b) {
      return std::fabs(a) < std::fabs(b);
    }));
  if (farthest > kFarthestCoordinate)
  {
    std::ostringstream shown;
    shown << farthest;
    Refuse("The " + Label(kPosition) + " of " + header.Where() + " is " + Quoted(header.Text(kPosition)) +
           ": no volume can be placed at a coordinate of " + shown.str() + " mm (slices lie within " +
           std::to_string(static_cast<long>(kFarthestCoordinate)) + " mm of the origin of the patient coordinates)");
  }
  const std::vector<double> o = header.Numbers(kOrientation);
  if (o.empty())
    return;
  // GDCM puts the identity in place of an orientation whose directions do not span a plane.
  const auto spansAPlane = [&o] {
    const double cross[3] = { o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3] };
    const double row = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    const double column = std::sqrt(o[3] * o[3] + o[4] * o[4] + o[5] * o[5]);
    return std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) > 1e-6 * row * column &&
           row > 0 && column > 0;
  };
  if (o.size() != 6 || !spansAPlane())
    Refuse("The " + Label(kOrientation) + " of " + header.Where() + " is " + Quoted(header.Text(kOrientation)) +
           ": six direction cosines, of a row and a column that span a plane");
}

// GDCM reads an icon image's pixel module as it reads the image's.
void
CheckIconImage(const gdcm::DataSet & dataSet, const std::string & fileName)
{
  if (!dataSet.FindDataElement(kIconImage))
    return;
  const gdcm::SmartPointer<gdcm::SequenceOfItems> icons = dataSet.GetDataElement(kIconImage).GetValueAsSQ();
  if (!icons)
    return;
  if (icons->GetNumberOfItems() == 0)
    Refuse("The " + Label(kIconImage) + " of " + fileName + " holds no icon");
  CheckPixelModule(Header(icons->GetItem(1).GetNestedDataSet(), "the icon image of " + fileName));
}

// ---- The pixel data.

// What a read of uncompressed pixel data needs, as the walk tells them: their length, in samples of the
// bits allocated.
std::uintmax_t
NativeReadNeeds(const ElementWalk & walk, const std::string & fileName)
{
  const std::uintmax_t held = walk.pixelDataLength.value_or(0);
  unsigned             bytes = 1;
  try
  {
    bytes = std::max(1u, DICOMStoredBits::PixelsOf(walk, fileName).bitsAllocated / 8);
  }
  catch (const ExceptionObject &)
  {
    // A value of an odd length: the check of the pixel module names it.
  }
  return ReadNeeds(held, held / bytes, bytes);
}

void
CheckReadMemory(const std::string & fileName, std::uintmax_t held, const PixelLayout & layout)
{
  const std::uintmax_t samples = layout.rows * layout.columns * layout.frames * layout.samples;
  const std::uintmax_t needs = ReadNeeds(held, samples, layout.bitsAllocated / 8);
  if (needs > ReadMemory::Bound())
    Refuse(BeyondTheReadsMemory(fileName, needs));
}

// Compressed pixel data: fragments (GDCM reads data of a defined length under a compressed syntax as
// they stand), and each frame a stream of the size, samples and precision the header gives (GDCM's
// codecs take them from the stream, whatever Rows and Columns say: DICOMFrames.h). The frames are read
// from the file where the element walk found their fragments.
void
CheckCompressedPixelData(const std::string &          fileName,
                         const PixelLayout &          layout,
                         const gdcm::TransferSyntax & syntax,
                         const gdcm::VL &             length,
                         const ElementWalk &          walk)
{
  const std::string compressed = std::string(", and its transfer syntax (") + syntax.GetString() + ") is ";
  if (!length.IsUndefined())
    Refuse("The " + Label(kPixelData) + " of " + fileName + " are stored uncompressed (" +
           std::to_string(std::uint32_t{ length }) + " bytes)" + compressed +
           "a compressed one, whose pixel data are stored as fragments");
  const DICOMFrames::Codec codec = DICOMFrames::CodecOf(syntax.GetString());
  if (walk.damage || walk.fragments.empty() || codec == DICOMFrames::Codec::None)
    return;
  DICOMFrames::Declared declared;
  declared.rows = layout.rows;
  declared.columns = layout.columns;
  declared.frames = layout.frames;
  declared.samples = layout.samples;
  declared.bitsAllocated = layout.bitsAllocated;
  declared.bitsStored = layout.bitsStored;
  declared.isSigned = layout.isSigned;
  declared.photometric = layout.photometric;
  declared.transferSyntax = syntax.GetString();
  DICOMFrames::CheckLayout(fileName, codec, declared);
  if (walk.pixelDataStart && walk.pixelDataEnd && *walk.pixelDataEnd > *walk.pixelDataStart)
    CheckReadMemory(fileName, *walk.pixelDataEnd - *walk.pixelDataStart, layout);
  DICOMFrames::FileWindow               file(fileName);
  const std::vector<DICOMFrames::Frame> frames = DICOMFrames::Split(file, walk.fragments, layout.frames, codec);
  for (std::size_t k = 0; k < frames.size(); ++k)
  {
    DICOMFrames::FrameBytes bytes(file, walk.fragments, frames[k]);
    DICOMFrames::CheckFrame(static_cast<unsigned>(k + 1), codec, bytes, declared);
  }
}

// Stored-bits layouts GDCM stops on or reads wrong, and that cannot be handed to it in a copy it reads
// rightly (DICOMStoredBits.h): refused naming the element and what GDCM cannot do. The layout is the one
// the copy handed to GDCM reads too: the element walk's record (DICOMStoredBits::PixelsOf), which must
// say what GDCM's reading of the header says, element by element.
void
CheckStoredBits(const std::string &          fileName,
                const Header &               header,
                const PixelLayout &          layout,
                const gdcm::TransferSyntax & syntax,
                const ElementWalk &          walk)
{
  const std::string             uid = syntax.GetString() ? syntax.GetString() : "";
  const DICOMStoredBits::Pixels pixels = DICOMStoredBits::PixelsOf(walk, fileName);
  const auto differs = [&](const gdcm::Tag & tag, const std::string & gdcm, const std::string & own) {
    if (gdcm != own)
      Refuse("The " + Label(tag) + " of " + fileName + " reads as " + gdcm +
             " in the header the DICOM library (GDCM) reads, and as " + own +
             " where the copy handed to it would rewrite it (its header is damaged)");
  };
  differs(kBitsAllocated, std::to_string(layout.bitsAllocated), std::to_string(pixels.bitsAllocated));
  differs(kBitsStored, std::to_string(layout.bitsStored), std::to_string(pixels.bitsStored));
  differs(kRepresentation, layout.isSigned ? "1" : "0", pixels.isSigned ? "1" : "0");
  differs(kPhotometric, Quoted(layout.photometric), Quoted(pixels.photometric));
  const std::string refusal = DICOMStoredBits::Refusal(pixels, header.Where(), uid);
  if (!refusal.empty())
    Refuse(refusal);
}

// The stored pixel data hold the whole image, and a palette with fewer entries than the pixels can
// index has an entry for every pixel. GDCM takes the bytes missing from a file cut short for zeros.
// The element walk says where the value of the pixel data starts in what it walked (the file, or a
// deflated data set inflated), and what length they declare: Pixel Data that run past the end of the
// file are not read into the header (GDCM would set aside all they declare first).
void
CheckPixelData(const std::string &          fileName,
               const Header &               header,
               const PixelLayout &          layout,
               const gdcm::TransferSyntax & syntax,
               const ElementWalk &          walk)
{
  const gdcm::DataElement * element = header.Find(kPixelData);
  if (!element && !walk.pixelDataLength)
    return; // no pixel data: GDCM refuses the file
  const gdcm::VL declaredLength = element ? element->GetVL() : gdcm::VL(*walk.pixelDataLength);
  if (syntax.IsEncapsulated())
    return CheckCompressedPixelData(fileName, layout, syntax, declaredLength, walk);
  if (declaredLength.IsUndefined())
    return; // fragments under a syntax of uncompressed data: the element walk refused them as damage
  const std::uint32_t  length = declaredLength;
  const std::uintmax_t declared = layout.StoredBytes();
  const std::uintmax_t start = walk.pixelDataStart.value_or(walk.size);
  const std::uintmax_t available = std::min<std::uintmax_t>(length, walk.size > start ? walk.size - start : 0);
  if (available < declared)
    Refuse("The voxel data of " + fileName + " are shorter than its header declares (" + std::to_string(available) +
           " of " + std::to_string(declared) + " bytes)");
  // GDCM reserves the whole length before it reads, and then refuses the file.
  if (available < length)
    Refuse("The Pixel Data (7FE0,0010) of " + fileName + " declares " + std::to_string(length) +
           " bytes, and the file holds " + std::to_string(available) + " after its header");
  CheckReadMemory(fileName, length, layout);
  if (layout.paletteEntries == 0)
    return;
  if (!element)
    Refuse("The palette of " + fileName + " has " + std::to_string(layout.paletteEntries) + " entries, and its " +
           std::to_string(length) +
           " bytes of deflated pixel data are more than the checks hold in memory to find that each pixel has one");
  const gdcm::ByteValue * value = element->GetByteValue();
  if (!value || value->GetLength() < declared)
    return;
  // GDCM holds 16-bit pixel data in the machine's order once it has read them.
  const char * pixels = value->GetPointer();
  for (std::uintmax_t i = 0; i < declared; i += layout.bitsAllocated / 8)
  {
    std::uint16_t index = static_cast<unsigned char>(pixels[i]);
    if (layout.bitsAllocated == 16)
      std::copy(pixels + i, pixels + i + 2, reinterpret_cast<char *>(&index));
    if (index >= layout.paletteEntries)
      Refuse("A pixel of " + fileName + " is " + std::to_string(index) + ", and its palette has " +
             std::to_string(layout.paletteEntries) + " entries");
  }
}

// ---- One file.

// The elements of the image pixel module GDCM's image reader reads, and the pixel data.
const gdcm::Tag kPixelModule[] = { kRows,       kColumns, kSamples,        kPhotometric, kBitsAllocated,
                                   kBitsStored, kHighBit, kRepresentation, kPlanar,      kPixelData };

// A SOP class UID as a message shows it, with the name of its class where DICOM's list has it:
// "1.2.840.10008.5.1.4.1.1.2" (CT Image Storage).
std::string
ClassShown(const std::string & uid)
{
  gdcm::UIDs        class_;
  const std::string trimmed = Trimmed(uid);
  const bool        named = class_.SetFromUID(trimmed.c_str()) && class_.GetName() && *class_.GetName();
  return Quoted(trimmed) + (named ? std::string(" (") + class_.GetName() + ")" : std::string());
}

// The SOP class GDCM's image reader goes by: the file meta information's, else the data set's. The two
// must name one class: GDCM reads the image's geometry by the first (and asserts when it does not know
// the second), pydicom and dcmtk by the second, and a series left out a file of another class without a
// word.
bool
IsImage(const gdcm::File & file, const std::string & fileName)
{
  const gdcm::MediaStorage ms = file.GetHeader().GetMediaStorage();
  const gdcm::Tag          sopClass(0x0008, 0x0016);
  const gdcm::Tag          metaClass(0x0002, 0x0002);
  if (file.GetDataSet().FindDataElement(sopClass))
  {
    const Header      header(file.GetDataSet(), fileName);
    const std::string uid = header.Text(sopClass);
    if (!header.Has(sopClass) || Trimmed(uid).empty() || Trimmed(uid).find(' ') != std::string::npos)
      Refuse("The " + Label(sopClass) + " of " + fileName + " is " + Quoted(uid) + ", not a UID");
    const std::string meta = Trimmed(Header(file.GetHeader(), fileName).Text(metaClass));
    if (!meta.empty() && meta != Trimmed(uid))
      Refuse("The " + Label(sopClass) + " of " + fileName + " is " + ClassShown(uid) + ", and the " + Label(metaClass) +
             " of its file meta information " + ClassShown(meta) +
             ": the two name different classes of DICOM object (its header is damaged)");
  }
  if (gdcm::MediaStorage::IsImage(ms))
    return true;
  if (ms != gdcm::MediaStorage::MS_END)
    return false;
  // GDCM goes on by the SOP class, or, for a file without one, as for an old ACR-NEMA file: both read
  // the image pixel module, when the data set has any of it (a Bits Stored without Bits Allocated is
  // taken against GDCM's 8 bits allocated, and asserted on), or pixel data.
  const gdcm::DataSet & ds = file.GetDataSet();
  return std::any_of(
    std::begin(kPixelModule), std::end(kPixelModule), [&](const gdcm::Tag & tag) { return ds.FindDataElement(tag); });
}

// A DICOM object without an image, read alone, goes to GDCM's image reader, which tells it from an image by
// the SOP class of its file meta information and of its data set: where the data set gives none, the file
// meta information must give none either (GDCM then reads an ACR-NEMA file, or gives up), or a DICOMDIR's;
// on any other class GDCM asserts (a report whose data set lacks its SOP Class UID). The objects of a
// folder are left out of its series before GDCM's image reader sees them.
void
CheckObjectReadAlone(const gdcm::File & file, const std::string & fileName)
{
  const gdcm::FileMetaInformation & meta = file.GetHeader();
  const gdcm::MediaStorage          ms = meta.GetMediaStorage();
  const gdcm::TransferSyntax &      ts = meta.GetDataSetTransferSyntax();
  if (file.GetDataSet().GetMediaStorage() != gdcm::MediaStorage::MS_END ||
      ms == gdcm::MediaStorage::MediaStorageDirectoryStorage ||
      ts == gdcm::TransferSyntax::ImplicitVRBigEndianACRNEMA || meta.IsEmpty() ||
      (ms == gdcm::MediaStorage::MS_END && ts != gdcm::TransferSyntax::TS_END))
    return;
  const gdcm::Tag metaClass(0x0002, 0x0002);
  Refuse("The " + Label(metaClass) + " of " + fileName + " is " + ClassShown(Header(meta, fileName).Text(metaClass)) +
         ", and its data set gives no " + Label(gdcm::Tag(0x0008, 0x0016)) +
         ": the DICOM library (GDCM) stops on such a file (its header is damaged)");
}

// GDCM's read of a deflated data set returns the state of the file beneath its inflating stream, not of
// its own reading: many sound files leave that file at its end once the read has left the Pixel Data
// out, and the read returns false. It is whole when it holds what the walk found up to the Pixel Data:
// the header's elements, and the first after them (but for Pixel Data it left out).
bool
HoldsTheHeader(gdcm::Reader & reader, const ElementWalk & walk)
{
  const gdcm::DataSet & dataSet = reader.GetFile().GetDataSet();
  const bool            after = walk.firstAfterTheHeader && dataSet.FindDataElement(*walk.firstAfterTheHeader);
  return dataSet.Size() == walk.headerElements + (after ? 1 : 0) &&
         (after || !walk.firstAfterTheHeader || *walk.firstAfterTheHeader == kPixelData);
}
} // namespace

std::uintmax_t
ReadNeeds(std::uintmax_t held, std::uintmax_t samples, unsigned bytes)
{
  const std::uintmax_t most = std::numeric_limits<std::uintmax_t>::max();
  const std::uintmax_t each = std::uintmax_t{ bytes } + 4;
  return samples > (most - held) / each ? most : held + samples * each;
}

std::string
BeyondTheReadsMemory(const std::string & fileName, std::uintmax_t needs)
{
  return fileName + " could not be read: the DICOM reader needed " + MemorySize(needs) +
         " more for its volume, beyond the " + MemorySize(ReadMemory::Bound()) +
         " of memory a read may take, so the file is damaged or too large";
}

std::optional<double>
InstanceNumber(const gdcm::DataSet & dataSet)
{
  const std::optional<double> number = Number(Header(dataSet, std::string()).Text(kInstanceNumber));
  return number && std::isfinite(*number) ? number : std::nullopt;
}

std::string
Value(const gdcm::DataSet & dataSet, const gdcm::Tag & tag)
{
  return Shown(Trimmed(Header(dataSet, std::string()).Text(tag)));
}

DICOMSliceCheck::Verdict
ExamineHeader(const std::string & fileName, std::string & problem, const Facts & facts, const Facts & others)
{
  std::error_code error;
  if (!fs::is_regular_file(fileName, error))
    return DICOMSliceCheck::Verdict::NotDICOM;
  const ElementWalk walk = WalkElements(fileName);
  if (walk.notDICOM)
    return DICOMSliceCheck::Verdict::NotDICOM;
  const std::optional<DamagedElement> damaged = walk.damage;
  if (damaged && !damaged->pixelData)
  {
    problem = damaged->Refusal(fileName);
    return DICOMSliceCheck::Verdict::Refused;
  }
  // Pixel Data longer than the file holds are left unread: GDCM would set aside all they declare
  // (gigabytes, for a damaged length) before it finds the file shorter. So are those of a deflated data
  // set, which may inflate to far more than the file (the walk has measured them), but for a palette
  // image's, which are looked at pixel by pixel, up to a bound. Compressed pixel data are read from the
  // file, frame by frame, where the walk found their fragments.
  // Uncompressed pixel data are read into the header and decoded as they stand: what the read needs is known
  // from the walk, before GDCM sets any of it aside (it would fail to, and read as no DICOM).
  if (!damaged && walk.pixelDataLength && *walk.pixelDataLength != 0xFFFFFFFFu &&
      DICOMFrames::CodecOf(walk.transferSyntax) == DICOMFrames::Codec::None)
  {
    const std::uintmax_t needs = NativeReadNeeds(walk, fileName);
    if (needs > ReadMemory::Bound())
    {
      problem = BeyondTheReadsMemory(fileName, needs);
      return DICOMSliceCheck::Verdict::Refused;
    }
  }
  gdcm::Reader        header, withPixels;
  gdcm::Reader *      reader = &header;
  std::set<gdcm::Tag> unread;
  if (damaged || walk.deflated || DICOMFrames::CodecOf(walk.transferSyntax) != DICOMFrames::Codec::None)
    unread.insert(kPixelData);
  bool read = false, outOfMemory = false;
  try
  {
    header.SetFileName(fileName.c_str());
    read = header.ReadUpToTag(kPixelData, unread) || (walk.deflated && !damaged && HoldsTheHeader(header, walk));
    if (read && !damaged && walk.deflated && walk.pixelDataLength.value_or(0) <= kHeldDeflatedPixelData &&
        Trimmed(Header(header.GetFile().GetDataSet(), fileName).Text(kPhotometric)) == "PALETTE COLOR")
    {
      withPixels.SetFileName(fileName.c_str());
      read = withPixels.ReadUpToTag(kPixelData) || HoldsTheHeader(withPixels, walk);
      reader = &withPixels;
    }
  }
  catch (const std::bad_alloc &)
  {
    // A file that is not deflated is held within the checks' bound whole: where the walk found a length
    // the file does not hold, GDCM set aside what it declares.
    if (!walk.deflated && damaged)
      throw;
    outOfMemory = true;
  }
  if (!read)
  {
    if (damaged)
    {
      problem = damaged->Refusal(fileName);
      return DICOMSliceCheck::Verdict::Refused;
    }
    // The walk followed the deflated data set whole: GDCM ran out of memory for what it inflates to before
    // its pixel data, held in memory under the checks' bound.
    if (walk.deflated && (outOfMemory || AllocationFailed()))
    {
      problem = fileName + " cannot be read: its deflated data set inflates to " +
                std::to_string(walk.pixelDataStart.value_or(walk.size)) +
                " bytes before its pixel data, more than the checks may hold in memory";
      return DICOMSliceCheck::Verdict::Refused;
    }
    // The walk followed every element within the file: GDCM ran out of memory for what the file holds, a
    // sound file too large for the memory a read may take.
    if (outOfMemory || AllocationFailed())
    {
      problem = BeyondTheReadsMemory(fileName, NativeReadNeeds(walk, fileName));
      return DICOMSliceCheck::Verdict::Refused;
    }
    return DICOMSliceCheck::Verdict::NotDICOM;
  }
  try
  {
    gdcm::File & file = reader->GetFile();
    const bool   image = IsImage(file, fileName);
    if (image)
    {
      // GDCM reads the frames of an RT Dose image by their number, and asserts on an image without it
      // (pydicom's rtdose_1frame.dcm, one frame).
      if (file.GetHeader().GetMediaStorage() == gdcm::MediaStorage::RTDoseStorage &&
          !file.GetDataSet().FindDataElement(kFrames))
        Refuse(fileName + " is an RT Dose image without " + Label(kFrames) +
               ", which the DICOM library (GDCM) needs to read it");
      const Header header(file.GetDataSet(), fileName);
      CheckRecognitionCode(header);
      const PixelLayout layout = CheckPixelModule(header);
      CheckUncompressedColour(header, layout, file.GetHeader().GetDataSetTransferSyntax());
      CheckStoredBits(fileName, header, layout, file.GetHeader().GetDataSetTransferSyntax(), walk);
      CheckRescale(header, layout);
      CheckGeometry(header);
      CheckIconImage(file.GetDataSet(), fileName);
      CheckPixelData(fileName, header, layout, file.GetHeader().GetDataSetTransferSyntax(), walk);
    }
    // Pixel data of a length the file does not hold, which GDCM would reserve: compressed, or of a
    // DICOM object without an image.
    if (damaged)
      Refuse(damaged->Refusal(fileName));
    if (image && facts)
      facts(file);
    else if (!image && others)
      others(file);
    else if (!image)
      CheckObjectReadAlone(file, fileName);
  }
  catch (const ExceptionObject & refusal)
  {
    problem = refusal.GetDescription();
    return DICOMSliceCheck::Verdict::Refused;
  }
  return DICOMSliceCheck::Verdict::Readable;
}
} // namespace DICOMHeader
} // namespace itk
