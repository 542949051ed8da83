// Streamlines from the labelled voxels of the label overlay: one fibre per labelled voxel, one bundle.
#ifndef SeededTractography_h
#define SeededTractography_h

#include "tractography/FiberBundle.h"
#include "tractography/StreamlineTracer.h"

#include <vtkSmartPointer.h>

class vtkPolyData;

namespace kelvix
{
/** The fibre of each seed voxel (tensor-volume indices), in the seeds' order; a seed that yields no
 * fibre gives an empty entry. Threaded over the seeds; the result does not depend on the thread
 * count. Throws when there is no tensor volume. */
FiberList
TrackFibers(const TensorImageType *            tensors,
            const std::vector<itk::Index<3>> & seeds,
            const TractographyParameters &     parameters);

struct SeededTractographyResult
{
  vtkSmartPointer<vtkPolyData> Bundle;
  SeedList                     Seeds; // every labelled voxel, in reverse raster order
  unsigned int                 NumberOfFibers = 0;
  // The bundle takes the fixed colour of this label (GetColorFromSeed): the overlay value at the
  // last seed of the list, the labelled voxel that comes first in raster order.
  unsigned char ColorLabel = 0;
};

/** One streamline per labelled overlay voxel of the tensor volume; fibres of 2 points or fewer are
 * dropped. Points carry the value of `colorType` (FiberColorType; 6 to 12: no scalars). When
 * `fiberVisitImage` is given, every stored point's voxel inside it is marked with `visitMark`.
 * Throws on no tensor volume, no overlay, an overlay of another size, or no labelled voxel. */
SeededTractographyResult
RungeKuttaTractography(const TensorImageType *        tensors,
                       const LabelImageType *         overlay,
                       const TractographyParameters & parameters,
                       int                            colorType,
                       LabelImageType *               fiberVisitImage = nullptr,
                       unsigned char                  visitMark = 0);
} // namespace kelvix

#endif
