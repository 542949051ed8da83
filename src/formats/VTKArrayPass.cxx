#include "VTKArrayPass.h"

#include "VTKImageHeaderWords.h"

#include "formats/itkKelvixRefusal.h"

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
#include <vector>

namespace itk
{
namespace
{
// VTK's reader takes words and lines into buffers of this many bytes.
constexpr std::size_t kReaderBuffer = 256;

using Kind = VTKDataArray::Kind;

// The array keywords in the order VTK's reader tries them, each by what the line's first word begins
// with: TENSORS6 before TENSORS, which it begins with.
const std::pair<const char *, Kind> kArrayKeywords[] = {
  { "scalars", Kind::Scalars },           { "vectors", Kind::Vectors },
  { "tensors6", Kind::SymmetricTensors }, { "tensors", Kind::Tensors },
  { "normals", Kind::Normals },           { "texture_coordinates", Kind::TextureCoordinates },
  { "global_ids", Kind::GlobalIds },      { "pedigree_ids", Kind::PedigreeIds },
  { "edge_flags", Kind::EdgeFlags },      { "color_scalars", Kind::ColourScalars },
  { "lookup_table", Kind::LookupTable },  { "field", Kind::Field },
};

// Where the word `index` (from 0) of `line` ends, words split at blanks as VTKHeaderWords splits them.
std::size_t
EndOfWord(const std::string & line, std::size_t index)
{
  std::size_t at = 0;
  for (std::size_t k = 0;; ++k)
  {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
      ++at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])))
      ++at;
    if (k == index || at == line.size())
      return at;
  }
}

// A whole number of the line's word `index`, false where there is none.
bool
WholeWord(const std::vector<std::string> & words, std::size_t index, long long & value)
{
  std::string fault;
  return words.size() > index && VTKHeaderNumber(words[index], value, fault);
}
} // namespace

VTKArrayPass::VTKArrayPass(std::istream & in,
                           bool           binary,
                           std::string    fileName,
                           std::string    beyond,
                           Refusal        refuse,
                           std::string    prefix)
    : m_In(in)
    , m_Binary(binary)
    , m_FileName(std::move(fileName))
    , m_Beyond(std::move(beyond))
    , m_Refuse(std::move(refuse))
    , m_Prefix(std::move(prefix))
{}

void
VTKArrayPass::RefuseLine(const std::string & line, const std::string & why)
{
  Refuse(m_Prefix + VTKHeaderGives(m_FileName, line) + why);
}

void
VTKArrayPass::BinaryLineRest(const std::string & array, std::uint64_t rest)
{
  if (rest > kVTKBinaryLineRest)
    m_Refuse("run on for more than " + std::to_string(kVTKBinaryLineRest) +
             " characters after the declaration of their array " + VTKQuoted(array) +
             ", where VTK passes over no more than " + std::to_string(kVTKBinaryLineRest) +
             " before its binary values");
}

std::optional<VTKDataArray>
VTKArrayPass::Declared(const std::string & line, std::streampos lineStart)
{
  const std::vector<std::string> words = VTKHeaderWords(line);
  if (words.empty())
    return std::nullopt;
  const std::string first = VTKLowerCase(words.front());
  const auto        keyword = std::find_if(std::begin(kArrayKeywords), std::end(kArrayKeywords), [&](const auto & k) {
    return VTKBeginsWith(first, k.first);
  });
  if (keyword == std::end(kArrayKeywords))
    return std::nullopt;
  VTKDataArray array;
  array.kind = keyword->second;
  array.line = line;
  array.name = words.size() > 1 ? words[1] : std::string();
  std::size_t typeAt = 2; // the word that names the value type; 0 for a type of the file's encoding
  std::size_t last = 2;   // the last word VTK's reader takes before the values
  const auto  count = [&](std::size_t index) {
    long long         n = 1;
    const std::string fault = VTKComponentCountFault(m_FileName, line, index, n);
    if (!fault.empty())
      Refuse(m_Prefix + fault);
    if (n < 1)
      RefuseLine(line, "an array holds one value a point or more (" + std::to_string(n) + " given)");
    return static_cast<std::uint64_t>(n);
  };
  switch (array.kind)
  {
    case Kind::Scalars:
      array.components = count(3);
      last = words.size() > 3 ? 3 : 2;
      break;
    case Kind::ColourScalars:
      array.components = count(2);
      typeAt = 0;
      last = words.size() > 2 ? 2 : 1;
      break;
    case Kind::Vectors:
    case Kind::Normals:
      array.components = 3;
      break;
    case Kind::Tensors:
      array.components = 9;
      break;
    case Kind::SymmetricTensors:
      array.components = 6;
      break;
    case Kind::TextureCoordinates:
    {
      long long dimension = 0;
      if (words.size() < 4 || !WholeWord(words, 2, dimension) || dimension < 1 || dimension > 3)
        RefuseLine(line, "texture coordinates have 1, 2 or 3 components and a value type");
      array.components = static_cast<std::uint64_t>(dimension);
      typeAt = last = 3;
      break;
    }
    case Kind::GlobalIds:
    case Kind::PedigreeIds:
    case Kind::EdgeFlags:
      break;
    case Kind::LookupTable:
      // A table of colours, four values each: bytes in a binary file, fractions in an ASCII one.
      if (!WholeWord(words, 2, array.count) || array.count < 0 ||
          array.count > std::numeric_limits<long long>::max() / 4)
        RefuseLine(line, "a lookup table has a name and a number of colours");
      array.components = 4;
      typeAt = 0;
      break;
    case Kind::Field:
      if (!WholeWord(words, 2, array.count) || array.count < 0)
        RefuseLine(line, "field data have a name and a number of arrays");
      typeAt = 0;
      break;
  }
  if (typeAt == 0)
    array.type = kelvix::VTKValueTypeOf(m_Binary ? "unsigned_char" : "float");
  else if (words.size() > typeAt)
  {
    array.typeWord = words[typeAt];
    // VTK's reader takes a longer word in two.
    if (array.typeWord.size() < kReaderBuffer)
      array.type = kelvix::VTKValueTypeOf(array.typeWord);
  }
  m_In.clear();
  array.data = m_In.tellg();
  // VTK's reader takes the arrays of field data word by word from the number of arrays on, whatever
  // ends the lines (a carriage return alone too).
  if (array.kind == Kind::Field)
    array.data = lineStart + static_cast<std::streamoff>(EndOfWord(line, 2));
  std::string valuesLine = line;
  if (array.kind == Kind::Scalars)
  {
    valuesLine = LookupTableLine(array);
    last = 1;
  }
  if (m_Binary && array.kind != Kind::Field && !valuesLine.empty())
    BinaryLineRest(array.name, valuesLine.size() - std::min(valuesLine.size(), EndOfWord(valuesLine, last)));
  return array;
}

std::string
VTKArrayPass::LookupTableLine(VTKDataArray & array)
{
  const std::streampos start = array.data;
  std::string          table;
  const TextLineResult read = ReadTextLine(m_In, table);
  if (read == TextLineResult::End)
    Refuse(m_Prefix + "Unexpected end of file in the header of " + m_FileName + ": no LOOKUP_TABLE line after " +
           VTKHeaderLineShown(array.line));
  if (read == TextLineResult::TooLong)
    Refuse(m_Prefix + "The VTK header of " + m_FileName + " holds a line longer than " +
           std::to_string(kMaxTextHeaderLine) + " characters after " + VTKHeaderLineShown(array.line));
  const std::vector<std::string> words = VTKHeaderWords(table);
  m_In.clear();
  if (!words.empty() && VTKBeginsWith(VTKLowerCase(words.front()), "lookup_table"))
  {
    array.data = m_In.tellg();
    return table;
  }
  m_In.seekg(start);
  return std::string();
}

void
VTKArrayPass::Pass(const VTKDataArray & array, std::uint64_t tuples)
{
  m_In.clear();
  m_In.seekg(array.data);
  if (array.kind == Kind::Field)
  {
    FieldArrays(array.count);
    return;
  }
  if (!array.type)
    m_Refuse(array.typeWord.empty() ? "declare their array " + VTKQuoted(array.name) + " without a value type (" +
                                        VTKHeaderLineShown(array.line) + ")"
                                    : "hold the array " + VTKQuoted(array.name) + " of " + VTKQuoted(array.typeWord) +
                                        " values, which VTK's reader does not read");
  if (array.kind == Kind::LookupTable)
  {
    Values(array.name, *array.type, 4 * static_cast<std::uint64_t>(array.count));
    return;
  }
  std::uint64_t values = 0;
  if (__builtin_mul_overflow(tuples, array.components, &values))
    m_Refuse("end inside the values of their array " + VTKQuoted(array.name));
  Values(array.name, *array.type, values);
  ArrayEnd(array.name, array.components);
}

bool
VTKArrayPass::ValueWord(std::istream & in, std::string & word)
{
  // A stream's own reading of a word costs more than the check of the word: the characters are taken
  // from its buffer, split at the blanks a stream splits words at.
  word.clear();
  std::streambuf * buffer = in.rdbuf();
  const auto       blank = [](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  int              c = buffer->sgetc();
  while (c != std::char_traits<char>::eof() && blank(c))
    c = buffer->snextc();
  while (c != std::char_traits<char>::eof() && !blank(c) && word.size() <= kMaxTextHeaderLine)
  {
    word.push_back(static_cast<char>(c));
    c = buffer->snextc();
  }
  if (c == std::char_traits<char>::eof())
    in.setstate(word.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
  return !word.empty();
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
    const std::optional<kelvix::VTKValueType> valueType =
      type.size() < kReaderBuffer ? kelvix::VTKValueTypeOf(type) : std::nullopt;
    if (!valueType)
      m_Refuse("hold the array " + VTKQuoted(name) + " of " + VTKQuoted(type) +
               " values, which this reader cannot pass over " + m_Beyond);
    std::uint64_t count = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(components), static_cast<std::uint64_t>(tuples), &count))
      m_Refuse("end inside the values of their array " + VTKQuoted(name));
    // Binary values start on the line after the array's; VTK passes over the rest of that line.
    if (m_Binary && count > 0)
    {
      std::uint64_t rest = 0;
      int           c = 0;
      while ((c = m_In.get()) != std::char_traits<char>::eof() && c != '\n' && rest <= kVTKBinaryLineRest)
        ++rest;
      if (c == std::char_traits<char>::eof())
        m_Refuse("end inside the values of their array " + VTKQuoted(name));
      BinaryLineRest(name, rest);
    }
    Values(name, *valueType, count);
    ArrayEnd(name, static_cast<std::uint64_t>(components));
  }
}

void
VTKArrayPass::Values(const std::string & array, const kelvix::VTKValueType & type, std::uint64_t count)
{
  const std::string ends = "end inside the values of their array " + VTKQuoted(array);
  using K = kelvix::VTKValueType::Kind;
  if (type.kind == K::Strings || type.kind == K::Variants)
    m_Refuse("hold the array " + VTKQuoted(array) + " of " + VTKQuoted(type.name) +
             " values, which this reader cannot pass over " + m_Beyond);
  m_In.clear();
  const auto here = m_In.tellg();
  m_In.seekg(0, std::ios::end);
  const auto size = m_In.tellg();
  m_In.seekg(here);
  const std::uint64_t left = here >= 0 && size >= here ? static_cast<std::uint64_t>(size - here) : 0;
  std::uint64_t       bytes = 0;
  // A value takes one byte or more in an ASCII file; bits are packed eight to a byte in a binary one.
  if (m_Binary && type.kind == K::Bits)
    bytes = count / 8 + (count % 8 != 0 ? 1 : 0);
  else if (__builtin_mul_overflow(count, m_Binary ? type.size : 1, &bytes))
    m_Refuse(ends);
  if (bytes > left)
    m_Refuse(ends);
  if (m_Binary)
  {
    m_In.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
    return;
  }
  // An ASCII value is read as a stream of its type reads it: the char types and ids through an int,
  // bits through an int too.
  const IOComponentEnum read = type.viaInt || type.kind == K::Bits ? IOComponentEnum::INT : type.component;
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (!ValueWord(m_In, m_Word))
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
