#ifndef view3d_vtkFLTKObjectFactory_h
#define view3d_vtkFLTKObjectFactory_h

#include <vtkObjectFactory.h>

//! Makes VTK create vtkFLTKOpenGLRenderWindow wherever a vtkRenderWindow is asked for, and
//! vtkFLTKRenderWindowInteractor wherever a vtkRenderWindowInteractor is.
class vtkFLTKObjectFactory : public vtkObjectFactory
{
public:
  static vtkFLTKObjectFactory * New();
  vtkTypeMacro(vtkFLTKObjectFactory, vtkObjectFactory);
  void PrintSelf(ostream & os, vtkIndent indent) override;

  const char * GetVTKSourceVersion() override;
  const char * GetDescription() override;

protected:
  vtkFLTKObjectFactory();
  ~vtkFLTKObjectFactory() override = default;

private:
  vtkFLTKObjectFactory(const vtkFLTKObjectFactory &) = delete;
  void operator=(const vtkFLTKObjectFactory &) = delete;
};

//! Returns the registered vtkFLTKObjectFactory, registering one first when there is none, and
//! makes sure it answers before VTK's own OpenGL and X11 factories whatever the order in which
//! the static initialisers ran. Takes no reference for its caller; null (with an Fl::error
//! message) on failure.
vtkObjectFactory * FlVtkWindowCheckForVtkFLTKObjectFactory();


vtkObject * vtkObjectFactoryCreatevtkFLTKOpenGLRenderWindow();
vtkObject * vtkObjectFactoryCreatevtkFLTKRenderWindowInteractor();


#endif
