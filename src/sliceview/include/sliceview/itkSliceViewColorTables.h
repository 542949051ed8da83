#ifndef kelvix_sliceview_itkSliceViewColorTables_h
#define kelvix_sliceview_itkSliceViewColorTables_h

#include "itkColorTable.h"

namespace itk
{

// Each fill overwrites the first entries of a table that UseHeatColors has sized; a table with
// fewer entries gets the first ones only, a larger one keeps its heat colours past the list.

//! Dark blue, blue, cyan, yellow, red, dark red: the anisotropy ramp (63 positions).
void
FillFAColorTable(ColorTable<float> * table);
//! Named label colours (33 positions).
void
FillROISColorTable(ColorTable<float> * table);
//! Short bands that fall back towards black (64 positions).
void
FillQWERTYColorTable(ColorTable<float> * table);

} // namespace itk

#endif
