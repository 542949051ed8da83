// The value types of a legacy VTK file's arrays as VTK's reader takes their type words, with the bytes
// VTK's legacy writer stores for one binary value of each: the one table every reader of legacy VTK
// files here uses (the image and tensor roads, and the surface models' walk).
#ifndef KELVIX_FORMATS_VTKVALUETYPES_H
#define KELVIX_FORMATS_VTKVALUETYPES_H

#include "itkImageIOBase.h"

#include <cstddef>
#include <optional>
#include <string>

namespace kelvix
{
struct VTKValueType
{
  enum class Kind
  {
    Bits,
    Integers,
    Reals,
    Strings,
    Variants
  };
  // The type of the array VTK makes, where a cell list of version 5 needs it.
  enum class Holder
  {
    Other,
    Int,
    Long,
    LongLong
  };
  std::string name; // the word VTK knows it by, in small letters
  Kind        kind = Kind::Integers;
  std::size_t size = 0; // bytes of one binary value; 0 for bits (packed), strings and variants
  bool        isSigned = true;
  bool        viaInt = false; // ASCII values read as int, then narrowed (the char types, vtkIdType)
  Holder      holder = Holder::Other;
  // The toolkit's type of a value as the file stores it; unknown for bits, strings and variants.
  itk::IOComponentEnum component = itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE;
};

// The type VTK's reader takes `word` for: in any case, by its first letters ("int" takes "int32" too,
// "vtkidtype" is tried before it), except "char" and "signed_char", which must be whole. Of the sized
// names only "vtktypeint64" and "vtktypeuint64" are read; VTK refuses the rest ("vtktypeint32"). A
// vtkIdType value is stored in 4 bytes, as VTK's writer writes it. Nothing for a word VTK does not read.
std::optional<VTKValueType>
VTKValueTypeOf(const std::string & word);
} // namespace kelvix

#endif
