// Surface models and fibre bundles (isosurfaces, legacy VTK poly-data files) and the auxiliary
// viewer windows.
#include "ConsoleFilesSupport.h"

#include "gui/ImageViewer.h"
#include "gui/TensorConsole.h"
#include "models/Isosurface.h"
#include "models/PolyDataFiles.h"
#include "view3d/Viewer3D.h"
#include "workspace/FileNames.h"

#include <vtkActor.h>
#include <vtkImageData.h>

#include <FL/Fl.H>

#include <iostream>

namespace files = kelvix::files;

using kelvix::files::ChooserTitle;

// ---- Models and fibres

void BralokToolConsole::DoModel(ScalarImageType::Pointer image, const char* name)
{
  if (!image)
    return;
  kelvix::IsosurfaceParameters parameters;
  parameters.count = m_IsoNum->value();
  parameters.minPercent = m_IsoMin->value();
  parameters.maxPercent = m_IsoMax->value();
  parameters.reductionPercent = m_IsoReduction->value();
  vtkSmartPointer<vtkPolyData> surface;
  if (files::Guarded([&] { surface = kelvix::MakeIsosurface(imageExporter, image, parameters); }))
    AddModel(surface, std::string("MODEL_") + (name ? name : ""), MODEL_SURFACE);
}

void BralokToolConsole::AddModel(vtkSmartPointer<vtkPolyData> data, const std::string& name, int kind)
{
  auto actor = vtkSmartPointer<vtkActor>::New();
  AppendModel(data, name, kind, actor);
  const bool wasEmpty = SceneIsEmpty();
  if (kind == MODEL_FIBERS)
    m_Viewer3D->ConnectMapperFiber(data, actor);
  else
    m_Viewer3D->ConnectMapper(data, actor);
  // The first thing the pane shows is put in view; later ones keep the user's camera.
  if (wasEmpty)
    m_Viewer3D->ResetView();
  m_Viewer3D->Update();
}

void BralokToolConsole::LoadModel()
{
  std::cout << "Loading Model (Surface)" << std::endl;
  currentFileName = fileChooser(ChooserTitle, "*.{vtk}");
  if (currentFileName.empty())
    return;
  vtkSmartPointer<vtkPolyData> data;
  if (files::Guarded([&] { data = kelvix::ReadPolyData(currentFileName, true); }))
    AddModel(data, kelvix::FileNamePart(currentFileName), MODEL_SURFACE);
}

void BralokToolConsole::LoadFibers()
{
  std::cout << "Loading Model (Fibers)" << std::endl;
  currentFileName = fileChooser(ChooserTitle, "*.{vtk}");
  if (currentFileName.empty())
    return;
  // As read: polylines, points and point data unchanged.
  vtkSmartPointer<vtkPolyData> data;
  if (files::Guarded([&] { data = kelvix::ReadPolyData(currentFileName, false); }))
    AddModel(data, kelvix::FileNamePart(currentFileName), MODEL_FIBERS);
}

void BralokToolConsole::SaveModel()
{
  currentFileName = fileChooser(ChooserTitle, "*");
  const int line = m_modeldataBrowser->value();
  if (currentFileName.empty() || line < 1 || static_cast<std::size_t>(line) > m_VectorModelData.size())
    return;
  vtkPolyData* data = m_VectorModelData[static_cast<std::size_t>(line - 1)].polyData;
  if (!data)
  {
    kelvix::ShowAlert("The selected model holds no poly data to save");
    return;
  }
  files::Guarded([&] { kelvix::WritePolyData(data, currentFileName); });
}

void BralokToolConsole::WriteFibers(vtkPolyData* fibers)
{
  currentFileName = fileChooser(ChooserTitle, "*.{vtk}");
  if (currentFileName.empty() || !fibers)
    return;
  files::Guarded([&] { kelvix::WritePolyData(fibers, currentFileName); });
}

void BralokToolConsole::DeleteModel(int index)
{
  std::cout << "delete model " << index << std::endl;
  if (index < 0 || static_cast<std::size_t>(index) >= m_VectorModelData.size())
    return;
  DataModelElementType& element = m_VectorModelData[static_cast<std::size_t>(index)];
  m_Viewer3D->DeleteModel(element.polyData, element.actor);
  if (element.kind == MODEL_GLYPHS)
    m_TensorConsole->DeleteGlyphCalc();
  m_VectorModelData.erase(static_cast<unsigned>(index));
}

// ---- Auxiliary viewers

void BralokToolConsole::ShowImageOut(unsigned int index, ScalarImageType::Pointer image)
{
  if (index >= NumberOfAuxViewers)
    return;
  if (auxViewers.size() < NumberOfAuxViewers)
    auxViewers.resize(NumberOfAuxViewers);
  if (!auxViewers[index])
    auxViewers[index] = std::make_unique<AuxViewerType>();
  AuxViewerType& viewer = *auxViewers[index];
  viewer.SetLabel(("Aux " + std::to_string(index)).c_str());
  viewer.SetImage(image);
  viewer.Show();
  ++auxViewerCount;
}
