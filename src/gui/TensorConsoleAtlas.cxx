// The automatic tracts of the atlas ("Load ROI", "Normalize", "Do Tract", "Do Connect", "Auto
// Select"), the "ROIs Measures" table and the back-trace paths of the DTI controller. The work is in
// the tractography core; here the panels are read and the results published and shown.
#include "gui/TensorConsole.h"

#include "sliceview/fltkMyImageViewer.h"
#include "tractography/AtlasTracts.h"
#include "tractography/BackTraceRoad.h"
#include "tractography/TractRegionEvaluation.h"
#include "tractography/WholeVolumeTractography.h"
#include "view3d/Viewer3D.h"
#include "widgets/OperationGuard.h"
#include "widgets/ProgressBar.h"
#include "widgets/ProgressDisplay.h"

#include <FL/Fl.H>
#include <vtkActor.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace
{
const char * const BackTraceBundleName = "New streamline";
} // namespace

// ---------------------------------------------------------------- shared pieces

kelvix::AtlasTracts &
TensorConsole::Atlas()
{
  if (!atlasTracts)
    atlasTracts = std::make_shared<kelvix::AtlasTracts>();
  return *atlasTracts;
}

kelvix::tractography::BackTraceRoad &
TensorConsole::BackTrace()
{
  if (!backTrace)
    backTrace = std::make_shared<kelvix::tractography::BackTraceRoad>();
  return *backTrace;
}

kelvix::AutoTractOptions
TensorConsole::PanelAutoTractOptions() const
{
  kelvix::AutoTractOptions options;
  options.Tracking = PanelTractographyParameters();
  options.ColorType = m_FiberColorType;
  if (m_ProgressBar || m_ProgressCounter)
    options.Progress = [bar = m_ProgressBar, counter = m_ProgressCounter](float share) {
      kelvix::ProgressDisplay(bar, counter).Show(100.0f * share);
    };
  return options; // files go to the working folder
}

void
TensorConsole::ShowAtlasLabels()
{
  OverlayImageType * labels = Atlas().GetROIImage();
  GreyViewerType *   viewer = ActiveGreyViewer();
  if (!labels || !viewer)
    return;
  // A viewer showing a volume of another size keeps its overlay (it says so on standard output).
  viewer->SetInputOverlay(labels);
  viewer->Update();
}

void
TensorConsole::UseAtlasLabelsAsOverlay()
{
  atlasOverlay = Atlas().GetROIImage();
  if (!atlasOverlay)
    return;
  m_ImageOverlay = atlasOverlay.GetPointer();
  ShowAtlasLabels();
}

void
TensorConsole::AlertAtlasError(const kelvix::AtlasTractsError & error)
{
  kelvix::ShowAlert(error.GetDescription());
  if (!error.GetStepMessage().empty())
    kelvix::ShowAlert(error.GetStepMessage());
}

void
TensorConsole::PublishAutoTracts(const kelvix::AutoTractsResult & result, const std::string & tensorName)
{
  if (result.Tracked)
    bruteForceDone = true;
  for (const kelvix::AutoTractBundle & tract : result.Bundles)
    PublishBundle(tract.Selection.Bundle, tensorName, tract.Selection.HasColorLabel, tract.Selection.ColorLabel);
  // The tracts that could be built are all there before the user hears of those that could not.
  if (!result.Problems.empty())
    DrawNewModels();
  for (const kelvix::AutoTractProblem & problem : result.Problems)
  {
    std::string name = kelvix::GetFiberName(static_cast<unsigned int>(problem.Label));
    while (!name.empty() && name.back() == ' ')
      name.pop_back();
    kelvix::ShowAlert("Tract " + std::to_string(problem.Label) + (name.empty() ? "" : " (" + name + ")") + ": " +
                      problem.Message);
  }
}

// ---------------------------------------------------------------- atlas labels

void
TensorConsole::LoadROIS()
{
  // The chooser offers the name of a MetaImage header to complete.
  m_FileName = fileChooser("Header Filename", "*", ".mhd");
  if (m_FileName.empty())
    return;
  // Labels loaded with no tensor volume selected belong to the first volume of their size that an
  // automatic operation runs on.
  DataTensorElementType * tensor = SelectedTensorElement();
  Atlas().LoadROIs(m_FileName, tensor ? tensor->image.GetPointer() : nullptr);
  UseAtlasLabelsAsOverlay();
  seedsRegistered = true;
}

void
TensorConsole::RegisterSeedsToData()
{
  DataTensorElementType &        tensor = RequireSelectedTensor();
  const TensorImageType::Pointer subject = tensor.image;
  Atlas().RegisterSeedsToData(subject);
  seedsRegistered = true;
  ShowAtlasLabels();
}

void
TensorConsole::CreateAutomaticFiberTract(std::vector<unsigned int> tracts)
{
  DataTensorElementType &        tensor = RequireSelectedTensor();
  const TensorImageType::Pointer subject = tensor.image;
  const std::string              name = tensor.name;
  kelvix::AutoTractsResult       result;
  try
  {
    result = Atlas().CreateAutomaticFiberTract(subject, tracts, PanelAutoTractOptions(), tractography, fiberVisitImage);
  }
  catch (const kelvix::AtlasTractsError & e)
  {
    AlertAtlasError(e);
    return;
  }
  seedsRegistered = true;
  UseAtlasLabelsAsOverlay();
  PublishAutoTracts(result, name);
}

void
TensorConsole::CreateAutomaticFiberTractQuendal(std::vector<unsigned int> /*tracts*/)
{
  DataTensorElementType &        tensor = RequireSelectedTensor();
  const TensorImageType::Pointer subject = tensor.image;
  const std::string              name = tensor.name;
  kelvix::AutoTractsResult       result;
  try
  {
    result = Atlas().CreateAutomaticFiberTractQuendal(subject, PanelAutoTractOptions(), tractography, fiberVisitImage);
  }
  catch (const kelvix::AtlasTractsError & e)
  {
    // Only writing "ROIs_deform.mhd" fails without a step message: the labels and the run are ready
    // then, and the overlay takes the labels as it does before the file is written.
    if (e.GetStepMessage().empty() && Atlas().HasROIsFor(subject))
    {
      seedsRegistered = true;
      UseAtlasLabelsAsOverlay();
    }
    AlertAtlasError(e);
    return;
  }
  seedsRegistered = true;
  UseAtlasLabelsAsOverlay();
  PublishAutoTracts(result, name);
}

void
TensorConsole::SelectAutoFiberTracts(int tract)
{
  DataTensorElementType &         tensor = RequireSelectedTensor();
  const TensorImageType::Pointer  subject = tensor.image;
  const std::string               name = tensor.name;
  const OverlayImageType::Pointer overlay = m_ImageOverlay;
  kelvix::AutoTractsResult        result;
  try
  {
    result =
      kelvix::SelectAutoFiberTracts(subject, overlay, tract, PanelAutoTractOptions(), tractography, fiberVisitImage);
  }
  catch (const kelvix::AtlasTractsError & e)
  {
    AlertAtlasError(e);
    return;
  }
  PublishAutoTracts(result, name);
}

// ---------------------------------------------------------------- region measures

void
TensorConsole::EvaluateTractRegion(std::vector<unsigned int> tracts, std::vector<unsigned int> measures, bool coherence)
{
  DataTensorElementType &         tensor = RequireSelectedTensor();
  const TensorImageType::Pointer  tensors = tensor.image;
  const OverlayImageType::Pointer overlay = m_ImageOverlay;
  const std::string text = kelvix::EvaluateTractRegion(tensors, overlay, fiberVisitImage, tracts, measures, coherence);
  EnsureMeasureBuffers();
  m_ROIsBuffer->text(text.c_str());
}

void
TensorConsole::CorrelateTractRegion(std::vector<unsigned int> tracts, unsigned int /*unused*/)
{
  DataTensorElementType &         tensor = RequireSelectedTensor();
  const TensorImageType::Pointer  subject = tensor.image;
  const OverlayImageType::Pointer visit = fiberVisitImage;
  Atlas().CorrelateTractRegion(subject, visit, tracts);
}

void
TensorConsole::ComputeAngleCoherenceTractRegion(std::vector<unsigned int> tracts, unsigned int /*unused*/)
{
  DataTensorElementType &         tensor = RequireSelectedTensor();
  const TensorImageType::Pointer  tensors = tensor.image;
  const OverlayImageType::Pointer visit = fiberVisitImage;
  // Every mean is computed before the file is replaced: a failure leaves the older file whole.
  const std::vector<float> means = kelvix::ComputeAngleCoherenceTractRegion(tensors, visit, tracts);
  kelvix::WriteAngleCoherenceFile(kelvix::AngleCoherenceFileName, tracts, means);
}

// ---------------------------------------------------------------- back-trace paths

ScalarImageType *
TensorConsole::SelectedScalarVolume() const
{
  if (!m_DataBrowser || !m_VectorData)
    return nullptr;
  const int line = m_DataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > m_VectorData->size())
    return nullptr;
  return (*m_VectorData)[static_cast<std::size_t>(line - 1)].image;
}

void
TensorConsole::PublishStreamline(vtkPolyData * bundle, const double rgb[3])
{
  vtkActor * actor = AppendBundleModel(bundle, BackTraceBundleName);
  if (m_ImageViewer3D)
  {
    double colour[3] = { rgb[0], rgb[1], rgb[2] };
    m_ImageViewer3D->renderTracts(bundle, actor, colour, m_FiberRadius->value());
  }
  ShowNewModels();
}

void
TensorConsole::geodesicPath3D()
{
  kelvix::tractography::BackTraceParameters parameters;
  parameters.H = static_cast<float>(m_BackTraceH->value());
  parameters.Sigma = static_cast<float>(m_BackTraceSigma->value());
  parameters.Method = static_cast<int>(m_BackTraceMethod->value());
  parameters.IntermediatePoint = static_cast<int>(m_BackTraceMethod2->value());
  // Counted references for the run: the workspace may drop its elements meanwhile.
  const ScalarImageType::Pointer  map = SelectedScalarVolume();
  const OverlayImageType::Pointer overlay = m_ImageOverlay;
  BackTrace().Trace(map, overlay, parameters);
}

void
TensorConsole::CreateStreamLineFloat()
{
  const double rgb[3] = { m_FiberR->value(), m_FiberG->value(), m_FiberB->value() };
  PublishStreamline(BackTrace().StreamlinesFromPoints(), rgb);
}

void
TensorConsole::CreateStreamLine()
{
  const double magenta[3] = { 1, 0, 1 };
  PublishStreamline(BackTrace().SplineStreamlines(), magenta);
}

void
TensorConsole::CreateStreamLineStraight()
{
  const double blue[3] = { 0, 0, 1 };
  PublishStreamline(BackTrace().StraightStreamlines(), blue);
}

void
TensorConsole::CreateStreamLineNew()
{
  kelvix::tractography::GradientStreamlineParameters parameters;
  parameters.propagation = m_PropagationTime->value();
  parameters.integrationStep = m_IntegrationStep->value();
  const ScalarImageType::Pointer            volume = SelectedScalarVolume();
  const OverlayImageType::Pointer           overlay = m_ImageOverlay;
  kelvix::tractography::GradientStreamlines streamlines = BackTrace().TraceGradient(volume, overlay, parameters);
  // The model holds the seeds; the streamlines live in the actor's tubes.
  vtkActor * actor = AppendBundleModel(streamlines.seeds, BackTraceBundleName);
  if (m_ImageViewer3D)
    m_ImageViewer3D->renderTractsNew(streamlines.tracer, actor);
  ShowNewModels();
}
