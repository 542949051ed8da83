// Bundle editing in place: each edit builds a new bundle that the model's own poly data takes over,
// so the model element, its actor and its mapper keep their objects and the 3-D view shows the edit
// at its next redraw.
#include "gui/TensorConsole.h"

#include "sliceview/fltkMyImageViewer.h"
#include "tractography/FiberEditing.h"
#include "view3d/Viewer3D.h"

#include <FL/Fl.H>
#include <vtkActor.h>
#include <vtkImagePlaneWidget.h>
#include <vtkPolyData.h>

void
TensorConsole::CutFibers(vtkPolyData * bundle, int axis, int slice, int side, int kind)
{
  if (kind == MODEL_FIBERS)
  {
    const TensorImageType::Pointer tensors = RequireSelectedTensor().image;
    const auto edited = kelvix::CutFibers(bundle, kelvix::VolumeGeometry::Of(tensors.GetPointer()), axis, slice, side);
    kelvix::TakeOverBundle(bundle, edited);
    return;
  }
  // Any other model: the part on the side the 3-D view's slice plane of the axis faces.
  if (axis < 0 || axis > 2)
    kelvix::ThrowTractographyError("The cut axis must be 0 (x), 1 (y) or 2 (z)");
  if (!m_ImageViewer3D)
    return;
  vtkImagePlaneWidget * const planes[3] = { m_ImageViewer3D->m_SliceWidgetX,
                                            m_ImageViewer3D->m_SliceWidgetY,
                                            m_ImageViewer3D->m_SliceWidgetZ };
  double                      origin[3], normal[3];
  planes[axis]->GetOrigin(origin);
  planes[axis]->GetNormal(normal);
  const auto clipped = kelvix::ClipSurface(bundle, origin, normal);
  kelvix::TakeOverBundle(bundle, clipped);
}

void
TensorConsole::RemoveLargeFibers(vtkPolyData * bundle, float factor)
{
  kelvix::TakeOverBundle(bundle, kelvix::RemoveLargeFibers(bundle, factor));
}

void
TensorConsole::ResizeLargeFibers(vtkPolyData * bundle, float factor)
{
  kelvix::TakeOverBundle(bundle, kelvix::ResizeLargeFibers(bundle, factor));
}

void
TensorConsole::RetainNearbyFibers(vtkPolyData * bundle, float factor, int label)
{
  // The overlay is read through its own geometry: no tensor volume is needed.
  kelvix::TakeOverBundle(bundle, kelvix::RetainNearbyFibers(bundle, factor, m_ImageOverlay, label));
}

namespace
{
// Ordered fibres carry their input index as scalars; the mapper shows them over [0, number kept].
void
TakeOverOrdered(vtkPolyData *                 bundle,
                const kelvix::OrderedFibers & ordered,
                DataModelElementType *        model,
                Viewer3D *                    view)
{
  if (ordered.NumberOfFibers > 0)
  {
    if (!model)
      return; // as the panels always did: without a selected model nothing changes
    if (view)
      view->SetScalarRange(model->actor, 0, ordered.NumberOfFibers);
  }
  kelvix::TakeOverBundle(bundle, ordered.Bundle);
}
} // namespace

void
TensorConsole::OrderFibersCoronal(vtkPolyData * bundle, int slice)
{
  const TensorImageType::Pointer tensors = RequireSelectedTensor().image;
  const auto ordered = kelvix::OrderFibersCoronal(bundle, kelvix::VolumeGeometry::Of(tensors.GetPointer()), slice);
  TakeOverOrdered(bundle, ordered, SelectedModelElement(), m_ImageViewer3D);
}

void
TensorConsole::OrderFibersCoronal2(vtkPolyData * bundle, int slice)
{
  const TensorImageType::Pointer tensors = RequireSelectedTensor().image;
  const auto ordered = kelvix::OrderFibersCoronal2(bundle, kelvix::VolumeGeometry::Of(tensors.GetPointer()), slice);
  TakeOverOrdered(bundle, ordered, SelectedModelElement(), m_ImageViewer3D);
}

void
TensorConsole::ProjectROIsFromFibers(vtkPolyData * bundle)
{
  // The label is the model's line in the model browser (low 8 bits).
  const int line = m_ModelDataBrowser ? m_ModelDataBrowser->value() : 0;
  kelvix::ProjectROIsFromFibers(bundle, m_ImageOverlay, static_cast<unsigned char>(line & 0xFF));
  Fl::check();
  if (m_ImageViewers && m_ImageViewers[0])
    m_ImageViewers[0]->Update();
  Fl::check();
}
