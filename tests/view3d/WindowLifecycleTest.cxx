// Closing, reopening and deleting windows: the render window and the interactor never keep a
// pointer to a window that is gone, and a reopened window renders again in its new context.

#include "WaitFor.h"
#include "ViewerFixture.h"

#include "view3d/vtkFLTKOpenGLRenderWindow.h"
#include "view3d/vtkFLTKRenderWindowInteractor.h"

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkImageData.h>
#include <vtkImagePlaneWidget.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkDataArray.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRendererCollection.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkWindowToImageFilter.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
struct RedSphere
{
  RedSphere()
  {
    sphere->SetRadius(5);
    mapper->SetInputConnection(sphere->GetOutputPort());
    actor->SetMapper(mapper);
    actor->GetProperty()->SetColor(1, 0, 0);
    actor->GetProperty()->SetAmbient(1);
    actor->GetProperty()->SetDiffuse(0);
  }
  vtkNew<vtkSphereSource>   sphere;
  vtkNew<vtkPolyDataMapper> mapper;
  vtkNew<vtkActor>          actor;
};
} // namespace

TEST(Fl_VTK_Window, RendersAgainAfterItsWindowIsClosedAndReopened)
{
  ShownViewer<> shown;
  RedSphere     scene;
  shown.viewer->AddViewProp(scene.actor);
  shown.viewer->ResetView();
  for (int round = 0; round < 3; ++round)
  {
    shown.Show();
    shown.viewer->DrawNow();
    const auto centre = shown.viewer->Pixel(200, 200);
    EXPECT_EQ(centre, (std::array<int, 3>{ 255, 0, 0 })) << "round " << round;
    // Closing destroys the OpenGL context; VTK's resources of it are released first.
    shown.window->hide();
    Fl::wait(0.02);
  }
}

TEST(Fl_VTK_Window, DeletedWindowLeavesNoPointerBehind)
{
  vtkSmartPointer<vtkRenderWindow>           renderWindow;
  vtkSmartPointer<vtkRenderWindowInteractor> interactor;
  {
    ShownViewer<> shown;
    shown.Show();
    renderWindow = shown.viewer->GetRenderWindow();
    interactor = shown.viewer->GetInteractor();
    auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(renderWindow);
    auto * fltkInteractor = vtkFLTKRenderWindowInteractor::SafeDownCast(interactor);
    ASSERT_NE(fltkWindow, nullptr);
    ASSERT_NE(fltkInteractor, nullptr);
    EXPECT_EQ(fltkWindow->GetFlWindow(), shown.viewer);
    EXPECT_EQ(fltkInteractor->GetWidget(), shown.viewer);
  } // the top-level window deletes the pane
  auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(renderWindow);
  auto * fltkInteractor = vtkFLTKRenderWindowInteractor::SafeDownCast(interactor);
  EXPECT_EQ(fltkWindow->GetFlWindow(), nullptr);
  EXPECT_EQ(fltkWindow->GetDrawable(), nullptr);
  EXPECT_EQ(fltkInteractor->GetWidget(), nullptr);
  EXPECT_FALSE(fltkInteractor->GetEnabled());

  // Rendering the surviving render window now draws into a window of its own, not the old one.
  RedSphere scene;
  vtkNew<vtkRenderer> renderer;
  renderer->AddActor(scene.actor);
  renderWindow->AddRenderer(renderer);
  renderWindow->Render();
  EXPECT_EQ(fltkWindow->GetOwnFlWindow(), 1);
  ASSERT_NE(fltkWindow->GetFlWindow(), nullptr);
  EXPECT_TRUE(fltkWindow->GetFlWindow()->shown());
  WaitFor([&] { return !renderWindow->GetNeverRendered(); });
  EXPECT_FALSE(renderWindow->GetNeverRendered());
}

TEST(vtkFLTKOpenGLRenderWindow, MadeInsideVTKItRendersIntoAWindowOfItsOwn)
{
  bool rendered = false;
  {
    auto                       renderWindow = vtkSmartPointer<vtkRenderWindow>::Take(vtkRenderWindow::New());
    vtkNew<vtkCallbackCommand> onEnd;
    onEnd->SetClientData(&rendered);
    onEnd->SetCallback([](vtkObject *, unsigned long, void * flag, void *) { *static_cast<bool *>(flag) = true; });
    renderWindow->AddObserver(vtkCommand::EndEvent, onEnd);
    RedSphere           scene;
    vtkNew<vtkRenderer> renderer;
    renderer->AddActor(scene.actor);
    renderWindow->AddRenderer(renderer);
    renderWindow->SetSize(200, 150);
    renderWindow->Render(); // outside any draw(): makes and shows the window, then redraws it
    auto * fltkWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(renderWindow);
    ASSERT_NE(fltkWindow, nullptr);
    ASSERT_NE(fltkWindow->GetFlWindow(), nullptr);
    EXPECT_EQ(fltkWindow->GetFlWindow()->w(), 200);
    EXPECT_EQ(fltkWindow->GetFlWindow()->h(), 150);
    WaitFor([&] { return rendered; });
    EXPECT_TRUE(rendered);
  } // the render window goes, and its window with it
  EXPECT_EQ(Fl::first_window(), nullptr);
}

TEST(Fl_VTK_Window, QueuesItsDefaultRendererUntilTheFirstFlush)
{
  ShownViewer<> shown;
  vtkRenderer * first = shown.viewer->GetDefaultRenderer();
  EXPECT_EQ(shown.viewer->GetDefaultRenderer(), first);
  EXPECT_EQ(shown.viewer->GetRenderWindow()->GetRenderers()->GetNumberOfItems(), 0);
  shown.Show();
  EXPECT_EQ(shown.viewer->GetRenderWindow()->GetRenderers()->GetFirstRenderer(), first);
  EXPECT_EQ(shown.viewer->GetDefaultRenderer(), first);
}

TEST(Viewer3D, DeleteAllEmptiesTheSceneAndLeavesTheSlicesEnabled)
{
  ShownViewer<> shown;
  auto          image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(20, 20, 20);
  image->AllocateScalars(VTK_FLOAT, 1);
  image->GetPointData()->GetScalars()->Fill(1.0);
  RedSphere scene;
  shown.viewer->AddViewProp(scene.actor);
  shown.viewer->renderSlice(image, 2);
  shown.viewer->renderSlice(image, 7); // no such axis: nothing
  shown.viewer->HideSlice(3);
  shown.viewer->SelectSlice(-1, 4);
  shown.Show();
  EXPECT_GT(shown.viewer->GetDefaultRenderer()->GetViewProps()->GetNumberOfItems(), 1);

  std::ostringstream out;
  std::streambuf *   old = std::cout.rdbuf(out.rdbuf());
  shown.viewer->DeleteAll();
  std::cout.rdbuf(old);
  EXPECT_EQ(out.str(), "All actors DELETED \n");
  EXPECT_EQ(shown.viewer->GetDefaultRenderer()->GetViewProps()->GetNumberOfItems(), 0);
  EXPECT_TRUE(shown.viewer->m_SliceWidgetZ->GetEnabled());
  EXPECT_FALSE(shown.viewer->m_SliceWidgetX->GetEnabled());
}

// Frame grabs (the glyph animation writes PNG frames) read VTK's own framebuffer after the
// pane has drawn; asking for the grab never renders outside draw().
TEST(Fl_VTK_Window, WindowToImageFilterReadsTheLastFrame)
{
  ShownViewer<> shown;
  RedSphere     scene;
  shown.viewer->AddViewProp(scene.actor);
  shown.viewer->ResetView();
  shown.Show();
  shown.viewer->DrawNow();

  vtkNew<vtkWindowToImageFilter> grab;
  grab->SetInput(shown.viewer->GetRenderWindow());
  grab->ReadFrontBufferOff();
  grab->Update();
  vtkImageData * image = grab->GetOutput();
  ASSERT_EQ(image->GetDimensions()[0], 400);
  auto * centre = static_cast<unsigned char *>(image->GetScalarPointer(200, 200, 0));
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[2], 0);
  auto * corner = static_cast<unsigned char *>(image->GetScalarPointer(2, 2, 0));
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
}
