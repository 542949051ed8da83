// Poly data as the reader program hands them over (internal to the library): points, the four cell
// lists and the arrays of the points, the cells and the data set, with their names, component names,
// lookup tables and roles. The values go once into the memory file; the workstation's arrays keep them
// where they lie, without a copy or a parse.
#ifndef KELVIX_READING_READERPOLYDATA_H
#define KELVIX_READING_READERPOLYDATA_H

#include "reading/ReaderProcess.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

namespace kelvix
{
namespace reading
{
// The reader program's side: writes the values of `data` into the memory file and returns the
// description of the whole.
std::string
HandOverPolyData(vtkPolyData * data);

// The workstation's side. Raises std::runtime_error when the description or the values do not hold
// what they declare.
vtkSmartPointer<vtkPolyData>
TakeHandedOverPolyData(const std::string & description, const HandedOver & data);
} // namespace reading
} // namespace kelvix

#endif
