// The elements of a DICOM file walked by their lengths, without GDCM (internal to the library): the first
// pass over every DICOM file the checks read, before GDCM's data-set reader sees it.
#ifndef KELVIX_FORMATS_DICOMELEMENTWALK_H
#define KELVIX_FORMATS_DICOMELEMENTWALK_H

#include "common/ReadMemory.h"
#include "dicom/DICOMFrames.h"

#include <gdcmTag.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace itk
{
namespace DICOMHeader
{
// GDCM's data-set reader, when an element does not follow the rules of its transfer syntax (a value
// that runs past the end of the file, a value representation it does not know, an item where an
// element belongs), reads the file again in other ways (as a mixture of explicit and implicit
// elements, with lengths of 16 bits), reserving what their misreadings declare (gigabytes, filled
// for seconds) and asserting on what they then meet: the program ends. GDCM's image reader reads the
// whole file so, the pixel data and what follows them too. Every file is walked element by element
// by their lengths, as GDCM will first read it, without GDCM: from the file meta information after
// the preamble ("DICM" at byte 128), or from the first byte of a file without it, the data set in the
// transfer syntax GDCM takes (the file meta information's, or GDCM's guess from the first element;
// a deflated data set inflated), through sequences, items and compressed fragments, to the end of the
// file. An element it cannot read so is named. A file without the preamble whose elements do not read
// whole is no DICOM (GDCM would read it from its first byte in one way after another), nor is one GDCM
// gives up on.
struct DamagedElement
{
  std::string cause; // what follows "<file> is damaged: "
  // The cause is the data set's Pixel Data running past the end of the file: for an image, the check
  // of its pixel data says so in its own words.
  bool pixelData = false;
  // The file is not damaged but too large to read (what follows "<file> cannot be read: "): a deflated
  // data set that inflates to more than a read may take.
  bool tooLarge = false;

  // "<file> is damaged: <cause>", or "<file> cannot be read: <cause>".
  std::string
  Refusal(const std::string & fileName) const
  {
    return fileName + (tooLarge ? " cannot be read: " : " is damaged: ") + cause;
  }
};
struct ElementWalk
{
  // The file does not read as DICOM (no preamble and elements that do not read whole, or GDCM gives up
  // on it): GDCM is not to see it.
  bool                          notDICOM = false;
  std::optional<DamagedElement> damage;
  // Where the value of the data set's Pixel Data starts, when the walk came to it: in the file, or in
  // the inflated data set after the file meta information of a deflated one.
  std::optional<std::uintmax_t> pixelDataStart;
  // The length the Pixel Data declare, as written (the undefined length of fragments included).
  std::optional<std::uint32_t> pixelDataLength;
  // Where zeros after the Pixel Data begin that run to the end of the file (four or more: GDCM reads up
  // to three bytes after the last element as nothing), when the walk came to them (never in a deflated
  // data set: it is refused).
  std::optional<std::uintmax_t> paddingStart;
  // The bytes walked: the file's, or its file meta information's and its inflated data set's.
  std::uintmax_t size = 0;
  // The data set is deflated: it was walked as it inflated, and none of it was kept.
  bool deflated = false;
  // The Transfer Syntax UID of the file meta information, as GDCM reads it (empty without one).
  std::string transferSyntax;
  // The data set's Number of Frames (0028,0008) as written, when the walk came to it: the first, which GDCM
  // reads (a second one that gives another number of frames is damage).
  std::string numberOfFrames;
  // The items of the data set's Pixel Data when they are compressed fragments, the table of offsets
  // first: where the value of each starts in the file, and its length.
  std::vector<DICOMFrames::Item> fragments;
  // Where the data set's Pixel Data end (after the delimiter of their fragments).
  std::optional<std::uintmax_t> pixelDataEnd;
  // The data set's elements before the first at or after the Pixel Data (the header), counted, and that
  // first one's tag (the Pixel Data's, or another where a data set has none): what GDCM's read of the
  // header holds.
  std::uintmax_t           headerElements = 0;
  std::optional<gdcm::Tag> firstAfterTheHeader;
  // The data set's values are big endian (its transfer syntax's, or GDCM's guess for a data set without
  // file meta information).
  bool bigEndian = false;
  // The value of each element of the image pixel module at the data set's own level that the stored-bits
  // table reads (Photometric Interpretation, Bits Allocated, Bits Stored, High Bit, Pixel
  // Representation), and that size the image (Samples per Pixel, Rows, Columns): the first of each tag, which GDCM
  // keeps, as written and whole, and where it lies in the file (in the inflated data set of a deflated one). One
  // record: the checks read the layout from it and the copy handed to GDCM rewrites these elements where it says
  // (DICOMStoredBits::PixelsOf).
  struct Value
  {
    std::uintmax_t at = 0;
    std::string    bytes;
  };
  std::map<gdcm::Tag, Value> pixelModule;
  // The value representation of the data set's Pixel Data as written ("OW", "OB"; empty in an implicit
  // data set): the word a big-endian data set swaps the bytes of.
  std::string pixelDataVR;
};
ElementWalk
WalkElements(const std::string & fileName);

// The Transfer Syntax UID a file's meta information gives ("" without one), read without walking its
// data set.
std::string
TransferSyntaxOf(const std::string & fileName);

} // namespace DICOMHeader
} // namespace itk

#endif
