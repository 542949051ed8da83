// Poly data as the reader program hands them over: points, the four cell lists and the arrays of the
// points, the cells and the data set, with their names, component names, lookup tables and roles. The
// values go once into the memory file; the workstation's arrays keep them where they lie, without a
// copy or a parse. What both sides share of the description.
#ifndef KELVIX_READING_POLYDATADESCRIPTION_H
#define KELVIX_READING_POLYDATADESCRIPTION_H

#include <vtkDataArray.h>
#include <vtkType.h>

#include <cstdint>

namespace kelvix
{
namespace reading
{
namespace polydata
{
enum class ArrayKind : std::uint8_t
{
  Numbers,
  Texts
};

// The bytes of `values` values of VTK type `type`; false when they would not fit in 64 bits or the
// type has no size.
inline bool
ValueBytes(int type, std::uint64_t values, std::uint64_t & bytes)
{
  if (type == VTK_BIT)
  {
    bytes = values / 8 + (values % 8 != 0);
    return true;
  }
  const int size = vtkDataArray::GetDataTypeSize(type);
  if (size <= 0 || values > UINT64_MAX / static_cast<std::uint64_t>(size))
    return false;
  bytes = values * static_cast<std::uint64_t>(size);
  return true;
}
} // namespace polydata
} // namespace reading
} // namespace kelvix

#endif
