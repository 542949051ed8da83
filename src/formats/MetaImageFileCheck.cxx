#include "formats/itkMetaImageFileCheck.h"
#include "formats/itkKelvixDataFile.h"

#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkKelvixTextLine.h"

#include <metaTypes.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace itk
{
namespace
{
namespace fs = std::filesystem;

// MetaIO reads a key into 500 characters and a value with getline into 500, the end included.
constexpr std::size_t kLongestLine = 499;
// MetaIO's arrays by axis hold ten axes; its SequenceID four numbers.
constexpr long long   kMostAxes = 10;
constexpr std::size_t kMostSequenceNumbers = 4;
// Keys, and the values of Comment, ObjectType, ObjectSubType, Name and AcquisitionDate, are copied
// into char[255].
constexpr std::size_t kLongestFixedText = 254;
// The words of a LIST or file-series value are copied into char[80].
constexpr std::size_t kLongestWord = 79;
constexpr long long   kMostInt = std::numeric_limits<int>::max();
constexpr long long   kLeastInt = std::numeric_limits<int>::min();
// Voxel data beyond this many bytes cannot be addressed by a stream offset, and a whole number of
// bytes is read exactly from a double only up to 2^53.
constexpr std::uintmax_t kMostBytes = std::uintmax_t{ 1 } << 53;

bool
Multiply(std::uintmax_t & value, std::uintmax_t factor)
{
  return !__builtin_mul_overflow(value, factor, &value);
}

bool
IsWhole(double value)
{
  return std::isfinite(value) && value == std::floor(value);
}

// The words of a value as MetaIO splits them (at blanks only).
std::vector<std::string>
Words(const std::string & value)
{
  std::vector<std::string> words;
  std::istringstream       split(value);
  std::string              word;
  while (std::getline(split, word, ' '))
  {
    if (!word.empty())
    {
      words.push_back(word);
    }
  }
  return words;
}

enum class Kind
{
  NDims,
  Sizes,       // DimSize
  Spacings,    // ElementSpacing, ElementSize
  Coordinates, // Offset, Position, Origin, ImagePosition, CenterOfRotation
  Sequence,    // SequenceID
  Color,
  Matrix, // TransformMatrix, Rotation, Orientation
  Int,    // ID, ParentID, ElementNBits
  Real,   // ElementMin, ElementMax, the intensity function
  HeaderSize,
  Channels,
  CompressedDataSize,
  ElementType,
  FixedText,
  BinaryData,
  CompressedData,
  Other
};

Kind
KindOf(const std::string & key)
{
  static const std::pair<const char *, Kind> kinds[] = {
    { "NDims", Kind::NDims },
    { "DimSize", Kind::Sizes },
    { "ElementSpacing", Kind::Spacings },
    { "ElementSize", Kind::Spacings },
    { "Offset", Kind::Coordinates },
    { "Position", Kind::Coordinates },
    { "Origin", Kind::Coordinates },
    { "ImagePosition", Kind::Coordinates },
    { "CenterOfRotation", Kind::Coordinates },
    { "SequenceID", Kind::Sequence },
    { "Color", Kind::Color },
    { "TransformMatrix", Kind::Matrix },
    { "Rotation", Kind::Matrix },
    { "Orientation", Kind::Matrix },
    { "ID", Kind::Int },
    { "ParentID", Kind::Int },
    { "ElementNBits", Kind::Int },
    { "ElementMin", Kind::Real },
    { "ElementMax", Kind::Real },
    { "ElementToIntensityFunctionSlope", Kind::Real },
    { "ElementToIntensityFunctionOffset", Kind::Real },
    { "HeaderSize", Kind::HeaderSize },
    { "ElementNumberOfChannels", Kind::Channels },
    { "CompressedDataSize", Kind::CompressedDataSize },
    { "ElementType", Kind::ElementType },
    { "Comment", Kind::FixedText },
    { "ObjectType", Kind::FixedText },
    { "ObjectSubType", Kind::FixedText },
    { "Name", Kind::FixedText },
    { "AcquisitionDate", Kind::FixedText },
    { "BinaryData", Kind::BinaryData },
    { "CompressedData", Kind::CompressedData },
  };
  for (const auto & entry : kinds)
  {
    if (key == entry.first)
    {
      return entry.second;
    }
  }
  return Kind::Other;
}

// The header as MetaIO will have read it.
struct MetaHeader
{
  long long              axes = 0;
  std::vector<long long> sizes;
  int                    elementSize = 0; // bytes of one channel's value; 0 until ElementType
  long long              channels = 1;
  long long              headerSize = 0;
  std::uintmax_t         compressedDataSize = 0;
  bool                   binary = true;
  bool                   compressed = false;
  bool                   ended = false; // ElementDataFile was read
  std::string            dataFile;
  std::uintmax_t         dataStart = 0; // the first byte after the ElementDataFile line
};

class HeaderReader
{
public:
  explicit HeaderReader(const std::string & fileName)
      : m_FileName(fileName)
  {}

  MetaHeader
  Read();

private:
  std::string
  Header() const
  {
    return "The MetaImage header of " + m_FileName;
  }
  std::string
  Gives(const std::string & key, const std::string & value) const
  {
    return Header() + " gives " + key + " = " + PrintableExcerpt(value);
  }
  void
  Take(const std::string & key, const std::string & value);
  // The numbers of an array field; `count` of them.
  std::vector<double>
  Numbers(const std::string & key, const std::string & value, std::size_t count, const std::string & why) const;
  double
  Number(const std::string & key, const std::string & value) const;
  // The field's one number, a whole number from `least` to `most`; else refused with `why`.
  long long
  WholeNumber(const std::string & key, const std::string & value, double least, double most, const std::string & why)
    const;
  void
  NeedAxes(const std::string & key) const;
  void
  CheckMatrix(const std::string & key, const std::string & value, const std::vector<double> & m) const;

  const std::string & m_FileName;
  MetaHeader          m_Header;
};

std::vector<double>
HeaderReader::Numbers(const std::string & key,
                      const std::string & value,
                      std::size_t         count,
                      const std::string & why) const
{
  // Each word as the stream's own number extraction (MetaIO's) takes it, and nothing left over.
  std::vector<double> numbers;
  std::istringstream  words(value);
  std::string         word;
  while (words >> word)
  {
    std::istringstream one(word);
    double             number = 0;
    if (!(one >> number) || one.peek() != std::char_traits<char>::eof() || !std::isfinite(number))
    {
      Refuse(Gives(key, value) + ": \"" + PrintableExcerpt(word) + "\" is not a number");
    }
    numbers.push_back(number);
  }
  if (numbers.size() != count)
  {
    Refuse(Gives(key, value) + ": " + why);
  }
  return numbers;
}

double
HeaderReader::Number(const std::string & key, const std::string & value) const
{
  return Numbers(key, value, 1, "one number is wanted").front();
}

long long
HeaderReader::WholeNumber(const std::string & key,
                          const std::string & value,
                          double              least,
                          double              most,
                          const std::string & why) const
{
  const double n = Number(key, value);
  if (!IsWhole(n) || n < least || n > most)
  {
    Refuse(Gives(key, value) + ": " + why);
  }
  return static_cast<long long>(n);
}

void
HeaderReader::NeedAxes(const std::string & key) const
{
  if (m_Header.axes == 0)
  {
    Refuse(Header() + " gives " + key + " before NDims, which says how many numbers it holds");
  }
}

void
HeaderReader::CheckMatrix(const std::string & key, const std::string & value, const std::vector<double> & m) const
{
  // The toolkit refuses a direction whose determinant is 0; the workstation's volumes take the
  // first three axes of it.
  const auto          n = static_cast<std::size_t>(m_Header.axes);
  const std::size_t   k = std::min<std::size_t>(n, 3);
  std::vector<double> a(k * k);
  for (std::size_t r = 0; r < k; ++r)
  {
    for (std::size_t c = 0; c < k; ++c)
    {
      a[r * k + c] = m[r * n + c];
    }
  }
  double determinant = 1;
  for (std::size_t c = 0; c < k; ++c)
  {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < k; ++r)
    {
      if (std::abs(a[r * k + c]) > std::abs(a[pivot * k + c]))
      {
        pivot = r;
      }
    }
    if (a[pivot * k + c] == 0)
    {
      determinant = 0;
      break;
    }
    if (pivot != c)
    {
      for (std::size_t j = 0; j < k; ++j)
      {
        std::swap(a[c * k + j], a[pivot * k + j]);
      }
      determinant = -determinant;
    }
    determinant *= a[c * k + c];
    for (std::size_t r = c + 1; r < k; ++r)
    {
      const double f = a[r * k + c] / a[c * k + c];
      for (std::size_t j = c; j < k; ++j)
      {
        a[r * k + j] -= f * a[c * k + j];
      }
    }
  }
  if (determinant == 0 || !std::isfinite(determinant))
  {
    Refuse(Gives(key, value) + ": its axes are not independent (the matrix is singular)");
  }
}

void
HeaderReader::Take(const std::string & key, const std::string & value)
{
  const std::string axes = std::to_string(m_Header.axes);
  const std::string calls = "NDims = " + axes + " calls for " + axes + " numbers";
  switch (KindOf(key))
  {
    case Kind::NDims:
    {
      if (m_Header.axes != 0)
      {
        Refuse(Header() + " gives NDims twice");
      }
      m_Header.axes = WholeNumber(key, value, 1, kMostAxes, "a MetaImage volume has 1 to 10 axes");
      break;
    }
    case Kind::Sizes:
    {
      NeedAxes(key);
      m_Header.sizes.clear();
      for (const double size : Numbers(key, value, m_Header.axes, calls))
      {
        if (!IsWhole(size) || size < 1 || size > kMostInt)
        {
          Refuse(Gives(key, value) + ": each size is a whole number of voxels from 1 to 2147483647");
        }
        m_Header.sizes.push_back(static_cast<long long>(size));
      }
      break;
    }
    case Kind::Spacings:
      NeedAxes(key);
      for (const double spacing : Numbers(key, value, m_Header.axes, calls))
      {
        if (spacing == 0)
        {
          Refuse(Gives(key, value) + ": a spacing of 0 would put voxels on one another");
        }
      }
      break;
    case Kind::Coordinates:
      NeedAxes(key);
      Numbers(key, value, m_Header.axes, calls);
      break;
    case Kind::Sequence:
      NeedAxes(key);
      if (static_cast<std::size_t>(m_Header.axes) > kMostSequenceNumbers)
      {
        Refuse(Gives(key, value) + ": MetaImage keeps a SequenceID of at most 4 numbers, and NDims = " + axes +
               " calls for " + axes);
      }
      Numbers(key, value, m_Header.axes, calls);
      break;
    case Kind::Color:
      Numbers(key, value, 4, "a colour is 4 numbers (red, green, blue, opacity)");
      break;
    case Kind::Matrix:
    {
      NeedAxes(key);
      const auto n = static_cast<std::size_t>(m_Header.axes);
      CheckMatrix(
        key,
        value,
        Numbers(key,
                value,
                n * n,
                "NDims = " + axes + " calls for " + std::to_string(n * n) + " numbers (" + axes + " x " + axes + ")"));
      break;
    }
    case Kind::Int:
    {
      const double n = Number(key, value);
      if (n < kLeastInt || n > kMostInt)
      {
        Refuse(Gives(key, value) + ": it is a whole number within 2147483647 of 0");
      }
      break;
    }
    case Kind::Real:
      Number(key, value);
      break;
    case Kind::HeaderSize:
      m_Header.headerSize =
        WholeNumber(key,
                    value,
                    -1,
                    kMostInt,
                    "it is the number of bytes before the voxel data, or -1 for voxel data that end the file");
      break;
    case Kind::Channels:
      m_Header.channels = WholeNumber(key, value, 1, kMostInt, "a voxel has a whole number of channels, 1 or more");
      break;
    case Kind::CompressedDataSize:
      m_Header.compressedDataSize =
        static_cast<std::uintmax_t>(WholeNumber(key,
                                                value,
                                                0,
                                                static_cast<double>(kMostBytes),
                                                "it is the whole number of bytes the compressed voxel data take"));
      break;
    case Kind::ElementType:
    {
      // Voxel types: the scalar types from MET_ASCII_CHAR to MET_DOUBLE and their _ARRAY forms.
      m_Header.elementSize = 0;
      for (std::size_t t = MET_ASCII_CHAR; t <= MET_DOUBLE_ARRAY; ++t)
      {
        if (t != MET_STRING && value == MET_ValueTypeName[t])
        {
          m_Header.elementSize = MET_ValueTypeSize[t];
        }
      }
      if (m_Header.elementSize == 0)
      {
        Refuse(Gives(key, value) +
               ": not a voxel type (MET_CHAR, MET_UCHAR, MET_SHORT, MET_USHORT, MET_INT, MET_UINT, MET_LONG, "
               "MET_ULONG, MET_LONG_LONG, MET_ULONG_LONG, MET_FLOAT, MET_DOUBLE, or one of these with _ARRAY)");
      }
      break;
    }
    case Kind::FixedText:
      if (value.size() > kLongestFixedText)
      {
        Refuse(Gives(key, value) + ": " + std::to_string(value.size()) +
               " characters, where MetaImage keeps at most 254");
      }
      break;
    case Kind::BinaryData:
      m_Header.binary = value[0] == 'T' || value[0] == 't' || value[0] == '1';
      break;
    case Kind::CompressedData:
      m_Header.compressed = value[0] == 'T' || value[0] == 't' || value[0] == '1';
      break;
    case Kind::Other:
      break;
  }
}

MetaHeader
HeaderReader::Read()
{
  std::ifstream in(m_FileName, std::ios::binary);
  std::string   line;
  bool          lineFeed = false;
  int           number = 0;
  while (!m_Header.ended)
  {
    const TextLineResult result = ReadTextLine(in, line, &lineFeed, kLongestLine);
    if (result == TextLineResult::End)
    {
      break;
    }
    ++number;
    const std::string where = " (line " + std::to_string(number) + ")";
    if (result == TextLineResult::TooLong)
    {
      Refuse(Header() + " has a line longer than the 499 characters MetaIO reads" + where);
    }
    m_Header.dataStart += line.size() + (lineFeed ? 1 : 0);
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos)
    {
      continue;
    }
    // MetaIO's key runs to the first '=' or ':'; its value starts after every '=', ':' and blank
    // that follow. Without a separator, or without a value, MetaIO would take the next line's.
    const std::size_t separator = line.find_first_of("=:", first);
    if (separator == std::string::npos || separator == first)
    {
      Refuse(Header() + " holds a line that is no \"key = value\" pair" + where + ": \"" + PrintableExcerpt(line) +
             "\"");
    }
    // MetaIO keeps keys and values as C strings: what follows a NUL byte is not seen.
    std::string key = line.substr(first, line.find_last_not_of(" \t", separator - 1) + 1 - first);
    key.erase(std::min(key.size(), key.find('\0')));
    if (key.size() > kLongestFixedText)
    {
      Refuse(Header() + " holds a key of " + std::to_string(key.size()) + " characters" + where +
             ", where MetaIO keeps at most 254");
    }
    const std::size_t start = line.find_first_not_of("=: \t\r\v\f", separator);
    std::string       value = start == std::string::npos ? std::string() : line.substr(start);
    value.erase(std::min(value.size(), value.find('\0')));
    value.erase(value.find_last_not_of(" \t\r\v\f") + 1);
    if (value.empty())
    {
      Refuse(Header() + " gives no value for " + PrintableExcerpt(key) + where);
    }
    if (key == "ElementDataFile")
    {
      m_Header.dataFile = value;
      m_Header.ended = true;
    }
    else
    {
      Take(key, value);
    }
  }
  for (const auto & [missing, absent] : { std::pair<const char *, bool>{ "NDims", m_Header.axes == 0 },
                                          { "DimSize", m_Header.sizes.empty() },
                                          { "ElementType", m_Header.elementSize == 0 },
                                          { "ElementDataFile", !m_Header.ended } })
  {
    if (absent)
    {
      Refuse(Header() + " has no " + missing + " line");
    }
  }
  return m_Header;
}

// ---- The voxel data, where MetaIO will look for them.

// One stream of voxel data: the header's own file after the header, the data file, or one file of a
// LIST or a numbered series.
struct Piece
{
  fs::path       file;
  std::uintmax_t start = 0;          // where the data begin when no HeaderSize moves them
  std::uintmax_t voxels = 0;         // voxels it holds
  bool           own = false;        // the header's own file (LOCAL)
  bool           oneOfMany = false;  // a file of a LIST or a series
  bool           compressed = false; // found under the data file's name with .gz or .Z
};

class DataMeasure
{
public:
  DataMeasure(const std::string & fileName, const MetaHeader & header)
      : m_FileName(fileName)
      , m_Header(header)
      , m_Folder(fs::path(fileName).parent_path())
  {}

  void
  Measure();

private:
  std::string
  Gives() const
  {
    return "The MetaImage header of " + m_FileName + " gives ElementDataFile = " + PrintableExcerpt(m_Header.dataFile);
  }
  fs::path
  Resolve(const std::string & name) const
  {
    const fs::path path(name);
    return path.is_absolute() ? path : m_Folder / path;
  }
  std::uintmax_t
  Voxels(std::size_t from, std::size_t to) const
  {
    std::uintmax_t voxels = 1;
    for (std::size_t axis = from; axis < to; ++axis)
    {
      voxels *= static_cast<std::uintmax_t>(m_Header.sizes[axis]); // bounded by the whole volume's count
    }
    return voxels;
  }
  void
  CheckWords(const std::vector<std::string> & words) const;
  long long
  FileNumber(const std::string & word) const;
  std::vector<Piece>
  List() const;
  std::vector<Piece>
  Series() const;
  void
  MeasurePiece(const Piece & piece) const;
  void
  MeasureCompressed(const Piece & piece, std::uintmax_t start, std::uintmax_t fileSize, std::uintmax_t bytes) const;
  void
  MeasureText(const Piece & piece, std::uintmax_t start, std::uintmax_t values) const;
  // "The voxel data of <file>", with the file of a LIST or series that holds them.
  std::string
  DataOf(const Piece & piece, const char * what = "voxel data") const
  {
    return std::string("The ") + what + " of " + m_FileName + (piece.oneOfMany ? " in " + piece.file.string() : "");
  }

  const std::string & m_FileName;
  const MetaHeader &  m_Header;
  fs::path            m_Folder;
};

void
DataMeasure::CheckWords(const std::vector<std::string> & words) const
{
  // MetaIO counts a word at every other blank of a run, and frees word pointers it never set when it
  // counts more words than it finds.
  std::size_t counted = 0;
  bool        blank = false;
  for (const char c : m_Header.dataFile)
  {
    counted += c == ' ' && !blank;
    blank = c == ' ' && !blank;
  }
  if (counted + 1 != words.size())
  {
    Refuse(Gives() + ": MetaIO splits it into words at single blanks only");
  }
  for (const std::string & word : words)
  {
    if (word.size() > kLongestWord)
    {
      Refuse(Gives() + ": MetaIO takes its words of at most 79 characters");
    }
  }
}

long long
DataMeasure::FileNumber(const std::string & word) const
{
  // MetaIO takes them with atof, as whole numbers.
  const double number = std::strtod(word.c_str(), nullptr);
  if (!std::isfinite(number) || number < kLeastInt || number > kMostInt)
  {
    Refuse(Gives() + ": \"" + PrintableExcerpt(word) + "\" is no file number (a whole number within 2147483647 of 0)");
  }
  return static_cast<long long>(number);
}

std::vector<Piece>
DataMeasure::List() const
{
  // "LIST" or "LIST <n>D": the names of the data files follow, one a line, each file holding the first
  // n axes (NDims - 1 when n is missing, 0 or more than NDims).
  const std::vector<std::string> words = Words(m_Header.dataFile);
  CheckWords(words);
  const auto axes = static_cast<std::size_t>(m_Header.axes);
  long long  fileAxes = words.size() > 1 ? FileNumber(words[1]) : m_Header.axes - 1;
  if (fileAxes == 0 || fileAxes > m_Header.axes)
  {
    fileAxes = m_Header.axes - 1;
  }
  if (fileAxes < 0)
  {
    Refuse(Gives() + ": the files of a LIST hold 1 to NDims axes each");
  }
  const std::uintmax_t files = Voxels(static_cast<std::size_t>(fileAxes), axes);
  if (files > static_cast<std::uintmax_t>(kMostInt))
  {
    Refuse(Gives() + ": it calls for " + std::to_string(files) + " data files, more than MetaIO counts");
  }
  std::vector<Piece> pieces;
  std::ifstream      in(m_FileName, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(m_Header.dataStart));
  std::string name;
  bool        lineFeed = false;
  while (pieces.size() < files && ReadTextLine(in, name, &lineFeed) == TextLineResult::Ok && lineFeed)
  {
    // MetaIO drops the last characters that are blanks or not printable, never the first.
    std::size_t end = name.size();
    while (end > 1 && (std::isspace(static_cast<unsigned char>(name[end - 1])) ||
                       !std::isprint(static_cast<unsigned char>(name[end - 1]))))
    {
      --end;
    }
    if (name.empty())
    {
      Refuse("The MetaImage header of " + m_FileName + " lists an empty data file name (its LIST line " +
             std::to_string(pieces.size() + 1) + ")");
    }
    pieces.push_back({ Resolve(name.substr(0, end)), 0, Voxels(0, static_cast<std::size_t>(fileAxes)), false, true });
  }
  if (pieces.size() < files)
  {
    Refuse("The MetaImage header of " + m_FileName + " lists " + std::to_string(pieces.size()) +
           " data files where its DimSize calls for " + std::to_string(files) + " (one name a line, each line ended)");
  }
  return pieces;
}

// The name of file `number` of a series: `pattern` holds one whole-number field (%d, %03d, %x...)
// and nothing else for printf but "%%".
std::string
SeriesName(const std::string & pattern, long long number)
{
  const int   value = static_cast<int>(number);
  const int   length = std::snprintf(nullptr, 0, pattern.c_str(), value);
  std::string name(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(name.data(), name.size() + 1, pattern.c_str(), value);
  return name;
}

bool
HasOneNumberField(const std::string & pattern)
{
  int fields = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i)
  {
    if (pattern[i] != '%')
    {
      continue;
    }
    if (++i < pattern.size() && pattern[i] == '%')
    {
      continue;
    }
    while (i < pattern.size() && std::string("-+ #0").find(pattern[i]) != std::string::npos)
    {
      ++i;
    }
    std::size_t digits = 0;
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i])))
    {
      ++i;
      ++digits;
    }
    if (i < pattern.size() && pattern[i] == '.')
    {
      ++i;
      while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i])))
      {
        ++i;
        ++digits;
      }
    }
    if (digits > 4 || i >= pattern.size() || std::string("diouxX").find(pattern[i]) == std::string::npos)
    {
      return false;
    }
    ++fields;
  }
  return fields == 1;
}

std::vector<Piece>
DataMeasure::Series() const
{
  // "<pattern> [first [last [step]]]": one file a slice of the last axis, numbered as MetaIO numbers
  // them (its defaults, and its step (last - first) / slices when only the last number is given).
  const std::vector<std::string> words = Words(m_Header.dataFile);
  CheckWords(words);
  const long long slices = m_Header.sizes.back();
  long long       first = 1;
  long long       last = slices;
  long long       step = 1;
  std::string     pattern = words.front();
  if (words.size() >= 2)
  {
    first = FileNumber(words[1]);
    last = first + slices - 1;
  }
  if (words.size() >= 3)
  {
    last = FileNumber(words[2]);
    step = (last - first) / slices;
  }
  if (words.size() >= 4)
  {
    step = FileNumber(words[3]);
  }
  if (words.size() >= 5)
  {
    // A name with blanks: the last three words are the numbers, in digits only.
    for (std::size_t w = words.size() - 3; w < words.size(); ++w)
    {
      if (words[w].find_first_not_of("0123456789") != std::string::npos)
      {
        Refuse(Gives() + ": its last three words are the first and last file numbers and the step, in digits");
      }
    }
    first = FileNumber(words[words.size() - 3]);
    last = FileNumber(words[words.size() - 2]);
    step = FileNumber(words[words.size() - 1]);
    for (std::size_t w = 1; w + 3 < words.size(); ++w)
    {
      pattern += " " + words[w];
    }
    if (pattern.size() > kLongestWord)
    {
      Refuse(Gives() + ": MetaIO takes a file name of at most 79 characters");
    }
  }
  if (!HasOneNumberField(pattern))
  {
    Refuse(Gives() + ": the files of a series are named with one whole-number field, such as %03d");
  }
  if (step <= 0)
  {
    Refuse(Gives() + ": the step between file numbers is " + std::to_string(step) + ", not 1 or more");
  }
  if (first + slices - 1 > kMostInt || last - first > kMostInt || last - first < kLeastInt)
  {
    Refuse(Gives() + ": its file numbers run past 2147483647");
  }
  if (1 + (last - first) / step > slices)
  {
    last = (slices - 1) * step + first;
  }
  if (last + step > kMostInt)
  {
    Refuse(Gives() + ": its file numbers run past 2147483647");
  }
  std::vector<Piece> pieces;
  const auto         axes = static_cast<std::size_t>(m_Header.axes);
  for (long long n = first; n <= last; n += step)
  {
    pieces.push_back({ Resolve(SeriesName(pattern, n)), 0, Voxels(0, axes - 1), false, true });
  }
  if (static_cast<long long>(pieces.size()) < slices)
  {
    Refuse("The MetaImage header of " + m_FileName + " names " + std::to_string(pieces.size()) + " data files (" +
           PrintableExcerpt(m_Header.dataFile) + ") for its " + std::to_string(slices) + " slices");
  }
  return pieces;
}

void
DataMeasure::MeasureCompressed(const Piece &  piece,
                               std::uintmax_t start,
                               std::uintmax_t fileSize,
                               std::uintmax_t bytes) const
{
  // Without CompressedDataSize MetaIO inflates the whole file from its first byte.
  std::uintmax_t length = m_Header.compressedDataSize;
  if (length == 0)
  {
    if (piece.own)
    {
      Refuse("The MetaImage header of " + m_FileName +
             " gives no CompressedDataSize: compressed voxel data after the header need their length");
    }
    start = 0;
    length = fileSize;
  }
  else if (start > fileSize || length > fileSize - start)
  {
    Refuse("The MetaImage header of " + m_FileName + " gives CompressedDataSize = " +
           std::to_string(m_Header.compressedDataSize) + ", but " + piece.file.string() + " holds " +
           std::to_string(start < fileSize ? fileSize - start : 0) + " bytes from where the compressed data begin");
  }
  const InflatedLength inflated = MeasureInflatedLength(piece.file.string(), start, length, bytes);
  const std::string    data = DataOf(piece, "compressed voxel data");
  switch (inflated.end)
  {
    case InflatedLength::End::Complete:
      if (inflated.bytes < bytes)
      {
        Refuse(DataOf(piece) + " are shorter than its header declares (its " + std::to_string(inflated.consumed) +
               " compressed bytes hold " + std::to_string(inflated.bytes) + " of the " + std::to_string(bytes) +
               " bytes declared)");
      }
      return;
    case InflatedLength::End::Longer:
      Refuse(DataOf(piece) + " are longer than its header declares (its compressed bytes hold more than the " +
             std::to_string(bytes) + " bytes declared)");
    case InflatedLength::End::Cut:
      Refuse(data + " are cut short: their stream breaks off after " + std::to_string(inflated.consumed) +
             " compressed bytes, holding " + std::to_string(inflated.bytes) + " of the " + std::to_string(bytes) +
             " bytes declared");
    case InflatedLength::End::Damaged:
    {
      const std::string & why = inflated.zlibMessage;
      Refuse(data + " are damaged: " +
             (why == "incorrect data check" || why == "incorrect length check"
                ? std::string("their checksum does not match what they hold")
              : why == "incorrect header check" || why == "unknown compression method"
                ? std::string("they are no zlib or gzip stream")
                : "zlib cannot inflate them" + (why.empty() ? std::string() : " (" + why + ")")));
    }
    case InflatedLength::End::Unopened:
      Refuse("Cannot open " + piece.file.string() + ", the data file of " + m_FileName);
  }
}

void
DataMeasure::MeasureText(const Piece & piece, std::uintmax_t start, std::uintmax_t values) const
{
  // MetaIO reads each value as a number and then skips one character.
  std::ifstream in(piece.file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start));
  std::uintmax_t found = 0;
  double         value = 0;
  while (found < values && in >> value)
  {
    ++found;
    in.get();
  }
  if (found < values)
  {
    Refuse(DataOf(piece) + " are shorter than its header declares (" + std::to_string(found) + " of " +
           std::to_string(values) + " values)");
  }
}

void
DataMeasure::MeasurePiece(const Piece & piece) const
{
  std::error_code error;
  const auto      status = fs::status(piece.file, error);
  if (!fs::exists(status))
  {
    Refuse("The data file " + piece.file.string() + " of " + m_FileName + " is missing");
  }
  // A folder would pass for data of its size; a pipe or a device would block or never end.
  if (const std::string kind = DataFileKindProblem(piece.file.string(), m_FileName); !kind.empty())
  {
    Refuse(kind);
  }
  const std::uintmax_t fileSize = fs::file_size(piece.file, error);
  const std::uintmax_t values = piece.voxels * static_cast<std::uintmax_t>(m_Header.channels);
  const std::uintmax_t bytes = values * static_cast<std::uintmax_t>(m_Header.elementSize);
  std::uintmax_t       start = piece.start;
  if (m_Header.headerSize > 0)
  {
    start = static_cast<std::uintmax_t>(m_Header.headerSize); // from the file's first byte, also after a header
  }
  else if (m_Header.headerSize == -1)
  {
    start = fileSize >= bytes ? fileSize - bytes : 0;
  }
  if (!m_Header.binary && !piece.compressed)
  {
    MeasureText(piece, start, values);
  }
  else if (m_Header.compressed || piece.compressed)
  {
    MeasureCompressed(piece, start, fileSize, bytes);
  }
  else
  {
    const std::uintmax_t available = fileSize > start ? fileSize - start : 0;
    if (available < bytes)
    {
      Refuse(DataOf(piece) + " are shorter than its header declares (" + std::to_string(available) + " of " +
             std::to_string(bytes) + " bytes)");
    }
  }
}

void
DataMeasure::Measure()
{
  const std::string & name = m_Header.dataFile;
  std::vector<Piece>  pieces;
  if (name == "LOCAL" || name == "Local" || name == "local")
  {
    pieces.push_back({ m_FileName, m_Header.dataStart, Voxels(0, m_Header.sizes.size()), true });
  }
  else if (name.compare(0, 4, "LIST") == 0)
  {
    pieces = List();
  }
  else if (name.find('%') != std::string::npos)
  {
    pieces = Series();
  }
  else
  {
    // MetaIO opens the name, else the name with .gz, else with .Z; the last two as compressed data.
    Piece piece{ Resolve(name), 0, Voxels(0, m_Header.sizes.size()) };
    for (const char * extension : { ".gz", ".Z" })
    {
      std::error_code error;
      const fs::path  other = piece.file.string() + extension;
      if (!fs::exists(piece.file, error) && !piece.compressed && fs::exists(other, error))
      {
        piece.file = other;
        piece.compressed = true;
      }
    }
    pieces.push_back(piece);
  }
  for (const Piece & piece : pieces)
  {
    MeasurePiece(piece);
  }
}

} // namespace

std::string
MetaImageFileFault(const std::string & fileName)
{
  std::error_code error;
  const auto      status = fs::status(fileName, error);
  if (!fs::exists(status))
  {
    return "File not found: " + fileName;
  }
  if (const std::string kind = NonRegularFileKind(fileName); !kind.empty())
  {
    return fileName + " is " + kind + ", not an image file";
  }
  try
  {
    const MetaHeader header = HeaderReader(fileName).Read();
    std::uintmax_t   bytes = static_cast<std::uintmax_t>(header.elementSize);
    bool             addressable = Multiply(bytes, static_cast<std::uintmax_t>(header.channels));
    for (const long long size : header.sizes)
    {
      addressable = addressable && Multiply(bytes, static_cast<std::uintmax_t>(size));
    }
    if (!addressable || bytes > kMostBytes)
    {
      return "The MetaImage header of " + fileName + " declares more voxel data than can be addressed";
    }
    DataMeasure(fileName, header).Measure();
  }
  catch (const ExceptionObject & refusal)
  {
    return refusal.GetDescription();
  }
  return std::string();
}

} // namespace itk
