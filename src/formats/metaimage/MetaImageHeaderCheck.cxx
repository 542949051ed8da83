// The MetaImage header as MetaIO will have read it: every field MetaIO would misread, overrun or
// crash on is refused.
#include "metaimage/MetaImageCheck.h"

#include "formats/itkKelvixRefusal.h"
#include "formats/itkKelvixTextLine.h"

#include <metaTypes.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace itk
{
namespace MetaImageCheck
{
namespace
{
// MetaIO reads a key into 500 characters and a value with getline into 500, the end included.
constexpr std::size_t kLongestLine = 499;
// MetaIO's arrays by axis hold ten axes; its SequenceID four numbers.
constexpr long long   kMostAxes = 10;
constexpr std::size_t kMostSequenceNumbers = 4;
// Keys, and the values of Comment, ObjectType, ObjectSubType, Name and AcquisitionDate, are copied
// into char[255].
constexpr std::size_t kLongestFixedText = 254;

// True only for finite values with no fractional part: 3.0 passes, while 3.5 and infinity fail.
bool
IsWhole(double value)
{
  return std::isfinite(value) && value == std::floor(value);
}

// Chooses how a key's value is checked. A key that KindOf does not list is Other and passes
// unchecked.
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
  // The match is exact and case-sensitive, so "ndims" or "DimSize " is Other.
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

// Reads the header line by line until ElementDataFile, checks each field against the limits above
// as it comes, and gathers in m_Header what the data check needs.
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
  bool
  TakeAxisField(Kind kind, const std::string & key, const std::string & value);
  void
  TakeValueField(Kind kind, const std::string & key, const std::string & value);
  int
  ElementSize(const std::string & key, const std::string & value) const;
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

  // This is a reference, so the string passed to the constructor must outlive the reader.
  const std::string & m_FileName;
  // Here axes == 0 means NDims has not been seen yet, and elementSize == 0 means ElementType has
  // not been seen yet.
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
  // Splits on whitespace and parses each word alone, so "1.5x" or "1,2" is refused rather than
  // partly read. For example, "1 2 3" with count 3 gives {1, 2, 3}, while "1 2" with count 3 is
  // refused with `why`.
  std::istringstream  words(value);
  std::string         word;
  while (words >> word)
  {
    std::istringstream one(word);
    double             number = 0;
    // peek() not at end of stream means characters followed the number within the word.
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
  // For example, HeaderSize has the range -1 to kMostInt: "-1" passes, but "-2" and "4.5" are
  // refused.
  if (!IsWhole(n) || n < least || n > most)
  {
    Refuse(Gives(key, value) + ": " + why);
  }
  // The cast is exact because n has been checked to be whole and within least..most.
  return static_cast<long long>(n);
}

void
HeaderReader::NeedAxes(const std::string & key) const
{
  // axes stays 0 until NDims is taken, so each array field must come after the NDims line.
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
  // Takes the top-left k × k block of the n × n matrix, which is stored row by row. For NDims = 4,
  // rows are read with stride 4 and k = 3; for NDims = 2, k = 2.
  const std::size_t   k = std::min<std::size_t>(n, 3);
  std::vector<double> a(k * k);
  for (std::size_t r = 0; r < k; ++r)
  {
    for (std::size_t c = 0; c < k; ++c)
    {
      a[r * k + c] = m[r * n + c];
    }
  }
  // Gaussian elimination with partial pivoting: the determinant is the product of the pivots, with
  // its sign flipped at each row swap. For example, [[0,1],[1,0]] swaps once (giving -1), then
  // multiplies by pivots 1 and 1 to give -1, so it is accepted.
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
    // The pivot is the column's largest remaining entry, so a zero pivot means the whole remaining
    // column is zero and the matrix is singular.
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
  // Only an exact zero, or an overflow to infinity or NaN, is refused; a nearly singular matrix
  // passes.
  if (determinant == 0 || !std::isfinite(determinant))
  {
    Refuse(Gives(key, value) + ": its axes are not independent (the matrix is singular)");
  }
}

void
HeaderReader::Take(const std::string & key, const std::string & value)
{
  const Kind kind = KindOf(key);
  // Axis fields are tried first; TakeAxisField returns false for every kind it does not handle.
  if (!TakeAxisField(kind, key, value))
    TakeValueField(kind, key, value);
}

// The fields that give a number for each axis, or that NDims sizes.
bool
HeaderReader::TakeAxisField(Kind kind, const std::string & key, const std::string & value)
{
  // Built before the switch, so on the NDims line itself these words say 0; they are used only by
  // the cases that follow NeedAxes.
  const std::string axes = std::to_string(m_Header.axes);
  const std::string calls = "NDims = " + axes + " calls for " + axes + " numbers";
  switch (kind)
  {
    case Kind::NDims:
    {
      // A second NDims is refused because array fields read earlier were counted by the first one.
      if (m_Header.axes != 0)
      {
        Refuse(Header() + " gives NDims twice");
      }
      m_Header.axes = WholeNumber(key, value, 1, kMostAxes, "a MetaImage volume has 1 to 10 axes");
      return true;
    }
    case Kind::Sizes:
    {
      NeedAxes(key);
      // A repeated DimSize replaces the earlier sizes rather than adding to them.
      m_Header.sizes.clear();
      for (const double size : Numbers(key, value, m_Header.axes, calls))
      {
        // For example, "512 512 0.5" or "512 0 1" is refused, while "512 512 1" gives the sizes
        // {512, 512, 1}.
        if (!IsWhole(size) || size < 1 || size > kMostInt)
        {
          Refuse(Gives(key, value) + ": each size is a whole number of voxels from 1 to 2147483647");
        }
        m_Header.sizes.push_back(static_cast<long long>(size));
      }
      return true;
    }
    case Kind::Spacings:
      NeedAxes(key);
      for (const double spacing : Numbers(key, value, m_Header.axes, calls))
      {
        // Only exactly 0 is refused; negative spacings pass.
        if (spacing == 0)
        {
          Refuse(Gives(key, value) + ": a spacing of 0 would put voxels on one another");
        }
      }
      return true;
    case Kind::Coordinates:
      NeedAxes(key);
      // The count and the form of the numbers are checked; their values are not kept.
      Numbers(key, value, m_Header.axes, calls);
      return true;
    case Kind::Sequence:
      NeedAxes(key);
      // For NDims 5 to 10 a SequenceID is refused before its numbers are parsed.
      if (static_cast<std::size_t>(m_Header.axes) > kMostSequenceNumbers)
      {
        Refuse(Gives(key, value) + ": MetaImage keeps a SequenceID of at most 4 numbers, and NDims = " + axes +
               " calls for " + axes);
      }
      Numbers(key, value, m_Header.axes, calls);
      return true;
    case Kind::Color:
      // Color does not depend on NDims, so it may come before it.
      Numbers(key, value, 4, "a colour is 4 numbers (red, green, blue, opacity)");
      return true;
    case Kind::Matrix:
    {
      NeedAxes(key);
      const auto n = static_cast<std::size_t>(m_Header.axes);
      // The Numbers argument is evaluated first, so a value with other than n × n numbers (e.g. 9
      // for NDims = 3) is refused before CheckMatrix indexes m[r * n + c].
      CheckMatrix(
        key,
        value,
        Numbers(key,
                value,
                n * n,
                "NDims = " + axes + " calls for " + std::to_string(n * n) + " numbers (" + axes + " x " + axes + ")"));
      return true;
    }
    default:
      return false;
  }
}

// The fields of one value.
void
HeaderReader::TakeValueField(Kind kind, const std::string & key, const std::string & value)
{
  switch (kind)
  {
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
      // Checked only as one finite number; any size or sign passes.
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
      // The lower bound of 0 keeps the cast to unsigned non-negative.
      m_Header.compressedDataSize =
        static_cast<std::uintmax_t>(WholeNumber(key,
                                                value,
                                                0,
                                                static_cast<double>(kMostBytes),
                                                "it is the whole number of bytes the compressed voxel data take"));
      break;
    case Kind::ElementType:
      m_Header.elementSize = ElementSize(key, value);
      break;
    case Kind::FixedText:
      // The size is counted in bytes after Read has cut the value at any NUL byte and trimmed
      // trailing blanks.
      if (value.size() > kLongestFixedText)
      {
        Refuse(Gives(key, value) + ": " + std::to_string(value.size()) +
               " characters, where MetaImage keeps at most 254");
      }
      break;
    case Kind::BinaryData:
      // Only the first character counts: "True", "t" and "1..." set the flag, while "False" or
      // "yes" clear it.
      m_Header.binary = value[0] == 'T' || value[0] == 't' || value[0] == '1';
      break;
    case Kind::CompressedData:
      m_Header.compressed = value[0] == 'T' || value[0] == 't' || value[0] == '1';
      break;
    default:
      break;
  }
}

// The bytes of one channel's value of the voxel type `value` names.
int
HeaderReader::ElementSize(const std::string & key, const std::string & value) const
{
  // Voxel types: the scalar types from MET_ASCII_CHAR to MET_DOUBLE and their _ARRAY forms.
  int size = 0;
  // Walks the library's type tables by index, skipping MET_STRING; a name with no match leaves
  // size at 0.
  for (std::size_t t = MET_ASCII_CHAR; t <= MET_DOUBLE_ARRAY; ++t)
  {
    if (t != MET_STRING && value == MET_ValueTypeName[t])
    {
      size = MET_ValueTypeSize[t];
    }
  }
  if (size == 0)
  {
    Refuse(Gives(key, value) +
           ": not a voxel type (MET_CHAR, MET_UCHAR, MET_SHORT, MET_USHORT, MET_INT, MET_UINT, MET_LONG, "
           "MET_ULONG, MET_LONG_LONG, MET_ULONG_LONG, MET_FLOAT, MET_DOUBLE, or one of these with _ARRAY)");
  }
  return size;
}

MetaHeader
HeaderReader::Read()
{
  // Binary mode keeps each '\r', so dataStart counts every byte of the header.
  std::ifstream in(m_FileName, std::ios::binary);
  std::string   line;
  bool          lineFeed = false;
  int           number = 0;
  // Stops right after the ElementDataFile line; anything after it is not read as header.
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
    // Counts the line and its line feed before blank lines are skipped. For example, "NDims = 3\n"
    // adds 10, so dataStart ends as the offset just past the header.
    m_Header.dataStart += line.size() + (lineFeed ? 1 : 0);
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos)
    {
      continue;
    }
    // MetaIO's key runs to the first '=' or ':'; its value starts after every '=', ':' and blank
    // that follow. Without a separator, or without a value, MetaIO would take the next line's.
    const std::size_t separator = line.find_first_of("=:", first);
    // A separator at `first` means the line begins with '=' or ':', which would leave an empty
    // key.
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
    // Skips every '=', ':' and blank after the separator, so "Name = = x" gives "x". Nothing left
    // gives an empty value.
    const std::size_t start = line.find_first_not_of("=: \t\r\v\f", separator);
    std::string       value = start == std::string::npos ? std::string() : line.substr(start);
    value.erase(std::min(value.size(), value.find('\0')));
    // Trailing blanks, '\r' included, are trimmed. An all-blank value becomes empty, because npos
    // + 1 wraps to 0.
    value.erase(value.find_last_not_of(" \t\r\v\f") + 1);
    if (value.empty())
    {
      Refuse(Header() + " gives no value for " + PrintableExcerpt(key) + where);
    }
    // The data file's name is kept as given and is not checked by Take; setting ended ends the
    // loop.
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
  // Checked once the loop ends, whether at ElementDataFile or at the end of the file; the first
  // field found missing, in this order, is the one reported.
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
} // namespace

MetaHeader
ReadMetaHeader(const std::string & fileName)
{
  // The temporary reader refers to fileName, which lives for the whole call.
  return HeaderReader(fileName).Read();
}
} // namespace MetaImageCheck
} // namespace itk
