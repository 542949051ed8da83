// The checks of a legacy VTK image file before and after it is described (formats/itkVTKImageFileCheck.h):
// the header walk that describes it, and what the toolkit's VTK image plug-in takes on trust when it reads
// the values, checked before it reads them.
#include "formats/itkVTKImageFileCheck.h"

#include "formats/VTKArrayPass.h"
#include "vtk/VTKColourScalarsImageIO.h"
#include "vtk/VTKImageHeaderWords.h"
#include "vtk/VTKStructuredPointsImageIO.h"

#include "formats/itkKelvixConvertPixelBuffer.h"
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
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

namespace itk
{
namespace
{
std::string
Listed(const std::vector<long long> & numbers)
{
  std::string text;
  for (const long long n : numbers)
    text += " " + std::to_string(n);
  return text;
}

// Whether `word` (in lower case) is a word of the grid, which VTK's reader takes before the data only.
bool
GridWord(const std::string & word)
{
  return VTKBeginsWith(word, "dimensions") || VTKBeginsWith(word, "spacing") || VTKBeginsWith(word, "aspect_ratio") ||
         VTKBeginsWith(word, "origin");
}

// The header of a legacy structured-points file walked as VTK's structured-points reader walks it, line
// by line up to the values the volume takes: each line ends in a line feed, up to five empty lines in a
// row are passed over, and the words before the data are taken one line at a time by the first word of
// the line (DIMENSIONS, SPACING, ORIGIN, FIELD, POINT_DATA, CELL_DATA). The numbers of its DIMENSIONS,
// SPACING, ORIGIN and POINT_DATA lines and the counts of its arrays are read whole (VTKImageHeaderWords.h),
// and the arrays before the values taken are passed over (VTKArrayPass.h). The walk describes the values
// alone: the toolkit's VTK image plug-in reads them from where the walk found them, as the walk described
// them, and never parses the header.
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
    // VTK's reader takes the file type by what the line's first word begins with.
    const std::string type = FirstWord();
    m_Header.ascii = VTKBeginsWith(type, "ascii");
    if (!m_Header.ascii && !VTKBeginsWith(type, "binary"))
      return Failed(m_Of + " gives " + VTKHeaderLineShown(m_Raw) +
                    " on its third line, where ASCII or BINARY belongs: VTK's reader stops on it");
    if (!Next("DATASET line"))
      return m_Header;
    const std::vector<std::string> dataSet = VTKHeaderWords(m_Line);
    if (dataSet.size() < 2 || !VTKBeginsWith(dataSet[0], "dataset") || !VTKBeginsWith(dataSet[1], "structured_points"))
      return Failed(m_Of + " gives " + VTKHeaderLineShown(m_Raw) +
                    " where DATASET STRUCTURED_POINTS belongs: it holds no structured points");
    for (;;)
    {
      if (!Next(m_Header.dimensions.empty() ? "DIMENSIONS line" : "SCALARS, COLOR_SCALARS, VECTORS or TENSORS line"))
      {
        if (m_CellArrays > 0 && !m_PointData)
          m_Header.fault = m_FileName + " holds its values at the cells of its grid (CELL_DATA " +
                           std::to_string(m_Cells) +
                           ") and none at its points: volumes are read from the values at the points (POINT_DATA)";
        return m_Header;
      }
      const bool data = m_PointData || m_InCellData;
      if (!(data ? DataLine() : GridLine()))
        return m_Header;
      // An array is declared by its line's first word, as VTK's reader takes it, whatever its name holds:
      // among the data, and field data among the lines of the grid, where VTK's writer puts the data
      // set's.
      const std::string first = FirstWord();
      if (data || VTKBeginsWith(first, "field"))
      {
        std::optional<VTKDataArray> array;
        if (!Declare(array))
          return m_Header;
        if (!array)
        {
          if (!DataKeyword() || !OtherLine())
            return m_Header;
          continue;
        }
        if (!data || m_InCellData || !TakenByTheVolume(array->kind))
        {
          if (!PassArray(*array, data))
            return m_Header;
          continue;
        }
        Chosen(*array);
        return m_Header;
      }
      std::vector<double> numbers;
      if (VTKBeginsWith(first, "spacing") || VTKBeginsWith(first, "aspect_ratio"))
      {
        if (!Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 3, kVTKSpacingMeaning, numbers)))
          return m_Header;
        std::copy(numbers.begin(), numbers.end(), m_Header.spacing);
        continue;
      }
      if (VTKBeginsWith(first, "origin"))
      {
        if (!Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 3, kVTKOriginMeaning, numbers)))
          return m_Header;
        std::copy(numbers.begin(), numbers.end(), m_Header.origin);
        continue;
      }
      if (!OtherLine())
        return m_Header;
    }
  }

private:
  // The first word of the line, in lower case: VTK's reader takes the words of a header one by one,
  // each keyword by what it begins with.
  std::string
  FirstWord() const
  {
    const std::vector<std::string> words = VTKHeaderWords(m_Line);
    return words.empty() ? std::string() : words.front();
  }

  // Where the line read stands, as a message names it: its line, counted from 1, or its byte where binary
  // values come before it (lines are not counted through them).
  std::string
  Place(std::streampos at)
  {
    std::ifstream again(m_FileName, std::ios::binary);
    if (m_BinaryValuesPassed || at < 0)
      return "at byte " + std::to_string(static_cast<std::streamoff>(at));
    std::uint64_t line = 1;
    for (std::streamoff k = 0; k < static_cast<std::streamoff>(at); ++k)
    {
      const int c = again.get();
      if (c == std::char_traits<char>::eof())
        break;
      line += c == '\n';
    }
    return "on line " + std::to_string(line);
  }

  // Where the line just read stands ("on line 7").
  std::string
  Here()
  {
    return Place(m_LineStart);
  }

  // A line between the DATASET line and the data (POINT_DATA, CELL_DATA) begins with a word of the grid,
  // FIELD or one of those two; VTK's reader stops on any other ("Unrecognized keyword") and gives no
  // values. False, with the fault set, for a line of neither.
  bool
  GridLine()
  {
    // A line of blanks holds no word: VTK's reader passes over blanks.
    const std::string word = FirstWord();
    if (word.empty() || GridWord(word) || VTKBeginsWith(word, "field") || VTKBeginsWith(word, "point_data") ||
        VTKBeginsWith(word, "cell_data"))
      return true;
    if (m_Passed && m_PassedInBlock)
      return Fail(DataOf() + VTKArrayPass::LostAfter(m_In, *m_Passed, m_Raw));
    return Fail(m_Of + " gives " + VTKHeaderLineShown(m_Raw) + " " + Here() + ": \"" +
                PrintableExcerpt(VTKHeaderWords(m_Raw).front()) +
                "\" is no word of a structured-points header before its data (DIMENSIONS, SPACING, ORIGIN, FIELD, "
                "POINT_DATA, CELL_DATA), and VTK's reader stops on it");
  }

  // VTK's writer gives a symmetric tensor its six values under TENSORS6; the toolkit's plug-in reads nine
  // values a point from the point data. False, with the fault set, for such a line of the point data.
  bool
  FullTensors()
  {
    return !VTKBeginsWith(FirstWord(), "tensors6") ||
           Fail(m_Of + " gives its point data as symmetric tensors of six values each (" + VTKHeaderLineShown(m_Raw) +
                ", " + Here().substr(3) + "), which the toolkit's VTK image reader reads as nine values a point");
  }

  // A line of the data (after POINT_DATA or CELL_DATA) names no grid: VTK's reader stops on a word of the
  // grid there ("Unsupported point attribute type") and gives no values. False, with the fault set, for
  // such a line.
  bool
  DataLine()
  {
    if (!GridWord(FirstWord()))
      return true;
    const std::string data = m_InCellData ? "cell" : "point";
    return Fail(m_Of + " gives " + VTKHeaderLineShown(m_Raw) + " " + Here() + ", after " +
                VTKHeaderLineShown(m_DataRaw) + ": the grid is given before the " + data +
                " data, and VTK's reader stops on a line of the grid among them");
  }

  // A line of the data (after POINT_DATA or CELL_DATA) that declares no array begins POINT_DATA or
  // CELL_DATA: VTK's reader stops on any other word there ("Unsupported point attribute type") and gives
  // no values. Right after the values of an array, such a line is where the walk lost its way: the array's
  // values end elsewhere than its line declares. False, with the fault set, for such a line.
  bool
  DataKeyword()
  {
    const std::string word = FirstWord();
    if (word.empty() || VTKBeginsWith(word, "point_data") || VTKBeginsWith(word, "cell_data"))
      return true;
    if (m_Passed && m_PassedInBlock)
      return Fail(DataOf() + VTKArrayPass::LostAfter(m_In, *m_Passed, m_Raw));
    const std::string data = m_InCellData ? "cell" : "point";
    return Fail(m_Of + " gives " + VTKHeaderLineShown(m_Raw) + " " + Here() + ", after " +
                VTKHeaderLineShown(m_DataRaw) + ": \"" + PrintableExcerpt(VTKHeaderWords(m_Raw).front()) +
                "\" is no word of the " + data +
                " data (SCALARS, COLOR_SCALARS, VECTORS, NORMALS, TENSORS, TEXTURE_COORDINATES, GLOBAL_IDS, "
                "PEDIGREE_IDS, LOOKUP_TABLE, FIELD), and VTK's reader stops on it");
  }

  // A line that declares no array: DIMENSIONS, POINT_DATA and CELL_DATA, whose numbers are read whole, or
  // any other, passed over. False, with the fault set, when a number is none.
  bool
  OtherLine()
  {
    std::vector<long long>         numbers;
    const std::vector<std::string> words = VTKHeaderWords(m_Line);
    const std::string              first = words.empty() ? std::string() : words.front();
    if (VTKBeginsWith(first, "point_data") || VTKBeginsWith(first, "cell_data"))
    {
      // VTK's reader checks the data against the grid it has read.
      if (m_Header.dimensions.empty())
        return Fail(m_Of + " gives " + VTKHeaderLineShown(m_Raw) + " " + Here() +
                    " before any DIMENSIONS line: the grid is given before its data");
    }
    if (first == "point_data")
    {
      // VTK's reader takes the arrays after a POINT_DATA line, and refuses another POINT_DATA among them.
      if (m_PointData && !m_InCellData)
        return Fail(VTKRepeatedFieldFault(
          m_FileName, "POINT_DATA", m_Header.pointData, m_Raw, "its point data have one number of points"));
      m_InCellData = false;
      m_PointData = true;
      m_PassedInBlock = false;
      m_DataRaw = m_Raw;
      return Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 1, kVTKPointDataMeaning, m_Header.pointData));
    }
    // The walk takes the grid of the first DIMENSIONS line, VTK's reader of the last: the same grid again
    // reads alike, another would be read into a grid VTK does not read.
    if (first == "dimensions")
    {
      if (!Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 3, kVTKDimensionsMeaning, numbers)))
        return false;
      if (!m_Header.dimensions.empty())
        return numbers == m_Header.dimensions ||
               Fail(VTKRepeatedFieldFault(m_FileName, "DIMENSIONS", m_Header.dimensions, m_Raw, "a grid has one size"));
      for (const long long d : numbers)
        if (d < 1)
          return Fail(m_Of + " gives DIMENSIONS" + Listed(numbers) + ": each axis holds 1 point or more");
      m_Header.dimensions = numbers;
      return true;
    }
    if (first == "cell_data")
    {
      if (!Check(VTKHeaderNumbersFault(m_FileName, m_Raw, 1, kVTKCellDataMeaning, numbers)))
        return false;
      m_InCellData = true;
      m_PassedInBlock = false;
      m_DataRaw = m_Raw;
      m_Cells = numbers.front();
    }
    return true;
  }

  // Who holds the arrays, as a refusal of them begins: "The cell data of <file> (CELL_DATA 1) ".
  std::string
  DataOf() const
  {
    if (m_InCellData)
      return "The cell data of " + m_FileName + " (" + VTKHeaderLineShown(m_DataRaw) + ") ";
    if (m_PointData)
      return "The point data of " + m_FileName + " ";
    return "The field data of " + m_FileName + " ";
  }

  // The array the line just read declares (VTKArrayPass), in `array`; nothing for a line that declares
  // none. False, with the fault set, for a declaration VTK's reader stops on.
  bool
  Declare(std::optional<VTKDataArray> & array)
  {
    return Passing([&](VTKArrayPass & pass) { array = pass.Declared(m_Raw, m_LineStart); });
  }

  // Runs `step` with the walk over the arrays; false, with the fault set, when it refuses the file.
  template<typename F>
  bool
  Passing(F && step)
  {
    const std::string of = DataOf();
    VTKArrayPass      pass(m_In, !m_Header.ascii, m_FileName, [&](const std::string & why) { Refuse(of + why); });
    try
    {
      step(pass);
    }
    catch (const ExceptionObject & refusal)
    {
      return Fail(refusal.GetDescription());
    }
    if (pass.Passed())
      m_Passed = pass.Passed();
    return true;
  }

  // Whether the volume takes the values of an array of this kind from the point data: the first scalars,
  // colour scalars, vectors or tensors.
  static bool
  TakenByTheVolume(VTKDataArray::Kind kind)
  {
    using Kind = VTKDataArray::Kind;
    return kind == Kind::Scalars || kind == Kind::ColourScalars || kind == Kind::Vectors || kind == Kind::Tensors ||
           kind == Kind::SymmetricTensors;
  }

  // Passes over `array` of field data, of the cell data, or of the point data before the values taken.
  bool
  PassArray(const VTKDataArray & array, bool data)
  {
    long long tuples = !data                        ? 0
                       : m_InCellData               ? m_Cells
                       : m_Header.pointData.empty() ? -1
                                                    : m_Header.pointData.front();
    if (tuples < 0)
      return Fail(m_Of + " gives " + VTKHeaderLineShown(m_DataRaw) + ": a negative number of " +
                  (m_InCellData ? "cells" : "points"));
    if (!Passing([&](VTKArrayPass & pass) { pass.Pass(array, static_cast<std::uint64_t>(tuples)); }))
      return false;
    m_PassedInBlock = true;
    m_BinaryValuesPassed = m_BinaryValuesPassed || !m_Header.ascii;
    if (m_InCellData)
      ++m_CellArrays;
    return true;
  }

  // The array of the point data whose values the volume takes: its value type checked (its number of
  // components was read with it), and where its values begin.
  bool
  Chosen(const VTKDataArray & array)
  {
    using Kind = VTKDataArray::Kind;
    switch (array.kind)
    {
      case Kind::Vectors:
        if (!TypeWord("VECTORS"))
          return false;
        break;
      case Kind::ColourScalars:
        break;
      case Kind::Scalars:
        if (!TypeWord("SCALARS"))
          return false;
        break;
      default:
        if (!FullTensors() || !TypeWord("TENSORS"))
          return false;
        break;
    }
    if (array.kind != Kind::ColourScalars &&
        (!array.type || array.type->component == IOComponentEnum::UNKNOWNCOMPONENTTYPE))
      return Fail(m_FileName + " holds point data of the value type \"" + PrintableExcerpt(array.typeWord) + "\", " +
                  (array.type ? "which the toolkit's VTK image reader does not read" : "which no VTK reader knows"));
    m_Header.values = array;
    m_Header.pointDataOffset = static_cast<std::uint64_t>(static_cast<std::streamoff>(array.data));
    return true;
  }

  // The next line that is not empty, as it stands in `m_Raw` and in lower case in `m_Line`; false with
  // the fault set when there is none.
  bool
  Next(const std::string & what)
  {
    std::streampos runStart = -1; // where the empty lines before the line begin
    for (int empty = 0;; ++empty)
    {
      m_In.clear();
      const std::streampos start = m_In.tellg();
      if (empty == 1)
        runStart = m_LineStart;
      if (empty > 5)
      {
        const std::string first = Place(runStart);
        if (first.compare(0, 8, "on line ") != 0)
          return Fail(m_Of + " holds more than five empty lines in a row (from byte " + first.substr(8) + ")");
        const std::uint64_t line = std::stoull(first.substr(8));
        return Fail(m_Of + " holds more than five empty lines in a row (lines " + std::to_string(line) + " to " +
                    std::to_string(line + 5) + ")");
      }
      bool lineFeed = false;
      m_LineStart = start;
      const TextLineResult read = ReadTextLine(m_In, m_Line, &lineFeed);
      if (read == TextLineResult::TooLong)
        return Fail(m_Of + " holds a line longer than " + std::to_string(kMaxTextHeaderLine) + " characters (" +
                    Here().substr(3) + ")");
      if (!lineFeed && m_Line.find('\r') != std::string::npos)
        return Fail(m_Of + " ends its lines in a carriage return alone (CR), where VTK files end each line in a line "
                           "feed (LF, or CR and LF)");
      if (!lineFeed)
        return Fail(m_Of + (m_Line.empty() ? " ends before its " : " ends inside its ") + what +
                    " (the file is cut short)");
      if (!m_Line.empty())
        break;
    }
    m_Line.resize(std::strlen(m_Line.c_str())); // VTK's reader takes a line up to a NUL byte
    m_Raw = m_Line;
    std::transform(
      m_Line.begin(), m_Line.end(), m_Line.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return true;
  }

  // A point data line names its value type in its third word.
  bool
  TypeWord(const char * keyword)
  {
    std::istringstream words(m_Line);
    std::string        word;
    for (int k = 0; k < 3; ++k)
      if (!(words >> word))
        return Fail(m_Of + " names no value type on its " + keyword + " line (" + Here().substr(3) + ")");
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

  VTKImageHeader
  Failed(const std::string & fault)
  {
    Fail(fault);
    return m_Header;
  }

  std::ifstream     m_In;
  const std::string m_FileName;
  const std::string m_Of;
  std::string       m_Line;    // in lower case
  std::string       m_Raw;     // as the file spells it
  std::string       m_DataRaw; // the last POINT_DATA or CELL_DATA line, as the file spells it
  std::streampos    m_LineStart = 0;
  VTKImageHeader    m_Header;
  bool              m_InCellData = false; // after a CELL_DATA line, before a POINT_DATA one
  bool              m_PointData = false;  // a POINT_DATA line was read
  long long         m_Cells = 0;          // the number of cells CELL_DATA gives
  int               m_CellArrays = 0;     // arrays of cell data passed over
  // The last array passed over, and whether it belongs to the data read now (POINT_DATA or CELL_DATA).
  std::optional<VTKPassedArray> m_Passed;
  bool                          m_PassedInBlock = false;
  bool                          m_BinaryValuesPassed = false; // lines are not counted through them
};

// The header walk that described `io`'s volume.
VTKImageHeader
WalkedHeader(const std::string & fileName, const VTKImageIO & io)
{
  const auto * ours = dynamic_cast<const VTKStructuredPointsImageIO *>(&io);
  return ours ? ours->GetHeader() : ReadVTKImageHeader(fileName);
}

// Before the description is trusted: the spacing is made of finite numbers other than 0 and the origin
// of finite numbers, and the header's DIMENSIONS (positive, as the walk takes them) count the points its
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
  // has, and drops the rest or reads past them. The header's numbers were read whole by the walk.
  const VTKImageHeader         walked = WalkedHeader(fileName, io);
  const std::vector<long long> dimensions = walked.dimensions;
  const std::vector<long long> pointData = walked.pointData;
  if (dimensions.empty() || pointData.empty())
    return;
  const std::string fault = VTKPointCountFault(fileName, dimensions, pointData);
  if (!fault.empty())
    Refuse(fault);
}

// "voxel (i, j, k)" of the value `n` of the voxel data `io` reads (a word each, nine a tensor), and its
// component when a voxel has several.
std::string
ValuePlace(const VTKImageIO & io, std::uintmax_t n)
{
  const bool           tensor = io.GetPixelType() == IOPixelEnum::SYMMETRICSECONDRANKTENSOR;
  const std::uintmax_t components = tensor ? 9 : std::max<std::uintmax_t>(io.GetNumberOfComponents(), 1);
  std::uintmax_t       index = n / components;
  std::string          text = "voxel ";
  // Three indices, as the volume has them, also for a file of a single slice.
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    const std::uintmax_t size =
      axis < io.GetNumberOfDimensions() && io.GetDimensions(axis) > 0 ? io.GetDimensions(axis) : 1;
    text += (axis == 0 ? "(" : ", ") + std::to_string(axis < 2 ? index % size : index);
    index /= size;
  }
  text += ")";
  if (components > 1)
    text += ", component " + std::to_string(n % components);
  return text;
}

// The voxel data follow the header: as many bytes as the header declares in a binary file, one word a
// value in an ASCII one, each a number of the file's value type, read whole; what follows them is
// looked at too (CheckWhatFollowsTheValues).
void
CheckDataSize(const std::string & fileName, VTKImageIO & io)
{
  const VTKImageHeader walked = WalkedHeader(fileName, io);
  if (!walked.values)
    Refuse(!walked.fault.empty() ? walked.fault
                                 : "The VTK header of " + fileName + " gives no point data this reader reads");
  const VTKDataArray & array = *walked.values;
  const std::string    typeName = !array.typeWord.empty() ? array.typeWord : array.type ? array.type->name : "";
  const auto           header = static_cast<std::uintmax_t>(io.GetHeaderSize());
  const auto           declared = static_cast<std::uintmax_t>(io.GetImageSizeInBytes());
  // The values the file holds: a tensor is nine values in the file, six in the volume.
  const std::uintmax_t perPoint =
    io.GetPixelType() == IOPixelEnum::SYMMETRICSECONDRANKTENSOR ? 9 : std::max(io.GetNumberOfComponents(), 1u);
  std::uintmax_t inFile = 0;
  if (__builtin_mul_overflow(static_cast<std::uintmax_t>(io.GetImageSizeInPixels()), perPoint, &inFile))
    return;
  std::ifstream in(fileName, std::ios::binary);
  if (io.GetFileType() == IOFileEnum::Binary)
  {
    std::error_code      error;
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    const std::uintmax_t available = !error && size > header ? size - header : 0;
    std::uintmax_t       bytes = 0;
    if (__builtin_mul_overflow(inFile, io.GetComponentSize(), &bytes))
      bytes = std::numeric_limits<std::uintmax_t>::max();
    if (available < std::max(bytes, declared))
      Refuse("The voxel data of " + fileName + " are shorter than its header declares (" + std::to_string(available) +
             " of " + std::to_string(std::max(bytes, declared)) + " bytes)");
    in.seekg(static_cast<std::streamoff>(header + bytes));
    CheckWhatFollowsTheValues(
      fileName, array.components, { array.name, typeName, inFile, bytes, true, in.tellg() }, in);
    return;
  }
  // Every value the file holds for the points, a word each, also the three of a tensor's nine that the
  // volume leaves out.
  in.seekg(static_cast<std::streamoff>(header));
  // The plug-in's colour scalars read their words themselves (VTKColourScalarsImageIO).
  const bool     words = dynamic_cast<VTKColourScalarsImageIO *>(&io) == nullptr;
  std::string    word;
  std::uintmax_t found = 0;
  while (found < inFile && VTKArrayPass::ValueWord(in, word))
  {
    if (word.size() > kMaxTextHeaderLine)
      Refuse("The voxel data of " + fileName + " hold a value of more than " + std::to_string(kMaxTextHeaderLine) +
             " characters at " + ValuePlace(io, found));
    if (words)
      if (const auto fault = FaultOfValueWord(word, io.GetComponentType()))
        Refuse("The voxel data of " + fileName + " hold " + fault->shown + " at " + ValuePlace(io, found) + ", " +
               fault->cause);
    ++found;
  }
  if (found < inFile)
    Refuse("The voxel data of " + fileName + " are shorter than its header declares (" + std::to_string(found) +
           " of " + std::to_string(inFile) + " values)");
  in.clear();
  CheckWhatFollowsTheValues(fileName, array.components, { array.name, typeName, inFile, 0, false, in.tellg() }, in);
}
} // namespace

std::optional<ValueWordFault>
FaultOfValueWord(const std::string & word, IOComponentEnum type)
{
  // The words of a fault are made only for one: this runs for every value of a file.
  const auto  quoted = [&] { return "\"" + PrintableExcerpt(word) + "\""; };
  const auto  kind = [&] { return ImageIOBase::GetComponentTypeAsString(type); };
  std::string fault;
  if (type == IOComponentEnum::FLOAT || type == IOComponentEnum::DOUBLE)
  {
    double value = 0;
    if (!VTKHeaderNumber(word, value, fault))
      return ValueWordFault{ quoted(), "which " + fault };
    if (!std::isfinite(value))
      return ValueWordFault{ PrintableExcerpt(word), "which is not a finite number" };
    // The plug-in reads a float as the nearest one: a word that rounds to the largest is in range.
    if (type == IOComponentEnum::FLOAT && std::fabs(value) >= KelvixFloatOverflow)
      return ValueWordFault{ PrintableExcerpt(word), "beyond the largest magnitude of its float values (3.40282e+38)" };
    return std::nullopt;
  }
  if (type == IOComponentEnum::ULONG || type == IOComponentEnum::ULONGLONG)
  {
    // 64 bits without a sign: their upper half is beyond any long long.
    static_assert(sizeof(unsigned long) == sizeof(unsigned long long), "unsigned long of 64 bits");
    unsigned long long whole = 0;
    double             any = 0;
    long long          negative = 0;
    if (VTKHeaderNumber(word, whole, fault))
      return std::nullopt;
    const bool outOfRange = fault == "is out of the range of numbers";
    if (outOfRange || VTKHeaderNumber(word, negative, fault))
      return ValueWordFault{ outOfRange ? PrintableExcerpt(word) : std::to_string(negative),
                             "outside the 0 to " + std::to_string(std::numeric_limits<unsigned long long>::max()) +
                               " of its " + kind() + " values" };
    VTKHeaderNumber(word, any, fault);
    return ValueWordFault{ quoted(), "which " + fault + " (its values are " + kind() + ")" };
  }
  long long value = 0;
  double    any = 0;
  if (!VTKHeaderNumber(word, any, fault) || !VTKHeaderNumber(word, value, fault))
    return ValueWordFault{ quoted(), "which " + fault + " (its values are " + kind() + ")" };
  long long least = std::numeric_limits<long long>::min(), most = std::numeric_limits<long long>::max();
  switch (type)
  {
    case IOComponentEnum::UCHAR:
      least = 0, most = std::numeric_limits<unsigned char>::max();
      break;
    case IOComponentEnum::CHAR:
      least = std::numeric_limits<signed char>::min(), most = std::numeric_limits<signed char>::max();
      break;
    case IOComponentEnum::USHORT:
      least = 0, most = std::numeric_limits<unsigned short>::max();
      break;
    case IOComponentEnum::SHORT:
      least = std::numeric_limits<short>::min(), most = std::numeric_limits<short>::max();
      break;
    case IOComponentEnum::UINT:
      least = 0, most = std::numeric_limits<unsigned int>::max();
      break;
    case IOComponentEnum::INT:
      least = std::numeric_limits<int>::min(), most = std::numeric_limits<int>::max();
      break;
    default:
      break;
  }
  if (value < least || value > most)
    return ValueWordFault{ std::to_string(value),
                           "outside the " + std::to_string(least) + " to " + std::to_string(most) + " of its " +
                             kind() + " values" };
  return std::nullopt;
}

void
CheckWhatFollowsTheValues(const std::string &    fileName,
                          std::uint64_t          components,
                          const VTKPassedArray & values,
                          std::istream &         in,
                          const std::string &    prefix)
{
  const std::string of = prefix + "The point data of " + fileName + " ";
  VTKArrayPass      pass(in, values.binary, fileName, [&](const std::string & why) { Refuse(of + why); });
  pass.ArrayEnd(values.name, components);
  // Other blanks are passed over as far as a header line may run; the first word of a longer line is
  // within its first characters.
  std::size_t blanks = 0;
  for (; in.peek() != std::char_traits<char>::eof() && std::isspace(in.peek()); in.get())
    if (++blanks > kMaxTextHeaderLine)
      Refuse(prefix + "The VTK file " + fileName + " holds more than " + std::to_string(kMaxTextHeaderLine) +
             " blank characters after the values of its point data, more than this workstation looks through for "
             "what follows them");
  std::string line;
  if (ReadTextLine(in, line) == TextLineResult::End)
    return;
  // VTK's reader takes the next word whatever bytes it holds: a NUL byte ends no word.
  const std::vector<std::string> words = VTKHeaderWords(line);
  const std::string              first = words.empty() ? std::string() : VTKLowerCase(words.front());
  const std::string              given = prefix + "The VTK file " + fileName + " gives " + VTKHeaderLineShown(line) +
                            " after the values of its point data: ";
  if (VTKBeginsWith(first, "point_data"))
    Refuse(given + "VTK's reader takes the point data of one POINT_DATA line, and stops on a second among them");
  if (GridWord(first))
    Refuse(given + "the grid is given before the point data, and VTK's reader stops on a line of the grid among them");
  if (!first.empty() && !VTKBeginsWith(first, "cell_data") && !VTKArrayPass::Declares(line))
    Refuse(of + VTKArrayPass::LostAfter(in, values, line));
}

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
  if (header.ascii && header.ColourScalars())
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
