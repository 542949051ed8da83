// Editing of a fibre bundle: cut at a slice, drop or shorten long fibres, keep the parts near a
// labelled region, keep and order the fibres crossing a slice, project the bundle into the overlay.
//
// Each edit returns a new bundle; TakeOverBundle then gives its content to the model's own poly
// data, so the model element, its actor and mapper keep the same objects. Edits other than the
// orderings leave the bundle without point scalars (its colouring).
#ifndef FiberEditing_h
#define FiberEditing_h

#include "tractography/TractographyTypes.h"

#include <vtkSmartPointer.h>

class vtkPolyData;

namespace kelvix
{
/** Throws unless `bundle` is poly data holding at least one polyline and one point. */
void
CheckBundle(vtkPolyData * bundle);

/** Gives `model` the points, cells and point data of `edited` (the object stays the same). */
void
TakeOverBundle(vtkPolyData * model, vtkPolyData * edited);

/** Keeps, fibre by fibre, the points whose voxel index E along `axis` (tensor geometry) satisfies
 * E >= slice (side 0) or E <= slice (side 1); any other side keeps nothing. Every fibre keeps its
 * polyline, empty when no point is left. Throws on an axis other than 0, 1, 2. */
vtkSmartPointer<vtkPolyData>
CutFibers(vtkPolyData * bundle, const VolumeGeometry & tensorGeometry, int axis, int slice, int side);

/** A surface model clipped by the plane through `origin` with `normal`: the part towards which the
 * normal points. */
vtkSmartPointer<vtkPolyData>
ClipSurface(vtkPolyData * model, const double origin[3], const double normal[3]);

/** Mean number of points per fibre x factor (single precision): the limit of the three edits below. */
float
FiberSizeLimit(vtkPolyData * bundle, float factor);

/** The fibres with fewer points than the limit, whole. */
vtkSmartPointer<vtkPolyData>
RemoveLargeFibers(vtkPolyData * bundle, float factor);

/** Every fibre cut to its first ceil(limit) points. */
vtkSmartPointer<vtkPolyData>
ResizeLargeFibers(vtkPolyData * bundle, float factor);

/** Keeps the points whose distance along their fibre to the nearest point in a voxel of `label`
 * is below the limit (a count of points compared with world units, as the panel always did). The
 * kept points come out from the fibre's last point to its first; a fibre that never touches the
 * label leaves an empty polyline. The overlay is read through its own geometry; points outside it
 * are not in the label. */
vtkSmartPointer<vtkPolyData>
RetainNearbyFibers(vtkPolyData * bundle, float factor, const LabelImageType * overlay, int label);

struct OrderedFibers
{
  vtkSmartPointer<vtkPolyData> Bundle;
  unsigned int                 NumberOfFibers = 0; // kept: the mapper's scalar range is [0, this]
};

/** The fibres crossing axial slice `slice`, ordered by the coronal (y) voxel of their first point
 * on it, each starting at its end with the larger z; every point carries its fibre's index in the
 * input bundle as scalar. */
OrderedFibers
OrderFibersCoronal(vtkPolyData * bundle, const VolumeGeometry & tensorGeometry, int slice);

/** As OrderFibersCoronal across sagittal voxels slice - 1 .. slice + 1, each fibre starting at its
 * end with the larger x. */
OrderedFibers
OrderFibersCoronal2(vtkPolyData * bundle, const VolumeGeometry & tensorGeometry, int slice);

/** Writes `value` into the overlay at the voxel of every point (the overlay's own geometry, points
 * outside it skipped). */
void
ProjectROIsFromFibers(vtkPolyData * bundle, LabelImageType * overlay, unsigned char value);
} // namespace kelvix

#endif
