// Surface models and fibre bundles (isosurfaces, legacy VTK poly-data files), slices of a scalar volume
// in the 3-D view, and the auxiliary viewer windows.
#include "ConsoleFilesSupport.h"

#include "view3d/ConnectPipelines.h"

#include <itkVTKImageExport.h>

#include <vtkActor.h>
#include <vtkCommand.h>
#include <vtkContourFilter.h>
#include <vtkDataArray.h>
#include <vtkPolyDataReader.h>
#include <vtkDecimatePro.h>
#include <vtkErrorCode.h>
#include <vtkGeometryFilter.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>
#include <vtkSmoothPolyDataFilter.h>

#include <FL/Fl.H>

#include <iostream>

namespace files = kelvix::files;

namespace
{
const char* const kChooserTitle = "Image Filename";

// Records whether a VTK algorithm reported an error or a warning (instead of printing it).
class ReportCatcher : public vtkCommand
{
public:
  static ReportCatcher* New() { return new ReportCatcher; }
  void Execute(vtkObject*, unsigned long, void* text) override
  {
    reported = true;
    if (text && message.empty())
      message = static_cast<const char*>(text);
  }
  bool        reported = false;
  std::string message;
};

// While it lives, VTK's global errors and warnings (the legacy readers report short data that way)
// are recorded instead of printed.
class ScopedReportCapture
{
public:
  ScopedReportCapture()
    : m_Previous(vtkOutputWindow::GetInstance())
  {
    m_Previous->Register(nullptr);
    vtkOutputWindow::SetInstance(m_Window);
  }
  ~ScopedReportCapture()
  {
    vtkOutputWindow::SetInstance(m_Previous);
    m_Previous->UnRegister(nullptr);
  }
  ScopedReportCapture(const ScopedReportCapture&) = delete;
  ScopedReportCapture& operator=(const ScopedReportCapture&) = delete;
  bool Reported() const { return m_Window->reported; }

private:
  class Window : public vtkOutputWindow
  {
  public:
    static Window* New() { return new Window; }
    void DisplayErrorText(const char*) override { reported = true; }
    void DisplayWarningText(const char*) override { reported = true; }
    void DisplayGenericWarningText(const char*) override { reported = true; }
    bool reported = false;
  };
  vtkOutputWindow*  m_Previous;
  vtkNew<Window>    m_Window;
};

// Reads a legacy VTK file that must hold poly data. Null, after an alert, when the file is missing,
// unreadable, of another data-set type, truncated or empty: VTK reports such problems only on its own
// output, so they are caught here instead of leaving an empty model in the list.
vtkSmartPointer<vtkPolyData> ReadPolyData(const std::string& fileName, bool throughGeometryFilter)
{
  ScopedReportCapture       globalReports;
  vtkNew<vtkPolyDataReader> reader;
  vtkNew<ReportCatcher>     catcher;
  reader->AddObserver(vtkCommand::ErrorEvent, catcher);
  reader->AddObserver(vtkCommand::WarningEvent, catcher);
  reader->SetFileName(fileName.c_str());
  if (!reader->IsFilePolyData())
  {
    kelvix::ShowAlert("Cannot read poly data from " + fileName);
    return nullptr;
  }
  vtkSmartPointer<vtkPolyData> result = vtkSmartPointer<vtkPolyData>::New();
  if (throughGeometryFilter)
  {
    vtkNew<vtkGeometryFilter> geometry;
    geometry->SetInputConnection(reader->GetOutputPort());
    geometry->Update();
    result->ShallowCopy(geometry->GetOutput());
  }
  else
  {
    reader->Update();
    result->ShallowCopy(reader->GetOutput());
  }
  if (catcher->reported || globalReports.Reported() || reader->GetErrorCode() != vtkErrorCode::NoError || result->GetNumberOfPoints() == 0)
  {
    kelvix::ShowAlert("Cannot read poly data from " + fileName);
    return nullptr;
  }
  return result;
}

bool WritePolyData(vtkPolyData* data, const std::string& fileName)
{
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(data);
  writer->SetFileName(fileName.c_str());
  writer->SetFileTypeToASCII();
  // The legacy format readable by older tools (VTK 9.1 writes 5.1 by default).
  writer->SetFileVersion(42);
  if (writer->Write() != 1 || writer->GetErrorCode() != vtkErrorCode::NoError)
  {
    kelvix::ShowAlert("Cannot write " + fileName);
    return false;
  }
  return true;
}
} // namespace

// ---- Models and fibres

void BralokToolConsole::DoModel(ScalarImageType::Pointer image, const char* name)
{
  if (!image)
    return;
  vtkNew<vtkImageImport> importer;
  imageExporter->SetInput(image);
  ConnectPipelines(imageExporter, importer.GetPointer());
  if (!files::Guarded([&] { importer->Update(); }))
    return;

  vtkNew<vtkContourFilter> contour;
  contour->SetInputData(importer->GetOutput());
  double range[2] = { 0.0, 0.0 };
  if (vtkDataArray* scalars = importer->GetOutput()->GetPointData()->GetScalars())
    scalars->GetRange(range, 0);
  std::cout << "Create Isosurfaces: Extraction range min:" << range[0] << "\t MAX:" << range[1] << std::endl;
  const int count = static_cast<int>(m_IsoNum->value());
  const double low = range[0] + (range[1] - range[0]) * static_cast<float>(m_IsoMin->value() / 100.0f);
  const double high = range[0] + (range[1] - range[0]) * static_cast<float>(m_IsoMax->value() / 100.0f);
  contour->GenerateValues(count, low, high);

  vtkNew<vtkSmoothPolyDataFilter> smooth;
  smooth->SetInputConnection(contour->GetOutputPort());
  smooth->BoundarySmoothingOn();
  smooth->SetRelaxationFactor(0.1);
  smooth->SetNumberOfIterations(25);

  vtkNew<vtkDecimatePro> decimate;
  decimate->SetInputConnection(smooth->GetOutputPort());
  decimate->SetTargetReduction((100.0f - static_cast<float>(m_IsoReduction->value())) / 100.0f);

  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputConnection(decimate->GetOutputPort());
  normals->Update();

  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->ShallowCopy(normals->GetOutput());
  AddModel(surface, std::string("MODEL_") + (name ? name : ""), MODEL_SURFACE);
}

void BralokToolConsole::AddModel(vtkSmartPointer<vtkPolyData> data, const std::string& name, int kind)
{
  DataModelElementType element;
  element.id = static_cast<int>(m_VectorModelData.size());
  element.objectIndex = static_cast<int>(objectIndex++);
  element.name = name;
  element.kind = kind;
  element.polyData = data;
  element.actor = vtkSmartPointer<vtkActor>::New();
  m_VectorModelData.push_back(element);
  if (kind == MODEL_FIBERS)
    m_Viewer3D->ConnectMapperFiber(element.polyData, element.actor);
  else
    m_Viewer3D->ConnectMapper(element.polyData, element.actor);
  m_Viewer3D->Update();
}

void BralokToolConsole::LoadModel()
{
  std::cout << "Loading Model (Surface)" << std::endl;
  currentFileName = fileChooser(kChooserTitle, "*.{vtk}");
  if (currentFileName.empty())
    return;
  if (auto data = ReadPolyData(currentFileName, true))
    AddModel(data, files::FileNamePart(currentFileName), MODEL_SURFACE);
}

void BralokToolConsole::LoadFibers()
{
  std::cout << "Loading Model (Fibers)" << std::endl;
  currentFileName = fileChooser(kChooserTitle, "*.{vtk}");
  if (currentFileName.empty())
    return;
  // As read: polylines, points and point data unchanged.
  if (auto data = ReadPolyData(currentFileName, false))
    AddModel(data, files::FileNamePart(currentFileName), MODEL_FIBERS);
}

void BralokToolConsole::SaveModel()
{
  currentFileName = fileChooser(kChooserTitle, "*");
  const int line = m_modeldataBrowser->value();
  if (currentFileName.empty() || line < 1 || static_cast<std::size_t>(line) > m_VectorModelData.size())
    return;
  vtkPolyData* data = m_VectorModelData[static_cast<std::size_t>(line - 1)].polyData;
  if (!data)
  {
    kelvix::ShowAlert("The selected model holds no poly data to save");
    return;
  }
  WritePolyData(data, currentFileName);
}

void BralokToolConsole::WriteFibers(vtkPolyData* fibers)
{
  currentFileName = fileChooser(kChooserTitle, "*.{vtk}");
  if (currentFileName.empty() || !fibers)
    return;
  WritePolyData(fibers, currentFileName);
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

// ---- Slices in the 3-D view

void BralokToolConsole::ViewSliceIn3DWindow(int axis)
{
  const int line = m_dataBrowser->value();
  if (line < 1 || static_cast<std::size_t>(line) > m_VectorData.size())
    return;
  ScalarImageType* image = m_VectorData[static_cast<std::size_t>(line - 1)].image;
  if (image)
  {
    vtkNew<vtkImageImport> importer;
    imageExporter->SetInput(image);
    ConnectPipelines(imageExporter, importer.GetPointer());
    if (!files::Guarded([&] { importer->Update(); }))
      return;
    // The slice keeps its own copy: the importer's output points into the volume's buffer, which
    // the workspace may release while the slice is still shown.
    vtkNew<vtkImageData> slice;
    slice->DeepCopy(importer->GetOutput());
    m_Viewer3D->renderSlice(slice, axis);
  }
  Fl::check();
  m_Viewer3D->Update();
  Fl::check();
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
