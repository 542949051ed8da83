// Surface models and fibre bundles (isosurfaces, legacy VTK data sets and poly data) and the auxiliary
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

#include <cmath>
#include <iostream>
#include <string>

namespace files = kelvix::files;

using kelvix::files::ChooserTitle;

namespace
{
// Compares all nine entries with the identity within 1e-6; a direction that mirrors x (d[0][0] =
// -1) makes this false.
bool
HasIdentityDirection(const itk::ImageBase<3> * image)
{
  const auto & d = image->GetDirection();
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      if (std::abs(d[r][c] - (r == c ? 1.0 : 0.0)) > 1e-6)
        return false;
  return true;
}
} // namespace

void
BralokToolConsole::NoteVoxelFrame(const itk::ImageBase<3> * image, const std::string & name)
{
  // A null image or an identity direction returns without setting the flag, so a later volume with
  // other axes can still raise the alert.
  if (voxelFrameNoted || !image || HasIdentityDirection(image))
    return;
  // Setting the flag before the alert keeps it to one per session.
  voxelFrameNoted = true;
  kelvix::ShowAlert(name + " has axes that are not the identity. Models, fibre bundles and VTK tensor volumes are "
                           "written in its voxel frame (origin + index x spacing, without its direction), so other "
                           "tools show them turned or mirrored: README.md, \"Files written for other tools\", says "
                           "how to bring them to world coordinates. This is said once a session.");
}

// ---- Models and fibres

void
BralokToolConsole::DoModel(ScalarImageType::Pointer image, const char * name)
{
  if (!image)
    return;
  // The iso count, min and max percentages and the reduction come straight from the widgets.
  kelvix::IsosurfaceParameters parameters;
  parameters.count = m_IsoNum->value();
  parameters.minPercent = m_IsoMin->value();
  parameters.maxPercent = m_IsoMax->value();
  parameters.reductionPercent = m_IsoReduction->value();
  vtkSmartPointer<vtkPolyData> surface;
  // Guarded returns false after alerting on a toolkit exception, so the surface is only used when
  // the isosurface call completed.
  if (!files::Guarded([&] { surface = kelvix::MakeIsosurface(imageExporter, image, parameters); }))
    return;
  // An empty result adds no model: the alert names the count and percent range, and the model list
  // and view are left as they were.
  if (surface->GetNumberOfPolys() == 0)
  {
    // One value lies at "min": at 0 % it is the volume's lowest voxel value, which bounds no surface.
    const auto percent = [](double v) { return std::to_string(static_cast<int>(std::lround(v))) + " %"; };
    kelvix::ShowAlert("The isosurface of " + std::string(name ? name : "") +
                      " holds no surface at the chosen values (" + std::to_string(static_cast<int>(parameters.count)) +
                      " from min " + percent(parameters.minPercent) + " to Max " + percent(parameters.maxPercent) +
                      " of its voxel range; a single value lies at min): no model added");
    return;
  }
  // A null name gives the model the bare name "MODEL_".
  AddModel(surface, std::string("MODEL_") + (name ? name : ""), MODEL_SURFACE);
}

void
BralokToolConsole::AddModel(vtkSmartPointer<vtkPolyData> data, const std::string & name, int kind)
{
  // Each model gets a fresh actor, which is stored with the data by AppendModel and then connected
  // to its mapper.
  auto actor = vtkSmartPointer<vtkActor>::New();
  AppendModel(data, name, kind, actor);
  // Whether the scene was empty is read after AppendModel but before the mapper is connected.
  const bool wasEmpty = SceneIsEmpty();
  // Fibre bundles use the fibre mapper; every other kind uses the surface mapper.
  if (kind == MODEL_FIBERS)
    m_Viewer3D->ConnectMapperFiber(data, actor);
  else
    m_Viewer3D->ConnectMapper(data, actor);
  // The first thing the pane shows is put in view; later ones keep the user's camera.
  if (wasEmpty)
    m_Viewer3D->ResetView();
  m_Viewer3D->Update();
}

void
BralokToolConsole::LoadModel()
{
  std::cout << "Loading Model (Surface)" << std::endl;
  currentFileName = fileChooser(ChooserTitle, "*.{vtk}");
  if (currentFileName.empty())
    return;
  vtkSmartPointer<vtkPolyData> data;
  // Surfaces go through the surface reader, while fibres use the poly data reader so their lines
  // and point data are kept.
  if (files::Guarded([&] { data = kelvix::reading::ReadSurfaceThroughReader(currentFileName); }))
    AddModel(data, kelvix::FileNamePart(currentFileName), MODEL_SURFACE);
}

void
BralokToolConsole::LoadFibers()
{
  std::cout << "Loading Model (Fibers)" << std::endl;
  currentFileName = fileChooser(ChooserTitle, "*.{vtk}");
  if (currentFileName.empty())
    return;
  // As read: polylines, points and point data unchanged.
  vtkSmartPointer<vtkPolyData> data;
  if (files::Guarded([&] { data = kelvix::reading::ReadPolyDataThroughReader(currentFileName); }))
    AddModel(data, kelvix::FileNamePart(currentFileName), MODEL_FIBERS);
}

void
BralokToolConsole::SaveModel()
{
  const int line = m_modeldataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > m_VectorModelData.size())
  {
    kelvix::ShowAlert("No model selected: select one in the model data list");
    return;
  }
  currentFileName = fileChooser(ChooserTitle, "*");
  if (currentFileName.empty())
    return;
  vtkPolyData * data = m_VectorModelData[static_cast<std::size_t>(line - 1)].polyData;
  if (!data)
  {
    kelvix::ShowAlert("The selected model holds no poly data to save");
    return;
  }
  // A failed write returns before the frame check, so the voxel-frame alert only follows a file
  // that was written.
  if (!files::Guarded([&] { kelvix::WritePolyData(data, currentFileName); }))
    return;
  // The model came from a volume of the workspace, in that volume's voxel frame.
  for (std::size_t i = 0; i < m_VectorTensorData.size(); ++i)
    NoteVoxelFrame(m_VectorTensorData[i].image, m_VectorTensorData[i].name);
  for (std::size_t i = 0; i < m_VectorData.size(); ++i)
    NoteVoxelFrame(m_VectorData[i].image, m_VectorData[i].name);
}

void
BralokToolConsole::WriteFibers(vtkPolyData * fibers)
{
  currentFileName = fileChooser(ChooserTitle, "*.{vtk}");
  // The file chooser is shown even when fibers is null; that case returns only after a name was
  // chosen.
  if (currentFileName.empty() || !fibers)
    return;
  files::Guarded([&] { kelvix::WritePolyData(fibers, currentFileName); });
}

void
BralokToolConsole::DeleteModel(int index)
{
  std::cout << "delete model " << index << std::endl;
  // This index is 0-based, unlike the 1-based browser line that SaveModel reads.
  if (index < 0 || static_cast<std::size_t>(index) >= m_VectorModelData.size())
    return;
  DataModelElementType & element = m_VectorModelData[static_cast<std::size_t>(index)];
  m_Viewer3D->DeleteModel(element.polyData, element.actor);
  // Removing a glyph model also tells the tensor console to drop its glyph calculation.
  if (element.kind == MODEL_GLYPHS)
    m_TensorConsole->DeleteGlyphCalc();
  // The erase comes last because element refers into the list and must not be used after it.
  m_VectorModelData.erase(static_cast<unsigned>(index));
}

// ---- Auxiliary viewers

void
BralokToolConsole::ShowImageOut(unsigned int index, ScalarImageType::Pointer image)
{
  // Indexes beyond NumberOfAuxViewers are ignored; the vector is grown to its full size on first
  // use and each viewer is created once and then reused.
  if (index >= NumberOfAuxViewers)
    return;
  if (auxViewers.size() < NumberOfAuxViewers)
    auxViewers.resize(NumberOfAuxViewers);
  if (!auxViewers[index])
    auxViewers[index] = std::make_unique<AuxViewerType>();
  AuxViewerType & viewer = *auxViewers[index];
  viewer.SetLabel(("Aux " + std::to_string(index)).c_str());
  viewer.SetImage(image);
  viewer.Show();
  // The count rises on every call, including when an existing viewer is shown again.
  ++auxViewerCount;
}
