// Colouring of a fibre bundle: per-point scalars from the tensor volume or the bundle's geometry,
// or a fixed colour.
#ifndef FiberColoring_h
#define FiberColoring_h

#include "tractography/TractographyTypes.h"

#include <vtkSmartPointer.h>

class vtkFloatArray;
class vtkPolyData;

namespace kelvix
{
/** The fourteen colour modes. The numbers are those of the panels' buttons, not their row order. */
enum FiberColorMode : int
{
  ColorModeFA = 0,
  ColorModeSize = 1,
  ColorModeRGB = 2, // the bundle's present scalars and the mapper's present range
  ColorModeMD = 3,
  ColorModeDistance = 4,
  ColorModeMajorEig = 5,
  ColorModeSkin = 6,
  ColorModeBone = 7,
  ColorModeGray = 8,
  ColorModeRed = 9,
  ColorModeGreen = 10,
  ColorModeBlue = 11,
  ColorModeSea = 12,
  ColorModeCurvature = 13
};

/** True for the modes 0 to 13. */
inline bool
IsFiberColorMode(int mode)
{
  return mode >= 0 && mode <= 13;
}

/** The actor colour of the fixed modes 6 ("skin") to 12 ("sea"); false for the other modes. */
bool
GetFixedFiberColor(int mode, double rgb[3]);

/** True for the modes whose scalars come from a producer (0, 1, 3, 4, 5, 13). */
bool
IsScalarProducerMode(int mode);

/** True for the modes that read the tensor volume (FA, MD, major eigenvalue). */
bool
NeedsTensorVolume(int mode);

/** What a producer computed and how the view should show it. */
struct FiberScalars
{
  // One value per point of the bundle, or null when the producer installs nothing (Size and
  // Distance on a bundle without point data, as after an edit).
  vtkSmartPointer<vtkFloatArray> Scalars;
  double                         MapperRange[2] = { 0, 1 };
  // The scalar-range sliders: bounds, step and the two values.
  bool   SetsSliders = false;
  double SliderMinimum = 0, SliderMaximum = 1, SliderStep = 0.01;
  double SliderLow = 0, SliderHigh = 1;
};

/** Runs the producer of a scalar mode on a bundle. Tensor reads outside the volume give 0.
 * Throws on a mode that has no producer, a bundle without fibres, or a missing tensor volume for
 * the modes that need it. Standard output receives the Distance mode's lines. */
FiberScalars
ComputeFiberScalars(int mode, vtkPolyData * bundle, const TensorImageType * tensors);

/** Makes the producer's array the bundle's active point scalars (nothing when it has none). */
void
InstallFiberScalars(vtkPolyData * bundle, const FiberScalars & scalars);
} // namespace kelvix

#endif
