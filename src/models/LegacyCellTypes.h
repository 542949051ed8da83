// What the legacy VTK file check knows of cells: the points each cell type takes, and what the cell list
// of an unstructured grid holds for each cell until the cell types are known.
#ifndef KELVIX_MODELS_LEGACYCELLTYPES_H
#define KELVIX_MODELS_LEGACYCELLTYPES_H

#include <cstdint>
#include <limits>
#include <vector>

namespace kelvix::legacy
{
// The points a cell of an unstructured grid takes by its type: a fixed count, AnyPoints for the types
// of any size, NotRead for higher-order, parametric and unknown type numbers (VTK's geometry filter
// crashes on higher-order cells whose point count does not fit their order).
constexpr long long AnyPoints = -1;
constexpr long long NotRead = -2;

long long
PointsOfCellType(long long type);

// What a cell list of an unstructured grid holds for one cell, for the checks made once the cell
// types are known: its value count, the range of its values as point indices and, for a polyhedron,
// whether they form a face stream (face count, then each face's point count and points) and the range
// of the points it names.
struct GridCell
{
  std::uint64_t size = 0;
  long long     lowest = std::numeric_limits<long long>::max();
  long long     highest = std::numeric_limits<long long>::min();
  long long     faceLowest = std::numeric_limits<long long>::max();
  long long     faceHighest = std::numeric_limits<long long>::min();
  bool          facesAddUp = false;
};

// Gathers the GridCell of each cell of an unstructured grid's cell list, value by value.
struct GridCells
{
  std::vector<GridCell> & cells;
  std::uint64_t           position = 0;
  long long               facesLeft = 0;
  long long               pointsLeft = 0;
  bool                    stream = false; // the values so far can be a face stream
  bool                    open = false;

  void
  Begin(std::uint64_t size);
  void
  Value(long long value);
  // Settles the face stream of the cell last begun.
  void
  Close();
};
} // namespace kelvix::legacy

#endif
