#include "formats/VTKArrayPass.h"

#include "vtk/VTKImageHeaderWords.h"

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
#include <vtkType.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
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
using ValueKind = kelvix::VTKValueType::Kind;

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

// "a name of 256 characters (\"nnn...\"), longer than the 255 that VTK's reader reads": a word longer
// than VTK's reader takes whole, `what` it is ("a name", "a value type").
std::string
LongWord(const std::string & what, const std::string & word)
{
  return what + " of " + std::to_string(word.size()) + " characters (" + VTKQuoted(word) + "), longer than the " +
         std::to_string(kReaderBuffer - 1) + " that VTK's reader reads";
}

// Whether VTK's reader takes only numbers for an array of this kind: it drops one of strings or variants
// without a word there, and every array after it.
bool
NumbersOnly(Kind kind)
{
  return kind != Kind::PedigreeIds && kind != Kind::Field && kind != Kind::LookupTable;
}

// The VTK types a variant of a legacy file may have, as VTK reads them.
bool
IsVariantType(long long type)
{
  switch (type)
  {
    case VTK_CHAR:
    case VTK_SIGNED_CHAR:
    case VTK_UNSIGNED_CHAR:
    case VTK_SHORT:
    case VTK_UNSIGNED_SHORT:
    case VTK_INT:
    case VTK_UNSIGNED_INT:
    case VTK_LONG:
    case VTK_UNSIGNED_LONG:
    case VTK_FLOAT:
    case VTK_DOUBLE:
    case VTK_LONG_LONG:
    case VTK_UNSIGNED_LONG_LONG:
    case VTK_STRING:
      return true;
    default:
      return false;
  }
}
} // namespace

VTKArrayPass::VTKArrayPass(std::istream & in, bool binary, std::string fileName, Refusal refuse, std::string prefix)
    : m_In(in)
    , m_Binary(binary)
    , m_FileName(std::move(fileName))
    , m_Refuse(std::move(refuse))
    , m_Prefix(std::move(prefix))
{}

void
VTKArrayPass::RefuseLine(const std::string & line, const std::string & why)
{
  if (m_RefuseLine)
    m_RefuseLine(line, why);
  Refuse(m_Prefix + VTKHeaderGives(m_FileName, line) + why);
}

void
VTKArrayPass::BinaryLineRest(const std::string & array, kelvix::VTKLineRest rest)
{
  if (rest == kelvix::VTKLineRest::FileEnds)
    m_Refuse("end on the line of their array " + VTKQuoted(array) + ", before the line end its binary values follow");
  if (rest == kelvix::VTKLineRest::TooLong)
    m_Refuse("run on for more than " + std::to_string(kelvix::kVTKBinaryLineRest) +
             " characters after the declaration of their array " + VTKQuoted(array) +
             ", where VTK passes over no more than " + std::to_string(kelvix::kVTKBinaryLineRest) +
             " before its binary values");
}

void
VTKArrayPass::Decoded(const std::string & array, const std::string & text)
{
  if (kelvix::VTKDecodingOverruns(text))
    m_Refuse("hold the text " + VTKQuoted(text) + " in their array " + VTKQuoted(array) +
             kelvix::kVTKDecodingOverrunCause);
}

std::uint64_t
VTKArrayPass::BytesLeft()
{
  m_In.clear();
  const auto here = m_In.tellg();
  m_In.seekg(0, std::ios::end);
  const auto size = m_In.tellg();
  m_In.seekg(here);
  return here >= 0 && size >= here ? static_cast<std::uint64_t>(size - here) : 0;
}

void
VTKArrayPass::Within(const std::string & array, std::uint64_t count, const std::string & what)
{
  const std::uint64_t left = BytesLeft();
  if (count > left)
    m_Refuse("declare " + std::to_string(count) + " " + what +
             (array.empty() ? std::string() : " for their array " + VTKQuoted(array)) + ", more than the " +
             std::to_string(left) + " bytes left in the file can hold");
}

void
VTKArrayPass::EndsInside(const std::string & array, std::uint64_t values)
{
  if (m_RefuseEnd)
    m_RefuseEnd(array, values);
  m_Refuse("end inside the values of their array " + VTKQuoted(array) + " (" + std::to_string(values) +
           (values == 1 ? " value" : " values") + " declared)");
}

void
VTKArrayPass::Overflows(const std::string & array, std::uint64_t tuples, std::uint64_t components)
{
  m_Refuse("declare " + std::to_string(tuples) + " tuples of " + std::to_string(components) +
           " values each for their array " + VTKQuoted(array) + ", more values than a file can hold");
}

std::string
VTKArrayPass::LineOfValue()
{
  // Only for the words of a refusal: the lines before the value are counted from the start of the file.
  m_In.clear();
  const std::streamoff at = static_cast<std::streamoff>(m_In.tellg()) - static_cast<std::streamoff>(m_Word.size());
  m_In.seekg(0);
  std::uint64_t    line = 1;
  std::streambuf * buffer = m_In.rdbuf();
  for (std::streamoff k = 0; k < at; ++k)
  {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof())
      break;
    line += c == '\n';
  }
  return " (line " + std::to_string(line) + ")";
}

namespace
{
// The array keyword `words` begin with, if any.
const std::pair<const char *, VTKDataArray::Kind> *
KeywordOf(const std::vector<std::string> & words)
{
  if (words.empty())
    return nullptr;
  const std::string first = VTKLowerCase(words.front());
  const auto        keyword = std::find_if(std::begin(kArrayKeywords), std::end(kArrayKeywords), [&](const auto & k) {
    return VTKBeginsWith(first, k.first);
  });
  return keyword == std::end(kArrayKeywords) ? nullptr : keyword;
}
} // namespace

bool
VTKArrayPass::Declares(const std::string & line)
{
  return KeywordOf(VTKHeaderWords(line)) != nullptr;
}

std::optional<VTKDataArray>
VTKArrayPass::Declared(const std::string & line, std::streampos lineStart)
{
  const std::vector<std::string> words = VTKHeaderWords(line);
  const auto *                   keyword = KeywordOf(words);
  if (keyword == nullptr)
    return std::nullopt;
  VTKDataArray array;
  array.kind = keyword->second;
  array.line = line;
  array.name = words.size() > 1 ? words[1] : std::string();
  // VTK's reader takes each word of the line into 256 bytes: of a longer one it takes the first 255
  // characters, and the rest for the next word.
  if (array.name.size() >= kReaderBuffer)
    RefuseLine(line, LongWord("a name", array.name));
  // VTK decodes the names of arrays (not those of lookup tables and field data).
  if (array.kind != Kind::LookupTable && array.kind != Kind::Field)
    Decoded(array.name, array.name);
  std::size_t typeAt = 2; // the word that names the value type; 0 for a type of the file's encoding
  std::size_t last = 2;   // the last word VTK's reader takes before the values
  switch (array.kind)
  {
    case Kind::Scalars:
      // Its number of components and lookup table are read word by word after the line (ScalarsHeader).
      break;
    case Kind::ColourScalars:
      array.components = words.size() > 2 ? ComponentCount(line, words[2]) : 1;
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
    // VTK's reader would take the first characters of a longer word for the type, and the rest for the
    // first value.
    if (array.typeWord.size() >= kReaderBuffer)
      RefuseLine(line, LongWord("a value type", array.typeWord));
    array.type = kelvix::VTKValueTypeOf(array.typeWord);
  }
  m_In.clear();
  array.data = m_In.tellg();
  // VTK's reader takes the arrays of field data word by word from the number of arrays on, whatever
  // ends the lines (a carriage return alone too).
  if (array.kind == Kind::Field)
    array.data = lineStart + static_cast<std::streamoff>(EndOfWord(line, 2));
  if (array.kind == Kind::Scalars)
    ScalarsHeader(array, words, lineStart);
  else if (m_Binary && array.kind != Kind::Field)
  {
    // The rest of the line after its words, as VTK's reader passes over it.
    std::size_t at = EndOfWord(line, last);
    BinaryLineRest(array.name, kelvix::PassVTKBinaryLineRest([&]() -> int {
                     return at < line.size() ? static_cast<unsigned char>(line[at++]) : '\n';
                   }));
  }
  return array;
}

std::uint64_t
VTKArrayPass::ComponentCount(const std::string & line, const std::string & word)
{
  long long   n = 1;
  std::string fault;
  if (!VTKHeaderNumber(word, n, fault))
    RefuseLine(line, "\"" + PrintableExcerpt(word) + "\" " + fault + " (the number of values each point holds)");
  if (n < 1)
    RefuseLine(line, "an array holds one value a point or more (" + std::to_string(n) + " given)");
  return static_cast<std::uint64_t>(n);
}

void
VTKArrayPass::ScalarsHeader(VTKDataArray & array, const std::vector<std::string> & words, std::streampos lineStart)
{
  m_In.clear();
  const std::streampos afterLine = m_In.tellg();
  array.data = afterLine;
  const auto  lookupTable = [](const std::string & word) { return VTKLowerCase(word) == "lookup_table"; };
  const auto  fileEnds = [&] { RefuseLine(array.line, "no LOOKUP_TABLE follows it before the end of the file"); };
  std::string first, second;
  // A line without a value type is refused where its values are read, unless the file ends on it.
  if (words.size() < 3)
  {
    if (!ReaderWord(first))
      fileEnds();
    m_In.clear();
    m_In.seekg(afterLine);
    return;
  }
  m_In.seekg(lineStart + static_cast<std::streamoff>(EndOfWord(array.line, 2)));
  if (!ReaderWord(first))
    fileEnds();
  std::string keyword = first; // LOOKUP_TABLE as the file spells it
  bool        table = lookupTable(first);
  if (!table && ReaderWord(second) && lookupTable(second))
  {
    array.components = ComponentCount(array.line, first);
    keyword = second;
    table = true;
  }
  if (!table)
  {
    // VTK's reader reads no scalars without a table. ASCII values are read from the line after the
    // SCALARS line, as the readers here always read them; binary ones are refused, as VTK refuses them,
    // rather than taken from where VTK's reader never takes them.
    if (m_Binary)
      RefuseLine(array.line,
                 "no LOOKUP_TABLE follows it before its binary values, where VTK's reader requires one (as in "
                 "\"LOOKUP_TABLE default\")");
    array.components = words.size() > 3 ? ComponentCount(array.line, first) : 1;
    m_In.clear();
    m_In.seekg(afterLine);
    return;
  }
  std::string name;
  if (!ReaderWord(name))
    RefuseLine(array.line, "its LOOKUP_TABLE names no table before the end of the file");
  if (RunsOn(name))
    RefuseLine(keyword + " " + name, LongWord("a name", name));
  // ASCII values follow the name; binary ones begin on the line after it, its rest passed over.
  if (m_Binary)
    BinaryLineRest(array.name, kelvix::PassVTKBinaryLineRest([&] { return m_In.get(); }));
  m_In.clear();
  array.data = m_In.tellg();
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
  if (NumbersOnly(array.kind) && (array.type->kind == ValueKind::Strings || array.type->kind == ValueKind::Variants))
    m_Refuse("hold the array " + VTKQuoted(array.name) + " of " + array.type->name +
             " values, where VTK reads numbers only");
  if (array.kind == Kind::LookupTable)
  {
    Values(array.name, *array.type, 4 * static_cast<std::uint64_t>(array.count));
    return;
  }
  std::uint64_t values = 0;
  if (__builtin_mul_overflow(tuples, array.components, &values))
    Overflows(array.name, tuples, array.components);
  // VTK sets the components of an array however few values it holds.
  if (values == 0)
    Within(array.name, array.components, "components");
  Values(array.name, *array.type, values);
  m_Passed->type = array.typeWord.empty() ? m_Passed->type : array.typeWord;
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

bool
VTKArrayPass::WholeReaderWord(std::string & word, const std::string & what, const std::string & owner)
{
  if (!ReaderWord(word))
    return false;
  // VTK's reader takes a longer word in two, and crashes on the rest of a name.
  if (RunsOn(word))
    m_Refuse("give " + owner + " " + LongWord(what, word));
  return true;
}

bool
VTKArrayPass::RunsOn(std::string & word)
{
  // Measured whole for the refusal, as far as a header line may run.
  if (word.size() != kReaderBuffer - 1 || m_In.peek() == std::char_traits<char>::eof() || std::isspace(m_In.peek()))
    return false;
  std::string rest;
  ValueWord(m_In, rest);
  word += rest;
  return true;
}

void
VTKArrayPass::FieldArrays(long long arrays)
{
  // VTK makes room for every array declared; each takes a byte of the file at least.
  Within(std::string(), static_cast<std::uint64_t>(arrays), "arrays");
  m_FieldShapes.clear();
  for (long long k = 0; k < arrays; ++k)
  {
    const std::string nth = "their array " + std::to_string(k + 1);
    std::string       name;
    if (!WholeReaderWord(name, "a name", nth))
      m_Refuse("end before " + nth + " of " + std::to_string(arrays));
    if (name == "NULL_ARRAY")
      continue;
    Decoded(name, name);
    long long   components = 0, tuples = 0;
    std::string type;
    const bool  declared = bool(m_In >> components) && bool(m_In >> tuples) &&
                          WholeReaderWord(type, "a value type", "their array " + VTKQuoted(name));
    m_In.clear();
    if (!declared || components < 1 || tuples < 0)
      m_Refuse("declare their array " + VTKQuoted(name) +
               " without a number of components (1 or more), a number of tuples and a value type, as in \"name "
               "components tuples type\"");
    const std::optional<kelvix::VTKValueType> valueType = kelvix::VTKValueTypeOf(type);
    if (!valueType)
      m_Refuse("hold the array " + VTKQuoted(name) + " of " + VTKQuoted(type) +
               " values, which VTK's reader does not read");
    std::uint64_t count = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(components), static_cast<std::uint64_t>(tuples), &count))
      Overflows(name, static_cast<std::uint64_t>(tuples), static_cast<std::uint64_t>(components));
    // VTK takes both counts of an array of no values.
    if (count == 0)
    {
      Within(name, static_cast<std::uint64_t>(components), "components");
      Within(name, static_cast<std::uint64_t>(tuples), "tuples");
    }
    // Binary values start on the line after the array's; VTK passes over the rest of that line. So does
    // its reading of strings in an ASCII file, a line each.
    if (m_Binary && count > 0)
      BinaryLineRest(name, kelvix::PassVTKBinaryLineRest([&] { return m_In.get(); }));
    else if (valueType->kind == ValueKind::Strings && count > 0)
    {
      m_In.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      m_In.clear();
    }
    Values(name, *valueType, count);
    m_Passed->type = type;
    ArrayEnd(name, static_cast<std::uint64_t>(components));
    m_FieldShapes.emplace_back(static_cast<std::uint64_t>(components), static_cast<std::uint64_t>(tuples));
  }
}

void
VTKArrayPass::Values(const std::string & array, const kelvix::VTKValueType & type, std::uint64_t count)
{
  m_In.clear();
  const auto          here = m_In.tellg();
  const std::uint64_t left = BytesLeft();
  m_Passed = VTKPassedArray{ array, type.name, count, 0, m_Binary, here };
  if (type.kind == ValueKind::Strings)
  {
    Strings(array, count, type.name == "utf8_string");
    m_Passed->end = m_In.tellg();
    return;
  }
  if (type.kind == ValueKind::Variants)
  {
    Variants(array, count);
    m_Passed->end = m_In.tellg();
    return;
  }
  std::uint64_t bytes = 0;
  // A value takes one byte or more in an ASCII file; bits are packed eight to a byte in a binary one.
  if (m_Binary && type.kind == ValueKind::Bits)
    bytes = count / 8 + (count % 8 != 0 ? 1 : 0);
  else if (__builtin_mul_overflow(count, m_Binary ? type.size : 1, &bytes))
    EndsInside(array, count);
  if (bytes > left)
    EndsInside(array, count);
  if (m_Binary)
  {
    // Values that begin as a line of numbers are the text of an ASCII file: the walk notes the first.
    if (m_TextIn.empty() && bytes > 0)
    {
      char                   head[4096];
      kelvix::VTKTextSniffer sniffer;
      m_In.read(head, static_cast<std::streamsize>(std::min<std::uint64_t>(bytes, sizeof head)));
      sniffer.See(head, static_cast<std::size_t>(std::max<std::streamsize>(m_In.gcount(), 0)));
      if (sniffer.IsText())
        m_TextIn = array;
      m_In.clear();
      m_In.seekg(here);
    }
    m_In.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
    m_Passed->bytes = bytes;
    m_Passed->end = m_In.tellg();
    return;
  }
  // An ASCII value is read as a stream of its type reads it: the char types and ids through an int, bits
  // through a vtkIdType.
  const kelvix::VTKAsciiValueRule rule(type);
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (!ValueWord(m_In, m_Word))
      EndsInside(array, count);
    if (m_Word.size() > kMaxTextHeaderLine)
      m_Refuse("hold a value of more than " + std::to_string(kMaxTextHeaderLine) + " characters in their array " +
               VTKQuoted(array));
    if (const kelvix::VTKAsciiFault fault = rule.Check(m_Word); fault != kelvix::VTKAsciiFault::None)
      m_Refuse("hold " + VTKQuoted(m_Word) + LineOfValue() + " among the values of their array " + VTKQuoted(array) +
               ", " + kelvix::VTKAsciiFaultCause(fault, type));
  }
  m_In.clear();
  m_Passed->end = m_In.tellg();
}

// String values: one a line in an ASCII file; in a binary one each behind its length in 1, 2, 4 or 8
// big-endian bytes, which the first byte's two high bits name (11, 10, 01, 00) and whose other bits
// belong to the length. VTK allocates each length as it stands. Strings of type utf8_string must be
// UTF-8 text (in a text file once decoded), which VTK refuses otherwise.
void
VTKArrayPass::Strings(const std::string & array, std::uint64_t count, bool utf8)
{
  const auto text = [&](std::uint64_t i, const std::string & bytes) {
    if (utf8 && !kelvix::IsUtf8(bytes))
      m_Refuse("give string " + std::to_string(i) + " of their array " + VTKQuoted(array) +
               " bytes that are not UTF-8 text, where its type is utf8_string");
  };
  // Every value takes at least one byte: its line feed or its length.
  std::uint64_t left = BytesLeft();
  if (count > left)
    EndsInside(array, count);
  std::string value;
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (m_In.peek() == std::char_traits<char>::eof())
      EndsInside(array, count);
    if (!m_Binary)
    {
      std::getline(m_In, value);
      Decoded(array, value);
      if (utf8)
        text(i, kelvix::VTKDecodedText(value));
      continue;
    }
    const int     first = m_In.get();
    const int     more = (first >> 6) == 3 ? 0 : (first >> 6) == 2 ? 1 : (first >> 6) == 1 ? 3 : 7;
    std::uint64_t length = static_cast<std::uint64_t>(first & 0x3f);
    for (int k = 0; k < more; ++k)
    {
      const int c = m_In.get();
      if (c == std::char_traits<char>::eof())
        EndsInside(array, count);
      length = (length << 8) | static_cast<std::uint64_t>(c);
    }
    left -= std::min<std::uint64_t>(left, 1 + more);
    if (length > left)
      m_Refuse("give string " + std::to_string(i) + " of their array " + VTKQuoted(array) + " a length of " +
               std::to_string(length) + " bytes, more than the " + std::to_string(left) + " bytes left in the file");
    left -= length;
    value.resize(static_cast<std::size_t>(length));
    m_In.read(value.data(), static_cast<std::streamsize>(length));
    text(i, value);
  }
  m_In.clear();
}

// Variant values: a VTK type number and a word each, as text in either encoding.
void
VTKArrayPass::Variants(const std::string & array, std::uint64_t count)
{
  std::uint64_t words = 0;
  if (__builtin_mul_overflow(count, 2, &words) || words > BytesLeft())
    EndsInside(array, count);
  for (std::uint64_t i = 0; i < count; ++i)
  {
    long long   type = 0;
    std::string fault;
    if (!ValueWord(m_In, m_Word))
      EndsInside(array, count);
    if (!VTKHeaderNumber(m_Word, type, fault) || !IsVariantType(type))
      m_Refuse("hold " + VTKQuoted(m_Word) + " among the values of their array " + VTKQuoted(array) +
               ", where the type number of a variant belongs");
    if (!ValueWord(m_In, m_Word))
      EndsInside(array, count);
    Decoded(array, m_Word);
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
      // A line each, empty for a component without a name; VTK decodes each.
      for (std::uint64_t c = 0; c < components; ++c)
      {
        if (!ReaderLine(m_Line))
          m_Refuse("end inside the METADATA of their array " + VTKQuoted(array) + " (" + std::to_string(components) +
                   " component names expected)");
        Decoded(array, m_Line);
      }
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
  if (keys <= 0)
    return; // none read
  // Each key takes a line of its own: a count beyond the bytes left would have VTK read to the end of the
  // file for them.
  const std::uint64_t left = BytesLeft();
  if (static_cast<std::uint64_t>(keys) > left)
    m_Refuse("declare " + std::to_string(keys) + " INFORMATION keys in the METADATA of their array " +
             VTKQuoted(array) + ", more than the " + std::to_string(left) + " bytes left in the file can hold");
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
    if (!InformationData(array, name, location))
      m_Refuse("hold in the METADATA of their array " + VTKQuoted(array) + " the INFORMATION key " +
               VTKQuoted(std::string(location) + "::" + name) + " with DATA that VTK's reader cannot read");
  }
}

bool
VTKArrayPass::InformationData(const std::string & array, const std::string & name, const std::string & location)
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
  const std::string named =
    "the INFORMATION key " + VTKQuoted(location + "::" + name) + " of their array " + VTKQuoted(array);
  // The DATA word and a value of the key's type, then (VTK's reader pops it) the rest of the line.
  const auto scalar = [&](auto zero) {
    decltype(zero) value{};
    const bool     read = ReaderWord(m_Word) && VTKBeginsWith(m_Word, "DATA") && bool(m_In >> value);
    m_In.clear();
    if (read)
      ReaderLine(m_Line);
    return read;
  };
  // The DATA word, a length, and as many values (on the DATA line, where the writer writes them). VTK
  // makes room for them first: a negative length ends it, a length beyond the file has it take memory
  // for values the file cannot hold.
  const auto values = [&](auto zero) {
    int        length = 0;
    const bool read = ReaderWord(m_Word) && VTKBeginsWith(m_Word, "DATA") && bool(m_In >> length);
    m_In.clear();
    if (!read)
      return false;
    const std::uint64_t left = BytesLeft();
    if (length < 0 || static_cast<std::uint64_t>(length) > left)
      m_Refuse("declare " + std::to_string(length) + " DATA values for " + named + ", " +
               (length < 0 ? std::string("where VTK's reader makes room for as many")
                           : "more than the " + std::to_string(left) + " bytes left in the file can hold"));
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
    // "DATA <text>" on one line; VTK decodes the text.
    char text[kReaderBuffer] = {};
    if (!ReaderLine(m_Line) || std::sscanf(m_Line.c_str(), "DATA %255s", text) != 1)
      return false;
    Decoded(array, text);
    return true;
  }
  if (vtkInformationStringVectorKey::SafeDownCast(key))
  {
    // "DATA <n>", then n lines of text, empty for an empty text, each decoded. VTK reads none for a
    // negative n.
    int        length = 0;
    const bool read = ReaderWord(m_Word) && VTKBeginsWith(m_Word, "DATA") && bool(m_In >> length);
    m_In.clear();
    if (!read)
      return false;
    ReaderLine(m_Line);
    const std::uint64_t left = BytesLeft();
    if (length > 0 && static_cast<std::uint64_t>(length) > left)
      m_Refuse("declare " + std::to_string(length) + " texts for " + named + ", more than the " + std::to_string(left) +
               " bytes left in the file can hold");
    for (int i = 0; i < length; ++i)
    {
      if (!ReaderLine(m_Line))
        return false;
      Decoded(array, m_Line);
    }
    return true;
  }
  return true;
}

std::string
VTKArrayPass::LostAfter(std::istream & in, const VTKPassedArray & last, const std::string & found)
{
  std::string words = "hold the array " + VTKQuoted(last.name) + " of " + std::to_string(last.values) + " " +
                      last.type + (last.values == 1 ? " value" : " values");
  if (last.binary && last.bytes > 0)
    words += ", " + std::to_string(last.bytes) + (last.bytes == 1 ? " byte" : " bytes");
  words += ", whose end is followed by " + VTKQuoted(VTKHeaderLineShown(found)) +
           ", where VTK's reader looks for what follows them: the values of " + VTKQuoted(last.name) +
           " end elsewhere than its line declares";
  if (!last.binary || last.end < 0)
    return words;
  // The nearest line around the declared end that begins with a keyword of the data: where the values of
  // a file cut or padded inside them truly end.
  static const char * const keywords[] = { "POINT_DATA", "CELL_DATA",     "SCALARS", "COLOR_SCALARS", "VECTORS",
                                           "NORMALS",    "TEXTURE_COORD", "TENSORS", "GLOBAL_IDS",    "PEDIGREE_IDS",
                                           "EDGE_FLAGS", "LOOKUP_TABLE",  "FIELD",   "METADATA" };
  constexpr std::streamoff  reach = 512;
  const std::streamoff      end = static_cast<std::streamoff>(last.end);
  const std::streamoff      from = std::max<std::streamoff>(0, end - reach);
  std::string               window(static_cast<std::size_t>(end + reach - from), '\0');
  in.clear();
  in.seekg(from);
  in.read(window.data(), static_cast<std::streamsize>(window.size()));
  window.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  in.clear();
  std::optional<std::streamoff> nearest;
  for (std::size_t k = 0; k < window.size(); ++k)
  {
    const std::streamoff at = from + static_cast<std::streamoff>(k);
    if ((k > 0 && window[k - 1] != '\n') || at == end)
      continue;
    for (const char * keyword : keywords)
      if (window.compare(k, std::strlen(keyword), keyword) == 0 &&
          (!nearest || std::abs(at - end) < std::abs(*nearest - end)))
        nearest = at;
  }
  if (!nearest)
    return words;
  const std::size_t    k = static_cast<std::size_t>(*nearest - from);
  const std::string    line = window.substr(k, window.find('\n', k) - k);
  const std::streamoff off = *nearest - end;
  return words + " (the line " + VTKQuoted(VTKHeaderLineShown(line)) + " begins " + std::to_string(std::abs(off)) +
         (std::abs(off) == 1 ? " byte " : " bytes ") + (off < 0 ? "before" : "after") + " their declared end)";
}
} // namespace itk
