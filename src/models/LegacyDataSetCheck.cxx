// The check of a legacy VTK data-set file: its first lines, the walk of each data-set kind's geometry
// sections, and what the geometry must hold once it is complete.
#include "LegacyDataSetCheck.h"

#include "LegacyDataSetWalk.h"

#include <cstdio>
#include <string>

namespace kelvix::legacy
{
void
Walk::Run()
{
  Header();
  try
  {
    Sections();
  }
  catch (const itk::ExceptionObject &)
  {
    // Text read as binary values throws the walk off: whatever it stumbles on later, that is the cause.
    if (!m_Read.TextIn().empty())
      Refuse("it says BINARY, but " + m_Read.TextIn() + " holds text: binary data expected");
    throw;
  }
}

// The version line, the title, ASCII or BINARY, and the DATASET line.
void
Walk::Header()
{
  std::string line = m_In.RestOfLine();
  if (line.compare(0, 22, "# vtk DataFile Version") != 0)
    Refuse("it is not a legacy VTK file");
  // The version decides the layout of the cell lists. VTK reads it as "major.minor", newer than 5.1
  // with a warning, and takes any other for version 0 (with a warning too): the old layout, right for a
  // lone major number below 5, while it reads the cells of a version 5 past their end.
  int       minor = 0;
  const int numbers = std::sscanf(line.c_str() + 22, "%d.%d", &m_Major, &minor);
  if (numbers < 1)
    Refuse("its first line names no version such as 4.2");
  if (numbers == 1 && m_Major >= 5)
    Refuse("its first line names version " + std::to_string(m_Major) + " without its minor number, as in 5.1");
  if (numbers == 1)
    m_Major = 0;
  if (m_Major > 5 || (m_Major == 5 && minor > 1))
    Refuse("it is of version " + std::to_string(m_Major) + "." + std::to_string(minor) +
           ", newer than the 5.1 that VTK reads");
  m_In.RestOfLine(); // title
  // VTK takes any word that begins with either.
  std::string word;
  if (!m_In.Word(word))
    Refuse("it ends before its ASCII or BINARY line");
  word = Lower(word);
  m_Binary = word.compare(0, 6, "binary") == 0;
  if (!m_Binary && word.compare(0, 5, "ascii") != 0)
    Refuse("its third line is neither ASCII nor BINARY");
  m_Read.SetBinary(m_Binary);
  std::string kind;
  if (!m_In.Word(word) || Lower(word) != "dataset" || !m_In.Word(kind))
    Refuse("it holds no DATASET line");
  const std::string k = Lower(kind);
  if (k == "polydata")
    m_Kind = Kind::PolyData;
  else if (k == "unstructured_grid")
    m_Kind = Kind::UnstructuredGrid;
  else if (k == "structured_grid")
    m_Kind = Kind::StructuredGrid;
  else if (k == "rectilinear_grid")
    m_Kind = Kind::RectilinearGrid;
  else if (k == "structured_points")
    m_Kind = Kind::StructuredPoints;
  else
    Refuse("it holds the data set " + Quoted(kind) + ", which is not a kind VTK reads");
  // VTK reads on from the kind word: anything after it on the line is a section's word.
  m_SectionsStart = m_In.Position();
}

bool
Walk::IsGrid() const
{
  return m_Kind == Kind::StructuredGrid || m_Kind == Kind::RectilinearGrid || m_Kind == Kind::StructuredPoints;
}

void
Walk::Sections()
{
  std::string word;
  while (NextSection(word))
  {
    const std::string key = Lower(word);
    if (key == "point_data" || key == "cell_data")
    {
      GeometryEnds();
      AttributeSections(word);
      DataEnds();
      return;
    }
    GeometrySection(word, key);
  }
  GeometryEnds();
  DataEnds();
}

bool
Walk::NextSection(std::string & word)
{
  if (!m_In.Word(word))
    return false;
  if (m_In.Peek() == EOF)
    Refuse("it ends inside the header line of a section");
  return true;
}

// A section of the geometry, as the kind of the data set has them.
void
Walk::GeometrySection(const std::string & word, const std::string & key)
{
  const bool poly = m_Kind == Kind::PolyData;
  const bool unstructured = m_Kind == Kind::UnstructuredGrid;
  const bool rectilinear = m_Kind == Kind::RectilinearGrid;
  const bool image = m_Kind == Kind::StructuredPoints;
  if (key == "field")
    Field(word, 0);
  else if (key == "points" && (poly || unstructured || m_Kind == Kind::StructuredGrid))
  {
    m_Points = m_Read.Count("POINTS");
    m_HavePoints = true;
    m_Read.PointValues(m_Read.Word("POINTS"), Product(m_Points, 3, "POINTS"));
    m_Read.ArrayEnd("POINTS", 3);
  }
  else if (poly && (key == "vertices" || key == "lines" || key == "polygons" || key == "triangle_strips"))
    PolyCellList(word);
  else if (unstructured && key == "cells")
    GridCellList(word);
  else if (unstructured && key == "cell_types")
    CellTypes();
  else if (IsGrid() && key == "dimensions")
    Dimensions();
  else if (IsGrid() && key == "extent")
    Extent();
  else if (image && (key == "spacing" || key == "aspect_ratio"))
  {
    m_Read.Numbers(word, true);
    m_HaveSpacing = true;
  }
  else if (image && key == "origin")
  {
    m_Read.Numbers(word, false);
    m_HaveOrigin = true;
  }
  else if (rectilinear && key == "x_coordinates")
    Coordinates(word, 0);
  else if (rectilinear && key == "y_coordinates")
    Coordinates(word, 1);
  else if (rectilinear && key == "z_coordinates")
    Coordinates(word, 2);
  else if (m_Kind == Kind::StructuredGrid && key == "blanking" && m_Major < 4)
    Blanking(word);
  else
    Refuse("it holds the unknown section " + Quoted(word));
}

// The geometry is complete: what could not be checked section by section.
void
Walk::GeometryEnds()
{
  if (IsGrid() && !m_HaveDims)
    Refuse("it declares no DIMENSIONS for its grid");
  // VTK warns of a point set without points and reads nothing (an empty one declares "POINTS 0").
  if ((m_Kind == Kind::PolyData || m_Kind == Kind::UnstructuredGrid) && !m_HavePoints)
    Refuse("it holds no POINTS section");
  switch (m_Kind)
  {
    case Kind::PolyData:
      PolyCellsEnd();
      break;
    case Kind::UnstructuredGrid:
      UnstructuredCellsEnd();
      break;
    case Kind::StructuredGrid:
      StructuredGridEnds();
      break;
    case Kind::RectilinearGrid:
      RectilinearGridEnds();
      break;
    case Kind::StructuredPoints:
      if (!m_HaveSpacing)
        Refuse("it declares no SPACING");
      if (!m_HaveOrigin)
        Refuse("it declares no ORIGIN");
      break;
  }
}

// An image or a rectilinear grid describes its points by a few numbers, and the geometry filter
// allocates for every one of them (about ten bytes a point) when it builds the surface: without values
// for the points, nothing in the file bounds that. An image without data is refused; a rectilinear grid
// without data is read up to kMostPointsWithoutData points (VTK's own examples of the kind hold none).
void
Walk::DataEnds()
{
  if (m_DataHeld || (m_Kind != Kind::StructuredPoints && m_Kind != Kind::RectilinearGrid) || GridPoints() == 0)
    return;
  if (m_Kind == Kind::StructuredPoints)
    Refuse("it declares a grid of " + GridSize() + " points without point or cell data for them");
  if (m_Kind == Kind::RectilinearGrid && GridPoints() > kMostPointsWithoutData)
    Refuse("it declares a grid of " + GridSize() + " points without point or cell data for them, more than the " +
           std::to_string(kMostPointsWithoutData) + " points a grid without data may have");
}
} // namespace kelvix::legacy

namespace kelvix
{
std::string
CheckLegacyDataSetFile(const std::string & fileName)
{
  legacy::Input input(fileName);
  if (!input.IsOpen())
    return "it cannot be opened";
  try
  {
    legacy::Walk walk(input);
    walk.Run();
    if (walk.IsStructuredGrid())
    {
      legacy::Input again(fileName);
      walk.CheckFieldWords(again);
    }
  }
  catch (const itk::ExceptionObject & failure)
  {
    return legacy::Printable(failure.GetDescription());
  }
  return std::string();
}
} // namespace kelvix
