// The walk of the legacy VTK file check through a data set's sections. Its parts live in several
// sources: the walk of each data-set kind (LegacyDataSetCheck.cxx), the cell lists
// (LegacyCellLists.cxx), the grids (LegacyGrids.cxx) and the point and cell data (LegacyAttributes.cxx).
#ifndef KELVIX_MODELS_LEGACYDATASETWALK_H
#define KELVIX_MODELS_LEGACYDATASETWALK_H

#include "LegacyCellTypes.h"
#include "LegacyFileInput.h"
#include "LegacySectionReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvix::legacy
{
// The kinds of data set VTK's data-set reader reads.
enum class Kind
{
  PolyData,
  UnstructuredGrid,
  StructuredGrid,
  RectilinearGrid,
  StructuredPoints
};

// The most points of a rectilinear grid without point or cell data: 256 x 256 x 256, whose surface
// the geometry filter builds in some 160 MB.
constexpr std::uint64_t kMostPointsWithoutData = std::uint64_t(1) << 24;

// The walk through the file, section by section; Run refuses (itk::Refuse) naming what is wrong.
class Walk
{
public:
  explicit Walk(Input & input)
      : m_In(input)
      , m_Read(input)
  {}

  void
  Run();

  bool
  IsStructuredGrid() const
  {
    return m_Kind == Kind::StructuredGrid;
  }

  // VTK's reader of structured grids reads the whole file word by word (binary values and METADATA
  // too) to its end while it looks for the grid's dimensions, and takes every word that begins with
  // "field" for a FIELD block, crashing on one that is none. `again` reads the file anew; every such
  // word must open a FIELD block of the walk (LegacyGrids.cxx).
  void
  CheckFieldWords(Input & again) const;

private:
  // ---- The data set (LegacyDataSetCheck.cxx)
  void
  Header();
  bool
  IsGrid() const;
  void
  Sections();

  // The word that opens the next section, false at the end of the file; a file that ends on it is cut
  // short inside that section's header line.
  bool
  NextSection(std::string & word);
  void
  GeometrySection(const std::string & word, const std::string & key);
  void
  GeometryEnds();
  void
  DataEnds();

  // ---- Cell lists (LegacyCellLists.cxx)
  struct PolyCells;
  void
  NamePoint(const std::string & section, long long index);
  void
  PolyCellList(const std::string & section);
  void
  GridCellList(const std::string & section);
  template<typename TCells>
  void
  OldCells(const std::string & section, TCells & sink);
  ValueType
  CellIndexType(const std::string & section, const std::string & array, const ValueType * offsets);
  template<typename TCells>
  void
  NewCells(const std::string & section, TCells & sink);
  template<typename TCells>
  void
  Cells(const std::string & section, TCells & sink);
  void
  CellTypes();
  void
  TypesForEveryCell() const;
  void
  PolyCellsEnd() const;
  void
  UnstructuredCellsEnd() const;

  // ---- Grids (LegacyGrids.cxx)
  void
  Dimensions();
  void
  Extent();
  std::string
  GridSize() const;
  std::uint64_t
  GridPoints() const;
  std::uint64_t
  GridCellCount() const;
  void
  Coordinates(const std::string & section, int axis);
  void
  Blanking(const std::string & section);
  void
  StructuredGridEnds() const;
  void
  RectilinearGridEnds() const;

  // ---- Point and cell data (LegacyAttributes.cxx)
  std::uint64_t
  PointCount() const;
  std::uint64_t
  CellCount() const;
  std::uint64_t
  AttributeCount(const std::string & owner);
  void
  Held(std::uint64_t tuples);
  void
  AttributeSections(std::string owner);
  void
  AttributeSection(const std::string & word, const std::string & owner, std::uint64_t tuples);
  void
  Field(const std::string & word, std::uint64_t owned);
  template<typename Allowed>
  void
  ArrayOf(const std::string & word, std::uint64_t tuples, Allowed && allowed);

  Input &                m_In;
  SectionReader          m_Read;
  int                    m_Major = 0;
  bool                   m_Binary = false;
  Kind                   m_Kind = Kind::PolyData;
  bool                   m_HavePoints = false;
  std::uint64_t          m_Points = 0;
  long long              m_HighestNamed = -1;             // the largest point index a poly-data cell names
  std::uint64_t          m_PolyCells[4] = { 0, 0, 0, 0 }; // vertices, lines, polygons, strips
  bool                   m_HaveCells = false;
  std::vector<GridCell>  m_GridCells;
  bool                   m_HaveTypes = false;
  std::vector<long long> m_Types;
  bool                   m_HaveDims = false;
  std::uint64_t          m_Dims[3] = { 0, 0, 0 };
  bool                   m_HaveCoordinates[3] = { false, false, false };
  std::uint64_t          m_Coordinates[3] = { 0, 0, 0 };
  bool                   m_HaveSpacing = false;
  bool                   m_HaveOrigin = false;
  bool                   m_DataHeld = false;  // values of points or cells were read
  std::uint64_t          m_SectionsStart = 0; // the offset after the DATASET line's kind
  // Where each FIELD block begins (its keyword) and ends.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_FieldBlocks;
};
} // namespace kelvix::legacy

#endif
