#ifndef view3d_fltkVTKImageViewer_h
#define view3d_fltkVTKImageViewer_h

#include "view3d/fltkVTKImageViewerGUI.h"

#include "models/itkImageToVTKImageFilter.h"

#include <itkImage.h>

class vtkRenderWindow;
class vtkRenderer;
class vtkVolume;

namespace fltk
{

//! The volume viewer: a scalar volume ray-cast with compositing in a window of its own, turned
//! with the mouse.
//!
//! The image is handed to VTK without a copy through the bridge itk::ImageToVTKImageFilter, whose
//! output port the volume mapper reads. The volume is cast on the CPU by
//! vtkFixedPointVolumeRayCastMapper, the current form of VTK's removed vtkVolumeRayCastMapper: voxels
//! of 80 and below are transparent, 255 opaque, opacity rising linearly between, every sample white
//! before shading.
template<typename TPixel>
class VTKImageViewer : public fltkVTKImageViewerGUI
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(VTKImageViewer);
  using Self = VTKImageViewer;
  using Superclass = fltkVTKImageViewerGUI;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(VTKImageViewerBase, fltkVTKImageViewerGUI);

  using ImageType = itk::Image<TPixel, 3>;
  using BridgeType = itk::ImageToVTKImageFilter<ImageType>;

  //! Initialises the window's interactor, then shows the window.
  void
  Show() override;
  void
  Hide() override;
  //! The volume shown from the next render on; nothing is rendered here. Before the first image
  //! (or with null) the window shows its background only.
  virtual void
  SetImage(const ImageType * image);

  vtkRenderWindow *
  GetRenderWindow() const
  {
    return m_VolumeRenderWindow;
  }
  vtkRenderer *
  GetRenderer() const
  {
    return m_VolumeRenderer;
  }
  vtkVolume *
  GetVolume() const
  {
    return m_Volume;
  }

protected:
  VTKImageViewer();
  ~VTKImageViewer() override;

private:
  vtkRenderWindow *            m_VolumeRenderWindow = nullptr;
  vtkRenderer *                m_VolumeRenderer = nullptr;
  vtkVolume *                  m_Volume = nullptr; // held by the renderer
  typename BridgeType::Pointer m_ImageBridge;
};

extern template class VTKImageViewer<float>;

} // namespace fltk

#endif
