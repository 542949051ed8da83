// The cell checks of the legacy VTK file check: cell lists in both layouts (the old "n id id ..." list
// and the offsets and connectivity of version 5), the points each cell names, and the cells of an
// unstructured grid against their types.
#include "LegacyDataSetWalk.h"

#include <vtkCellType.h>

#include <algorithm>

namespace kelvix::legacy
{
// Poly data: cells are counted and their points checked.
struct Walk::PolyCells
{
  Walk &              walk;
  const std::string & section;
  std::uint64_t &     count;
  void
  Begin(std::uint64_t)
  {
    ++count;
  }
  void
  Value(long long value)
  {
    walk.NamePoint(section, value);
  }
};

// A point index of a poly-data cell list: checked at once when the points are known, else when the
// geometry ends.
void
Walk::NamePoint(const std::string & section, long long index)
{
  if (index < 0 || (m_HavePoints && static_cast<std::uint64_t>(index) >= m_Points))
    Refuse("its " + section + " section names point " + std::to_string(index) + " of " + std::to_string(m_Points));
  m_HighestNamed = std::max(m_HighestNamed, index);
}

// A list of one kind replaces what an earlier one of that kind held.
void
Walk::PolyCellList(const std::string & section)
{
  const std::string key = Lower(section);
  const int         kind = key == "vertices" ? 0 : key == "lines" ? 1 : key == "polygons" ? 2 : 3;
  m_PolyCells[kind] = 0;
  PolyCells sink{ *this, section, m_PolyCells[kind] };
  Cells(section, sink);
}

// An unstructured grid: what each cell holds is kept until the cell types are known.
void
Walk::GridCellList(const std::string & section)
{
  m_GridCells.clear();
  m_HaveCells = true;
  GridCells sink{ m_GridCells };
  Cells(section, sink);
  sink.Close();
  TypesForEveryCell();
}

// Cells as one list "n id id ...", `size` values for `cells` cells (files up to version 4.2).
template<typename TCells>
void
Walk::OldCells(const std::string & section, TCells & sink)
{
  const std::uint64_t cells = m_Read.Count(section);
  const std::uint64_t size = m_Read.Count(section);
  // Each cell takes one value at least.
  if (cells > m_In.Remaining())
    Refuse("it ends inside its " + section + " section (" + std::to_string(cells) + " cells declared)");
  std::uint64_t done = 0;      // cells seen
  std::uint64_t remaining = 0; // point indices still to come in the current cell
  m_Read.Integers(section, ReadableType(section, "int"), size, false, [&](long long value) {
    if (remaining > 0)
    {
      sink.Value(value);
      --remaining;
      return;
    }
    if (value < 0)
      Refuse("its " + section + " section declares a cell of " + std::to_string(value) + " points");
    if (++done > cells)
      Refuse("its " + section + " section holds more cells than the " + std::to_string(cells) + " declared");
    remaining = static_cast<std::uint64_t>(value);
    sink.Begin(remaining);
  });
  if (remaining > 0 || done != cells)
    Refuse("its " + section + " section does not add up: " + std::to_string(cells) + " cells declared, " +
           std::to_string(done) + " found in " + std::to_string(size) + " values");
}

// The value type of a version 5 cell array: VTK takes cells only from arrays of int, long or 64-bit
// integers, both of the same (`offsets` is the type of the offsets when `array` is the connectivity).
ValueType
Walk::CellIndexType(const std::string & section, const std::string & array, const ValueType * offsets)
{
  const ValueType type = ReadableType(section + " " + array, m_Read.Word(section));
  if (type.holder == ValueType::Holder::Other)
    Refuse("its " + section + " " + array + " array holds values of type " + type.name +
           ", where VTK takes cells from int, long or vtktypeint64 values only");
  if (offsets != nullptr && type.holder != offsets->holder)
    Refuse("its " + section + " OFFSETS are of type " + offsets->name + " and its CONNECTIVITY of type " + type.name +
           ": VTK takes cells from two arrays of one type only");
  return type;
}

// Cells as an offsets array and a connectivity array (files of version 5 and later).
template<typename TCells>
void
Walk::NewCells(const std::string & section, TCells & sink)
{
  const std::uint64_t offsets = m_Read.Count(section);
  const std::uint64_t connectivity = m_Read.Count(section);
  if (offsets == 0)
    return; // no arrays follow: VTK reads the next word as a section
  std::string word = Lower(m_Read.Word(section));
  if (word != "offsets")
    Refuse("its " + section + " section has no OFFSETS array");
  const ValueType            offsetType = CellIndexType(section, "OFFSETS", nullptr);
  std::vector<std::uint64_t> starts;
  m_Read.Integers(section + " OFFSETS", offsetType, offsets, true, [&](long long value) {
    if ((starts.empty() && value != 0) || (!starts.empty() && static_cast<std::uint64_t>(value) < starts.back()) ||
        value < 0 || static_cast<std::uint64_t>(value) > connectivity)
      Refuse("its " + section + " offsets are out of order or past its connectivity");
    starts.push_back(static_cast<std::uint64_t>(value));
  });
  m_Read.ArrayEnd(section + " OFFSETS", 1);
  if (starts.back() != connectivity)
    Refuse("its " + section + " offsets do not end at the connectivity's length");
  word = Lower(m_Read.Word(section));
  if (word != "connectivity")
    Refuse("its " + section + " section has no CONNECTIVITY array");
  const ValueType connectivityType = CellIndexType(section, "CONNECTIVITY", &offsetType);
  // Each cell opens at its first value; empty cells open where they stand.
  const std::uint64_t cells = starts.empty() ? 0 : starts.size() - 1;
  std::uint64_t       next = 0;
  const auto          openUpTo = [&](std::uint64_t position) {
    for (; next < cells && starts[next] <= position; ++next)
      sink.Begin(starts[next + 1] - starts[next]);
  };
  std::uint64_t position = 0;
  m_Read.Integers(section + " CONNECTIVITY", connectivityType, connectivity, true, [&](long long value) {
    openUpTo(position++);
    sink.Value(value);
  });
  m_Read.ArrayEnd(section + " CONNECTIVITY", 1);
  openUpTo(connectivity);
}

template<typename TCells>
void
Walk::Cells(const std::string & section, TCells & sink)
{
  if (m_Major >= 5)
    NewCells(section, sink);
  else
    OldCells(section, sink);
}

void
Walk::CellTypes()
{
  const std::uint64_t count = m_Read.Count("CELL_TYPES");
  m_Types.clear();
  m_HaveTypes = true;
  m_Read.Integers(
    "CELL_TYPES", ReadableType("CELL_TYPES", "int"), count, false, [&](long long type) { m_Types.push_back(type); });
  TypesForEveryCell();
}

// VTK gives the cells their types whenever it has read both, at the end of either section: a type for
// every cell, or it reads past the types.
void
Walk::TypesForEveryCell() const
{
  if (m_HaveCells && m_HaveTypes && m_Types.size() != m_GridCells.size())
    Refuse("its CELL_TYPES section declares " + std::to_string(m_Types.size()) + " cell types for its " +
           std::to_string(m_GridCells.size()) + " cells");
}

// The cells of poly data against the points, when the cells came first.
void
Walk::PolyCellsEnd() const
{
  if (m_HighestNamed >= 0 && static_cast<std::uint64_t>(m_HighestNamed) >= m_Points)
    Refuse("its cells name point " + std::to_string(m_HighestNamed) + " of " + std::to_string(m_Points));
}

// The cells of an unstructured grid against their types and the points.
void
Walk::UnstructuredCellsEnd() const
{
  // VTK makes no cells without both sections, and says nothing of it.
  if (m_HaveCells && !m_HaveTypes && !m_GridCells.empty())
    Refuse("its CELLS section declares " + std::to_string(m_GridCells.size()) +
           " cells, but it holds no CELL_TYPES section for them");
  if (m_HaveTypes && !m_HaveCells && !m_Types.empty())
    Refuse("its CELL_TYPES section declares " + std::to_string(m_Types.size()) +
           " cell types, but it holds no CELLS section");
  if (!m_HaveCells || !m_HaveTypes)
    return;
  TypesForEveryCell();
  const long long points = m_HavePoints ? static_cast<long long>(m_Points) : 0;
  for (std::size_t i = 0; i < m_GridCells.size(); ++i)
  {
    const GridCell &  cell = m_GridCells[i];
    const long long   type = m_Types[i];
    const long long   expected = PointsOfCellType(type);
    const std::string which = "its cell " + std::to_string(i);
    long long         lowest = cell.lowest, highest = cell.highest;
    if (expected == NotRead)
      Refuse(which + " is of type " + std::to_string(type) + ", not a linear or quadratic VTK cell type");
    if (type == VTK_POLYHEDRON)
    {
      if (!cell.facesAddUp)
        Refuse(which + " is a polyhedron whose faces do not add up to its " + std::to_string(cell.size) + " values");
      lowest = cell.faceLowest;
      highest = cell.faceHighest;
    }
    else if (expected != AnyPoints && cell.size != static_cast<std::uint64_t>(expected))
      Refuse(which + " is of type " + std::to_string(type) + " with " + std::to_string(cell.size) +
             " points where that type has " + std::to_string(expected));
    if (cell.size > 0 && (lowest < 0 || highest >= points))
      Refuse("its CELLS section names point " + std::to_string(lowest < 0 ? lowest : highest) + " of " +
             std::to_string(points));
  }
}
} // namespace kelvix::legacy
