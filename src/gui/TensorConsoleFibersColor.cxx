// The colour modes of the selected model: per-point values from the tensor volume or the bundle's
// geometry shown through the actor's mapper, or one fixed actor colour.
#include "gui/TensorConsole.h"

#include "tractography/FiberColoring.h"
#include "view3d/Viewer3D.h"

#include <FL/Fl.H>
#include <vtkActor.h>
#include <vtkFloatArray.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>

void
TensorConsole::SetFibersColor(int mode)
{
  DataModelElementType * model = SelectedModelElement();
  if (!model)
    kelvix::ThrowTractographyError("No model selected: select a fibre bundle in the model data list");
  // Glyph sets keep their own colouring; unknown modes change nothing.
  if (model->kind == MODEL_GLYPHS || !kelvix::IsFiberColorMode(mode))
    return;
  vtkActor * actor = model->actor;

  double rgb[3];
  if (kelvix::GetFixedFiberColor(mode, rgb))
  {
    Viewer3D::ShowPointValues(actor, false);
    if (actor)
      actor->GetProperty()->SetColor(rgb);
    return;
  }
  if (mode == kelvix::ColorModeRGB)
  {
    // The values the bundle already carries, in the range the mapper already has.
    Viewer3D::ShowPointValues(actor, true);
    return;
  }

  DataTensorElementType *        tensor = SelectedTensorElement();
  const TensorImageType::Pointer tensors = tensor ? tensor->image : nullptr;
  const kelvix::FiberScalars     scalars = kelvix::ComputeFiberScalars(mode, model->polyData, tensors);
  if (!scalars.Scalars)
    return; // "Size" and "Distance" need a bundle whose points carry values (not an edited one)
  kelvix::InstallFiberScalars(model->polyData, scalars);
  Viewer3D::ShowPointValues(actor, true);
  if (vtkMapper * mapper = actor ? actor->GetMapper() : nullptr)
    mapper->SetScalarRange(scalars.MapperRange[0], scalars.MapperRange[1]);
  if (scalars.SetsSliders)
  {
    Fl_Value_Slider * const sliders[2] = { m_MinScalarRange, m_MaxScalarRange };
    const double            values[2] = { scalars.SliderLow, scalars.SliderHigh };
    for (int i = 0; i < 2; ++i)
    {
      if (!sliders[i])
        continue;
      sliders[i]->bounds(scalars.SliderMinimum, scalars.SliderMaximum);
      sliders[i]->step(scalars.SliderStep);
      sliders[i]->value(values[i]);
      sliders[i]->redraw();
    }
  }
  if (mode != kelvix::ColorModeSize && mode != kelvix::ColorModeCurvature)
    Fl::check();
}
