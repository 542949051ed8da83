// The colour orientation of a tensor volume as grey hue indices, for the grey viewers.
#include "gui/TensorConsole.h"

#include "dti/ColorOrientationIndex.h"
#include "sliceview/fltkMyImageViewer.h"
#include "tractography/FiberBundle.h"

#include <FL/Fl.H>
#include <FL/Fl_Value_Slider.H>

#include <iostream>

void
TensorConsole::RGBToIndex(double r, double g, double b, double & index) const
{
  index = itk::ColorOrientationIndex(r, g, b);
}

double
TensorConsole::RGBToIndex2(double r, double g, double b) const
{
  return itk::ColorOrientationIndex2(r, g, b);
}

void
TensorConsole::ColorOrientation2()
{
  DataTensorElementType &        tensor = RequireSelectedTensor();
  const TensorImageType::Pointer tensors = tensor.image;
  GreyViewerType *               viewer = m_ImageViewers ? m_ImageViewers[0] : nullptr;
  if (!viewer)
    kelvix::ThrowTractographyError("No grey viewer to show the colour-orientation index in");
  ScalarImageType::Pointer index = itk::ComputeColorOrientationIndex(tensors, Threads());

  viewer->SetImage(index);
  const unsigned int slices = viewer->m_Size[viewer->m_Orientation % 3];
  std::cout << "ImageViewer slices: " << slices << std::endl;
  if (m_Sliders && m_Sliders[0])
  {
    // As the colour row's slider: up to the number of slices itself.
    m_Sliders[0]->bounds(0, slices);
    m_Sliders[0]->value(viewer->GetNumSlices());
  }
  viewer->Show();
  viewer->Update();
  Fl::check();
  viewer->redraw();
  Fl::check();
}
