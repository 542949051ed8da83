// The attribute checks of the legacy VTK file check: POINT_DATA and CELL_DATA blocks, whose counts must
// be those of the points and the cells, the values of each of their sections, and FIELD blocks.
#include "LegacyDataSetWalk.h"

#include <cstdlib>

namespace kelvix::legacy
{
std::uint64_t
Walk::PointCount() const
{
  return IsGrid() ? GridPoints() : m_Points;
}

std::uint64_t
Walk::CellCount() const
{
  if (IsGrid())
    return GridCellCount();
  if (m_Kind == Kind::UnstructuredGrid)
    return m_HaveCells ? m_GridCells.size() : m_Types.size();
  return m_PolyCells[0] + m_PolyCells[1] + m_PolyCells[2] + m_PolyCells[3];
}

// The count of a POINT_DATA or CELL_DATA line, which must be that of the points or the cells.
std::uint64_t
Walk::AttributeCount(const std::string & owner)
{
  const std::uint64_t count = m_Read.Count(owner);
  const bool          points = Lower(owner) == "point_data";
  const std::uint64_t expected = points ? PointCount() : CellCount();
  if (count != expected)
    Refuse("its " + owner + " section declares " + std::to_string(count) + " values for its " +
           std::to_string(expected) + (points ? " points" : " cells"));
  return count;
}

// Values of `tuples` points or cells have been read.
void
Walk::Held(std::uint64_t tuples)
{
  if (tuples > 0)
    m_DataHeld = true;
}

// VTK reads the sections of a POINT_DATA block until it meets a CELL_DATA line, whose block it reads the
// same way, and the other way round; a block of the kind it is reading is an error there.
void
Walk::AttributeSections(std::string owner)
{
  std::uint64_t tuples = AttributeCount(owner);
  std::string   word;
  while (NextSection(word))
  {
    const std::string key = Lower(word);
    if (key == "point_data" || key == "cell_data")
    {
      if (key == Lower(owner))
        Refuse("it holds a second " + owner + " section with no " + (key == "point_data" ? "CELL_DATA" : "POINT_DATA") +
               " section between the two");
      owner = word;
      tuples = AttributeCount(word);
    }
    else
      AttributeSection(word, owner, tuples);
  }
}

// One section of the POINT_DATA or CELL_DATA block `owner` of `tuples` points or cells. Each but a
// lookup table is an array as VTK reads one, with the number of components given.
void
Walk::AttributeSection(const std::string & word, const std::string & owner, std::uint64_t tuples)
{
  const std::string key = Lower(word);
  const std::string section = owner + " " + word;
  if (key == "scalars")
    Scalars(section, tuples);
  else if (key == "color_scalars")
  {
    m_Read.Name(section);
    const std::uint64_t values = m_Read.Count(section);
    m_Read.FactorsWithin(section, tuples, "tuples", values, "components");
    m_Read.PlainValues(section, m_Binary ? "unsigned_char" : "float", Product(tuples, values, section));
    m_Read.ArrayEnd(section, values);
    Held(tuples);
  }
  else if (key == "lookup_table")
  {
    m_Read.Label(section, "its lookup table");
    const std::uint64_t entries = m_Read.Count(section);
    m_Read.PlainValues(section, m_Binary ? "unsigned_char" : "float", Product(entries, 4, section));
  }
  else if (key == "vectors" || key == "normals" || key == "tensors" || key == "tensors6")
  {
    const std::uint64_t components = key == "tensors" ? 9 : key == "tensors6" ? 6 : 3;
    m_Read.Name(section);
    m_Read.NumberValues(section, m_Read.Word(section), Product(tuples, components, section));
    m_Read.ArrayEnd(section, components);
    Held(tuples);
  }
  else if (key == "texture_coordinates")
  {
    m_Read.Name(section);
    const std::uint64_t dimension = m_Read.Count(section);
    if (dimension < 1 || dimension > 3)
      Refuse("its " + section + " section declares " + std::to_string(dimension) +
             " components, where VTK reads 1, 2 or 3");
    m_Read.NumberValues(section, m_Read.Word(section), Product(tuples, dimension, section));
    m_Read.ArrayEnd(section, dimension);
    Held(tuples);
  }
  else if (key == "global_ids" || key == "pedigree_ids" || (key == "edge_flags" && Lower(owner) == "point_data"))
  {
    // Pedigree ids may be any array; global ids and edge flags (of points only) are numbers.
    m_Read.Name(section);
    const std::string type = m_Read.Word(section);
    key == "pedigree_ids" ? m_Read.PlainValues(section, type, tuples) : m_Read.NumberValues(section, type, tuples);
    m_Read.ArrayEnd(section, 1);
    Held(tuples);
  }
  else if (key == "field")
    Field(section, tuples);
  else
    Refuse("it holds the unknown section " + Quoted(word));
}

// "SCALARS name type [components]", a LOOKUP_TABLE line, then the values.
void
Walk::Scalars(const std::string & section, std::uint64_t tuples)
{
  m_Read.Name(section);
  const std::string type = m_Read.Word(section);
  // An optional component count ends the line.
  const std::string rest = m_In.RestOfLine();
  long long         components = 1;
  if (rest.find_first_not_of(" \t\r") != std::string::npos)
  {
    char * end = nullptr;
    components = std::strtoll(rest.c_str(), &end, 10);
    if (end == rest.c_str() || components < 1)
      Refuse("its " + section + " section declares " + Quoted(rest) + " components");
  }
  m_Read.FactorsWithin(section, tuples, "tuples", static_cast<std::uint64_t>(components), "components");
  std::string lookup;
  if (!m_In.Word(lookup) || Lower(lookup) != "lookup_table")
    Refuse("its " + section + " section has no LOOKUP_TABLE line");
  m_Read.Label(section, "its lookup table");
  m_Read.NumberValues(section, type, Product(tuples, static_cast<std::uint64_t>(components), section));
  m_Read.ArrayEnd(section, static_cast<std::uint64_t>(components));
  Held(tuples);
}

// A FIELD block: named arrays, each "name components tuples type" and its values. `owned` is the
// number of points or cells of the attribute block it belongs to (0 for the data set's own field).
void
Walk::Field(const std::string & section, std::uint64_t owned)
{
  const std::uint64_t start = m_In.Position() - 5; // its keyword, "FIELD" in any case
  m_Read.Label(section, "its field");
  const std::uint64_t arrays = m_Read.Count(section);
  // VTK makes room for every array declared, and reads on past the end of the file for them.
  m_Read.Within(section, arrays, "arrays");
  for (std::uint64_t a = 0; a < arrays; ++a)
  {
    const std::string name = m_Read.Label(section, "an array");
    if (name == "NULL_ARRAY")
      continue;
    const std::string array = section + " " + Shown(name);
    m_Read.Decoded(array, name);
    const std::uint64_t components = m_Read.Count(array);
    const std::uint64_t tuples = m_Read.Count(array);
    const std::string   type = m_Read.Word(array);
    m_Read.FactorsWithin(array, components, "components", tuples, "tuples");
    m_Read.PlainValues(array, type, Product(components, tuples, section));
    m_Read.ArrayEnd(array, components);
    if (owned > 0 && tuples == owned && components > 0)
      m_DataHeld = true;
  }
  m_FieldBlocks.emplace_back(start, m_In.Position());
}
} // namespace kelvix::legacy
