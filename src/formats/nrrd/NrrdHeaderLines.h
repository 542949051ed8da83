// What the NRRD header checks share (internal to the library): the header's lines as Teem splits them,
// and the fields Teem knows, by every name it takes for them.
#ifndef KELVIX_FORMATS_NRRDHEADERLINES_H
#define KELVIX_FORMATS_NRRDHEADERLINES_H

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace itk
{
namespace NrrdHeaderLines
{
// The longest header line the toolkit's copy of Teem can quote in a report (see
// NrrdChannelReader::HeaderLineProblem).
constexpr std::size_t kLongestQuotedLine = 954;

// What Teem makes of a field's value.
enum class FieldValue
{
  FreeText,     // taken as text, or not at all, and never quoted: content, number, min, max, block size, sample units
  Words,        // names Teem looks up (type, endian, encoding, space, kinds, centers), quoted strings, data files
  Count,        // one whole number written in digits: line skip
  Integer,      // one whole number, signed: dimension, space dimension, byte skip
  Number,       // one number: old min, old max
  AxisCounts,   // a count for each axis: sizes
  AxisNumbers,  // a number for each axis: spacings, thicknesses, axis mins, axis maxs
  AxisVectors,  // a vector in space, or "none", for each axis: space directions
  OneVector,    // a point in space: space origin
  FrameVectors, // a vector for each dimension of space: measurement frame
};

struct NrrdFieldName
{
  const char * name;
  const char * field; // the name messages give
  FieldValue   value;
};

// Teem compares the names without regard to case.
constexpr NrrdFieldName kNrrdFields[] = {
  { "content", "content", FieldValue::FreeText },
  { "number", "number", FieldValue::FreeText },
  { "min", "min", FieldValue::FreeText },
  { "max", "max", FieldValue::FreeText },
  { "block size", "block size", FieldValue::FreeText },
  { "blocksize", "block size", FieldValue::FreeText },
  { "sample units", "sample units", FieldValue::FreeText },
  { "sampleunits", "sample units", FieldValue::FreeText },
  { "type", "type", FieldValue::Words },
  { "dimension", "dimension", FieldValue::Integer },
  { "space", "space", FieldValue::Words },
  { "space dimension", "space dimension", FieldValue::Integer },
  { "spacedimension", "space dimension", FieldValue::Integer },
  { "sizes", "sizes", FieldValue::AxisCounts },
  { "spacings", "spacings", FieldValue::AxisNumbers },
  { "thicknesses", "thicknesses", FieldValue::AxisNumbers },
  { "axis mins", "axis mins", FieldValue::AxisNumbers },
  { "axismins", "axis mins", FieldValue::AxisNumbers },
  { "axis maxs", "axis maxs", FieldValue::AxisNumbers },
  { "axismaxs", "axis maxs", FieldValue::AxisNumbers },
  { "space directions", "space directions", FieldValue::AxisVectors },
  { "spacedirections", "space directions", FieldValue::AxisVectors },
  { "centers", "centers", FieldValue::Words },
  { "centerings", "centers", FieldValue::Words },
  { "kinds", "kinds", FieldValue::Words },
  { "labels", "labels", FieldValue::Words },
  { "units", "units", FieldValue::Words },
  { "old min", "old min", FieldValue::Number },
  { "oldmin", "old min", FieldValue::Number },
  { "old max", "old max", FieldValue::Number },
  { "oldmax", "old max", FieldValue::Number },
  { "endian", "endian", FieldValue::Words },
  { "encoding", "encoding", FieldValue::Words },
  { "line skip", "line skip", FieldValue::Count },
  { "lineskip", "line skip", FieldValue::Count },
  { "byte skip", "byte skip", FieldValue::Integer },
  { "byteskip", "byte skip", FieldValue::Integer },
  { "key/value", "key/value", FieldValue::Words },
  { "space units", "space units", FieldValue::Words },
  { "spaceunits", "space units", FieldValue::Words },
  { "space origin", "space origin", FieldValue::OneVector },
  { "spaceorigin", "space origin", FieldValue::OneVector },
  { "measurement frame", "measurement frame", FieldValue::FrameVectors },
  { "measurementframe", "measurement frame", FieldValue::FrameVectors },
  { "data file", "data file", FieldValue::Words },
  { "datafile", "data file", FieldValue::Words },
};

inline const NrrdFieldName *
FindNrrdField(std::string name)
{
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const NrrdFieldName & field : kNrrdFields)
  {
    if (name == field.name)
    {
      return &field;
    }
  }
  return nullptr;
}

// One header line as Teem splits them (at a line feed, a carriage return, or both in that order): its
// first `kept` characters (by default enough for a message and for any line the toolkit's reader can
// quote), its length, and where its first ": " and ":=" stand (npos for none). Teem looks for those
// with C string functions, which end at a NUL byte: one after a NUL is not the line's. False at the
// end of the file.
struct LongLine
{
  std::string    start;
  std::uintmax_t length = 0;
  std::uintmax_t colon = std::string::npos;  // ": ", which ends a field's name
  std::uintmax_t equals = std::string::npos; // ":=", which ends a key
};

inline bool
NextLongLine(std::istream & in, LongLine & line, std::size_t kept = 1024)
{
  constexpr auto eof = std::char_traits<char>::eof();
  line = LongLine();
  std::streambuf * buffer = in.rdbuf();
  auto             c = buffer->sbumpc();
  if (c == eof)
  {
    return false;
  }
  char previous = '\0';
  bool ended = false; // by a NUL, for Teem's string functions
  for (; c != eof && c != '\n' && c != '\r'; c = buffer->sbumpc())
  {
    ended = ended || c == '\0';
    if (!ended && previous == ':' && c == ' ' && line.colon == std::string::npos)
    {
      line.colon = line.length - 1;
    }
    if (!ended && previous == ':' && c == '=' && line.equals == std::string::npos)
    {
      line.equals = line.length - 1;
    }
    previous = static_cast<char>(c);
    if (line.start.size() < kept)
    {
      line.start.push_back(previous);
    }
    ++line.length;
  }
  if (c == '\r' && buffer->sgetc() == '\n')
  {
    buffer->sbumpc();
  }
  return true;
}
} // namespace NrrdHeaderLines
} // namespace itk

#endif
