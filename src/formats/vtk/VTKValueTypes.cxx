/*
 * Turns a type word from a legacy VTK header into a VTKValueType. The word is lowercased and tried
 * against kTypeWords from top to bottom, and the first row that matches supplies every field of
 * the result. A row marked whole matches only the exact word; every other row matches any word
 * that begins with it, so the row order decides which type a longer word gets.
 */
#include "formats/VTKValueTypes.h"

#include <algorithm>
#include <cctype>

namespace kelvix
{
namespace
{
// VTK's reader tries the type words in this order, each by its first letters unless `whole`.
struct TypeWord
{
  const char *         word;
  bool                 whole;
  VTKValueType::Kind   kind;
  // Bytes per value as the table states them; 0 for the bit, string and variant words.
  std::size_t          size;
  bool                 isSigned;
  bool                 viaInt;
  VTKValueType::Holder holder;
  itk::IOComponentEnum component;
};
using K = VTKValueType::Kind;
using H = VTKValueType::Holder;
using C = itk::IOComponentEnum;
// For "UNSIGNED_CHAR": it is lowercased to "unsigned_char", fails the bit prefix and the two whole
// rows, then matches the unsigned_char prefix and yields UCHAR, one byte, unsigned.
const TypeWord kTypeWords[] = {
  { "bit", false, K::Bits, 0, true, false, H::Other, C::UNKNOWNCOMPONENTTYPE },
  { "char", true, K::Integers, 1, true, true, H::Other, C::CHAR },
  { "signed_char", true, K::Integers, 1, true, true, H::Other, C::CHAR },
  { "unsigned_char", false, K::Integers, 1, false, true, H::Other, C::UCHAR },
  { "short", false, K::Integers, 2, true, false, H::Other, C::SHORT },
  { "unsigned_short", false, K::Integers, 2, false, false, H::Other, C::USHORT },
  { "vtkidtype", false, K::Integers, 4, true, true, H::LongLong, C::INT }, // four bytes in a file, held as vtkIdType
  { "int", false, K::Integers, 4, true, false, H::Int, C::INT },
  { "unsigned_int", false, K::Integers, 4, false, false, H::Other, C::UINT },
  { "long", false, K::Integers, 8, true, false, H::Long, C::LONG },
  { "unsigned_long", false, K::Integers, 8, false, false, H::Other, C::ULONG },
  { "vtktypeint64", false, K::Integers, 8, true, false, H::LongLong, C::LONGLONG },
  { "vtktypeuint64", false, K::Integers, 8, false, false, H::Other, C::ULONGLONG },
  { "float", false, K::Reals, 4, true, false, H::Other, C::FLOAT },
  { "double", false, K::Reals, 8, true, false, H::Other, C::DOUBLE },
  { "string", false, K::Strings, 0, true, false, H::Other, C::UNKNOWNCOMPONENTTYPE },
  { "utf8_string", false, K::Strings, 0, true, false, H::Other, C::UNKNOWNCOMPONENTTYPE },
  { "variant", false, K::Variants, 0, true, false, H::Other, C::UNKNOWNCOMPONENTTYPE },
};
} // namespace

std::optional<VTKValueType>
VTKValueTypeOf(const std::string & word)
{
  std::string t = word;
  // Each byte goes through unsigned char before std::tolower, whose argument must be representable
  // as unsigned char.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const TypeWord & known : kTypeWords)
    if (known.whole ? t == known.word : t.compare(0, std::char_traits<char>::length(known.word), known.word) == 0)
      return VTKValueType{ known.word,   known.kind,   known.size,     known.isSigned,
                           known.viaInt, known.holder, known.component };
  // Reached when no row matches, for example for a word that begins with none of the listed words.
  return std::nullopt;
}
} // namespace kelvix
