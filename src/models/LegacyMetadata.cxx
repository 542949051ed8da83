// The METADATA blocks of the legacy VTK file check, walked as VTK's reader reads them after the values
// of an array: lines of text up to an empty one, among them the names of the array's components and
// INFORMATION keys. The reader trusts their counts as it trusts the others, warns of what it cannot
// read, and lets a key's DATA length reach the allocator as it stands.
#include "LegacySectionReader.h"

#include <vtkInformationDoubleKey.h>
#include <vtkInformationDoubleVectorKey.h>
#include <vtkInformationIdTypeKey.h>
#include <vtkInformationIntegerKey.h>
#include <vtkInformationIntegerVectorKey.h>
#include <vtkInformationKeyLookup.h>
#include <vtkInformationStringKey.h>
#include <vtkInformationStringVectorKey.h>
#include <vtkInformationUnsignedLongKey.h>

#include <cctype>
#include <cstring>
#include <limits>

namespace kelvix::legacy
{
namespace
{
bool
StartsWith(const std::string & text, const char * start)
{
  return text.compare(0, std::strlen(start), start) == 0;
}

// How messages name the METADATA after the values of `section`.
std::string
MetadataOf(const std::string & section)
{
  return "the METADATA of its " + section + " section";
}

// The reader looks past blanks in windows of this many bytes.
constexpr std::size_t kWindow = 256;

// Reads what sscanf reads for "NAME %s LOCATION %s" from a line that begins with "NAME ".
bool
NameAndLocation(const std::string & line, std::string & name, std::string & location)
{
  std::size_t at = 5;
  const auto  blanks = [&] {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
      ++at;
  };
  const auto token = [&](std::string & into) {
    blanks();
    const std::size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])))
      ++at;
    into = line.substr(start, at - start);
    return !into.empty();
  };
  if (!token(name))
    return false;
  blanks();
  if (line.compare(at, 8, "LOCATION") != 0)
    return false;
  at += 8;
  return token(location);
}
} // namespace

void
SectionReader::ArrayEnd(const std::string & section, std::uint64_t components)
{
  // Blanks (spaces and carriage returns) and the lines they fill are passed over; a window of blanks
  // alone is looked at again and again.
  for (;;)
  {
    const std::string_view ahead = m_In.Ahead(kWindow);
    std::size_t            i = 0;
    while (i < ahead.size() && (ahead[i] == ' ' || ahead[i] == '\r'))
      ++i;
    if (i == ahead.size())
    {
      if (ahead.size() == kWindow)
        Refuse("its " + section + " values are followed by a run of " + std::to_string(kWindow) +
               " or more spaces, on which VTK's reader never ends");
      return;
    }
    if (ahead[i] != '\n')
      break;
    m_In.ReaderLine(m_Line);
  }
  // The METADATA line must begin where the blanks end on a line of its own, or right after the values.
  const std::string_view word = m_In.Ahead(8);
  if (word.size() < 8 || Lower(std::string(word)) != "metadata")
    return;
  const std::string block = MetadataOf(section);
  m_In.ReaderLine(m_Line);
  while (m_In.ReaderLine(m_Line))
  {
    const std::string line = Lower(m_Line);
    if (line.empty())
      return;
    if (StartsWith(line, "component_names"))
    {
      for (std::uint64_t c = 0; c < components; ++c)
      {
        if (!m_In.ReaderLine(m_Line))
          Refuse("it ends inside " + block + " (" + std::to_string(components) + " component names expected)");
        Decoded(section + " METADATA", m_Line);
      }
    }
    else if (StartsWith(line, "information"))
    {
      // "information %d", as sscanf reads it.
      std::size_t at = 11;
      while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        ++at;
      long long keys = 0;
      if (!ParseWhole(line.substr(at, line.find_first_of(" \t", at) - at), keys))
        Refuse(block + " holds " + Quoted(m_Line) + " where INFORMATION and a count of keys belong");
      Information(section, keys);
    }
    // The reader passes over any other line.
  }
}

void
SectionReader::Information(const std::string & section, long long keys)
{
  const std::string block = MetadataOf(section);
  if (keys <= 0)
    return; // none read
  // Each key takes a line of its own.
  if (static_cast<std::uint64_t>(keys) > m_In.Remaining())
    Refuse(block + " declares " + std::to_string(keys) + " INFORMATION keys, more than the " +
           std::to_string(m_In.Remaining()) + " bytes left in the file can hold");
  for (long long k = 0; k < keys; ++k)
  {
    do
      if (!m_In.ReaderLine(m_Line))
        Refuse("it ends inside " + block + " (" + std::to_string(keys) + " INFORMATION keys declared)");
    while (m_Line.empty());
    std::string name, location;
    if (!StartsWith(m_Line, "NAME ") || !NameAndLocation(m_Line, name, location))
      Refuse(block + " holds " + Quoted(m_Line) + " where the NAME and LOCATION of key " + std::to_string(k + 1) +
             " of " + std::to_string(keys) + " belong");
    InformationKey(section, name, location);
  }
}

// One key's DATA, as the reader reads the key's kind; it warns of anything else.
void
SectionReader::InformationKey(const std::string & section, const std::string & name, const std::string & location)
{
  const std::string   block = MetadataOf(section);
  vtkInformationKey * key = vtkInformationKeyLookup::Find(name, location);
  const std::string   named = block + "'s key " + Quoted(location + "::" + name);
  if (key == nullptr)
    Refuse(named + " is not one VTK knows");
  if (vtkInformationDoubleKey::SafeDownCast(key) || vtkInformationIdTypeKey::SafeDownCast(key) ||
      vtkInformationIntegerKey::SafeDownCast(key) || vtkInformationUnsignedLongKey::SafeDownCast(key))
  {
    DataWord(named);
    StreamValue(named,
                vtkInformationDoubleKey::SafeDownCast(key)    ? "double"
                : vtkInformationIdTypeKey::SafeDownCast(key)  ? "vtktypeint64"
                : vtkInformationIntegerKey::SafeDownCast(key) ? "int"
                                                              : "unsigned_long");
    m_In.ReaderLine(m_Line);
  }
  else if (vtkInformationDoubleVectorKey::SafeDownCast(key) || vtkInformationIntegerVectorKey::SafeDownCast(key))
  {
    DataWord(named);
    const long long length = DataLength(named);
    if (length == 0)
      return;
    const char * type = vtkInformationDoubleVectorKey::SafeDownCast(key) ? "double" : "int";
    for (long long i = 0; i < length; ++i)
      StreamValue(named, type);
    m_In.ReaderLine(m_Line);
  }
  else if (vtkInformationStringKey::SafeDownCast(key))
  {
    // "DATA %s" on the next line.
    if (!m_In.ReaderLine(m_Line))
      Refuse("it ends inside " + block);
    const std::size_t value = m_Line.find_first_not_of(" \t\n\v\f\r", 4);
    if (!StartsWith(m_Line, "DATA") || value == std::string::npos)
      Refuse(named + " has no DATA line");
    Decoded(section + " METADATA", m_Line.substr(value, m_Line.find_first_of(" \t\n\v\f\r", value) - value));
  }
  else if (vtkInformationStringVectorKey::SafeDownCast(key))
  {
    DataWord(named);
    const long long length = DataLength(named);
    m_In.ReaderLine(m_Line);
    for (long long i = 0; i < length; ++i)
    {
      if (!m_In.ReaderLine(m_Line))
        Refuse("it ends inside " + block + " (" + std::to_string(length) + " strings declared for " + named + ")");
      Decoded(section + " METADATA", m_Line);
    }
  }
  else
    Refuse(named + " is of a kind VTK's reader does not read");
}

void
SectionReader::DataWord(const std::string & key)
{
  if (!m_In.Word(m_Word) || !StartsWith(m_Word, "DATA"))
    Refuse(key + " has no DATA");
}

void
SectionReader::StreamValue(const std::string & key, const char * type)
{
  if (!m_In.Word(m_Word))
    Refuse(key + " has no DATA");
  const ValueType  valueType = ReadableType(key, type);
  const AsciiFault fault = AsciiValueRule(valueType).Check(m_Word);
  if (fault != AsciiFault::None)
    Refuse(key + " holds the DATA " + NotAValue(m_Word, fault, valueType));
}

// The reader makes room for a vector's values before it reads them: a negative length is refused by
// the allocator, and every value takes a byte at least.
long long
SectionReader::DataLength(const std::string & key)
{
  StreamValue(key, "int");
  long long length = 0;
  ParseWhole(m_Word, length);
  if (length < 0)
    Refuse(key + " declares " + std::to_string(length) + " DATA values");
  if (static_cast<std::uint64_t>(length) > m_In.Remaining())
    Refuse(key + " declares " + std::to_string(length) + " DATA values, more than the " +
           std::to_string(m_In.Remaining()) + " bytes left in the file can hold");
  return length;
}
} // namespace kelvix::legacy
