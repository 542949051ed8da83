// Viewer rows: volumes distributed into the grey and colour rows, the shared overlay, and deleting
// and renaming workspace elements.
#include "ConsoleRowsSupport.h"

#include "frame/BralokToolConsole.h"

#include "gui/TensorConsole.h"

#include "sliceview/fltkMyColorImageViewer.h"
#include "sliceview/fltkMyImageViewer.h"
#include "view3d/Viewer3D.h"
#include "workspace/FileNames.h"

#include <FL/Fl.H>
#include <itkVTKImageExport.h>

#include <iostream>

using namespace kelvix::rows;

// ---------------------------------------------------------------- path helpers

void
BralokToolConsole::directorio(const char * path, std::string & out)
{
  out = kelvix::DirectoryPart(path ? path : "");
}

void
BralokToolConsole::str_nombre(const char * path, std::string & out)
{
  out = kelvix::FileNamePart(path ? path : "");
}

// ---------------------------------------------------------------- distribution into the rows

void
BralokToolConsole::InitializeViewerRows()
{
  Limpiaventanas();
  m_ColorViewer->SetInputImage(colorDisplayImage.GetPointer());
  // Only the first row paints and picks with a disc; the others keep the viewer default.
  m_ImageViewer[0]->SetClickRadius(2);
}

void
BralokToolConsole::Limpiaventanas()
{
  for (int row = 0; row < NumberOfGreyRows; ++row)
  {
    GreyViewerType * viewer = m_ImageViewer[row];
    viewer->SetImage(displayImage[row]);
    viewer->ViewDetails(false);
    viewer->ChangeActiveClass(1);
    viewer->Update();
    SyncRowControls(row);
  }
}

void
BralokToolConsole::OneByOne()
{
  Limpiaventanas();
  // The slices go with the scene, switched off (a slice still switched on would not come back when
  // its toggle is used again), and their toggles say so.
  for (int axis = 0; axis < 3; ++axis)
    m_Viewer3D->HideSlice(axis);
  m_Viewer3D->DeleteAll();
  for (Fl_Button * toggle : { m_SagitalToggle, m_CoronalToggle, m_AxialToggle })
    toggle->value(0);
  Fl::check();
  m_Viewer3D->redraw();
  Fl::check();
  ClearVolumeLists();
  // Nothing made for the volumes just cleared may act on the next ones: the DTI controller's atlas
  // labels, fibre runs and glyph plane go, and the exporter lets go of the last volume it sent to the
  // 3-D view.
  m_TensorConsole->ForgetStudy();
  imageExporter->SetInput(nullptr);
}

void
BralokToolConsole::Distribuir(ScalarImageType::Pointer image, int row, const char * fileName)
{
  if (!image)
    return; // nothing read: the workspace stays as it is
  OneByOne();

  const std::string name = kelvix::FileNamePart(fileName ? fileName : "");

  const auto & d = image->GetDirection();
  for (unsigned i = 0; i < 3; ++i)
    std::cout << d(i, 0) << " " << d(i, 1) << " " << d(i, 2) << std::endl;
  std::cout << std::endl;

  AppendScalar(image, name);

  const unsigned int target = static_cast<unsigned int>(row) < NumberOfGreyRows ? static_cast<unsigned int>(row) : 0;
  GreyViewerType *   viewer = m_ImageViewer[target];
  viewer->SetImage(image);
  SetViewerDirection(*viewer, image.GetPointer());
  // The row that received the volume: with the colour row active (3) the volume went to row 0, and
  // there is no fourth grey row to prepare.
  ShowImageSrc(static_cast<int>(target));
}

void
BralokToolConsole::ShowImageSrc(int row)
{
  if (!IsGreyRow(row))
    return;
  GreyViewerType * viewer = m_ImageViewer[row];
  viewer->Show();
  viewer->ViewDetails(false);
  viewer->ViewValue(false);
  viewer->SelectSlice(LastSlice(*viewer) / 2);

  const float min = static_cast<float>(viewer->GetDataMin());
  const float max = static_cast<float>(viewer->GetDataMax());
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

void
BralokToolConsole::InitializeOverlay(int row)
{
  if (!IsGreyRow(row))
    return;
  if (const ScalarImageType * shown = m_ImageViewer[row]->GetInputImage().GetPointer())
  {
    // The same overlay object is kept, since the module controllers hold it by pointer. It takes the
    // volume's geometry too, so that world positions (fibre points) find their voxel in it.
    const auto region = shown->GetLargestPossibleRegion();
    imageOverlay->SetRegions(region);
    imageOverlay->SetOrigin(shown->GetOrigin());
    imageOverlay->SetSpacing(shown->GetSpacing());
    imageOverlay->SetDirection(shown->GetDirection());
    imageOverlay->Allocate(true);
  }
  SetOverlay(row);
}

void
BralokToolConsole::SetOverlay(int row)
{
  if (!IsGreyRow(row))
    return;
  GreyViewerType *        viewer = m_ImageViewer[row];
  const ScalarImageType * shown = viewer->GetInputImage().GetPointer();
  if (!shown || imageOverlay->GetLargestPossibleRegion().GetSize() != shown->GetLargestPossibleRegion().GetSize())
    return;
  viewer->SetOverlay(imageOverlay.GetPointer());
  viewer->ViewOverlay(true);
  viewer->SetOverlayOpacity(0.8f); // calls the overlay-display callback and updates
  viewer->redraw();
  viewer->Update();
}

void
BralokToolConsole::ClearOverlay()
{
  if (imageOverlay->GetBufferedRegion().GetNumberOfPixels() > 0)
  {
    imageOverlay->FillBuffer(0);
    imageOverlay->Modified();
  }
  for (GreyViewerType * viewer : m_ImageViewer)
    viewer->Update();
}

void
BralokToolConsole::DistribuirColor(ColorImageType::Pointer image, int /*row*/, const char * /*fileName*/)
{
  if (!image)
    return;
  ++nImagesCargadas;
  m_ColorViewer->SetInputImage(image.GetPointer());
  const SliceViewType * greyRows[NumberOfGreyRows] = { m_ImageViewer[activeInput % NumberOfGreyRows],
                                                       m_ImageViewer[(activeInput + 1) % NumberOfGreyRows],
                                                       m_ImageViewer[(activeInput + 2) % NumberOfGreyRows] };
  m_ColorViewer->SelectSlice(kelvix::OpeningSlice(*m_ColorViewer, greyRows));
  ShowImageColor(ColorRow);
}

void
BralokToolConsole::ShowImageColor(int row)
{
  ColorViewerType * viewer = m_ColorViewer;
  ShowColorRow();
  viewer->Show();
  viewer->ViewDetails(false);
  viewer->ViewValue(true);
  const bool validRow = row >= 0 && row < NumberOfRows;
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

void
BralokToolConsole::DeleteScalar(int index)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorData.size())
    m_VectorData.erase(static_cast<unsigned>(index));
}

void
BralokToolConsole::DeleteTensor(int index)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorTensorData.size())
    m_VectorTensorData.erase(static_cast<unsigned>(index));
}

void
BralokToolConsole::RenameScalar(int index, const char * name)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorData.size())
    m_VectorData.rename(static_cast<unsigned>(index), name);
}

void
BralokToolConsole::RenameTensor(int index, const char * name)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorTensorData.size())
    m_VectorTensorData.rename(static_cast<unsigned>(index), name);
}

void
BralokToolConsole::RenameModel(int index, const char * name)
{
  if (index >= 0 && static_cast<std::size_t>(index) < m_VectorModelData.size())
    m_VectorModelData.rename(static_cast<unsigned>(index), name);
}

void
BralokToolConsole::ViewData(int row, int index)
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
