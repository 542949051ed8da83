// How the checks of outside files refuse one: the toolkit's exception, whose description the roads
// show as it stands. Every check raises its refusals through this one helper, so that they travel the
// same way wherever they are raised; a check that gathers a cause to put into a sentence of its own (a
// MetaImage or DICOM header, the walk of a legacy VTK file) raises it here too, and words the
// exception it catches.
#ifndef itkKelvixRefusal_h
#define itkKelvixRefusal_h

#include "itkMacro.h"

#include <cstdint>
#include <ios>
#include <sstream>
#include <string>

namespace itk
{

// Raises the toolkit's exception with `description`: the file and what is wrong with it, in the user's
// words (no class name, no object address).
[[noreturn]] inline void
Refuse(const std::string & description)
{
  throw ExceptionObject(__FILE__, __LINE__, description, ITK_LOCATION);
}

// A size of memory as every refusal words it, of the checks and of the reader program alike: "256 MB"
// below a GB, "1.2 GB" below 10 GB, "12 GB" (MB and GB of 2^20 and 2^30 bytes).
inline std::string
MemorySize(std::uintmax_t bytes)
{
  constexpr double   GB = double(std::uintmax_t{ 1 } << 30);
  std::ostringstream text;
  if (bytes < (std::uintmax_t{ 1 } << 30))
    text << (bytes >> 20) << " MB";
  else
  {
    text.precision(bytes >= (std::uintmax_t{ 10 } << 30) ? 0 : 1);
    text << std::fixed << static_cast<double>(bytes) / GB << " GB";
  }
  return text.str();
}

} // namespace itk

#endif
