// The DWI and tensor roads: DWI sets from NRRD files and DICOM folders into the DWI list and back to
// NRRD; tensor volumes with their FA maps into the workspace and back to legacy VTK.
#include "ConsoleFilesSupport.h"

#include "formats/itkSaveDWI.h"
#include "gui/TensorConsole.h"
#include "sliceview/fltkMyImageViewer.h"
#include "workspace/FileNames.h"
#include "workspace/TensorFiles.h"

#include <iostream>

namespace files = kelvix::files;
using kelvix::files::ChooserTitle;

namespace
{
// Adds a read DWI set to the DWI list after clearing the rest of the workspace.
void
AddDWISet(BralokToolConsole & console, const DWImagesType::Pointer & set)
{
  console.OneByOne();
  console.AppendDWI(set, "DWI");
}
} // namespace

// ---- DWI sets

void
BralokToolConsole::LoadGenericDWI()
{
  if (currentFileName.empty())
    return;
  if (kelvix::IsNrrdDWIFileName(currentFileName))
    LoadNrrdDWI();
  else
    LoadDicomDWI();
}

void
BralokToolConsole::LoadNrrdDWI()
{
  std::cout << "Loading Nrrd DWI" << std::endl;
  if (currentFileName.empty())
    return;
  DWImagesType::Pointer set;
  if (files::Guarded([&] {
        set = kelvix::reading::ReadNrrdDWIThroughReader(currentFileName, ThreadCount(), MakeProgressCommand());
      }))
    AddDWISet(*this, set);
}

void
BralokToolConsole::LoadDicomDWI()
{
  if (currentFileName.empty())
    return;
  DWImagesType::Pointer set;
  if (files::Guarded([&] {
        set = kelvix::reading::ReadDicomDWIThroughReader(
          kelvix::DicomFolderOf(currentFileName), ThreadCount(), MakeProgressCommand());
      }))
    AddDWISet(*this, set);
}

void
BralokToolConsole::SaveDWI()
{
  const int line = m_DWIdataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > m_VectorDWIData.size())
  {
    kelvix::ShowAlert("No DWI set selected: select one in the DWI data list");
    return;
  }
  currentFileName = fileChooser(ChooserTitle, "*");
  if (currentFileName.empty())
    return;
  const DWImagesType * set = m_VectorDWIData[static_cast<std::size_t>(line - 1)].image;
  files::Guarded([&] { itk::SaveDWI(set, currentFileName); });
}

// ---- Tensor volumes

void
BralokToolConsole::AbrirTensor(int /*format*/)
{
  if (formatIndex == 1)
    LoadTensorVTK();
  else if (formatIndex == 2)
    LoadTensorNrrd();
}

void
BralokToolConsole::LoadTensorVTK()
{
  if (currentFileName.empty())
    return;
  const std::string        fileName = currentFileName;
  TensorImageType::Pointer image;
  if (!files::Guarded(
        [&] { image = kelvix::reading::ReadTensorVTKThroughReader(fileName, ThreadCount(), MakeProgressCommand()); }))
    return;
  // Legacy VTK tensors take the origin of the tensor they replace.
  if (!m_VectorTensorData.empty() && m_VectorTensorData[0].image)
    image->SetOrigin(m_VectorTensorData[0].image->GetOrigin());
  DistribuirTensor(image, static_cast<int>(activeInput), fileName.c_str());
}

void
BralokToolConsole::LoadTensorNrrd()
{
  if (currentFileName.empty())
    return;
  const std::string fileName = currentFileName;
  if (auto image = files::ReadImageThroughReader<TensorImageType>(*this, fileName))
    DistribuirTensor(image, static_cast<int>(activeInput), fileName.c_str());
}

void
BralokToolConsole::DistribuirTensor(TensorImageType::Pointer image, int viewer, const char * fileName)
{
  OneByOne();
  const std::string base = kelvix::FileNamePart(fileName ? fileName : "");
  AppendTensor(image, "TENSOR_" + base);
  ScalarImageType::Pointer faImage;
  if (!files::Guarded([&] { faImage = kelvix::ComputeFA(image, ThreadCount()); }))
    return;
  AppendScalar(faImage, base + "_FA");

  const auto & d = image->GetDirection();
  for (unsigned r = 0; r < 3; ++r)
    std::cout << d[r][0] << ' ' << d[r][1] << ' ' << d[r][2] << '\n';
  std::cout << std::endl;

  const int row = viewer >= 0 && viewer < NumberOfGreyRows ? viewer : 0;
  m_ImageViewer[row]->SetImage(faImage);
  m_ImageViewer[row]->SetDirection(d);
  ShowImageSrc(static_cast<int>(activeInput));
}

namespace
{
// The selected tensor volume, or null.
TensorImageType *
SelectedTensor(BralokToolConsole & console)
{
  const int line = console.m_tensordataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > console.m_VectorTensorData.size())
    return nullptr;
  return console.m_VectorTensorData[static_cast<std::size_t>(line - 1)].image;
}

// The selected tensor volume; with none, an alert before any file name is asked for.
TensorImageType *
SelectedTensorToSave(BralokToolConsole & console)
{
  TensorImageType * tensor = SelectedTensor(console);
  if (!tensor)
    kelvix::ShowAlert("No tensor volume selected: select one in the tensor data list");
  return tensor;
}
} // namespace

void
BralokToolConsole::SaveTensorVTK()
{
  TensorImageType * tensor = SelectedTensorToSave(*this);
  if (!tensor)
    return;
  currentFileName = fileChooser(ChooserTitle, "*");
  if (currentFileName.empty())
    return;
  if (!files::Guarded([&] { kelvix::WriteTensorAsSymmetric(tensor, currentFileName); }))
    return;
  // Legacy VTK structured points keep origin and spacing only; the other formats keep the direction.
  if (kelvix::FileNameMatches(kelvix::FileNamePart(currentFileName), "*.vtk"))
    NoteVoxelFrame(tensor, m_VectorTensorData[static_cast<std::size_t>(m_tensordataBrowser->value() - 1)].name);
}

void
BralokToolConsole::SaveTensor()
{
  TensorImageType * tensor = SelectedTensorToSave(*this);
  if (!tensor)
    return;
  currentFileName = fileChooser(ChooserTitle, "*");
  if (currentFileName.empty())
    return;
  files::Guarded([&] { kelvix::WriteImage<TensorImageType>(tensor, currentFileName); });
}
