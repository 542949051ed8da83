// The back-trace road of the DTI controller: seeds from the label overlay, paths from them down a
// scalar volume read as a distance map, and the bundles built from the paths or from the volume's
// gradient. Headless: the controller reads the "Back trace" panel, calls these, publishes the bundles.
#ifndef BackTraceRoad_h
#define BackTraceRoad_h

#include "tractography/BackTraceStreamlines.h"
#include "tractography/TractographyTypes.h"
#include "tractography/itkgeodesicPath3D.h"

namespace kelvix
{
namespace tractography
{
/** The "Back trace" panel's parameters. */
struct BackTraceParameters
{
  float H = 1.0f;              // "h": step of methods 3 and 4, voxels
  float Sigma = 3.0f;          // "Sigma": gradient smoothing of methods 3 and 4, physical units
  int   Method = 4;            // the first "Metodo": 1 steepest descent, 2 quantised gradient, 3, 4 integrations
  int   IntermediatePoint = 1; // the second "Metodo": the corrector of method 3
};

/** One back-trace filter, its seed nodes and the paths of its last successful run, kept from run to
 * run as the controller keeps them. */
class BackTraceRoad
{
public:
  using FilterType = itk::geodesicPath3D<FloatImageType, FloatImageType>;
  using NodeContainer = FilterType::NodeContainer;

  BackTraceRoad();

  /** "geo path": the seed nodes become the overlay's labelled voxels (seed list order, value 0), then
   * one path per seed down `map`. Raises itk::ExceptionObject for a missing map or overlay, an overlay
   * of another size than the map (the seed nodes are then left empty), no labelled voxel
   * (NoSeedsMessage; the seed nodes are left empty) or a failed run (method 1 at a local minimum
   * above 0, a refused parameter); the stored paths then keep their previous content. */
  void
  Trace(const FloatImageType * map, const LabelImageType * overlay, const BackTraceParameters & parameters);

  /** Paths of the last successful run: per seed, the voxels entered and (methods 2 to 4) the world
   * points reached, the seed itself excluded. */
  const IndexPaths &
  GetIndexPaths() const
  {
    return m_IndexPaths;
  }
  const PointPaths &
  GetPointPaths() const
  {
    return m_PointPaths;
  }
  std::size_t
  GetNumberOfSeeds() const
  {
    return m_SeedNodes->Size();
  }

  /** The stored paths as bundles ("New streamline"), path i for each seed node i while path i
   * exists: world points (the "geo path" button), splines through every third voxel, or first and last
   * voxel (voxel-index coordinates). No point scalars. */
  vtkSmartPointer<vtkPolyData>
  StreamlinesFromPoints() const;
  vtkSmartPointer<vtkPolyData>
  SplineStreamlines() const;
  vtkSmartPointer<vtkPolyData>
  StraightStreamlines() const;

  /** "tract vtk": the seed nodes become the overlay's labelled voxels, and streamlines run from them
   * down the gradient of `volume` ("Seed index [x, y, z]" per seed on standard output). Raises
   * itk::ExceptionObject as Trace does for the seeds. */
  GradientStreamlines
  TraceGradient(const FloatImageType *               volume,
                const LabelImageType *               overlay,
                const GradientStreamlineParameters & parameters);

private:
  void
  FillSeedNodes(const FloatImageType * volume, const LabelImageType * overlay);

  FilterType::Pointer    m_Filter;
  NodeContainer::Pointer m_SeedNodes;
  IndexPaths             m_IndexPaths;
  PointPaths             m_PointPaths;
};
} // namespace tractography
} // namespace kelvix

#endif
