// VTK headers before the viewers' X11 headers.
#include <vtkCamera.h>

#include "frame/BralokToolConsole.h"

#include "gui/ViewerAccess.h"
#include "workspace/FileNames.h"

#include <FL/Fl.H>

#include <cstring>
#include <iostream>

namespace
{
using SliceViewType = itk::SliceView<float>;

bool SameSize(const SliceViewType& a, const SliceViewType& b)
{
  return a.m_Size[0] == b.m_Size[0] && a.m_Size[1] == b.m_Size[1] && a.m_Size[2] == b.m_Size[2];
}

template <typename TImage>
void SetViewerDirection(SliceViewType& view, const TImage* image)
{
  const auto& d = image->GetDirection();
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j)
      view.m_Direction[i][j] = static_cast<float>(d(i, j));
}

bool IsGreyRow(int row)
{
  return row >= 0 && row < 3;
}

// The last slice index of a view along its slice axis (0 for a view without slices).
unsigned int LastSlice(const SliceViewType& view)
{
  const unsigned int n = kelvix::SliceCount(view);
  return n > 0 ? n - 1 : 0;
}
} // namespace

// ---------------------------------------------------------------- path helpers

void BralokToolConsole::directorio(const char* path, std::string& out)
{
  out = kelvix::DirectoryPart(path ? path : "");
}

void BralokToolConsole::str_nombre(const char* path, std::string& out)
{
  out = kelvix::FileNamePart(path ? path : "");
}

// ---------------------------------------------------------------- distribution into the rows

void BralokToolConsole::InitializeViewerRows()
{
  Limpiaventanas();
  m_ColorViewer->SetInputImage(colorDisplayImage.GetPointer());
  // Only the first row paints and picks with a disc; the others keep the viewer default.
  m_ImageViewer[0]->m_ClickRadius = 2;
}

void BralokToolConsole::Limpiaventanas()
{
  for (int row = 0; row < 3; ++row)
  {
    GreyViewerType* viewer = m_ImageViewer[row];
    viewer->SetImage(displayImage[row]);
    viewer->ViewDetails(false);
    viewer->ChangeActiveClass(1);
    viewer->Update();
  }
}

void BralokToolConsole::OneByOne()
{
  Limpiaventanas();
  m_Viewer3D->DeleteAll();
  Fl::check();
  m_Viewer3D->redraw();
  Fl::check();
  ClearVolumeLists();
}

void BralokToolConsole::Distribuir(ScalarImageType::Pointer image, int row, const char* fileName)
{
  if (!image)
    return; // nothing read: the workspace stays as it is
  OneByOne();

  const std::string name = kelvix::FileNamePart(fileName ? fileName : "");

  const auto& d = image->GetDirection();
  for (unsigned i = 0; i < 3; ++i)
    std::cout << d(i, 0) << " " << d(i, 1) << " " << d(i, 2) << std::endl;
  std::cout << std::endl;

  AppendScalar(image, name);

  const unsigned int target = static_cast<unsigned int>(row) < 3 ? static_cast<unsigned int>(row) : 0;
  GreyViewerType* viewer = m_ImageViewer[target];
  viewer->SetImage(image);
  SetViewerDirection(*viewer, image.GetPointer());
  // The row that received the volume: with the colour row active (3) the volume went to row 0, and
  // there is no fourth grey row to prepare.
  ShowImageSrc(static_cast<int>(target));
}

void BralokToolConsole::ShowImageSrc(int row)
{
  if (!IsGreyRow(row))
    return;
  GreyViewerType* viewer = m_ImageViewer[row];
  viewer->Show();
  viewer->ViewDetails(false);
  viewer->ViewValue(false);
  viewer->SelectSlice(LastSlice(*viewer) / 2);

  const float min = static_cast<float>(viewer->m_DataMin);
  const float max = static_cast<float>(viewer->m_DataMax);
  const float range = max - min;

  sliderIW[row]->bounds(min - 2 * range, min + 2 * range);
  sliderIL[row]->bounds(max - 2 * range, max + 2 * range);
  sliderIW[row]->step(range / 50);
  sliderIL[row]->step(range / 50);
  sliderIW[row]->value(min);
  sliderIL[row]->value(max);
  sliderIWOutput[row]->value(min);
  sliderILOutput[row]->value(max);

  sliderCMin[row]->bounds(min, max);
  sliderCMax[row]->bounds(min, max);
  sliderCMin[row]->step(range / 100);
  sliderCMax[row]->step(range / 100);
  sliderCMin[row]->value(min);
  sliderCMax[row]->value(max);
  sliderCMinOutput[row]->value(min);
  sliderCMaxOutput[row]->value(max);

  sliceNumberSlider[row]->bounds(0, LastSlice(*viewer));
  sliceNumberSlider[row]->value(viewer->GetNumSlices());

  viewer->update();
  m_QuadrantGroup[row]->redraw();
  m_ViewerToolbar[row]->redraw();
  sliderIW[row]->redraw();
  sliderIL[row]->redraw();

  InitializeOverlay(row);

  Fl::check();
  viewer->redraw();
  Fl::check();
}

void BralokToolConsole::InitializeOverlay(int row)
{
  if (!IsGreyRow(row))
    return;
  if (const ScalarImageType* shown = m_ImageViewer[row]->GetInputImage().GetPointer())
  {
    // The same overlay object is kept, since the module controllers hold it by pointer.
    const auto region = shown->GetLargestPossibleRegion();
    imageOverlay->SetRegions(region);
    imageOverlay->Allocate(true);
  }
  SetOverlay(row);
}

void BralokToolConsole::SetOverlay(int row)
{
  if (!IsGreyRow(row))
    return;
  GreyViewerType* viewer = m_ImageViewer[row];
  const ScalarImageType* shown = viewer->GetInputImage().GetPointer();
  if (!shown || imageOverlay->GetLargestPossibleRegion().GetSize() != shown->GetLargestPossibleRegion().GetSize())
    return;
  viewer->SetOverlay(imageOverlay.GetPointer());
  viewer->m_ShowOverlay = true;
  viewer->SetOverlayOpacity(0.8f); // calls the overlay-display callback and updates
  viewer->redraw();
  viewer->Update();
}

void BralokToolConsole::ClearOverlay()
{
  if (imageOverlay->GetBufferedRegion().GetNumberOfPixels() > 0)
  {
    imageOverlay->FillBuffer(0);
    imageOverlay->Modified();
  }
  for (GreyViewerType* viewer : m_ImageViewer)
    viewer->Update();
}

void BralokToolConsole::DistribuirColor(ColorImageType::Pointer image, int /*row*/, const char* /*fileName*/)
{
  if (!image)
    return;
  ++nImagesCargadas;
  m_ColorViewer->SetInputImage(image.GetPointer());
  ShowImageColor(3);
}

void BralokToolConsole::ShowImageColor(int row)
{
  ColorViewerType* viewer = m_ColorViewer;
  viewer->Show();
  viewer->ViewDetails(false);
  viewer->ViewValue(true);
  const bool validRow = row >= 0 && row < 4;
  if (validRow)
  {
    sliceNumberSlider[row]->bounds(0, LastSlice(*viewer));
    sliceNumberSlider[row]->value(viewer->GetNumSlices());
  }
  viewer->Update();
  if (validRow)
  {
    m_QuadrantGroup[row]->redraw();
    m_ViewerToolbar[row]->redraw();
  }
  Fl::check();
  viewer->redraw();
  Fl::check();
}

// ---------------------------------------------------------------- delete and rename

void BralokToolConsole::DeleteScalar(int index)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorData.size())
    m_VectorData.erase(static_cast<unsigned>(index));
}

void BralokToolConsole::DeleteTensor(int index)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorTensorData.size())
    m_VectorTensorData.erase(static_cast<unsigned>(index));
}

void BralokToolConsole::RenameScalar(int index, const char* name)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorData.size())
    m_VectorData.rename(static_cast<unsigned>(index), name);
}

void BralokToolConsole::RenameTensor(int index, const char* name)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorTensorData.size())
    m_VectorTensorData.rename(static_cast<unsigned>(index), name);
}

void BralokToolConsole::RenameModel(int index, const char* name)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorModelData.size())
    m_VectorModelData.rename(static_cast<unsigned>(index), name);
}

// ---------------------------------------------------------------- layouts

void BralokToolConsole::FinishLayoutChange()
{
  Fl::check();
  m_ViewsGroup->init_sizes();
  m_ViewsGroup->redraw();
  Fl::check();
}

void BralokToolConsole::ViewMode4x2D()
{
  if (enlargedRow != -1)
    return;
  viewMode = 0;
  m_View3DGroup->hide();
  m_ViewSplitGroup->show();
  for (GreyViewerType* viewer : m_ImageViewer)
    viewer->show();
  m_QuadrantGroup[3]->show();
  m_ColorViewer->show();
  m_ViewerToolbar[3]->show();
  FinishLayoutChange();
}

void BralokToolConsole::ViewMode3D()
{
  if (enlargedRow != -1)
    return;
  viewMode = 1;
  m_View3DGroup->resize(m_FullAreaBox->x(), m_FullAreaBox->y(), m_FullAreaBox->w(), m_FullAreaBox->h());
  m_ViewSplitGroup->hide();
  for (GreyViewerType* viewer : m_ImageViewer)
    viewer->hide();
  m_ColorViewer->hide();
  m_Viewer3D->ResetView();
  m_View3DGroup->show();
  FinishLayoutChange();
}

void BralokToolConsole::ViewMode3_1()
{
  if (enlargedRow != -1)
    return;
  viewMode = 2;
  const Fl_Box* home = m_QuadrantBox[3];
  m_View3DGroup->resize(home->x(), home->y(), home->w(), home->h());
  m_ViewSplitGroup->show();
  for (GreyViewerType* viewer : m_ImageViewer)
    viewer->show();
  m_QuadrantGroup[3]->hide();
  m_ColorViewer->hide();
  m_ViewerToolbar[3]->hide();
  m_View3DGroup->show();

  const int line = m_dataBrowser->value();
  if (line > 0 && static_cast<std::size_t>(line) <= m_VectorData.size() && m_VectorData[line - 1].image)
    for (GreyViewerType* viewer : m_ImageViewer)
      viewer->SetImage(m_VectorData[line - 1].image);

  // x, y and z slices; the orientation choices and the slider values stay as they are.
  for (int row = 0; row < 3; ++row)
  {
    m_ImageViewer[row]->SetOrientation(row);
    sliceNumberSlider[row]->bounds(0, LastSlice(*m_ImageViewer[row]));
  }
  FinishLayoutChange();
}

void BralokToolConsole::RecordQuadrantSizes()
{
  Fl::check();
  for (int row = 0; row < 4; ++row)
  {
    m_QuadrantGroup[row]->init_sizes();
    m_ViewerToolbar[row]->init_sizes();
  }
  for (GreyViewerType* viewer : m_ImageViewer)
    viewer->init_sizes();
  m_ColorViewer->init_sizes();
  m_View3DGroup->init_sizes();
  m_ViewSplitGroup->init_sizes();
  m_ViewsGroup->redraw();
}

void BralokToolConsole::OnAmplify(Fl_Group* /*split*/, int row)
{
  if (!IsGreyRow(row))
    return; // the colour quadrant cannot be enlarged
  enlargedRow = row;
  for (int other = 0; other < 3; ++other)
    if (other != row)
    {
      m_ImageViewer[other]->hide();
      m_QuadrantGroup[other]->hide();
      m_ViewerToolbar[other]->hide();
    }
  m_QuadrantGroup[3]->hide();
  m_ViewerToolbar[3]->hide();
  m_ColorViewer->hide();
  m_View3DGroup->hide();

  const int X = m_FullAreaBox->x(), Y = m_FullAreaBox->y(), W = m_FullAreaBox->w(), H = m_FullAreaBox->h();
  const int th = m_ViewerToolbar[row]->h();
  const int sh = sliceNumberSlider[row]->h();
  m_ViewerToolbar[row]->position(X, Y);
  m_Dism[row]->show();
  m_Ampl[row]->hide();
  m_QuadrantGroup[row]->resize(X, Y, W, H);
  m_ImageViewer[row]->resize(X, Y + th, W, H - th - 2 * sh - 5);

  RecordQuadrantSizes();
  Fl::check();
}

void BralokToolConsole::OnMinimize(int row, int x, int y, int w, int h)
{
  if (row < 0 || row > 3)
    return;
  for (int other = 0; other < 3; ++other)
  {
    m_QuadrantGroup[other]->show();
    m_ImageViewer[other]->show();
    m_ViewerToolbar[other]->show();
  }
  m_QuadrantGroup[3]->show();
  m_ColorViewer->show();
  m_ViewerToolbar[3]->show();
  enlargedRow = -1;
  viewMode = 0;

  // The enlarged row's own toolbar and slider may have been stretched: a neighbour's are as built.
  static const int neighbour[4] = { 1, 0, 3, 2 };
  const int th = m_ViewerToolbar[neighbour[row]]->h();
  const int sh = sliceNumberSlider[neighbour[row]]->h();
  m_ViewerToolbar[row]->resize(x, y, w, th);
  m_QuadrantGroup[row]->resize(x, y, w, h);
  Fl_Widget* viewer = row < 3 ? static_cast<Fl_Widget*>(m_ImageViewer[row]) : m_ColorViewer;
  viewer->resize(x, y + th, w, h - th - sh - 2);
  m_Ampl[row]->show();
  m_Dism[row]->hide();

  RecordQuadrantSizes();
  m_ViewsGroup->redraw();
  Fl::check();
}

// ---------------------------------------------------------------- slices and orientations

void BralokToolConsole::OnSliceChange(unsigned int slice, unsigned int row)
{
  // Viewers showing volumes of one size move together, except in the 3+1 layout, where the three
  // grey rows show one volume along three different axes.
  const bool coupled = viewMode != 2;
  if (row == 3)
  {
    m_ColorViewer->SelectSlice(slice);
    sliceNumberSlider[3]->value(slice);
    if (coupled)
      for (int r = 0; r < 3; ++r)
        if (SameSize(*m_ImageViewer[r], *m_ColorViewer))
        {
          m_ImageViewer[r]->SelectSlice(slice);
          sliceNumberSlider[r]->value(slice);
        }
    return;
  }
  if (row > 2)
    return;
  GreyViewerType* viewer = m_ImageViewer[row];
  viewer->SelectSlice(slice);
  if (!coupled)
    return;
  for (unsigned int r = 0; r < 3; ++r)
    if (r != row && SameSize(*m_ImageViewer[r], *viewer))
    {
      m_ImageViewer[r]->SelectSlice(slice);
      sliceNumberSlider[r]->value(slice);
    }
  if (SameSize(*m_ColorViewer, *viewer))
  {
    m_ColorViewer->SelectSlice(slice);
    sliceNumberSlider[3]->value(slice);
  }
}

void BralokToolConsole::OnOrientationChange(unsigned int row)
{
  if (row > 3)
    return;
  const int o = m_Orientation[row]->value();
  if (o < 0 || o > 2)
    return; // no item chosen
  if (row == 3)
  {
    m_ColorViewer->SetOrientation(o);
    sliceNumberSlider[3]->bounds(0, LastSlice(*m_ColorViewer));
    return;
  }
  auto orient = [&](unsigned int r) {
    GreyViewerType* viewer = m_ImageViewer[r];
    viewer->SetOrientation(o);
    sliceNumberSlider[r]->bounds(0, LastSlice(*viewer));
    viewer->SelectSlice(LastSlice(*viewer) / 2);
    sliceNumberSlider[r]->value(viewer->GetNumSlices());
  };
  orient(row);
  if (viewMode == 2)
    return;
  for (unsigned int r = 0; r < 3; ++r)
    if (r != row && SameSize(*m_ImageViewer[r], *m_ImageViewer[row]))
    {
      orient(r);
      m_Orientation[r]->value(o);
    }
}

void BralokToolConsole::OnCheckButtonChange(bool on, int row)
{
  if (!on || row < 0 || row > 3)
    return;
  activeInput = static_cast<unsigned int>(row);
  for (int r = 0; r < 4; ++r)
    if (r != row)
      m_checkbutton[r]->value(0);
}

// ---------------------------------------------------------------- viewer controls

void BralokToolConsole::ZoomIn()
{
  if (viewMode == 0)
  {
    // Only the grey viewers zoom from here: with the colour row active nothing changes.
    if (activeInput < 3)
      m_ImageViewer[activeInput]->ZoomIn();
  }
  else if (viewMode == 1)
  {
    m_Viewer3D->GetDefaultCamera()->Zoom(1.41);
    m_Viewer3D->Update();
  }
}

void BralokToolConsole::ZoomOut()
{
  if (viewMode == 0)
  {
    // Only the grey viewers zoom from here: with the colour row active nothing changes.
    if (activeInput < 3)
      m_ImageViewer[activeInput]->ZoomOut();
  }
  else if (viewMode == 1)
  {
    m_Viewer3D->GetDefaultCamera()->Zoom(0.71);
    m_Viewer3D->Update();
  }
}

void BralokToolConsole::UpdateIntensityW(int row, float value)
{
  if (row < 0 || row > 3)
    return;
  sliderIWOutput[row]->value(value);
  if (row < 3)
    m_ImageViewer[row]->SetIntensityWindowingMin(value);
}

void BralokToolConsole::UpdateIntensityL(int row, float value)
{
  if (row < 0 || row > 3)
    return;
  sliderILOutput[row]->value(value);
  if (row < 3)
    m_ImageViewer[row]->SetIntensityWindowingMax(value);
}

void BralokToolConsole::ChangeViewerColorMode()
{
  if (activeInput >= 3)
    return; // the colour viewer has no colour table of its own
  m_ImageViewer[activeInput]->ChangeColorMode(m_colorMode->value());
  m_ImageViewer[activeInput]->Update();
}

void BralokToolConsole::OnImageModeChange()
{
  const int mode = m_ImageMode->value();
  if (mode < 0 || mode > 8 || activeInput >= 3)
    return;
  m_ImageViewer[activeInput]->ImageMode(static_cast<itk::ImageModeType>(mode));
}

void BralokToolConsole::OnTipoProcesadoChange()
{
  Fl_Group* const panels[9] = { m_ScalarDataPanel,    m_TensorDataPanel,       m_ModelDataPanel,
                                m_DWIDataPanel,       m_BasicOpDataPanel,      m_FilteringDataPanel,
                                m_SegmentationDataPanel, m_RegistrationDataPanel, m_CameraLightsDataPanel };
  const int row = m_tipoProcesado->value();
  if (row < 0 || row > 8)
    return;
  if (m_CurrentDataPanel)
    m_CurrentDataPanel->hide();
  panels[row]->show();
  m_CurrentDataPanel = panels[row];
}

void BralokToolConsole::ViewData(int row, int index)
{
  if (!IsGreyRow(row) || index < 0 || static_cast<std::size_t>(index) >= m_VectorData.size())
    return;
  const ScalarImageType::Pointer image = m_VectorData[index].image;
  if (!image)
    return;
  m_ImageViewer[row]->SetImage(image);
  ShowImageSrc(row);
  SetViewerDirection(*m_ImageViewer[row], image.GetPointer());
}
