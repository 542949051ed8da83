#ifndef KELVIX_WORKSPACE_IMAGEGEOMETRY_H
#define KELVIX_WORKSPACE_IMAGEGEOMETRY_H

// One rule for the geometry of every image the workspace takes, whatever its format and whichever road
// reads it. A spacing of 1e-200 mm or a direction column of length 1e300 places voxels where no
// computation can follow them: the toolkit's matrix library ends the program on a matrix whose numbers
// overflow ("matrix has non-finite elements"), or stops on one whose determinant underflows to 0, and
// a sheared or stretched direction matrix turns every distance and tensor the workstation computes.
// Sound scanners and tools write none of these.
//
// The rule: each spacing is a finite number of millimetres whose size lies from 1e-6 to 1e6 (a negative
// spacing flips its axis); the origin and every voxel lie within 1e9 mm of the origin of space along
// each world axis; the direction matrix's columns are of unit length and at right angles to one
// another, both within 1e-3. A number that rounds to a bound in single precision counts as the bound:
// many formats hold their numbers as floats, and a NIfTI pixdim of 1e-6 is 9.99999997e-07 there.

#include "formats/itkKelvixFileGeometry.h"

#include <itkImageBase.h>

#include <string>

namespace kelvix
{
using ImageGeometry = itk::KelvixFileGeometry;

constexpr double SmallestSpacing = 1e-6;    // mm
constexpr double LargestSpacing = 1e6;      // mm
constexpr double FarthestCoordinate = 1e9;  // mm from the origin of space
constexpr double DirectionTolerance = 1e-3; // of a direction's length, and of the cosine between two

// What breaks the rule in `geometry`, in words that follow the name of what holds it ("its spacing
// 1e-200 mm along axis 3 is too small to place voxels (1e-06 mm at least)"); empty when nothing does.
// The first fault found is told: spacings, then directions, then the origin, then the voxels' extent;
// a value is shown with the digits that tell it from its bound (9.99999e-07, not 1e-06).
std::string
ImageGeometryFault(const ImageGeometry & geometry);

// Raises itk::ExceptionObject "<name>: <fault>" when `geometry` breaks the rule. `name` is the file
// (or "The DICOM series in <folder>") whose image has that geometry.
void
CheckImageGeometry(const std::string & name, const ImageGeometry & geometry);

// The geometry of `image`, as its size, spacing, origin and direction give it.
template<unsigned int VDimension>
ImageGeometry
GeometryOf(const itk::ImageBase<VDimension> & image)
{
  ImageGeometry g;
  for (unsigned int i = 0; i < VDimension; ++i)
  {
    g.size.push_back(image.GetLargestPossibleRegion().GetSize(i));
    g.spacing.push_back(image.GetSpacing()[i]);
    g.origin.push_back(image.GetOrigin()[i]);
  }
  for (unsigned int r = 0; r < VDimension; ++r)
    for (unsigned int c = 0; c < VDimension; ++c)
      g.direction.push_back(image.GetDirection()[r][c]);
  return g;
}
} // namespace kelvix

#endif
