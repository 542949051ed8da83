#include "segmentation/vtkMarcacionElipsoide.h"
#include "segmentation/vtkPlantillaAjustada.h"
#include "../testing/HeldFifo.h"
#include "../testing/ProcessMemory.h"
#include "../testing/TestSupport.h"

#include <gtest/gtest.h>
#include <itkMacro.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredPoints.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include <unistd.h>

namespace
{
using Points = std::vector<std::array<double, 3>>;

// The kidney steps' section plane: rays in the plane of u = (0, -1, 0) and v = (0, 0, 1), the
// central section at x = 0.
vtkSmartPointer<vtkMatrix4x4>
KidneyPlane()
{
  auto m = vtkSmartPointer<vtkMatrix4x4>::New();
  m->Zero();
  m->SetElement(1, 0, -1);
  m->SetElement(2, 1, 1);
  m->SetElement(0, 2, -1);
  m->SetElement(3, 3, 1);
  return m;
}

// A section at x as (least y, greatest z, greatest y, least z) of an axis-aligned ellipse with
// semi-axes ry (along y) and rz (along z).
void
Section(Points & p, double x, double ry, double rz)
{
  p.push_back({ x, -ry, 0 });
  p.push_back({ x, 0, rz });
  p.push_back({ x, ry, 0 });
  p.push_back({ x, 0, -rz });
}

// Elliptic sections of semi-axes 10 x 6 at x = 0, 5 x 3 at x = -20 and 6 x 4 at x = 30.
Points
EllipticSections()
{
  Points p;
  Section(p, 0, 10, 6);
  Section(p, -20, 5, 3);
  Section(p, 30, 6, 4);
  return p;
}

vtkSmartPointer<vtkPolyData>
Marking(const Points & p)
{
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (const auto & q : p)
    points->InsertNextPoint(q.data());
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  return poly;
}

vtkSmartPointer<vtkPlantillaAjustada>
Template(const Points & p, int J = 50)
{
  auto t = vtkSmartPointer<vtkPlantillaAjustada>::New();
  t->SetBralokTool(1); // no intermediate model files
  t->SetJ(J);
  t->IntroducePlano(KidneyPlane());
  t->ObtieneParametros(Marking(p));
  return t;
}

float
Angle(vtkPlantillaAjustada * t, int s, int j)
{
  return static_cast<float *>(t->ObtieneParam()->GetScalarPointer())[2 * (s + t->GetP() * j)];
}
float
Radius(vtkPlantillaAjustada * t, int s, int j)
{
  return static_cast<float *>(t->ObtieneParam()->GetScalarPointer())[2 * (s + t->GetP() * j) + 1];
}
} // namespace

TEST(vtkPlantillaAjustada, CircularSectionsGiveRoundSlicesShrinkingWithTheSquareOfTheirDistance)
{
  // Circles of radius 10 at x = 0, 5 at x = -20 and 6 at x = 30: with a slice thickness of 1 and
  // a step of 2, nA = floor(10 + 4 + 1.5) = 15 and nB = floor(4 + 15 + 1.5) = 20.
  Points p;
  Section(p, 0, 10, 10);
  Section(p, -20, 5, 5);
  Section(p, 30, 6, 6);
  auto t = Template(p);
  ASSERT_EQ(t->GetP(), 34);
  double c[3];
  t->ObtieneCentro()->GetTuple(14, c);
  EXPECT_DOUBLE_EQ(c[0], 0);
  for (int s = 0; s < 34; ++s)
  {
    // Slice index 14 - i on side A lies 2i beyond the centre (t = i / 10); index 14 + i on side B
    // lies 2i beyond it (t = i / 15). The outline moves with t^2: radius 10 - 5 t^2 or 10 - 4 t^2.
    const double tA = (14 - s) / 10.0, tB = (s - 14) / 15.0;
    const double expected = s <= 14 ? 10 - 5 * tA * tA : 10 - 4 * tB * tB;
    t->ObtieneCentro()->GetTuple(s, c);
    const double x = s <= 14 ? -20 * tA : 30 * tB;
    EXPECT_NEAR(c[0], x, 1e-6) << "slice " << s;
    for (int j = 0; j < 50; ++j)
      ASSERT_NEAR(Radius(t, s, j), expected, 1e-4) << "slice " << s << " ray " << j;
  }
}

TEST(vtkPlantillaAjustada, RaysFollowTheMarkedEllipseAtNearlyEqualArcLength)
{
  const Points                       p = EllipticSections();
  const int                          J = 40;
  auto                               t = Template(p, J);
  const int                          central = 14;
  const float                        lastSample = static_cast<float>(6.2831854820251465 * (6 * J - 1) / (6 * J));
  std::vector<std::array<double, 2>> ring;
  for (int j = 0; j < J; ++j)
  {
    const double theta = Angle(t, central, j), r = Radius(t, central, j);
    ASSERT_GE(theta, 0);
    ASSERT_LT(theta, 2 * 3.14159265358979);
    if (j > 0)
    {
      ASSERT_GT(theta, Angle(t, central, j - 1));
    }
    // The polar equation of the ellipse through the four marked points.
    const double a = r * std::cos(theta) / 10, b = r * std::sin(theta) / 6;
    EXPECT_NEAR(a * a + b * b, 1.0, 1e-5) << "ray " << j;
    ring.push_back({ r * std::cos(theta), r * std::sin(theta) });
  }
  EXPECT_EQ(Angle(t, central, J - 1), lastSample);
  // Arc length: consecutive rays are about L / J apart (the rays snap to 6 J samples).
  double shortest = 1e9, longest = 0;
  for (int j = 0; j + 1 < J; ++j)
  {
    const double d = std::hypot(ring[j + 1][0] - ring[j][0], ring[j + 1][1] - ring[j][1]);
    shortest = std::min(shortest, d);
    longest = std::max(longest, d);
  }
  EXPECT_LT(longest / shortest, 1.5);
}

TEST(vtkPlantillaAjustada, RefusesMarkingsItCannotBuildAndKeepsItsTemplate)
{
  Points good;
  Section(good, 0, 10, 6);
  Section(good, -20, 5, 3);
  Section(good, 30, 6, 4);
  auto                  t = Template(good);
  vtkStructuredPoints * param = t->ObtieneParam();
  const int             P = t->GetP();

  Points eleven(good.begin(), good.end() - 1);
  Points wrongA = good, wrongB = good, sameDirection = good, notFinite = good;
  wrongA[4][0] = 5; // end section A must lie at smaller x than the central one
  wrongB[8][0] = -1;
  sameDirection[1] = { 0, 0, -12 }; // with point 3, in one direction from their centre
  notFinite[7][2] = std::numeric_limits<double>::quiet_NaN();
  struct Case
  {
    const char *   name;
    const Points & p;
    const char *   says;
  };
  const Case cases[] = { { "eleven points", eleven, "holds 11 points" },
                         { "end A on the wrong side", wrongA, "End section A" },
                         { "end B on the wrong side", wrongB, "End section B" },
                         { "two points in one direction", sameDirection, "same direction" },
                         { "a NaN coordinate", notFinite, "not a finite" } };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.name);
    try
    {
      t->ObtieneParametros(Marking(c.p));
      ADD_FAILURE() << "accepted";
    }
    catch (const itk::ExceptionObject & e)
    {
      EXPECT_NE(std::string(e.GetDescription()).find(c.says), std::string::npos) << e.GetDescription();
    }
    EXPECT_EQ(t->ObtieneParam(), param);
    EXPECT_EQ(t->GetP(), P);
  }
  auto empty = vtkSmartPointer<vtkPolyData>::New();
  EXPECT_THROW(t->ObtieneParametros(empty), itk::ExceptionObject);
}

TEST(vtkPlantillaAjustada, FittedModelIsATubeOfRingsMovedByTheChosenOffsets)
{
  const Points p = EllipticSections();
  auto         t = Template(p);
  t->SetK(15);
  t->Setdrmax(3.5f);
  const int                            P = t->GetP(), J = t->GetJ();
  vtkSmartPointer<vtkStructuredPoints> rho;
  rho.TakeReference(t->GeneraRhoNulo());
  int * states = static_cast<int *>(rho->GetScalarPointer());
  // Offset 0 on even rays, the largest outward offset (+drmax) on odd rays.
  for (int s = 0; s < P; ++s)
    for (int j = 0; j < J; ++j)
    {
      ASSERT_EQ(states[j + J * s], 7);
      if (j % 2)
        states[j + J * s] = 14;
    }
  vtkPolyData * model = t->ConstruyeModelo(rho);
  ASSERT_EQ(model->GetNumberOfPoints(), P * J);
  ASSERT_EQ(model->GetNumberOfPolys(), (P - 1) * J);
  for (int s = 0; s < P; ++s)
  {
    double c[3];
    t->ObtieneCentro()->GetTuple(s, c);
    for (int j = 0; j < J; ++j)
    {
      const double * q = model->GetPoint(s * J + j);
      EXPECT_NEAR(q[0], c[0], 1e-4);
      const double r = std::hypot(q[1] - c[1], q[2] - c[2]);
      ASSERT_NEAR(r, Radius(t, s, j) + (j % 2 ? 3.5 : 0.0), 1e-4) << "slice " << s << " ray " << j;
    }
  }
  const char * names[4] = { "CurvGauss", "IndForma", "CurvMedia", "IndCurva" };
  for (int i = 0; i < 4; ++i)
  {
    ASSERT_STREQ(model->GetPointData()->GetArrayName(i), names[i]);
    ASSERT_EQ(model->GetPointData()->GetArray(i)->GetNumberOfTuples(), P * J);
  }
  EXPECT_EQ(model->GetPointData()->GetScalars(), nullptr);
  double range[2];
  model->GetPointData()->GetArray("IndForma")->GetRange(range);
  EXPECT_GE(range[0], -1.0);
  EXPECT_LE(range[1], 1.0);
  EXPECT_EQ(t->GetMax()[2], range[1]);
  EXPECT_EQ(t->GetMin()[2], range[0]);

  // A state outside 0..K-1 is refused, and so is a state image of another size.
  states[5] = 15;
  EXPECT_THROW(t->ConstruyeModelo(rho), itk::ExceptionObject);
  auto small = vtkSmartPointer<vtkStructuredPoints>::New();
  small->SetDimensions(J - 1, P, 1);
  small->AllocateScalars(VTK_INT, 1);
  EXPECT_THROW(t->ConstruyeModelo(small), itk::ExceptionObject);
}

TEST(vtkPlantillaAjustada, WritesItsModelWhenAskedAndReadsItBack)
{
  const Points           p = EllipticSections();
  auto                   t = Template(p);
  kelvixtest::ScratchDir dir("kelvix-template-files");
  const std::string      prefix = dir / "model_files";
  t->SetFichModelo(prefix.c_str());
  t->SetBralokTool(1);
  vtkSmartPointer<vtkStructuredPoints> rho;
  rho.TakeReference(t->GeneraRhoNulo());
  t->ConstruyeModelo(rho);
  EXPECT_FALSE(std::ifstream(prefix + ".Mod.vtk").good());
  t->SetBralokTool(0);
  vtkPolyData * model = t->ConstruyeModelo(rho);
  EXPECT_TRUE(std::ifstream(prefix + ".Rho.vtk").good());
  auto again = vtkSmartPointer<vtkPlantillaAjustada>::New();
  again->SetFichModelo(prefix.c_str());
  vtkPolyData * read = again->LeeModelo();
  ASSERT_EQ(read->GetNumberOfPoints(), model->GetNumberOfPoints());
  EXPECT_EQ(read->GetNumberOfPolys(), model->GetNumberOfPolys());
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_NEAR(again->GetMax()[i], t->GetMax()[i], 1e-4 * (1 + std::fabs(t->GetMax()[i])));
    EXPECT_NEAR(again->GetMin()[i], t->GetMin()[i], 1e-4 * (1 + std::fabs(t->GetMin()[i])));
  }
  again->SetFichModelo((dir / "no_such_model").c_str());
  EXPECT_THROW(again->LeeModelo(), itk::ExceptionObject);
}

TEST(vtkMarcacionElipsoide, ReadsBackTheMarksItWroteInOrder)
{
  auto marking = vtkSmartPointer<vtkMarcacionElipsoide>::New();
  EXPECT_EQ(marking->NombreFicheroMarcas(), "PuntosMarcados.vtk.Punt.vtk");
  kelvixtest::ScratchDir dir("kelvix-marks-round-trip");
  marking->SetNomFichMar((dir / "round_trip").c_str());
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 12; ++i)
    points->InsertNextPoint(i * 1.25, -i * 0.5, 100.0 / (i + 1));
  marking->GuardarMarcacionInicial(points);
  vtkPoints * read = marking->CargarMarcacionInicial();
  ASSERT_EQ(read->GetNumberOfPoints(), 12);
  vtkSmartPointer<vtkPolyData> poly;
  poly.TakeReference(marking->GeneraElipsoide(read));
  for (int i = 0; i < 12; ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(poly->GetPoint(i)[c], points->GetPoint(i)[c], 1e-4);
}

TEST(vtkMarcacionElipsoide, RefusesMissingShortOrForeignMarksFiles)
{
  auto                      marking = vtkSmartPointer<vtkMarcacionElipsoide>::New();
  kelvixtest::ScratchDir    dir("kelvix-marks-refused");
  kelvixtest::WorkingFolder folder(dir.path);
  {
    std::ofstream f("short.Punt.vtk");
    f << "# vtk DataFile Version 3.0\nshort\nASCII\nDATASET POLYDATA\nPOINTS 11 float\n";
    for (int i = 0; i < 11; ++i)
      f << i << " 0 0\n";
  }
  std::ofstream("foreign.Punt.vtk") << "x y z\n1 2 3\n";
  {
    // A binary file carries a NaN as it is: the reader would give it back. The refusal names the mark,
    // its section and the axis, as it does in an ASCII file.
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int i = 0; i < 12; ++i)
      points->InsertNextPoint(i, i == 7 ? std::numeric_limits<double>::quiet_NaN() : 1.0, 2);
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(poly);
    writer->SetFileName("binary.Punt.vtk");
    writer->SetFileTypeToBinary();
    ASSERT_EQ(writer->Write(), 1);
  }
  // Binary files whose counts VTK's reader would trust: a negative number of points crashed it, and
  // twelve points declared over the bytes of four.
  const std::string binary = "# vtk DataFile Version 4.2\nmarks\nBINARY\nDATASET POLYDATA\n";
  kelvixtest::WriteFile("negative.Punt.vtk", binary + "POINTS -4 float\n" + std::string(48, '\x3f'));
  kelvixtest::WriteFile("cut.Punt.vtk", binary + "POINTS 12 float\n" + std::string(48, '\x3f'));
  // Read by the reader program first: a pipe would hang the workstation, a device feed it without end.
  // Nothing opens the pipe, neither the reader nor the workstation's own look at a refused file. It holds
  // a writer and a header whose first lines end any read of it, so that a blocking open or a read of it
  // would find them and the test fail, not hang.
  const std::string          pipeHeader = "# vtk DataFile Version 4.2\nmarks\nNEITHER\n";
  const kelvixtest::HeldFifo pipe("pipe.Punt.vtk", pipeHeader);
  std::filesystem::create_symlink("/dev/zero", "zero.Punt.vtk");
  struct Case
  {
    const char * prefix;
    const char * says;
  };
  const Case cases[] = {
    { "absent", "Cannot open" },
    { "short", "holds 11 points" },
    { "foreign", "is not a legacy VTK poly data file" },
    { "binary", "point 7 (number 8 of 12 in the file, end section A) has the y coordinate nan" },
    { "negative", "Cannot read poly data from negative.Punt.vtk: its POINTS section declares the count \"-4\"" },
    { "cut", "Cannot read poly data from cut.Punt.vtk: it ends inside its POINTS section (36 values declared)" },
    { "pipe", "pipe.Punt.vtk is a pipe, not a legacy VTK file" },
    { "zero", "zero.Punt.vtk is a device, not a legacy VTK file" },
    { "", "No kidney file prefix" }
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.prefix);
    marking->SetNomFichMar(c.prefix);
    try
    {
      marking->CargarMarcacionInicial();
      ADD_FAILURE() << "accepted";
    }
    catch (const itk::ExceptionObject & e)
    {
      EXPECT_NE(std::string(e.GetDescription()).find(c.says), std::string::npos) << e.GetDescription();
    }
  }
  EXPECT_EQ(pipe.Waiting(), pipeHeader.size());
  EXPECT_FALSE(pipe.Opened());
  marking->SetNomFichMar(nullptr);
  EXPECT_THROW(marking->CargarMarcacionInicial(), itk::ExceptionObject);
}

// When the reader has refused a marks file, the workstation looks at it itself to name the mark that is
// missing or not a number; a marks file's lines are short, and it reads none of them past 65536
// characters. A file with a longer line is refused as soon as the look passes the bound, naming the
// line: a file of 2 GB of zeros (one line) within the process's memory as it was, not 4 GB more, and
// read no further than its first bytes. A title of 65536 characters is read, and the mark that is not a
// number named. The look reads no further than a megabyte.
TEST(vtkMarcacionElipsoide, AMarksFileWithALineBeyondTheBoundIsRefusedNamingTheLine)
{
  auto                   marking = vtkSmartPointer<vtkMarcacionElipsoide>::New();
  kelvixtest::ScratchDir dir("kelvix-marks-long-line");
  const std::string      prefix = dir / "marks", file = prefix + ".Punt.vtk";
  marking->SetNomFichMar(prefix.c_str());
  const auto marks = [](const std::string & title) {
    std::string text = "# vtk DataFile Version 4.2\n" + title + "\nASCII\nDATASET POLYDATA\nPOINTS 12 float\n";
    for (int i = 0; i < 12; ++i)
      text += (i == 4 ? std::string("nan") : std::to_string(i)) + " 1 2\n";
    return text;
  };
  const std::string tooLong = "The marked-points file \"" + file +
                              "\": line 2 is longer than 65536 characters; the "
                              "lines of a marked-points file are short.";
  const std::pair<std::string, std::string> cases[] = {
    { marks("marks"), "point 4 (number 5 of 12 in the file, end section A) has the x coordinate \"nan\"" },
    { marks(std::string(65536, 't')), "point 4 (number 5 of 12 in the file, end section A)" },
    { marks(std::string(65537, 't')), tooLong },
  };
  for (const auto & [text, says] : cases)
  {
    SCOPED_TRACE(says);
    kelvixtest::WriteFile(file, text);
    const std::string said = kelvixtest::ExceptionText([&] { marking->CargarMarcacionInicial(); });
    EXPECT_NE(said.find(says), std::string::npos) << said;
  }

  std::ofstream(file, std::ios::trunc).close();
  ASSERT_EQ(::truncate(file.c_str(), off_t{ 2 } << 30), 0); // sparse: no disk taken
  const std::size_t   resident = kelvixtest::ResidentBytes();
  const std::uint64_t read = kelvixtest::BytesRead();
  std::string         said;
  {
    // A look that held the line whole would fail here, not take the machine's memory.
    const kelvixtest::AddressSpaceLimit limit(rlim_t{ 512 } << 20);
    said = kelvixtest::ExceptionText([&] { marking->CargarMarcacionInicial(); });
  }
  EXPECT_EQ(said,
            "The marked-points file \"" + file +
              "\": line 1 is longer than 65536 characters; the lines of a marked-points file are short.");
  EXPECT_LT(kelvixtest::ResidentBytes(), resident + (std::size_t{ 16 } << 20));
  EXPECT_LT(kelvixtest::BytesRead() - read, std::uint64_t{ 16 } << 20);

  // Nor does the look read on past the first megabyte through lines of no mark (8 MB of empty lines before
  // the marks): the reader's refusal stands, and the window is not held while a file of gigabytes of them
  // is read through.
  std::string blanks = marks("marks");
  blanks.insert(blanks.find("POINTS 12 float\n") + 16, std::string(std::size_t{ 8 } << 20, '\n'));
  kelvixtest::WriteFile(file, blanks);
  const std::uint64_t before = kelvixtest::BytesRead();
  said = kelvixtest::ExceptionText([&] { marking->CargarMarcacionInicial(); });
  EXPECT_EQ(said.rfind("Cannot read poly data from " + file + ": ", 0), 0u) << said;
  EXPECT_LT(kelvixtest::BytesRead() - before, std::uint64_t{ 4 } << 20);
}
