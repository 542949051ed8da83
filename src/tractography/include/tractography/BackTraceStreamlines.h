// Streamline bundles from back-trace paths, and streamlines that run down the gradient of a scalar
// volume. Headless: the caller publishes and renders the results.
#ifndef BackTraceStreamlines_h
#define BackTraceStreamlines_h

#include "itkImage.h"
#include "itkIndex.h"
#include "itkPoint.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkStreamTracer.h>

#include <cstddef>
#include <vector>

namespace kelvix
{
namespace tractography
{
using IndexPaths = std::vector<std::vector<itk::Index<3>>>;
using PointPaths = std::vector<std::vector<itk::Point<double, 3>>>;

/** One polyline per path i < min(seedCount, paths) with the world points of that path in order, ids
 * consecutive over the bundle; a path of fewer than two points gives no line (VTK 9 refuses shorter
 * polylines). No point scalars. */
vtkSmartPointer<vtkPolyData>
StreamlinesFromPointPaths(const PointPaths & paths, std::size_t seedCount);

/** The same from voxel paths smoothed by cardinal splines through every third voxel (voxel-index
 * coordinates): a path of n > 11 voxels gives n - 10 points from its first to its last knot; shorter
 * paths give no line. */
vtkSmartPointer<vtkPolyData>
SplineStreamlinesFromIndexPaths(const IndexPaths & paths, std::size_t seedCount);

/** The same with two points per path of two or more voxels, its first and its last voxel (voxel-index
 * coordinates); shorter paths give no line. */
vtkSmartPointer<vtkPolyData>
StraightStreamlinesFromIndexPaths(const IndexPaths & paths, std::size_t seedCount);

struct GradientStreamlineParameters
{
  double propagation{ 100 };     // maximum length of a streamline, in world units ("Propag. time")
  double integrationStep{ 0.5 }; // Runge-Kutta step in cell lengths ("Integration Step ")
};

struct GradientStreamlines
{
  vtkSmartPointer<vtkPolyData>     seeds;  // one point per seed, world coordinates, no cells
  vtkSmartPointer<vtkStreamTracer> tracer; // updated; its output holds the streamlines
};

/** Streamlines from the seed voxels down the gradient of `volume` (central differences, spacing and
 * direction used), integrated backward with fourth-order Runge-Kutta, vorticity on. Seeds are placed at
 * their world positions. Raises itk::ExceptionObject for a missing volume or no seeds. */
GradientStreamlines
TraceGradientStreamlines(const itk::Image<float, 3> *         volume,
                         const std::vector<itk::Index<3>> &   seeds,
                         const GradientStreamlineParameters & parameters);
} // namespace tractography
} // namespace kelvix

#endif
