#ifndef view3d_vtkFLTKObjectFactory_h
#define view3d_vtkFLTKObjectFactory_h

#include <vtkObjectFactory.h>

//! Makes VTK create vtkFLTKOpenGLRenderWindow wherever a vtkRenderWindow is asked for, and
//! vtkFLTKRenderWindowInteractor wherever a vtkRenderWindowInteractor is.
class vtkFLTKObjectFactory : public vtkObjectFactory
{
public:
  static vtkFLTKObjectFactory *
  New();
  vtkTypeMacro(vtkFLTKObjectFactory, vtkObjectFactory);
  void
  PrintSelf(ostream & os, vtkIndent indent) override;

  const char *
  GetVTKSourceVersion() override;
  const char *
  GetDescription() override;

protected:
  vtkFLTKObjectFactory();
  ~vtkFLTKObjectFactory() override = default;

private:
  vtkFLTKObjectFactory(const vtkFLTKObjectFactory &) = delete;
  void
  operator=(const vtkFLTKObjectFactory &) = delete;
};

//! Returns the registered vtkFLTKObjectFactory, registering one first when there is none, and
//! makes sure it answers before VTK's own OpenGL and X11 factories whatever the order in which
//! the static initialisers ran. Takes no reference for its caller; null (with an Fl::error
//! message) on failure.
vtkObjectFactory *
FlVtkWindowCheckForVtkFLTKObjectFactory();


// The entry points of a loadable VTK factory. The start-up registration above is what the
// workstation uses; these let the factory be loaded from a shared library as well.
extern "C"
{
  //! The compiler the factory was built with.
  const char *
  vtkGetFactoryCompilerUsed();
  //! The VTK version the factory was built against, which VTK's loader requires to match its own.
  const char *
  vtkGetFactoryVersion();
  //! A new factory, carrying one reference for the caller.
  vtkObjectFactory *
  vtkLoad();
}

vtkObject *
vtkObjectFactoryCreatevtkFLTKOpenGLRenderWindow();
vtkObject *
vtkObjectFactoryCreatevtkFLTKRenderWindowInteractor();


#endif
