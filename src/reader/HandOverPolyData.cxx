/*
 * Flattens a vtkPolyData into a description plus blocks of raw values that are written into the
 * handover memory file. The points, the four cell lists, and the point, cell and field arrays are
 * described in a fixed order. Small things, such as names, texts and lookup-table colours, go
 * inline in the description. Bulk values are only recorded by Block, with a zero placeholder for
 * their file place, until Packer::Write lays them out page-aligned, patches the placeholders and
 * copies them. Every pointer handed to Block must therefore stay valid until Write.
 */
#include "HandOverPolyData.h"

#include "HandOverMemory.h"
#include "reader/ReaderChannel.h"

#include "wire/PolyDataDescription.h"
#include "wire/ReaderWire.h"

#include <vtkAbstractArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDataSetAttributes.h>
#include <vtkFieldData.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkStringArray.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>

#include <unistd.h>

#include <list>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace
{
using wire::Writer;

// The values of the arrays are copied into the memory file once, each from a page boundary, when the
// whole is known.
class Packer
{
public:
  Writer description;

  // A block of `bytes` at `data`; its place in the memory file goes to the description.
  void
  Block(const void * data, std::uint64_t bytes)
  {
    const std::size_t at = description.Size();
    // The zero stands for the block's file offset until Write patches it at `at`; the byte count
    // is final now.
    description.Put<std::uint64_t>(0).Put<std::uint64_t>(bytes);
    m_Copies.push_back({ data, at, bytes });
  }
  // Values this side makes itself (cell lists widened to 64 bits), kept until they are written.
  const std::vector<std::int64_t> &
  Keep(std::vector<std::int64_t> values)
  {
    // Held here until Write, so the pointer Block was given for these values still points at them
    // when they are copied.
    m_Kept.push_back(std::move(values));
    return m_Kept.back();
  }
  // Copies the other blocks into the memory file and returns the whole description.
  std::string
  Write()
  {
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::uint64_t       end = 0;
    for (Copy & copy : m_Copies)
    {
      copy.to = end;
      // Each block starts on a page boundary: with 4096-byte pages, blocks of 10 and 5000 bytes
      // get places 0 and 4096, and `end` becomes 12288. A zero-byte block takes its place at `end`
      // and adds nothing.
      end += (copy.bytes + page - 1) / page * page;
    }
    const handover::Region region = handover::Reserve(end);
    for (const Copy & copy : m_Copies)
    {
      description.Patch(copy.at, region.offset + copy.to);
      // Empty blocks still get an offset patched into the description but write nothing.
      if (copy.bytes)
        channel::WriteData(region.offset + copy.to, copy.data, copy.bytes);
    }
    return description.Bytes();
  }

private:
  struct Copy
  {
    const void *  data;
    std::size_t   at; // of its place in the description
    std::uint64_t bytes, to = 0;
  };
  std::vector<Copy>                    m_Copies;
  std::list<std::vector<std::int64_t>> m_Kept;
};

void
PutArray(Packer & out, vtkAbstractArray * array)
{
  Writer &   d = out.description;
  const bool named = array->GetName() != nullptr;
  // A flag before the text tells an array without a name from one named by an empty text.
  d.Put<std::uint8_t>(named).PutText(named ? array->GetName() : "");
  const int components = array->GetNumberOfComponents();
  d.Put<std::int32_t>(components).Put<std::uint64_t>(static_cast<std::uint64_t>(array->GetNumberOfTuples()));
  for (int c = 0; c < components; ++c)
  {
    const char * name = array->HasAComponentName() ? array->GetComponentName(c) : nullptr;
    d.Put<std::uint8_t>(name != nullptr).PutText(name ? name : "");
  }
  const std::uint64_t values = static_cast<std::uint64_t>(array->GetNumberOfValues());
  // Text arrays carry their values inline in the description, not as a block.
  if (auto * texts = vtkStringArray::SafeDownCast(array))
  {
    d.Put<std::uint8_t>(static_cast<std::uint8_t>(polydata::ArrayKind::Texts));
    for (vtkIdType i = 0; i < texts->GetNumberOfValues(); ++i)
      d.PutText(texts->GetValue(i));
    return;
  }
  // The caller passes only text or numeric arrays, so the downcast is not null here.
  auto * numbers = vtkDataArray::SafeDownCast(array);
  d.Put<std::uint8_t>(static_cast<std::uint8_t>(polydata::ArrayKind::Numbers))
    .Put<std::int32_t>(numbers->GetDataType());
  vtkLookupTable * table = vtkLookupTable::SafeDownCast(numbers->GetLookupTable());
  d.Put<std::uint8_t>(table != nullptr);
  if (table)
  {
    vtkUnsignedCharArray * colours = table->GetTable();
    // The table's colour bytes go inline in the description.
    d.PutBytes(colours->GetVoidPointer(0), static_cast<std::size_t>(colours->GetNumberOfValues()));
  }
  std::uint64_t bytes = 0;
  polydata::ValueBytes(numbers->GetDataType(), values, bytes);
  // An empty array gives no pointer to read, only a block of the size ValueBytes reports.
  out.Block(values ? numbers->GetVoidPointer(0) : nullptr, bytes);
}

void
PutFields(Packer & out, vtkFieldData * fields)
{
  std::vector<vtkAbstractArray *> kept;
  for (int i = 0; fields && i < fields->GetNumberOfArrays(); ++i)
  {
    vtkAbstractArray * array = fields->GetAbstractArray(i);
    // Arrays of any other kind are left out, and the count written next covers only the kept ones.
    if (vtkStringArray::SafeDownCast(array) || vtkDataArray::SafeDownCast(array))
      kept.push_back(array);
  }
  out.description.Put<std::uint64_t>(kept.size());
  for (vtkAbstractArray * array : kept)
    PutArray(out, array);
  // The roles (scalars, vectors, normals ...) of the point and cell arrays, by their place in the list.
  auto * attributes = vtkDataSetAttributes::SafeDownCast(fields);
  int    roles[vtkDataSetAttributes::NUM_ATTRIBUTES];
  for (int r = 0; r < vtkDataSetAttributes::NUM_ATTRIBUTES; ++r)
    roles[r] = -1;
  if (attributes)
    attributes->GetAttributeIndices(roles);
  for (int r = 0; r < vtkDataSetAttributes::NUM_ATTRIBUTES; ++r)
  {
    // A role maps to its place in the kept list, or to -1 when it is unset or its array was left
    // out. For example, with arrays [text, other, numbers] and scalars at index 2, the kept list
    // is [text, numbers] and the place is 1. Field data that is not a vtkDataSetAttributes gets -1
    // for every role.
    std::int32_t place = -1;
    for (std::size_t k = 0; roles[r] >= 0 && k < kept.size(); ++k)
      if (kept[k] == fields->GetAbstractArray(roles[r]))
        place = static_cast<std::int32_t>(k);
    out.description.Put<std::int32_t>(place);
  }
}

template<typename TArray>
void
PutIds(Packer & out, TArray * ids)
{
  const std::size_t n = static_cast<std::size_t>(ids->GetNumberOfValues());
  // 64-bit ids are handed over in place. Narrower ids are widened into a vector the Packer keeps,
  // so the description always sees 64-bit ids.
  if constexpr (sizeof(typename TArray::ValueType) == sizeof(std::int64_t))
    out.Block(n ? ids->GetPointer(0) : nullptr, n * sizeof(std::int64_t));
  else
  {
    const auto & wide = out.Keep(std::vector<std::int64_t>(ids->GetPointer(0), ids->GetPointer(0) + n));
    out.Block(wide.data(), n * sizeof(std::int64_t));
  }
}

void
PutCells(Packer & out, vtkCellArray * cells)
{
  if (!cells)
  {
    // A missing cell list still writes its two empty blocks (offsets, then connectivity), which
    // keeps the layout of the sections that follow fixed.
    out.Block(nullptr, 0);
    out.Block(nullptr, 0);
  }
  else if (cells->IsStorage64Bit())
  {
    PutIds(out, cells->GetOffsetsArray64());
    PutIds(out, cells->GetConnectivityArray64());
  }
  else
  {
    PutIds(out, cells->GetOffsetsArray32());
    PutIds(out, cells->GetConnectivityArray32());
  }
}

} // namespace

std::string
HandOverPolyData(vtkPolyData * data)
{
  Packer      out;
  vtkPoints * points = data->GetPoints();
  // The section order here (points, verts, lines, polys, strips, then point, cell and field data)
  // is the order the description is read back in.
  out.description.Put<std::uint8_t>(points != nullptr);
  if (points)
    PutArray(out, points->GetData());
  PutCells(out, data->GetVerts());
  PutCells(out, data->GetLines());
  PutCells(out, data->GetPolys());
  PutCells(out, data->GetStrips());
  PutFields(out, data->GetPointData());
  PutFields(out, data->GetCellData());
  PutFields(out, data->GetFieldData());
  return out.Write();
}

} // namespace reading
} // namespace kelvix
