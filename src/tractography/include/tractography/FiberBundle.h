// Seeds, seed colours, tract names and the fibre bundle as the tractography operations build it.
//
// A fibre bundle is a vtkPolyData: single-precision points in world coordinates (origin + index x
// spacing of the tensor volume tracked, direction cosines not applied), one polyline per fibre with
// point ids consecutive over the bundle, and optionally one float scalar per point as the active
// point scalars.
#ifndef FiberBundle_h
#define FiberBundle_h

#include "tractography/TractographyTypes.h"

#include <vtkSmartPointer.h>

#include <string>
#include <vector>

class vtkCellArray;
class vtkFloatArray;
class vtkIdList;
class vtkPoints;
class vtkPolyData;

namespace kelvix
{
/** One labelled voxel of the label overlay. */
struct SeedPoint
{
  float         x = 0, y = 0, z = 0; // voxel index in the overlay (whole numbers)
  double        value = 0;           // always 0
  unsigned char label = 0;           // the overlay value at the voxel
};

/** Seeds in REVERSE raster order: the first is the labelled voxel with the highest z (then y,
 * then x), the last the one that comes first in raster order. Producers walk it front to back, so
 * fibre order and bundle colour follow from this order. */
using SeedList = std::vector<SeedPoint>;

/** Every overlay voxel whose value equals `label` (a label above 255 matches nothing). Writes the
 * diagnostic line "Initializing points: label <label>". */
SeedList
InitializePoints(const LabelImageType * overlay, unsigned int label);

/** Every overlay voxel whose value is not 0. */
SeedList
InitializePoints(const LabelImageType * overlay);

/** The seed's voxel: its float index taken to the nearest whole index, halves away from zero. */
inline itk::Index<3>
SeedVoxel(const SeedPoint & s)
{
  itk::Index<3> v;
  v[0] = NearestIndex(s.x);
  v[1] = NearestIndex(s.y);
  v[2] = NearestIndex(s.z);
  return v;
}

/** The fixed bundle colour of seed labels 1 to 31 (components in 0..1). Returns false, leaving
 * rgb untouched, for every other label: the bundle then keeps the colour held before. */
bool
GetColorFromSeed(unsigned int label, double rgb[3]);

/** The atlas tract name of index 1 to 31 (each ends with one blank); empty for any other index. */
std::string
GetFiberName(unsigned int index);

/** The model name of a published bundle: "Streamline <identifier> <tensor volume name>". */
std::string
StreamlineName(int identifier, const std::string & tensorVolumeName);

/** Colour types of the tractography panel: the per-point value a new bundle carries.
 * 6 to 12 are the fixed colours ("skin" .. "sea"): the bundle then has no point scalars. */
enum FiberColorType : int
{
  FiberColorFA = 0,
  FiberColorSize = 1,
  FiberColorRGB = 2,
  FiberColorCurvature = 3,
  FiberColorDistance = 4,
  FiberColorMajorEig = 5
};

/** True for the six colour types that give a bundle point scalars. */
inline bool
HasPointScalars(int colorType)
{
  return colorType >= FiberColorFA && colorType <= FiberColorMajorEig;
}

/** Builds a bundle fibre by fibre. Every point gets exactly one scalar when scalars are on. */
class FiberBundleBuilder
{
public:
  explicit FiberBundleBuilder(bool withScalars);
  ~FiberBundleBuilder();
  FiberBundleBuilder(const FiberBundleBuilder &) = delete;
  FiberBundleBuilder &
  operator=(const FiberBundleBuilder &) = delete;

  /** Appends a point (stored in single precision) to the current fibre. */
  void
  AddPoint(const double p[3], float scalar = 0.0f);
  void
  AddPoint(const FiberPoint & p, float scalar = 0.0f)
  {
    const double q[3] = { p[0], p[1], p[2] };
    AddPoint(q, scalar);
  }

  /** Closes the current fibre as one polyline when it holds a point; an empty fibre leaves no cell. */
  void
  EndFiber();

  /** Closes the current fibre, also when it is empty (edits keep one cell per input fibre). */
  void
  EndFiberKeepEmpty();

  /** The bundle: points, polylines and, when on, the scalars installed as the active point scalars. */
  vtkSmartPointer<vtkPolyData>
  GetBundle();

  vtkIdType
  GetNumberOfPoints() const;

private:
  vtkSmartPointer<vtkPoints>     m_Points;
  vtkSmartPointer<vtkCellArray>  m_Lines;
  vtkSmartPointer<vtkFloatArray> m_Scalars;
  vtkSmartPointer<vtkIdList>     m_Current;
};

/** The points of fibre `cell` of a bundle (no copy; valid until the bundle changes). */
void
GetFiberPointIds(vtkPolyData * bundle, vtkIdType cell, vtkIdType & n, const vtkIdType *& ids);

/** Creates the fibre-visit image when it is missing or when its size differs from the tensor
 * volume's (a larger later volume must not write marks outside it): the tensor volume's region,
 * origin and spacing, every voxel 0. Otherwise leaves it as it is. Returns true when it was made. */
bool
EnsureFiberVisitImage(LabelImageType::Pointer & visitImage, const TensorImageType * tensors);

/** The message of a selection or seeded run that finds no labelled voxel. */
extern const char * const NoSeedsMessage;

/** Checks the inputs the producers share: a tensor volume, an overlay of the tensor volume's size. */
void
CheckTensorsAndOverlay(const TensorImageType * tensors, const LabelImageType * overlay);
} // namespace kelvix

#endif
