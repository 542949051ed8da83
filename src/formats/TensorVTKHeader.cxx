/*
 * Reads the header of a legacy VTK structured-points file from m_Stream into the image description
 * m_IO, refusing with a message that names the file and the faulty line whenever the header breaks
 * a rule. ReadPreamble must come first: it takes the version, title, file type, data set and
 * DIMENSIONS lines, passing over any FIELD data before them, and sets m_Binary and m_Dimensions,
 * which every later step relies on. ReadGeometryToFirstAttribute then takes SPACING, ORIGIN,
 * POINT_DATA and any CELL_DATA block up to the first point attribute. FindTensors can go on from
 * that attribute, passing each array's values with VTKArrayPass until it meets TENSORS. Every line
 * goes through ReadLine, which keeps the text in m_Line and its starting offset in m_LineStart.
 */
#include "TensorVTKHeader.h"

#include "VTKArrayPass.h"
#include "VTKImageHeaderWords.h"

#include "formats/itkKelvixRefusal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace itk
{
// Every refusal message in this file begins with this text.
const std::string kTensorVTKRefusalPrefix = "itk::ERROR: TensorVTKImageIO: ";

// Finds the capital spelling anywhere in the line, else the small one; mixed case such as
// "Dimensions" gives npos. Because the search is not bounded by words, "SCALARS" is also found
// inside "COLOR_SCALARS" and "TENSORS" inside "TENSORS6", which is why callers test the longer
// keyword first.
std::size_t
FindVTKKeyword(const std::string & line, const char * upper, const char * lower)
{
  const std::size_t at = line.find(upper);
  return at != std::string::npos ? at : line.find(lower);
}

namespace
{
// The type words in the order of the test: the first whose text occurs in the word decides.
bool
ComponentTypeFromWord(const std::string & word, IOComponentEnum & type)
{
  // Longer words stand before the words they contain: "unsigned_short" would otherwise match
  // "short" and give SHORT instead of USHORT.
  static const std::pair<const char *, IOComponentEnum> table[] = {
    { "float", IOComponentEnum::FLOAT },           { "double", IOComponentEnum::DOUBLE },
    { "unsigned_char", IOComponentEnum::UCHAR },   { "char", IOComponentEnum::CHAR },
    { "unsigned_short", IOComponentEnum::USHORT }, { "short", IOComponentEnum::SHORT },
    { "unsigned_int", IOComponentEnum::UINT },     { "int", IOComponentEnum::INT },
    { "unsigned_long", IOComponentEnum::ULONG },   { "long", IOComponentEnum::LONG }
  };
  // An empty word matches nothing, so TypeOf can report that the type word is missing rather than
  // quoting an empty one.
  if (word.empty())
  {
    return false;
  }
  for (const auto & entry : table)
  {
    if (word.find(entry.first) != std::string::npos)
    {
      type = entry.second;
      return true;
    }
  }
  return false;
}

// The first word of `line`, in small letters: VTK's reader takes a keyword by what it begins with.
std::string
FirstWordLower(const std::string & line)
{
  const std::vector<std::string> words = VTKHeaderWords(line);
  return words.empty() ? std::string() : VTKLowerCase(words.front());
}

// The second word of `text`, the name of the array a line declares (empty when there is none).
std::string
NameOf(const std::string & text)
{
  const std::vector<std::string> words = VTKHeaderWords(text);
  return words.size() > 1 ? words[1] : std::string();
}

// True for an empty line as well, since all_of holds on an empty range; the cast to unsigned char
// keeps isspace defined for bytes above 127.
bool
Blank(const std::string & line)
{
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
} // namespace

std::string
TensorVTKHeader::InLine() const
{
  return std::string(" in ") + File() + ": " + VTKQuoted(m_Line);
}

TextLineResult
TensorVTKHeader::ReadLine()
{
  // Clearing first lets a read follow an earlier end of file or failed extraction on the same
  // stream.
  m_Stream.clear();
  // The start of the line is kept so that a refusal for an overlong line can give its line number
  // through LineAt.
  m_LineStart = m_Stream.tellg();
  const TextLineResult read = ReadTextLine(m_Stream, m_Line);
  if (read == TextLineResult::TooLong)
  {
    Refuse(kTensorVTKRefusalPrefix + "Header line " + std::to_string(LineAt(m_LineStart)) + " of " + File() +
           " is longer than " + std::to_string(kMaxTextHeaderLine) + " characters");
  }
  return read;
}

std::uint64_t
TensorVTKHeader::LineAt(std::streampos at) const
{
  std::ifstream  in(File(), std::ios::binary);
  std::uint64_t  line = 1;
  std::streamoff left = at;
  char           block[65536];
  while (left > 0 && in.read(block, static_cast<std::streamsize>(std::min<std::streamoff>(left, sizeof block))))
  {
    line += static_cast<std::uint64_t>(std::count(block, block + in.gcount(), '\n'));
    left -= in.gcount();
  }
  return line;
}

void
TensorVTKHeader::NextLine(const char * missing)
{
  // A line that is too long has already been refused inside ReadLine, so only the end of the file
  // is handled here.
  if (ReadLine() == TextLineResult::End)
  {
    Refuse(kTensorVTKRefusalPrefix + "Unexpected end of file in the header of " + File() + ": " + missing);
  }
}

// Skips lines of blanks only; false when the file ends before a filled line.
bool
TensorVTKHeader::NextFilledLine()
{
  do
  {
    if (ReadLine() == TextLineResult::End)
    {
      return false;
    }
  } while (Blank(m_Line));
  return true;
}

void
TensorVTKHeader::ReadPreamble()
{
  NextLine("no version line");
  NextLine("no title line");
  NextLine("no file type line");
  // ASCII is tested first, so a third line that holds both words reads as ASCII.
  if (HasVTKKeyword(m_Line, "ASCII", "ascii"))
  {
    m_IO.SetFileTypeToASCII();
  }
  else if (HasVTKKeyword(m_Line, "BINARY", "binary"))
  {
    m_IO.SetFileTypeToBinary();
  }
  else
  {
    Refuse(kTensorVTKRefusalPrefix + std::string("Unrecognized type: the third line of ") + File() +
           " says neither ASCII nor BINARY (" + VTKQuoted(m_Line) + ")");
  }
  // Kept so that attribute types and the passing of array values follow the file type.
  m_Binary = m_IO.GetFileType() == IOFileEnum::Binary;

  NextLine("no data set line");
  if (!HasVTKKeyword(m_Line, "STRUCTURED_POINTS", "structured_points"))
  {
    Refuse(kTensorVTKRefusalPrefix + std::string("Not structured points, can't read: the fourth line of ") + File() +
           " names no STRUCTURED_POINTS data set (" + VTKQuoted(m_Line) + ")");
  }

  // Three axes of spacing 1 and origin 0 stand until DIMENSIONS shows whether the image is 2-D or
  // 3-D.
  m_IO.SetNumberOfDimensions(3);
  for (unsigned int i = 0; i < 3; ++i)
  {
    m_IO.SetSpacing(i, 1.0);
    m_IO.SetOrigin(i, 0.0);
  }

  NextLine("no DIMENSIONS line");
  // VTK's writer puts the field data of the data set (FIELD and its arrays) between the DATASET line and
  // the grid; VTK's reader passes over them, and so does this one.
  const std::vector<std::string> first = VTKHeaderWords(m_Line);
  // FIELD must be the first word of the line, written all in capitals or all in small letters.
  const bool                     field = !first.empty() && (first.front() == "FIELD" || first.front() == "field");
  if (field)
  {
    PassFieldData();
    if (!NextFilledLine())
    {
      Refuse(kTensorVTKRefusalPrefix + std::string("Unexpected end of file in the header of ") + File() +
             ": no DIMENSIONS line after the field data");
    }
  }
  // The numbers are read from the keyword onward, so any text before DIMENSIONS on the line is
  // ignored.
  const std::size_t dimAt = FindVTKKeyword(m_Line, "DIMENSIONS", "dimensions");
  if (dimAt == std::string::npos)
  {
    Refuse(kTensorVTKRefusalPrefix + std::string("No dimensions defined: ") +
           (field ? "the line after the field data of " : "the fifth line of ") + File() + " is no DIMENSIONS line (" +
           VTKQuoted(m_Line) + ")");
  }
  const std::string fault = VTKHeaderNumbersFault(File(), m_Line.substr(dimAt), 3, kVTKDimensionsMeaning, m_Dimensions);
  if (!fault.empty())
  {
    Refuse(kTensorVTKRefusalPrefix + fault);
  }
  const std::vector<long long> & dims = m_Dimensions;
  // Each dimension must fit an unsigned int; the first two must be at least 1, while the third may
  // be 0.
  if (dims[0] < 1 || dims[1] < 1 || dims[2] < 0 || dims[0] > std::numeric_limits<unsigned int>::max() ||
      dims[1] > std::numeric_limits<unsigned int>::max() || dims[2] > std::numeric_limits<unsigned int>::max())
  {
    Refuse(kTensorVTKRefusalPrefix + "DIMENSIONS out of range (each from 1, the third from 0)" + InLine());
  }
  // A third dimension of 0 or 1 is a single image.
  const unsigned int n = dims[2] <= 1 ? 2 : 3;
  m_IO.SetNumberOfDimensions(n);
  for (unsigned int i = 0; i < n; ++i)
  {
    m_IO.SetDimensions(i, static_cast<SizeValueType>(dims[i]));
  }
  // Spacing 1 and origin 0 are set again for the n axes the image now has, whatever
  // SetNumberOfDimensions left there.
  for (unsigned int i = 0; i < n; ++i)
  {
    m_IO.SetSpacing(i, 1.0);
    m_IO.SetOrigin(i, 0.0);
  }
}

// Reads three numbers that follow the keyword at `at`; `what` selects the description a parse
// fault quotes.
void
TensorVTKHeader::ReadTriple(std::size_t at, const char * what, float values[3]) const
{
  std::vector<double> numbers;
  const std::string   fault = VTKHeaderNumbersFault(
    File(), m_Line.substr(at), 3, std::string(what) == "SPACING" ? kVTKSpacingMeaning : kVTKOriginMeaning, numbers);
  if (!fault.empty())
  {
    Refuse(kTensorVTKRefusalPrefix + fault);
  }
  for (int i = 0; i < 3; ++i)
  {
    // Single precision, as the format's readers have always kept them.
    values[i] = static_cast<float>(numbers[i]);
    // The test comes after narrowing to float, so a number that a double holds but a float cannot,
    // such as 1e39, becomes infinite here and is refused.
    if (!std::isfinite(values[i]))
    {
      Refuse(kTensorVTKRefusalPrefix + std::string(what) + " needs finite numbers" + InLine());
    }
  }
}

IOComponentEnum
TensorVTKHeader::TypeOf(const std::string & word) const
{
  IOComponentEnum type = IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  if (!ComponentTypeFromWord(word, type))
  {
    Refuse(kTensorVTKRefusalPrefix +
           (word.empty() ? std::string("Unrecognized type: no type word") : "Unrecognized type " + VTKQuoted(word)) +
           InLine());
  }
  return type;
}

// `index` is the word of `text` that holds the count; both callers set n to 1 before the call.
void
TensorVTKHeader::ReadCount(const std::string & text, std::size_t index, long long & n) const
{
  const std::string fault = VTKComponentCountFault(File(), text, index, n);
  if (!fault.empty())
  {
    Refuse(kTensorVTKRefusalPrefix + fault);
  }
}

unsigned int
TensorVTKHeader::CheckComponents(long long n) const
{
  // Refuses any count outside 1 to 1024 before it is narrowed to unsigned int.
  if (n < 1 || n > 1024)
  {
    Refuse(kTensorVTKRefusalPrefix + "Invalid number of components (1 to 1024)" + InLine());
  }
  return static_cast<unsigned int>(n);
}

bool
TensorVTKHeader::AttributeOf(TensorVTKAttribute & attribute)
{
  std::size_t at;
  // COLOR_SCALARS is tested before SCALARS, because the SCALARS search would also match it. Its
  // count is word 2 ("COLOR_SCALARS name n"), and its values are bytes in a binary file but
  // fractions in an ASCII one.
  if ((at = FindVTKKeyword(m_Line, "COLOR_SCALARS", "color_scalars")) != std::string::npos)
  {
    long long n = 1;
    ReadCount(m_Line.substr(at), 2, n);
    attribute.components = CheckComponents(n);
    attribute.type = m_Binary ? IOComponentEnum::UCHAR : IOComponentEnum::FLOAT;
    attribute.name = NameOf(m_Line.substr(at));
  }
  else if ((at = FindVTKKeyword(m_Line, "SCALARS", "scalars")) != std::string::npos)
  {
    std::istringstream parse(m_Line.substr(at));
    std::string        keyword, name, type;
    long long          n = 1;
    parse >> keyword >> name >> type;
    attribute.type = TypeOf(type);
    attribute.name = name;
    // The count is word 3 of "SCALARS name type n".
    ReadCount(m_Line.substr(at), 3, n);
    attribute.components = CheckComponents(n);
    // The line after SCALARS is taken as its LOOKUP_TABLE line without inspecting it, so that
    // attribute.data ends up at the first value.
    NextLine("no LOOKUP_TABLE line after SCALARS");
  }
  else if ((at = FindVTKKeyword(m_Line, "TENSORS", "tensors")) != std::string::npos)
  {
    std::istringstream parse(m_Line.substr(at));
    std::string        keyword, name, type;
    parse >> keyword >> name >> type;
    attribute.type = TypeOf(type);
    attribute.name = name;
    // A tensor always has nine components in the image; stored tells how many values each point
    // has in the file.
    attribute.components = 9;
    attribute.tensors = true;
    // VTK's writer gives a symmetric tensor its six values (xx, yy, zz, xy, yz, xz) under TENSORS6.
    if (keyword == "TENSORS6" || keyword == "tensors6")
    {
      attribute.stored = 6;
    }
  }
  else
  {
    return false;
  }
  // Only TENSORS6 sets stored beforehand; every other attribute stores as many values as it has
  // components.
  if (attribute.stored == 0)
  {
    attribute.stored = attribute.components;
  }
  // The values begin right after the lines just consumed.
  attribute.data = m_Stream.tellg();
  return true;
}

std::uint64_t
TensorVTKHeader::Points() const
{
  std::uint64_t n = 1;
  for (unsigned int i = 0; i < m_IO.GetNumberOfDimensions(); ++i)
  {
    // Example: dimensions of 2^32, 2^32 and 2 exceed 2^64 points and are refused.
    if (__builtin_mul_overflow(n, m_IO.GetDimensions(i), &n))
    {
      Refuse(kTensorVTKRefusalPrefix + "The image size in " + File() + " overflows the address space");
    }
  }
  return n;
}

std::uint64_t
TensorVTKHeader::Cells() const
{
  // Example: "DIMENSIONS 4 3 1" gives 3 by 2 by 1, that is 6 cells.
  std::uint64_t n = 1;
  for (const long long d : m_Dimensions)
  {
    n *= d > 1 ? static_cast<std::uint64_t>(d - 1) : 1; // the points bound it
  }
  return n;
}

bool
TensorVTKHeader::SameDimensionsAgain() const
{
  std::vector<long long> again;
  // The whole line is parsed; callers only ask when DIMENSIONS is its first word.
  return VTKHeaderNumbersFault(File(), m_Line, 3, kVTKDimensionsMeaning, again).empty() && again == m_Dimensions;
}

void
TensorVTKHeader::CheckPointData(std::size_t at) const
{
  // More points than the grid has would be dropped, fewer read from whatever follows them.
  Points();
  std::vector<long long> pointData;
  std::string            fault = VTKHeaderNumbersFault(File(), m_Line.substr(at), 1, kVTKPointDataMeaning, pointData);
  if (fault.empty())
  {
    fault = VTKPointCountFault(File(), m_Dimensions, pointData);
  }
  if (!fault.empty())
  {
    Refuse(kTensorVTKRefusalPrefix + fault);
  }
}

TensorVTKAttribute
TensorVTKHeader::ReadGeometryToFirstAttribute(std::vector<double> & fileSpacing, std::vector<double> & fileOrigin)
{
  // fileSpacing and fileOrigin must hold three entries, because all three axes are written even
  // for a 2-D image. Lines that match none of the tests below are skipped.
  const unsigned int dimension = m_IO.GetNumberOfDimensions();
  TensorVTKAttribute chosen;
  for (;;)
  {
    NextLine("no point data (COLOR_SCALARS, SCALARS or TENSORS) before the end of the file");
    std::size_t at;
    if ((at = FindVTKKeyword(m_Line, "SPACING", "spacing")) != std::string::npos)
    {
      float values[3];
      ReadTriple(at, "SPACING", values);
      for (unsigned int i = 0; i < 3; ++i)
      {
        // Negative spacing is let through; only zero is refused. A later SPACING or ORIGIN line
        // overrides an earlier one.
        if (values[i] == 0)
        {
          Refuse(kTensorVTKRefusalPrefix + "SPACING needs numbers other than 0 (voxels would lie on one another)" +
                 InLine());
        }
        fileSpacing[i] = values[i];
      }
      // The image description takes only the axes the image has; the third value stays in
      // fileSpacing alone.
      for (unsigned int i = 0; i < dimension; ++i)
      {
        m_IO.SetSpacing(i, values[i]);
      }
    }
    else if ((at = FindVTKKeyword(m_Line, "ORIGIN", "origin")) != std::string::npos)
    {
      float values[3];
      ReadTriple(at, "ORIGIN", values);
      for (unsigned int i = 0; i < 3; ++i)
      {
        fileOrigin[i] = values[i];
      }
      for (unsigned int i = 0; i < dimension; ++i)
      {
        m_IO.SetOrigin(i, values[i]);
      }
    }
    else if (AttributeOf(chosen))
    {
      return chosen;
    }
    else if (const auto words = VTKHeaderWords(m_Line);
             !words.empty() && (words.front() == "DIMENSIONS" || words.front() == "dimensions") &&
             !SameDimensionsAgain())
    {
      // A second DIMENSIONS line is allowed only when it gives the same grid.
      Refuse(kTensorVTKRefusalPrefix +
             VTKRepeatedFieldFault(File(), "DIMENSIONS", m_Dimensions, m_Line, "a grid has one size"));
    }
    else if ((at = FindVTKKeyword(m_Line, "POINT_DATA", "point_data")) != std::string::npos)
    {
      CheckPointData(at);
    }
    else if (VTKBeginsWith(FirstWordLower(m_Line), "cell_data"))
    {
      // VTK's writer puts the cell data before the point data; the arrays read are the points'.
      PassCellData();
      // PassCellData stops on the POINT_DATA line, so that line is checked here, from its first
      // character that is not a blank.
      CheckPointData(m_Line.find_first_not_of(" \t\r\f\v"));
    }
  }
}

void
TensorVTKHeader::PassFieldData()
{
  // A copy is kept because the passing of arrays overwrites m_Line, and refusals must quote the
  // FIELD line.
  const std::string fieldLine = m_Line;
  const std::string of = kTensorVTKRefusalPrefix + "The field data of " + File() + " (" + VTKQuoted(fieldLine) + ") ";
  const std::vector<std::string> words = VTKHeaderWords(fieldLine);
  long long                      arrays = 0;
  std::string                    fault;
  // The line must be exactly "FIELD name count", with a count of 0 or more.
  if (words.size() != 3 || !VTKHeaderNumber(words[2], arrays, fault) || arrays < 0)
  {
    Refuse(of + "give no number of arrays after their name");
  }
  VTKArrayPass pass(m_Stream, m_Binary, "to the grid", [&](const std::string & why) { Refuse(of + why); });
  pass.FieldArrays(arrays);
}

void
TensorVTKHeader::PassCellData()
{
  const std::string      cellLine = m_Line;
  std::vector<long long> cells;
  const std::string fault = VTKHeaderNumbersFault(File(), m_Line, 1, "one whole number, the number of cells", cells);
  if (!fault.empty())
  {
    Refuse(kTensorVTKRefusalPrefix + fault);
  }
  // Example: with "DIMENSIONS 4 3 1" the line must say "CELL_DATA 6"; any other count is refused.
  if (cells.front() < 0 || static_cast<std::uint64_t>(cells.front()) != Cells())
  {
    Refuse(kTensorVTKRefusalPrefix + "The VTK header of " + File() + " gives " + VTKHeaderLineShown(cellLine) +
           ", where its grid has " + std::to_string(Cells()) + " cells: VTK's reader stops on it");
  }
  const std::string of = kTensorVTKRefusalPrefix + "The cell data of " + File() + " (" + VTKQuoted(cellLine) + ") ";
  VTKArrayPass      pass(m_Stream, m_Binary, "to the point data", [&](const std::string & why) { Refuse(of + why); });
  // Every filled line up to POINT_DATA must be an array of Cells() tuples. No pointer for tensors
  // is given, so a TENSORS array among the cell data is passed over rather than chosen.
  for (;;)
  {
    if (!NextFilledLine())
    {
      Refuse(kTensorVTKRefusalPrefix + File() + " holds its values at the cells of its grid (" +
             VTKHeaderLineShown(cellLine) +
             ") and none at its points: volumes are read from the values at the points "
             "(POINT_DATA)");
    }
    if (VTKBeginsWith(FirstWordLower(m_Line), "point_data"))
    {
      return;
    }
    if (!PassArray(pass, Cells(), nullptr))
    {
      Refuse(of + "hold " + VTKQuoted(m_Line) + ", which is no array of cell data: VTK's reader stops on it");
    }
  }
}

// Passes the values of the array that m_Line declares and returns true; false when the line
// declares nothing known. When `tensors` is given and the line is TENSORS, the array is copied out
// and its values are left unread, so the stream stays at their start.
bool
TensorVTKHeader::PassArray(VTKArrayPass & pass, std::uint64_t tuples, TensorVTKAttribute * tensors)
{
  TensorVTKAttribute array;
  const std::string  word = FirstWordLower(m_Line);
  // Each declared by its keyword, a name, and what tells its components and value type.
  const auto declared = [&](std::size_t typeAt, unsigned int components) {
    const std::vector<std::string> words = VTKHeaderWords(m_Line);
    array.name = words.size() > 1 ? words[1] : std::string();
    array.type = TypeOf(words.size() > typeAt ? words[typeAt] : std::string());
    array.components = components;
    array.stored = components;
    array.data = m_Stream.tellg();
  };
  // For SCALARS this also consumes the LOOKUP_TABLE line that follows.
  if (AttributeOf(array))
  {
    if (array.tensors && tensors)
    {
      *tensors = array;
      return true;
    }
  }
  else if (VTKBeginsWith(word, "vectors") || VTKBeginsWith(word, "normals"))
  {
    declared(2, 3);
  }
  else if (VTKBeginsWith(word, "texture_coordinates"))
  {
    const std::vector<std::string> words = VTKHeaderWords(m_Line);
    long long                      dimension = 0;
    std::string                    fault;
    // The line must be "TEXTURE_COORDINATES name dimension type", with a dimension of 1, 2 or 3.
    if (words.size() < 4 || !VTKHeaderNumber(words[2], dimension, fault) || dimension < 1 || dimension > 3)
    {
      Refuse(kTensorVTKRefusalPrefix + "The VTK header of " + File() + " gives " + VTKHeaderLineShown(m_Line) +
             ": texture coordinates have 1, 2 or 3 components and a value type");
    }
    declared(3, static_cast<unsigned int>(dimension));
  }
  else if (VTKBeginsWith(word, "global_ids") || VTKBeginsWith(word, "pedigree_ids") ||
           VTKBeginsWith(word, "edge_flags"))
  {
    declared(2, 1);
  }
  else if (VTKBeginsWith(word, "lookup_table"))
  {
    // A table of colours, four values each: bytes in a binary file, fractions in an ASCII one.
    const std::vector<std::string> words = VTKHeaderWords(m_Line);
    long long                      entries = 0;
    std::string                    fault;
    // The upper bound keeps 4 times entries inside the range of long long.
    if (words.size() < 3 || !VTKHeaderNumber(words[2], entries, fault) || entries < 0 ||
        entries > std::numeric_limits<long long>::max() / 4)
    {
      Refuse(kTensorVTKRefusalPrefix + "The VTK header of " + File() + " gives " + VTKHeaderLineShown(m_Line) +
             ": a lookup table has a name and a number of colours");
    }
    // A lookup table's length comes from its own entry count, not from the number of tuples.
    pass.Values(
      words[1], m_Binary ? IOComponentEnum::UCHAR : IOComponentEnum::FLOAT, 4 * static_cast<std::uint64_t>(entries));
    return true;
  }
  else if (VTKBeginsWith(word, "field"))
  {
    const std::vector<std::string> words = VTKHeaderWords(m_Line);
    long long                      arrays = 0;
    std::string                    fault;
    if (words.size() != 3 || !VTKHeaderNumber(words[2], arrays, fault) || arrays < 0)
    {
      Refuse(kTensorVTKRefusalPrefix + "The VTK header of " + File() + " gives " + VTKHeaderLineShown(m_Line) +
             ": field data have a name and a number of arrays");
    }
    pass.FieldArrays(arrays);
    return true;
  }
  else
  {
    return false;
  }
  std::uint64_t values = 0;
  // Example: 100 points of TENSORS6 make 600 values, not 900.
  if (__builtin_mul_overflow(tuples, array.stored, &values))
  {
    Refuse(kTensorVTKRefusalPrefix + "The image size in " + File() + " overflows the address space");
  }
  // Clears any failed state and goes back to the first value recorded in array.data before the
  // values are passed.
  m_Stream.clear();
  m_Stream.seekg(array.data);
  pass.Values(array.name, array.type, values);
  pass.ArrayEnd(array.name, array.components);
  return true;
}

TensorVTKAttribute
TensorVTKHeader::FindTensors(const TensorVTKAttribute & first)
{
  const std::string of = kTensorVTKRefusalPrefix + "The point data of " + File() + " ";
  VTKArrayPass      pass(m_Stream, m_Binary, "to the tensors", [&](const std::string & why) { Refuse(of + why); });
  // The first array's values, then each array after them up to the tensors.
  m_Stream.clear();
  m_Stream.seekg(first.data);
  std::uint64_t values = 0;
  if (__builtin_mul_overflow(Points(), first.stored, &values))
  {
    Refuse(kTensorVTKRefusalPrefix + "The image size in " + File() + " overflows the address space");
  }
  pass.Values(first.name, first.type, values);
  pass.ArrayEnd(first.name, first.components);
  TensorVTKAttribute tensors;
  // Each pass uses the point count as the tuple count; the loop ends at the end of the file or at
  // a line PassArray does not know. A returned TENSORS attribute has data set to the start of its
  // values.
  while (NextFilledLine() && PassArray(pass, Points(), &tensors))
  {
    if (tensors.tensors)
    {
      return tensors;
    }
  }
  // The end of the file, or anything else (a second POINT_DATA, say), ends the search.
  return first;
}
} // namespace itk
