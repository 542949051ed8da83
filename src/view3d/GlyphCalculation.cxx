/*
 * Builds tensor glyphs from a tensor volume and lets a plane widget choose where they are sampled.
 * CalcInputValues hands the volume to the pipeline. UpdateGlyphs then runs DoCalc, which rebuilds
 * the glyphs and connects them to the viewer's mapper. It follows with PostExecute, which orients,
 * sizes and places the plane and installs one InteractionEvent observer. That observer, a
 * GPlaneWCallback, copies the plane's polygons into the pipeline's probe input and updates the
 * active filter each time the plane moves. The observer is removed while the pipeline is rebuilt
 * and comes back only after the widget is configured again.
 */
#include "view3d/GlyphCalculation.h"

#include "view3d/PlaneWidget.h"
#include "view3d/Viewer3D.h"

#include <vtkActor.h>
#include <vtkAlgorithm.h>
#include <vtkImageData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkRenderWindowInteractor.h>

#include <cstdio>

// Runs on each InteractionEvent of the plane. It ignores callers that are not a PlaneWidget and
// does nothing without a probe input. Otherwise it shows the glyph actor and deep-copies the
// plane's polygons into the probe input.
void
GPlaneWCallback::Execute(vtkObject * caller, unsigned long, void *)
{
  auto * widget = PlaneWidget::SafeDownCast(caller);
  if (widget == nullptr || m_ProbeInput == nullptr)
  {
    return;
  }
  if (m_Actor != nullptr)
  {
    m_Actor->VisibilityOn();
  }
  widget->GetPolyData(m_ProbeInput);
  // The view's glyph mapper reads the filter's output as plain data, not through the pipeline:
  // the glyphs are recomputed here, before the render that shows them.
  if (m_Filter != nullptr)
  {
    m_Filter->Update();
  }
}

// These three setters only store pointers. PostExecute sets them again each time the plane is
// configured, and GlyphCalculation::SetActor forwards a new actor here at once.
void
GPlaneWCallback::SetProbeInput(vtkPolyData * probeInput)
{
  m_ProbeInput = probeInput;
}

void
GPlaneWCallback::SetActor(vtkActor * actor)
{
  m_Actor = actor;
}

void
GPlaneWCallback::SetGlyphFilter(vtkAlgorithm * filter)
{
  m_Filter = filter;
}

// The plane widget and a default actor are made here. The widget is not reassigned anywhere below,
// while SetActor can replace the actor.
GlyphCalculation::GlyphCalculation(int tensorIdentifier, int modelIdentifier)
    : m_PlaneWidget(vtkSmartPointer<PlaneWidget>::New())
    , m_ModelIdentifier(modelIdentifier)
    , m_TensorIdentifier(tensorIdentifier)
    , m_Actor(vtkSmartPointer<vtkActor>::New())
{}

// The observer goes first so that no plane event reaches the callback during teardown. The widget
// is disabled only when it has an interactor, because SetEnabled reports an error without one; the
// interactor is then cleared.
GlyphCalculation::~GlyphCalculation()
{
  RemovePlaneObserver();
  if (m_PlaneWidget->GetInteractor() != nullptr)
  {
    m_PlaneWidget->SetEnabled(0);
    m_PlaneWidget->SetInteractor(nullptr);
  }
}

void
GlyphCalculation::RemovePlaneObserver()
{
  if (m_PlaneObserver != 0)
  {
    m_PlaneWidget->RemoveObserver(m_PlaneObserver);
    m_PlaneObserver = 0;
  }
}

// Works like the destructor, but the interactor stays set, so a later PostExecute can enable the
// same widget again.
void
GlyphCalculation::ReleasePlaneWidget()
{
  RemovePlaneObserver();
  if (m_PlaneWidget->GetInteractor() != nullptr)
  {
    m_PlaneWidget->SetEnabled(0);
  }
}

// Copies the properties; a null pointer leaves the current ones. The change takes effect at the
// next UpdateGlyphs.
void
GlyphCalculation::SetProperty(const GlyphProperties * properties)
{
  if (properties != nullptr)
  {
    m_Properties = *properties;
  }
}

// Points into this object's own copy. Edits made through it also wait for the next UpdateGlyphs.
GlyphProperties *
GlyphCalculation::GetProperty()
{
  return &m_Properties;
}

// Keeps the callback, when one exists, showing the same actor that DoCalc connects.
void
GlyphCalculation::SetActor(vtkActor * actor)
{
  m_Actor = actor;
  if (m_PlaneCallback != nullptr)
  {
    m_PlaneCallback->SetActor(actor);
  }
}

void
GlyphCalculation::SetImageViewer3D(Viewer3D * viewer)
{
  m_Viewer = viewer;
}

// Only hands the volume to the pipeline; glyphs are built at the next UpdateGlyphs.
void
GlyphCalculation::CalcInputValues(TensorImageType * volume)
{
  m_Pipeline.SetTensorVolume(volume);
}

void
GlyphCalculation::DoCalc()
{
  if (!m_Pipeline.HasTensors())
  {
    return;
  }
  // The plane must not write into the probe pipeline while it is being rebuilt; PostExecute
  // installs the one observer again.
  RemovePlaneObserver();
  // The pipeline rebuilds from the current properties and returns the glyph output. The viewer
  // attaches that output to m_Actor with the chosen colour mode.
  vtkPolyData * glyphs = m_Pipeline.Update(m_Properties);
  if (m_Viewer != nullptr && m_Actor != nullptr)
  {
    m_Viewer->ConnectMapperGlyph(glyphs, m_Actor, m_Properties.m_ColorMode);
  }
}

// Configures the probe plane after DoCalc. A negative axis from GlyphPipeline::ProbeAxis means
// there is no probe plane: the observer is dropped, and the widget is disabled if it has an
// interactor.
void
GlyphCalculation::PostExecute()
{
  const int axis = GlyphPipeline::ProbeAxis(m_Properties);
  if (axis < 0)
  {
    RemovePlaneObserver();
    if (m_PlaneWidget->GetInteractor() != nullptr)
    {
      m_PlaneWidget->SetEnabled(0);
    }
    return;
  }
  // One callback is made the first time and then reused. Its targets are renewed on every call,
  // because the pipeline's probe input and active filter are read afresh each time.
  if (m_PlaneCallback == nullptr)
  {
    m_PlaneCallback = vtkSmartPointer<GPlaneWCallback>::New();
  }
  m_PlaneCallback->SetProbeInput(m_Pipeline.GetProbeInput());
  m_PlaneCallback->SetActor(m_Actor);
  m_PlaneCallback->SetGlyphFilter(m_Pipeline.GetActiveFilter());

  int dimensions[3];
  m_Pipeline.GetImageData()->GetDimensions(dimensions);
  // All three flags are written so that only the chosen one is on. PlaceWidget checks Y before Z
  // and falls back to X, so a flag left over from an earlier axis would otherwise win.
  m_PlaneWidget->SetNormalToXAxis(axis == 0);
  m_PlaneWidget->SetNormalToYAxis(axis == 1);
  m_PlaneWidget->SetNormalToZAxis(axis == 2);
  int resolution[2];
  // The resolution is derived from the properties and the image's dimensions.
  GlyphPipeline::PlaneResolution(m_Properties, dimensions, resolution);
  m_PlaneWidget->SetResolution(resolution[0], resolution[1]);

  if (m_Viewer != nullptr)
  {
    // Without a viewer the widget keeps any interactor it already had, and stays disabled if it
    // has none.
    m_PlaneWidget->SetInteractor(m_Viewer->GetInteractor());
    // Before the first mouse event there is no renderer under the cursor: name the pane's.
    m_PlaneWidget->SetDefaultRenderer(m_Viewer->GetDefaultRenderer());
  }
  m_PlaneWidget->SetInputData(m_Pipeline.GetImageData());
  // With the image as input, PlaceWidget uses the image's bounds. The plane spans the volume and
  // sits at its middle on the chosen axis, and those bounds later clamp the plane's centre.
  m_PlaneWidget->PlaceWidget();
  // Outline form. The outline points are written by the PositionHandles call that UpdatePlacement
  // makes below.
  m_PlaneWidget->SetRepresentation(1);
  // Enabling needs an interactor. If neither a poked nor a default renderer exists, the widget
  // stays disabled.
  if (m_PlaneWidget->GetInteractor() != nullptr)
  {
    m_PlaneWidget->SetEnabled(1);
  }
  // One observer per plane, installed before the placement so that the placement itself fills
  // the plane with glyphs (after it, the plane would stay empty until first moved).
  RemovePlaneObserver();
  m_PlaneObserver = m_PlaneWidget->AddObserver(vtkCommand::InteractionEvent, m_PlaneCallback);
  m_PlaneWidget->UpdatePlacement();
}

void
GlyphCalculation::UpdateGlyphs()
{
  if (!m_Pipeline.HasTensors())
  {
    return;
  }
  // DoCalc removes the plane observer and rebuilds the pipeline. PostExecute then points the
  // callback at the new pipeline and installs the observer again.
  DoCalc();
  PostExecute();
}

// Moves the plane's centre to a slice when GlyphPipeline::SliceCenter accepts the axis and slice.
// UpdatePlacement then clamps the centre to the volume and raises InteractionEvent, so the
// callback recomputes the glyphs there. A rejected slice leaves the plane where it is.
void
GlyphCalculation::SetGlyphSlice(int axis, int slice)
{
  if (!m_Pipeline.HasTensors())
  {
    return;
  }
  double center[3];
  m_PlaneWidget->GetCenter(center);
  if (m_Pipeline.SliceCenter(m_Properties, axis, slice, center))
  {
    m_PlaneWidget->SetCenter(center);
    m_PlaneWidget->UpdatePlacement();
  }
}

// Forwards to the pipeline with the current source type. Does nothing before a volume with tensors
// is set.
void
GlyphCalculation::SetFilterValue(int on, int mode, float threshold)
{
  if (!m_Pipeline.HasTensors())
  {
    return;
  }
  m_Pipeline.SetFilterValue(m_Properties.m_SourceType, on, mode, threshold);
}

vtkImageData *
GlyphCalculation::GetImageData()
{
  return m_Pipeline.GetImageData();
}

vtkActor *
GlyphCalculation::GetActor()
{
  return m_Actor;
}

// The pipeline's current output, the same data DoCalc hands to the viewer.
vtkPolyData *
GlyphCalculation::GetPolyData()
{
  return m_Pipeline.GetOutput();
}

// The widget stays owned by this object; callers get a plain pointer.
PlaneWidget *
GlyphCalculation::GetPlaneWidget()
{
  return m_PlaneWidget;
}

// Writes every glyph property, one per line, to standard output.
void
GlyphCalculation::PrintProps()
{
  const GlyphProperties & p = m_Properties;
  std::printf("m_ColorMode:%i\n", p.m_ColorMode);
  std::printf("m_SourceType:%i\n", p.m_SourceType);
  std::printf("m_ScaleFactor:%f\n", p.m_ScaleFactor);
  std::printf("m_GlyphResolution:%i\n", p.m_GlyphResolution);
  std::printf("m_MaxScale:%f\n", p.m_MaxScale);
  std::printf("m_OrientMode:%i\n", p.m_OrientMode);
  std::printf("m_ScaleMode:%i\n", p.m_ScaleMode);
  std::printf("m_ExtractionMode:%i\n", p.m_ExtractionMode);
  std::printf("m_SqThickness:%f\n", p.m_SqThickness);
  std::printf("m_ProbePlaneWidgetX:%i\n", p.m_ProbePlaneWidgetX);
  std::printf("m_ProbePlaneWidgetY:%i\n", p.m_ProbePlaneWidgetY);
  std::printf("m_ProbePlaneWidgetZ:%i\n", p.m_ProbePlaneWidgetZ);
  std::printf("m_SetWidgetResolution:%i\n", p.m_SetWidgetResolution);
  std::printf("m_PlaneWidgetResolution0:%i\n", p.m_PlaneWidgetResolution0);
  std::printf("m_PlaneWidgetResolution1:%i\n", p.m_PlaneWidgetResolution1);
  std::printf("m_PlaneWidgetResolution2:%i\n", p.m_PlaneWidgetResolution2);
  std::printf("m_FilterOnOff:%i\n", p.m_FilterOnOff);
  std::printf("m_FilterDataPointsType:%i\n", p.m_FilterDataPointsType);
  std::printf("m_FilterDataPointsMarginValue:%f\n", p.m_FilterDataPointsMarginValue);
  std::printf("m_AnimateFilterPoints:%i\n", p.m_AnimateFilterPoints);
  std::printf("m_AnimateNumFrames:%i\n", p.m_AnimateNumFrames);
  std::printf("m_elevMode:%i\n", p.m_elevMode);
  std::printf("m_elevOnOff:%i\n", p.m_elevOnOff);
  std::printf("m_elevFactor:%f\n", p.m_elevFactor);
  std::printf("m_sliceGlyphX:%i\n", p.m_sliceGlyphX);
  std::printf("m_sliceGlyphY:%i\n", p.m_sliceGlyphY);
  std::printf("m_sliceGlyphZ:%i\n", p.m_sliceGlyphZ);
}
