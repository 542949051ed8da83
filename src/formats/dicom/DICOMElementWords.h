// The words the DICOM element walk (DICOMElementWalk.cxx) names sizes, value representations, bytes and
// elements in, and the delimitation tags of items and sequences (internal to the library).
#ifndef KELVIX_FORMATS_DICOMELEMENTWORDS_H
#define KELVIX_FORMATS_DICOMELEMENTWORDS_H

#include "common/ReadMemory.h"

#include <gdcmTag.h>

#include <cstdint>
#include <string>

namespace itk
{
namespace DICOMHeader
{
inline const gdcm::Tag kItem(0xFFFE, 0xE000);
inline const gdcm::Tag kItemEnd(0xFFFE, 0xE00D);
inline const gdcm::Tag kSequenceEnd(0xFFFE, 0xE0DD);

// The value representations of explicit elements, and those whose length takes four bytes after two
// reserved ones: the ones GDCM knows.
bool
KnownVR(const char vr[2], bool & longForm);
bool
KnownVR(const char vr[2]);

// Two bytes of a file as a message shows them: "el", or "L\x04" for a byte that is not printable.
std::string
ShownBytes(const char bytes[2]);

// "<what> declares N bytes, and the file holds M after it (...)".
std::string
Overrun(const std::string & what, std::uintmax_t declared, std::uintmax_t left);

// "an Item (FFFE,E000)", "a Sequence Delimitation Item (FFFE,E0DD)", "Rows (0028,0010)".
std::string
Named(const gdcm::Tag & tag);

// "it ends inside its <tag> (it is cut short)".
std::string
EndsInside(const gdcm::Tag & tag);
} // namespace DICOMHeader
} // namespace itk

#endif
