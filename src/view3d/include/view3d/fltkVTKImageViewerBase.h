#ifndef view3d_fltkVTKImageViewerBase_h
#define view3d_fltkVTKImageViewerBase_h

#include <itkObject.h>
#include <itkObjectFactory.h>

namespace fltk
{

//! The image-processing toolkit object at the root of the volume viewer.
class VTKImageViewerBase : public itk::Object
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(VTKImageViewerBase);
  using Self = VTKImageViewerBase;
  using Superclass = itk::Object;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  itkTypeMacro(VTKImageViewerBase, itk::Object);

protected:
  VTKImageViewerBase() = default;
  ~VTKImageViewerBase() override = default;
};

} // namespace fltk

#endif
