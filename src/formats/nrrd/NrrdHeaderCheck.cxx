// The fields of a NRRD header, checked before the toolkit's NRRD reader reads them. Teem reads each
// number with sscanf, which stops at the first character that does not belong to the number and keeps
// what came before: a header written in a locale with decimal commas ("spacings: 1,5 2 2,5") reads as
// spacings 1 2 2, and "sizes: 2 2 2x" as 2 2 2, without a word. Where Teem does refuse a header, its
// words ("didn't see ": " or ":=" in line", "couldn't parse endian") name neither the line nor what it
// wants. So the header is read here line by line, in Teem's order and with Teem's rules, and a line or
// a value Teem would not take whole is refused naming the field and its text.
#include "formats/itkKelvixTextLine.h"
#include "formats/itkNrrdChannelReader.h"

#include "nrrd/NrrdHeaderLines.h"

#include <teem/nrrd.h>

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace itk
{
namespace
{
using NrrdHeaderLines::FieldValue;
using NrrdHeaderLines::FindNrrdField;
using NrrdHeaderLines::LongLine;
using NrrdHeaderLines::NextLongLine;
using NrrdHeaderLines::NrrdFieldName;

// What separates the parts of a field's value for Teem.
constexpr const char * kBlanks = " \t";

std::vector<std::string>
Split(const std::string & text, const char * separators)
{
  std::vector<std::string> parts;
  for (std::size_t at = text.find_first_not_of(separators); at != std::string::npos;
       at = text.find_first_not_of(separators, at))
  {
    const std::size_t end = text.find_first_of(separators, at);
    parts.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    at = end;
  }
  return parts;
}

std::string
Trimmed(const std::string & text)
{
  const std::size_t first = text.find_first_not_of(kBlanks);
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string
Quoted(const std::string & text, std::size_t most = 60)
{
  return "\"" + PrintableExcerpt(text, most) + "\"";
}

// Numbers are read the same whatever the process locale, as Teem's sscanf reads them in the C locale
// the reader runs in.
locale_t
CLocale()
{
  static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// `token` read whole as a whole number written in digits, signed when `sign`; false when it is none or
// leaves 64 bits.
bool
ReadWhole(const std::string & token, bool sign, long long & value)
{
  const std::size_t digits = sign && !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (token.size() == digits || token.find_first_not_of("0123456789", digits) != std::string::npos)
    return false;
  errno = 0;
  value = std::strtoll(token.c_str(), nullptr, 10);
  return errno == 0;
}

// Why `token` is not what the field wants, after "The NRRD header of <file> gives <field> "<value>": ".
std::string
NotANumber(const std::string & token, FieldValue value)
{
  const bool whole = value == FieldValue::Count || value == FieldValue::Integer || value == FieldValue::AxisCounts;
  const bool digits = value == FieldValue::Count || value == FieldValue::AxisCounts;
  return NrrdChannelReader::NotANumber(
    token, whole ? digits ? "whole number written in digits only" : "whole number" : "number");
}

std::string
Ordinal(std::size_t axis)
{
  static const char * const ordinals[] = { "first",      "second",     "third",     "fourth",   "fifth",    "sixth",
                                           "seventh",    "eighth",     "ninth",     "tenth",    "eleventh", "twelfth",
                                           "thirteenth", "fourteenth", "fifteenth", "sixteenth" };
  return axis < sizeof(ordinals) / sizeof(ordinals[0]) ? ordinals[axis] : std::to_string(axis + 1) + "th";
}

// A vector in space as Teem reads it: "(x,y,z)", or "none".
struct SpaceVector
{
  std::string         text;
  bool                none = false;
  std::vector<double> numbers;
};

// The vectors of a field's value, one after another with blanks or nothing between them; `problem`
// says why a part is none.
std::vector<SpaceVector>
ReadVectors(const std::string & value, std::string & problem)
{
  std::vector<SpaceVector> vectors;
  for (std::size_t at = value.find_first_not_of(kBlanks); at != std::string::npos;
       at = value.find_first_not_of(kBlanks, at))
  {
    SpaceVector vector;
    if (value.compare(at, 4, "none") == 0 && (at + 4 == value.size() || value.find_first_of(kBlanks, at + 4) == at + 4))
    {
      vector.text = "none";
      vector.none = true;
      vectors.push_back(vector);
      at += 4;
      continue;
    }
    const std::size_t close = value.find(')', at);
    if (value[at] != '(' || close == std::string::npos)
    {
      const std::size_t end = value.find_first_of(kBlanks, at);
      const std::string part = value.substr(at, end == std::string::npos ? end : end - at);
      problem = Quoted(part, 30) + " is not a vector, which is written \"(x,y,z)\" (or \"none\")";
      return vectors;
    }
    vector.text = value.substr(at, close + 1 - at);
    // Teem takes the numbers between the commas, as many commas as there are between two numbers;
    // blanks around them do no harm. After the last comma it wants a number before the ")".
    const std::string inside = value.substr(at + 1, close - at - 1);
    if (!Trimmed(inside).empty() && Trimmed(inside).back() == ',')
    {
      problem = "in the vector " + Quoted(vector.text, 40) + ", a number is missing after the last comma";
      return vectors;
    }
    for (const std::string & part : Split(inside, ","))
    {
      const std::string token = Trimmed(part);
      double            number = 0;
      if (!NrrdChannelReader::ReadNumber(token, number))
      {
        problem = "in the vector " + Quoted(vector.text, 40) + ", " +
                  (token.empty() ? std::string("a number is missing") : NotANumber(token, FieldValue::Number));
        return vectors;
      }
      vector.numbers.push_back(number);
    }
    vectors.push_back(vector);
    at = close + 1;
  }
  return vectors;
}

// What the header has given so far, field after field.
struct HeaderState
{
  unsigned int                               dimension = 0;      // 0 until a sound "dimension"
  unsigned int                               spaceDimension = 0; // 0 until a sound "space" or "space dimension"
  std::string                                spaceLine;          // that line, for messages
  int                                        type = nrrdTypeUnknown;
  int                                        encoding = nrrdEncodingTypeUnknown;
  std::map<std::string, unsigned int>        lines;       // each field given, and its line
  std::map<std::string, std::string>         values;      // the value of each field given
  std::map<std::string, std::vector<double>> axisNumbers; // spacings, axis mins, axis maxs
  std::vector<bool>                          directions;  // space directions: a vector, or "none"
  std::vector<int>                           kinds;       // nrrdKindUnknown where none is given
};

// A field with a value for each axis needs the dimension before it, and one in space the space: Teem
// refuses it otherwise ("don't yet have a valid dimension").
std::string
OrderProblem(const NrrdFieldName & field, const HeaderState & header)
{
  const std::string name = field.field;
  const bool        perAxis = field.value == FieldValue::AxisCounts || field.value == FieldValue::AxisNumbers ||
                       field.value == FieldValue::AxisVectors || name == "centers" || name == "kinds" ||
                       name == "labels" || name == "units";
  const bool inSpace = field.value == FieldValue::AxisVectors || field.value == FieldValue::OneVector ||
                       field.value == FieldValue::FrameVectors || name == "space units";
  if (perAxis && header.dimension == 0)
    return "gives its \"" + name + "\" before its \"dimension\", which must come first";
  if (inSpace && header.spaceDimension == 0)
    return "gives its \"" + name +
           "\" before naming its space (\"space\" or \"space dimension\"), which must come first";
  return std::string();
}

// The value of a field whose words Teem looks up (the type, byte order, encoding, space, axis kinds and
// centerings); the space fixes the space dimension.
std::string
WordsProblem(const std::string & name, const std::string & value, HeaderState & header)
{
  if (name == "type")
  {
    header.type = airEnumVal(nrrdType, value.c_str());
    if (header.type == nrrdTypeUnknown)
      return Quoted(value, 30) + " is no NRRD type (such as uchar, short, ushort, int, float or double)";
  }
  else if (name == "endian")
  {
    if (airEnumVal(airEndian, value.c_str()) == airEndianUnknown)
      return "the byte order is \"little\" or \"big\"";
  }
  else if (name == "encoding")
  {
    header.encoding = airEnumVal(nrrdEncodingType, value.c_str());
    if (header.encoding == nrrdEncodingTypeUnknown)
      return Quoted(value, 30) + " is no NRRD encoding (raw, ascii, hex, gzip or bzip2)";
  }
  else if (name == "space")
  {
    const int space = airEnumVal(nrrdSpace, value.c_str());
    if (space == nrrdSpaceUnknown)
      return Quoted(value, 30) +
             " names no NRRD space (such as right-anterior-superior, left-posterior-superior or scanner-xyz)";
    header.spaceDimension = nrrdSpaceDimension(space);
  }
  else if (name == "kinds" || name == "centers")
  {
    const bool                     kinds = name == "kinds";
    const std::vector<std::string> words = Split(value, kBlanks);
    if (words.size() != header.dimension)
      return std::to_string(words.size()) + " words for its " + std::to_string(header.dimension) + " axes";
    for (const std::string & word : words)
    {
      // "???" and "none" say that the axis has none.
      const int known = word == "???" || word == "none" ? 0 : airEnumVal(kinds ? nrrdKind : nrrdCenter, word.c_str());
      if (known == 0 && word != "???" && word != "none")
        return Quoted(word, 30) +
               (kinds ? " is no NRRD kind (such as domain, space, list, vector, RGB-color or 3D-symmetric-matrix)"
                      : " is no NRRD centering (cell or node)");
      if (kinds)
        header.kinds.push_back(known);
    }
  }
  return std::string();
}

// The value of a field of one number (the dimension, the space dimension, the line or byte skip), read
// whole; the dimensions fix the header's axes and space.
std::string
SingleNumberProblem(const NrrdFieldName & field, const std::string & value, HeaderState & header)
{
  const std::string              name = field.field;
  const std::vector<std::string> parts = Split(value, kBlanks);
  if (parts.size() != 1)
    return parts.empty() ? std::string("a number belongs there")
                         : "one number belongs there, not " + std::to_string(parts.size());
  long long whole = 0;
  double    number = 0;
  if (field.value == FieldValue::Number ? !NrrdChannelReader::ReadNumber(parts[0], number)
                                        : !ReadWhole(parts[0], field.value == FieldValue::Integer, whole))
    return NotANumber(parts[0], field.value);
  if (name == "dimension")
  {
    if (whole < 1 || whole > NRRD_DIM_MAX)
      return "a NRRD file has 1 to " + std::to_string(NRRD_DIM_MAX) + " axes";
    header.dimension = static_cast<unsigned int>(whole);
  }
  else if (name == "space dimension")
  {
    if (whole < 1 || whole > NRRD_SPACE_DIM_MAX)
      return "a NRRD space has 1 to " + std::to_string(NRRD_SPACE_DIM_MAX) + " dimensions";
    header.spaceDimension = static_cast<unsigned int>(whole);
  }
  else if (name == "line skip" && whole > std::numeric_limits<unsigned int>::max())
    return "more lines than a NRRD reader can skip";
  else if (name == "byte skip" &&
           (whole < std::numeric_limits<long>::min() || whole > std::numeric_limits<long>::max()))
    return "more bytes than a NRRD reader can skip";
  return std::string();
}

// The value of a field of a number for each axis (sizes, spacings, thicknesses, axis mins and maxs):
// each read whole, none that no axis can have, one for each axis.
std::string
AxisNumbersProblem(const NrrdFieldName & field, const std::string & value, HeaderState & header)
{
  const std::string              name = field.field;
  const std::vector<std::string> parts = Split(value, kBlanks);
  std::vector<double>            numbers;
  for (const std::string & part : parts)
  {
    long long whole = 0;
    double    number = 0;
    if (field.value == FieldValue::AxisCounts ? !ReadWhole(part, false, whole)
                                              : !NrrdChannelReader::ReadNumber(part, number))
      return NotANumber(part, field.value);
    if (field.value == FieldValue::AxisCounts && whole == 0)
      return "an axis has one sample at least, and its " + Ordinal(numbers.size()) + " has none";
    // Teem refuses what no axis can have.
    if (std::isinf(number))
      return Quoted(part, 30) + " is infinite";
    if (name == "spacings" && number == 0)
      return "its " + Ordinal(numbers.size()) + " axis has a spacing of 0, which puts all its samples at one place";
    if (name == "thicknesses" && number < 0)
      return "its " + Ordinal(numbers.size()) + " axis has a negative thickness";
    numbers.push_back(field.value == FieldValue::AxisCounts ? static_cast<double>(whole) : number);
  }
  if (parts.size() != header.dimension)
    return std::to_string(parts.size()) + " numbers for its " + std::to_string(header.dimension) +
           " axes (\"dimension: " + std::to_string(header.dimension) + "\")";
  header.axisNumbers[name] = numbers;
  return std::string();
}

// Why `vector`, one of a field's vectors, is none Teem takes: as many numbers as the space has
// dimensions, none infinite, and "nan" only for all of them (Teem's "none"). Empty when it is one.
std::string
VectorProblem(const SpaceVector & vector, const HeaderState & header)
{
  if (vector.none)
    return std::string();
  if (vector.numbers.size() != header.spaceDimension)
  {
    std::string why = "the vector " + Quoted(vector.text, 40) + " holds " + std::to_string(vector.numbers.size()) +
                      " numbers, where its space has " + std::to_string(header.spaceDimension) + " dimensions";
    if (vector.numbers.size() > header.spaceDimension)
      why += " (NRRD numbers are written with a decimal point; a comma separates them)";
    return why;
  }
  std::size_t missing = 0;
  for (const double number : vector.numbers)
  {
    if (std::isinf(number))
      return "the vector " + Quoted(vector.text, 40) + " holds an infinite number";
    missing += std::isnan(number) ? 1 : 0;
  }
  if (missing != 0 && missing != vector.numbers.size())
    return "the vector " + Quoted(vector.text, 40) +
           " mixes numbers with \"nan\": a vector there is made of numbers only, or is \"none\"";
  return std::string();
}

// The value of a field of vectors in space (space directions, the space origin, the measurement
// frame): each vector sound (the vectors before a part that is none come first), as many as the field
// has; the space directions say which axes lie in space.
std::string
VectorsProblem(const NrrdFieldName & field, const std::string & value, HeaderState & header)
{
  std::string                    problem;
  const std::vector<SpaceVector> vectors = ReadVectors(value, problem);
  for (const SpaceVector & vector : vectors)
    if (const std::string why = VectorProblem(vector, header); !why.empty())
      return why;
  if (!problem.empty())
    return problem;
  const std::size_t wanted = field.value == FieldValue::AxisVectors    ? header.dimension
                             : field.value == FieldValue::FrameVectors ? header.spaceDimension
                                                                       : 1;
  if (vectors.size() != wanted)
  {
    const std::string what = field.value == FieldValue::AxisVectors ? "for its " + std::to_string(wanted) + " axes"
                             : field.value == FieldValue::FrameVectors
                               ? "for the " + std::to_string(wanted) + " dimensions of its space"
                               : "where one point belongs";
    return std::to_string(vectors.size()) + " vectors " + what;
  }
  if (field.value == FieldValue::AxisVectors)
    for (const SpaceVector & vector : vectors)
      header.directions.push_back(!vector.none && !std::isnan(vector.numbers.front()));
  return std::string();
}

// The value of a numeric field: every part read whole, as many parts as the field has.
std::string
NumbersProblem(const NrrdFieldName & field, const std::string & value, HeaderState & header)
{
  switch (field.value)
  {
    case FieldValue::Count:
    case FieldValue::Integer:
    case FieldValue::Number:
      return SingleNumberProblem(field, value, header);
    case FieldValue::AxisCounts:
    case FieldValue::AxisNumbers:
      return AxisNumbersProblem(field, value, header);
    case FieldValue::AxisVectors:
    case FieldValue::OneVector:
    case FieldValue::FrameVectors:
      return VectorsProblem(field, value, header);
    default:
      return std::string();
  }
}

// The checks Teem and the toolkit make once the header is read: the fields every header gives, the
// byte order of data whose values span several bytes, and the axes placed in space.
std::string
WholeHeaderProblem(const std::string & fileName, const HeaderState & header, bool dataFollow)
{
  const std::string of = "The NRRD header of " + fileName;
  const auto        given = [&](const char * name) { return header.lines.count(name) != 0; };
  if (!dataFollow && !given("data file"))
    return of + " names no data file (\"data file\"), and no blank line ends it for voxel data to follow";
  static const struct
  {
    const char * field;
    const char * what;
  } required[] = {
    { "type", "the type of its values, such as \"type: float\"" },
    { "dimension", "its number of axes, such as \"dimension: 3\"" },
    { "sizes", "the number of samples along each axis, such as \"sizes: 256 256 128\"" },
    { "encoding", "how its voxel data are stored: raw, ascii, hex, gzip or bzip2" },
  };
  for (const auto & field : required)
    if (!given(field.field))
      return of + " lacks its \"" + field.field + "\" field, which every NRRD header gives: " + field.what;
  if (!given("endian") && header.type != nrrdTypeBlock && nrrdTypeSize[header.type] > 1 &&
      nrrdEncodingArray[header.encoding]->endianMatters)
    return of + " lacks its \"endian\" field: its " + airEnumStr(nrrdType, header.type) + " values, stored " +
           nrrdEncodingArray[header.encoding]->name +
           ", take more than one byte each, and their byte order (\"endian: little\" or \"endian: big\") is not given";

  // An axis placed in space has the length of its direction for its spacing, and Teem refuses a spacing
  // or extent of its own; the toolkit refuses an axis of the volume (not one of channels or components)
  // with a spacing and no direction, whose place in that space is not given.
  if (header.spaceDimension == 0)
    return std::string();
  for (unsigned int axis = 0; axis < header.dimension; ++axis)
  {
    const bool direction = axis < header.directions.size() && header.directions[axis];
    for (const auto & [name, word] : { std::pair<const char *, const char *>{ "spacings", "a spacing" },
                                       { "axis mins", "an axis minimum" },
                                       { "axis maxs", "an axis maximum" } })
    {
      const auto numbers = header.axisNumbers.find(name);
      if (numbers == header.axisNumbers.end() || std::isnan(numbers->second[axis]))
        continue;
      const std::string line = Quoted(std::string(name) + ": " + header.values.at(name));
      if (direction)
        return of + " gives its " + Ordinal(axis) + " axis both a direction in space (\"space directions\") and " +
               word + " (" + line + "): an axis placed in space by its direction has \"nan\" there";
      const int kind = axis < header.kinds.size() ? header.kinds[axis] : nrrdKindUnknown;
      if (std::string(name) == "spacings" && (kind == nrrdKindUnknown || nrrdKindIsDomain(kind)))
        return of + " names a space (" + Quoted(header.spaceLine) + ") and gives its " + Ordinal(axis) +
               " axis a spacing (" + line +
               ") but no direction in that space (\"space directions\"), so where the volume lies in its space is "
               "not given: an axis in space has a direction vector, whose length is its spacing";
    }
  }
  return std::string();
}
} // namespace

bool
NrrdChannelReader::ReadNumber(const std::string & token, double & value)
{
  if (token.empty() || token.find_first_of(" \t\n\v\f\r") != std::string::npos)
    return false;
  char * end = nullptr;
  value = strtod_l(token.c_str(), &end, CLocale());
  return end != token.c_str() && *end == '\0';
}

std::string
NrrdChannelReader::NotANumber(const std::string & token, const std::string & wanted)
{
  std::string why = Quoted(token, 30) + " is not a " + wanted;
  // Digits around one comma: a decimal comma, as the user's locale writes numbers.
  const std::size_t comma = token.find(',');
  if (comma != std::string::npos && comma > 0 && comma + 1 < token.size() &&
      token.find_first_not_of("+-0123456789") == comma &&
      token.find_first_not_of("0123456789", comma + 1) == std::string::npos)
    why += " (NRRD numbers are written with a decimal point, not a comma)";
  return why;
}

std::string
NrrdChannelReader::HeaderFieldProblem(const std::string & fileName)
{
  std::ifstream in(fileName, std::ios::binary);
  LongLine      line;
  // The magic, which the reader takes apart from the fields: without it, it reads no further.
  if (!NextLongLine(in, line) || line.start.compare(0, 4, "NRRD") != 0)
    return std::string();
  const std::string of = "The NRRD header of " + fileName;
  HeaderState       header;
  bool              dataFollow = false;
  for (unsigned int number = 2; NextLongLine(in, line); ++number)
  {
    if (line.length == 0)
    {
      dataFollow = true; // a blank line ends the header; attached data follow
      break;
    }
    if (line.start[0] == '#' || line.length > line.start.size())
      continue; // a comment; or a line too long to check, which HeaderLineProblem refuses unless Teem skips it
    const std::string where = "its line " + std::to_string(number) + " (" + Quoted(line.start) + ")";
    // Teem takes the text before the first ": " for a field's name; failing a field, the line is a
    // key/value pair when ":=" stands before that.
    const NrrdFieldName * field =
      line.colon < line.start.size() ? FindNrrdField(line.start.substr(0, line.colon)) : nullptr;
    if (!field)
    {
      if (line.equals != std::string::npos && (line.colon == std::string::npos || line.equals < line.colon))
        continue; // a key/value pair
      if (line.colon == std::string::npos)
        return of + " is damaged: " + where +
               " is neither a field (\"name: value\") nor a key/value pair (\"key:=value\")";
      return of + " is damaged: " + where + " names no NRRD field (" + Quoted(line.start.substr(0, line.colon), 40) +
             ")";
    }
    const std::string name = field->field;
    if (header.lines.count(name) != 0)
      return of + " gives its \"" + name + "\" twice (in its lines " + std::to_string(header.lines[name]) + " and " +
             std::to_string(number) + ")";
    if ((name == "space" && header.lines.count("space dimension")) ||
        (name == "space dimension" && header.lines.count("space")))
      return of + " gives both \"space\" and \"space dimension\", where one of them names its space";
    header.lines[name] = number;
    std::string value = line.start.substr(line.colon + 2);
    value.erase(0, value.find_first_not_of(kBlanks));
    header.values[name] = value;
    if (name == "space" || name == "space dimension")
      header.spaceLine = name + ": " + value;
    if (field->value == FieldValue::FreeText || name == "labels" || name == "units" || name == "space units" ||
        name == "key/value")
      continue;
    if (name == "data file")
    {
      // The names of the data files after "LIST" take the rest of the file: the header ends here.
      if (value.compare(0, 4, "LIST") == 0)
        break;
      continue;
    }
    const std::string gives = of + " gives " + name + " " + Quoted(value) + ": ";
    if (const std::string order = OrderProblem(*field, header); !order.empty())
      return of + " " + order;
    const std::string problem =
      field->value == FieldValue::Words ? WordsProblem(name, value, header) : NumbersProblem(*field, value, header);
    if (!problem.empty())
      return gives + problem;
  }
  return WholeHeaderProblem(fileName, header, dataFollow);
}
} // namespace itk
