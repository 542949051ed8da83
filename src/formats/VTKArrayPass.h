// The arrays of a legacy VTK file passed over as VTK's reader reads them (internal to the library): the
// arrays of a FIELD block, word by word as the reader takes their names, counts and types, their values
// (each ASCII value read as a stream of its type reads it), and what follows an array's values: the blank
// lines the writer leaves and the METADATA block it writes after an array whose components are named or
// whose information holds keys (the component names, one line each, empty for a component without a
// name, and INFORMATION keys, each read as the key's kind in VTK's key registry says). The header
// readers of the tensor plug-in use it to find the grid after a data set's field data and the tensors
// after other point data.
#ifndef KELVIX_FORMATS_VTKARRAYPASS_H
#define KELVIX_FORMATS_VTKARRAYPASS_H

#include "itkImageIOBase.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>

namespace itk
{
class VTKArrayPass
{
public:
  // `refuse(why)` raises the refusal of the caller, `why` saying what the arrays hold ("end inside the
  // values of their array \"b\""); it does not return.
  using Refusal = std::function<void(const std::string & why)>;

  // `beyond` names what the pass is to reach ("to the grid"), for the refusal of an array it cannot pass
  // over.
  VTKArrayPass(std::istream & in, bool binary, std::string beyond, Refusal refuse);

  // The `arrays` arrays of a FIELD block whose line was read.
  void
  FieldArrays(long long arrays);

  // `count` values of type `type` of the array `array`, from where the stream stands: bytes in a binary
  // file, words in an ASCII one, each a value of the type as VTK's reader reads it.
  void
  Values(const std::string & array, IOComponentEnum type, std::uint64_t count);

  // What follows the values of `array`: blank lines, and a METADATA block VTK's reader reads to its
  // first empty line.
  void
  ArrayEnd(const std::string & array, std::uint64_t components);

  // The value type of a VTK type word whose values take a fixed number of bytes, empty for words of
  // values of no fixed size (bits, strings, variants) or words VTK does not read.
  static std::optional<IOComponentEnum>
  ValueType(const std::string & word);

private:
  // VTK's ReadLine: the line's first 255 characters up to a NUL byte, the rest passed over, without a
  // last carriage return; false at the end of the file.
  bool
  ReaderLine(std::string & line);
  // VTK's ReadString: the next word, of 255 characters at most; false when there is none.
  bool
  ReaderWord(std::string & word);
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
  std::string    m_Beyond;
  Refusal        m_Refuse;
  std::string    m_Line;
  std::string    m_Word;
};
} // namespace itk

#endif
