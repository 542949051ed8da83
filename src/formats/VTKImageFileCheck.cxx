// The checks of a legacy VTK image file before and after the toolkit's VTK image plug-in reads its
// header (formats/itkVTKImageFileCheck.h): what the plug-in takes on trust, checked before it reads it.
#include "formats/itkVTKImageFileCheck.h"

#include "VTKColourScalarsImageIO.h"
#include "VTKImageHeaderWords.h"
#include "VTKStructuredPointsImageIO.h"

#include "formats/itkKelvixFileGeometry.h"
#include "formats/itkKelvixRefusal.h"
#include "formats/itkKelvixTextLine.h"

#include <itkMetaDataObject.h>
#include <itkVTKImageIO.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace itk
{
namespace
{
// The header line that begins with `keyword` (in any case), if there is one.
std::optional<std::string>
LineOf(const std::string & header, const std::string & keyword)
{
  std::istringstream lines(header);
  std::string        line;
  while (std::getline(lines, line))
  {
    std::istringstream words(line);
    std::string        word;
    words >> word;
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    if (word == keyword)
      return line;
  }
  return std::nullopt;
}

// The whole numbers after `keyword` at the start of a header line, as written: the plug-in keeps
// dimensions unsigned, so that -2 would pass for a large size, and passes over POINT_DATA.
std::vector<long long>
NumbersAfter(const std::string & header, const std::string & keyword)
{
  const std::optional<std::string> line = LineOf(header, keyword);
  return line ? VTKHeaderNumbers<long long>(*line) : std::vector<long long>{};
}

std::string
Listed(const std::vector<long long> & numbers)
{
  std::string text;
  for (const long long n : numbers)
    text += " " + std::to_string(n);
  return text;
}

// The header of a legacy structured-points file read as the toolkit's VTK image plug-in reads it,
// line by line up to its point data: each line ends in a line feed (the plug-in stops on a line that
// ends the file without one), up to five empty lines in a row are passed over, and the type word of a
// SCALARS, VECTORS or TENSORS line goes into a buffer of 256 bytes, which a longer one overruns. The
// numbers of its DIMENSIONS, SPACING, ORIGIN and POINT_DATA lines and the counts of its point data
// line are read whole (VTKImageHeaderWords.h), where the plug-in would take what a number begins with.
class VTKImageHeaderWalk
{
public:
  explicit VTKImageHeaderWalk(const std::string & fileName)
      : m_In(fileName, std::ios::binary)
      , m_FileName(fileName)
      , m_Of("The VTK header of " + fileName)
  {}

  VTKImageHeader
  Run()
  {
    if (!Next("version line") || !Next("title line") || !Next("ASCII or BINARY line"))
      return m_Header;
    m_Header.ascii = m_Line.find("ascii") != std::string::npos;
    if (!Next("DATASET line") || !Next("DIMENSIONS line"))
      return m_Header;
    std::vector<long long> dimensions;
    if (Has("dimensions") && !Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 3, kVTKDimensionsMeaning, dimensions)))
      return m_Header;
    // SPACING and ORIGIN lines, and any other, up to the first point data line; the plug-in tries the
    // words in this order, anywhere in the line.
    for (;;)
    {
      if (!Next("SCALARS, COLOR_SCALARS, VECTORS or TENSORS line"))
        return m_Header;
      std::vector<double> numbers;
      if (Has("spacing") || Has("aspect_ratio"))
      {
        if (!Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 3, kVTKSpacingMeaning, numbers)))
          return m_Header;
        std::copy(numbers.begin(), numbers.end(), m_Header.spacing);
        continue;
      }
      if (Has("origin"))
      {
        if (!Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 3, kVTKOriginMeaning, numbers)))
          return m_Header;
        std::copy(numbers.begin(), numbers.end(), m_Header.origin);
        continue;
      }
      long long count = 1;
      if (Has("vector"))
        TypeWord("VECTORS");
      else if (Has("color_scalars"))
      {
        m_Header.colourScalars = true;
        Check(VTKComponentCountFault(m_FileName, m_Raw, 2, count));
      }
      else if (Has("scalars"))
      {
        // The plug-in looks at the next line for a LOOKUP_TABLE.
        if (TypeWord("SCALARS") && Check(VTKComponentCountFault(m_FileName, m_Raw, 3, count)))
          Next("line after its SCALARS line");
      }
      else if (Has("tensors"))
        TypeWord("TENSORS");
      else
      {
        // The plug-in passes over POINT_DATA; its number is read for the check after the header.
        std::vector<long long>         points;
        const std::vector<std::string> words = VTKHeaderWords(m_Line);
        if (!words.empty() && words.front() == "point_data" &&
            !Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 1, kVTKPointDataMeaning, points)))
          return m_Header;
        continue;
      }
      return m_Header;
    }
  }

private:
  // The next line that is not empty, as it stands in `m_Raw` and in lower case in `m_Line`; false with
  // the fault set when there is none.
  bool
  Next(const std::string & what)
  {
    for (int empty = 0;; ++empty)
    {
      if (empty > 5)
        return Fail(m_Of + " holds more than five empty lines in a row (lines " + std::to_string(m_Number - 5) +
                    " to " + std::to_string(m_Number) + ")");
      bool                 lineFeed = false;
      const TextLineResult read = ReadTextLine(m_In, m_Line, &lineFeed);
      ++m_Number;
      if (read == TextLineResult::TooLong)
        return Fail(m_Of + " holds a line longer than " + std::to_string(kMaxTextHeaderLine) + " characters (line " +
                    std::to_string(m_Number) + ")");
      if (!lineFeed && m_Line.find('\r') != std::string::npos)
        return Fail(m_Of + " ends its lines in a carriage return alone (CR), where VTK files end each line in a line "
                           "feed (LF, or CR and LF)");
      if (!lineFeed)
        return Fail(m_Of + (m_Line.empty() ? " ends before its " : " ends inside its ") + what +
                    " (the file is cut short)");
      if (!m_Line.empty())
        break;
    }
    m_Line.resize(std::strlen(m_Line.c_str())); // the plug-in's scanning ends at a NUL byte
    m_Raw = m_Line;
    std::transform(
      m_Line.begin(), m_Line.end(), m_Line.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return true;
  }

  bool
  Has(const char * word) const
  {
    return m_Line.find(word) != std::string::npos;
  }

  // The third word of a point data line, its value type.
  bool
  TypeWord(const char * keyword)
  {
    std::istringstream words(m_Line);
    std::string        word;
    for (int k = 0; k < 3; ++k)
      if (!(words >> word))
        return Fail(m_Of + " names no value type on its " + keyword + " line (line " + std::to_string(m_Number) + ")");
    constexpr std::size_t longest = 255;
    if (word.size() > longest)
      return Fail(m_Of + " names the value type of its " + keyword + " with " + std::to_string(word.size()) +
                  " characters (\"" + PrintableExcerpt(word) + "\"), more than the " + std::to_string(longest) +
                  " a value type may have (line " + std::to_string(m_Number) + ")");
    return true;
  }

  // False, with the fault set, when `fault` names one.
  bool
  Check(const std::string & fault)
  {
    return fault.empty() || Fail(fault);
  }

  bool
  Fail(const std::string & fault)
  {
    m_Header.fault = fault;
    return false;
  }

  std::ifstream     m_In;
  const std::string m_FileName;
  const std::string m_Of;
  std::string       m_Line;       // in lower case
  std::string       m_Raw;        // as the file spells it
  std::uint64_t     m_Number = 0; // lines read
  VTKImageHeader    m_Header;
};

// Before the plug-in's description is trusted: the spacing is made of finite numbers other than 0 and
// the origin of finite numbers, and the header's DIMENSIONS are positive and count the points its
// POINT_DATA gives.
void
CheckDescription(const std::string & fileName, VTKImageIO & io)
{
  // A spacing that is not a finite number makes the toolkit's matrix library abort the program when
  // the reader places the volume in space; a spacing of 0 stops the reader in the toolkit's words.
  // Along every axis the file names: the third of a single slice becomes the volume's too.
  const std::string   header = "The VTK header of " + fileName;
  std::vector<double> spacings, origins;
  ExposeMetaData<std::vector<double>>(io.GetMetaDataDictionary(), KelvixFileSpacingKey, spacings);
  ExposeMetaData<std::vector<double>>(io.GetMetaDataDictionary(), KelvixFileOriginKey, origins);
  for (unsigned int i = static_cast<unsigned int>(spacings.size()); i < io.GetNumberOfDimensions(); ++i)
    spacings.push_back(io.GetSpacing(i));
  for (unsigned int i = static_cast<unsigned int>(origins.size()); i < io.GetNumberOfDimensions(); ++i)
    origins.push_back(io.GetOrigin(i));
  std::ostringstream spacing, origin;
  bool               spacingUsable = true, originFinite = true;
  for (const double s : spacings)
  {
    spacing << " " << s;
    spacingUsable = spacingUsable && std::isfinite(s) && s != 0;
  }
  for (const double o : origins)
  {
    origin << " " << o;
    originFinite = originFinite && std::isfinite(o);
  }
  if (!spacingUsable)
    Refuse(header + " gives SPACING" + spacing.str() + ": a spacing is a finite number other than 0");
  if (!originFinite)
    Refuse(header + " gives ORIGIN" + origin.str() + ": an origin is made of finite numbers");

  // The grid and the point data must count the same points: the plug-in reads as many as the grid
  // has, and drops the rest or reads past them.
  std::ifstream in(fileName, std::ios::binary);
  std::string   text(std::min<std::size_t>(io.GetHeaderSize(), 1 << 20), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // The header's numbers were read whole before the plug-in read them (VTKImageHeaderWalk).
  const std::vector<long long> dimensions = NumbersAfter(text, "DIMENSIONS");
  const std::vector<long long> pointData = NumbersAfter(text, "POINT_DATA");
  if (dimensions.empty())
    return;
  for (const long long d : dimensions)
    if (d < 1)
      Refuse(header + " gives DIMENSIONS" + Listed(dimensions) + ": each axis holds 1 point or more");
  if (pointData.empty())
    return;
  const std::string fault = VTKPointCountFault(fileName, dimensions, pointData);
  if (!fault.empty())
    Refuse(fault);
}

// The voxel data follow the header: as many bytes as the header declares in a binary file, one word a
// value in an ASCII one.
void
CheckDataSize(const std::string & fileName, VTKImageIO & io)
{
  const auto header = static_cast<std::uintmax_t>(io.GetHeaderSize());
  const auto declared = static_cast<std::uintmax_t>(io.GetImageSizeInBytes());
  if (io.GetFileType() == IOFileEnum::Binary)
  {
    std::error_code      error;
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    const std::uintmax_t available = !error && size > header ? size - header : 0;
    if (available < declared)
      Refuse("The voxel data of " + fileName + " are shorter than its header declares (" + std::to_string(available) +
             " of " + std::to_string(declared) + " bytes)");
    return;
  }
  const std::uintmax_t values = declared / std::max<std::size_t>(io.GetComponentSize(), 1);
  std::ifstream        in(fileName, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(header));
  std::string    word;
  std::uintmax_t found = 0;
  while (found < values && in >> word)
    ++found;
  if (found < values)
    Refuse("The voxel data of " + fileName + " are shorter than its header declares (" + std::to_string(found) +
           " of " + std::to_string(values) + " values)");
}
} // namespace

VTKImageHeader
ReadVTKImageHeader(const std::string & fileName)
{
  return VTKImageHeaderWalk(fileName).Run();
}

std::string
VTKImageFileCheck::HeaderFault(const std::string & fileName)
{
  return ReadVTKImageHeader(fileName).fault;
}

void
VTKImageFileCheck::CheckBeforeTheHeader(const std::string & fileName, ImageIOBase::Pointer & plugin)
{
  if (dynamic_cast<VTKStructuredPointsImageIO *>(plugin.GetPointer()))
    return;
  const VTKImageHeader header = ReadVTKImageHeader(fileName);
  if (!header.fault.empty())
    Refuse(header.fault);
  if (header.ascii && header.colourScalars)
    plugin = VTKColourScalarsImageIO::New();
  else
    plugin = VTKStructuredPointsImageIO::New();
}

std::string
VTKImageFileCheck::DataSetKindFault(const std::string & fileName)
{
  // The version line, the title, ASCII or BINARY, and the DATASET line, as VTK's reader takes them.
  std::ifstream in(fileName, std::ios::binary);
  std::string   line;
  if (ReadTextLine(in, line) != TextLineResult::Ok || line.rfind("# vtk DataFile Version", 0) != 0)
    return std::string();
  for (int k = 0; k < 3; ++k)
    if (ReadTextLine(in, line) != TextLineResult::Ok)
      return std::string();
  const std::vector<std::string> words = VTKHeaderWords(line);
  std::string                    kind = words.size() == 2 ? words[1] : std::string();
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::toupper(c); });
  static const std::pair<const char *, const char *> kinds[] = { { "STRUCTURED_GRID", "a structured grid" },
                                                                 { "RECTILINEAR_GRID", "a rectilinear grid" },
                                                                 { "UNSTRUCTURED_GRID", "an unstructured grid" },
                                                                 { "POLYDATA", "polygonal data" } };
  for (const auto & [word, name] : kinds)
    if (kind == word && (words[0] == "DATASET" || words[0] == "dataset"))
      return fileName + " is a VTK file of " + name + " (DATASET " + word +
             "), not an image: volumes are read from VTK files of structured points (DATASET STRUCTURED_POINTS)";
  return std::string();
}

void
VTKImageFileCheck::CheckAfterTheHeader(const std::string & fileName, VTKImageIO & io)
{
  CheckDescription(fileName, io);
  CheckDataSize(fileName, io);
}

} // namespace itk
