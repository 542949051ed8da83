#ifndef BasicOperations_h
#define BasicOperations_h

#include "filtering/FilteringOperations.h"

// The basic operations of the workstation, free of any window, in the form of the filtering
// operations: new volumes, untouched inputs, itk::ExceptionObject on failure.
namespace kelvix
{
namespace filtering
{
/** Input 1 + Input 2; volumes that do not occupy the same voxels in space are refused. */
ScalarImagePointer
Add(const ScalarImageType * input1, const ScalarImageType * input2, const RunOptions & run = {});

/** Input 1 * Input 2; volumes that do not occupy the same voxels in space are refused. */
ScalarImagePointer
Multiply(const ScalarImageType * input1, const ScalarImageType * input2, const RunOptions & run = {});

/** Gradient magnitude, derivatives in physical units (the image spacing is used). */
ScalarImagePointer
GradientMagnitude(const ScalarImageType * input, const RunOptions & run = {});

struct RescaleParameters
{
  float maximum = 255.0f;
  float minimum = 0.0f;
};
/** Maps the input's minimum to `minimum` and its maximum to `maximum` linearly. */
ScalarImagePointer
Rescale(const ScalarImageType * input, const RescaleParameters & parameters, const RunOptions & run = {});

struct RelabelParameters
{
  float from = 0.0f;
  float to = 1.0f;
};
/** Voxels equal to `from` become `to`; all others keep their value. */
ScalarImagePointer
Relabel(const ScalarImageType * input, const RelabelParameters & parameters, const RunOptions & run = {});

/** itk::RelabelComponentImageFilter with its defaults: labels renumbered by decreasing size. */
ScalarImagePointer
RelabelComponents(const ScalarImageType * input, const RunOptions & run = {});

struct InvertParameters
{
  float maximum = 255.0f;
};
/** maximum - input. */
ScalarImagePointer
Invert(const ScalarImageType * input, const InvertParameters & parameters, const RunOptions & run = {});

struct MorphologyParameters
{
  float objectValue = 1.0f;
};
/** Erodes the voxels of objectValue with a flat 3 x 3 x 1 ball (radius (1, 1, 0): within each
 * slice only). Prints "size: 9 radius: [1, 1, 0]" before the filter runs. */
ScalarImagePointer
Erode(const ScalarImageType * input, const MorphologyParameters & parameters, const RunOptions & run = {});

/** Dilates the voxels of objectValue with a ball of radius (1, 1, 1). */
ScalarImagePointer
Dilate(const ScalarImageType * input, const MorphologyParameters & parameters, const RunOptions & run = {});
} // namespace filtering
} // namespace kelvix

#endif
