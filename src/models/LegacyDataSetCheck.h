#ifndef KELVIX_MODELS_LEGACYDATASETCHECK_H
#define KELVIX_MODELS_LEGACYDATASETCHECK_H

#include <string>

namespace kelvix
{
// Walks a legacy VTK data-set file of any of the kinds VTK's data-set reader reads (POLYDATA,
// UNSTRUCTURED_GRID, STRUCTURED_GRID, RECTILINEAR_GRID, STRUCTURED_POINTS), ASCII or BINARY, with the
// old cell lists of versions up to 4.2 or the offset and connectivity arrays of 5.x, and checks that
// every section holds the values its header line declares, that every cell list adds up and names
// existing points, that the cells of an unstructured grid have as many points as their types take, that
// a grid's points and coordinates match its dimensions and that point and cell data match the points
// and cells, and that point coordinates are finite numbers (VTK takes NaN from a binary file as it stands). VTK's
// legacy readers trust those counts: a file cut short inside a cell list, or a cell with fewer points than its type,
// crashes them or the filters after them, and a count larger than the file makes them allocate for data that is not
// there. So every count (arrays, components, tuples, cells, points, string lengths) must fit in the bytes the file
// has left, and string and variant arrays are walked like the others. An image, whose points are described by a few
// numbers, must hold point or cell data for them: nothing else bounds what its surface costs; a rectilinear grid
// without them is read up to 2^24 points. An image's origin must be finite and its spacing finite and positive. What
// VTK's readers would read wrongly and go on with is refused too: a version line they cannot read (they take version 0
// and the old cell lists, which a lone major number below 5 means, and is read), a version newer than 5.1, an ASCII
// value that a stream of its type does not read, a value type they do not read (they take type words by their first
// letters, and of the sized names only "vtktypeint64" and "vtktypeuint64"), strings where they take numbers only (they
// drop such a section and all after it), cells of an unstructured grid without their types or types without cells, a
// second POINT_DATA or CELL_DATA block where they read one, texture coordinates of other than 1 to 3 components,
// METADATA blocks as they read them after an array (counts bounded, keys they know, no run of 256 spaces after the
// values, on which they never end), names and texts of one or two characters holding a '%' (they decode it past their
// memory), names and type words longer than the 255 characters they read (on those of a FIELD block they crash),
// utf8_string values that are not UTF-8, and, in a structured grid, a word beginning with "field" that opens no FIELD
// block (VTK's reader of structured grids takes each for one). Text where a BINARY file holds its values is named as
// such. Returns an empty text for a sound file, or what is wrong with it, its quoted words printable.
std::string
CheckLegacyDataSetFile(const std::string & fileName);
} // namespace kelvix

#endif
