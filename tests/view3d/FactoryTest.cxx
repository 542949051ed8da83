// The start-up registration makes every render window and interactor the FLTK kind, whichever
// factory VTK's static initialisers registered first.

#include "view3d/Fl_VTK_Window.h"
#include "view3d/vtkFLTKObjectFactory.h"
#include "view3d/vtkFLTKOpenGLRenderWindow.h"
#include "view3d/vtkFLTKRenderWindowInteractor.h"

#include <vtkObjectFactoryCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSmartPointer.h>
#include <vtkVersionMacros.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
int
CountFLTKFactories()
{
  int                          count = 0;
  vtkObjectFactoryCollection * factories = vtkObjectFactory::GetRegisteredFactories();
  vtkCollectionSimpleIterator  it;
  factories->InitTraversal(it);
  while (vtkObjectFactory * factory = factories->GetNextObjectFactory(it))
  {
    count += factory->IsA("vtkFLTKObjectFactory") ? 1 : 0;
  }
  return count;
}

std::string
MadeRenderWindow()
{
  auto window = vtkSmartPointer<vtkRenderWindow>::Take(vtkRenderWindow::New());
  return window->GetClassName();
}

std::string
MadeInteractor()
{
  auto interactor = vtkSmartPointer<vtkRenderWindowInteractor>::Take(vtkRenderWindowInteractor::New());
  return interactor->GetClassName();
}
} // namespace

TEST(vtkFLTKObjectFactory, IsRegisteredOnceAtStartUp)
{
  EXPECT_GE(Fl_VTK_Window::Init::TranslationUnits, 1);
  ASSERT_NE(Fl_VTK_Window::Factory, nullptr);
  EXPECT_TRUE(Fl_VTK_Window::Factory->IsA("vtkFLTKObjectFactory"));
  EXPECT_EQ(CountFLTKFactories(), 1);

  // A further start-up object only counts; a further check finds the registered factory.
  const int units = Fl_VTK_Window::Init::TranslationUnits;
  {
    Fl_VTK_Window::Init another;
    EXPECT_EQ(Fl_VTK_Window::Init::TranslationUnits, units + 1);
  }
  EXPECT_EQ(Fl_VTK_Window::Init::TranslationUnits, units);
  EXPECT_EQ(FlVtkWindowCheckForVtkFLTKObjectFactory(), Fl_VTK_Window::Factory);
  EXPECT_EQ(CountFLTKFactories(), 1);

  EXPECT_EQ(MadeRenderWindow(), "vtkFLTKOpenGLRenderWindow");
  EXPECT_EQ(MadeInteractor(), "vtkFLTKRenderWindowInteractor");
}

TEST(vtkFLTKObjectFactory, WinsWhenVTKsOwnFactoriesRegisteredFirst)
{
  // Undo the start-up registration and let VTK's factories answer again...
  vtkObjectFactory * startUp = Fl_VTK_Window::Factory;
  vtkObjectFactory::UnRegisterFactory(startUp);
  vtkObjectFactory::SetAllEnableFlags(1, "vtkRenderWindow");
  vtkObjectFactory::SetAllEnableFlags(1, "vtkRenderWindowInteractor");
  ASSERT_EQ(CountFLTKFactories(), 0);
  EXPECT_EQ(MadeRenderWindow(), "vtkXOpenGLRenderWindow");
  EXPECT_EQ(MadeInteractor(), "vtkXRenderWindowInteractor");

  // ...then register ours after them, as when their static initialisers ran first.
  vtkObjectFactory * late = FlVtkWindowCheckForVtkFLTKObjectFactory();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(CountFLTKFactories(), 1);
  EXPECT_EQ(MadeRenderWindow(), "vtkFLTKOpenGLRenderWindow");
  EXPECT_EQ(MadeInteractor(), "vtkFLTKRenderWindowInteractor");
}

TEST(vtkFLTKObjectFactory, DescribesItselfAndItsOverrides)
{
  vtkObjectFactory * factory = FlVtkWindowCheckForVtkFLTKObjectFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_STREQ(factory->GetDescription(), "ObjectFactory for concrete Rendering classes implemented via FLTK");
  EXPECT_TRUE(factory->HasOverride("vtkRenderWindow", "vtkFLTKOpenGLRenderWindow"));
  EXPECT_TRUE(factory->HasOverride("vtkRenderWindowInteractor", "vtkFLTKRenderWindowInteractor"));
}

// The entry points VTK's loader looks for in a factory library: a version equal to VTK's own (the
// loader refuses any other), the compiler, and a new factory with the two overrides.
TEST(vtkFLTKObjectFactory, OffersTheEntryPointsOfALoadableFactory)
{
  EXPECT_STREQ(vtkGetFactoryVersion(), VTK_SOURCE_VERSION);
  EXPECT_STRNE(vtkGetFactoryCompilerUsed(), "");
  vtkObjectFactory * loaded = vtkLoad();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->IsA("vtkFLTKObjectFactory"));
  EXPECT_NE(loaded, Fl_VTK_Window::Factory) << "a new factory, not the registered one";
  EXPECT_EQ(loaded->GetReferenceCount(), 1);
  EXPECT_TRUE(loaded->HasOverride("vtkRenderWindow", "vtkFLTKOpenGLRenderWindow"));
  EXPECT_TRUE(loaded->HasOverride("vtkRenderWindowInteractor", "vtkFLTKRenderWindowInteractor"));
  EXPECT_STREQ(loaded->GetVTKSourceVersion(), vtkGetFactoryVersion());
  loaded->Delete();
}
