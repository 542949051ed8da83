// The reader program's side of poly data handed over (internal to the library).
#ifndef KELVIX_READER_HANDOVERPOLYDATA_H
#define KELVIX_READER_HANDOVERPOLYDATA_H

#include <vtkPolyData.h>

#include <string>

namespace kelvix
{
namespace reading
{
// Writes the values of `data` into the memory file and returns the description of the whole
// (reading/PolyDataDescription.h).
std::string
HandOverPolyData(vtkPolyData * data);
} // namespace reading
} // namespace kelvix

#endif
