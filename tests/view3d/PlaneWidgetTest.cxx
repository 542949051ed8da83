// The glyph probe plane: placement over its input, the mesh it hands out, the centre kept inside
// the bounds, mouse drags in the pane (under Xvfb) and its observers on the interactor.

#include "ViewerFixture.h"
#include "WaitFor.h"

#include "view3d/PlaneWidget.h"

#include <vtkCallbackCommand.h>
#include <vtkActorCollection.h>
#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
vtkSmartPointer<vtkImageData>
Box(double x, double y, double z)
{
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(11, 11, 11);
  image->SetSpacing(x / 10, y / 10, z / 10);
  image->AllocateScalars(VTK_FLOAT, 1);
  return image;
}

// A shown pane looking down -z at a Z-normal plane over a 100 x 100 x 100 box.
struct PlaneScene
{
  PlaneScene()
  {
    shown.Show();
    widget->SetInteractor(shown.viewer->GetInteractor());
    widget->SetDefaultRenderer(shown.viewer->GetDefaultRenderer());
    widget->SetInputData(box);
    widget->NormalToZAxisOn();
    widget->PlaceWidget();
    widget->SetRepresentation(1);
    widget->SetEnabled(1);
    widget->UpdatePlacement(); // draws the outline, as the glyph sets do after enabling
    shown.viewer->ResetView();
    shown.viewer->DrawNow();
  }
  // FLTK position of a world point (FLTK rows count down from the top).
  std::array<int, 2>
  Screen(double x, double y, double z)
  {
    const auto d = shown.viewer->Project(x, y, z);
    return { d[0], shown.viewer->h() - 1 - d[1] };
  }

  ShownViewer<>                 shown;
  vtkSmartPointer<vtkImageData> box = Box(100, 100, 100);
  vtkNew<PlaneWidget>           widget;
};
} // namespace

TEST(PlaneWidget, PlacedPlaneSpansTheInputBoundsNormalToTheChosenAxis)
{
  vtkNew<PlaneWidget> widget;
  widget->SetInputData(Box(100, 50, 20));
  widget->SetPlaceFactor(3.0); // not applied to the plane
  widget->NormalToXAxisOn();
  widget->PlaceWidget();
  double o[3], p1[3], p2[3];
  widget->GetOrigin(o);
  widget->GetPoint1(p1);
  widget->GetPoint2(p2);
  EXPECT_EQ(o[0], 50.0);
  EXPECT_EQ(p1[0], 50.0);
  EXPECT_EQ(p2[0], 50.0);
  EXPECT_EQ(o[1], 0.0);
  EXPECT_EQ(p1[1], 50.0);
  EXPECT_EQ(o[2], 0.0);
  EXPECT_EQ(p2[2], 20.0);

  // With the Y and Z flags both on, the plane is normal to Y.
  widget->NormalToXAxisOff();
  widget->NormalToYAxisOn();
  widget->NormalToZAxisOn();
  widget->PlaceWidget();
  double n[3];
  widget->GetNormal(n);
  EXPECT_NEAR(std::fabs(n[1]), 1.0, 1e-12);

  // The mesh handed out has one more point than the resolution along each axis.
  widget->SetResolution(40, 20);
  vtkNew<vtkPolyData> mesh;
  widget->GetPolyData(mesh);
  EXPECT_EQ(mesh->GetNumberOfPoints(), 41 * 21);
  EXPECT_EQ(mesh->GetNumberOfPolys(), 40 * 20);
}

TEST(PlaneWidget, UpdatePlacementPullsTheCentreBackInsideAndTellsTheObservers)
{
  vtkNew<PlaneWidget> widget;
  widget->SetInputData(Box(100, 50, 20));
  widget->NormalToZAxisOn();
  widget->PlaceWidget();
  Counter moves(widget, vtkCommand::InteractionEvent);

  widget->SetCenter(50, 25, 70);
  EXPECT_EQ(widget->GetCenter()[2], 70.0); // outside until the placement is updated
  EXPECT_EQ(moves.count, 0);
  widget->UpdatePlacement();
  EXPECT_EQ(widget->GetCenter()[2], 20.0);
  EXPECT_EQ(moves.count, 1);
  widget->SetCenter(-10, 25, 5);
  widget->UpdatePlacement();
  EXPECT_EQ(widget->GetCenter()[0], 0.0);
  EXPECT_EQ(widget->GetCenter()[2], 5.0);
}

TEST(PlaneWidget, LeftDragSlidesTheAxialPlaneWithinItselfUpToTheBounds)
{
  PlaneScene scene;
  Counter    moves(scene.widget, vtkCommand::InteractionEvent);
  // Away from the centre, where the normal lines stand.
  const auto start = scene.Screen(30, 40, 50);
  const auto right = scene.Screen(50, 40, 50);
  Send(scene.shown.viewer, FL_PUSH, start[0], start[1], 1);
  Send(scene.shown.viewer, FL_DRAG, right[0], right[1], 1);
  EXPECT_GT(moves.count, 0);
  EXPECT_NEAR(scene.widget->GetCenter()[0], 70.0, 1.0);
  EXPECT_EQ(scene.widget->GetCenter()[2], 50.0); // never off its slice
  // Far past the box: the centre stops at the bound.
  const auto far = scene.Screen(380, 40, 50);
  Send(scene.shown.viewer, FL_DRAG, far[0], far[1], 1);
  Send(scene.shown.viewer, FL_RELEASE, far[0], far[1], 1);
  EXPECT_EQ(scene.widget->GetCenter()[0], 100.0);
  EXPECT_EQ(scene.widget->GetCenter()[2], 50.0);
}

TEST(PlaneWidget, ControlShiftDragPushesAlongTheNormal)
{
  PlaneScene scene;
  // Seen from aside, an upward drag has a component along the plane's normal.
  scene.shown.viewer->GetDefaultCamera()->Elevation(-60);
  scene.shown.viewer->GetDefaultCamera()->OrthogonalizeViewUp();
  scene.shown.viewer->DrawNow();
  const auto start = scene.Screen(30, 40, 50);
  Send(scene.shown.viewer, FL_PUSH, start[0], start[1], 1, FL_CTRL | FL_SHIFT);
  Send(scene.shown.viewer, FL_DRAG, start[0], start[1] - 40, 1, FL_CTRL | FL_SHIFT);
  Send(scene.shown.viewer, FL_RELEASE, start[0], start[1] - 40, 1, FL_CTRL | FL_SHIFT);
  double n[3];
  scene.widget->GetNormal(n);
  EXPECT_NEAR(std::fabs(n[2]), 1.0, 1e-9); // still axial
  EXPECT_GT(std::fabs(scene.widget->GetCenter()[2] - 50.0), 1.0);
  EXPECT_NEAR(scene.widget->GetCenter()[0], 50.0, 1e-9);
}

TEST(PlaneWidget, EnablingNeedsAnInteractorAndObservesItOnce)
{
  vtkNew<PlaneWidget> lone;
  lone->GlobalWarningDisplayOff(); // the missing interactor is reported: expected here
  lone->SetEnabled(1);
  lone->GlobalWarningDisplayOn();
  EXPECT_EQ(lone->GetEnabled(), 0);

  PlaneScene scene;
  scene.widget->SetEnabled(1); // a second time: nothing more
  scene.widget->SetEnabled(0);
  // Disabled once, it no longer answers the mouse.
  const auto start = scene.Screen(30, 40, 50);
  const auto right = scene.Screen(50, 40, 50);
  Send(scene.shown.viewer, FL_PUSH, start[0], start[1], 1);
  Send(scene.shown.viewer, FL_DRAG, right[0], right[1], 1);
  Send(scene.shown.viewer, FL_RELEASE, right[0], right[1], 1);
  EXPECT_EQ(scene.widget->GetCenter()[0], 50.0);
}

// Glyph sets are often made before the 3-D pane first draws (its renderer joins the window only then).
TEST(PlaneWidget, EnablesOnTheDefaultRendererOfAPaneThatHasNotDrawnYet)
{
  ShownViewer<>       shown;
  vtkNew<PlaneWidget> widget;
  widget->SetInteractor(shown.viewer->GetInteractor());
  vtkRenderer * renderer = shown.viewer->GetDefaultRenderer();
  widget->SetDefaultRenderer(renderer);
  widget->SetInputData(Box(100, 100, 100));
  widget->NormalToZAxisOn();
  widget->PlaceWidget();
  widget->GlobalWarningDisplayOff(); // no renderer to poke yet: reported, then the default one is taken
  widget->SetEnabled(1);
  widget->GlobalWarningDisplayOn();
  ASSERT_EQ(widget->GetEnabled(), 1);
  EXPECT_EQ(widget->GetCurrentRenderer(), renderer);
  shown.Show();
  shown.viewer->DrawNow();
  EXPECT_EQ(shown.viewer->GetDefaultRenderer(), renderer);
  EXPECT_GE(renderer->GetActors()->GetNumberOfItems(), 1);
}

namespace
{
// Lends out the command through which the interactor reaches the widget.
class ExposedPlaneWidget : public PlaneWidget
{
public:
  static ExposedPlaneWidget *
  New()
  {
    auto * widget = new ExposedPlaneWidget;
    widget->InitializeObjectBase();
    return widget;
  }
  vtkCommand *
  Command()
  {
    return this->EventCallbackCommand;
  }
};
} // namespace

TEST(PlaneWidget, DeletedWhileEnabledItLeavesNoObserverBehind)
{
  ShownViewer<> shown;
  shown.Show();
  vtkSmartPointer<vtkCommand> command;
  {
    vtkNew<ExposedPlaneWidget> widget;
    widget->SetInteractor(shown.viewer->GetInteractor());
    widget->SetDefaultRenderer(shown.viewer->GetDefaultRenderer());
    widget->SetInputData(Box(100, 100, 100));
    widget->PlaceWidget();
    widget->SetEnabled(1);
    command = widget->Command();
    ASSERT_TRUE(shown.viewer->GetInteractor()->HasObserver(vtkCommand::MouseMoveEvent, command));
  }
  EXPECT_FALSE(shown.viewer->GetInteractor()->HasObserver(vtkCommand::MouseMoveEvent, command));
  EXPECT_FALSE(shown.viewer->GetInteractor()->HasObserver(vtkCommand::LeftButtonPressEvent, command));
  // Mouse events after the widget is gone reach nothing of it (under ASan or valgrind a use
  // after free would show here).
  Send(shown.viewer, FL_PUSH, 200, 200, 2);
  Send(shown.viewer, FL_DRAG, 210, 200, 2);
  Send(shown.viewer, FL_RELEASE, 210, 200, 2);
}
