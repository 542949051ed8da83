#include "TakePolyData.h"

#include "wire/PolyDataDescription.h"
#include "wire/ReaderWire.h"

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
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace
{
using polydata::ArrayKind;
using wire::Reader;

// Arrays keep their values where the memory file is mapped: the mapping stays as long as one of them
// holds values in it.
std::mutex &
AdoptedMutex()
{
  static std::mutex mutex;
  return mutex;
}
std::map<void *, std::shared_ptr<SharedBlock>> &
Adopted()
{
  static std::map<void *, std::shared_ptr<SharedBlock>> adopted;
  return adopted;
}
void
LetGo(void * values)
{
  std::shared_ptr<SharedBlock> block;
  {
    const std::lock_guard<std::mutex> lock(AdoptedMutex());
    const auto                        found = Adopted().find(values);
    if (found == Adopted().end())
      return;
    block = std::move(found->second);
    Adopted().erase(found);
  }
}

// The values of a block, in `block` mapped, given to `array` (whose type and components are set).
void
Adopt(vtkDataArray *                       array,
      const std::shared_ptr<SharedBlock> & block,
      char *                               values,
      std::uint64_t                        count,
      std::uint64_t                        bytes)
{
  if (count == 0)
  {
    array->SetNumberOfValues(0);
    return;
  }
  if (array->GetDataType() == VTK_BIT)
  {
    array->SetNumberOfValues(static_cast<vtkIdType>(count));
    std::memcpy(array->GetVoidPointer(0), values, bytes);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(AdoptedMutex());
    Adopted()[values] = block;
  }
  array->SetVoidArray(values, static_cast<vtkIdType>(count), 1);
  array->SetArrayFreeFunction(LetGo);
}

class Unpacker
{
public:
  Unpacker(const std::string & description, const HandedOver & data)
      : in(description.data(), description.size())
      , m_Data(data)
  {}
  ~Unpacker()
  {
    // What the poly data do not use is freed.
    m_Data.KeepOnly(m_Parts);
  }
  Unpacker(const Unpacker &) = delete;
  Unpacker &
  operator=(const Unpacker &) = delete;

  Reader in;

  // The next block of values, mapped: where it is, its mapping and its size.
  char *
  Block(std::uint64_t & bytes, std::shared_ptr<SharedBlock> & block)
  {
    const auto offset = in.Get<std::uint64_t>();
    bytes = in.Get<std::uint64_t>();
    block = m_Data.Map(offset, bytes);
    m_Parts.emplace_back(offset, bytes);
    return block->Data();
  }

private:
  const HandedOver &                                   m_Data;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_Parts;
};

vtkSmartPointer<vtkAbstractArray>
GetArray(Unpacker & from)
{
  Reader &          in = from.in;
  const bool        named = in.Get<std::uint8_t>() != 0;
  const std::string name = in.GetText();
  const auto        components = in.Get<std::int32_t>();
  const auto        tuples = in.Get<std::uint64_t>();
  // No more values than 2^48, whatever the components: the product could not overflow what follows.
  std::uint64_t values = 0;
  if (components < 1 ||
      !wire::ProductWithin(tuples, static_cast<std::uint64_t>(components), std::uint64_t{ 1 } << 48, values))
    throw std::runtime_error("the reader's result holds an array of no possible size");
  std::vector<std::pair<bool, std::string>> componentNames;
  for (std::int32_t c = 0; c < components; ++c)
  {
    const bool has = in.Get<std::uint8_t>() != 0;
    componentNames.emplace_back(has, in.GetText());
  }
  vtkSmartPointer<vtkAbstractArray> array;
  const auto                        kind = static_cast<ArrayKind>(in.Get<std::uint8_t>());
  if (kind == ArrayKind::Texts)
  {
    // Each text takes its length at least in the description.
    if (values > in.Remaining() / sizeof(std::uint64_t))
      throw std::runtime_error("the reader's result declares more texts than it holds");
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
    std::uint64_t                bytes = 0;
    std::shared_ptr<SharedBlock> block;
    char *                       at = from.Block(bytes, block);
    std::uint64_t                expected = 0;
    if (!polydata::ValueBytes(type, values, expected) || bytes != expected)
      throw std::runtime_error("the reader's result holds an array of another length than it declares");
    Adopt(numbers, block, at, values, bytes);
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
GetFields(Unpacker & from, vtkFieldData * fields)
{
  const auto count = from.in.GetCount(1);
  for (std::uint64_t i = 0; i < count; ++i)
    fields->AddArray(GetArray(from));
  auto * attributes = vtkDataSetAttributes::SafeDownCast(fields);
  for (int r = 0; r < vtkDataSetAttributes::NUM_ATTRIBUTES; ++r)
  {
    const auto place = from.in.Get<std::int32_t>();
    if (place >= 0 && static_cast<std::uint64_t>(place) >= count)
      throw std::runtime_error("the reader's result gives a role to an array it does not hold");
    if (place >= 0 && attributes)
      attributes->SetActiveAttribute(place, r);
  }
}

vtkSmartPointer<vtkTypeInt64Array>
GetIds(Unpacker & from)
{
  std::uint64_t                bytes = 0;
  std::shared_ptr<SharedBlock> block;
  char *                       at = from.Block(bytes, block);
  if (bytes % sizeof(std::int64_t) != 0)
    throw std::runtime_error("the reader's result holds a damaged cell list");
  auto ids = vtkSmartPointer<vtkTypeInt64Array>::New();
  Adopt(ids, block, at, bytes / sizeof(std::int64_t), bytes);
  return ids;
}

vtkSmartPointer<vtkCellArray>
GetCells(Unpacker & from, vtkIdType points)
{
  auto offsets = GetIds(from);
  auto connectivity = GetIds(from);
  // Cells that would reach past their list or name a point that is not there would be read out of
  // bounds by every filter: checked, though the reader made them.
  const vtkIdType n = offsets->GetNumberOfValues();
  const auto *    o = n ? offsets->GetPointer(0) : nullptr;
  const vtkIdType m = connectivity->GetNumberOfValues();
  const auto *    c = m ? connectivity->GetPointer(0) : nullptr;
  if (n > 0 ? o[0] != 0 || o[n - 1] != m : m != 0)
    throw std::runtime_error("the reader's result holds a damaged cell list");
  for (vtkIdType i = 1; i < n; ++i)
    if (o[i] < o[i - 1])
      throw std::runtime_error("the reader's result holds a damaged cell list");
  for (vtkIdType i = 0; i < m; ++i)
    if (c[i] < 0 || c[i] >= points)
      throw std::runtime_error("the reader's result holds a cell of points it does not hold");
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  if (n > 0)
    cells->SetData(offsets, connectivity);
  return cells;
}
} // namespace

vtkSmartPointer<vtkPolyData>
TakeHandedOverPolyData(const std::string & description, const HandedOver & handedOver)
{
  Unpacker from(description, handedOver);
  auto     data = vtkSmartPointer<vtkPolyData>::New();
  if (from.in.Get<std::uint8_t>() != 0)
  {
    const vtkSmartPointer<vtkAbstractArray> taken = GetArray(from);
    auto *                                  array = vtkDataArray::SafeDownCast(taken);
    if (!array || array->GetNumberOfComponents() != 3)
      throw std::runtime_error("the reader's result holds points that are not triples");
    vtkNew<vtkPoints> points;
    points->SetData(array);
    data->SetPoints(points);
  }
  const vtkIdType points = data->GetNumberOfPoints();
  data->SetVerts(GetCells(from, points));
  data->SetLines(GetCells(from, points));
  data->SetPolys(GetCells(from, points));
  data->SetStrips(GetCells(from, points));
  GetFields(from, data->GetPointData());
  GetFields(from, data->GetCellData());
  GetFields(from, data->GetFieldData());
  if (!from.in.AtEnd())
    throw std::runtime_error("the reader's result holds more than it declares");
  return data;
}
} // namespace reading
} // namespace kelvix
