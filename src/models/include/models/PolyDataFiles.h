#ifndef KELVIX_MODELS_POLYDATAFILES_H
#define KELVIX_MODELS_POLYDATAFILES_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

namespace kelvix
{
// Surface models and fibre bundles in legacy VTK files.
//
// VTK's legacy readers report a missing, foreign, truncated or empty file only through their error and
// warning events and VTK's global output window, and then hand out an empty or partial data set.
// These functions catch those reports (the global output window is swapped for the call and put
// back) and raise the toolkit exception instead. The counts of the file's header lines are checked
// against what the file holds before VTK parses it (every data-set kind, ASCII and BINARY, old and new
// cell lists): VTK's readers crash on a file cut short inside a cell list, and the filters after them
// on cells or arrays shorter than they declare. A file that changes while it is read (saved over,
// written to) is refused naming it (formats/itkFilesOfARead.h).

// A fibre bundle: `fileName` must hold poly data, which comes back as read (polylines, points and
// point data unchanged). Raises itk::ExceptionObject on any failure: "File not found: <fileName>",
// "<fileName> is not a legacy VTK poly data file", or "Cannot read poly data from <fileName>" followed
// by what is wrong, such as a point coordinate that is not a finite number (named with its point, and its
// line in an ASCII file). A file that declares no points ("POINTS 0") gives an empty bundle.
vtkSmartPointer<vtkPolyData>
ReadPolyData(const std::string & fileName);

// A surface model: any legacy VTK data set of `fileName` (poly data, an unstructured, structured or
// rectilinear grid, structured points) through VTK's geometry filter, which turns it into the poly data
// of its surface. Raises itk::ExceptionObject on any failure: "File not found: <fileName>",
// "<fileName> is not a legacy VTK data set file", or "Cannot read a data set from <fileName>" followed
// by what is wrong. An empty data set gives an empty surface.
vtkSmartPointer<vtkPolyData>
ReadSurface(const std::string & fileName);

// Writes `data` as an ASCII legacy file of version 4.2, the version older tools read. Raises
// itk::ExceptionObject with the description "Cannot write <fileName>" when the file cannot be written.
void
WritePolyData(vtkPolyData * data, const std::string & fileName);
} // namespace kelvix

#endif
