// The checks of one DICOM file's header (internal to the library; DICOMSliceCheck runs them, under its
// bound of memory, before GDCM's image reader sees the file).
#ifndef KELVIX_FORMATS_DICOMHEADERCHECK_H
#define KELVIX_FORMATS_DICOMHEADERCHECK_H

#include "formats/itkDICOMSliceCheck.h"

#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmTag.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace itk
{
namespace DICOMHeader
{
// "Rescale Slope (0028,1053)": the dictionary's name and the tag.
std::string
Label(const gdcm::Tag & tag);

// The data set's Instance Number (0020,0013); none when it is absent, empty or not a number.
std::optional<double>
InstanceNumber(const gdcm::DataSet & dataSet);

// The value of a text element (a UID, a code string, decimal strings) as a message shows it: blanks
// at either end dropped, bytes that are not printable as '?'; empty when the tag is absent.
std::string
Value(const gdcm::DataSet & dataSet, const gdcm::Tag & tag);

// GDCM's data-set reader, when the value of an element runs past the end of its file, reads the file
// again as a mixture of explicit and implicit elements from a stream it has left at its end, and
// asserts: the program ends. A file with the DICOM preamble ("DICM" at byte 128) is walked element by
// element by their lengths, as GDCM will first read it (the file meta information, then the data set in
// its transfer syntax, through sequences and items, up to the Pixel Data of the data set, which the
// checks measure), without GDCM. The walk leaves to GDCM what it cannot follow (a value representation
// it does not know, a deflated data set, a file without the preamble).
struct ElementOverrun
{
  gdcm::Tag tag;
  // The length it declares; none when the file ends inside its header, or before its sequence or item
  // does.
  std::optional<std::uint32_t> declared;
  std::uintmax_t               left = 0;          // the bytes of the file after its header
  bool                         noDataSet = false; // the file ends after its file meta information
};
std::optional<ElementOverrun>
ElementPastTheEnd(const std::string & fileName);

using Facts = std::function<void(gdcm::File &)>;

// Walks the elements of `fileName` (ElementPastTheEnd), then reads its header with GDCM's data-set
// reader (up to the pixel data, whose length is
// measured in the file) and checks what GDCM's image reader interprets of an image: the pixel module
// (rows, columns, frames, samples, bits, photometric interpretation, palette, value representations),
// the rescale, the spacing and geometry, an icon image, the pixel data's length. `problem` receives the
// refusal; `facts`, when given, sees the header of an image that passes, and `others` that of a DICOM
// object without an image (a DICOMDIR, a structured report).
DICOMSliceCheck::Verdict
ExamineHeader(const std::string & fileName,
              std::string &       problem,
              const Facts &       facts = nullptr,
              const Facts &       others = nullptr);
} // namespace DICOMHeader
} // namespace itk

#endif
