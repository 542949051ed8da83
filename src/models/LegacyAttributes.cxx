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

// One section of the POINT_DATA or CELL_DATA block `owner` of `tuples` points or cells, whose keyword
// `word` was just read: an array passed over by the file layer's walk, as VTK reads arrays there (edge
// flags of points only; any other word stops VTK's reader).
void
Walk::AttributeSection(const std::string & word, const std::string & owner, std::uint64_t tuples)
{
  using ArrayKind = itk::VTKDataArray::Kind;
  const bool points = Lower(owner) == "point_data";
  ArrayOf(word, tuples, [&](const itk::VTKDataArray & array) { return array.kind != ArrayKind::EdgeFlags || points; });
}

// A FIELD block, whose keyword `word` was just read: named arrays, each "name components tuples type" and
// its values. `owned` is the number of points or cells of the attribute block it belongs to (0 for the
// data set's own field).
void
Walk::Field(const std::string & word, std::uint64_t owned)
{
  ArrayOf(word, owned, [](const itk::VTKDataArray & array) { return array.kind == itk::VTKDataArray::Kind::Field; });
}

// The array whose keyword `word` was just read, of `tuples` tuples, passed over by the file layer's walk
// when `allowed`; a word that declares no array, or one not allowed, is a section VTK does not know.
// Where each FIELD block begins and ends is noted.
template<typename Allowed>
void
Walk::ArrayOf(const std::string & word, std::uint64_t tuples, Allowed && allowed)
{
  using ArrayKind = itk::VTKDataArray::Kind;
  const std::uint64_t start = m_In.Position() - word.size();
  bool                field = false;
  m_Read.Walked(start, [&](itk::VTKArrayPass & pass) {
    std::istream & in = m_In.Stream(start);
    std::string    line;
    if (itk::ReadTextLine(in, line) == itk::TextLineResult::TooLong)
      Refuse("its " + word + " line is longer than " + std::to_string(itk::kMaxTextHeaderLine) + " characters");
    const std::optional<itk::VTKDataArray> array = pass.Declared(line, start);
    if (!array || !allowed(*array))
      Refuse("it holds the unknown section " + Quoted(word));
    pass.Pass(*array, tuples);
    // Values of points or cells were read, also in a FIELD block of arrays of one value a point or cell.
    if (array->kind == ArrayKind::Field)
    {
      for (const auto & [components, arrayTuples] : pass.FieldArrayShapes())
        if (tuples > 0 && arrayTuples == tuples && components > 0)
          m_DataHeld = true;
    }
    else if (array->kind != ArrayKind::LookupTable)
      Held(tuples);
    field = array->kind == ArrayKind::Field;
  });
  if (field)
    m_FieldBlocks.emplace_back(start, m_In.Position());
}
} // namespace kelvix::legacy
