#ifndef ColorOrientationIndex_h
#define ColorOrientationIndex_h

#include "dti/DTITypes.h"

namespace itk
{
/** The hue of a colour-orientation triple as a grey value in 0 .. 252/256: 0 for a grey triple (the
 * three within 1e-5 of each other, or one not a number); otherwise the triple less its smallest
 * component, divided by its new largest one (r', g', b' in 0..1), placed on a six-sector wheel of 42
 * steps each and divided by 256:
 *   largest b, smallest g: (1 - r') 42        largest b, smallest r: g' 42 + 42
 *   largest g, smallest r: (1 - b') 42 + 84   largest g, smallest b: r' 42 + 126
 *   largest r, smallest b: (1 - g') 42 + 168  largest r, smallest g: b' 42 + 210
 * Ties: the smallest is b when r > g > b or g >= r > b, g when r > g and g <= b, else r; the
 * largest is b when it exceeds both others, else g when g' > r', else r. FA weighting cancels. */
double
ColorOrientationIndex(double r, double g, double b);

/** A coarser code of a triple: 0 for a grey triple (as above), else r 16 + g 4 + b. */
double
ColorOrientationIndex2(double r, double g, double b);

/** The colour-orientation map of a tensor volume (ComputeColorOrientation) as a scalar volume of the
 * tensor volume's geometry holding ColorOrientationIndex of each voxel's colour. `workUnits` 0 takes
 * the toolkit's default. Throws on a null volume. */
DTIFloatImageType::Pointer
ComputeColorOrientationIndex(const DTITensorImageType * tensors, unsigned int workUnits = 0);
} // namespace itk

#endif
