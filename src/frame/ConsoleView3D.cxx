// The 3-D toolbar: camera presets, zoom, slice colour and opacity, and the three slices of the
// selected scalar volume with their sliders and step buttons.
#include "ConsoleFilesSupport.h"

#include "models/Isosurface.h"
#include "view3d/Viewer3D.h"
#include "widgets/OperationGuard.h"

#include <FL/Fl.H>
#include <vtkImageData.h>
#include <vtkMath.h>
#include <vtkRenderer.h>

void
BralokToolConsole::Redraw3D()
{
  Fl::check();
  m_Viewer3D->redraw();
  Fl::check();
}

bool
BralokToolConsole::SceneIsEmpty()
{
  vtkRenderer * renderer = m_Viewer3D->GetDefaultRenderer();
  if (!renderer)
    return true;
  double bounds[6];
  renderer->ComputeVisiblePropBounds(bounds);
  return !vtkMath::AreBoundsInitialized(bounds);
}

Fl_Slider *
BralokToolConsole::Slider3D(int axis)
{
  Fl_Slider * const sliders[3] = { sliceSagital3D, sliceCoronal3D, sliceAxial3D };
  return sliders[axis];
}

unsigned int
BralokToolConsole::SliderSlice(const Fl_Valuator * slider)
{
  const double v = slider->value();
  return v > 0 ? static_cast<unsigned int>(v) : 0u;
}

void
BralokToolConsole::On3DResetView()
{
  m_Viewer3D->ResetView();
  Redraw3D();
}

void
BralokToolConsole::On3DSliceColor(bool colour)
{
  if (colour)
    m_Viewer3D->SetSliceColor();
  else
    m_Viewer3D->SetSliceColorDefault();
  Redraw3D();
}

void
BralokToolConsole::On3DView(int view)
{
  m_Viewer3D->SetView(static_cast<unsigned int>(view));
  Redraw3D();
}

void
BralokToolConsole::On3DSliceOpacity(double value)
{
  m_Viewer3D->SetSliceOpacity(static_cast<float>(value));
  Redraw3D();
}

void
BralokToolConsole::On3DZoom(double factor)
{
  m_Viewer3D->SetZoom(static_cast<float>(factor));
  Redraw3D();
}

void
BralokToolConsole::On3DSliceSlider(int axis)
{
  m_Viewer3D->SelectSlice(axis, SliderSlice(Slider3D(axis)));
}

void
BralokToolConsole::SliceToggle3D(int axis, Fl_Button * toggle)
{
  if (!toggle->value())
  {
    m_Viewer3D->HideSlice(axis);
    Redraw3D();
    return;
  }
  kelvix::RunOperation([&] { ViewSliceIn3DWindow(axis); });
  if (DataElementType * e = SelectedScalar())
  {
    // Up to the size itself, as the step buttons also allow one slice past the last.
    Slider3D(axis)->bounds(0, e->image->GetLargestPossibleRegion().GetSize(axis));
    Slider3D(axis)->redraw();
  }
  Redraw3D();
}

void
BralokToolConsole::Step3D(int axis, int delta)
{
  Fl_Slider *        slider = Slider3D(axis);
  const unsigned int v = SliderSlice(slider);
  if (delta < 0)
  {
    if (v <= 1)
      return; // the step buttons stop at slice 1
    slider->value(v - 1);
    m_Viewer3D->SelectSlice(axis, v - 1);
  }
  else
  {
    slider->value(v + 1);
    m_Viewer3D->SelectSlice(axis, v + 1);
  }
}

void
BralokToolConsole::ViewSliceIn3DWindow(int axis)
{
  const int line = m_dataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > m_VectorData.size())
    return;
  ScalarImageType * image = m_VectorData[static_cast<std::size_t>(line - 1)].image;
  if (image)
  {
    // The slice keeps its own copy of the voxels: the workspace may release the volume while the
    // slice is still shown.
    vtkSmartPointer<vtkImageData> slice;
    if (!kelvix::files::Guarded([&] { slice = kelvix::ImportImageCopy(imageExporter, image); }))
      return;
    const bool wasEmpty = SceneIsEmpty();
    m_Viewer3D->renderSlice(slice, axis);
    // The first thing the pane shows is put in view; later ones keep the user's camera.
    if (wasEmpty)
      m_Viewer3D->ResetView();
  }
  Fl::check();
  m_Viewer3D->Update();
  Fl::check();
}
