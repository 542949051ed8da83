// The arrays of a legacy VTK file walked as VTK's reader walks them: the one walk over them that every
// reader of legacy VTK files here uses (the tensor plug-in's header, which takes the tensors; the image
// road's header walk, which takes the scalars; the surface models' check, which passes over every array
// before VTK's own reader reads the file). Each only chooses what it takes.
//
// An array line's kind is decided by its first word, as VTK's reader decides it (SCALARS, COLOR_SCALARS,
// VECTORS, NORMALS, TEXTURE_COORDINATES, TENSORS, TENSORS6, GLOBAL_IDS, PEDIGREE_IDS, EDGE_FLAGS,
// LOOKUP_TABLE, FIELD), its value type by the one table of VTK's type words (formats/VTKValueTypes.h). An
// array is passed over with its values (an ASCII value read as a stream of its type reads it, a word
// bounded as a header line is; strings a line or a length each, variants a type and a word each) and what
// follows them: the blank lines the writer leaves and the METADATA block it writes after an array whose
// components are named or whose information holds keys (the component names, one line each, empty for a
// component without a name, and INFORMATION keys, each read as the key's kind in VTK's key registry says).
// The arrays of a FIELD block are read word by word as the reader takes their names, counts and types,
// and so are the words after a SCALARS line's value type (its number of components, LOOKUP_TABLE and the
// table's name may stand on lines of their own).
//
// What VTK's reader passes over with a warning is passed over (a key it does not know, a line of the
// METADATA that is no key); what fails its stream, makes it allocate more than the file holds, crashes it
// or has it take values from the wrong place is refused: a count larger than the bytes left, a negative
// length of a vector key, a name or text too short for the code its '%' begins, binary values whose
// declaration runs on past the 255 characters VTK passes over, a run of 256 spaces after the values.
#ifndef KELVIX_FORMATS_VTKARRAYPASS_H
#define KELVIX_FORMATS_VTKARRAYPASS_H

#include "formats/VTKLegacyValues.h"
#include "formats/VTKValueTypes.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace itk
{
// An array of the point or cell data as the line that declares it gives it.
struct VTKDataArray
{
  enum class Kind
  {
    Scalars,
    ColourScalars,
    Vectors,
    Normals,
    TextureCoordinates,
    Tensors,
    SymmetricTensors,
    GlobalIds,
    PedigreeIds,
    EdgeFlags,
    LookupTable,
    Field
  };
  Kind        kind = Kind::Scalars;
  std::string line; // the line that declares it, as the file spells it
  std::string name;
  std::string typeWord; // empty where the line gives none
  // Its values' type: unsigned_char of binary colours, float of ASCII ones; nothing for a word VTK does
  // not read.
  std::optional<kelvix::VTKValueType> type;
  std::uint64_t                       components = 1; // values a tuple holds in the file; 4 a colour
  long long                           count = 0;      // the colours of a lookup table, the arrays of field data
  std::streampos                      data;           // where its values begin
};

// An array the walk passed over, and where its values were to end: for the words of a file whose values
// end elsewhere than their line declares.
struct VTKPassedArray
{
  std::string    name;
  std::string    type; // the value type, as the file names it
  std::uint64_t  values = 0;
  std::uint64_t  bytes = 0; // of binary values; 0 in an ASCII file
  bool           binary = false;
  std::streampos end; // where its values were to end
};

class VTKArrayPass
{
public:
  // `refuse(why)` raises the refusal of the caller, `why` saying what the arrays hold ("end inside the
  // values of their array \"b\""); it does not return.
  using Refusal = std::function<void(const std::string & why)>;
  // `refuse(line, why)` raises the refusal of a declaration line `line`, `why` saying what is wrong with it
  // ("an array holds one value a point or more (0 given)"); it does not return.
  using LineRefusal = std::function<void(const std::string & line, const std::string & why)>;

  // A refusal of a declaration line is raised as `prefix` followed by "The VTK header of <file>
  // gives <line>: " and its words, unless SetLineRefusal says otherwise.
  VTKArrayPass(std::istream & in,
               bool           binary,
               std::string    fileName,
               Refusal        refuse,
               std::string    prefix = std::string());

  void
  SetLineRefusal(LineRefusal refuse)
  {
    m_RefuseLine = std::move(refuse);
  }

  // `refuse(array, values)` raises the refusal of a file that ends inside the values of `array`, of which
  // it declares `values`; it does not return. Unless it is set, the refusal's words say so ("end inside the
  // values of their array \"s\" (27 values declared)").
  using EndRefusal = std::function<void(const std::string & array, std::uint64_t values)>;
  void
  SetEndRefusal(EndRefusal refuse)
  {
    m_RefuseEnd = std::move(refuse);
  }

  // The array the line `line` declares, read from the stream up to where the line ended (it began at
  // `lineStart`), with the words after a SCALARS line up to its table's name, wherever they stand; `data`
  // is where its values begin, where the stream is left. Nothing, the stream untouched, when the line's
  // first word is no array keyword.
  std::optional<VTKDataArray>
  Declared(const std::string & line, std::streampos lineStart);

  // Whether the line `line` declares an array: its first word is an array keyword, as VTK's reader takes
  // it (Declared).
  static bool
  Declares(const std::string & line);

  // Passes over `array` (Declared), of `tuples` tuples, and what follows its values.
  void
  Pass(const VTKDataArray & array, std::uint64_t tuples);

  // The `arrays` arrays of a FIELD block whose line was read.
  void
  FieldArrays(long long arrays);

  // `count` values of type `type` of the array `array`, from where the stream stands: bytes in a binary
  // file, words in an ASCII one, each a value of the type as VTK's reader reads it; strings and variants
  // as VTK reads them.
  void
  Values(const std::string & array, const kelvix::VTKValueType & type, std::uint64_t count);

  // What follows the values of `array`: blank lines, and a METADATA block VTK's reader reads to its
  // first empty line.
  void
  ArrayEnd(const std::string & array, std::uint64_t components);

  // The last array passed over (Pass, FieldArrays, Values), if any.
  const std::optional<VTKPassedArray> &
  Passed() const
  {
    return m_Passed;
  }

  // The components and tuples of each array of the last FIELD block passed over.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> &
  FieldArrayShapes() const
  {
    return m_FieldShapes;
  }

  // The first array whose binary values begin as text does (a line of numbers): the file says BINARY
  // but holds text. Empty when there is none.
  const std::string &
  TextIn() const
  {
    return m_TextIn;
  }

  // Why the line `found`, read where the walk looked for what follows the values of `last`, stands there:
  // the values of `last` end elsewhere than its line declares. Words that follow the refusal's subject
  // ("hold the array \"c\" of 27 vtkIdType values, 108 bytes, whose end is followed by ..."), naming the
  // nearest line of a keyword around the declared end of binary values, as found in `in`.
  static std::string
  LostAfter(std::istream & in, const VTKPassedArray & last, const std::string & found);

  // The next ASCII value word of `in`, bounded as a header line is: false at the end of the words; a
  // longer word is read no further and left in `word` longer than kMaxTextHeaderLine.
  static bool
  ValueWord(std::istream & in, std::string & word);

private:
  // VTK's ReadLine: the line's first 255 characters up to a NUL byte, the rest passed over, without a
  // last carriage return; false at the end of the file.
  bool
  ReaderLine(std::string & line);
  // VTK's ReadString: the next word, of 255 characters at most; false when there is none.
  bool
  ReaderWord(std::string & word);
  // A word VTK's reader takes as a whole (a name, a type): false, with `word` set, when there is none; a
  // longer one than its buffer is refused naming `what` ("a name", "a value type") of `owner`.
  bool
  WholeReaderWord(std::string & word, const std::string & what, const std::string & owner);
  // The number of components `word` gives on the line `line`: a whole number, 1 or more.
  std::uint64_t
  ComponentCount(const std::string & line, const std::string & word);
  // The words after the value type of the SCALARS line of `array` (whose words are `words`, and which
  // began at `lineStart`), as VTK's reader takes them one by one across line ends: a number of
  // components unless the first is LOOKUP_TABLE, LOOKUP_TABLE, and the table's name. ASCII values follow
  // the name, binary ones the line it ends. Sets the array's components and where its values begin.
  void
  ScalarsHeader(VTKDataArray & array, const std::vector<std::string> & words, std::streampos lineStart);
  // Whether a word ReaderWord read runs on past what VTK's reader takes in one word; it then holds all
  // of it, as far as a header line may run.
  bool
  RunsOn(std::string & word);
  // Refuses a file that ends inside the values of `array`, of which `values` are declared.
  void
  EndsInside(const std::string & array, std::uint64_t values);
  // Refuses an array of `tuples` tuples of `components` values, more than a count of values holds.
  void
  Overflows(const std::string & array, std::uint64_t tuples, std::uint64_t components);
  // Refuses binary values of `array` whose declaration runs on for more than VTK passes over.
  void
  BinaryLineRest(const std::string & array, kelvix::VTKLineRest rest);
  void
  RefuseLine(const std::string & line, const std::string & why);
  // Refuses a text VTK decodes (a name, a string, a component name) too short for its '%' code.
  void
  Decoded(const std::string & array, const std::string & text);
  // `count`, something of `array` each of which takes a byte of the file at least, within the bytes left.
  void
  Within(const std::string & array, std::uint64_t count, const std::string & what);
  std::uint64_t
  BytesLeft();
  // " (line N)" of the value just read from an ASCII file.
  std::string
  LineOfValue();
  void
  Strings(const std::string & array, std::uint64_t count, bool utf8);
  void
  Variants(const std::string & array, std::uint64_t count);
  void
  Metadata(const std::string & array, std::uint64_t components);
  void
  Information(const std::string & array, long long keys);
  // The DATA of the key `name` of `location` as VTK's reader reads the key's kind; false when VTK's
  // reader cannot read them (it leaves its stream failed, and reads nothing after them).
  bool
  InformationData(const std::string & array, const std::string & name, const std::string & location);

  std::istream & m_In;
  bool           m_Binary;
  std::string    m_FileName;
  Refusal        m_Refuse;
  std::string    m_Prefix;
  LineRefusal    m_RefuseLine;
  EndRefusal     m_RefuseEnd;
  std::string    m_Line;
  std::string    m_Word;
  std::string    m_TextIn;
  // The last array passed over.
  std::optional<VTKPassedArray>                        m_Passed;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_FieldShapes;
};
} // namespace itk

#endif
