#include "view3d/fltkVTKImageViewer.h"

#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkFixedPointVolumeRayCastMapper.h>
#include <vtkNew.h>
#include <vtkPiecewiseFunction.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

namespace fltk
{

template<typename TPixel>
VTKImageViewer<TPixel>::VTKImageViewer()
{
  // Through the factory: a vtkFLTKOpenGLRenderWindow, which draws into the interactor widget.
  m_VolumeRenderWindow = vtkRenderWindow::New();
  m_VolumeRenderer = vtkRenderer::New();
  m_ImageBridge = BridgeType::New();

  fltkRenderWindowInteractor->SetRenderWindow(m_VolumeRenderWindow);
  m_VolumeRenderWindow->AddRenderer(m_VolumeRenderer);
  m_VolumeRenderer->SetBackground(1, 1, 1);
  m_VolumeRenderer->GetActiveCamera()->Zoom(1.0);
  m_VolumeRenderer->GetActiveCamera()->SetPosition(0, 0, 20);

  vtkNew<vtkPiecewiseFunction> opacity;
  opacity->AddSegment(80, 0.0, 255, 1.0);
  vtkNew<vtkColorTransferFunction> grey;
  grey->AddRGBSegment(0, 1.0, 1.0, 1.0, 255, 1.0, 1.0, 1.0);
  vtkNew<vtkVolumeProperty> property;
  property->SetColor(0, grey);
  property->SetScalarOpacity(0, opacity);
  property->SetInterpolationType(VTK_LINEAR_INTERPOLATION);
  property->ShadeOn(0);

  vtkNew<vtkFixedPointVolumeRayCastMapper> mapper;
  mapper->SetBlendModeToComposite();
  mapper->SetInputConnection(m_ImageBridge->GetOutputPort());
  vtkNew<vtkVolume> volume;
  volume->SetMapper(mapper);
  volume->SetProperty(property);
  m_VolumeRenderer->AddVolume(volume);
  m_Volume = volume;
  // Until it has an image the volume stays out of the render: the ray caster would otherwise
  // run on the bridge's failed, empty output.
  m_Volume->VisibilityOff();

  fltkRenderWindowInteractor->SetDesiredUpdateRate(3.0);
  fltkRenderWindowInteractor->SetStillUpdateRate(0.001);
}

template<typename TPixel>
VTKImageViewer<TPixel>::~VTKImageViewer()
{
  // The widget goes with the window (base destructor); it lets go of the render window then.
  if (m_VolumeRenderer != nullptr)
  {
    m_VolumeRenderer->Delete();
    m_VolumeRenderer = nullptr;
  }
  if (m_VolumeRenderWindow != nullptr)
  {
    m_VolumeRenderWindow->Delete();
    m_VolumeRenderWindow = nullptr;
  }
}

template<typename TPixel>
void
VTKImageViewer<TPixel>::Show()
{
  fltkRenderWindowInteractor->Initialize();
  Superclass::Show();
}

template<typename TPixel>
void
VTKImageViewer<TPixel>::Hide()
{
  Superclass::Hide();
}

template<typename TPixel>
void
VTKImageViewer<TPixel>::SetImage(const ImageType * image)
{
  m_ImageBridge->SetInput(image);
  m_Volume->SetVisibility(image != nullptr);
}

template class VTKImageViewer<float>;

} // namespace fltk
