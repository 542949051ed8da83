#include "ReaderPolyData.h"

#include "ReaderWire.h"

#include <vtkAbstractArray.h>
#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDataSetAttributes.h>
#include <vtkFieldData.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkStringArray.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace
{
using wire::Reader;
using wire::Writer;

enum class ArrayKind : std::uint8_t
{
  Numbers,
  Texts
};

std::uint64_t
ValueBytes(int type, std::uint64_t values)
{
  if (type == VTK_BIT)
    return (values + 7) / 8;
  return values * static_cast<std::uint64_t>(vtkDataArray::GetDataTypeSize(type));
}

void
PutArray(Writer & out, vtkAbstractArray * array)
{
  const bool named = array->GetName() != nullptr;
  out.Put<std::uint8_t>(named).PutText(named ? array->GetName() : "");
  const int components = array->GetNumberOfComponents();
  out.Put<std::int32_t>(components).Put<std::uint64_t>(static_cast<std::uint64_t>(array->GetNumberOfTuples()));
  for (int c = 0; c < components; ++c)
  {
    const char * name = array->HasAComponentName() ? array->GetComponentName(c) : nullptr;
    out.Put<std::uint8_t>(name != nullptr).PutText(name ? name : "");
  }
  const std::uint64_t values = static_cast<std::uint64_t>(array->GetNumberOfValues());
  if (auto * texts = vtkStringArray::SafeDownCast(array))
  {
    out.Put<std::uint8_t>(static_cast<std::uint8_t>(ArrayKind::Texts));
    for (vtkIdType i = 0; i < texts->GetNumberOfValues(); ++i)
      out.PutText(texts->GetValue(i));
    return;
  }
  auto * numbers = vtkDataArray::SafeDownCast(array);
  out.Put<std::uint8_t>(static_cast<std::uint8_t>(ArrayKind::Numbers)).Put<std::int32_t>(numbers->GetDataType());
  vtkLookupTable * table = vtkLookupTable::SafeDownCast(numbers->GetLookupTable());
  out.Put<std::uint8_t>(table != nullptr);
  if (table)
  {
    vtkUnsignedCharArray * colours = table->GetTable();
    out.PutBytes(colours->GetVoidPointer(0), static_cast<std::size_t>(colours->GetNumberOfValues()));
  }
  out.PutBytes(values ? numbers->GetVoidPointer(0) : nullptr,
               static_cast<std::size_t>(ValueBytes(numbers->GetDataType(), values)));
}

vtkSmartPointer<vtkAbstractArray>
GetArray(Reader & in)
{
  const bool        named = in.Get<std::uint8_t>() != 0;
  const std::string name = in.GetText();
  const auto        components = in.Get<std::int32_t>();
  const auto        tuples = in.Get<std::uint64_t>();
  if (components < 1 || tuples > (std::uint64_t{ 1 } << 48))
    throw std::runtime_error("the reader's result holds an array of no possible size");
  std::vector<std::pair<bool, std::string>> componentNames;
  for (std::int32_t c = 0; c < components; ++c)
  {
    const bool has = in.Get<std::uint8_t>() != 0;
    componentNames.emplace_back(has, in.GetText());
  }
  const std::uint64_t               values = tuples * static_cast<std::uint64_t>(components);
  vtkSmartPointer<vtkAbstractArray> array;
  const auto                        kind = static_cast<ArrayKind>(in.Get<std::uint8_t>());
  if (kind == ArrayKind::Texts)
  {
    auto texts = vtkSmartPointer<vtkStringArray>::New();
    texts->SetNumberOfComponents(components);
    texts->SetNumberOfTuples(static_cast<vtkIdType>(tuples));
    for (std::uint64_t i = 0; i < values; ++i)
      texts->SetValue(static_cast<vtkIdType>(i), in.GetText());
    array = texts;
  }
  else if (kind == ArrayKind::Numbers)
  {
    const int                     type = in.Get<std::int32_t>();
    vtkSmartPointer<vtkDataArray> numbers = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(type));
    if (!numbers)
      throw std::runtime_error("the reader's result holds an array of no known type");
    vtkSmartPointer<vtkLookupTable> table;
    if (in.Get<std::uint8_t>() != 0)
    {
      const auto   size = in.Get<std::uint64_t>();
      const char * colours = in.Take(size);
      if (size % 4 != 0)
        throw std::runtime_error("the reader's result holds a damaged lookup table");
      table = vtkSmartPointer<vtkLookupTable>::New();
      table->SetNumberOfTableValues(static_cast<vtkIdType>(size / 4));
      std::memcpy(table->GetTable()->GetVoidPointer(0), colours, size);
    }
    numbers->SetNumberOfComponents(components);
    numbers->SetNumberOfTuples(static_cast<vtkIdType>(tuples));
    const auto size = in.Get<std::uint64_t>();
    if (size != ValueBytes(type, values))
      throw std::runtime_error("the reader's result holds an array of another length than it declares");
    const char * bytes = in.Take(size);
    if (size)
      std::memcpy(numbers->GetVoidPointer(0), bytes, size);
    if (table)
      numbers->SetLookupTable(table);
    array = numbers;
  }
  else
    throw std::runtime_error("the reader's result holds an array of no known kind");
  if (named)
    array->SetName(name.c_str());
  for (std::size_t c = 0; c < componentNames.size(); ++c)
    if (componentNames[c].first)
      array->SetComponentName(static_cast<vtkIdType>(c), componentNames[c].second.c_str());
  return array;
}

void
PutFields(Writer & out, vtkFieldData * fields)
{
  std::vector<vtkAbstractArray *> kept;
  for (int i = 0; fields && i < fields->GetNumberOfArrays(); ++i)
  {
    vtkAbstractArray * array = fields->GetAbstractArray(i);
    if (vtkStringArray::SafeDownCast(array) || vtkDataArray::SafeDownCast(array))
      kept.push_back(array);
  }
  out.Put<std::uint64_t>(kept.size());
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
    std::int32_t place = -1;
    for (std::size_t k = 0; roles[r] >= 0 && k < kept.size(); ++k)
      if (kept[k] == fields->GetAbstractArray(roles[r]))
        place = static_cast<std::int32_t>(k);
    out.Put<std::int32_t>(place);
  }
}

void
GetFields(Reader & in, vtkFieldData * fields)
{
  const auto count = in.GetCount(1);
  for (std::uint64_t i = 0; i < count; ++i)
    fields->AddArray(GetArray(in));
  auto * attributes = vtkDataSetAttributes::SafeDownCast(fields);
  for (int r = 0; r < vtkDataSetAttributes::NUM_ATTRIBUTES; ++r)
  {
    const auto place = in.Get<std::int32_t>();
    if (place >= 0 && static_cast<std::uint64_t>(place) >= count)
      throw std::runtime_error("the reader's result gives a role to an array it does not hold");
    if (place >= 0 && attributes)
      attributes->SetActiveAttribute(place, r);
  }
}

template<typename TArray>
void
PutIds(Writer & out, TArray * ids)
{
  const std::size_t n = static_cast<std::size_t>(ids->GetNumberOfValues());
  if constexpr (sizeof(typename TArray::ValueType) == sizeof(std::int64_t))
    out.PutBytes(n ? ids->GetPointer(0) : nullptr, n * sizeof(std::int64_t));
  else
  {
    std::vector<std::int64_t> wide(ids->GetPointer(0), ids->GetPointer(0) + n);
    out.PutBytes(wide.data(), n * sizeof(std::int64_t));
  }
}

void
PutCells(Writer & out, vtkCellArray * cells)
{
  if (!cells)
  {
    out.PutBytes(nullptr, 0).PutBytes(nullptr, 0);
    return;
  }
  if (cells->IsStorage64Bit())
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

vtkSmartPointer<vtkTypeInt64Array>
GetIds(Reader & in)
{
  const auto   size = in.Get<std::uint64_t>();
  const char * at = in.Take(size);
  if (size % sizeof(std::int64_t) != 0)
    throw std::runtime_error("the reader's result holds a damaged cell list");
  auto ids = vtkSmartPointer<vtkTypeInt64Array>::New();
  ids->SetNumberOfValues(static_cast<vtkIdType>(size / sizeof(std::int64_t)));
  if (size)
    std::memcpy(ids->GetVoidPointer(0), at, size);
  return ids;
}

vtkSmartPointer<vtkCellArray>
GetCells(Reader & in, vtkIdType points)
{
  auto offsets = GetIds(in);
  auto connectivity = GetIds(in);
  // Cells that would reach past their list or name a point that is not there would be read out of
  // bounds by every filter: checked, though the reader made them.
  const vtkIdType n = offsets->GetNumberOfValues();
  if (n > 0)
  {
    if (offsets->GetValue(0) != 0 || offsets->GetValue(n - 1) != connectivity->GetNumberOfValues())
      throw std::runtime_error("the reader's result holds a damaged cell list");
    for (vtkIdType i = 1; i < n; ++i)
      if (offsets->GetValue(i) < offsets->GetValue(i - 1))
        throw std::runtime_error("the reader's result holds a damaged cell list");
  }
  else if (connectivity->GetNumberOfValues() != 0)
    throw std::runtime_error("the reader's result holds a damaged cell list");
  for (vtkIdType i = 0; i < connectivity->GetNumberOfValues(); ++i)
    if (connectivity->GetValue(i) < 0 || connectivity->GetValue(i) >= points)
      throw std::runtime_error("the reader's result holds a cell of points it does not hold");
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  if (n > 0)
    cells->SetData(offsets, connectivity);
  return cells;
}
} // namespace

std::string
PackPolyData(vtkPolyData * data)
{
  Writer      out;
  vtkPoints * points = data->GetPoints();
  out.Put<std::uint8_t>(points != nullptr);
  if (points)
    PutArray(out, points->GetData());
  PutCells(out, data->GetVerts());
  PutCells(out, data->GetLines());
  PutCells(out, data->GetPolys());
  PutCells(out, data->GetStrips());
  PutFields(out, data->GetPointData());
  PutFields(out, data->GetCellData());
  PutFields(out, data->GetFieldData());
  return out.Bytes();
}

vtkSmartPointer<vtkPolyData>
UnpackPolyData(const char * bytes, std::size_t size)
{
  Reader in(bytes, size);
  auto   data = vtkSmartPointer<vtkPolyData>::New();
  if (in.Get<std::uint8_t>() != 0)
  {
    const vtkSmartPointer<vtkAbstractArray> taken = GetArray(in);
    auto *                                  array = vtkDataArray::SafeDownCast(taken);
    if (!array || array->GetNumberOfComponents() != 3)
      throw std::runtime_error("the reader's result holds points that are not triples");
    vtkNew<vtkPoints> points;
    points->SetData(array);
    data->SetPoints(points);
  }
  const vtkIdType points = data->GetNumberOfPoints();
  data->SetVerts(GetCells(in, points));
  data->SetLines(GetCells(in, points));
  data->SetPolys(GetCells(in, points));
  data->SetStrips(GetCells(in, points));
  GetFields(in, data->GetPointData());
  GetFields(in, data->GetCellData());
  GetFields(in, data->GetFieldData());
  if (!in.AtEnd())
    throw std::runtime_error("the reader's result holds more than it declares");
  return data;
}
} // namespace reading
} // namespace kelvix
