// A synthetic atlas in the atlas folder's formats: a tensor volume with tract-like bundles inside an
// ellipsoidal brain ("modelo.vtk") and labels 1 to 33 on those bundles ("ROIs.mhd"). No atlas ships
// with the workstation; this one serves the tests, the benchmarks and first trials of the atlas tracts.
#ifndef SyntheticAtlas_h
#define SyntheticAtlas_h

#include "registration/AtlasRegistration.h"

#include <array>
#include <string>
#include <vector>

namespace kelvix
{
namespace registration
{
/** One bundle: a polyline in the volume's normalised coordinates ([-1, 1] per axis: x left to right, y
 * posterior to anterior, z inferior to superior) and the label region placed on it. */
struct SyntheticTract
{
  unsigned int                       label; // 1 to 31; 32 and 33 mark the cortical ends of labels 1 and 15
  std::string                        name;
  std::vector<std::array<double, 3>> points;
  double                             roiAt; // fraction of the polyline's length where the region lies
};

/** The 31 bundles (left tracts 1 to 14, their mirrors 15 to 28, corpus callosum, fornix, middle
 * cerebellar peduncle). */
const std::vector<SyntheticTract> &
SyntheticTracts();

/** An atlas of the given size and spacing (origin 0): background tensors are 0 (FA exactly 0), brain
 * tissue weakly anisotropic, bundles strongly anisotropic along their polylines. */
Atlas
MakeSyntheticAtlas(const itk::Size<3> & size, const itk::Vector<double, 3> & spacing);

/** A tensor volume as legacy VTK structured points with TENSORS point data (binary, big-endian, the
 * full symmetric 3 x 3 matrix per voxel). Raises itk::ExceptionObject when the file cannot be written. */
void
WriteTensorVTK(const TensorImageType * tensors, const std::string & path);

/** Writes `folder`/"modelo.vtk" and `folder`/"ROIs.mhd" (with its data file), creating the folder. */
void
WriteAtlas(const Atlas & atlas, const std::string & folder);
} // namespace registration
} // namespace kelvix

#endif
