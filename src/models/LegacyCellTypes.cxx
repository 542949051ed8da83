#include "LegacyCellTypes.h"

#include <vtkCellType.h>

#include <algorithm>

namespace kelvix::legacy
{
long long
PointsOfCellType(long long type)
{
  switch (type)
  {
    case VTK_EMPTY_CELL:
      return 0;
    case VTK_VERTEX:
      return 1;
    case VTK_LINE:
      return 2;
    case VTK_TRIANGLE:
    case VTK_QUADRATIC_EDGE:
      return 3;
    case VTK_PIXEL:
    case VTK_QUAD:
    case VTK_TETRA:
    case VTK_CUBIC_LINE:
      return 4;
    case VTK_PYRAMID:
      return 5;
    case VTK_WEDGE:
    case VTK_QUADRATIC_TRIANGLE:
    case VTK_QUADRATIC_LINEAR_QUAD:
      return 6;
    case VTK_BIQUADRATIC_TRIANGLE:
      return 7;
    case VTK_VOXEL:
    case VTK_HEXAHEDRON:
    case VTK_QUADRATIC_QUAD:
      return 8;
    case VTK_BIQUADRATIC_QUAD:
      return 9;
    case VTK_PENTAGONAL_PRISM:
    case VTK_QUADRATIC_TETRA:
      return 10;
    case VTK_HEXAGONAL_PRISM:
    case VTK_QUADRATIC_LINEAR_WEDGE:
      return 12;
    case VTK_QUADRATIC_PYRAMID:
      return 13;
    case VTK_QUADRATIC_WEDGE:
      return 15;
    case VTK_BIQUADRATIC_QUADRATIC_WEDGE:
      return 18;
    case VTK_TRIQUADRATIC_PYRAMID:
      return 19;
    case VTK_QUADRATIC_HEXAHEDRON:
      return 20;
    case VTK_BIQUADRATIC_QUADRATIC_HEXAHEDRON:
      return 24;
    case VTK_TRIQUADRATIC_HEXAHEDRON:
      return 27;
    case VTK_POLY_VERTEX:
    case VTK_POLY_LINE:
    case VTK_TRIANGLE_STRIP:
    case VTK_POLYGON:
    case VTK_QUADRATIC_POLYGON:
    case VTK_CONVEX_POINT_SET:
    case VTK_POLYHEDRON:
      return AnyPoints;
    default:
      return NotRead;
  }
}

void
GridCells::Begin(std::uint64_t size)
{
  Close();
  cells.emplace_back();
  cells.back().size = size;
  position = 0;
  facesLeft = pointsLeft = 0;
  stream = open = true;
}

void
GridCells::Value(long long value)
{
  GridCell & cell = cells.back();
  cell.lowest = std::min(cell.lowest, value);
  cell.highest = std::max(cell.highest, value);
  if (position++ == 0)
  {
    facesLeft = value;
    stream = value >= 1;
  }
  else if (pointsLeft > 0)
  {
    cell.faceLowest = std::min(cell.faceLowest, value);
    cell.faceHighest = std::max(cell.faceHighest, value);
    --pointsLeft;
  }
  else if (facesLeft > 0 && value >= 1)
  {
    pointsLeft = value;
    --facesLeft;
  }
  else
    stream = false;
}

void
GridCells::Close()
{
  if (!open)
    return;
  cells.back().facesAddUp = stream && position > 0 && facesLeft == 0 && pointsLeft == 0;
  open = false;
}
} // namespace kelvix::legacy
