#include "models/PolyDataFiles.h"

#include "LegacyDataSetCheck.h"

#include <itkMacro.h>
#include <vtkAbstractArray.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkDataSetReader.h>
#include <vtkErrorCode.h>
#include <vtkGeometryFilter.h>
#include <vtkPointData.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>

#include <filesystem>
#include <utility>

namespace
{
// Records whether a VTK algorithm reported an error or a warning (instead of printing it).
class ReportCatcher : public vtkCommand
{
public:
  static ReportCatcher *
  New()
  {
    return new ReportCatcher;
  }
  void
  Execute(vtkObject *, unsigned long, void *) override
  {
    reported = true;
  }
  bool reported = false;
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
  ScopedReportCapture(const ScopedReportCapture &) = delete;
  ScopedReportCapture &
  operator=(const ScopedReportCapture &) = delete;
  bool
  Reported() const
  {
    return m_Window->reported;
  }

private:
  class Window : public vtkOutputWindow
  {
  public:
    static Window *
    New()
    {
      return new Window;
    }
    void
    DisplayErrorText(const char *) override
    {
      reported = true;
    }
    void
    DisplayWarningText(const char *) override
    {
      reported = true;
    }
    void
    DisplayGenericWarningText(const char *) override
    {
      reported = true;
    }
    bool reported = false;
  };
  vtkOutputWindow * m_Previous;
  vtkNew<Window>    m_Window;
};

[[noreturn]] void
Fail(const std::string & description)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, description, ITK_LOCATION);
}

// An array shorter than the points or cells it belongs to (a FIELD array of the point or cell data
// may be): filters index every array by point and cell. Empty when there is none.
std::string
ShortArray(vtkDataSet * data)
{
  const std::pair<vtkDataSetAttributes *, const char *> owners[] = { { data->GetPointData(), "point" },
                                                                     { data->GetCellData(), "cell" } };
  for (const auto & [attributes, owner] : owners)
  {
    const vtkIdType count = attributes == data->GetPointData() ? data->GetNumberOfPoints() : data->GetNumberOfCells();
    for (int i = 0; i < attributes->GetNumberOfArrays(); ++i)
    {
      vtkAbstractArray * array = attributes->GetAbstractArray(i);
      if (array != nullptr && array->GetNumberOfTuples() < count)
        return std::string("its ") + owner + " data array \"" + (array->GetName() ? array->GetName() : "") +
               "\" holds " + std::to_string(array->GetNumberOfTuples()) + " values for " + std::to_string(count) + " " +
               owner + "s";
    }
  }
  return std::string();
}

// What both roads do before VTK parses the file, and the read itself: the file must exist, be of a
// kind `accepts` takes (otherwise `foreign` names it), and pass the check of its counts. Returns the
// data set as read.
template<typename TReader, typename TAccepts>
vtkDataSet *
ReadChecked(TReader *                   reader,
            const std::string &         fileName,
            const std::string &         failure,
            const std::string &         foreign,
            TAccepts &&                 accepts,
            const ScopedReportCapture & globalReports,
            const ReportCatcher &       catcher)
{
  reader->SetFileName(fileName.c_str());
  if (!accepts())
    Fail(foreign);
  // VTK trusts the counts of the file's header lines: a file cut short inside a cell list crashes
  // its reader, so the counts are checked against the file first.
  const std::string fault = kelvix::CheckLegacyDataSetFile(fileName);
  if (!fault.empty())
    Fail(failure + ": " + fault);
  reader->Update();
  vtkDataSet * data = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
  if (catcher.reported || globalReports.Reported() || reader->GetErrorCode() != vtkErrorCode::NoError ||
      data == nullptr)
    Fail(failure);
  const std::string shortArray = ShortArray(data);
  if (!shortArray.empty())
    Fail(failure + ": " + shortArray);
  return data;
}

void
RequireFile(const std::string & fileName)
{
  std::error_code error;
  if (!std::filesystem::is_regular_file(fileName, error))
    Fail("File not found: " + fileName);
}
} // namespace

namespace kelvix
{
vtkSmartPointer<vtkPolyData>
ReadPolyData(const std::string & fileName)
{
  RequireFile(fileName);
  const std::string         failure = "Cannot read poly data from " + fileName;
  ScopedReportCapture       globalReports;
  vtkNew<vtkPolyDataReader> reader;
  vtkNew<ReportCatcher>     catcher;
  reader->AddObserver(vtkCommand::ErrorEvent, catcher);
  reader->AddObserver(vtkCommand::WarningEvent, catcher);
  vtkDataSet * data = ReadChecked(
    reader.Get(),
    fileName,
    failure,
    fileName + " is not a legacy VTK poly data file",
    [&] { return reader->IsFilePolyData() != 0; },
    globalReports,
    *catcher);
  // A file of poly data without points is an empty bundle.
  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->ShallowCopy(data);
  return result;
}

vtkSmartPointer<vtkPolyData>
ReadSurface(const std::string & fileName)
{
  RequireFile(fileName);
  const std::string        failure = "Cannot read a data set from " + fileName;
  ScopedReportCapture      globalReports;
  vtkNew<vtkDataSetReader> reader;
  vtkNew<ReportCatcher>    catcher;
  reader->AddObserver(vtkCommand::ErrorEvent, catcher);
  reader->AddObserver(vtkCommand::WarningEvent, catcher);
  ReadChecked(
    reader.Get(),
    fileName,
    failure,
    fileName + " is not a legacy VTK data set file",
    [&] {
      switch (reader->ReadOutputType())
      {
        case VTK_POLY_DATA:
        case VTK_UNSTRUCTURED_GRID:
        case VTK_STRUCTURED_GRID:
        case VTK_RECTILINEAR_GRID:
        case VTK_STRUCTURED_POINTS:
          return true;
        default:
          return false;
      }
    },
    globalReports,
    *catcher);
  vtkNew<vtkGeometryFilter> geometry;
  geometry->SetInputConnection(reader->GetOutputPort());
  geometry->AddObserver(vtkCommand::ErrorEvent, catcher);
  geometry->AddObserver(vtkCommand::WarningEvent, catcher);
  geometry->Update();
  if (catcher->reported || globalReports.Reported())
    Fail(failure);
  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->ShallowCopy(geometry->GetOutput());
  return result;
}

void
WritePolyData(vtkPolyData * data, const std::string & fileName)
{
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(data);
  writer->SetFileName(fileName.c_str());
  writer->SetFileTypeToASCII();
  // The legacy format readable by older tools (VTK 9.1 writes 5.1 by default).
  writer->SetFileVersion(42);
  if (writer->Write() != 1 || writer->GetErrorCode() != vtkErrorCode::NoError)
    Fail("Cannot write " + fileName);
}
} // namespace kelvix
