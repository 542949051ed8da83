#include "KidneyPhantom.h"
#include "../testing/TestSupport.h"

#include "segmentation/KidneySegmentation.h"

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using kelvixtest::ScratchDir;

double
MeanDistance(vtkPolyData * surface, const KidneyPhantom::SurfaceDistance & distance)
{
  double sum = 0;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i)
    sum += distance(surface->GetPoint(i));
  return sum / surface->GetNumberOfPoints();
}

// The phantom with a marking whose sections are 25 % too narrow across and 25 % too wide in depth,
// so that the template starts several voxels off the true surface.
struct Phantom
{
  KidneyPhantom::Ellipsoid          truth;
  KidneyPhantom::ImageType::Pointer volume;
  explicit Phantom(const std::string & prefix)
  {
    volume = KidneyPhantom::MakeVolume(truth, 7);
    KidneyPhantom::WriteMarks(prefix + ".Punt.vtk", KidneyPhantom::Marks(truth, 24, 0.75, 1.25));
  }
};

vtkSmartPointer<vtkPolyData>
RunAllSteps(const Phantom & phantom, const std::string & prefix, const std::string & output)
{
  KidneySegmentation kidney;
  kidney.MarcacionElipseInit(prefix, {});
  kidney.CalculoModeloVerosimilitud(phantom.volume, 0, 1);
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(kidney.CalculoOptimizacionSA(output));
  return copy;
}
} // namespace

TEST(KidneySegmentation, FitsTheSyntheticKidneyCloserThanItsTemplateAndWritesTheSurface)
{
  ScratchDir dir("kelvix-kidney-fit");
  // The default result file goes to the working folder.
  kelvixtest::WorkingFolder folder(dir.path);
  Phantom                   phantom("phantom.vtk");
  KidneySegmentation        kidney;
  kidney.MarcacionElipseInit("phantom.vtk", {});
  kidney.CalculoModeloVerosimilitud(phantom.volume, 0, 1);
  // The template rebuilds its model in place, so keep a copy of the fitted surface.
  auto fitted = vtkSmartPointer<vtkPolyData>::New();
  fitted->DeepCopy(kidney.CalculoOptimizacionSA());
  const int P = kidney.GetPlantilla()->GetP(), J = 50;
  EXPECT_GE(P, 30);

  const KidneyPhantom::SurfaceDistance distance(phantom.truth);
  const double                         fittedDistance = MeanDistance(fitted, distance);
  vtkSmartPointer<vtkStructuredPoints> neutral;
  neutral.TakeReference(kidney.GetPlantilla()->GeneraRhoNulo());
  auto initial = vtkSmartPointer<vtkPolyData>::New();
  initial->DeepCopy(kidney.GetPlantilla()->ConstruyeModelo(neutral));
  const double initialDistance = MeanDistance(initial, distance);
  std::cout << "Mean distance to the true surface (voxels): template " << initialDistance << ", fitted "
            << fittedDistance << " (" << P << " slices of " << J << " rays)" << std::endl;
  RecordProperty("TemplateMeanDistance", std::to_string(initialDistance));
  RecordProperty("FittedMeanDistance", std::to_string(fittedDistance));
  EXPECT_GT(initialDistance, 3.0);
  EXPECT_LT(fittedDistance, 0.5 * initialDistance);
  EXPECT_LT(fittedDistance, 1.5);

  // The file, in the legacy format of file version 4.2, read back with VTK's legacy reader.
  std::ifstream file("prueba_resultados.vtk");
  std::string   header;
  std::getline(file, header);
  EXPECT_EQ(header, "# vtk DataFile Version 4.2");
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName("prueba_resultados.vtk");
  reader->Update();
  vtkPolyData * read = reader->GetOutput();
  ASSERT_EQ(read->GetNumberOfPoints(), P * J);
  EXPECT_EQ(read->GetNumberOfPolys(), (P - 1) * J);
  for (const char * name : { "CurvGauss", "IndForma", "CurvMedia", "IndCurva" })
    EXPECT_NE(read->GetPointData()->GetArray(name), nullptr) << name;
  for (vtkIdType i = 0; i < read->GetNumberOfPoints(); ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(read->GetPoint(i)[c], fitted->GetPoint(i)[c], 1e-4) << "point " << i;
}

TEST(KidneySegmentation, ARunIsRepeatable)
{
  ScratchDir dir("kelvix-kidney-repeat");
  Phantom    phantom(dir / "repeat.vtk");
  auto       a = RunAllSteps(phantom, dir / "repeat.vtk", dir / "repeat_a.vtk");
  auto       b = RunAllSteps(phantom, dir / "repeat.vtk", dir / "repeat_b.vtk");
  ASSERT_EQ(a->GetNumberOfPoints(), b->GetNumberOfPoints());
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(a->GetPoint(i)[c], b->GetPoint(i)[c]) << "point " << i;
  EXPECT_EQ(kelvixtest::ReadFile(dir / "repeat_a.vtk"), kelvixtest::ReadFile(dir / "repeat_b.vtk"));
}

TEST(KidneySegmentation, SpacingFollowsTheActiveRowAndTheRangeIsScaledOncePerRun)
{
  KidneyPhantom::Ellipsoid truth;
  auto                     volume = KidneyPhantom::MakeVolume(truth, 9, 96, 96, 64);
  const double             spacing[3] = { 0.001, 0.0015, 0.002 };
  volume->SetSpacing(spacing);
  ScratchDir dir("kelvix-kidney-rows");
  KidneyPhantom::WriteMarks(dir / "rows.vtk.Punt.vtk", KidneyPhantom::Marks(truth, 24, 1, 1));
  KidneySegmentation             kidney;
  KidneySegmentation::Parameters p;
  p.J = 20;
  kidney.MarcacionElipseInit(dir / "rows.vtk", p);
  // The slice thickness is the third component after rotating (1000 sp0, 1000 sp1, 1000 sp2) by
  // the active row: row 0 keeps sp2, row 1 puts sp1 there, row 2 sp0.
  const float thickness[3] = { 2.0f, 1.5f, 1.0f };
  for (unsigned row : { 0u, 1u, 2u, 0u })
  {
    kidney.CalculoModeloVerosimilitud(volume, row, 1);
    EXPECT_FLOAT_EQ(kidney.GetPlantilla()->GetSlth(), thickness[row]) << "row " << row;
    EXPECT_FLOAT_EQ(kidney.GetPlantilla()->Getdrmax(), 18.75f * thickness[row]) << "row " << row;
  }
}

TEST(KidneySegmentation, RefusesMissingInputsAndStepsOutOfOrder)
{
  KidneyPhantom::Ellipsoid truth;
  auto                     volume = KidneyPhantom::MakeVolume(truth, 3, 64, 64, 48);
  ScratchDir               dir("kelvix-kidney-order");
  KidneyPhantom::WriteMarks(dir / "order.vtk.Punt.vtk", KidneyPhantom::Marks(truth, 12, 0.5, 0.5));
  auto refuses = [](const std::function<void()> & step, const char * says) {
    kelvixtest::ExpectRefusal(step, says, std::string("accepted; expected \"") + says + "\"");
  };
  const std::string  out = dir / "order_out.vtk";
  KidneySegmentation kidney;
  refuses([&] { kidney.CalculoModeloVerosimilitud(volume, 0, 1); }, "set-up step has not run");
  refuses([&] { kidney.CalculoOptimizacionSA(out); }, "likelihood step has not completed");
  refuses([&] { kidney.MarcacionElipseInit("", {}); }, "No kidney file prefix");
  KidneySegmentation::Parameters tooFew;
  tooFew.J = 2;
  refuses([&] { kidney.MarcacionElipseInit(dir / "order.vtk", tooFew); }, "rays");
  kidney.MarcacionElipseInit(dir / "absent.vtk", {});
  refuses([&] { kidney.CalculoModeloVerosimilitud(volume, 0, 1); }, "Cannot open");
  refuses([&] { kidney.CalculoOptimizacionSA(out); }, "likelihood step has not completed");
  kidney.MarcacionElipseInit(dir / "order.vtk", {});
  refuses([&] { kidney.CalculoModeloVerosimilitud(volume, 0, 0); }, "File load");
  refuses([&] { kidney.CalculoModeloVerosimilitud(nullptr, 0, 1); }, "no input volume");
}

namespace
{
// The marks file of a marking as another tool writes it, with the coordinate number `word` (0 to
// 35, x y z of point 0 first) replaced by `replacement` when given, and `declared` in the header.
std::string
MarksText(const std::vector<std::array<double, 3>> & p,
          int                                        word = -1,
          const std::string &                        replacement = "",
          std::size_t                                declared = 0)
{
  std::ostringstream f;
  f << "# vtk DataFile Version 3.0\nmarked kidney\nASCII\nDATASET POLYDATA\nPOINTS " << (declared ? declared : p.size())
    << " float\n";
  for (std::size_t i = 0; i < p.size(); ++i)
  {
    for (int c = 0; c < 3; ++c)
    {
      if (static_cast<int>(3 * i) + c == word)
        f << replacement;
      else
        f << p[i][static_cast<std::size_t>(c)];
      f << (c < 2 ? ' ' : '\n');
    }
  }
  return f.str();
}

// The marks file of a marking as VTK's writer writes it in binary, of points of `type` (VTK_FLOAT or
// VTK_DOUBLE), with the coordinate number `word` (as above) made `value`, in legacy `version`.
std::string
BinaryMarks(const std::vector<std::array<double, 3>> & p, int word, double value, int type, int version)
{
  vtkNew<vtkPoints> points;
  points->SetDataType(type);
  for (std::size_t i = 0; i < p.size(); ++i)
  {
    double xyz[3] = { p[i][0], p[i][1], p[i][2] };
    if (word / 3 == static_cast<int>(i))
      xyz[word % 3] = value;
    points->InsertNextPoint(xyz);
  }
  vtkNew<vtkPolyData> marks;
  marks->SetPoints(points);
  ScratchDir                dir("kelvix-kidney-binary");
  const std::string         file = dir / "marks.vtk";
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(marks);
  writer->SetFileName(file.c_str());
  writer->SetFileTypeToBinary();
  writer->SetFileVersion(version);
  writer->Write();
  return kelvixtest::ReadFile(file);
}

std::vector<float>
Voxels(const KidneyPhantom::ImageType * image)
{
  const float * p = image->GetBufferPointer();
  return std::vector<float>(p, p + image->GetLargestPossibleRegion().GetNumberOfPixels());
}
} // namespace

// Marks files and volumes made by other tools or by hand: each is refused by the likelihood step
// with the input and the cause named, before anything is computed; the file, the volume and the
// likelihood of the run before stay as they were, and no surface is written.
TEST(KidneySegmentation, RefusesMarksAndVolumesItCannotUseNamingTheInputAndTheCause)
{
  ScratchDir               dir("kelvix-kidney-bad");
  KidneyPhantom::Ellipsoid truth;
  const auto               marks = KidneyPhantom::Marks(truth, 24, 0.75, 1.25);
  auto                     eleven = marks;
  eleven.pop_back();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  using Image = KidneyPhantom::ImageType;
  auto phantom = [](unsigned nx, unsigned ny, unsigned nz) {
    return KidneyPhantom::MakeVolume(KidneyPhantom::Ellipsoid{}, 7, nx, ny, nz);
  };
  auto withVoxels = [&](float value, std::initializer_list<Image::IndexType> where) {
    Image::Pointer v = phantom(96, 96, 80);
    for (const auto & i : where)
      v->SetPixel(i, value);
    return v;
  };
  auto constant = [](float value) {
    Image::Pointer v = KidneyPhantom::MakeVolume(KidneyPhantom::Ellipsoid{}, 7, 96, 96, 80);
    v->FillBuffer(value);
    return v;
  };
  struct Case
  {
    const char *             what;
    std::string              marks;
    Image::Pointer           volume;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
    { "nan in the central section",
      MarksText(marks, 1, "nan"),
      nullptr,
      { "point 0 (number 1 of 12", "y coordinate \"nan\"", "finite" } },
    { "inf in end section A",
      MarksText(marks, 17, "inf"),
      nullptr,
      { "point 5 (number 6 of 12", "end section A", "z coordinate \"inf\"" } },
    { "-inf in end section B",
      MarksText(marks, 27, "-inf"),
      nullptr,
      { "point 9 ", "end section B", "x coordinate \"-inf\"" } },
    { "nan in the last point", MarksText(marks, 35, "NaN"), nullptr, { "point 11 (number 12 of 12", "\"NaN\"" } },
    { "beyond a double", MarksText(marks, 4, "1e999"), nullptr, { "point 1 ", "\"1e999\"", "finite" } },
    { "a word for a number", MarksText(marks, 7, "4,5"), nullptr, { "point 2 ", "\"4,5\"", "not a number" } },
    // A binary file holds the values themselves: the mark, its section and the axis are named as well.
    { "a binary nan in the central section",
      BinaryMarks(marks, 1, nan, VTK_FLOAT, 42),
      nullptr,
      { "point 0 (number 1 of 12 in the file, the central section) has the y coordinate nan; every coordinate must "
        "be a finite number." } },
    { "a binary inf in end section A, double",
      BinaryMarks(marks, 17, inf, VTK_DOUBLE, 42),
      nullptr,
      { "point 5 (number 6 of 12 in the file, end section A) has the z coordinate inf" } },
    { "a binary -inf in end section B, version 5.1",
      BinaryMarks(marks, 27, -inf, VTK_FLOAT, 51),
      nullptr,
      { "point 9 (number 10 of 12 in the file, end section B) has the x coordinate -inf" } },
    { "12 declared, 11 held",
      MarksText(eleven, -1, "", 12),
      nullptr,
      { "declares 12 points but holds 11", "point 11 " } },
    { "12 declared, 11 and a half held",
      MarksText(eleven, -1, "", 12) + "24 -5\n",
      nullptr,
      { "declares 12 points but holds 11" } },
    { "constant 0", MarksText(marks), constant(0), { "no contrast", "every voxel is 0" } },
    { "constant 100", MarksText(marks), constant(100), { "no contrast", "every voxel is 100" } },
    { "one slice along z", MarksText(marks), phantom(96, 96, 1), { "single slice along z", "96 x 96 x 1" } },
    { "one slice along x", MarksText(marks), phantom(1, 96, 80), { "single slice along x" } },
    { "three NaN voxels",
      MarksText(marks),
      withVoxels(nan, { { { 50, 40, 30 } }, { { 2, 3, 4 } }, { { 60, 50, 40 } } }),
      { "3 voxels that are not a finite number", "the first at voxel (2, 3, 4)" } },
    { "one infinite voxel",
      MarksText(marks),
      withVoxels(inf, { { { 48, 48, 40 } } }),
      { "1 voxel that is not a finite number", "(48, 48, 40)" } },
    { "too few slices for the template",
      MarksText(marks),
      phantom(96, 96, 4),
      { "No slice of the kidney template lies inside the volume" } },
  };
  // A likelihood computed on good inputs first: a refusal must leave it usable.
  const std::string    prefix = dir / "kidney", file = prefix + ".Punt.vtk", out = dir / "out.vtk";
  const Image::Pointer good = phantom(96, 96, 80);
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.what);
    kelvixtest::WriteFile(file, MarksText(marks));
    KidneySegmentation             kidney;
    KidneySegmentation::Parameters p;
    p.J = 16;
    kidney.MarcacionElipseInit(prefix, p);
    kidney.CalculoModeloVerosimilitud(good, 0, 1);
    const int slices = kidney.GetPlantilla()->GetP();
    kelvixtest::WriteFile(file, c.marks);
    const Image *            volume = c.volume ? c.volume.GetPointer() : good.GetPointer();
    const std::vector<float> before = Voxels(volume);
    const std::string        text = kelvixtest::ExceptionText([&] { kidney.CalculoModeloVerosimilitud(volume, 0, 1); });
    ASSERT_FALSE(text.empty()) << "accepted";
    for (const std::string & part : c.says)
      EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" not in: " << text;
    if (!c.volume)
    {
      EXPECT_NE(text.find(file), std::string::npos) << text;
    }
    EXPECT_EQ(kelvixtest::ReadFile(file), c.marks);
    const std::vector<float> after = Voxels(volume);
    EXPECT_EQ(0, std::memcmp(before.data(), after.data(), before.size() * sizeof(float)));
    if (text.find("No slice") == std::string::npos)
    {
      // Refused before computing: the earlier template and likelihood still give a surface.
      EXPECT_EQ(kidney.GetPlantilla()->GetP(), slices);
      EXPECT_EQ(kidney.CalculoOptimizacionSA(out)->GetNumberOfPoints(), slices * p.J);
      std::filesystem::remove(out);
    }
    else
    {
      EXPECT_FALSE(kelvixtest::ExceptionText([&] { kidney.CalculoOptimizacionSA(out); }).empty());
    }
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}
