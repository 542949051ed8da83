// The checks of one DICOM file's header, after its element walk, with GDCM's data-set reader (internal
// to the library; DICOMSliceCheck runs them, under its bound of memory, before GDCM's image reader sees
// the file).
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

// "The Bits Stored (0028,0101) of <where> is 3 bytes long, where its values take two bytes each...": a
// 16-bit binary value of an odd number of bytes, which holds no whole number of values.
std::string
NoWholeShorts(const gdcm::Tag & tag, const std::string & where, std::size_t bytes);

// A value in quotes as a message shows it: "3", trailing blanks and NULs dropped, bytes that are not
// printable as '?', a long value cut.
std::string
Quoted(const std::string & text);

// The data set's Instance Number (0020,0013); none when it is absent, empty or not a number.
std::optional<double>
InstanceNumber(const gdcm::DataSet & dataSet);

// The value of a text element (a UID, a code string, decimal strings) as a message shows it: blanks
// at either end dropped, bytes that are not printable as '?'; empty when the tag is absent.
std::string
Value(const gdcm::DataSet & dataSet, const gdcm::Tag & tag);

// Whether an allocation has failed under the checks' bound of memory while they read the present file's
// header (DICOMSliceCheck.cxx bounds the header pass).
bool
AllocationFailed();

// The memory a read of an image holds at once, at the least: the `held` bytes of pixel data GDCM reads of
// the file, and each of its `samples`, decoded (of `bytes`) and in the volume of floats the workstation
// makes of it. Held beyond the memory a read may take, GDCM fails to set it aside and says no more than
// that it cannot read the file, and the header pass could not tell a sound file from no DICOM: so a read
// that needs more is refused before GDCM sets any of it aside, naming both, and a read whose allocation
// fails later (the process holding more than it counted) is refused naming them too.
std::uintmax_t
ReadNeeds(std::uintmax_t held, std::uintmax_t samples, unsigned bytes);

// "<file> could not be read: the DICOM reader needed <needs> more for its volume, beyond the <bound> of
// memory a read may take, so the file is damaged or too large": the reader program's words for a volume
// beyond its bound.
std::string
BeyondTheReadsMemory(const std::string & fileName, std::uintmax_t needs);

using Facts = std::function<void(gdcm::File &)>;

// Walks the elements of `fileName` (DICOMElementWalk.h), then reads its header with GDCM's data-set
// reader (up to the pixel data, whose length is measured in the file) and checks what GDCM's image
// reader interprets of an image: the pixel module (rows, columns, frames, samples, bits, photometric
// interpretation, palette, value representations), the rescale, the spacing and geometry, an icon
// image, the pixel data's length, and each frame of compressed pixel data (DICOMFrames.h). `problem`
// receives the refusal; `facts`, when given, sees the header of an image that passes, and `others` that
// of a DICOM object without an image (a DICOMDIR, a structured report).
DICOMSliceCheck::Verdict
ExamineHeader(const std::string & fileName,
              std::string &       problem,
              const Facts &       facts = nullptr,
              const Facts &       others = nullptr);
} // namespace DICOMHeader
} // namespace itk

#endif
