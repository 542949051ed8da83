/*
 * Adds a POINTTO state to the base interactor style: StartPointTo enters it only from idle, and
 * EndPointTo leaves it only from POINTTO. OnTimer calls the handler for the current state on each
 * tick, and while idle it renders only when animation is on.
 */
#include "view3d/vtkInteractorStyle2.h"

#include <vtkObjectFactory.h>
#include <vtkRenderWindowInteractor.h>

vtkStandardNewMacro(vtkInteractorStyle2);

void
vtkInteractorStyle2::StartPointTo()
{
  if (this->State != VTKIS_NONE)
  {
    return;
  }
  this->StartState(VTKIS_POINTTO);
}

void
vtkInteractorStyle2::EndPointTo()
{
  if (this->State != VTKIS_POINTTO)
  {
    return;
  }
  this->StopState();
}

void
vtkInteractorStyle2::OnTimer()
{
  // Rendering in TIMER and animated NONE states guards against a missing interactor.
  vtkRenderWindowInteractor * rwi = this->Interactor;
  switch (this->State)
  {
    case VTKIS_NONE:
      if (this->AnimState == VTKIS_ANIM_ON && rwi != nullptr)
      {
        rwi->Render();
      }
      break;
    case VTKIS_TIMER:
      if (rwi != nullptr)
      {
        rwi->Render();
      }
      break;
    case VTKIS_ROTATE:
      this->Rotate();
      break;
    case VTKIS_PAN:
      this->Pan();
      break;
    case VTKIS_SPIN:
      this->Spin();
      break;
    case VTKIS_DOLLY:
      this->Dolly();
      break;
    case VTKIS_ZOOM:
      this->Zoom();
      break;
    case VTKIS_USCALE:
      this->UniformScale();
      break;
    case VTKIS_POINTTO:
      this->PointTo();
      break;
    default:
      break;
  }
}

void
vtkInteractorStyle2::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}
