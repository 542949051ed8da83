// The voxel data of a MetaImage header, where MetaIO will look for them: the files it names (its own,
// a data file, a LIST or a numbered series), each refused when it is missing or holds less than the
// header declares, compressed data inflated to their end.
#include "metaimage/MetaImageCheck.h"

#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixGzipData.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkKelvixTextLine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace itk
{
namespace MetaImageCheck
{
namespace
{
namespace fs = std::filesystem;

// The words of a LIST or file-series value are copied into char[80].
constexpr std::size_t kLongestWord = 79;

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

void
MeasureMetaImageData(const std::string & fileName, const MetaHeader & header)
{
  DataMeasure(fileName, header).Measure();
}
} // namespace MetaImageCheck
} // namespace itk
