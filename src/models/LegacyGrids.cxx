// The grids of the legacy VTK file check: dimensions and extents, the coordinates of a rectilinear
// grid, the points and visibility of a structured grid, and the counts VTK derives from them.
#include "LegacyDataSetWalk.h"

#include <cctype>

namespace kelvix::legacy
{
void
Walk::Dimensions()
{
  for (std::uint64_t & dimension : m_Dims)
  {
    const long long value = m_Read.Integer("DIMENSIONS");
    if (value < 0)
      Refuse("its DIMENSIONS section declares the dimension " + std::to_string(value));
    dimension = static_cast<std::uint64_t>(value);
  }
  m_HaveDims = true;
}

void
Walk::Extent()
{
  if (m_HaveDims)
    Refuse("it declares its grid twice (EXTENT after DIMENSIONS)");
  for (std::uint64_t & dimension : m_Dims)
  {
    const long long low = m_Read.Integer("EXTENT");
    const long long high = m_Read.Integer("EXTENT");
    // An inverted extent is an empty grid, as VTK has it.
    dimension = high >= low ? static_cast<std::uint64_t>(high - low + 1) : 0;
  }
  m_HaveDims = true;
}

std::string
Walk::GridSize() const
{
  return std::to_string(m_Dims[0]) + " x " + std::to_string(m_Dims[1]) + " x " + std::to_string(m_Dims[2]);
}

std::uint64_t
Walk::GridPoints() const
{
  if (!m_HaveDims)
    return 0;
  return Product(Product(m_Dims[0], m_Dims[1], "DIMENSIONS"), m_Dims[2], "DIMENSIONS");
}

// As VTK counts the cells of a structured grid: axes of one point add none, one point is one cell.
std::uint64_t
Walk::GridCellCount() const
{
  if (!m_HaveDims)
    return 0;
  std::uint64_t cells = 1;
  for (std::uint64_t dimension : m_Dims)
  {
    if (dimension == 0)
      return 0;
    if (dimension > 1)
      cells = Product(cells, dimension - 1, "DIMENSIONS");
  }
  return cells;
}

void
Walk::Coordinates(const std::string & section, int axis)
{
  const std::uint64_t count = m_Read.Count(section);
  m_Read.Values(section, m_Read.Word(section), count, true);
  m_Read.ArrayEnd(section, 1);
  m_Coordinates[axis] = count;
  m_HaveCoordinates[axis] = true;
}

// Visibility of the points of a structured grid (files before version 4): VTK reads one value per
// point of the dimensions given before it.
void
Walk::Blanking(const std::string & section)
{
  const std::uint64_t declared = m_Read.Count(section);
  const std::uint64_t points = GridPoints();
  if (declared != points)
    Refuse("its " + section + " section declares " + std::to_string(declared) + " values for a grid of " +
           std::to_string(points) + " points");
  // VTK keeps unsigned_char values only, and drops any other without a word.
  const std::string type = m_Read.Word(section);
  if (ReadableType(section, type).name != "unsigned_char")
    Refuse("its " + section + " section holds values of type " + Quoted(type) + ", where VTK reads unsigned_char only");
  m_Read.Values(section, type, points, false);
  m_Read.ArrayEnd(section, 1);
}

void
Walk::StructuredGridEnds() const
{
  if (!m_HavePoints)
    Refuse("it holds no POINTS for its grid of " + GridSize() + " points");
  if (m_Points != GridPoints())
    Refuse("its POINTS section holds " + std::to_string(m_Points) + " points for a grid of " + GridSize());
}

void
Walk::RectilinearGridEnds() const
{
  for (int axis = 0; axis < 3; ++axis)
  {
    const std::string section = std::string(1, static_cast<char>('X' + axis)) + "_COORDINATES";
    if (!m_HaveCoordinates[axis])
      Refuse("it holds no " + section + " section");
    if (m_Coordinates[axis] != m_Dims[axis] || m_Coordinates[axis] == 0)
      Refuse("its " + section + " section holds " + std::to_string(m_Coordinates[axis]) + " values for a grid of " +
             GridSize());
  }
}

namespace
{
bool
IsBlank(int c)
{
  return c != EOF && std::isspace(c);
}

// Reads a whole number as a stream does: a sign and at least one digit; what follows stays unread.
bool
StreamInteger(Input & input)
{
  while (IsBlank(input.Peek()))
    input.Get();
  if (input.Peek() == '+' || input.Peek() == '-')
    input.Get();
  if (input.Peek() == EOF || !std::isdigit(input.Peek()))
    return false;
  while (input.Peek() != EOF && std::isdigit(input.Peek()))
    input.Get();
  return true;
}
} // namespace

void
Walk::CheckFieldWords(Input & again) const
{
  again.Bytes(m_SectionsStart, [](const char *, std::size_t) {});
  auto        block = m_FieldBlocks.begin();
  bool        gridRead = false; // only the first DIMENSIONS or EXTENT word is followed by its numbers
  std::string word;
  for (;;)
  {
    while (IsBlank(again.Peek()))
      again.Get();
    if (again.Peek() == EOF)
      return;
    // A word as VTK reads it: 255 characters at most, the rest is the next word.
    const std::uint64_t at = again.Position();
    word.clear();
    while (word.size() < 255 && again.Peek() != EOF && !IsBlank(again.Peek()))
      word.push_back(static_cast<char>(again.Get()));
    const std::string lower = Lower(word);
    if (lower.compare(0, 5, "field") == 0)
    {
      while (block != m_FieldBlocks.end() && block->first < at)
        ++block;
      if (block == m_FieldBlocks.end() || block->first != at)
        Refuse("VTK's reader of structured grids takes the word " + Quoted(word) + " (byte " + std::to_string(at) +
               ") for a FIELD block, which it is not");
      again.Bytes(block->second - at - word.size(), [](const char *, std::size_t) {});
      ++block;
      continue;
    }
    // VTK reads the numbers of the grid after the first such word, stops at anything else, and reads on
    // to the end of the file past later ones.
    const int numbers = gridRead                                  ? 0
                        : lower.compare(0, 10, "dimensions") == 0 ? 3
                        : lower.compare(0, 6, "extent") == 0      ? 6
                                                                  : 0;
    for (int i = 0; i < numbers; ++i)
      if (!StreamInteger(again))
        return;
    gridRead = gridRead || numbers > 0;
  }
}
} // namespace kelvix::legacy
