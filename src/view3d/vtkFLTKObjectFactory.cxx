/*
 * Supplies a VTK object factory that answers requests for vtkRenderWindow and
 * vtkRenderWindowInteractor with the FLTK-backed render window and interactor, plus the C entry
 * points of a loadable factory library. FlVtkWindowCheckForVtkFLTKObjectFactory finds or registers
 * this factory in VTK's registry, then switches off every other factory's overrides of those two
 * classes so that VTK's New() calls yield the FLTK classes. New() consults the registry for a
 * replacement of this class before constructing one directly.
 */
#include "view3d/vtkFLTKObjectFactory.h"

#include "view3d/vtkFLTKOpenGLRenderWindow.h"
#include "view3d/vtkFLTKRenderWindowInteractor.h"

#include <vtkObjectFactoryCollection.h>
#include <vtkVersionMacros.h>

#include <FL/Fl.H>

vtkObject *
vtkObjectFactoryCreatevtkFLTKOpenGLRenderWindow()
{
  return vtkFLTKOpenGLRenderWindow::New();
}

vtkObject *
vtkObjectFactoryCreatevtkFLTKRenderWindowInteractor()
{
  return vtkFLTKRenderWindowInteractor::New();
}

vtkFLTKObjectFactory *
vtkFLTKObjectFactory::New()
{
  // A registered factory may replace this class; anything it returns that is not of this type is
  // released and a plain instance is made instead.
  if (vtkObject * made = vtkObjectFactory::CreateInstance("vtkFLTKObjectFactory"))
  {
    if (auto * factory = vtkFLTKObjectFactory::SafeDownCast(made))
    {
      return factory;
    }
    made->Delete();
  }
  auto * factory = new vtkFLTKObjectFactory;
  // An object made with plain new needs InitializeObjectBase, as VTK's standard New macro does for
  // its own objects.
  factory->InitializeObjectBase();
  return factory;
}

vtkFLTKObjectFactory::vtkFLTKObjectFactory()
{
  // The flag 1 enables the override from the start; the last argument is the function the registry
  // calls to build the replacement.
  this->RegisterOverride("vtkRenderWindow",
                         "vtkFLTKOpenGLRenderWindow",
                         "concrete implementation of a rendering window utilizing the OpenGL rendering library "
                         "and a FLTK interface to the windowing system",
                         1,
                         vtkObjectFactoryCreatevtkFLTKOpenGLRenderWindow);
  this->RegisterOverride("vtkRenderWindowInteractor",
                         "vtkFLTKRenderWindowInteractor",
                         "concrete implementation of a rendering window interactor for a Fl_VTK_Window \"peer\" "
                         "class implementing a FLTK event-driven interface",
                         1,
                         vtkObjectFactoryCreatevtkFLTKRenderWindowInteractor);
}

void
vtkFLTKObjectFactory::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}

const char *
vtkFLTKObjectFactory::GetVTKSourceVersion()
{
  return VTK_SOURCE_VERSION;
}

const char *
vtkFLTKObjectFactory::GetDescription()
{
  return "ObjectFactory for concrete Rendering classes implemented via FLTK";
}

// This and the next two extern "C" functions are the symbols VTK's loader looks up in a shared
// library that carries a factory.
extern "C" const char *
vtkGetFactoryCompilerUsed()
{
#if defined(__clang__)
  return "Clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "an unnamed C++ compiler";
#endif
}

extern "C" const char *
vtkGetFactoryVersion()
{
  return VTK_SOURCE_VERSION;
}

extern "C" vtkObjectFactory *
vtkLoad()
{
  return vtkFLTKObjectFactory::New();
}

namespace
{
// Linear scan of the registry; returns the first factory of this type, or null when none is
// registered.
vtkObjectFactory *
FindRegisteredFLTKFactory(vtkObjectFactoryCollection * factories)
{
  vtkCollectionSimpleIterator it;
  factories->InitTraversal(it);
  while (vtkObjectFactory * factory = factories->GetNextObjectFactory(it))
  {
    if (factory->IsA("vtkFLTKObjectFactory"))
    {
      return factory;
    }
  }
  return nullptr;
}

// VTK's own auto-initialised OpenGL and X11 factories answer the same two classes, and the
// first enabled override in the registry wins. Switching every other factory's overrides of
// the two classes off makes ours win whichever static initialiser registered first.
void
DisableCompetingOverrides(vtkObjectFactoryCollection * factories, vtkObjectFactory * ours)
{
  vtkCollectionSimpleIterator it;
  factories->InitTraversal(it);
  while (vtkObjectFactory * factory = factories->GetNextObjectFactory(it))
  {
    if (factory == ours)
    {
      continue;
    }
    for (const char * base : { "vtkRenderWindow", "vtkRenderWindowInteractor" })
    {
      if (factory->HasOverride(base))
      {
        factory->SetEnableFlag(0, base, nullptr);
      }
    }
  }
}
} // namespace

vtkObjectFactory *
FlVtkWindowCheckForVtkFLTKObjectFactory()
{
  vtkObjectFactoryCollection * factories = vtkObjectFactory::GetRegisteredFactories();
  if (factories == nullptr)
  {
    Fl::error("vtkObjectFactory::GetRegisteredFactories() returned NULL!");
    return nullptr;
  }
  vtkObjectFactory * found = FindRegisteredFLTKFactory(factories);
  if (found == nullptr)
  {
    vtkFLTKObjectFactory * factory = vtkFLTKObjectFactory::New();
    // The second search confirms that the registry took the factory; if it did not, the error goes
    // to FLTK's error handler and null is returned.
    vtkObjectFactory::RegisterFactory(factory);
    factory->Delete(); // the registry keeps its own reference
    found = FindRegisteredFLTKFactory(factories);
    if (found == nullptr)
    {
      Fl::error("Could not find registered vtkFLTKObjectFactory!");
      return nullptr;
    }
  }
  // Runs on every call, not only after registering, so factories registered since the last call
  // also lose their overrides.
  DisableCompetingOverrides(factories, found);
  return found;
}
