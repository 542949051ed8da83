// The arrays of a legacy VTK file's point and cell data walked as VTK's reader walks them (internal to
// the library): an array line's kind is decided by its first word, as VTK's reader decides it (SCALARS,
// COLOR_SCALARS, VECTORS, NORMALS, TEXTURE_COORDINATES, TENSORS, TENSORS6, GLOBAL_IDS, PEDIGREE_IDS,
// EDGE_FLAGS, LOOKUP_TABLE, FIELD), its value type by the one table of VTK's type words
// (formats/VTKValueTypes.h). An array is passed over with its values (each ASCII value read as a stream of
// its type reads it, a word bounded as a header line is) and what follows them: the blank lines the
// writer leaves and the METADATA block it writes after an array whose components are named or whose
// information holds keys (the component names, one line each, empty for a component without a name, and
// INFORMATION keys, each read as the key's kind in VTK's key registry says). The arrays of a FIELD block
// are read word by word as the reader takes their names, counts and types. Both roads that read legacy
// structured points use it: the tensor plug-in's header, which takes the tensors, and the check before the
// toolkit's VTK image plug-in, which takes the scalars; each only chooses its array.
#ifndef KELVIX_FORMATS_VTKARRAYPASS_H
#define KELVIX_FORMATS_VTKARRAYPASS_H

#include "formats/VTKValueTypes.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>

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

// The number of characters VTK's reader passes over after the words that declare an array with binary
// values, before the values: it reads the rest of the line into a buffer of 256 bytes. Where more
// follow, its values would begin among them.
constexpr std::size_t kVTKBinaryLineRest = 255;

class VTKArrayPass
{
public:
  // `refuse(why)` raises the refusal of the caller, `why` saying what the arrays hold ("end inside the
  // values of their array \"b\""); it does not return.
  using Refusal = std::function<void(const std::string & why)>;

  // `beyond` names what the pass is to reach ("to the grid"), for the refusal of an array it cannot pass
  // over. A refusal of a declaration line is raised as `prefix` followed by its own sentence.
  VTKArrayPass(std::istream & in,
               bool           binary,
               std::string    fileName,
               std::string    beyond,
               Refusal        refuse,
               std::string    prefix = std::string());

  // The array the line `line` declares, read from the stream up to where the line ended (it began at
  // `lineStart`), with the LOOKUP_TABLE line after SCALARS; `data` is where its values begin. Nothing,
  // the stream untouched, when the line's first word is no array keyword.
  std::optional<VTKDataArray>
  Declared(const std::string & line, std::streampos lineStart);

  // Passes over `array` (Declared), of `tuples` tuples, and what follows its values.
  void
  Pass(const VTKDataArray & array, std::uint64_t tuples);

  // The `arrays` arrays of a FIELD block whose line was read.
  void
  FieldArrays(long long arrays);

  // `count` values of type `type` of the array `array`, from where the stream stands: bytes in a binary
  // file, words in an ASCII one, each a value of the type as VTK's reader reads it.
  void
  Values(const std::string & array, const kelvix::VTKValueType & type, std::uint64_t count);

  // What follows the values of `array`: blank lines, and a METADATA block VTK's reader reads to its
  // first empty line.
  void
  ArrayEnd(const std::string & array, std::uint64_t components);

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
  // The LOOKUP_TABLE line after the SCALARS line of `array`, its values after it; empty, the values
  // beginning on it, for another line, as the toolkit's VTK image plug-in takes them.
  std::string
  LookupTableLine(VTKDataArray & array);
  // Refuses binary values of `array` whose declaration runs on for `rest` characters after its words.
  void
  BinaryLineRest(const std::string & array, std::uint64_t rest);
  void
  RefuseLine(const std::string & line, const std::string & why);
  void
  Metadata(const std::string & array, std::uint64_t components);
  void
  Information(const std::string & array, long long keys);
  // The DATA of the key `name` of `location` as VTK's reader reads the key's kind; false when VTK's
  // reader cannot read them (it leaves its stream failed, and reads nothing after them).
  bool
  InformationData(const std::string & name, const std::string & location);

  std::istream & m_In;
  bool           m_Binary;
  std::string    m_FileName;
  std::string    m_Beyond;
  Refusal        m_Refuse;
  std::string    m_Prefix;
  std::string    m_Line;
  std::string    m_Word;
};
} // namespace itk

#endif
