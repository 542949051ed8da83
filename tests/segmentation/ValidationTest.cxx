/*
 * Drives vtkValidacion end to end: GeneraValores fills a table of 34 reference planes (an origin
 * and two axes each), IntroducePlantilla and IntroduceMatriza give it a surface and a matrix, and
 * Ejecuta cuts the surface by those planes. Ejecuta collects the cut points, writes "resulvalid"
 * and "resulvalidprueba" into the working folder and returns a frame poly data. The table must be
 * filled before Ejecuta, which throws itk::ExceptionObject without it. Every test that calls
 * Ejecuta first moves into a scratch folder of its own, since the file names are fixed.
 */
#include "segmentation/vtkValidacion.h"
#include "../testing/TestSupport.h"

#include <gtest/gtest.h>
#include <itkMacro.h>
#include <vtkFloatArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace
{
using Vec = std::array<double, 3>;

// Copies tuple i of a three-component array into a Vec; the array must hold three components per
// tuple, as v has room for three.
Vec
Tuple(vtkFloatArray * a, int i)
{
  Vec v;
  a->GetTuple(i, v.data());
  return v;
}
double
Dot(const Vec & a, const Vec & b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The origin of reference plane i in the surface's frame when the matrix is the identity.
Vec
PlaneOrigin(vtkValidacion * v, int i)
{
  const Vec    A = Tuple(v->GetOrigenes(), i);
  const double s = 0.02402132;
  // Builds the surface's x from the table's third component, its y from the negated second and its
  // z from the first, shifting each and dividing by the one scale s, so a sphere centred near the
  // result meets that plane.
  return { (A[2] + 64.88655593) / s, -(A[1] - 22.21972422) / s, (A[0] + 50.97569445) / s };
}

// The table is filled before the surface and the identity matrix are given, so the returned object
// is ready for Ejecuta; the 60 by 60 resolution keeps the sphere's polygons small against the
// plane spacing.
vtkSmartPointer<vtkValidacion>
Validation(const Vec & centre, double radius)
{
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(centre.data());
  sphere->SetRadius(radius);
  sphere->SetThetaResolution(60);
  sphere->SetPhiResolution(60);
  sphere->Update();
  auto v = vtkSmartPointer<vtkValidacion>::New();
  v->GeneraValores();
  v->IntroducePlantilla(sphere->GetOutput());
  auto identity = vtkSmartPointer<vtkMatrix4x4>::New();
  v->IntroduceMatriza(identity);
  return v;
}

// The validation writes fixed file names in the working folder: each test that runs it works in a
// scratch folder of its own, removed at its end, so that tests running side by side do not read
// each other's files and nothing is left behind.
struct OwnFolder
{
  // Members are built in declaration order, so the scratch directory exists before the working
  // folder is made from its path, and they are destroyed in reverse.
  explicit OwnFolder(const std::string & name)
      : dir("kelvix-" + name)
      , folder(dir.path)
  {}
  kelvixtest::ScratchDir    dir;
  kelvixtest::WorkingFolder folder;
};

vtkSmartPointer<vtkPolyData>
Read(const char * name)
{
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName(name);
  reader->Update();
  // The returned smart pointer holds its own reference to the output, so the data outlives the
  // reader.
  return reader->GetOutput();
}
} // namespace

// Row 0, row 33 and one axis entry are pinned to known values; the loop then checks every plane's
// geometry against the next.
TEST(vtkValidacion, ReferencePlanesKeepTheMeasuredRowsAndTheirGeometry)
{
  auto v = vtkSmartPointer<vtkValidacion>::New();
  v->GeneraValores();
  const Vec row0 = Tuple(v->GetOrigenes(), 0), row33 = Tuple(v->GetOrigenes(), 33);
  EXPECT_NEAR(row0[0], -50.13955777, 1e-5);
  EXPECT_NEAR(row33[2], -67.31692821, 1e-5);
  EXPECT_NEAR(Tuple(v->GetPrimerosEjes(), 16)[2], 0.02613821, 1e-9);
  for (int i = 0; i < 34; ++i)
  {
    SCOPED_TRACE(i);
    const Vec B = Tuple(v->GetPrimerosEjes(), i), C = Tuple(v->GetSegundosEjes(), i);
    // The two axes of each plane are orthogonal, with fixed lengths near 0.0261 and 0.0290.
    EXPECT_LT(std::fabs(Dot(B, C)), 1e-9);
    EXPECT_NEAR(std::sqrt(Dot(B, B)), 0.0261382, 2e-7);
    EXPECT_NEAR(std::sqrt(Dot(C, C)), 0.0289781, 2e-7);
    Vec          n = { B[1] * C[2] - B[2] * C[1], B[2] * C[0] - B[0] * C[2], B[0] * C[1] - B[1] * C[0] };
    const double len = std::sqrt(Dot(n, n));
    // The unit normal lies within 0.03 of (1, 0, 0), so every plane stands nearly across the
    // table's x.
    EXPECT_LT(std::hypot(n[0] / len - 1, n[1] / len, n[2] / len), 0.03);
    if (i > 0)
    {
      const Vec a = Tuple(v->GetOrigenes(), i - 1), b = Tuple(v->GetOrigenes(), i);
      // Origins fall in x from row to row, which makes row 0 the highest plane and row 33 the
      // lowest.
      EXPECT_LT(b[0], a[0]);
      const double step =
        std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
      EXPECT_GE(step, 0.020 - 1e-6);
      EXPECT_LE(step, 0.041 + 1e-6);
    }
  }
}

TEST(vtkValidacion, CutPointsAreGridCellsNumberedByPlaneAndBothEndPlanesAreFramed)
{
  OwnFolder own("validation-cuts");
  // Any earlier output is removed first, so the reads below can only see files this run wrote.
  std::remove("resulvalid");
  std::remove("resulvalidprueba");
  auto          v = Validation({ -80, -20, 15 }, 45);
  vtkPolyData * frame = v->Ejecuta();
  vtkPoints *   cuts = v->GetPuntosCorte();
  ASSERT_GT(cuts->GetNumberOfPoints(), 0);
  bool seen[34] = {};
  for (vtkIdType k = 0; k < cuts->GetNumberOfPoints(); ++k)
  {
    const double * p = cuts->GetPoint(k);
    // Each cut point holds integer grid cells in x and y and the plane index 0..33 in z.
    ASSERT_EQ(p[0], std::floor(p[0]));
    ASSERT_EQ(p[1], std::floor(p[1]));
    ASSERT_TRUE(p[2] >= 0 && p[2] <= 33 && p[2] == std::floor(p[2]));
    seen[static_cast<int>(p[2])] = true;
  }
  EXPECT_TRUE(seen[0] && seen[33]);
  // Eight points in two polygons: a four-corner frame on each end plane.
  EXPECT_EQ(frame->GetNumberOfPoints(), 8);
  EXPECT_EQ(frame->GetNumberOfPolys(), 2);
  // Both files are legacy poly data readable as written.
  EXPECT_EQ(Read("resulvalid")->GetNumberOfPoints(), cuts->GetNumberOfPoints());
  EXPECT_EQ(Read("resulvalidprueba")->GetNumberOfPolys(), 2);
  // A second run appends its cut points to the first run's.
  const vtkIdType first = cuts->GetNumberOfPoints();
  // Cut points are kept across runs, so a second Ejecuta doubles the count instead of replacing
  // it.
  v->Ejecuta();
  EXPECT_EQ(v->GetPuntosCorte()->GetNumberOfPoints(), 2 * first);
}

TEST(vtkValidacion, AFrameNamesItsOwnCornersWhicheverEndPlaneAloneIsCut)
{
  OwnFolder own("validation-frames");
  auto      probe = vtkSmartPointer<vtkValidacion>::New();
  probe->GeneraValores();
  // Small spheres touching only the first (highest) or only the last (lowest) reference plane.
  const Vec o0 = PlaneOrigin(probe, 0), o33 = PlaneOrigin(probe, 33);
  struct Case
  {
    Vec centre;
    int plane;
  };
  // With radius 5.5, each sphere reaches 0.5 past its plane, less than the spacing of at least
  // 0.020 / 0.02402132, about 0.83 along the surface's z, so it meets only that plane.
  const Case cases[] = { { { o0[0], o0[1], o0[2] + 5 }, 0 }, { { o33[0], o33[1], o33[2] - 5 }, 33 } };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.plane);
    auto          v = Validation(c.centre, 5.5);
    vtkPolyData * frame = v->Ejecuta();
    ASSERT_GT(v->GetPuntosCorte()->GetNumberOfPoints(), 0);
    for (vtkIdType k = 0; k < v->GetPuntosCorte()->GetNumberOfPoints(); ++k)
      ASSERT_EQ(v->GetPuntosCorte()->GetPoint(k)[2], c.plane);
    ASSERT_EQ(frame->GetNumberOfPoints(), 4);
    ASSERT_EQ(frame->GetNumberOfPolys(), 1);
    vtkIdType         n;
    const vtkIdType * ids;
    frame->GetPolys()->InitTraversal();
    frame->GetPolys()->GetNextCell(n, ids);
    ASSERT_EQ(n, 4);
    // Ids below 4 show the single quad numbers its own four points, whichever end plane produced
    // them.
    for (int i = 0; i < 4; ++i)
      EXPECT_LT(ids[i], 4);
  }
}

TEST(vtkValidacion, ASurfaceMissingEveryPlaneGivesEmptyFilesAndATableIsRequired)
{
  OwnFolder own("validation-empty");
  std::remove("resulvalid");
  // Centred at z 500 with radius 5, the sphere meets none of the planes, yet the run still writes
  // an empty "resulvalid".
  auto          v = Validation({ 0, 0, 500 }, 5);
  vtkPolyData * frame = v->Ejecuta();
  EXPECT_EQ(v->GetPuntosCorte()->GetNumberOfPoints(), 0);
  EXPECT_EQ(frame->GetNumberOfPoints(), 0);
  EXPECT_EQ(Read("resulvalid")->GetNumberOfPoints(), 0);
  auto bare = vtkSmartPointer<vtkValidacion>::New();
  // GeneraValores was never called on this object, so Ejecuta has no table and must throw.
  EXPECT_THROW(bare->Ejecuta(), itk::ExceptionObject);
}
