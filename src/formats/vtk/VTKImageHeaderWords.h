// The words of a legacy VTK image header (structured points) that lay out its grid: DIMENSIONS,
// SPACING, ORIGIN and POINT_DATA, each followed by its numbers on its line (internal to the library).
// Every reader of these headers here (the tensor plug-in, and the check made before the toolkit's own
// VTK image plug-in reads a volume, VTKImageFileCheck.cxx) takes the numbers in the same way, each word
// whole, and refuses in the same words a number it cannot read whole and a grid and point data that
// count different points.
//
// The toolkit's plug-in scans the numbers with sscanf and stops at the first character that is not
// part of one: a decimal comma, as a user's locale writes numbers, cut "SPACING 1 2 2,5" to 1 2 2,
// and left the numbers after "SPACING 1,5 2 2,5" as whatever the memory held (2.45e198 one run, 5.7e228
// the next). VTK's own reader stops on such a line, its next word being no keyword.
#ifndef KELVIX_FORMATS_VTKIMAGEHEADERWORDS_H
#define KELVIX_FORMATS_VTKIMAGEHEADERWORDS_H

#include "formats/VTKArrayPass.h"

#include "formats/itkKelvixTextLine.h"

#include "itkImageIOBase.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace itk
{

// The words of `text`, split at blanks.
inline std::vector<std::string>
VTKHeaderWords(const std::string & text)
{
  std::istringstream       words(text);
  std::vector<std::string> list;
  for (std::string word; words >> word;)
    list.push_back(word);
  return list;
}

// `word` in small letters: VTK's reader takes keywords and type words in any case.
inline std::string
VTKLowerCase(std::string word)
{
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  return word;
}

// Whether `word` begins with `keyword`: VTK's reader takes a keyword by what a word begins with.
inline bool
VTKBeginsWith(const std::string & word, const char * keyword)
{
  return word.compare(0, std::char_traits<char>::length(keyword), keyword) == 0;
}

// Text of a file in double quotes, as a message shows it (PrintableExcerpt).
inline std::string
VTKQuoted(const std::string & text)
{
  return "\"" + PrintableExcerpt(text) + "\"";
}

// The header line `text` as a message shows it: as it stands, without the blanks around it.
inline std::string
VTKHeaderLineShown(const std::string & text)
{
  const std::size_t first = text.find_first_not_of(" \t\r");
  return PrintableExcerpt(first == std::string::npos ? std::string()
                                                     : text.substr(first, text.find_last_not_of(" \t\r") + 1 - first));
}

// "The VTK header of <file> gives <text>: ", the line `text` as it stands, without the blanks around it.
inline std::string
VTKHeaderGives(const std::string & fileName, const std::string & text)
{
  return "The VTK header of " + fileName + " gives " + VTKHeaderLineShown(text) + ": ";
}

// The refusal of a header of `fileName` that gives `keyword` again, on the line `text`, after the
// numbers `first`; `one` says what there is one of ("a grid has one size"). VTK's reader takes the
// last DIMENSIONS line, the readers here the first (the fifth line), so that the two would read the
// values into grids of different sizes; it refuses a second POINT_DATA line before the point data.
inline std::string
VTKRepeatedFieldFault(const std::string &            fileName,
                      const std::string &            keyword,
                      const std::vector<long long> & first,
                      const std::string &            text,
                      const std::string &            one)
{
  std::string listed;
  for (const long long n : first)
    listed += " " + std::to_string(n);
  return "The VTK header of " + fileName + " gives " + keyword + " twice (" + keyword + listed + ", then " +
         VTKHeaderLineShown(text) + "): " + one;
}

// The number `word` spells, read whole (sign, digits, a decimal point, an exponent; nan and inf are
// read as such, for the checks of the values to refuse them): whole numbers for T long long (unsigned
// long long for those above the largest long long), any for T double. False, with what is wrong with
// the word in `fault` ("is not a number", "is not a whole number", "is out of the range of numbers"),
// when it is none.
template<typename T>
bool
VTKHeaderNumber(const std::string & word, T & value, std::string & fault)
{
  static_assert(std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long> || std::is_same_v<T, double>,
                "whole numbers or any numbers");
  // VTK's reader takes a leading +, which the C++ reading of numbers below does not.
  const char * first = word.data() + (word.size() > 1 && word[0] == '+' && word[1] != '-' ? 1 : 0);
  const char * last = word.data() + word.size();
  const auto   read = std::from_chars(first, last, value);
  if (read.ec == std::errc() && read.ptr == last)
    return true;
  // What the word is instead: a number out of range, or not whole, or none (with a decimal comma).
  double      any = 0;
  const auto  asAny = std::from_chars(first, last, any);
  const bool  spelled = asAny.ec != std::errc::invalid_argument && asAny.ptr == last;
  std::string point = word;
  std::replace(point.begin(), point.end(), ',', '.');
  const auto decimal = std::from_chars(point.data() + (first - word.data()), point.data() + point.size(), any);
  if (spelled &&
      (asAny.ec == std::errc::result_out_of_range || (read.ec == std::errc::result_out_of_range && read.ptr == last)))
    fault = "is out of the range of numbers";
  else if (std::is_integral_v<T>)
    fault = "is not a whole number";
  else if (point != word && decimal.ec == std::errc() && decimal.ptr == point.data() + point.size())
    fault = "is not a number (VTK files write a decimal point, as in " + PrintableExcerpt(point) + ")";
  else
    fault = "is not a number";
  return false;
}

// The numbers after the keyword that `text` begins with ("SPACING 1 2 2.5"), each word read whole
// (VTKHeaderNumber): empty when they are `count` numbers, which `numbers` then holds; otherwise the
// refusal of `fileName`, in the user's words, naming the field and its text ("The VTK header of
// <file> gives SPACING 1 2 2,5: \"2,5\" is not a number ..."). `meaning` says what the numbers are
// ("three numbers, the spacing along each axis").
template<typename T>
std::string
VTKHeaderNumbersFault(const std::string & fileName,
                      const std::string & text,
                      std::size_t         count,
                      const std::string & meaning,
                      std::vector<T> &    numbers)
{
  const std::vector<std::string> words = VTKHeaderWords(text);
  const std::string              given = VTKHeaderGives(fileName, text);
  numbers.clear();
  for (std::size_t k = 1; k < words.size(); ++k)
  {
    T           value{};
    std::string fault;
    if (!VTKHeaderNumber(words[k], value, fault))
      return given + "\"" + PrintableExcerpt(words[k]) + "\" " + fault;
    numbers.push_back(value);
  }
  if (numbers.size() == count)
    return std::string();
  std::string keyword = words.empty() ? std::string() : words.front();
  std::transform(keyword.begin(), keyword.end(), keyword.begin(), [](unsigned char c) { return std::toupper(c); });
  return given + keyword + " takes " + meaning;
}

// The numbers after the keyword that `text` begins with, up to the first word that is none (read whole).
template<typename T>
std::vector<T>
VTKHeaderNumbers(const std::string & text)
{
  std::vector<T> numbers;
  const auto     words = VTKHeaderWords(text);
  std::string    fault;
  for (std::size_t k = 1; k < words.size(); ++k)
  {
    T value{};
    if (!VTKHeaderNumber(words[k], value, fault))
      break;
    numbers.push_back(value);
  }
  return numbers;
}

// What the numbers of each grid word are, for VTKHeaderNumbersFault.
constexpr const char * kVTKDimensionsMeaning = "three whole numbers, the points along each axis";
constexpr const char * kVTKSpacingMeaning = "three numbers, the spacing along each axis";
constexpr const char * kVTKOriginMeaning = "three numbers, the coordinates of the first point";
constexpr const char * kVTKPointDataMeaning = "one whole number, the number of points";
constexpr const char * kVTKCellDataMeaning = "one whole number, the number of cells";

// Empty when the first of `pointData`, the numbers of the POINT_DATA line, counts the points of the
// grid `dimensions` gives; otherwise the refusal of `fileName`, in the user's words. An axis of 0 points
// (the third of a single image) counts as one, as the readers take it.
inline std::string
VTKPointCountFault(const std::string &            fileName,
                   const std::vector<long long> & dimensions,
                   const std::vector<long long> & pointData)
{
  long long   points = 1;
  bool        counted = true;
  std::string listed;
  for (const long long d : dimensions)
  {
    listed += " " + std::to_string(d);
    counted = counted && !__builtin_mul_overflow(points, d < 1 ? 1 : d, &points);
  }
  if (!pointData.empty() && counted && pointData.front() == points)
    return std::string();
  return "The VTK header of " + fileName + " gives DIMENSIONS" + listed + " (" +
         (!counted      ? "more points"
          : points == 1 ? "1 point"
                        : std::to_string(points) + " points") +
         ") but " +
         (pointData.empty() ? "no number of points after POINT_DATA"
                            : "POINT_DATA " + std::to_string(pointData.front())) +
         ": the grid and its point data must count the same points";
}

// Why a word of ASCII values is no value of the type `type` as VTK's reader reads it whole: the word as
// shown ("x" quoted, a number as it stands) and what is wrong with it; none for a value. The toolkit's
// VTK image plug-in reads the words with a stream: it wraps a whole number out of the range of 8-bit
// values (300 as 44, -1 as 255), and stops at a word that is no number for the type ("x", "nan", "1.5"
// or "1e2" of whole numbers), reading every later value as 0; VTK's reader stops on such a word ("Error
// reading ascii data").
struct ValueWordFault
{
  std::string shown, cause;
};

std::optional<ValueWordFault>
FaultOfValueWord(const std::string & word, IOComponentEnum type);

// A legacy structured-points header walked as VTK's reader walks it (VTKImageFileCheck.cxx), line by
// line up to the array whose values the volume takes: what in it VTK's reader stops on, or what would
// have the values misread, named in `fault`, empty when there is none; whether the file is ASCII; the
// grid's spacing and origin along the three axes the file names, the last SPACING and ORIGIN lines'
// numbers (1 and 0 when there is none), as VTK's reader takes them; and the numbers of its DIMENSIONS
// line and of the POINT_DATA line its values follow, for the check that they count the same points. A
// second DIMENSIONS line of another grid is a fault (VTK's reader takes the last, the walk the first),
// and so is a second POINT_DATA line with no cell data between the two (VTK's reader refuses it). Field
// data (FIELD) before the data are passed over, wherever they stand among the lines of the grid. VTK's
// reader takes the words before the data one by one, each by what it begins with, and stops on a word
// that is none of the grid's or the data's ("Unrecognized keyword"), and on a word of the grid among the
// data: a line of either is a fault.
//
// The arrays of the cell data, and those of the point data before the values taken, are passed over as
// VTK's reader walks them (VTKArrayPass.h). The values taken are those of the first SCALARS,
// COLOR_SCALARS, VECTORS or TENSORS array of the point data: `values` is that array as its line declares
// it, and `pointDataOffset` where its values begin. The walk decides alone: no other parser of the header
// is asked. A file whose cell data the walk cannot pass over or that holds cell data only is refused in
// `fault`.
struct VTKImageHeader
{
  std::string                 fault;
  bool                        ascii = false;
  double                      spacing[3] = { 1, 1, 1 };
  double                      origin[3] = { 0, 0, 0 };
  std::uint64_t               pointDataOffset = 0;
  std::optional<VTKDataArray> values;
  std::vector<long long>      dimensions;
  std::vector<long long>      pointData;

  // Whether the values are colour scalars (COLOR_SCALARS), a picture's channels.
  bool
  ColourScalars() const
  {
    return values && values->kind == VTKDataArray::Kind::ColourScalars;
  }
};

VTKImageHeader
ReadVTKImageHeader(const std::string & fileName);

// What follows the values of the point data read from a legacy structured-points file `fileName`
// (`values`, of `components` components a point), from `in` standing right after them, as VTK's reader
// takes it: blank lines and a METADATA block it reads with the array (VTKArrayPass::ArrayEnd), then the
// next word of the data. It goes on to further arrays of the point data or to cell data; it stops on a
// second POINT_DATA among the arrays, on a line of the grid, and on any other word, where the values read
// end elsewhere than their line declares (one short or one long, a line after them taken for values or
// the last of them for a line). The plug-ins, which read the values alone, never see what follows: the
// values they read would be given beside what VTK refuses, or taken from the wrong place. Refuses
// (itk::Refuse, after `prefix`) naming the line, or the values (VTKArrayPass::LostAfter).
void
CheckWhatFollowsTheValues(const std::string &    fileName,
                          std::uint64_t          components,
                          const VTKPassedArray & values,
                          std::istream &         in,
                          const std::string &    prefix = std::string());

} // namespace itk

#endif
