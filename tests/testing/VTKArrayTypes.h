// VTK's data arrays of every value type its legacy writer writes, each with the type word the writer
// writes for it, filled with small values every type holds.
#ifndef KELVIX_TESTS_TESTING_VTKARRAYTYPES_H
#define KELVIX_TESTS_TESTING_VTKARRAYTYPES_H

#include <vtkCharArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkLongArray.h>
#include <vtkLongLongArray.h>
#include <vtkShortArray.h>
#include <vtkSignedCharArray.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnsignedIntArray.h>
#include <vtkUnsignedLongArray.h>
#include <vtkUnsignedLongLongArray.h>
#include <vtkUnsignedShortArray.h>

namespace kelvixtest
{
// An array named `name` of `tuples` tuples of `components` values: 0 to 6 over and over.
template<typename TArray>
vtkSmartPointer<vtkDataArray>
MakeVTKArray(const char * name, int components, vtkIdType tuples)
{
  auto array = vtkSmartPointer<TArray>::New();
  array->SetName(name);
  array->SetNumberOfComponents(components);
  array->SetNumberOfTuples(tuples);
  for (vtkIdType k = 0; k < static_cast<vtkIdType>(components) * tuples; ++k)
    array->SetValue(k, static_cast<typename TArray::ValueType>(k % 7));
  return array;
}

struct VTKArrayType
{
  const char * word; // as VTK's legacy writer writes it
  vtkSmartPointer<vtkDataArray> (*make)(const char * name, int components, vtkIdType tuples);
};

inline const VTKArrayType kEveryVTKArrayType[] = {
  { "char", MakeVTKArray<vtkCharArray> },
  { "signed_char", MakeVTKArray<vtkSignedCharArray> },
  { "unsigned_char", MakeVTKArray<vtkUnsignedCharArray> },
  { "short", MakeVTKArray<vtkShortArray> },
  { "unsigned_short", MakeVTKArray<vtkUnsignedShortArray> },
  { "int", MakeVTKArray<vtkIntArray> },
  { "unsigned_int", MakeVTKArray<vtkUnsignedIntArray> },
  { "long", MakeVTKArray<vtkLongArray> },
  { "unsigned_long", MakeVTKArray<vtkUnsignedLongArray> },
  { "vtktypeint64", MakeVTKArray<vtkLongLongArray> },
  { "vtktypeuint64", MakeVTKArray<vtkUnsignedLongLongArray> },
  { "float", MakeVTKArray<vtkFloatArray> },
  { "double", MakeVTKArray<vtkDoubleArray> },
  { "vtkIdType", MakeVTKArray<vtkIdTypeArray> },
};
} // namespace kelvixtest

#endif
