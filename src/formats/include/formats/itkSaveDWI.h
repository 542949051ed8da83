// Writes a DWI set as a detached NRRD header ("<name>.nhdr") beside its raw data ("<name>.raw"):
// float32 little-endian, one whole volume per channel, channel 0 first.
//
// The header's space is right-anterior-superior: the origin and the space directions (the direction
// matrix times the spacing) are the set's, taken from the toolkit's left-posterior-superior world into
// that space. Each channel's gradient is written in channel order in that world with the identity
// measurement frame: "0 0 0" for the baselines; for a weighted channel its direction taken out of the
// set's index frame, scaled so that b_i = b |g_i|^2 gives back its own b-value, b being the largest.
#ifndef itkSaveDWI_h
#define itkSaveDWI_h

#include "formats/itkDWImages.h"

#include <iosfwd>
#include <string>

namespace itk
{

// Writes the set and a summary of it to `summary`. Raises the toolkit's exception, before writing
// anything, when the set's bookkeeping does not match its channels or a weighted channel has no positive
// b-value, and when a file cannot be written. The header's "data file:" names the data file without its
// folder: readers look for it beside the header.
void
SaveDWI(const DWImages<float, 3> * set, const std::string & baseName, std::ostream & summary);

// The same with the summary on standard output.
void
SaveDWI(const DWImages<float, 3> * set, const std::string & baseName);

} // namespace itk

#endif
