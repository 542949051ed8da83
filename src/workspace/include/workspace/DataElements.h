#ifndef KELVIX_WORKSPACE_DATAELEMENTS_H
#define KELVIX_WORKSPACE_DATAELEMENTS_H

#include "formats/WorkingImageTypes.h"

#include <vtkObjectBase.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cstddef>
#include <string>

// Elements of the four workspace lists. They are copied by value; the image and model handles are
// reference-counted, so a copy shares the object. `id` is the list size when the element was made
// and is not renumbered when earlier elements go.

struct DataElementType
{
  int                      id = 0;
  std::string              name;
  ScalarImageType::Pointer image;
};

struct DataTensorElementType
{
  int                      id = 0;
  int                      objectIndex = 0;
  std::string              name;
  TensorImageType::Pointer image;
};

struct DataDWIElementType
{
  int                   id = 0;
  std::string           name;
  DWImagesType::Pointer image;
};

// A counted reference to the object that shows a model in the 3-D view (the vtkActor the window
// layer makes for it). The data model keeps it with its model without knowing its type, so no
// rendering code is compiled into or linked with the workspace. It converts to a pointer of the
// object's own type where that type is known (`vtkActor* a = element.actor;`), null for another type.
class ActorHandle
{
public:
  ActorHandle() = default;
  ActorHandle(std::nullptr_t) {}
  template<typename T>
  ActorHandle(T * object)
      : m_Object(object)
  {}
  template<typename T>
  ActorHandle(const vtkSmartPointer<T> & object)
      : m_Object(object.GetPointer())
  {}

  template<typename T>
  operator T *() const
  {
    return T::SafeDownCast(m_Object);
  }
  explicit operator bool() const { return m_Object != nullptr; }
  vtkObjectBase *
  GetPointer() const
  {
    return m_Object;
  }

private:
  vtkSmartPointer<vtkObjectBase> m_Object;
};

// Kinds of model elements.
enum ModelKind : int
{
  MODEL_FIBERS = 0,
  MODEL_SURFACE = 1,
  MODEL_GLYPHS = 2
};

struct DataModelElementType
{
  int                          id = 0;
  int                          objectIndex = 0;
  std::string                  name;
  int                          kind = MODEL_SURFACE;
  vtkSmartPointer<vtkPolyData> polyData; // empty for glyph sets
  ActorHandle                  actor;
};

#endif
