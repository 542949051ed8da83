// The DTI controller's glyph operations: a glyph set of the selected tensor volume on a probe plane of
// the 3-D view, restyled, sliced and filtered from the glyph sub-panel, and its frame series.
#include "gui/TensorConsole.h"

#include "glyphs/GlyphProperties.h"
#include "view3d/GlyphCalculation.h"
#include "view3d/Viewer3D.h"

#include <FL/Fl.H>
#include <FL/Fl_Spinner.H>
#include <vtkActor.h>
#include <vtkImageData.h>
#include <vtkPNGWriter.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>
#include <vtkWindowToImageFilter.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

namespace
{
// Casts toward zero, so a slider at 4.9 gives 4 and one at -1.5 gives -1.
int
Truncated(double value)
{
  return static_cast<int>(value);
}
} // namespace

// True only when a glyph calculation exists and the browser's selected line names the model whose
// objectIndex equals that calculation's model identifier; with glyphKind set, that model must also
// be a glyph set.
bool
TensorConsole::CurrentGlyphSetSelected(bool glyphKind) const
{
  if (!glyphCalculation || !m_ModelDataBrowser || !m_VectorModelData)
    return false;
  const int line = m_ModelDataBrowser->value();
  if (line <= 0 || static_cast<std::size_t>(line) > m_VectorModelData->size())
    return false;
  const DataModelElementType & model = (*m_VectorModelData)[static_cast<std::size_t>(line - 1)];
  return model.objectIndex == glyphCalculation->GetModelIdentifier() && (!glyphKind || model.kind == MODEL_GLYPHS);
}

// Copies the glyph sub-panel's widgets into p; integer fields take the slider value cut toward
// zero.
void
TensorConsole::FillGlyphProperties(GlyphProperties & p) const
{
  // The panel's colour code, as SelectGlyphColor stores it, shifted by 3: code 2 gives colour mode
  // 5.
  p.m_ColorMode = m_GlyphColorType + 3;
  p.m_SourceType = m_GlyphShape->value();
  p.m_ScaleFactor = m_GlyphScale->value();
  p.m_GlyphResolution = Truncated(m_GlyphResolution->value());
  // The slider holds an exponent: 0 gives a maximum scale of 1, and 1 gives about 2.718.
  p.m_MaxScale = std::exp(static_cast<float>(m_GlyphMaxScale->value()));
  p.m_OrientMode = m_GlyphOrientMode->value();
  p.m_ScaleMode = m_GlyphScaleMode->value();
  p.m_SqThickness = m_GlyphSqThickness->value();
  p.m_ProbePlaneWidgetX = m_filterPlaneX->value() != 0;
  p.m_ProbePlaneWidgetY = m_filterPlaneY->value() != 0;
  p.m_ProbePlaneWidgetZ = m_filterPlaneZ->value() != 0;
  p.m_SetWidgetResolution = m_GlyphSetWidgetRes->value();
  p.m_PlaneWidgetResolution0 = Truncated(m_GlyphWidgetRes0->value());
  p.m_PlaneWidgetResolution1 = Truncated(m_GlyphWidgetRes1->value());
  p.m_FilterOnOff = m_GlyphFilterOnOff->value() != 0;
  p.m_FilterDataPointsType = m_GlyphFilterType->value();
  p.m_FilterDataPointsMarginValue = 0.1;
  p.m_AnimateFilterPoints = m_GlyphAnimate->value();
  p.m_AnimateNumFrames = Truncated(m_GlyphAnimateFrames->value());
  p.m_elevMode = m_GlyphElevMode->value();
  p.m_elevOnOff = m_GlyphElevOnOff->value();
  p.m_elevFactor = static_cast<float>(m_GlyphElevFactor->value());
  p.m_sliceGlyphX = Truncated(m_GlyphSliceSagital->value());
  p.m_sliceGlyphY = Truncated(m_GlyphSliceCoronal->value());
  p.m_sliceGlyphZ = Truncated(m_GlyphSliceAxial->value());
}

void
TensorConsole::DoGlyphs()
{
  std::string       tensorName;
  int               tensorIdentifier = 0;
  TensorImageType * tensor = SelectedTensor(&tensorName, &tensorIdentifier);
  if (!tensor)
    throw std::runtime_error("No tensor volume selected: select one in the tensor data list");
  if (!m_VectorModelData || !m_ObjectIndex)
    return;

  GlyphProperties properties; // the glyph filters' defaults, then the panel's values
  FillGlyphProperties(properties);

  // The set made before stays in the model list and the scene, but its plane lets go of the mouse and
  // of its glyph pipeline before that pipeline goes with its calculation.
  if (glyphCalculation)
    glyphCalculation->ReleasePlaneWidget();
  auto actor = vtkSmartPointer<vtkActor>::New();
  glyphCalculation = std::make_unique<GlyphCalculation>(tensorIdentifier, static_cast<int>(*m_ObjectIndex));
  glyphCalculation->SetImageViewer3D(m_ImageViewer3D);
  glyphCalculation->SetActor(actor);
  glyphCalculation->SetProperty(&properties);
  glyphCalculation->CalcInputValues(tensor);

  DataModelElementType model;
  // id is the list size before the push, so it is the element's own index; with 3 models and a
  // tensor named "DTI", the name becomes "Glyph_3_DTI".
  model.id = static_cast<int>(m_VectorModelData->size());
  model.objectIndex = static_cast<int>((*m_ObjectIndex)++);
  model.name = "Glyph_" + std::to_string(m_VectorModelData->size()) + "_" + tensorName;
  model.kind = MODEL_GLYPHS;
  model.actor = actor;
  m_VectorModelData->push_back(model);

  // With animation on, each frame runs DoCalc and PostExecute inside WriteGlyphFrames; otherwise
  // they run once here.
  if (properties.m_AnimateFilterPoints)
    WriteGlyphFrames(true);
  else
  {
    glyphCalculation->DoCalc();
    glyphCalculation->PostExecute();
  }
  // Lets FLTK handle pending events before and after the view is reset, so the panel and the 3-D
  // view draw the new set.
  Fl::check();
  if (m_ImageViewer3D)
  {
    m_ImageViewer3D->ResetView();
    m_ImageViewer3D->Update();
  }
  Fl::check();
}

void
TensorConsole::UpdateGlyphs()
{
  if (!CurrentGlyphSetSelected(false))
  {
    // Only the set made last has a glyph pipeline to restyle.
    const int identifier = glyphCalculation ? glyphCalculation->GetModelIdentifier() : -1;
    bool      listed = false;
    // With no calculation the identifier is -1 and the loop does not run, so the message asks for
    // "Do glyphs".
    for (std::size_t i = 0; identifier >= 0 && m_VectorModelData && i < m_VectorModelData->size(); ++i)
      listed = listed || (*m_VectorModelData)[i].objectIndex == identifier;
    throw std::runtime_error(listed ? "The glyph set made last is not selected: select it in the model data list"
                                    : "No glyph set to update: press \"Do glyphs\" first");
  }
  // Starts from the calculation's current properties, so fields the panel does not set keep their
  // values, and then takes the panel's values over them.
  GlyphProperties properties = *glyphCalculation->GetProperty();
  FillGlyphProperties(properties);
  glyphCalculation->SetProperty(&properties);
  if (properties.m_AnimateFilterPoints)
    WriteGlyphFrames(false);
  else
    glyphCalculation->UpdateGlyphs();
  Fl::check();
  if (m_ImageViewer3D)
    m_ImageViewer3D->Update();
  Fl::check();
}

void
TensorConsole::SetGlyphSlice(int axis, int slice)
{
  if (!CurrentGlyphSetSelected(false))
    return;
  vtkImageData * data = glyphCalculation->GetImageData();
  if (!data)
    return;
  int d[3];
  data->GetDimensions(d);
  // Each slice slider runs from 0 to its dimension minus 1 (axial z, coronal y, sagittal x), so a
  // 128×128×60 glyph image gives an axial range of 0 to 59.
  m_GlyphSliceAxial->bounds(0, d[2] - 1);
  m_GlyphSliceCoronal->bounds(0, d[1] - 1);
  m_GlyphSliceSagital->bounds(0, d[0] - 1);
  glyphCalculation->SetGlyphSlice(axis, slice);
  if (m_ImageViewer3D)
    m_ImageViewer3D->Update();
}

void
TensorConsole::SetFilterValue(int on, int mode, float threshold)
{
  if (!CurrentGlyphSetSelected(false))
    return;
  glyphCalculation->SetFilterValue(on, mode, threshold);
  if (m_ImageViewer3D)
    m_ImageViewer3D->Update();
}

void
TensorConsole::DeleteGlyphCalc()
{
  // Only the set made last, and only when it is a glyph set, has a plane widget to let go; the
  // calculation itself stays.
  if (CurrentGlyphSetSelected(true))
    glyphCalculation->ReleasePlaneWidget();
}

void
TensorConsole::WriteGlyphFrames(bool newSet)
{
  std::cout << "Creating a serie of images of the glyphs with different tensor Values" << std::endl;
  auto              writer = vtkSmartPointer<vtkPNGWriter>::New();
  // A cancelled chooser returns an empty name, and nothing is written.
  const std::string base = fileChooser("Image Filename", "*.{png}", "");
  if (base.empty())
    return;
  if (!m_ImageViewer3D || !m_ImageViewer3D->shown() || !m_ImageViewer3D->visible_r())
    throw std::runtime_error("The glyph frames are pictures of the 3-D view: show the 3-D view to write them");
  // A window FLTK has shown may not be mapped yet: until it has drawn once it has no OpenGL context,
  // and reading its pixels would call into a graphics library that was never loaded.
  vtkRenderWindow * view = m_ImageViewer3D->GetRenderWindow();
  // Redraws and handles events every 10 ms for up to 5 seconds until the render window has drawn
  // once.
  const auto        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (view->GetNeverRendered() && std::chrono::steady_clock::now() < deadline)
  {
    m_ImageViewer3D->redraw();
    Fl::wait(0.01);
  }
  if (view->GetNeverRendered())
    throw std::runtime_error("The 3-D view has not drawn yet: wait for it to show the scene, then write the frames");
  // Zero or fewer frames writes nothing; each frame first recomputes or restyles the set,
  // according to newSet.
  const int frames = glyphCalculation->GetProperty()->m_AnimateNumFrames;
  for (int i = 0; i < frames; ++i)
  {
    if (newSet)
    {
      glyphCalculation->DoCalc();
      glyphCalculation->PostExecute();
    }
    else
      glyphCalculation->UpdateGlyphs();
    // The pane renders only in its draw(): draw it now, then read the frame it drew.
    m_ImageViewer3D->redraw();
    // Makes FLTK run the pane's draw now, so the back buffer holds this frame before it is read.
    Fl::flush();
    auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
    grab->SetInput(view);
    // Reads the back buffer that was just drawn, and does not render again, so the picture is the
    // frame the flush produced.
    grab->ReadFrontBufferOff();
    grab->ShouldRerenderOff();
    grab->Update();
    // No extension is added: a base of "g.png" gives the files "g.png_0", "g.png_1" and so on.
    const std::string name = base + "_" + std::to_string(i);
    writer->SetInputConnection(grab->GetOutputPort());
    writer->SetFileName(name.c_str());
    writer->Write();
    // The first failed write throws, and the frames already written stay on disk.
    if (writer->GetErrorCode() != 0)
      throw std::runtime_error("Cannot write the glyph frame " + name);
  }
}
