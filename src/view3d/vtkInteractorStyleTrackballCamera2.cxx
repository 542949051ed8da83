/*
 * Trackball camera style: a button press picks the renderer under the cursor and enters a state
 * chosen by button and modifiers, each mouse move applies that state, and release ends it. Left
 * means rotate, with shift pan, with ctrl spin, and with both dolly. Middle means point-to; right
 * means dolly, or point-to with shift and ctrl both held. Each wheel notch is one dolly step.
 * Every motion works from the difference between the current and last event positions. Finish then
 * resets clipping, moves lights and renders.
 */
#include "view3d/vtkInteractorStyleTrackballCamera2.h"

#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <cmath>

vtkStandardNewMacro(vtkInteractorStyleTrackballCamera2);

void
vtkInteractorStyleTrackballCamera2::OnMouseMove()
{
  const int x = this->Interactor->GetEventPosition()[0];
  const int y = this->Interactor->GetEventPosition()[1];
  switch (this->State)
  {
    case VTKIS_ROTATE:
      // The renderer is picked again on each move, then the state's handler runs; idle or other
      // states return without emitting InteractionEvent.
      this->FindPokedRenderer(x, y);
      this->Rotate();
      break;
    case VTKIS_PAN:
      this->FindPokedRenderer(x, y);
      this->Pan();
      break;
    case VTKIS_SPIN:
      this->FindPokedRenderer(x, y);
      this->Spin();
      break;
    case VTKIS_DOLLY:
      this->FindPokedRenderer(x, y);
      this->Dolly();
      break;
    case VTKIS_POINTTO:
      this->FindPokedRenderer(x, y);
      this->PointTo();
      break;
    default:
      return;
  }
  this->InvokeEvent(vtkCommand::InteractionEvent, nullptr);
}

void
vtkInteractorStyleTrackballCamera2::OnLeftButtonDown()
{
  this->FindPokedRenderer(this->Interactor->GetEventPosition()[0], this->Interactor->GetEventPosition()[1]);
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  const bool shift = this->Interactor->GetShiftKey() != 0;
  const bool ctrl = this->Interactor->GetControlKey() != 0;
  // Both modifiers are checked first, so shift+ctrl gives dolly rather than pan or spin.
  if (shift && ctrl)
  {
    this->StartDolly();
  }
  else if (shift)
  {
    this->StartPan();
  }
  else if (ctrl)
  {
    this->StartSpin();
  }
  else
  {
    this->StartRotate();
  }
}

// Releasing the left button ends whatever state is active, including one started by another
// button.
void
vtkInteractorStyleTrackballCamera2::EndActiveState()
{
  switch (this->State)
  {
    case VTKIS_ROTATE:
      this->EndRotate();
      break;
    case VTKIS_PAN:
      this->EndPan();
      break;
    case VTKIS_SPIN:
      this->EndSpin();
      break;
    case VTKIS_DOLLY:
      this->EndDolly();
      break;
    case VTKIS_POINTTO:
      this->EndPointTo();
      break;
    default:
      break;
  }
}

void
vtkInteractorStyleTrackballCamera2::OnLeftButtonUp()
{
  EndActiveState();
}

void
vtkInteractorStyleTrackballCamera2::OnMiddleButtonDown()
{
  this->FindPokedRenderer(this->Interactor->GetEventPosition()[0], this->Interactor->GetEventPosition()[1]);
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  this->StartPointTo();
}

void
vtkInteractorStyleTrackballCamera2::OnMiddleButtonUp()
{
  this->EndPointTo();
}

void
vtkInteractorStyleTrackballCamera2::OnRightButtonDown()
{
  this->FindPokedRenderer(this->Interactor->GetEventPosition()[0], this->Interactor->GetEventPosition()[1]);
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  if (this->Interactor->GetShiftKey() && this->Interactor->GetControlKey())
  {
    this->StartPointTo();
  }
  else
  {
    this->StartDolly();
  }
}

void
vtkInteractorStyleTrackballCamera2::OnRightButtonUp()
{
  // The right button only ends the two states it can start.
  if (this->State == VTKIS_DOLLY)
  {
    this->EndDolly();
  }
  else if (this->State == VTKIS_POINTTO)
  {
    this->EndPointTo();
  }
}

void
vtkInteractorStyleTrackballCamera2::OnMouseWheelForward()
{
  this->FindPokedRenderer(this->Interactor->GetEventPosition()[0], this->Interactor->GetEventPosition()[1]);
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  this->StartDolly();
  // One notch gives the factor 1.1^(0.2*MotionFactor*MouseWheelMotionFactor): with 10 and 1 this
  // is 1.21, and backward is its inverse, about 0.826.
  this->Dolly(std::pow(1.1, 0.2 * this->MotionFactor * this->MouseWheelMotionFactor));
  this->EndDolly();
}

void
vtkInteractorStyleTrackballCamera2::OnMouseWheelBackward()
{
  this->FindPokedRenderer(this->Interactor->GetEventPosition()[0], this->Interactor->GetEventPosition()[1]);
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  this->StartDolly();
  this->Dolly(std::pow(1.1, -0.2 * this->MotionFactor * this->MouseWheelMotionFactor));
  this->EndDolly();
}

// Relies on CurrentRenderer being set, which every caller checks first. Clipping is reset only
// when requested and when auto-adjust is on; Rotate, PointTo and perspective dolly request it,
// while Pan and parallel dolly do not.
void
vtkInteractorStyleTrackballCamera2::Finish(bool clipping)
{
  if (clipping && this->AutoAdjustCameraClippingRange)
  {
    this->CurrentRenderer->ResetCameraClippingRange();
  }
  if (this->Interactor->GetLightFollowCamera())
  {
    this->CurrentRenderer->UpdateLightsGeometryToFollowCamera();
  }
  this->Interactor->Render();
}

void
vtkInteractorStyleTrackballCamera2::Rotate()
{
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  vtkRenderWindowInteractor * rwi = this->Interactor;
  const int                   dx = rwi->GetEventPosition()[0] - rwi->GetLastEventPosition()[0];
  const int                   dy = rwi->GetEventPosition()[1] - rwi->GetLastEventPosition()[1];
  const int *                 size = this->CurrentRenderer->GetRenderWindow()->GetSize();
  // Degrees per pixel scale with window size: width 400, MotionFactor 10 and dx 40 give
  // 40*(-20/400)*10 = -20 degrees of azimuth.
  const double                deltaAzimuth = -20.0 / size[0];
  const double                deltaElevation = -20.0 / size[1];
  vtkCamera *                 camera = this->CurrentRenderer->GetActiveCamera();
  camera->Azimuth(dx * deltaAzimuth * this->MotionFactor);
  camera->Elevation(dy * deltaElevation * this->MotionFactor);
  // Keeps view-up perpendicular to the view direction after elevation tilts it.
  camera->OrthogonalizeViewUp();
  Finish(true);
}

void
vtkInteractorStyleTrackballCamera2::PointTo()
{
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  vtkRenderWindowInteractor * rwi = this->Interactor;
  const int                   dx = rwi->GetEventPosition()[0] - rwi->GetLastEventPosition()[0];
  const int                   dy = rwi->GetEventPosition()[1] - rwi->GetLastEventPosition()[1];
  const int *                 size = this->CurrentRenderer->GetRenderWindow()->GetSize();
  vtkCamera *                 camera = this->CurrentRenderer->GetActiveCamera();
  // Yaw and pitch turn the camera about its own position: width 400, MotionFactor 10 and dx 40
  // give a yaw of -4 degrees.
  camera->Yaw(dx * (-4.0 / size[0]) * this->MotionFactor);
  camera->Pitch(dy * (4.0 / size[1]) * this->MotionFactor);
  camera->OrthogonalizeViewUp();
  Finish(true);
}

void
vtkInteractorStyleTrackballCamera2::Spin()
{
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  vtkRenderWindowInteractor * rwi = this->Interactor;
  const double *              center = this->CurrentRenderer->GetCenter();
  // atan2 gives radians, and 57.29578 converts them to degrees. With center (200,150), a last
  // position of (300,150) gives 0, a current one of (200,250) gives 90, and so the roll is 90.
  const double                newAngle =
    std::atan2(rwi->GetEventPosition()[1] - center[1], rwi->GetEventPosition()[0] - center[0]) * 57.29578;
  const double oldAngle =
    std::atan2(rwi->GetLastEventPosition()[1] - center[1], rwi->GetLastEventPosition()[0] - center[0]) * 57.29578;
  vtkCamera * camera = this->CurrentRenderer->GetActiveCamera();
  camera->Roll(newAngle - oldAngle);
  camera->OrthogonalizeViewUp();
  // Renders directly rather than through Finish, so a spin neither resets clipping nor moves the
  // lights.
  rwi->Render();
}

void
vtkInteractorStyleTrackballCamera2::Pan()
{
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  vtkRenderWindowInteractor * rwi = this->Interactor;
  vtkCamera *                 camera = this->CurrentRenderer->GetActiveCamera();
  double                      focalPoint[3], position[3], focalDisplay[3], newPoint[4], oldPoint[4];
  camera->GetFocalPoint(focalPoint);
  camera->GetPosition(position);
  // The focal point's display depth lets both cursor positions be unprojected onto the focal
  // plane, so shifting focus and position by old minus new keeps the point under the cursor
  // following it.
  this->ComputeWorldToDisplay(focalPoint[0], focalPoint[1], focalPoint[2], focalDisplay);
  this->ComputeDisplayToWorld(rwi->GetEventPosition()[0], rwi->GetEventPosition()[1], focalDisplay[2], newPoint);
  this->ComputeDisplayToWorld(
    rwi->GetLastEventPosition()[0], rwi->GetLastEventPosition()[1], focalDisplay[2], oldPoint);
  for (int i = 0; i < 3; ++i)
  {
    const double motion = oldPoint[i] - newPoint[i];
    focalPoint[i] += motion;
    position[i] += motion;
  }
  camera->SetFocalPoint(focalPoint);
  camera->SetPosition(position);
  Finish(false);
}

void
vtkInteractorStyleTrackballCamera2::Dolly()
{
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  vtkRenderWindowInteractor * rwi = this->Interactor;
  const double *              center = this->CurrentRenderer->GetCenter();
  const int                   dy = rwi->GetEventPosition()[1] - rwi->GetLastEventPosition()[1];
  // Drag distance is normalised by the renderer's center y: center y 150, MotionFactor 10 and dy
  // 15 give 1.1^1 = 1.1, so dragging up moves in.
  this->Dolly(std::pow(1.1, this->MotionFactor * dy / center[1]));
}

void
vtkInteractorStyleTrackballCamera2::Dolly(double factor)
{
  if (this->CurrentRenderer == nullptr)
  {
    return;
  }
  vtkCamera * camera = this->CurrentRenderer->GetActiveCamera();
  if (camera->GetParallelProjection())
  {
    // Parallel projection has no distance to change, so the scale is divided instead: a factor of
    // 1.1 shrinks it and zooms in.
    camera->SetParallelScale(camera->GetParallelScale() / factor);
    Finish(false);
  }
  else
  {
    camera->Dolly(factor);
    Finish(true);
  }
}

void
vtkInteractorStyleTrackballCamera2::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "MotionFactor: " << this->MotionFactor << "\n";
}
