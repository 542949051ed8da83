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

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
  std::string
  operator/(const std::string & name) const
  {
    return (path / name).string();
  }
};

// `lines` polylines of three points each, with a point scalar "FA".
vtkSmartPointer<vtkPolyData>
Fibres(int lines)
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

std::string
ReadText(const std::string & path)
{
  std::ifstream      in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string
FailureOf(const std::function<void()> & work)
{
  try
  {
    work();
  }
  catch (const itk::ExceptionObject & e)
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
  vtkDataArray * fa = read->GetPointData()->GetScalars();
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

  const struct
  {
    const char * name;
    std::string  description;
  } cases[] = {
    { "missing.vtk", "File not found: " + dir / "missing.vtk" },
    { "truncated.vtk",
      "Cannot read poly data from " + dir / "truncated.vtk" +
        ": it ends inside its POINTS section (450 values declared)" },
    { "garbage.vtk", dir / "garbage.vtk" + " is not a legacy VTK poly data file" },
    { "empty.vtk", "Cannot read poly data from " + dir / "empty.vtk" + ": it holds no points" },
    { "image.vtk", dir / "image.vtk" + " is not a legacy VTK poly data file" },
  };
  vtkOutputWindow * before = vtkOutputWindow::GetInstance();
  for (const auto & c : cases)
    for (bool geometry : { false, true })
    {
      EXPECT_EQ(FailureOf([&] { kelvix::ReadPolyData(dir / c.name, geometry); }), c.description)
        << c.name << (geometry ? " as a surface" : " as fibres");
      EXPECT_EQ(vtkOutputWindow::GetInstance(), before);
    }
}

// VTK 9.1's legacy reader crashes on a file cut short inside its cell list and believes counts larger
// than the file: every such file is refused before VTK parses it, in both encodings and both layouts
// of the cell lists (the old "n id id ..." list and the offsets and connectivity of version 5).
TEST(PolyDataFiles, FilesWhoseHeaderCountsExceedTheirDataAreRefusedBeforeVTKParsesThem)
{
  ScratchDir dir;
  const auto fibres = Fibres(50);
  for (bool binary : { false, true })
    for (int version : { 42, 51 })
    {
      const std::string         variant = std::string(binary ? "binary" : "ascii") + " " + std::to_string(version);
      const std::string         path = dir / ("whole" + std::to_string(version) + (binary ? "b" : "a") + ".vtk");
      vtkNew<vtkPolyDataWriter> writer;
      writer->SetInputData(fibres);
      writer->SetFileName(path.c_str());
      binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
      writer->SetFileVersion(version);
      ASSERT_EQ(writer->Write(), 1);
      const std::string whole = ReadText(path);

      // The whole file reads as written, and so does a surface with normals and polygons.
      const auto read = kelvix::ReadPolyData(path, false);
      EXPECT_EQ(read->GetNumberOfLines(), 50) << variant;
      EXPECT_EQ(read->GetNumberOfPoints(), 150) << variant;
      vtkNew<vtkSphereSource> sphere;
      sphere->Update();
      writer->SetInputData(sphere->GetOutput());
      writer->SetFileName((dir / "sphere.vtk").c_str());
      ASSERT_EQ(writer->Write(), 1);
      EXPECT_EQ(kelvix::ReadPolyData(dir / "sphere.vtk", true)->GetNumberOfPolys(),
                sphere->GetOutput()->GetNumberOfPolys())
        << variant;

      const std::size_t lines = whole.find("LINES");
      const std::size_t pointData = whole.find("POINT_DATA");
      ASSERT_NE(lines, std::string::npos);
      ASSERT_NE(pointData, std::string::npos);
      std::vector<std::pair<std::string, std::string>> broken;
      // Cut at several places inside the cell list, and inside the point data after it.
      for (double at : { 0.05, 0.3, 0.6, 0.95 })
        broken.push_back({ "cut at " + std::to_string(at),
                           whole.substr(0, lines + static_cast<std::size_t>(at * double(pointData - lines))) });
      broken.push_back({ "cut in the point data", whole.substr(0, pointData + (whole.size() - pointData) / 2) });
      // A points count larger than the file: VTK would allocate for it.
      std::string many = whole;
      many.replace(many.find("POINTS 150"), 10, "POINTS 150000000");
      broken.push_back({ "too many points", many });
      for (const auto & [what, text] : broken)
      {
        const std::string name = dir / "broken.vtk";
        std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
        const std::string failure = FailureOf([&] { kelvix::ReadPolyData(name, false); });
        EXPECT_EQ(failure.rfind("Cannot read poly data from " + name + ": it ends inside its ", 0), 0u)
          << variant << ", " << what << ": " << failure;
      }
    }

  // Cell lists that do not add up or name points the file does not have.
  const std::string header = "# vtk DataFile Version 4.2\nfibres\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n"
                             "0 0 0 1 0 0 2 0 0\n";
  const struct
  {
    const char * what;
    std::string  text;
    const char * reason;
  } cases[] = {
    { "point past the end", header + "LINES 1 4\n3 0 1 3\n", "its LINES section names point 3 of 3" },
    { "more cells than declared",
      header + "LINES 1 6\n2 0 1\n1 2\n",
      "its LINES section holds more cells than the 1 declared" },
    { "fewer cells than declared",
      header + "LINES 2 3\n2 0 1\n",
      "its LINES section does not add up: 2 cells declared, 1 found in 3 values" },
    { "offsets past the connectivity",
      "# vtk DataFile Version 5.1\nfibres\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 2 0 0\n"
      "LINES 2 3\nOFFSETS vtktypeint64\n0 4\nCONNECTIVITY vtktypeint64\n0 1 2\n",
      "its LINES offsets are out of order or past its connectivity" },
  };
  for (const auto & c : cases)
  {
    const std::string name = dir / "cells.vtk";
    std::ofstream(name, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(FailureOf([&] { kelvix::ReadPolyData(name, false); }),
              "Cannot read poly data from " + name + ": " + c.reason)
      << c.what;
  }
}

// A point coordinate that is not a finite number: VTK would take it from a binary file as it stands, and
// refuse an ASCII one without saying where. The refusal names the point, and the line of an ASCII file.
TEST(PolyDataFiles, PointsThatAreNotFiniteNumbersAreRefusedNamingThePoint)
{
  ScratchDir dir;
  for (bool binary : { false, true })
    for (int type : { VTK_FLOAT, VTK_DOUBLE })
    {
      auto              fibres = Fibres(3);
      vtkNew<vtkPoints> points;
      points->SetDataType(type);
      points->SetNumberOfPoints(9);
      for (vtkIdType i = 0; i < 9; ++i)
        points->SetPoint(i, double(i), i == 4 ? std::nan("") : 1.0, 2.0);
      fibres->SetPoints(points);
      const std::string         name = dir / "nan.vtk";
      vtkNew<vtkPolyDataWriter> writer;
      writer->SetInputData(fibres);
      writer->SetFileName(name.c_str());
      binary ? writer->SetFileTypeToBinary() : writer->SetFileTypeToASCII();
      writer->SetFileVersion(42);
      ASSERT_EQ(writer->Write(), 1);
      const std::string failure = FailureOf([&] { kelvix::ReadPolyData(name, false); });
      const std::string reason =
        binary ? "point 4 a coordinate that is not a finite number (NaN or infinite)" : "point 4 (line ";
      EXPECT_EQ(failure.rfind("Cannot read poly data from " + name + ": its POINTS section gives " + reason, 0), 0u)
        << (binary ? "binary " : "ASCII ") << type << ": " << failure;
    }

  const std::string header = "# vtk DataFile Version 4.2\nfibres\nASCII\nDATASET POLYDATA\n";
  const struct
  {
    const char * what;
    std::string  points;
    const char * reason;
  } cases[] = {
    { "nan",
      "POINTS 3 float\n0 0 0\n1 nan 0\n2 0 0\n",
      "point 1 (line 7) the coordinate \"nan\", which is not a finite number" },
    { "-inf on a later line",
      "POINTS 3 double\n0 0 0 1 0 0\n\n2 0 -inf\n",
      "point 2 (line 8) the coordinate \"-inf\", which is not a finite number" },
    { "beyond single precision",
      "POINTS 3 float\n0 0 0 1 0 0 2 1e39 0\n",
      "point 2 (line 6) the coordinate \"1e39\", beyond the range of float" },
    { "a word",
      "POINTS 3 float\n0 0 0 1 0 0 2 0 zero\n",
      "point 2 (line 6) the coordinate \"zero\", which is not a number" },
  };
  for (const auto & c : cases)
  {
    const std::string name = dir / "points.vtk";
    std::ofstream(name, std::ios::binary | std::ios::trunc) << header << c.points << "LINES 1 4\n3 0 1 2\n";
    EXPECT_EQ(FailureOf([&] { kelvix::ReadPolyData(name, false); }),
              "Cannot read poly data from " + name + ": its POINTS section gives " + c.reason)
      << c.what;
  }
}

TEST(PolyDataFiles, AnUnwritableNameRaisesTheToolkitException)
{
  ScratchDir        dir;
  const std::string name = dir / "no-such-folder/fibres.vtk";
  EXPECT_EQ(FailureOf([&] { kelvix::WritePolyData(Fibres(1), name); }), "Cannot write " + name);
}
