/*
 * Reads the header of a legacy VTK structured-points file line by line from a shared stream,
 * filling the image IO's file type, dimensions, spacing and origin, and picking the one point-data
 * array to read. ReadPreamble must run first: it takes the four fixed lines, passes over any field
 * data and keeps the DIMENSIONS numbers in m_Dimensions. ReadToPointData then walks the remaining
 * lines, reading SPACING and ORIGIN, passing over cell data and unwanted arrays with VTKArrayPass,
 * and returns a description of the chosen array. m_Line and m_LineStart always hold the last line
 * read and where it began, and every failure goes through Refuse with the shared prefix.
 */
#include "vtk/TensorVTKHeader.h"

#include "formats/VTKArrayPass.h"
#include "vtk/VTKImageHeaderWords.h"

#include "formats/itkKelvixRefusal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>

namespace itk
{
const std::string kTensorVTKRefusalPrefix = "itk::ERROR: TensorVTKImageIO: ";

std::size_t
FindVTKKeyword(const std::string & line, const char * upper, const char * lower)
{
  // The capital form wins: the small form is searched only when the capital one is absent, so in
  // "origin 0 0 0 ORIGIN" the position of "ORIGIN" is returned. Both are plain substring searches,
  // so a longer word containing the keyword also matches.
  const std::size_t at = line.find(upper);
  return at != std::string::npos ? at : line.find(lower);
}

namespace
{
// The first word of `line`, in small letters: VTK's reader takes a keyword by what it begins with.
std::string
FirstWordLower(const std::string & line)
{
  const std::vector<std::string> words = VTKHeaderWords(line);
  return words.empty() ? std::string() : VTKLowerCase(words.front());
}

bool
Blank(const std::string & line)
{
  // An empty line counts as blank. The cast to unsigned char keeps std::isspace defined for bytes
  // above 127.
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
  // Clears the end-of-file or fail flags left by an earlier read, so that tellg gives a real
  // position rather than -1.
  m_Stream.clear();
  m_LineStart = m_Stream.tellg();
  const TextLineResult read = ReadTextLine(m_Stream, m_Line);
  if (read == TextLineResult::TooLong)
  {
    // The line number is only worked out on this error path, by rescanning the file.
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
  // `missing` names the line that was expected, for the refusal.
  if (ReadLine() == TextLineResult::End)
  {
    Refuse(kTensorVTKRefusalPrefix + "Unexpected end of file in the header of " + File() + ": " + missing);
  }
}

bool
TensorVTKHeader::NextFilledLine()
{
  // Unlike NextLine, reaching the end here is not refused; the caller decides what a missing line
  // means.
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
  // The version and title lines are read only to move past them; their contents are not checked.
  NextLine("no version line");
  NextLine("no title line");
  NextLine("no file type line");
  // ASCII is tested before BINARY, so a line holding both words is taken as ASCII.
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
  m_Binary = m_IO.GetFileType() == IOFileEnum::Binary;

  NextLine("no data set line");
  if (!HasVTKKeyword(m_Line, "STRUCTURED_POINTS", "structured_points"))
  {
    Refuse(kTensorVTKRefusalPrefix + std::string("Not structured points, can't read: the fourth line of ") + File() +
           " names no STRUCTURED_POINTS data set (" + VTKQuoted(m_Line) + ")");
  }

  // Three axes with spacing 1 and origin 0 are set provisionally; the DIMENSIONS line below
  // narrows the axis count.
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
  // FIELD is recognised only as the first word, in capitals or small letters.
  const bool                     field = !first.empty() && (first.front() == "FIELD" || first.front() == "field");
  if (field)
  {
    const std::string fieldLine = m_Line;
    const std::string of = kTensorVTKRefusalPrefix + "The field data of " + File() + " (" + VTKQuoted(fieldLine) + ") ";
    VTKArrayPass      pass(
      m_Stream, m_Binary, File(), [&](const std::string & why) { Refuse(of + why); }, kTensorVTKRefusalPrefix);
    const std::vector<std::string> words = VTKHeaderWords(fieldLine);
    long long                      arrays = 0;
    std::string                    fault;
    // The count of arrays is checked here, so a malformed FIELD line gets this refusal before the
    // walker sees it.
    if (words.size() < 3 || !VTKHeaderNumber(words[2], arrays, fault) || arrays < 0)
    {
      Refuse(of + "give no number of arrays after their name");
    }
    pass.Pass(*pass.Declared(fieldLine, m_LineStart), 0);
    // After field data, blank lines are skipped before DIMENSIONS. Without field data, the fifth
    // line itself must hold DIMENSIONS.
    if (!NextFilledLine())
    {
      Refuse(kTensorVTKRefusalPrefix + std::string("Unexpected end of file in the header of ") + File() +
             ": no DIMENSIONS line after the field data");
    }
  }
  const std::size_t dimAt = FindVTKKeyword(m_Line, "DIMENSIONS", "dimensions");
  if (dimAt == std::string::npos)
  {
    Refuse(kTensorVTKRefusalPrefix + std::string("No dimensions defined: ") +
           (field ? "the line after the field data of " : "the fifth line of ") + File() + " is no DIMENSIONS line (" +
           VTKQuoted(m_Line) + ")");
  }
  // The numbers are parsed from the keyword onward, so any text before the keyword is ignored.
  const std::string fault = VTKHeaderNumbersFault(File(), m_Line.substr(dimAt), 3, kVTKDimensionsMeaning, m_Dimensions);
  if (!fault.empty())
  {
    Refuse(kTensorVTKRefusalPrefix + fault);
  }
  const std::vector<long long> & dims = m_Dimensions;
  // The first two dimensions must be at least 1, the third at least 0, and each must fit an
  // unsigned int. For example, "DIMENSIONS 4 3 0" passes and gives a 4×3 image.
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
  for (unsigned int i = 0; i < n; ++i)
  {
    m_IO.SetSpacing(i, 1.0);
    m_IO.SetOrigin(i, 0.0);
  }
}

void
TensorVTKHeader::ReadTriple(std::size_t at, const char * what, float values[3]) const
{
  // Any `what` other than "SPACING" gets the origin's meaning text.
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
    // Finiteness is checked after narrowing to float, so a value such as 1e39, which is finite as
    // a double, becomes infinity and is refused.
    if (!std::isfinite(values[i]))
    {
      Refuse(kTensorVTKRefusalPrefix + std::string(what) + " needs finite numbers" + InLine());
    }
  }
}

TensorVTKAttribute
TensorVTKHeader::AttributeOf(const VTKDataArray & array) const
{
  TensorVTKAttribute attribute;
  // The refusal says whether the line gave no type word at all or gave one that is not recognised.
  if (!array.type || array.type->component == IOComponentEnum::UNKNOWNCOMPONENTTYPE)
  {
    Refuse(kTensorVTKRefusalPrefix +
           (array.typeWord.empty() ? std::string("Unrecognized type: no type word")
                                   : "Unrecognized type " + VTKQuoted(array.typeWord)) +
           " in " + File() + ": " + VTKQuoted(array.line));
  }
  attribute.type = array.type->component;
  attribute.name = array.name;
  // When the line gives no type word, the recognised type's own name is used.
  attribute.typeWord = !array.typeWord.empty() ? array.typeWord : array.type->name;
  attribute.valueType = *array.type;
  attribute.data = array.data;
  attribute.tensors = array.kind == VTKDataArray::Kind::Tensors || array.kind == VTKDataArray::Kind::SymmetricTensors;
  // A symmetric tensor's six values (xx, yy, zz, xy, yz, xz) become the nine of its matrix.
  if (array.components > 1024)
  {
    Refuse(kTensorVTKRefusalPrefix + "Invalid number of components (1 to 1024) in " + File() + ": " +
           VTKQuoted(array.line));
  }
  // For example, an array storing 6 values per point as tensors gives components 9 and stored 6,
  // and SCALARS with 3 components gives 3 and 3.
  attribute.components = attribute.tensors ? 9 : static_cast<unsigned int>(array.components);
  attribute.stored = static_cast<unsigned int>(array.components);
  return attribute;
}

std::uint64_t
TensorVTKHeader::Points() const
{
  // This multiplies the IO's dimensions, which are already narrowed, so a single slice contributes
  // two factors. Overflow of 64 bits is refused; for example, 4×3 gives 12.
  std::uint64_t n = 1;
  for (unsigned int i = 0; i < m_IO.GetNumberOfDimensions(); ++i)
  {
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
  // Uses all three numbers from the DIMENSIONS line, not the IO's axes. For example, 4 3 5 gives
  // 3×2×4 = 24, and both 4 3 1 and 4 3 0 give 6.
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

bool
TensorVTKHeader::GridSpacingOrOrigin(std::vector<double> & fileSpacing, std::vector<double> & fileOrigin)
{
  const unsigned int dimension = m_IO.GetNumberOfDimensions();
  std::size_t        at;
  if ((at = FindVTKKeyword(m_Line, "SPACING", "spacing")) != std::string::npos)
  {
    float values[3];
    ReadTriple(at, "SPACING", values);
    for (unsigned int i = 0; i < 3; ++i)
    {
      // Only exactly zero is refused here. The file's values go into fileSpacing on all three
      // axes, but into the IO only on its own axes.
      if (values[i] == 0)
      {
        Refuse(kTensorVTKRefusalPrefix + "SPACING needs numbers other than 0 (voxels would lie on one another)" +
               InLine());
      }
      fileSpacing[i] = values[i];
    }
    for (unsigned int i = 0; i < dimension; ++i)
    {
      m_IO.SetSpacing(i, values[i]);
    }
    return true;
  }
  if ((at = FindVTKKeyword(m_Line, "ORIGIN", "origin")) != std::string::npos)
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
    return true;
  }
  return false;
}

TensorVTKAttribute
TensorVTKHeader::ReadToPointData(std::vector<double> & fileSpacing, std::vector<double> & fileOrigin, bool tensors)
{
  // The lambda captures `of` by reference, so reassigning it when POINT_DATA or CELL_DATA is
  // reached changes the wording of later refusals.
  std::string  of = kTensorVTKRefusalPrefix + "The arrays of " + File() + " ";
  VTKArrayPass pass(
    m_Stream, m_Binary, File(), [&](const std::string & why) { Refuse(of + why); }, kTensorVTKRefusalPrefix);
  // The first array of the point data the plug-in reads, when the tensors are looked for after it.
  std::optional<VTKDataArray> first;
  bool                        pointData = false;
  for (;;)
  {
    // At the end of the file, a scalar array held while looking for tensors is returned; with none
    // held, the file is refused.
    if (ReadLine() == TextLineResult::End)
    {
      if (first)
      {
        return AttributeOf(*first);
      }
      Refuse(kTensorVTKRefusalPrefix + "Unexpected end of file in the header of " + File() +
             ": no point data (COLOR_SCALARS, SCALARS or TENSORS) before the end of the file");
    }
    const std::string word = FirstWordLower(m_Line);
    if (word.empty())
    {
      continue;
    }
    // An array is declared by its line's first word, as VTK's reader takes it, whatever its name holds.
    if (const std::optional<VTKDataArray> array = pass.Declared(m_Line, m_LineStart))
    {
      using Kind = VTKDataArray::Kind;
      const bool tensorArray = array->kind == Kind::Tensors || array->kind == Kind::SymmetricTensors;
      const bool attribute = tensorArray || array->kind == Kind::Scalars || array->kind == Kind::ColourScalars;
      // With tensors asked, only a tensor array returns at once, and the first other attribute is
      // held. Without them, the first attribute of any kind returns. For example, SCALARS followed
      // by TENSORS with tensors asked returns the TENSORS, and the SCALARS values are walked past.
      if (attribute && (tensorArray || !tensors) && (tensors || !first))
      {
        return AttributeOf(*array);
      }
      if (attribute && !first)
      {
        // Values of a type VTK's reader does not read cannot be passed over to the tensors.
        if (!array->type)
        {
          // AttributeOf refuses it, naming its type word.
          return AttributeOf(*array);
        }
        first = array;
      }
      // Every array that is not returned is walked over its values, one set per point, including
      // the one held in `first`.
      pass.Pass(*array, Points());
      continue;
    }
    if (pointData)
    {
      // Another POINT_DATA or CELL_DATA ends the point data: the first array read stands. Any other line
      // right after the values of an array is where the walk lost its way: those values end elsewhere
      // than their line declares.
      const bool ends = VTKBeginsWith(word, "point_data") || VTKBeginsWith(word, "cell_data");
      if (!ends && pass.Passed())
      {
        // A lost walk is refused before any held array would be returned.
        Refuse(of + VTKArrayPass::LostAfter(m_Stream, *pass.Passed(), m_Line));
      }
      if (first)
      {
        return AttributeOf(*first);
      }
      if (ends)
      {
        Refuse(kTensorVTKRefusalPrefix + File() + " holds no point data this reader reads (COLOR_SCALARS, SCALARS or " +
               "TENSORS) before its line " + VTKQuoted(m_Line));
      }
      Refuse(kTensorVTKRefusalPrefix + "The VTK header of " + File() + " gives " + VTKHeaderLineShown(m_Line) +
             " after its POINT_DATA line: \"" + PrintableExcerpt(VTKHeaderWords(m_Line).front()) +
             "\" is no word of the point data (SCALARS, COLOR_SCALARS, VECTORS, NORMALS, TENSORS, "
             "TEXTURE_COORDINATES, GLOBAL_IDS, PEDIGREE_IDS, LOOKUP_TABLE, FIELD), and VTK's reader stops on it");
    }
    // Only reached before POINT_DATA: afterwards, any non-array line ends the walk above.
    if (GridSpacingOrOrigin(fileSpacing, fileOrigin))
    {
      continue;
    }
    std::size_t at;
    // A repeated DIMENSIONS line is accepted only when it gives the same three numbers.
    if (word == "dimensions" && !SameDimensionsAgain())
    {
      Refuse(kTensorVTKRefusalPrefix +
             VTKRepeatedFieldFault(File(), "DIMENSIONS", m_Dimensions, m_Line, "a grid has one size"));
    }
    else if ((at = FindVTKKeyword(m_Line, "POINT_DATA", "point_data")) != std::string::npos)
    {
      CheckPointData(at);
      pointData = true;
      of = kTensorVTKRefusalPrefix + "The point data of " + File() + " ";
    }
    else if (VTKBeginsWith(word, "cell_data"))
    {
      // VTK's writer puts the cell data before the point data; the arrays read are the points'.
      PassCellData();
      // PassCellData leaves the POINT_DATA line in m_Line; its keyword is taken to start at the
      // first non-blank character, so "  POINT_DATA 12" gives 2.
      CheckPointData(m_Line.find_first_not_of(" \t\r\f\v"));
      pointData = true;
      of = kTensorVTKRefusalPrefix + "The point data of " + File() + " ";
    }
  }
}

void
TensorVTKHeader::PassCellData()
{
  // Copied because m_Line moves on as the cell arrays are walked.
  const std::string      cellLine = m_Line;
  std::vector<long long> cells;
  const std::string fault = VTKHeaderNumbersFault(File(), m_Line, 1, "one whole number, the number of cells", cells);
  if (!fault.empty())
  {
    Refuse(kTensorVTKRefusalPrefix + fault);
  }
  // The count must equal Cells() exactly; for example, a 4 3 5 grid needs "CELL_DATA 24".
  if (cells.front() < 0 || static_cast<std::uint64_t>(cells.front()) != Cells())
  {
    Refuse(kTensorVTKRefusalPrefix + "The VTK header of " + File() + " gives " + VTKHeaderLineShown(cellLine) +
           ", where its grid has " + std::to_string(Cells()) + " cells: VTK's reader stops on it");
  }
  const std::string of = kTensorVTKRefusalPrefix + "The cell data of " + File() + " (" + VTKQuoted(cellLine) + ") ";
  VTKArrayPass      pass(
    m_Stream, m_Binary, File(), [&](const std::string & why) { Refuse(of + why); }, kTensorVTKRefusalPrefix);
  for (;;)
  {
    if (!NextFilledLine())
    {
      Refuse(kTensorVTKRefusalPrefix + File() + " holds its values at the cells of its grid (" +
             VTKHeaderLineShown(cellLine) +
             ") and none at its points: volumes are read from the values at the points "
             "(POINT_DATA)");
    }
    // Returns with the POINT_DATA line still in m_Line, for ReadToPointData to check.
    if (VTKBeginsWith(FirstWordLower(m_Line), "point_data"))
    {
      return;
    }
    const std::optional<VTKDataArray> array = pass.Declared(m_Line, m_LineStart);
    // A line that declares no array, right after the values of one, means those values ended
    // somewhere other than their line declared.
    if (!array && pass.Passed())
    {
      Refuse(of + VTKArrayPass::LostAfter(m_Stream, *pass.Passed(), m_Line));
    }
    if (!array)
    {
      Refuse(of + "hold " + VTKQuoted(m_Line) + ", which is no array of cell data: VTK's reader stops on it");
    }
    // Cell arrays hold one set of values per cell, so they are walked with the cell count.
    pass.Pass(*array, Cells());
  }
}
} // namespace itk
