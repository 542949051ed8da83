#ifndef KELVIX_MODELS_LEGACYPOLYDATACHECK_H
#define KELVIX_MODELS_LEGACYPOLYDATACHECK_H

#include <string>

namespace kelvix
{
// Walks a legacy VTK poly-data file (ASCII or BINARY, the old cell lists of versions up to 4.2 and the
// offset and connectivity arrays of 5.x) and checks that every section holds the values its header
// line declares, that every cell list adds up and that every cell names existing points. VTK's legacy
// reader trusts those counts: a file cut short inside a cell list crashes it, and a count larger than
// the file makes it allocate for data that is not there. Point coordinates must be finite numbers
// (VTK takes NaN from a binary file as it stands). Returns an empty text for a sound file, or what is
// wrong with it.
std::string
CheckLegacyPolyDataFile(const std::string & fileName);
} // namespace kelvix

#endif
