// Seeded and whole-volume tractography and the region selections of the DTI controller, and how a
// new fibre bundle joins the workspace and the 3-D view.
#include "gui/TensorConsole.h"

#include "tractography/SeededTractography.h"
#include "tractography/StreamlineTracer.h"
#include "tractography/WholeVolumeTractography.h"
#include "view3d/Viewer3D.h"
#include "widgets/OperationGuard.h"

#include <FL/Fl.H>
#include <vtkActor.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <iostream>
#include <string>

// ---------------------------------------------------------------- selections and parameters

DataTensorElementType *
TensorConsole::SelectedTensorElement() const
{
  if (!m_TensorDataBrowser || !m_VectorTensorData)
    return nullptr;
  const int line = m_TensorDataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > m_VectorTensorData->size())
    return nullptr;
  DataTensorElementType & element = (*m_VectorTensorData)[static_cast<std::size_t>(line - 1)];
  return element.image ? &element : nullptr;
}

DataTensorElementType &
TensorConsole::RequireSelectedTensor() const
{
  DataTensorElementType * element = SelectedTensorElement();
  if (!element)
    kelvix::ThrowTractographyError("No tensor volume selected: select one in the tensor data list");
  return *element;
}

void
TensorConsole::RequireTensorVolume()
{
  RequireSelectedTensor();
}

DataModelElementType *
TensorConsole::SelectedModelElement() const
{
  if (!m_ModelDataBrowser || !m_VectorModelData)
    return nullptr;
  const int line = m_ModelDataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > m_VectorModelData->size())
    return nullptr;
  return &(*m_VectorModelData)[static_cast<std::size_t>(line - 1)];
}

kelvix::TractographyParameters
TensorConsole::PanelTractographyParameters() const
{
  kelvix::TractographyParameters parameters;
  parameters.StepLength = static_cast<float>(m_StepLength->value());
  parameters.FaThreshold = static_cast<float>(m_FaThreshold->value());
  // The slider is in degrees, and so is the tracker's threshold at every call.
  parameters.CurvatureThreshold = static_cast<float>(m_CurvThreshold->value());
  return parameters;
}

// ---------------------------------------------------------------- publishing

void
TensorConsole::GetColorFromSeed(unsigned int label)
{
  double rgb[3];
  if (!kelvix::GetColorFromSeed(label, rgb))
    return; // the bundle keeps the colour the sliders hold
  m_FiberR->value(rgb[0]);
  m_FiberG->value(rgb[1]);
  m_FiberB->value(rgb[2]);
}

vtkActor *
TensorConsole::AppendBundleModel(vtkPolyData * bundle, const std::string & name)
{
  if (!m_VectorModelData)
    kelvix::ThrowTractographyError("No model list to receive the fibre bundle");
  auto                 actor = vtkSmartPointer<vtkActor>::New();
  DataModelElementType element;
  element.id = static_cast<int>(m_VectorModelData->size());
  element.objectIndex = m_ObjectIndex ? static_cast<int>((*m_ObjectIndex)++) : 0;
  element.name = name;
  element.kind = MODEL_FIBERS;
  element.polyData = bundle;
  element.actor = actor;
  m_VectorModelData->push_back(element);
  return actor; // the element's copy in the list holds it
}

void
TensorConsole::PublishBundle(vtkPolyData *       bundle,
                             const std::string & tensorName,
                             bool                colorFromSeed,
                             unsigned int        colorLabel)
{
  if (!m_VectorModelData)
    kelvix::ThrowTractographyError("No model list to receive the fibre bundle");
  vtkActor * actor =
    AppendBundleModel(bundle, kelvix::StreamlineName(static_cast<int>(m_VectorModelData->size()), tensorName));

  if (colorFromSeed)
    GetColorFromSeed(colorLabel);
  if (m_ImageViewer3D)
  {
    double rgb[3] = { m_FiberR->value(), m_FiberG->value(), m_FiberB->value() };
    m_ImageViewer3D->renderTracts(bundle, actor, rgb, m_FiberRadius->value());
    // A new bundle shows the colour of its seed region; its point values are shown once the user
    // picks a colour mode ("Set fiber color" or the fibre panels' buttons).
    Viewer3D::ShowPointValues(actor, false);
  }
  ShowNewModels();
}

void
TensorConsole::ShowNewModels()
{
  newModelsToDraw = true;
  // Drawn once the operation ends: a road that adds 31 bundles would otherwise draw the growing
  // scene 31 times.
  kelvix::WhenOperationEnds(this, [this] { DrawNewModels(); });
}

void
TensorConsole::DrawNewModels()
{
  if (!newModelsToDraw)
    return;
  newModelsToDraw = false;
  if (m_ImageViewer3D)
    m_ImageViewer3D->Update();
  Fl::check();
}

// ---------------------------------------------------------------- seeded tractography

void
TensorConsole::RungeKuttaTractography()
{
  DataTensorElementType & tensor = RequireSelectedTensor();
  std::cout << "Tensor: dataId " << (m_TensorDataBrowser->value() - 1) << std::endl;
  // Counted references for the run: the workspace may drop the element meanwhile.
  const TensorImageType::Pointer  tensors = tensor.image;
  const std::string               name = tensor.name;
  const OverlayImageType::Pointer overlay = m_ImageOverlay;

  const kelvix::TractographyParameters parameters = PanelTractographyParameters();
  // Refused before the fibre-visit image may be rebuilt for this volume.
  kelvix::CheckTensorsAndOverlay(tensors, overlay);
  kelvix::CheckTractographyParameters(tensors, parameters);
  kelvix::EnsureFiberVisitImage(fiberVisitImage, tensors);
  // The voxels of the new bundle are marked with its model number + 1.
  const auto mark = static_cast<unsigned char>((m_VectorModelData ? m_VectorModelData->size() : 0) + 1);
  kelvix::SeededTractographyResult result =
    kelvix::RungeKuttaTractography(tensors, overlay, parameters, m_FiberColorType, fiberVisitImage, mark);
  seedPoints = std::move(result.Seeds);
  PublishBundle(result.Bundle, name, true, result.ColorLabel);
}

// ---------------------------------------------------------------- whole-volume run and selections

void
TensorConsole::BruteForceTractography()
{
  DataTensorElementType & tensor = RequireSelectedTensor();
  // The previous result stays until the new one is complete.
  tractography = kelvix::WholeVolumeTractography::Compute(tensor.image, PanelTractographyParameters());
}

namespace
{
const kelvix::WholeVolumeTractography &
RequireWholeVolume(const std::shared_ptr<const kelvix::WholeVolumeTractography> & result)
{
  if (!result)
    kelvix::ThrowTractographyError("No whole-volume tractography to select from: press \"Brute force\" first");
  return *result;
}
} // namespace

void
TensorConsole::SelectFiberTracts(int label)
{
  DataTensorElementType &                 tensor = RequireSelectedTensor();
  const TensorImageType::Pointer          tensors = tensor.image;
  const std::string                       name = tensor.name;
  const OverlayImageType::Pointer         overlay = m_ImageOverlay;
  const auto                              result = tractography; // kept for the selection
  const kelvix::WholeVolumeTractography & whole = RequireWholeVolume(result);

  // Checked before the visit image may be rebuilt for this volume.
  kelvix::CheckTensorsAndOverlay(tensors, overlay);
  if (!whole.BelongsTo(tensors))
    kelvix::ThrowTractographyError(
      "The whole-volume tractography was computed on another tensor volume: press \"Brute force\" on this one first");
  kelvix::EnsureFiberVisitImage(fiberVisitImage, tensors);
  kelvix::FiberSelection selection =
    kelvix::SelectFiberTracts(whole, tensors, overlay, label, m_FiberColorType, fiberVisitImage);
  PublishBundle(selection.Bundle, name, selection.HasColorLabel, selection.ColorLabel);
  // After the bundle: a file that cannot be written is reported, the selection stays.
  kelvix::WriteFiberLengthFile(label, selection.MeanLength);
}

void
TensorConsole::SelectFiberTractsConnection(int roi1, int roi2, std::vector<int> excluded)
{
  DataTensorElementType &         tensor = RequireSelectedTensor();
  const TensorImageType::Pointer  tensors = tensor.image;
  const std::string               name = tensor.name;
  const OverlayImageType::Pointer overlay = m_ImageOverlay;
  const auto                      result = tractography;
  kelvix::FiberSelection          selection = kelvix::SelectFiberTractsConnection(
    RequireWholeVolume(result), tensors, overlay, roi1, roi2, excluded, m_FiberColorType);
  if (selection.NumberOfFibers == 0)
  {
    std::string message = "No fibre joins region " + std::to_string(roi1) + " and region " + std::to_string(roi2) +
                          " without crossing an excluded region";
    for (int e : excluded)
      if (e == roi1 || e == roi2)
      {
        message += " (the NOT region " + std::to_string(e) + " is one of the two)";
        break;
      }
    kelvix::ThrowTractographyError(message + ": no bundle added");
  }
  // The bundle takes the colour the sliders hold.
  PublishBundle(selection.Bundle, name, false, 0);
  std::cout << "Fiber tracts connection done " << std::endl;
}

void
TensorConsole::RungeKuttaTractographyWithConnection()
{
  DataTensorElementType &         tensor = RequireSelectedTensor();
  const TensorImageType::Pointer  tensors = tensor.image;
  const OverlayImageType::Pointer seeds = m_ImageOverlay;
  // The previous run stays until the new one is complete.
  tractography = kelvix::WholeVolumeTractography::ComputeWithConnection(tensors, seeds, PanelTractographyParameters());
}
