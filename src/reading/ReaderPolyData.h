// Poly data as the reader program hands them over (internal to the library): points, the four cell
// lists and the arrays of the points, the cells and the data set with their names, component names,
// lookup tables and roles, as raw values. The workstation rebuilds them without parsing any text.
#ifndef KELVIX_READING_READERPOLYDATA_H
#define KELVIX_READING_READERPOLYDATA_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

namespace kelvix
{
namespace reading
{
std::string
PackPolyData(vtkPolyData * data);

// Raises std::runtime_error when the bytes do not hold what they declare.
vtkSmartPointer<vtkPolyData>
UnpackPolyData(const char * bytes, std::size_t size);
} // namespace reading
} // namespace kelvix

#endif
