#include "models/PolyDataFiles.h"

#include "LegacyDataSetCheck.h"
#include "LegacyFileInput.h"

#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixDataFile.h"
#include "formats/itkKelvixRefusal.h"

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

#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace
{
// The errors and warnings VTK made while reading, and the first of them without where VTK made it
// ("Warning: In <source>, line <n>" and the reporting object's class and address).
struct Reports
{
  bool        reported = false;
  std::string first;

  void
  See(const char * text)
  {
    const std::string report = WithoutPlace(text != nullptr ? text : "");
    // A version line of a major number alone, which the check accepts below 5: VTK warns that it reads
    // it as version 0, in the same layout.
    if (report.rfind("Cannot read file version", 0) == 0)
      return;
    // An INFORMATION key VTK does not know (a program's own, which its writer writes as it writes any
    // other) it passes over with a warning, as the check's walk passes it over, asking the same registry
    // of keys: the file reads as VTK reads it, and as the other roads read it.
    const std::string unknown = "Could not locate key ", linked = ". Is the module in which it is defined linked?";
    if (report.size() > unknown.size() + linked.size() && report.rfind(unknown, 0) == 0 &&
        report.compare(report.size() - linked.size(), linked.size(), linked) == 0 &&
        report.find(' ', unknown.size()) == report.size() - linked.size() + 1)
      return;
    if (!reported)
      first = kelvix::legacy::Printable(report.substr(0, 200));
    reported = true;
  }

  // The first line of a report without where VTK made it ("Warning: In <source>, line <n>" and the
  // reporting object's class and address).
  static std::string
  WithoutPlace(std::string report)
  {
    if (report.find(": In ") < report.find('\n') && report.find('\n') != std::string::npos)
      report.erase(0, report.find('\n') + 1);
    const std::size_t object = report.find(" (0x");
    const std::size_t colon = report.find("): ");
    if (object != std::string::npos && colon != std::string::npos && object < colon &&
        report.find_first_of(" \n") == object)
      report.erase(0, colon + 3);
    return report.substr(0, report.find('\n'));
  }

  // What follows a refusal's first words: VTK's own report.
  std::string
  Cause() const
  {
    return first.empty() ? ": VTK's reader gives no data set" : ": VTK reports \"" + first + "\"";
  }
};

// Records the errors and warnings a VTK algorithm reports (instead of printing them).
class ReportCatcher : public vtkCommand
{
public:
  static ReportCatcher *
  New()
  {
    return new ReportCatcher;
  }
  void
  Execute(vtkObject *, unsigned long, void * callData) override
  {
    reports.See(static_cast<const char *>(callData));
  }
  Reports reports;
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
  const Reports &
  Seen() const
  {
    return m_Window->reports;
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
    DisplayErrorText(const char * text) override
    {
      reports.See(text);
    }
    void
    DisplayWarningText(const char * text) override
    {
      reports.See(text);
    }
    void
    DisplayGenericWarningText(const char * text) override
    {
      reports.See(text);
    }
    Reports reports;
  };
  vtkOutputWindow * m_Previous;
  vtkNew<Window>    m_Window;
};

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
  // VTK's reader reads a file's first line to its end to tell whether it is a legacy VTK file, and the
  // first line of a file that is none may run on for gigabytes (a file of zeros is one line): such a
  // file is told by its first bytes.
  char              first[22] = {};
  const std::string signature = "# vtk DataFile Version";
  if (!std::ifstream(fileName, std::ios::binary).read(first, sizeof first) ||
      signature.compare(0, signature.size(), first, sizeof first) != 0 || !accepts())
    itk::Refuse(foreign);
  // VTK trusts the counts of the file's header lines: a file cut short inside a cell list crashes
  // its reader, so the counts are checked against the file first.
  const std::string fault = kelvix::CheckLegacyDataSetFile(fileName);
  if (!fault.empty())
    itk::Refuse(failure + ": " + fault);
  itk::FilesOfARead::ValuesNext();
  reader->Update();
  vtkDataSet * data = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
  if (catcher.reports.reported || globalReports.Seen().reported || reader->GetErrorCode() != vtkErrorCode::NoError ||
      data == nullptr)
    itk::Refuse(failure + (catcher.reports.reported ? catcher.reports : globalReports.Seen()).Cause());
  const std::string shortArray = ShortArray(data);
  if (!shortArray.empty())
    itk::Refuse(failure + ": " + shortArray);
  return data;
}

// The file is there, a regular file, and may be read: a pipe would block the reader, a device feed it
// without end, and each is named for what it is.
void
RequireFile(const std::string & fileName)
{
  std::error_code error;
  if (fileName.empty() || !std::filesystem::exists(fileName, error))
    itk::Refuse("File not found: " + fileName);
  if (const std::string kind = itk::NonRegularFileKind(fileName); !kind.empty())
    itk::Refuse(fileName + " is " + kind + ", not a legacy VTK file");
  if (!std::ifstream(fileName, std::ios::binary))
    itk::Refuse("Cannot open " + fileName + ": no permission to read it");
}

// ReadPolyData, but for the rule that its file stays the same while it is read.
vtkSmartPointer<vtkPolyData>
ReadPolyDataFile(const std::string & fileName)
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

// ReadSurface, but for the rule that its file stays the same while it is read.
vtkSmartPointer<vtkPolyData>
ReadSurfaceFile(const std::string & fileName)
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
  if (catcher->reports.reported || globalReports.Seen().reported)
    itk::Refuse(failure + (catcher->reports.reported ? catcher->reports : globalReports.Seen()).Cause());
  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->ShallowCopy(geometry->GetOutput());
  return result;
}
} // namespace

namespace kelvix
{
vtkSmartPointer<vtkPolyData>
ReadPolyData(const std::string & fileName)
{
  return itk::ReadOfUnchangedFiles([&] { return ReadPolyDataFile(fileName); });
}

vtkSmartPointer<vtkPolyData>
ReadSurface(const std::string & fileName)
{
  return itk::ReadOfUnchangedFiles([&] { return ReadSurfaceFile(fileName); });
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
    itk::Refuse("Cannot write " + fileName);
}
} // namespace kelvix
