#ifndef KELVIX_MODELS_POLYDATAFILES_H
#define KELVIX_MODELS_POLYDATAFILES_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

namespace kelvix
{
// Surface models and fibre bundles in legacy VTK poly-data files.
//
// VTK's legacy reader reports a missing, foreign, truncated or empty file only through its error and
// warning events and VTK's global output window, and then hands out an empty or partial data set.
// These functions catch those reports (the global output window is swapped for the call and put
// back) and raise the toolkit exception instead, so that no empty model reaches the workspace.

// Reads `fileName`, which must hold poly data: through a geometry filter (surface models) or as read,
// polylines, points and point data unchanged (fibre bundles). Raises itk::ExceptionObject on any
// failure: "File not found: <fileName>", "<fileName> is not a legacy VTK poly data file", or "Cannot
// read poly data from <fileName>" followed by what is wrong. The counts of the file's header lines are
// checked against what the file holds before VTK parses it (ASCII and BINARY, old and new cell
// lists): VTK's reader crashes on a file cut short inside a cell list. A point coordinate that is not a
// finite number is refused naming the point (and its line, in an ASCII file).
vtkSmartPointer<vtkPolyData>
ReadPolyData(const std::string & fileName, bool throughGeometryFilter);

// Writes `data` as an ASCII legacy file of version 4.2, the version older tools read. Raises
// itk::ExceptionObject with the description "Cannot write <fileName>" when the file cannot be written.
void
WritePolyData(vtkPolyData * data, const std::string & fileName);
} // namespace kelvix

#endif
