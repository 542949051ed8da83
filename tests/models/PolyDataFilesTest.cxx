// Legacy VTK poly-data files: fibre bundles come back exactly as written, surfaces through the
// geometry filter, and every kind of bad file raises the toolkit exception instead of an empty model.
#include "models/PolyDataFiles.h"

#include <itkMacro.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkOutputWindow.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyDataWriter.h>
#include <vtkSphereSource.h>
#include <vtkStructuredPointsWriter.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

struct ScratchDir
{
  fs::path path;
  ScratchDir()
  {
    std::string pattern = (fs::temp_directory_path() / "kelvix-models-XXXXXX").string();
    path = mkdtemp(&pattern[0]);
  }
  ~ScratchDir()
  {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// `lines` polylines of three points each, with a point scalar "FA".
vtkSmartPointer<vtkPolyData> Fibres(int lines)
{
  vtkNew<vtkPoints>     points;
  vtkNew<vtkCellArray>  cells;
  vtkNew<vtkFloatArray> fa;
  fa->SetName("FA");
  for (int l = 0; l < lines; ++l)
  {
    cells->InsertNextCell(3);
    for (int k = 0; k < 3; ++k)
    {
      cells->InsertCellPoint(points->InsertNextPoint(l, k, 0.5 * k));
      fa->InsertNextValue(0.1f * static_cast<float>(l + k));
    }
  }
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetLines(cells);
  data->GetPointData()->SetScalars(fa);
  return data;
}

std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FailureOf(const std::function<void()>& work)
{
  try
  {
    work();
  }
  catch (const itk::ExceptionObject& e)
  {
    return e.GetDescription();
  }
  return "no exception";
}
} // namespace

TEST(PolyDataFiles, FibresComeBackAsWrittenInTheOldLegacyVersion)
{
  ScratchDir dir;
  const auto written = Fibres(4);
  kelvix::WritePolyData(written, dir / "fibres.vtk");
  const std::string text = ReadText(dir / "fibres.vtk");
  EXPECT_EQ(text.rfind("# vtk DataFile Version 4.2\n", 0), 0u) << text.substr(0, 40);
  EXPECT_NE(text.find("ASCII"), std::string::npos);

  const auto read = kelvix::ReadPolyData(dir / "fibres.vtk", false);
  ASSERT_EQ(read->GetNumberOfPoints(), 12);
  EXPECT_EQ(read->GetNumberOfLines(), 4);
  EXPECT_EQ(read->GetNumberOfPolys(), 0);
  double p[3];
  read->GetPoint(11, p);
  EXPECT_DOUBLE_EQ(p[0], 3.0);
  EXPECT_DOUBLE_EQ(p[2], 1.0);
  vtkDataArray* fa = read->GetPointData()->GetScalars();
  ASSERT_NE(fa, nullptr);
  EXPECT_STREQ(fa->GetName(), "FA");
  EXPECT_FLOAT_EQ(static_cast<float>(fa->GetTuple1(11)), 0.5f);
}

TEST(PolyDataFiles, SurfacesKeepTheirPolygonsThroughTheGeometryFilter)
{
  ScratchDir              dir;
  vtkNew<vtkSphereSource> sphere;
  sphere->Update();
  kelvix::WritePolyData(sphere->GetOutput(), dir / "sphere.vtk");
  const auto read = kelvix::ReadPolyData(dir / "sphere.vtk", true);
  EXPECT_EQ(read->GetNumberOfPolys(), sphere->GetOutput()->GetNumberOfPolys());
  EXPECT_EQ(read->GetNumberOfPoints(), sphere->GetOutput()->GetNumberOfPoints());
}

TEST(PolyDataFiles, BadFilesRaiseTheToolkitExceptionAndLeaveVTKOutputAsItWas)
{
  ScratchDir dir;
  kelvix::WritePolyData(Fibres(50), dir / "whole.vtk");
  const std::string whole = ReadText(dir / "whole.vtk");
  // Cut inside the points (VTK 9.1's reader itself crashes on a file cut inside its cell lists).
  std::ofstream(dir / "truncated.vtk", std::ios::binary) << whole.substr(0, whole.find("LINES") / 2);
  std::ofstream(dir / "garbage.vtk", std::ios::binary) << "not a VTK file\n";
  kelvix::WritePolyData(vtkNew<vtkPolyData>(), dir / "empty.vtk");
  vtkNew<vtkImageData> image;
  image->SetDimensions(2, 2, 2);
  image->AllocateScalars(VTK_FLOAT, 1);
  vtkNew<vtkStructuredPointsWriter> points;
  points->SetInputData(image);
  points->SetFileName((dir / "image.vtk").c_str());
  points->Write();

  vtkOutputWindow* before = vtkOutputWindow::GetInstance();
  for (const char* name : { "missing.vtk", "truncated.vtk", "garbage.vtk", "empty.vtk", "image.vtk" })
    for (bool geometry : { false, true })
    {
      EXPECT_EQ(FailureOf([&] { kelvix::ReadPolyData(dir / name, geometry); }),
                "Cannot read poly data from " + dir / name)
        << name << (geometry ? " as a surface" : " as fibres");
      EXPECT_EQ(vtkOutputWindow::GetInstance(), before);
    }
}

TEST(PolyDataFiles, AnUnwritableNameRaisesTheToolkitException)
{
  ScratchDir        dir;
  const std::string name = dir / "no-such-folder/fibres.vtk";
  EXPECT_EQ(FailureOf([&] { kelvix::WritePolyData(Fibres(1), name); }), "Cannot write " + name);
}
