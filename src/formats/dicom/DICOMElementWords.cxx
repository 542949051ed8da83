#include "dicom/DICOMElementWords.h"

#include "dicom/DICOMHeaderCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace itk
{
namespace DICOMHeader
{
// The value representations of explicit elements, and those whose length takes four bytes after two
// reserved ones: the ones GDCM knows.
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

bool
KnownVR(const char vr[2])
{
  bool longForm = false;
  return KnownVR(vr, longForm);
}

// Two bytes of a file as a message shows them: "el", or "L\x04" for a byte that is not printable.
std::string
ShownBytes(const char bytes[2])
{
  std::string shown;
  for (int i = 0; i < 2; ++i)
  {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (std::isprint(c) && c != '\\' && c != '"')
      shown.push_back(static_cast<char>(c));
    else
    {
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

std::string
Overrun(const std::string & what, std::uintmax_t declared, std::uintmax_t left)
{
  return what + " declares " + std::to_string(declared) + " bytes, and the file holds " + std::to_string(left) +
         " after it (it is cut short, or its header is damaged)";
}

// "an Item (FFFE,E000)", "a Sequence Delimitation Item (FFFE,E0DD)", "Rows (0028,0010)".
std::string
Named(const gdcm::Tag & tag)
{
  if (tag == kItem || tag == kItemEnd)
    return "an " + Label(tag);
  if (tag == kSequenceEnd)
    return "a " + Label(tag);
  return Label(tag);
}

std::string
EndsInside(const gdcm::Tag & tag)
{
  return "it ends inside its " + Label(tag) + " (it is cut short)";
}
} // namespace DICOMHeader
} // namespace itk
