// The DWI and tensor roads: DWI sets from NRRD files and DICOM folders into the DWI list and back to
// NRRD; tensor volumes with their FA maps into the workspace and back to legacy VTK.
#include "ConsoleFilesSupport.h"

#include "formats/itkComputeFAFilter.h"
#include "formats/itkDICOMtoDWIReader.h"
#include "formats/itkDTITensorToSymTensorImageFilter.h"
#include "formats/itkNrrdToDWIReader.h"
#include "formats/itkSaveDWI.h"
#include "formats/itkTensorVTKImageIO.h"

#include <itkImageFileWriter.h>
#include <itkSymmetricSecondRankTensor.h>

#include <cstring>
#include <iostream>

namespace files = kelvix::files;

namespace
{
const char* const kChooserTitle = "Image Filename";

// Adds a read DWI set to the DWI list after clearing the rest of the workspace.
void AddDWISet(BralokToolConsole& console, const DWImagesType::Pointer& set)
{
  console.OneByOne();
  DataDWIElementType element;
  element.id = static_cast<int>(console.m_VectorDWIData.size());
  element.name = "DWI";
  element.image = set;
  console.m_VectorDWIData.push_back(element);
}
} // namespace

// ---- DWI sets

void BralokToolConsole::LoadGenericDWI()
{
  if (currentFileName.empty())
    return;
  const std::string& name = currentFileName;
  // The last '.' from the last character down to the second; position 0 when there is none.
  std::size_t dot = 0;
  for (std::size_t i = name.size() - 1; i >= 1; --i)
    if (name[i] == '.')
    {
      dot = i;
      break;
    }
  const std::string tail = name.substr(dot);
  if (tail.compare(0, 5, ".nhdr") == 0 || tail.compare(0, 5, ".nrrd") == 0)
    LoadNrrdDWI();
  else
    LoadDicomDWI();
}

void BralokToolConsole::LoadNrrdDWI()
{
  std::cout << "Loading Nrrd DWI" << std::endl;
  if (currentFileName.empty())
    return;
  auto reader = itk::NrrdToDWIReader<DWImagesType>::New();
  files::UseThreads(reader, ThreadCount());
  reader->SetFileName(currentFileName);
  reader->AddObserver(itk::ProgressEvent(), MakeProgressCommand());
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  if (!files::Guarded([&] { reader->Update(); }))
    return;
  DWImagesType::Pointer set = reader->GetOutput();
  set->DisconnectPipeline();
  reader = nullptr;
  AddDWISet(*this, set);
}

void BralokToolConsole::LoadDicomDWI()
{
  if (currentFileName.empty())
    return;
  auto reader = itk::DICOMtoDWIReader<DWImagesType>::New();
  files::UseThreads(reader, ThreadCount());
  reader->SetDirectoryName(files::DirectoryPart(currentFileName));
  reader->AddObserver(itk::ProgressEvent(), MakeProgressCommand());
  if (!files::Guarded([&] { reader->Update(); }))
    return;
  DWImagesType::Pointer set = reader->GetOutput();
  set->DisconnectPipeline();
  reader = nullptr;
  AddDWISet(*this, set);
}

void BralokToolConsole::SaveDWI()
{
  currentFileName = fileChooser(kChooserTitle, "*");
  if (currentFileName.empty())
    return;
  const int line = m_DWIdataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > m_VectorDWIData.size())
    return;
  const DWImagesType* set = m_VectorDWIData[static_cast<std::size_t>(line - 1)].image;
  files::Guarded([&] { itk::SaveDWI(set, currentFileName); });
}

// ---- Tensor volumes

void BralokToolConsole::AbrirTensor(int /*format*/)
{
  if (formatIndex == 1)
    LoadTensorVTK();
  else if (formatIndex == 2)
    LoadTensorNrrd();
}

void BralokToolConsole::LoadTensorVTK()
{
  if (currentFileName.empty())
    return;
  const std::string fileName = currentFileName;
  // The file's pixel type is checked before its voxels are read: a scalar file would otherwise fail
  // in the tensor conversion with a less helpful message.
  auto io = itk::TensorVTKImageIO::New();
  io->SetFileName(fileName);
  if (!files::Guarded([&] { io->ReadImageInformation(); }))
    return;
  std::cout << "Opening a VTK file. Type:" << itk::ImageIOBase::GetPixelTypeAsString(io->GetPixelType())
            << " #Components:" << io->GetNumberOfComponents() << std::endl;
  if (io->GetPixelType() == itk::IOPixelEnum::SCALAR || io->GetNumberOfComponents() == 1)
  {
    kelvix::ShowAlert("Cannot read tensor components on this file");
    return;
  }
  TensorImageType::Pointer image = files::ReadImage<TensorImageType>(*this, fileName, io);
  if (!image)
    return;
  // Legacy VTK tensors take the origin of the tensor they replace.
  if (!m_VectorTensorData.empty() && m_VectorTensorData[0].image)
    image->SetOrigin(m_VectorTensorData[0].image->GetOrigin());
  DistribuirTensor(image, static_cast<int>(activeInput), fileName.c_str());
  m_TensorConsole->seedsRegistered = false;
  m_TensorConsole->bruteForceDone = false;
}

void BralokToolConsole::LoadTensorNrrd()
{
  if (currentFileName.empty())
    return;
  const std::string fileName = currentFileName;
  if (auto image = files::ReadImage<TensorImageType>(*this, fileName))
    DistribuirTensor(image, static_cast<int>(activeInput), fileName.c_str());
}

void BralokToolConsole::DistribuirTensor(TensorImageType::Pointer image, int viewer, const char* fileName)
{
  OneByOne();
  const std::string base = files::FileNamePart(fileName ? fileName : "");

  DataTensorElementType tensor;
  tensor.id = static_cast<int>(m_VectorTensorData.size());
  tensor.objectIndex = static_cast<int>(objectIndex++);
  tensor.name = "TENSOR_" + base;
  tensor.image = image;
  m_VectorTensorData.push_back(tensor);

  auto fa = itk::ComputeFAFilter<TensorImageType, ScalarImageType>::New();
  fa->SetInput(image);
  files::UseThreads(fa, ThreadCount());
  if (!files::Guarded([&] { fa->Update(); }))
    return;
  ScalarImageType::Pointer faImage = fa->GetOutput();
  faImage->DisconnectPipeline();

  DataElementType scalar;
  scalar.id = static_cast<int>(m_VectorData.size());
  scalar.name = base + "_FA";
  scalar.image = faImage;
  m_VectorData.push_back(scalar);

  const auto& d = image->GetDirection();
  for (unsigned r = 0; r < 3; ++r)
    std::cout << d[r][0] << ' ' << d[r][1] << ' ' << d[r][2] << '\n';
  std::cout << std::endl;

  const int row = viewer >= 0 && viewer <= 2 ? viewer : 0;
  m_ImageViewer[row]->SetImage(faImage);
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      m_ImageViewer[row]->m_Direction[r][c] = static_cast<float>(d[r][c]);
  ShowImageSrc(static_cast<int>(activeInput));
}

namespace
{
// The selected tensor volume, or null.
TensorImageType* SelectedTensor(BralokToolConsole& console)
{
  const int line = console.m_tensordataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > console.m_VectorTensorData.size())
    return nullptr;
  return console.m_VectorTensorData[static_cast<std::size_t>(line - 1)].image;
}
} // namespace

void BralokToolConsole::SaveTensorVTK()
{
  currentFileName = fileChooser(kChooserTitle, "*");
  TensorImageType* tensor = SelectedTensor(*this);
  if (currentFileName.empty() || !tensor)
    return;
  using SymImageType = itk::Image<itk::SymmetricSecondRankTensor<float, 3>, 3>;
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto convert = itk::DTITensorToSymTensorImageFilter<TensorImageType, SymImageType>::New();
  convert->SetInput(tensor);
  auto writer = itk::ImageFileWriter<SymImageType>::New();
  writer->SetInput(convert->GetOutput());
  writer->SetFileName(currentFileName);
  files::Guarded([&] { writer->Update(); });
}

void BralokToolConsole::SaveTensor()
{
  currentFileName = fileChooser(kChooserTitle, "*");
  TensorImageType* tensor = SelectedTensor(*this);
  if (currentFileName.empty() || !tensor)
    return;
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto writer = itk::ImageFileWriter<TensorImageType>::New();
  writer->SetInput(tensor);
  writer->SetFileName(currentFileName);
  files::Guarded([&] { writer->Update(); });
}
