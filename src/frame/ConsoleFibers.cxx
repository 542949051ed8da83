// The fibre panels of the configuration area: bundle editing and measures through the DTI
// controller, the colour modes, and the colour, light and scalar range of the selected model.
#include "frame/BralokToolConsole.h"

#include "gui/TensorConsole.h"
#include "view3d/Viewer3D.h"
#include "widgets/OperationGuard.h"

#include <vtkActor.h>

#include <stdexcept>

namespace
{
// Shared alert text for the routines that accept any selected model (cutting, colour and scalar
// range) rather than fibre bundles only.
const char * const NoModelSelected = "No model selected: select one in the model data list";

// A slider's slice number, truncated toward zero.
int
SliceOf(const Fl_Valuator * slider)
{
  // The cast drops the fraction, so a slider standing at 12.7 yields slice 12.
  return static_cast<int>(slider->value());
}
} // namespace

// Throws std::runtime_error instead of returning null; every caller invokes it inside a
// kelvix::RunOperation lambda, so the throw leaves the lambda before any TensorConsole call.
DataModelElementType &
BralokToolConsole::RequireSelectedFiberBundle()
{
  DataModelElementType * model = SelectedModel();
  if (!model)
    throw std::runtime_error("No fibre bundle selected: select one in the model data list");
  // Rejects both models of another kind and fibre entries without poly data, so callers pass
  // polyData on without checking it again.
  if (model->kind != MODEL_FIBERS || !model->polyData)
    throw std::runtime_error("The selected model \"" + model->name + "\" is not a fibre bundle");
  return *model;
}

void
BralokToolConsole::OnOrderFibers(int axis)
{
  kelvix::RunOperation([&] {
    DataModelElementType & bundle = RequireSelectedFiberBundle();
    // Axis 2 orders against the axial slider with OrderFibersCoronal; every other axis value takes
    // the sagittal slider and OrderFibersCoronal2.
    if (axis == 2)
      m_TensorConsole->OrderFibersCoronal(bundle.polyData, SliceOf(sliceAxial3D));
    else
      m_TensorConsole->OrderFibersCoronal2(bundle.polyData, SliceOf(sliceSagital3D));
  });
  // The 3D view is redrawn once RunOperation returns, whatever the lambda did.
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnSaveFiberProfile()
{
  // Fills the FA texts and writes "Profile.txt"; the view does not change.
  kelvix::RunOperation([&] { m_TensorConsole->ComputeFibersFA(RequireSelectedFiberBundle().polyData, true, false); });
}

void
BralokToolConsole::OnRetainNearbyFibers(double factor, int label)
{
  kelvix::RunOperation([&] {
    // The factor is narrowed to float for the tensor console; the label is passed through
    // unchanged.
    m_TensorConsole->RetainNearbyFibers(RequireSelectedFiberBundle().polyData, static_cast<float>(factor), label);
  });
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnResizeLargeFibers(double factor)
{
  kelvix::RunOperation(
    [&] { m_TensorConsole->ResizeLargeFibers(RequireSelectedFiberBundle().polyData, static_cast<float>(factor)); });
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnRemoveLargeFibers(double factor)
{
  kelvix::RunOperation(
    [&] { m_TensorConsole->RemoveLargeFibers(RequireSelectedFiberBundle().polyData, static_cast<float>(factor)); });
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnFibersExtension()
{
  kelvix::RunOperation([&] {
    // The axial slider's slice number is the reference for the extension measure.
    m_TensorConsole->ComputeFibersExtension(RequireSelectedFiberBundle().polyData, SliceOf(sliceAxial3D), false);
  });
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnSagitalDistance()
{
  kelvix::RunOperation([&] {
    // The sagittal slider's slice number is the reference for the distance measure.
    m_TensorConsole->ComputeSagitalDistance(RequireSelectedFiberBundle().polyData, SliceOf(sliceSagital3D), false);
  });
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnCutFibers(int axis, int side)
{
  kelvix::RunOperation([&] {
    // Unlike the bundle routines, any model kind with poly data is accepted here, surfaces
    // included; its kind is handed to CutFibers.
    DataModelElementType * model = SelectedModel();
    if (!model)
      throw std::runtime_error(NoModelSelected);
    if (!model->polyData)
      throw std::runtime_error("The selected model \"" + model->name + "\" has no surface or fibres to cut");
    // The range check comes before Slider3D(axis), so that call only ever sees 0, 1 or 2; other
    // axes end silently after the model checks.
    if (axis < 0 || axis > 2)
      return;
    m_TensorConsole->CutFibers(model->polyData, axis, SliceOf(Slider3D(axis)), side, model->kind);
  });
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnFiberColorMode(int mode)
{
  // The colour mode goes to the tensor console without looking at the model selection.
  kelvix::RunOperation([&] { m_TensorConsole->SetFibersColor(mode); });
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnModelColor(double r, double g, double b)
{
  DataModelElementType * model = SelectedModel();
  if (!model)
  {
    kelvix::ShowAlert(NoModelSelected);
    return;
  }
  // The colour is set on the selected model's actor only.
  m_Viewer3D->ChangeColor(model->actor, r, g, b);
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnModelLook(int look, double value)
{
  DataModelElementType * model = SelectedModel();
  // Without a selection this returns silently, whereas the colour and scalar range routines alert.
  if (!model)
    return;
  vtkActor *  actor = model->actor;
  const float v = static_cast<float>(value);
  switch (look)
  {
    case LookOpacity:
      m_Viewer3D->ChangeOpacity(actor, v);
      break;
    case LookDiffuse:
      m_Viewer3D->ChangeDiffuse(actor, v);
      break;
    case LookSpecular:
      m_Viewer3D->ChangeSpecular(actor, v);
      break;
    case LookAmbient:
      m_Viewer3D->ChangeAmbient(actor, v);
      break;
    case LookSpecularPower:
      m_Viewer3D->ChangeSpecularPower(actor, v);
      break;
    default:
      // An unknown look returns before Update, so nothing is redrawn.
      return;
  }
  m_Viewer3D->Update();
}

void
BralokToolConsole::OnFiberScalarRange()
{
  DataModelElementType * model = SelectedModel();
  if (!model)
  {
    kelvix::ShowAlert(NoModelSelected);
    return;
  }
  // Minimum and maximum go to the viewer as typed; their order is not checked here.
  m_Viewer3D->SetScalarRange(model->actor, m_FiberRangeMin->value(), m_FiberRangeMax->value());
  m_Viewer3D->Update();
}
