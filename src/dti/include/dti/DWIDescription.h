#ifndef DWIDescription_h
#define DWIDescription_h

#include "itkArray.h"

namespace itk
{
/** The representative b-value of a DWI set and whether its weightings share it, from the per-channel
 * b-values: the first b-value above 0.5 in channel order, or the first entry when none is above 0.5
 * or the list has a single entry; shared unless two successive b-values above 0.5 differ by more
 * than 1. An empty list leaves `b` and `unique` as they are. */
void
RepresentativeBValue(const Array<double> & bValues, double & b, bool & unique);
} // namespace itk

#endif
