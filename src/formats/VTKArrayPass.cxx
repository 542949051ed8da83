#include "VTKArrayPass.h"

#include "VTKImageHeaderWords.h"

#include <vtkDataReader.h>
#include <vtkInformationDoubleKey.h>
#include <vtkInformationDoubleVectorKey.h>
#include <vtkInformationIdTypeKey.h>
#include <vtkInformationIntegerKey.h>
#include <vtkInformationIntegerVectorKey.h>
#include <vtkInformationKeyLookup.h>
#include <vtkInformationStringKey.h>
#include <vtkInformationStringVectorKey.h>
#include <vtkInformationUnsignedLongKey.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

namespace itk
{
namespace
{
// VTK's reader takes words and lines into buffers of this many bytes.
constexpr std::size_t kReaderBuffer = 256;

std::size_t
BytesOf(IOComponentEnum type)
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
      return 8;
  }
}
} // namespace

VTKArrayPass::VTKArrayPass(std::istream & in, bool binary, std::string beyond, Refusal refuse)
    : m_In(in)
    , m_Binary(binary)
    , m_Beyond(std::move(beyond))
    , m_Refuse(std::move(refuse))
{}

std::optional<IOComponentEnum>
VTKArrayPass::ValueType(const std::string & word)
{
  // Ids are written as 32-bit integers; a char is read through an int in an ASCII file, as the reader
  // takes it, and is a byte in a binary one.
  static const std::pair<const char *, IOComponentEnum> types[] = { { "unsigned_char", IOComponentEnum::UCHAR },
                                                                    { "char", IOComponentEnum::CHAR },
                                                                    { "signed_char", IOComponentEnum::CHAR },
                                                                    { "short", IOComponentEnum::SHORT },
                                                                    { "unsigned_short", IOComponentEnum::USHORT },
                                                                    { "int", IOComponentEnum::INT },
                                                                    { "unsigned_int", IOComponentEnum::UINT },
                                                                    { "float", IOComponentEnum::FLOAT },
                                                                    { "long", IOComponentEnum::LONG },
                                                                    { "unsigned_long", IOComponentEnum::ULONG },
                                                                    { "double", IOComponentEnum::DOUBLE },
                                                                    { "vtkidtype", IOComponentEnum::INT },
                                                                    { "vtktypeint64", IOComponentEnum::LONGLONG },
                                                                    { "vtktypeuint64", IOComponentEnum::ULONGLONG } };
  const std::string                                     lower = VTKLowerCase(word);
  for (const auto & [name, type] : types)
    if (lower == name)
      return type;
  return std::nullopt;
}

bool
VTKArrayPass::ReaderLine(std::string & line)
{
  char buffer[kReaderBuffer] = {};
  m_In.getline(buffer, kReaderBuffer);
  if (m_In.fail())
  {
    if (m_In.eof() || m_In.gcount() != static_cast<std::streamsize>(kReaderBuffer - 1))
      return false;
    // A longer line: its first 255 characters, the rest passed over.
    m_In.clear();
    m_In.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  line.assign(buffer);
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

bool
VTKArrayPass::ReaderWord(std::string & word)
{
  char buffer[kReaderBuffer] = {};
  m_In.width(kReaderBuffer);
  if (!(m_In >> buffer))
  {
    m_In.clear();
    return false;
  }
  word.assign(buffer);
  return true;
}

void
VTKArrayPass::FieldArrays(long long arrays)
{
  for (long long k = 0; k < arrays; ++k)
  {
    std::string name;
    if (!ReaderWord(name))
      m_Refuse("end before their array " + std::to_string(k + 1) + " of " + std::to_string(arrays));
    // VTK's reader takes a longer name in two and crashes on the rest.
    if (name.size() == kReaderBuffer - 1 && m_In.peek() != std::char_traits<char>::eof() && !std::isspace(m_In.peek()))
      m_Refuse("give their array " + std::to_string(k + 1) + " a name of more than " +
               std::to_string(kReaderBuffer - 1) + " characters, more than VTK's reader reads");
    if (name == "NULL_ARRAY")
      continue;
    long long   components = 0, tuples = 0;
    std::string type;
    const bool  declared = bool(m_In >> components) && bool(m_In >> tuples) && ReaderWord(type);
    m_In.clear();
    if (!declared || components < 1 || tuples < 0)
      m_Refuse("declare their array " + VTKQuoted(name) +
               " without a number of components (1 or more), a number of tuples and a value type, as in \"name "
               "components tuples type\"");
    const std::optional<IOComponentEnum> valueType = ValueType(type);
    if (!valueType)
      m_Refuse("hold the array " + VTKQuoted(name) + " of " + VTKQuoted(type) +
               " values, which this reader cannot pass over " + m_Beyond);
    std::uint64_t count = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(components), static_cast<std::uint64_t>(tuples), &count))
      m_Refuse("end inside the values of their array " + VTKQuoted(name));
    // Binary values start on the line after the array's; VTK passes over the rest of that line with a read
    // of 255 characters at most.
    if (m_Binary && count > 0)
    {
      std::size_t rest = 0;
      int         c = 0;
      while ((c = m_In.get()) != std::char_traits<char>::eof() && c != '\n' && ++rest < kReaderBuffer)
      {}
      if (c == std::char_traits<char>::eof())
        m_Refuse("end inside the values of their array " + VTKQuoted(name));
      if (c != '\n')
        m_Refuse("run on for more than " + std::to_string(kReaderBuffer - 1) +
                 " characters after the declaration of their array " + VTKQuoted(name) +
                 ", where VTK passes over no more than " + std::to_string(kReaderBuffer - 1) +
                 " before its binary values");
    }
    Values(name, *valueType, count);
    ArrayEnd(name, static_cast<std::uint64_t>(components));
  }
}

void
VTKArrayPass::Values(const std::string & array, IOComponentEnum type, std::uint64_t count)
{
  const std::string ends = "end inside the values of their array " + VTKQuoted(array);
  m_In.clear();
  const auto here = m_In.tellg();
  m_In.seekg(0, std::ios::end);
  const auto size = m_In.tellg();
  m_In.seekg(here);
  const std::uint64_t left = here >= 0 && size >= here ? static_cast<std::uint64_t>(size - here) : 0;
  std::uint64_t       bytes = 0;
  // A value takes one byte or more in an ASCII file.
  if (__builtin_mul_overflow(count, m_Binary ? BytesOf(type) : 1, &bytes) || bytes > left)
    m_Refuse(ends);
  if (m_Binary)
  {
    m_In.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
    return;
  }
  // An ASCII value is read as a stream of its type reads it: the char types through an int.
  const IOComponentEnum read =
    type == IOComponentEnum::CHAR || type == IOComponentEnum::UCHAR ? IOComponentEnum::INT : type;
  for (std::uint64_t i = 0; i < count; ++i)
  {
    // A word is taken no longer than a header line may be.
    m_In.width(kMaxTextHeaderLine + 1);
    if (!(m_In >> m_Word))
      m_Refuse(ends);
    if (m_Word.size() > kMaxTextHeaderLine)
      m_Refuse("hold a value of more than " + std::to_string(kMaxTextHeaderLine) + " characters in their array " +
               VTKQuoted(array));
    if (const auto fault = FaultOfValueWord(m_Word, read))
      m_Refuse("hold " + fault->shown + " among the values of their array " + VTKQuoted(array) + ", " + fault->cause);
  }
  m_In.clear();
}

void
VTKArrayPass::ArrayEnd(const std::string & array, std::uint64_t components)
{
  // VTK's reader looks past spaces and carriage returns, 256 characters at a time from the start of a
  // line, and passes over each line they fill; a window of them alone it looks at again and again.
  std::streampos start;
  for (;;)
  {
    m_In.clear();
    start = m_In.tellg();
    std::size_t seen = 0;
    int         c = 0;
    while (seen < kReaderBuffer && (c = m_In.get()) != std::char_traits<char>::eof() && (c == ' ' || c == '\r'))
      ++seen;
    if (seen == kReaderBuffer)
      m_Refuse("follow the values of their array " + VTKQuoted(array) + " with a run of " +
               std::to_string(kReaderBuffer) + " or more spaces, on which VTK's reader never ends");
    if (c != '\n')
      break;
  }
  // A METADATA line counts where the blanks begin.
  m_In.clear();
  m_In.seekg(start);
  char word[8] = {};
  m_In.read(word, sizeof word);
  const bool metadata = m_In.gcount() == sizeof word && VTKLowerCase(std::string(word, sizeof word)) == "metadata";
  m_In.clear();
  m_In.seekg(start);
  if (metadata)
    Metadata(array, components);
}

void
VTKArrayPass::Metadata(const std::string & array, std::uint64_t components)
{
  ReaderLine(m_Line); // METADATA
  while (ReaderLine(m_Line))
  {
    const std::string line = VTKLowerCase(m_Line);
    if (line.empty())
      return;
    if (VTKBeginsWith(line, "component_names"))
    {
      // A line each, empty for a component without a name.
      for (std::uint64_t c = 0; c < components; ++c)
        if (!ReaderLine(m_Line))
          m_Refuse("end inside the METADATA of their array " + VTKQuoted(array) + " (" + std::to_string(components) +
                   " component names expected)");
    }
    else if (VTKBeginsWith(line, "information"))
    {
      int keys = 0;
      if (std::sscanf(line.c_str(), "information %d", &keys) == 1)
        Information(array, keys);
    }
    // VTK's reader passes over any other line.
  }
  m_In.clear();
}

void
VTKArrayPass::Information(const std::string & array, long long keys)
{
  for (long long k = 0; k < keys; ++k)
  {
    do
      if (!ReaderLine(m_Line))
        m_Refuse("end inside the METADATA of their array " + VTKQuoted(array) + " (" + std::to_string(keys) +
                 " INFORMATION keys declared)");
    while (m_Line.empty());
    // Any other line VTK's reader passes over, and counts as a key.
    if (!VTKBeginsWith(m_Line, "NAME "))
      continue;
    char name[kReaderBuffer] = {}, location[kReaderBuffer] = {};
    if (std::sscanf(m_Line.c_str(), "NAME %255s LOCATION %255s", name, location) != 2)
      continue;
    if (!InformationData(name, location))
      m_Refuse("hold in the METADATA of their array " + VTKQuoted(array) + " the INFORMATION key " +
               VTKQuoted(std::string(location) + "::" + name) + " with DATA that VTK's reader cannot read");
  }
}

bool
VTKArrayPass::InformationData(const std::string & name, const std::string & location)
{
  // VTK's registry knows the keys of the libraries loaded: those VTK's legacy reader is built on are
  // loaded here too, so that it knows the keys VTK's reader knows wherever it reads.
  static const bool withTheReadersLibraries = vtkSmartPointer<vtkDataReader>::New() != nullptr;
  (void)withTheReadersLibraries;
  vtkInformationKey * key = vtkInformationKeyLookup::Find(name, location);
  // A key VTK does not know it passes over, leaving its DATA to be read as the next key's line; the
  // same for a key it cannot read.
  if (key == nullptr)
    return true;
  // The DATA word and a value of the key's type, then (VTK's reader pops it) the rest of the line.
  const auto scalar = [&](auto zero) {
    decltype(zero) value{};
    const bool     read = ReaderWord(m_Word) && VTKBeginsWith(m_Word, "DATA") && bool(m_In >> value);
    m_In.clear();
    if (read)
      ReaderLine(m_Line);
    return read;
  };
  // The DATA word, a length, and as many values (on the DATA line, where the writer writes them).
  const auto values = [&](auto zero) {
    int        length = 0;
    const bool read = ReaderWord(m_Word) && VTKBeginsWith(m_Word, "DATA") && bool(m_In >> length) && length >= 0;
    m_In.clear();
    if (!read)
      return false;
    if (length == 0)
      return true; // the reader leaves the rest of the line to the next key
    for (decltype(zero) value{}; length > 0; --length)
      if (!(m_In >> value))
      {
        m_In.clear();
        return false;
      }
    ReaderLine(m_Line);
    return true;
  };
  if (vtkInformationDoubleKey::SafeDownCast(key))
    return scalar(double{});
  if (vtkInformationIdTypeKey::SafeDownCast(key))
    return scalar(vtkIdType{});
  if (vtkInformationIntegerKey::SafeDownCast(key))
    return scalar(int{});
  if (vtkInformationUnsignedLongKey::SafeDownCast(key))
    return scalar(static_cast<unsigned long>(0));
  if (vtkInformationDoubleVectorKey::SafeDownCast(key))
    return values(double{});
  if (vtkInformationIntegerVectorKey::SafeDownCast(key))
    return values(int{});
  if (vtkInformationStringKey::SafeDownCast(key))
  {
    // "DATA <text>" on one line.
    char text[kReaderBuffer] = {};
    return ReaderLine(m_Line) && std::sscanf(m_Line.c_str(), "DATA %255s", text) == 1;
  }
  if (vtkInformationStringVectorKey::SafeDownCast(key))
  {
    // "DATA <n>", then n lines of text, empty for an empty text.
    int        length = 0;
    const bool read = ReaderWord(m_Word) && VTKBeginsWith(m_Word, "DATA") && bool(m_In >> length);
    m_In.clear();
    if (!read)
      return false;
    ReaderLine(m_Line);
    for (int i = 0; i < length; ++i)
      if (!ReaderLine(m_Line))
        return false;
    return true;
  }
  return true;
}
} // namespace itk
