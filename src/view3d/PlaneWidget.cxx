/*
 * Implements an interactive plane for VTK. A plane source is drawn as an outline, wireframe or
 * surface, with two line actors along its normal as handles, and one cell picker is limited to
 * these three actors. SetEnabled attaches mouse observers to the interactor and adds the actors to
 * a renderer. ProcessEvents routes each mouse event to a button handler, which picks, sets State
 * and highlights. OnMouseMove then turns the cursor's motion into a move, scale, push, rotation or
 * spin of the plane source. Each motion ends in PositionHandles; moves and pushes also go through
 * UpdatePlacement, which keeps the centre inside the placed bounds.
 */
#include "view3d/PlaneWidget.h"

#include "DebugTrace.h"

#include <vtkActor.h>
#include <vtkAssemblyNode.h>
#include <vtkAssemblyPath.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCellPicker.h>
#include <vtkDataSet.h>
#include <vtkLineSource.h>
#include <vtkMath.h>
#include <vtkObjectFactory.h>
#include <vtkPlane.h>
#include <vtkPlaneSource.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProp3D.h>
#include <vtkProperty.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include <algorithm>
#include <cmath>

// Each trace goes to kelvixDebugTrace under this widget's category; x is a stream fragment that
// begins with <<.
#define planeWidgetTrace(x) kelvixDebugTrace("Code/TensorGlyphs/PlaneWidget", x)

vtkObjectFactoryNewMacro(PlaneWidget);

// Traces the value the caller asked for but stores stored, which may differ. Modified is called
// only on a real change, so repeated sets leave the modification time alone. SetRepresentation(7),
// for example, traces 7 and stores 3.
void
PlaneWidget::SetTracedValue(const char * name, int & member, int value, int stored)
{
  planeWidgetTrace(<< this->GetClassName() << " (" << this << "): setting " << name << " to " << value);
  if (member != stored)
  {
    member = stored;
    this->Modified();
  }
}

// Getters go through this helper and TracedProperty only so that each read is traced; the value
// passes through unchanged.
int
PlaneWidget::TracedValue(const char * name, int value)
{
  planeWidgetTrace(<< this->GetClassName() << " (" << this << "): returning " << name << " of " << value);
  return value;
}

vtkProperty *
PlaneWidget::TracedProperty(const char * name, vtkProperty * property)
{
  planeWidgetTrace(<< this->GetClassName() << " (" << this << "): returning " << name << " address " << property);
  return property;
}

void
PlaneWidget::SetRepresentation(int representation)
{
  // Kept within 0 to 3, the cases SelectRepresentation knows: 0 hides the plane, 1 is outline, 2
  // wireframe, 3 surface. A value of -1 becomes 0. The actors show the new value at the next
  // PositionHandles or enable.
  SetTracedValue("Representation", this->Representation, representation, std::clamp(representation, 0, 3));
}

int
PlaneWidget::GetRepresentation()
{
  return TracedValue("Representation", this->Representation);
}

void
PlaneWidget::SetNormalToXAxis(vtkTypeBool value)
{
  SetTracedValue("NormalToXAxis", this->NormalToXAxis, value, value);
}

vtkTypeBool
PlaneWidget::GetNormalToXAxis()
{
  return TracedValue("NormalToXAxis", this->NormalToXAxis);
}

void
PlaneWidget::SetNormalToYAxis(vtkTypeBool value)
{
  SetTracedValue("NormalToYAxis", this->NormalToYAxis, value, value);
}

vtkTypeBool
PlaneWidget::GetNormalToYAxis()
{
  return TracedValue("NormalToYAxis", this->NormalToYAxis);
}

void
PlaneWidget::SetNormalToZAxis(vtkTypeBool value)
{
  SetTracedValue("NormalToZAxis", this->NormalToZAxis, value, value);
}

vtkTypeBool
PlaneWidget::GetNormalToZAxis()
{
  return TracedValue("NormalToZAxis", this->NormalToZAxis);
}

vtkProperty *
PlaneWidget::GetHandleProperty()
{
  return TracedProperty("HandleProperty", this->HandleProperty);
}

vtkProperty *
PlaneWidget::GetSelectedHandleProperty()
{
  return TracedProperty("SelectedHandleProperty", this->SelectedHandleProperty);
}

vtkProperty *
PlaneWidget::GetPlaneProperty()
{
  return TracedProperty("PlaneProperty", this->PlaneProperty);
}

vtkProperty *
PlaneWidget::GetSelectedPlaneProperty()
{
  return TracedProperty("SelectedPlaneProperty", this->SelectedPlaneProperty);
}

// The widget holds one reference to its plane property: the new one is registered before the old
// one is released. Null is allowed, and the destructor checks for it. The actor takes up the new
// property at the next enable or when the plane is un-highlighted.
void
PlaneWidget::SetPlaneProperty(vtkProperty * property)
{
  planeWidgetTrace(<< this->GetClassName() << " (" << this << "): setting PlaneProperty to " << property);
  if (this->PlaneProperty == property)
  {
    return;
  }
  vtkProperty * previous = this->PlaneProperty;
  this->PlaneProperty = property;
  if (property != nullptr)
  {
    property->Register(this);
  }
  if (previous != nullptr)
  {
    previous->UnRegister(this);
  }
  this->Modified();
}

// Builds the three pickable actors and their pipelines once; only SetEnabled adds them to a
// renderer. The four properties are made with New and freed by hand in the destructor, unlike the
// smart-pointer members.
PlaneWidget::PlaneWidget()
{
  this->EventCallbackCommand->SetCallback(PlaneWidget::ProcessEvents);

  this->PlaneSource = vtkSmartPointer<vtkPlaneSource>::New();
  // A 4 x 4 plane source gives 25 points and 16 quads until SetResolution changes it.
  this->PlaneSource->SetXResolution(4);
  this->PlaneSource->SetYResolution(4);
  this->PlaneOutline = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> corners;
  corners->SetNumberOfPoints(4);
  for (vtkIdType i = 0; i < 4; ++i)
  {
    corners->SetPoint(i, 0.0, 0.0, 0.0); // the outline is drawn by the first PositionHandles
  }
  vtkNew<vtkCellArray> outline;
  const vtkIdType      ids[4] = { 0, 1, 2, 3 };
  // One quad over points 0 to 3. PositionHandles fills them in the order origin, point 1, far
  // corner, point 2, so the loop runs round the edge.
  outline->InsertNextCell(4, ids);
  this->PlaneOutline->SetPoints(corners);
  this->PlaneOutline->SetPolys(outline);
  this->PlaneMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  this->PlaneMapper->SetInputConnection(this->PlaneSource->GetOutputPort());
  this->PlaneActor = vtkSmartPointer<vtkActor>::New();
  this->PlaneActor->SetMapper(this->PlaneMapper);

  this->LineSource = vtkSmartPointer<vtkLineSource>::New();
  this->LineSource->SetResolution(1);
  this->LineMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  this->LineMapper->SetInputConnection(this->LineSource->GetOutputPort());
  this->LineActor = vtkSmartPointer<vtkActor>::New();
  this->LineActor->SetMapper(this->LineMapper);
  this->LineSource2 = vtkSmartPointer<vtkLineSource>::New();
  this->LineSource2->SetResolution(1);
  this->LineMapper2 = vtkSmartPointer<vtkPolyDataMapper>::New();
  this->LineMapper2->SetInputConnection(this->LineSource2->GetOutputPort());
  this->LineActor2 = vtkSmartPointer<vtkActor>::New();
  this->LineActor2->SetMapper(this->LineMapper2);

  // Picks only the widget's own three actors, so the cursor over anything else counts as a miss.
  this->PlanePicker = vtkSmartPointer<vtkCellPicker>::New();
  this->PlanePicker->SetTolerance(0.005);
  this->PlanePicker->AddPickList(this->PlaneActor);
  this->PlanePicker->AddPickList(this->LineActor);
  this->PlanePicker->AddPickList(this->LineActor2);
  this->PlanePicker->PickFromListOn();

  this->Transform = vtkSmartPointer<vtkTransform>::New();

  this->HandleProperty = vtkProperty::New();
  this->HandleProperty->SetColor(1, 1, 1);
  this->SelectedHandleProperty = vtkProperty::New();
  this->SelectedHandleProperty->SetColor(1, 0, 0);
  this->PlaneProperty = vtkProperty::New();
  this->PlaneProperty->SetAmbient(1.0);
  this->PlaneProperty->SetAmbientColor(1.0, 1.0, 1.0);
  this->SelectedPlaneProperty = vtkProperty::New();
  this->SelectedPlaneProperty->SetAmbient(1.0);
  this->SelectedPlaneProperty->SetAmbientColor(0.0, 1.0, 0.0);

  // Without an input this only records the placement bounds.
  double bounds[6] = { -0.5, 0.5, -0.5, 0.5, -0.5, 0.5 };
  this->PlaceWidget(bounds);
}

PlaneWidget::~PlaneWidget()
{
  // An enabled widget left behind observers on the interactor whose client data is this object:
  // the next mouse event would reach freed memory.
  if (this->Enabled && this->Interactor != nullptr)
  {
    this->SetEnabled(0);
  }
  // Only the plane property can be replaced or cleared through a setter, so only it is checked for
  // null.
  this->HandleProperty->Delete();
  this->SelectedHandleProperty->Delete();
  if (this->PlaneProperty != nullptr)
  {
    this->PlaneProperty->Delete();
  }
  this->SelectedPlaneProperty->Delete();
}

// Both enabling and disabling need an interactor. With none, the call reports an error and changes
// nothing, which is why callers test GetInteractor first.
void
PlaneWidget::SetEnabled(int enabling)
{
  if (this->Interactor == nullptr)
  {
    vtkErrorMacro(<< "The interactor must be set prior to enabling/disabling widget");
    return;
  }
  if (enabling)
  {
    planeWidgetTrace(<< "Enabling plane widget");
    if (this->Enabled)
    {
      return;
    }
    if (this->CurrentRenderer == nullptr)
    {
      // The default renderer, when one is set, wins inside SetCurrentRenderer. A pane that has not
      // drawn yet has no renderer to poke (its renderer joins the window at the first draw): the
      // default renderer is taken then too, or the plane would never answer the mouse.
      const int *   position = this->Interactor->GetLastEventPosition();
      vtkRenderer * poked = this->Interactor->FindPokedRenderer(position[0], position[1]);
      this->SetCurrentRenderer(poked != nullptr ? poked : this->DefaultRenderer);
      // With neither a poked nor a default renderer, the widget stays disabled and adds no
      // observers, so a later SetEnabled(1) can try again.
      if (this->CurrentRenderer == nullptr)
      {
        return;
      }
    }
    this->Enabled = 1;
    vtkRenderWindowInteractor * i = this->Interactor;
    // All seven mouse events go to ProcessEvents through the one callback command at the widget's
    // Priority.
    for (unsigned long event : { vtkCommand::MouseMoveEvent,
                                 vtkCommand::LeftButtonPressEvent,
                                 vtkCommand::LeftButtonReleaseEvent,
                                 vtkCommand::MiddleButtonPressEvent,
                                 vtkCommand::MiddleButtonReleaseEvent,
                                 vtkCommand::RightButtonPressEvent,
                                 vtkCommand::RightButtonReleaseEvent })
    {
      i->AddObserver(event, this->EventCallbackCommand, this->Priority);
    }
    this->CurrentRenderer->AddActor(this->PlaneActor);
    this->PlaneActor->SetProperty(this->PlaneProperty);
    this->CurrentRenderer->AddActor(this->LineActor);
    this->LineActor->SetProperty(this->HandleProperty);
    this->CurrentRenderer->AddActor(this->LineActor2);
    this->LineActor2->SetProperty(this->HandleProperty);
    // Called after the plane actor was added, so that representation 0 takes it back out.
    this->SelectRepresentation();
    this->InvokeEvent(vtkCommand::EnableEvent, nullptr);
  }
  else
  {
    planeWidgetTrace(<< "Disabling plane widget");
    if (!this->Enabled)
    {
      return;
    }
    this->Enabled = 0;
    // Removing by command drops all seven observations at once.
    this->Interactor->RemoveObserver(this->EventCallbackCommand);
    if (this->CurrentRenderer != nullptr)
    {
      this->CurrentRenderer->RemoveActor(this->PlaneActor);
      this->CurrentRenderer->RemoveActor(this->LineActor);
      this->CurrentRenderer->RemoveActor(this->LineActor2);
    }
    this->InvokeEvent(vtkCommand::DisableEvent, nullptr);
    this->SetCurrentRenderer(nullptr);
  }
  // Both directions end in a render, so the widget appears or disappears at once; the early
  // returns skip it.
  this->Interactor->Render();
}

void
PlaneWidget::ProcessEvents(vtkObject *, unsigned long event, void * clientdata, void *)
{
  // clientdata is the widget, as the superclass's callback command carries it. Each handler then
  // reads positions from the interactor itself.
  auto * self = static_cast<PlaneWidget *>(clientdata);
  switch (event)
  {
    case vtkCommand::LeftButtonPressEvent:
      self->OnLeftButtonDown();
      break;
    case vtkCommand::LeftButtonReleaseEvent:
      self->OnLeftButtonUp();
      break;
    case vtkCommand::MiddleButtonPressEvent:
      self->OnMiddleButtonDown();
      break;
    case vtkCommand::MiddleButtonReleaseEvent:
      self->OnMiddleButtonUp();
      break;
    case vtkCommand::RightButtonPressEvent:
      self->OnRightButtonDown();
      break;
    case vtkCommand::RightButtonReleaseEvent:
      self->OnRightButtonUp();
      break;
    case vtkCommand::MouseMoveEvent:
      self->OnMouseMove();
      break;
    default:
      break;
  }
}

// With an input or a prop, the plane spans the box on the two axes other than its normal and sits
// at the middle of the normal's axis. For example, bounds 0..10, 0..20, 0..30 with the normal on Z
// give origin (0,0,15), point 1 (10,0,15) and point 2 (0,20,15). If several flags are on, Y wins
// over Z and both win over X. Without an input or prop, only the bounds are recorded.
void
PlaneWidget::PlaceWidget(double bounds[6])
{
  const double c[3] = { 0.5 * (bounds[0] + bounds[1]), 0.5 * (bounds[2] + bounds[3]), 0.5 * (bounds[4] + bounds[5]) };
  if (this->GetInput() != nullptr || this->Prop3D != nullptr)
  {
    if (this->NormalToYAxis)
    {
      this->PlaneSource->SetOrigin(bounds[0], c[1], bounds[4]);
      this->PlaneSource->SetPoint1(bounds[1], c[1], bounds[4]);
      this->PlaneSource->SetPoint2(bounds[0], c[1], bounds[5]);
    }
    else if (this->NormalToZAxis)
    {
      this->PlaneSource->SetOrigin(bounds[0], bounds[2], c[2]);
      this->PlaneSource->SetPoint1(bounds[1], bounds[2], c[2]);
      this->PlaneSource->SetPoint2(bounds[0], bounds[3], c[2]);
    }
    else // normal to X, also when no flag is set
    {
      this->PlaneSource->SetOrigin(c[0], bounds[2], bounds[4]);
      this->PlaneSource->SetPoint1(c[0], bounds[3], bounds[4]);
      this->PlaneSource->SetPoint2(c[0], bounds[2], bounds[5]);
    }
  }
  this->PlaneSource->Update();
  this->PositionHandles();
  // InitialBounds is the box that UpdatePlacement keeps the centre in. InitialLength is its
  // diagonal, about 37.4 for the box above.
  for (int i = 0; i < 6; ++i)
  {
    this->InitialBounds[i] = bounds[i];
  }
  this->InitialLength =
    std::sqrt((bounds[1] - bounds[0]) * (bounds[1] - bounds[0]) + (bounds[3] - bounds[2]) * (bounds[3] - bounds[2]) +
              (bounds[5] - bounds[4]) * (bounds[5] - bounds[4]));
  this->Placed = 1;
}

void
PlaneWidget::PositionHandles()
{
  double o[3], p1[3], p2[3];
  this->PlaneSource->GetOrigin(o);
  this->PlaneSource->GetPoint1(p1);
  this->PlaneSource->GetPoint2(p2);
  // The outline's points are written only here and only while the representation is 1, so a switch
  // to 1 shows after the next call. The third point completes the parallelogram: origin (0,0,0),
  // point 1 (10,0,0) and point 2 (0,20,0) give (10,20,0).
  if (this->Representation == 1)
  {
    vtkPoints * corners = this->PlaneOutline->GetPoints();
    corners->SetPoint(0, o);
    corners->SetPoint(1, p1);
    corners->SetPoint(2, p1[0] + p2[0] - o[0], p1[1] + p2[1] - o[1], p1[2] + p2[2] - o[2]);
    corners->SetPoint(3, p2);
    corners->Modified();
    this->PlaneOutline->Modified();
  }
  this->SelectRepresentation();

  double center[3], normal[3];
  this->PlaneSource->GetCenter(center);
  this->PlaneSource->GetNormal(normal);
  const double length = vtkMath::Norm(normal);
  // A zero-length normal, as from a collapsed plane, keeps the previous unit normal instead of
  // dividing by zero.
  if (length != 0.0)
  {
    for (int k = 0; k < 3; ++k)
    {
      this->Normal[k] = normal[k] / length;
    }
  }
  // Each handle runs from the centre along plus or minus the normal, for 0.35 of the distance
  // between point 1 and point 2. For the 10 by 20 plane that is 0.35 x 22.36, about 7.8.
  const double d = std::sqrt(vtkMath::Distance2BetweenPoints(p1, p2));
  this->LineSource->SetPoint1(center);
  this->LineSource->SetPoint2(center[0] + 0.35 * d * this->Normal[0],
                              center[1] + 0.35 * d * this->Normal[1],
                              center[2] + 0.35 * d * this->Normal[2]);
  this->LineSource2->SetPoint1(center);
  this->LineSource2->SetPoint2(center[0] - 0.35 * d * this->Normal[0],
                               center[1] - 0.35 * d * this->Normal[1],
                               center[2] - 0.35 * d * this->Normal[2]);
}

void
PlaneWidget::SelectRepresentation()
{
  // Without a renderer there is nothing to add the actor to. The plane actor is removed first so
  // that representation 0 leaves it out.
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  this->CurrentRenderer->RemoveActor(this->PlaneActor);
  if (this->Representation == 0)
  {
    return;
  }
  this->CurrentRenderer->AddActor(this->PlaneActor);
  if (this->Representation == 1)
  {
    // The outline is plain data, so this replaces the source connection. Representations 2 and 3
    // reconnect to the plane source, whose wireframe shows the resolution grid.
    this->PlaneMapper->SetInputData(this->PlaneOutline);
    this->PlaneActor->GetProperty()->SetRepresentationToWireframe();
  }
  else
  {
    this->PlaneMapper->SetInputConnection(this->PlaneSource->GetOutputPort());
    if (this->Representation == 3)
    {
      this->PlaneActor->GetProperty()->SetRepresentationToSurface();
    }
    else
    {
      this->PlaneActor->GetProperty()->SetRepresentationToWireframe();
    }
  }
}

void
PlaneWidget::UpdatePlacement()
{
  // Only the centre is clamped, axis by axis, into InitialBounds; the plane keeps its size and can
  // still reach outside the box. With x bounds 0..10, a centre at x = 12 goes back to 10.
  double c[3];
  this->PlaneSource->GetCenter(c);
  for (int k = 0; k < 3; ++k)
  {
    if (c[k] > this->InitialBounds[2 * k + 1])
    {
      c[k] = this->InitialBounds[2 * k + 1];
    }
    else if (c[k] < this->InitialBounds[2 * k])
    {
      c[k] = this->InitialBounds[2 * k];
    }
  }
  this->PlaneSource->SetCenter(c);
  this->PlaneSource->Update();
  this->PositionHandles();
  // The abort flag stops further handling of the current interactor event. InteractionEvent lets
  // observers, such as GPlaneWCallback, read the new plane.
  this->EventCallbackCommand->SetAbortFlag(1);
  this->InvokeEvent(vtkCommand::InteractionEvent, nullptr);
}

// Returns the widget actor under the cursor. It returns null and sets State to Outside when the
// cursor is off the current renderer's viewport or misses the three actors. Outside makes moves
// and releases be ignored until a later press hits the widget. A hit leaves State for the caller
// to set.
vtkProp *
PlaneWidget::PickAtEvent()
{
  const int X = this->Interactor->GetEventPosition()[0];
  const int Y = this->Interactor->GetEventPosition()[1];
  if (this->CurrentRenderer == nullptr || !this->CurrentRenderer->IsInViewport(X, Y))
  {
    this->State = Outside;
    return nullptr;
  }
  vtkAssemblyPath * path = this->GetAssemblyPath(X, Y, 0.0, this->PlanePicker);
  if (path == nullptr)
  {
    this->State = Outside;
    return nullptr;
  }
  return path->GetFirstNode()->GetViewProp();
}

// The shared end of each successful press. The event is consumed so it goes no further, the drag
// is started and announced, and the new highlight is drawn.
void
PlaneWidget::FinishPress()
{
  this->EventCallbackCommand->SetAbortFlag(1);
  this->StartInteraction();
  this->InvokeEvent(vtkCommand::StartInteractionEvent, nullptr);
  this->Interactor->Render();
}

// Ends a drag that a press started. A release with no drag under way does nothing, and an Outside
// state stays Outside. normalHighlighted says whether the handles were lit and must be reset too.
void
PlaneWidget::Release(bool normalHighlighted)
{
  if (this->State == Start || this->State == Outside)
  {
    return;
  }
  this->State = Start;
  this->HighlightPlane(0);
  if (normalHighlighted)
  {
    this->HighlightNormal(0);
  }
  this->EventCallbackCommand->SetAbortFlag(1);
  this->EndInteraction();
  this->InvokeEvent(vtkCommand::EndInteractionEvent, nullptr);
  this->Interactor->Render();
}

void
PlaneWidget::OnLeftButtonDown()
{
  vtkProp * prop = this->PickAtEvent();
  if (prop == nullptr)
  {
    return;
  }
  // A handle pick rotates. With Control held, a plane pick spins the plane, or pushes it when
  // Shift is held as well; otherwise the plane moves.
  if (prop == this->LineActor || prop == this->LineActor2)
  {
    this->State = Rotating;
    this->HighlightNormal(1);
  }
  else if (this->Interactor->GetControlKey())
  {
    this->State = this->Interactor->GetShiftKey() ? Pushing : Spinning;
    this->HighlightNormal(1);
  }
  else
  {
    this->State = Moving;
    this->HighlightPlane(1);
  }
  this->FinishPress();
}

void
PlaneWidget::OnMiddleButtonDown()
{
  if (this->PickAtEvent() == nullptr)
  {
    return;
  }
  // The middle button pushes from any part of the widget and lights both plane and handles, so its
  // release resets both.
  this->State = Pushing;
  this->HighlightPlane(1);
  this->HighlightNormal(1);
  this->FinishPress();
}

void
PlaneWidget::OnRightButtonDown()
{
  if (this->PickAtEvent() == nullptr)
  {
    return;
  }
  // The right button scales and lights only the plane.
  this->State = Scaling;
  this->HighlightPlane(1);
  this->FinishPress();
}

void
PlaneWidget::OnLeftButtonUp()
{
  this->Release(true);
}

void
PlaneWidget::OnMiddleButtonUp()
{
  this->Release(true);
}

void
PlaneWidget::OnRightButtonUp()
{
  this->Release(false); // a scaling drag lights the plane only
}

void
PlaneWidget::OnMouseMove()
{
  if (this->State == Start || this->State == Outside)
  {
    return;
  }
  // Runs only during a drag started by a press, and needs the renderer's camera for Rotate.
  vtkCamera * camera = this->CurrentRenderer ? this->CurrentRenderer->GetActiveCamera() : nullptr;
  if (camera == nullptr)
  {
    return;
  }
  const int X = this->Interactor->GetEventPosition()[0];
  const int Y = this->Interactor->GetEventPosition()[1];
  // Both event positions taken back to the world at the depth of the last pick.
  double focal[4], p[4], q[4];
  // q - p is the drag in world units, measured on the plane that faces the viewer through the pick
  // point. LastPickPosition is written only at the press, so this depth stays fixed for the whole
  // drag.
  vtkInteractorObserver::ComputeWorldToDisplay(
    this->CurrentRenderer, this->LastPickPosition[0], this->LastPickPosition[1], this->LastPickPosition[2], focal);
  vtkInteractorObserver::ComputeDisplayToWorld(this->CurrentRenderer,
                                               this->Interactor->GetLastEventPosition()[0],
                                               this->Interactor->GetLastEventPosition()[1],
                                               focal[2],
                                               p);
  vtkInteractorObserver::ComputeDisplayToWorld(this->CurrentRenderer, X, Y, focal[2], q);
  switch (this->State)
  {
    case Moving:
      this->Translate(p, q);
      break;
    case Scaling:
      this->Scale(p, q, X, Y);
      break;
    case Pushing:
      this->Push(p, q);
      break;
    case Rotating:
    {
      double vpn[3];
      camera->GetViewPlaneNormal(vpn);
      this->Rotate(X, Y, p, q, vpn);
      break;
    }
    case Spinning:
      this->Spin(p, q);
      break;
    default:
      break;
  }
  // Each step is consumed, announced to observers and rendered, whatever the motion changed.
  this->EventCallbackCommand->SetAbortFlag(1);
  this->InvokeEvent(vtkCommand::InteractionEvent, nullptr);
  this->Interactor->Render();
}

void
PlaneWidget::HighlightPlane(int highlight)
{
  // Lighting also records the picker's last pick position as LastPickPosition, which OnMouseMove
  // and Rotate use as their reference. Un-lighting restores the plain plane property.
  if (highlight)
  {
    this->ValidPick = 1;
    this->PlanePicker->GetPickPosition(this->LastPickPosition);
    this->PlaneActor->SetProperty(this->SelectedPlaneProperty);
  }
  else
  {
    this->PlaneActor->SetProperty(this->PlaneProperty);
  }
}

void
PlaneWidget::HighlightNormal(int highlight)
{
  // Works as HighlightPlane does, for both handles at once.
  if (highlight)
  {
    this->ValidPick = 1;
    this->PlanePicker->GetPickPosition(this->LastPickPosition);
    this->LineActor->SetProperty(this->SelectedHandleProperty);
    this->LineActor2->SetProperty(this->SelectedHandleProperty);
  }
  else
  {
    this->LineActor->SetProperty(this->HandleProperty);
    this->LineActor2->SetProperty(this->HandleProperty);
  }
}

void
PlaneWidget::Translate(const double p[3], const double q[3])
{
  // For example, a plane normal to Z dragged by (1,2,3) moves by (1,2,0). A turned plane matches
  // none of the tests and takes the whole drag. UpdatePlacement then clamps the centre and
  // repositions the handles.
  double v[3] = { q[0] - p[0], q[1] - p[1], q[2] - p[2] };
  double o[3], p1[3], p2[3];
  this->PlaneSource->GetOrigin(o);
  this->PlaneSource->GetPoint1(p1);
  this->PlaneSource->GetPoint2(p2);
  // A plane normal to an axis slides within itself: the motion along that axis is dropped.
  if (p1[0] == p2[0])
  {
    v[0] = 0.0;
  }
  else if (p1[1] == p2[1])
  {
    v[1] = 0.0;
  }
  else if (p1[2] == p2[2])
  {
    v[2] = 0.0;
  }
  for (int k = 0; k < 3; ++k)
  {
    o[k] += v[k];
    p1[k] += v[k];
    p2[k] += v[k];
  }
  this->PlaneSource->SetOrigin(o);
  this->PlaneSource->SetPoint1(p1);
  this->PlaneSource->SetPoint2(p2);
  this->UpdatePlacement();
}

void
PlaneWidget::Push(const double p[3], const double q[3])
{
  // vtkPlaneSource::Push moves the plane along its own normal. The distance is the drag's
  // component along the unit Normal: 3 for a drag of (1,2,3) and a normal of (0,0,1).
  const double v[3] = { q[0] - p[0], q[1] - p[1], q[2] - p[2] };
  this->PlaneSource->Push(vtkMath::Dot(v, this->Normal));
  this->UpdatePlacement();
}

void
PlaneWidget::Scale(const double p[3], const double q[3], int, int Y)
{
  // Scales the corners about the plane's centre, the midpoint of point 1 and point 2. The factor
  // is 1 plus or minus the drag length over the p1-p2 diagonal, and the plane grows when the
  // cursor moved up in display coordinates. A diagonal of 20 and a drag of 2 give 1.1 upward and
  // 0.9 downward. The centre is unchanged, and this goes to PositionHandles directly rather than
  // through UpdatePlacement.
  double o[3], p1[3], p2[3];
  this->PlaneSource->GetOrigin(o);
  this->PlaneSource->GetPoint1(p1);
  this->PlaneSource->GetPoint2(p2);
  const double center[3] = { 0.5 * (p1[0] + p2[0]), 0.5 * (p1[1] + p2[1]), 0.5 * (p1[2] + p2[2]) };
  const double diagonal = std::sqrt(vtkMath::Distance2BetweenPoints(p1, p2));
  // A collapsed plane has no diagonal to measure the drag against.
  if (diagonal == 0.0)
  {
    return;
  }
  const double s = std::sqrt(vtkMath::Distance2BetweenPoints(p, q)) / diagonal;
  const double factor = (Y > this->Interactor->GetLastEventPosition()[1]) ? 1.0 + s : 1.0 - s;
  if (factor <= 0.0)
  {
    return; // a long downward step would collapse or flip the plane
  }
  for (int k = 0; k < 3; ++k)
  {
    o[k] = center[k] + factor * (o[k] - center[k]);
    p1[k] = center[k] + factor * (p1[k] - center[k]);
    p2[k] = center[k] + factor * (p2[k] - center[k]);
  }
  this->PlaneSource->SetOrigin(o);
  this->PlaneSource->SetPoint1(p1);
  this->PlaneSource->SetPoint2(p2);
  this->PlaneSource->Update();
  this->PositionHandles();
}

void
PlaneWidget::TurnAboutCenter(double degrees, const double axis[3])
{
  // Turns origin and both points by degrees about axis through the centre. vtkTransform
  // pre-multiplies by default, so a point is shifted by minus the centre, rotated, then shifted
  // back. The plane source derives its new normal and centre from the three moved points.
  double center[3], o[3], p1[3], p2[3];
  this->PlaneSource->GetCenter(center);
  this->PlaneSource->GetOrigin(o);
  this->PlaneSource->GetPoint1(p1);
  this->PlaneSource->GetPoint2(p2);
  this->Transform->Identity();
  this->Transform->Translate(center[0], center[1], center[2]);
  this->Transform->RotateWXYZ(degrees, axis[0], axis[1], axis[2]);
  this->Transform->Translate(-center[0], -center[1], -center[2]);
  double to[3], t1[3], t2[3];
  this->Transform->TransformPoint(o, to);
  this->Transform->TransformPoint(p1, t1);
  this->Transform->TransformPoint(p2, t2);
  this->PlaneSource->SetOrigin(to);
  this->PlaneSource->SetPoint1(t1);
  this->PlaneSource->SetPoint2(t2);
  this->PlaneSource->Update();
  this->PositionHandles();
}

void
PlaneWidget::Rotate(int X, int Y, const double p[3], const double q[3], const double vpn[3])
{
  // The turning axis starts as the view-plane normal crossed with the drag. It is zero for no drag
  // or for a drag along the view direction.
  const double v[3] = { q[0] - p[0], q[1] - p[1], q[2] - p[2] };
  double       axis[3];
  vtkMath::Cross(vpn, v, axis);
  if (vtkMath::Normalize(axis) == 0.0)
  {
    return;
  }
  // One coordinate axis only, chosen by where the cursor has gone from the pick.
  const double dx = std::fabs(p[0] - this->LastPickPosition[0]);
  const double dy = std::fabs(p[1] - this->LastPickPosition[1]);
  const double dz = std::fabs(p[2] - this->LastPickPosition[2]);
  // The axis along which p has moved furthest from the pick decides which axis component is kept:
  // mostly x keeps y, mostly y keeps x, otherwise z is kept. dy wins a tie with dx, and z takes
  // any tie with dz. If the kept component is zero, there is no turn.
  if (dx > dy && dx > dz)
  {
    axis[0] = axis[2] = 0.0;
  }
  else if (dy >= dx && dy > dz)
  {
    axis[1] = axis[2] = 0.0;
  }
  else
  {
    axis[0] = axis[1] = 0.0;
  }
  if (axis[0] == 0.0 && axis[1] == 0.0 && axis[2] == 0.0)
  {
    return;
  }
  const int *  last = this->Interactor->GetLastEventPosition();
  const int *  size = this->CurrentRenderer->GetSize();
  // step is the cursor's move since the last event over the renderer's diagonal, both in pixels.
  // The angle is 1440 times that, rounded to a multiple of 45 degrees. In an 800 x 600 renderer
  // (diagonal 1000), a 20-pixel move gives 28.8, hence 45; a 15-pixel move gives 21.6, hence 0 and
  // no turn.
  const double step = std::sqrt(static_cast<double>((X - last[0]) * (X - last[0]) + (Y - last[1]) * (Y - last[1])) /
                                (static_cast<double>(size[0]) * size[0] + static_cast<double>(size[1]) * size[1]));
  const double angle = 45.0 * std::round(1440.0 * step / 45.0);
  if (angle == 0.0)
  {
    return;
  }
  this->TurnAboutCenter(angle, axis);
}

void
PlaneWidget::Spin(const double p[3], const double q[3])
{
  // Turns the plane about its own normal through its centre. The drag's part along the tangent at
  // the cursor, divided by the cursor's distance from the centre and scaled by the constant, gives
  // the raw angle, which is then rounded to a multiple of 45 degrees. Radius 10 and a tangential
  // drag of 5 give 0.5 x 57.29578, about 28.6, hence 45.
  double axis[3];
  this->PlaneSource->GetNormal(axis);
  vtkMath::Normalize(axis);
  double center[3];
  this->PlaneSource->GetCenter(center);
  double       r[3] = { q[0] - center[0], q[1] - center[1], q[2] - center[2] };
  const double rs = vtkMath::Normalize(r);
  if (rs == 0.0)
  {
    return; // the cursor at the centre gives no direction to spin by
  }
  const double v[3] = { q[0] - p[0], q[1] - p[1], q[2] - p[2] };
  double       tangent[3];
  vtkMath::Cross(axis, r, tangent);
  const double raw = static_cast<double>(57.29578f) * vtkMath::Dot(v, tangent) / rs;
  const double angle = 45.0 * std::round(raw / 45.0);
  if (angle == 0.0)
  {
    return;
  }
  this->TurnAboutCenter(angle, axis);
}

void
PlaneWidget::SetResolution(int x, int y)
{
  // Only the source's subdivision changes, and the corners stay where they are. The wireframe grid
  // and the polygons GetPolyData copies follow it: 10 x 10 gives 121 points.
  this->PlaneSource->SetXResolution(x);
  this->PlaneSource->SetYResolution(y);
}

int
PlaneWidget::GetXResolution()
{
  return this->PlaneSource->GetXResolution();
}

int
PlaneWidget::GetYResolution()
{
  return this->PlaneSource->GetYResolution();
}

// Every plane vector is the plane source's; setting one moves the handles along.
#define PlaneWidgetVectorDefinitions(name)                                                                             \
  void PlaneWidget::Set##name(double x, double y, double z)                                                            \
  {                                                                                                                    \
    this->PlaneSource->Set##name(x, y, z);                                                                             \
    this->PositionHandles();                                                                                           \
  }                                                                                                                    \
  void     PlaneWidget::Set##name(double x[3]) { this->Set##name(x[0], x[1], x[2]); }                                  \
  double * PlaneWidget::Get##name() { return this->PlaneSource->Get##name(); }                                         \
  void     PlaneWidget::Get##name(double xyz[3]) { this->PlaneSource->Get##name(xyz); }

// Setting a vector neither clamps to InitialBounds nor raises InteractionEvent.
// GlyphCalculation::SetGlyphSlice calls UpdatePlacement after SetCenter to get both.
PlaneWidgetVectorDefinitions(Origin) PlaneWidgetVectorDefinitions(Point1) PlaneWidgetVectorDefinitions(Point2)
  PlaneWidgetVectorDefinitions(Center) PlaneWidgetVectorDefinitions(Normal)

#undef PlaneWidgetVectorDefinitions

    void PlaneWidget::GetPolyData(vtkPolyData * pd)
{
  // Null is ignored. The source is updated first so the copy reflects the latest moves, and
  // DeepCopy leaves pd independent of the widget; this is how GPlaneWCallback fills the probe
  // input.
  if (pd == nullptr)
  {
    return;
  }
  this->PlaneSource->Update();
  pd->DeepCopy(this->PlaneSource->GetOutput());
}

void
PlaneWidget::GetPlane(vtkPlane * plane)
{
  if (plane == nullptr)
  {
    return;
  }
  // The implicit plane passes through the centre with the source's normal; null is ignored.
  plane->SetNormal(this->PlaneSource->GetNormal());
  plane->SetOrigin(this->PlaneSource->GetCenter());
}

vtkPolyDataAlgorithm *
PlaneWidget::GetPolyDataAlgorithm()
{
  // Returns the live source rather than a copy. A pipeline connected to it follows every later
  // move, unlike the snapshot GetPolyData gives.
  return this->PlaneSource;
}

void
PlaneWidget::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  // Prints each property's address, or its none text when unset. Representations other than 2 and
  // 3 print as Outline, and Resolution prints the X subdivision only.
  auto property = [&](const char * label, const char * none, vtkProperty * p) {
    if (p != nullptr)
    {
      os << indent << label << p << "\n";
    }
    else
    {
      os << indent << none << "\n";
    }
  };
  property("Handle Property: ", "Handle Property: (none)", this->HandleProperty);
  property("Selected Handle Property: ", "SelectedHandle Property: (none)", this->SelectedHandleProperty);
  property("Plane Property: ", "Plane Property: (none)", this->PlaneProperty);
  property("Selected Plane Property: ", "Selected Plane Property: (none)", this->SelectedPlaneProperty);
  os << indent << "Plane Representation: "
     << (this->Representation == 2   ? "Wireframe"
         : this->Representation == 3 ? "Surface"
                                     : "Outline")
     << "\n";
  os << indent << "Normal To X Axis: " << (this->NormalToXAxis ? "On" : "Off") << "\n";
  os << indent << "Normal To Y Axis: " << (this->NormalToYAxis ? "On" : "Off") << "\n";
  os << indent << "Normal To Z Axis: " << (this->NormalToZAxis ? "On" : "Off") << "\n";
  os << indent << "Resolution: " << this->PlaneSource->GetXResolution() << "\n";
  const double * o = this->PlaneSource->GetOrigin();
  const double * p1 = this->PlaneSource->GetPoint1();
  const double * p2 = this->PlaneSource->GetPoint2();
  os << indent << "Origin: (" << o[0] << ", " << o[1] << ", " << o[2] << ")\n";
  os << indent << "Point 1: (" << p1[0] << ", " << p1[1] << ", " << p1[2] << ")\n";
  os << indent << "Point 2: (" << p2[0] << ", " << p2[1] << ", " << p2[2] << ")\n";
}
