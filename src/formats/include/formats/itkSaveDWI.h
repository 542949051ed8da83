// Writes a DWI set as a detached NRRD header ("<name>.nhdr") beside its raw data ("<name>.raw"):
// float32 little-endian, one whole volume per channel, channel 0 first. The header names each channel's
// gradient in channel order: "0 0 0" for the baselines, the direction for the weighted channels.
#ifndef itkSaveDWI_h
#define itkSaveDWI_h

#include "formats/itkDWImages.h"

#include <iosfwd>
#include <string>

namespace itk
{

// Writes the set and a summary of it to `summary`. Raises the toolkit's exception, before writing
// anything, when the set's bookkeeping does not match its channels, and when a file cannot be written.
// The header's "data file:" holds `baseName` + ".raw" as given (so an absolute name stays absolute).
void
SaveDWI(const DWImages<float, 3> * set, const std::string & baseName, std::ostream & summary);

// The same with the summary on standard output.
void
SaveDWI(const DWImages<float, 3> * set, const std::string & baseName);

} // namespace itk

#endif
