#include "formats/itkTensorVTKImageIO.h"

#include "VTKImageHeaderWords.h"

#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkKelvixTextLine.h"

#include "itkByteSwapper.h"
#include "itkMetaDataObject.h"
#include "itkVersion.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace itk
{
namespace
{

using LineResult = TextLineResult;

// The plug-in's refusals keep the toolkit's "itk::ERROR: " and the class name, without the object's
// address (which tells the user nothing), and name the file and what in it is wrong.
const std::string kRefusalPrefix = "itk::ERROR: TensorVTKImageIO: ";

// A header line as a message shows it.
std::string
Quoted(const std::string & line)
{
  return "\"" + PrintableExcerpt(line) + "\"";
}

LineResult
ReadHeaderLine(std::istream & is, std::string & line)
{
  return ReadTextLine(is, line);
}

// Keywords are recognised anywhere in a line, in capitals or in small letters, not in mixed case.
std::size_t
FindKeyword(const std::string & line, const char * upper, const char * lower)
{
  const std::size_t at = line.find(upper);
  return at != std::string::npos ? at : line.find(lower);
}

bool
HasKeyword(const std::string & line, const char * upper, const char * lower)
{
  return FindKeyword(line, upper, lower) != std::string::npos;
}

// The type words in the order of the test: the first whose text occurs in the word decides.
bool
ComponentTypeFromWord(const std::string & word, IOComponentEnum & type)
{
  static const std::pair<const char *, IOComponentEnum> table[] = {
    { "float", IOComponentEnum::FLOAT },           { "double", IOComponentEnum::DOUBLE },
    { "unsigned_char", IOComponentEnum::UCHAR },   { "char", IOComponentEnum::CHAR },
    { "unsigned_short", IOComponentEnum::USHORT }, { "short", IOComponentEnum::SHORT },
    { "unsigned_int", IOComponentEnum::UINT },     { "int", IOComponentEnum::INT },
    { "unsigned_long", IOComponentEnum::ULONG },   { "long", IOComponentEnum::LONG }
  };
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

std::size_t
ComponentSize(IOComponentEnum type)
{
  switch (type)
  {
    case IOComponentEnum::UCHAR:
    case IOComponentEnum::CHAR:
      return 1;
    case IOComponentEnum::USHORT:
    case IOComponentEnum::SHORT:
      return 2;
    case IOComponentEnum::UINT:
    case IOComponentEnum::INT:
    case IOComponentEnum::FLOAT:
      return 4;
    default:
      return 8; // the long, unsigned long and double words
  }
}

template<typename T>
void
SwapBigEndianInPlace(void * buffer, std::size_t count)
{
  ByteSwapper<T>::SwapRangeFromSystemToBigEndian(static_cast<T *>(buffer), count);
}

void
SwapBigEndian(void * buffer, unsigned int componentSize, std::size_t count)
{
  switch (componentSize)
  {
    case 2:
      SwapBigEndianInPlace<std::uint16_t>(buffer, count);
      break;
    case 4:
      SwapBigEndianInPlace<std::uint32_t>(buffer, count);
      break;
    case 8:
      SwapBigEndianInPlace<std::uint64_t>(buffer, count);
      break;
    default:
      break;
  }
}

} // namespace

TensorVTKImageIO::TensorVTKImageIO()
{
  this->SetNumberOfDimensions(2);
  this->SetFileTypeToBinary();
}

void
TensorVTKImageIO::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "ReadTensors: " << m_ReadTensors << std::endl;
}

bool
TensorVTKImageIO::CanReadFile(const char * fileName)
{
  const std::string name = fileName ? fileName : "";
  if (name.find(".vtk") == std::string::npos)
  {
    return false;
  }
  std::ifstream is(name, std::ios::in | std::ios::binary);
  if (!is.is_open())
  {
    return false;
  }
  std::string line;
  for (int i = 0; i < 4; ++i)
  {
    if (ReadHeaderLine(is, line) != LineResult::Ok)
    {
      return false;
    }
  }
  return HasKeyword(line, "STRUCTURED_POINTS", "structured_points");
}

bool
TensorVTKImageIO::CanWriteFile(const char * fileName)
{
  const std::string name = fileName ? fileName : "";
  return !name.empty() && name.find(".vtk") != std::string::npos;
}

bool
TensorVTKImageIO::OpenVTKFileForReading(std::ifstream & is, const char * fileName)
{
  if (!fileName || *fileName == '\0')
  {
    Refuse(kRefusalPrefix + "A FileName must be specified.");
  }
  if (is.is_open())
  {
    is.close();
  }
  is.open(fileName, std::ios::in | std::ios::binary);
  if (is.fail())
  {
    Refuse(kRefusalPrefix + std::string("Could not open file for reading: ") + fileName);
  }
  return true;
}

bool
TensorVTKImageIO::OpenVTKFileForWriting(std::ofstream & os, const char * fileName)
{
  if (!fileName || *fileName == '\0')
  {
    Refuse(kRefusalPrefix + "A FileName must be specified.");
  }
  {
    // Create or empty the file first, so that a failed write never leaves older contents behind.
    std::ofstream create(fileName, std::ios::out | std::ios::trunc);
  }
  if (os.is_open())
  {
    os.close();
  }
  os.open(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
  if (os.fail())
  {
    Refuse(kRefusalPrefix + std::string("Could not open file for writing: ") + fileName);
  }
  return true;
}

std::size_t
TensorVTKImageIO::PointDataBytes()
{
  constexpr std::size_t limit = std::numeric_limits<std::size_t>::max();
  std::size_t           bytes = this->GetComponentSize();
  bytes = bytes == 0 ? 1 : bytes;
  const std::size_t factors[] = { this->GetNumberOfComponents(),
                                  this->GetDimensions(0),
                                  this->GetDimensions(1),
                                  this->GetNumberOfDimensions() > 2 ? this->GetDimensions(2) : 1 };
  for (std::size_t f : factors)
  {
    if (f != 0 && bytes > limit / f)
    {
      Refuse(kRefusalPrefix + "The image size in " + std::string(this->GetFileName()) + " overflows the address space");
    }
    bytes *= f;
  }
  return bytes;
}

namespace
{
// One point-data attribute as its header line describes it.
struct Attribute
{
  IOComponentEnum type = IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  unsigned int    components = 0;
  bool            tensors = false;
  std::streampos  data;
};

// Reads the header of a legacy structured-points file line by line into the reader's description.
// Its refusals are the reader's exceptions.
class HeaderScanner
{
public:
  HeaderScanner(TensorVTKImageIO & io, std::ifstream & is)
      : m_IO(io)
      , m_Stream(is)
  {}

  // Version, title, file type, data set and DIMENSIONS; spacing 1 and origin 0 on every axis.
  void
  ReadPreamble();
  // SPACING and ORIGIN lines up to the first attribute, which it returns; the file's spacing and
  // origin along all three axes, also the third of a single-slice file.
  Attribute
  ReadGeometryToFirstAttribute(std::vector<double> & fileSpacing, std::vector<double> & fileOrigin);
  // The TENSORS attribute after `first`, when the file has one further on; else `first`.
  Attribute
  FindTensors(const Attribute & first);

private:
  // " in <file>: <the current line>"
  std::string
  InLine() const
  {
    return std::string(" in ") + m_IO.GetFileName() + ": " + Quoted(m_Line);
  }
  void
  NextLine(const char * missing);
  void
  ReadTriple(std::size_t at, const char * what, float values[3]) const;
  IOComponentEnum
  TypeOf(const std::string & word) const;
  // The number of values a point, word `index` of the point data line `text` (1 when absent).
  void
  ReadCount(const std::string & text, std::size_t index, long long & n) const;
  unsigned int
  CheckComponents(long long n) const;
  // The attribute the current line starts, if any: SCALARS (with its LOOKUP_TABLE line),
  // COLOR_SCALARS or TENSORS.
  bool
  AttributeOf(Attribute & attribute);
  std::size_t
  Points() const;
  // True when the DIMENSIONS line in m_Line gives the grid of the first again: VTK's reader takes the
  // last such line, this reader the first, and the same grid reads alike.
  bool
  SameDimensionsAgain() const
  {
    std::vector<long long> again;
    return VTKHeaderNumbersFault(m_IO.GetFileName(), m_Line, 3, kVTKDimensionsMeaning, again).empty() &&
           again == m_Dimensions;
  }
  // Steps over the values of an attribute; false when the file ends first.
  bool
  SkipValues(IOComponentEnum type, std::size_t values);
  // Steps over a FIELD block's arrays; false when the file ends first.
  bool
  SkipFieldArrays(long long arrays);
  // Passes over the field data that the FIELD line in m_Line begins, array by array with the METADATA
  // VTK's writer puts after an array, to the line after them; refuses what it cannot pass over.
  void
  PassFieldData();
  // The next line that holds more than blanks, in m_Line; false at the end of the file.
  bool
  NextFilledLine();

  TensorVTKImageIO &     m_IO;
  std::ifstream &        m_Stream;
  std::string            m_Line;
  std::vector<long long> m_Dimensions; // as the DIMENSIONS line gives them
  bool                   m_Binary = false;
};

void
HeaderScanner::NextLine(const char * missing)
{
  switch (ReadHeaderLine(m_Stream, m_Line))
  {
    case LineResult::Ok:
      return;
    case LineResult::End:
      Refuse(kRefusalPrefix + std::string("Unexpected end of file in the header of ") + m_IO.GetFileName() + ": " +
             missing);
    case LineResult::TooLong:
    {
      std::ostringstream text;
      text << "Header line longer than " << kMaxTextHeaderLine << " characters in " << m_IO.GetFileName();
      Refuse(kRefusalPrefix + text.str());
    }
  }
}

void
HeaderScanner::ReadPreamble()
{
  NextLine("no version line");
  NextLine("no title line");
  NextLine("no file type line");
  if (HasKeyword(m_Line, "ASCII", "ascii"))
  {
    m_IO.SetFileTypeToASCII();
  }
  else if (HasKeyword(m_Line, "BINARY", "binary"))
  {
    m_IO.SetFileTypeToBinary();
  }
  else
  {
    Refuse(kRefusalPrefix + std::string("Unrecognized type: the third line of ") + m_IO.GetFileName() +
           " says neither ASCII nor BINARY (" + Quoted(m_Line) + ")");
  }
  m_Binary = m_IO.GetFileType() == IOFileEnum::Binary;

  NextLine("no data set line");
  if (!HasKeyword(m_Line, "STRUCTURED_POINTS", "structured_points"))
  {
    Refuse(kRefusalPrefix + std::string("Not structured points, can't read: the fourth line of ") + m_IO.GetFileName() +
           " names no STRUCTURED_POINTS data set (" + Quoted(m_Line) + ")");
  }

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
  const bool                     field = !first.empty() && (first.front() == "FIELD" || first.front() == "field");
  if (field)
  {
    PassFieldData();
    if (!NextFilledLine())
    {
      Refuse(kRefusalPrefix + std::string("Unexpected end of file in the header of ") + m_IO.GetFileName() +
             ": no DIMENSIONS line after the field data");
    }
  }
  const std::size_t dimAt = FindKeyword(m_Line, "DIMENSIONS", "dimensions");
  if (dimAt == std::string::npos)
  {
    Refuse(kRefusalPrefix + std::string("No dimensions defined: ") +
           (field ? "the line after the field data of " : "the fifth line of ") + m_IO.GetFileName() +
           " is no DIMENSIONS line (" + Quoted(m_Line) + ")");
  }
  const std::string fault =
    VTKHeaderNumbersFault(m_IO.GetFileName(), m_Line.substr(dimAt), 3, kVTKDimensionsMeaning, m_Dimensions);
  if (!fault.empty())
  {
    Refuse(kRefusalPrefix + fault);
  }
  const std::vector<long long> & dims = m_Dimensions;
  if (dims[0] < 1 || dims[1] < 1 || dims[2] < 0 || dims[0] > std::numeric_limits<unsigned int>::max() ||
      dims[1] > std::numeric_limits<unsigned int>::max() || dims[2] > std::numeric_limits<unsigned int>::max())
  {
    Refuse(kRefusalPrefix + "DIMENSIONS out of range (each from 1, the third from 0)" + InLine());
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
HeaderScanner::ReadTriple(std::size_t at, const char * what, float values[3]) const
{
  std::vector<double> numbers;
  const std::string   fault =
    VTKHeaderNumbersFault(m_IO.GetFileName(),
                          m_Line.substr(at),
                          3,
                          std::string(what) == "SPACING" ? kVTKSpacingMeaning : kVTKOriginMeaning,
                          numbers);
  if (!fault.empty())
  {
    Refuse(kRefusalPrefix + fault);
  }
  for (int i = 0; i < 3; ++i)
  {
    // Single precision, as the format's readers have always kept them.
    values[i] = static_cast<float>(numbers[i]);
    if (!std::isfinite(values[i]))
    {
      Refuse(kRefusalPrefix + std::string(what) + " needs finite numbers" + InLine());
    }
  }
}

IOComponentEnum
HeaderScanner::TypeOf(const std::string & word) const
{
  IOComponentEnum type = IOComponentEnum::UNKNOWNCOMPONENTTYPE;
  if (!ComponentTypeFromWord(word, type))
  {
    Refuse(kRefusalPrefix +
           (word.empty() ? std::string("Unrecognized type: no type word") : "Unrecognized type " + Quoted(word)) +
           InLine());
  }
  return type;
}

void
HeaderScanner::ReadCount(const std::string & text, std::size_t index, long long & n) const
{
  const std::string fault = VTKComponentCountFault(m_IO.GetFileName(), text, index, n);
  if (!fault.empty())
  {
    Refuse(kRefusalPrefix + fault);
  }
}

unsigned int
HeaderScanner::CheckComponents(long long n) const
{
  if (n < 1 || n > 1024)
  {
    Refuse(kRefusalPrefix + "Invalid number of components (1 to 1024)" + InLine());
  }
  return static_cast<unsigned int>(n);
}

bool
HeaderScanner::AttributeOf(Attribute & attribute)
{
  std::size_t at;
  if ((at = FindKeyword(m_Line, "COLOR_SCALARS", "color_scalars")) != std::string::npos)
  {
    long long n = 1;
    ReadCount(m_Line.substr(at), 2, n);
    attribute.components = CheckComponents(n);
    attribute.type = m_Binary ? IOComponentEnum::UCHAR : IOComponentEnum::FLOAT;
  }
  else if ((at = FindKeyword(m_Line, "SCALARS", "scalars")) != std::string::npos)
  {
    std::istringstream parse(m_Line.substr(at));
    std::string        keyword, name, type;
    long long          n = 1;
    parse >> keyword >> name >> type;
    attribute.type = TypeOf(type);
    ReadCount(m_Line.substr(at), 3, n);
    attribute.components = CheckComponents(n);
    NextLine("no LOOKUP_TABLE line after SCALARS");
  }
  else if ((at = FindKeyword(m_Line, "TENSORS", "tensors")) != std::string::npos)
  {
    std::istringstream parse(m_Line.substr(at));
    std::string        keyword, name, type;
    parse >> keyword >> name >> type;
    attribute.type = TypeOf(type);
    attribute.components = 9;
    attribute.tensors = true;
  }
  else
  {
    return false;
  }
  attribute.data = m_Stream.tellg();
  return true;
}

std::size_t
HeaderScanner::Points() const
{
  std::size_t n = 1;
  for (unsigned int i = 0; i < m_IO.GetNumberOfDimensions(); ++i)
  {
    n *= m_IO.GetDimensions(i);
  }
  return n;
}

bool
HeaderScanner::SkipValues(IOComponentEnum type, std::size_t values)
{
  if (m_Binary)
  {
    m_Stream.seekg(static_cast<std::streamoff>(values * ComponentSize(type)), std::ios::cur);
    return bool(m_Stream);
  }
  std::string token;
  for (std::size_t i = 0; i < values; ++i)
  {
    if (!(m_Stream >> token))
    {
      return false;
    }
  }
  return true;
}

Attribute
HeaderScanner::ReadGeometryToFirstAttribute(std::vector<double> & fileSpacing, std::vector<double> & fileOrigin)
{
  const unsigned int dimension = m_IO.GetNumberOfDimensions();
  Attribute          chosen;
  for (;;)
  {
    NextLine("no point data (COLOR_SCALARS, SCALARS or TENSORS) before the end of the file");
    std::size_t at;
    if ((at = FindKeyword(m_Line, "SPACING", "spacing")) != std::string::npos)
    {
      float values[3];
      ReadTriple(at, "SPACING", values);
      for (unsigned int i = 0; i < 3; ++i)
      {
        if (values[i] == 0)
        {
          Refuse(kRefusalPrefix + "SPACING needs numbers other than 0 (voxels would lie on one another)" + InLine());
        }
        fileSpacing[i] = values[i];
      }
      for (unsigned int i = 0; i < dimension; ++i)
      {
        m_IO.SetSpacing(i, values[i]);
      }
    }
    else if ((at = FindKeyword(m_Line, "ORIGIN", "origin")) != std::string::npos)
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
      Refuse(kRefusalPrefix +
             VTKRepeatedFieldFault(m_IO.GetFileName(), "DIMENSIONS", m_Dimensions, m_Line, "a grid has one size"));
    }
    else if ((at = FindKeyword(m_Line, "POINT_DATA", "point_data")) != std::string::npos)
    {
      // More points than the grid has would be dropped, fewer read from whatever follows them.
      std::size_t points = 1;
      bool        fits = true;
      for (unsigned int i = 0; i < dimension; ++i)
      {
        fits = fits && !__builtin_mul_overflow(points, m_IO.GetDimensions(i), &points);
      }
      if (!fits)
      {
        Refuse(kRefusalPrefix + std::string("The image size in ") + m_IO.GetFileName() +
               " overflows the address space");
      }
      std::vector<long long> pointData;
      std::string            fault =
        VTKHeaderNumbersFault(m_IO.GetFileName(), m_Line.substr(at), 1, kVTKPointDataMeaning, pointData);
      if (fault.empty())
      {
        fault = VTKPointCountFault(m_IO.GetFileName(), m_Dimensions, pointData);
      }
      if (!fault.empty())
      {
        Refuse(kRefusalPrefix + fault);
      }
    }
  }
}

bool
HeaderScanner::SkipFieldArrays(long long arrays)
{
  bool more = true;
  for (long long k = 0; more && k < arrays; ++k)
  {
    m_Stream.clear();
    do
    {
      more = ReadHeaderLine(m_Stream, m_Line) == LineResult::Ok;
    } while (more && m_Line.find_first_not_of(" \t\r") == std::string::npos);
    std::istringstream array(m_Line);
    std::string        arrayName, type;
    long long          components = 0, tuples = 0;
    IOComponentEnum    t = IOComponentEnum::UNKNOWNCOMPONENTTYPE;
    more = more && bool(array >> arrayName >> components >> tuples >> type) && components > 0 && tuples >= 0 &&
           ComponentTypeFromWord(type, t) &&
           SkipValues(t, static_cast<std::size_t>(components) * static_cast<std::size_t>(tuples));
  }
  return more;
}

bool
HeaderScanner::NextFilledLine()
{
  do
  {
    m_Stream.clear();
    if (ReadHeaderLine(m_Stream, m_Line) != LineResult::Ok)
    {
      return false;
    }
  } while (m_Line.find_first_not_of(" \t\r") == std::string::npos);
  return true;
}

namespace
{
// The bytes a value of a field array takes in a binary file, by the type word VTK's writer gives it
// (ids are written as 32-bit integers); 0 for values of no fixed size (bits, strings, variants) or a word
// VTK does not write.
std::size_t
FieldValueBytes(std::string word)
{
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char *, std::size_t> sizes[] = {
    { "unsigned_char", 1 },  { "char", 1 },          { "signed_char", 1 },  { "short", 2 },
    { "unsigned_short", 2 }, { "int", 4 },           { "unsigned_int", 4 }, { "float", 4 },
    { "long", 8 },           { "unsigned_long", 8 }, { "double", 8 },       { "vtkidtype", 4 },
    { "vtktypeint64", 8 },   { "vtktypeuint64", 8 }
  };
  for (const auto & [name, bytes] : sizes)
  {
    if (word == name)
    {
      return bytes;
    }
  }
  return 0;
}
} // namespace

void
HeaderScanner::PassFieldData()
{
  const std::string fieldLine = m_Line;
  const std::string of = std::string("The field data of ") + m_IO.GetFileName();
  const auto        refuse = [&](const std::string & why) {
    Refuse(kRefusalPrefix + of + " (" + Quoted(fieldLine) + ") " + why);
  };
  const std::vector<std::string> words = VTKHeaderWords(fieldLine);
  long long                      arrays = 0;
  std::string                    fault;
  if (words.size() != 3 || !VTKHeaderNumber(words[2], arrays, fault) || arrays < 0)
  {
    refuse("give no number of arrays after their name");
  }
  std::streamoff size = 0;
  {
    const std::streampos here = m_Stream.tellg();
    m_Stream.seekg(0, std::ios::end);
    size = m_Stream.tellg();
    m_Stream.seekg(here);
  }
  for (long long k = 0; k < arrays; ++k)
  {
    if (!NextFilledLine())
    {
      refuse("end before their array " + std::to_string(k + 1) + " of " + std::to_string(arrays));
    }
    const std::vector<std::string> array = VTKHeaderWords(m_Line);
    if (array.size() == 1 && array.front() == "NULL_ARRAY")
    {
      continue;
    }
    long long components = 0, tuples = 0;
    if (array.size() != 4 || !VTKHeaderNumber(array[1], components, fault) ||
        !VTKHeaderNumber(array[2], tuples, fault) || components < 1 || tuples < 0)
    {
      refuse("hold " + Quoted(m_Line) + " where an array is declared (\"name components tuples type\")");
    }
    const std::size_t bytes = FieldValueBytes(array[3]);
    if (bytes == 0)
    {
      refuse("hold the array " + Quoted(array[0]) + " of " + Quoted(array[3]) +
             " values, which this reader cannot pass over to the grid");
    }
    std::size_t          values = 0, total = 0;
    const std::streamoff left = size - static_cast<std::streamoff>(m_Stream.tellg());
    // A value takes at least one character in an ASCII file.
    if (__builtin_mul_overflow(static_cast<std::size_t>(components), static_cast<std::size_t>(tuples), &values) ||
        __builtin_mul_overflow(values, m_Binary ? bytes : 1, &total) || left < 0 ||
        static_cast<std::uintmax_t>(left) < total ||
        !SkipValues(m_Binary ? IOComponentEnum::UCHAR : IOComponentEnum::FLOAT, m_Binary ? total : values))
    {
      refuse("end inside the values of their array " + Quoted(array[0]));
    }
    // VTK's writer may follow an array with its METADATA (component names, information), which end at an
    // empty line.
    const std::streampos after = m_Stream.tellg();
    if (NextFilledLine() && VTKHeaderWords(m_Line).front() == "METADATA")
    {
      do
      {
        m_Stream.clear();
        if (ReadHeaderLine(m_Stream, m_Line) != LineResult::Ok)
        {
          refuse("end inside the METADATA of their array " + Quoted(array[0]));
        }
      } while (m_Line.find_first_not_of(" \t\r") != std::string::npos);
    }
    else
    {
      m_Stream.clear();
      m_Stream.seekg(after);
    }
  }
}

Attribute
HeaderScanner::FindTensors(const Attribute & first)
{
  Attribute chosen = first;
  Attribute next = first;
  bool      more = SkipValues(next.type, Points() * next.components);
  while (more)
  {
    m_Stream.clear();
    if (ReadHeaderLine(m_Stream, m_Line) != LineResult::Ok)
    {
      break;
    }
    if (m_Line.find_first_not_of(" \t\r") == std::string::npos)
    {
      continue; // the line feed after binary data, or an empty line
    }
    if (AttributeOf(next))
    {
      if (next.tensors)
      {
        chosen = next;
        break;
      }
      more = SkipValues(next.type, Points() * next.components);
      continue;
    }
    std::size_t at;
    if ((at = FindKeyword(m_Line, "VECTORS", "vectors")) != std::string::npos ||
        (at = FindKeyword(m_Line, "NORMALS", "normals")) != std::string::npos)
    {
      std::istringstream parse(m_Line.substr(at));
      std::string        keyword, name, type;
      parse >> keyword >> name >> type;
      IOComponentEnum t = IOComponentEnum::UNKNOWNCOMPONENTTYPE;
      more = ComponentTypeFromWord(type, t) && SkipValues(t, Points() * 3);
      continue;
    }
    if ((at = FindKeyword(m_Line, "FIELD", "field")) != std::string::npos)
    {
      std::istringstream parse(m_Line.substr(at));
      std::string        keyword, name;
      long long          arrays = 0;
      parse >> keyword >> name >> arrays;
      more = SkipFieldArrays(arrays);
      continue;
    }
    break; // anything else (cell data, a lookup table, metadata) ends the search
  }
  return chosen;
}
} // namespace

void
TensorVTKImageIO::InternalReadImageInformation(std::ifstream & is)
{
  this->OpenVTKFileForReading(is, this->GetFileName());

  HeaderScanner header(*this, is);
  header.ReadPreamble();
  std::vector<double> fileSpacing{ 1.0, 1.0, 1.0 };
  std::vector<double> fileOrigin{ 0.0, 0.0, 0.0 };
  Attribute           chosen = header.ReadGeometryToFirstAttribute(fileSpacing, fileOrigin);
  // Other tools write a tensor volume's TENSORS after other point data (a SCALARS array, say): the
  // tensors are read wherever they stand; a file without them, or a read that wants no tensors, gives
  // its first attribute.
  if (m_ReadTensors && !chosen.tensors)
  {
    chosen = header.FindTensors(chosen);
  }
  MetaDataDictionary & dictionary = this->GetMetaDataDictionary();
  EncapsulateMetaData<std::vector<double>>(dictionary, KelvixFileSpacingKey, fileSpacing);
  EncapsulateMetaData<std::vector<double>>(dictionary, KelvixFileOriginKey, fileOrigin);
  is.clear();
  is.seekg(chosen.data);
  this->SetComponentType(chosen.type);
  this->SetNumberOfComponents(chosen.components);
  this->SetPixelType(chosen.components == 1 ? IOPixelEnum::SCALAR : IOPixelEnum::VECTOR);

  // Check the point data against what is left of the file before anyone allocates for it.
  const bool           binary = this->GetFileType() == IOFileEnum::Binary;
  const std::size_t    bytes = this->PointDataBytes();
  const std::streampos dataStart = is.tellg();
  is.seekg(0, std::ios::end);
  const std::streamoff remaining = is.tellg() - dataStart;
  is.seekg(dataStart);
  const std::size_t values = bytes / this->GetComponentSize();
  // An ASCII value takes at least one character.
  const std::size_t needed = binary ? bytes : values;
  if (remaining < 0 || static_cast<unsigned long long>(remaining) < needed)
  {
    std::ostringstream text;
    text << "The point data of " << this->GetFileName() << " is shorter than its DIMENSIONS call for ("
         << (binary ? "bytes" : "values") << " needed: " << needed << ", bytes left in the file: " << remaining << ")";
    Refuse(kRefusalPrefix + text.str());
  }
}

void
TensorVTKImageIO::ReadImageInformation()
{
  std::ifstream is;
  this->InternalReadImageInformation(is);
}

void
TensorVTKImageIO::Read(void * buffer)
{
  std::ifstream is;
  this->InternalReadImageInformation(is);
  const std::size_t bytes = this->PointDataBytes();
  const std::size_t values = bytes / this->GetComponentSize();
  if (this->GetFileType() == IOFileEnum::Binary)
  {
    is.read(static_cast<char *>(buffer), static_cast<std::streamsize>(bytes));
    if (static_cast<std::size_t>(is.gcount()) != bytes)
    {
      Refuse(kRefusalPrefix + "The point data of " + std::string(this->GetFileName()) + " ended early");
    }
    SwapBigEndian(buffer, this->GetComponentSize(), values);
  }
  else
  {
    this->ReadBufferAsASCII(is, buffer, this->GetComponentType(), values);
    if (is.fail())
    {
      Refuse(kRefusalPrefix + "The ASCII point data of " + std::string(this->GetFileName()) +
             " ended early or holds a non-number");
    }
  }
}

void
TensorVTKImageIO::Write(const void * buffer)
{
  std::ofstream os;
  this->OpenVTKFileForWriting(os, this->GetFileName());
  const unsigned int dimension = this->GetNumberOfDimensions();
  if (dimension != 2 && dimension != 3)
  {
    Refuse(kRefusalPrefix + "VTK Writer can only write 2 or 3-dimensional images: " + std::string(this->GetFileName()) +
           " would have " + std::to_string(dimension));
  }

  os << "# vtk DataFile Version 3.0\n";
  os << "VTK File Generated by Insight Segmentation and Registration Toolkit (ITK)\n";
  os << (this->GetFileType() == IOFileEnum::Binary ? "BINARY" : "ASCII") << "\n";
  os << "DATASET STRUCTURED_POINTS\n";
  const std::ios::fmtflags flags = os.flags();
  const std::streamsize    precision = os.precision();
  os << std::scientific << std::setprecision(16);
  if (dimension == 3)
  {
    os << "DIMENSIONS " << this->GetDimensions(0) << " " << this->GetDimensions(1) << " " << this->GetDimensions(2)
       << "\n";
    os << "SPACING " << this->GetSpacing(0) << " " << this->GetSpacing(1) << " " << this->GetSpacing(2) << "\n";
    os << "ORIGIN " << this->GetOrigin(0) << " " << this->GetOrigin(1) << " " << this->GetOrigin(2) << "\n";
  }
  else
  {
    os << "DIMENSIONS " << this->GetDimensions(0) << " " << this->GetDimensions(1) << " 1\n";
    os << "SPACING " << this->GetSpacing(0) << " " << this->GetSpacing(1) << " 1.0\n";
    os << "ORIGIN " << this->GetOrigin(0) << " " << this->GetOrigin(1) << " 0.0\n";
  }
  os.flags(flags);
  os.precision(precision);
  os << "POINT_DATA " << this->GetImageSizeInPixels() << "\n";
  os << "SCALARS scalars " << ImageIOBase::GetComponentTypeAsString(this->GetComponentType()) << " "
     << this->GetNumberOfComponents() << "\n";
  os << "LOOKUP_TABLE default\n";

  const std::size_t bytes = this->GetImageSizeInBytes();
  const std::size_t values = this->GetImageSizeInComponents();
  if (this->GetFileType() == IOFileEnum::Binary)
  {
    const unsigned int componentSize = this->GetComponentSize();
    if (componentSize == 1)
    {
      os.write(static_cast<const char *>(buffer), static_cast<std::streamsize>(bytes));
    }
    else
    {
      // Swap a copy: the caller's image stays in host order.
      const std::unique_ptr<char[]> swapped(new char[bytes]);
      std::memcpy(swapped.get(), buffer, bytes);
      SwapBigEndian(swapped.get(), componentSize, values);
      os.write(swapped.get(), static_cast<std::streamsize>(bytes));
    }
  }
  else
  {
    this->WriteBufferAsASCII(os, buffer, this->GetComponentType(), values);
  }
  os.flush();
  if (!os.good())
  {
    Refuse(kRefusalPrefix + "Could not write the point data to " + std::string(this->GetFileName()));
  }
}

TensorVTKImageIOFactory::TensorVTKImageIOFactory()
{
  this->RegisterOverride(
    "itkImageIOBase", "itkTensorVTKImageIO", "VTK Image IO", true, CreateObjectFunction<TensorVTKImageIO>::New());
}

const char *
TensorVTKImageIOFactory::GetITKSourceVersion() const
{
  return ITK_SOURCE_VERSION;
}

const char *
TensorVTKImageIOFactory::GetDescription() const
{
  return "VTK ImageIO Factory, allows the loading of VTK images into ITK";
}

} // namespace itk
