// Closing, reopening and deleting windows: the render window and the interactor never keep a
// pointer to a window that is gone, and a reopened window renders again in its new context.

#include "WaitFor.h"
#include "ViewerFixture.h"
#include "../testing/StreamCapture.h"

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

#include <iostream>
#include <string>
#include <vector>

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
  RedSphere           scene;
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

  {
    kelvixtest::StreamCapture out(std::cout);
    shown.viewer->DeleteAll();
    EXPECT_EQ(out.Text(), "All actors DELETED \n");
  }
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

namespace
{
//! Collects the texts of the VTK warnings an object reports.
struct Warnings
{
  explicit Warnings(vtkObject * subject)
  {
    command->SetCallback([](vtkObject *, unsigned long, void * texts, void * text) {
      static_cast<std::vector<std::string> *>(texts)->push_back(static_cast<const char *>(text));
    });
    command->SetClientData(&texts);
    subject->AddObserver(vtkCommand::WarningEvent, command);
  }
  std::vector<std::string>   texts;
  vtkNew<vtkCallbackCommand> command;
};
} // namespace

// The mapped flag is the pane's shown state; clearing it hides the pane and setting it shows the
// pane again, which then draws as before.
TEST(vtkFLTKOpenGLRenderWindow, MappedStateFollowsAndDrivesItsWindow)
{
  ShownViewer<> shown;
  RedSphere     scene;
  shown.viewer->AddViewProp(scene.actor);
  shown.viewer->ResetView();
  auto * renderWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(shown.viewer->GetRenderWindow());
  ASSERT_NE(renderWindow, nullptr);
  EXPECT_EQ(renderWindow->GetMapped(), 0) << "not shown yet";
  shown.Show();
  EXPECT_EQ(renderWindow->GetMapped(), 1);

  renderWindow->SetMapped(0);
  EXPECT_FALSE(shown.viewer->shown());
  EXPECT_EQ(renderWindow->GetMapped(), 0);

  renderWindow->SetMapped(1);
  EXPECT_TRUE(shown.viewer->shown());
  EXPECT_EQ(renderWindow->GetMapped(), 1);
  shown.viewer->DrawNow();
  EXPECT_EQ(shown.viewer->Pixel(200, 200), (std::array<int, 3>{ 255, 0, 0 }));
}

// Stereo capability picks the visual, so it can change only before the window is mapped; off-screen
// rendering is not offered and the pane keeps drawing on screen.
TEST(vtkFLTKOpenGLRenderWindow, StereoOnlyBeforeMappingAndNeverOffScreen)
{
  ShownViewer<> shown;
  RedSphere     scene;
  shown.viewer->AddViewProp(scene.actor);
  shown.viewer->ResetView();
  vtkRenderWindow * renderWindow = shown.viewer->GetRenderWindow();
  Warnings          warnings(renderWindow);

  renderWindow->SetStereoCapableWindow(1);
  EXPECT_EQ(renderWindow->GetStereoCapableWindow(), 1) << "not mapped: taken";
  renderWindow->SetStereoCapableWindow(0);
  EXPECT_EQ(renderWindow->GetStereoCapableWindow(), 0);
  EXPECT_TRUE(warnings.texts.empty());

  shown.Show();
  renderWindow->SetStereoCapableWindow(1);
  EXPECT_EQ(renderWindow->GetStereoCapableWindow(), 0) << "mapped: refused";
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_NE(warnings.texts[0].find("Requesting StereoCapableWindow must be performed before a window is realized, "
                                   "i.e. before a render."),
            std::string::npos)
    << warnings.texts[0];

  renderWindow->SetOffScreenRendering(1);
  EXPECT_EQ(renderWindow->GetOffScreenRendering(), 0);
  EXPECT_FALSE(renderWindow->GetUseOffScreenBuffers());
  EXPECT_TRUE(renderWindow->GetShowWindow());
  shown.viewer->DrawNow();
  EXPECT_EQ(shown.viewer->Pixel(200, 200), (std::array<int, 3>{ 255, 0, 0 })) << "still drawn into the pane";
}

// VTK's own window making and unmaking leave the FLTK side alone: no window appears, and a shown
// pane keeps its context and draws on.
TEST(vtkFLTKOpenGLRenderWindow, VTKsWindowCreationAndDestructionLeaveTheToolkitWindowAlone)
{
  {
    auto renderWindow = vtkSmartPointer<vtkFLTKOpenGLRenderWindow>::Take(vtkFLTKOpenGLRenderWindow::New());
    renderWindow->SetDisplayInfo(nullptr); // the display the environment names
    EXPECT_NE(renderWindow->GetGenericDisplayId(), nullptr);
    renderWindow->CreateAWindow();
    EXPECT_EQ(renderWindow->GetFlWindow(), nullptr);
    EXPECT_EQ(Fl::first_window(), nullptr);
  }
  ShownViewer<> shown;
  RedSphere     scene;
  shown.viewer->AddViewProp(scene.actor);
  shown.viewer->ResetView();
  shown.Show();
  auto * renderWindow = vtkFLTKOpenGLRenderWindow::SafeDownCast(shown.viewer->GetRenderWindow());
  ASSERT_NE(renderWindow, nullptr);
  void * context = renderWindow->GetGenericContext();
  ASSERT_NE(context, nullptr);
  renderWindow->DestroyWindow();
  EXPECT_TRUE(shown.viewer->shown());
  EXPECT_EQ(renderWindow->GetGenericContext(), context);
  shown.viewer->DrawNow();
  EXPECT_EQ(shown.viewer->Pixel(200, 200), (std::array<int, 3>{ 255, 0, 0 }));
}
