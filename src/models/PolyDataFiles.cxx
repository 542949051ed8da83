#include "models/PolyDataFiles.h"

#include "LegacyPolyDataCheck.h"

#include <itkMacro.h>
#include <vtkCommand.h>
#include <vtkErrorCode.h>
#include <vtkGeometryFilter.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>

#include <filesystem>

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
} // namespace

namespace kelvix
{
vtkSmartPointer<vtkPolyData>
ReadPolyData(const std::string & fileName, bool throughGeometryFilter)
{
  const std::string failure = "Cannot read poly data from " + fileName;
  std::error_code   error;
  if (!std::filesystem::is_regular_file(fileName, error))
    Fail("File not found: " + fileName);
  ScopedReportCapture       globalReports;
  vtkNew<vtkPolyDataReader> reader;
  vtkNew<ReportCatcher>     catcher;
  reader->AddObserver(vtkCommand::ErrorEvent, catcher);
  reader->AddObserver(vtkCommand::WarningEvent, catcher);
  reader->SetFileName(fileName.c_str());
  if (!reader->IsFilePolyData())
    Fail(fileName + " is not a legacy VTK poly data file");
  // VTK trusts the counts of the file's header lines: a file cut short inside a cell list crashes
  // its reader, so the counts are checked against the file first.
  const std::string fault = CheckLegacyPolyDataFile(fileName);
  if (!fault.empty())
    Fail(failure + ": " + fault);
  auto result = vtkSmartPointer<vtkPolyData>::New();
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
  if (catcher->reported || globalReports.Reported() || reader->GetErrorCode() != vtkErrorCode::NoError ||
      result->GetNumberOfPoints() == 0)
    Fail(failure + (result->GetNumberOfPoints() == 0 ? ": it holds no points" : ""));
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
