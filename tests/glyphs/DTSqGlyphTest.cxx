// Superquadric tensor glyphs: the shape follows Cl and Cp (axis of symmetry, roundness), the
// glyph lies in the eigenvector frame, and the filter reads the eigenvalues as extracted.

#include "GlyphFixtures.h"

#include "dti/DTMath.h"
#include "glyphs/DTGlyph.h"
#include "glyphs/DTSqGlyph.h"

#include <vtkDataArray.h>
#include <vtkIdTypeArray.h>
#include <vtkSphereSource.h>

#include <gtest/gtest.h>

using namespace glyphtest;

namespace
{
vtkSmartPointer<DTSqGlyph>
Superquadrics(vtkPolyData * input, int resolution = 16)
{
  auto glyph = vtkSmartPointer<DTSqGlyph>::New();
  glyph->SetInputData(input);
  glyph->SetThetaResolution(resolution);
  glyph->SetPhiResolution(resolution);
  glyph->SetExtractionMode(2);
  return glyph;
}

// Coordinates of every glyph vertex in the glyph's eigenvector frame e, relative to centre.
std::vector<Vec3>
InFrame(vtkPolyData * out, const Vec3 & centre, const std::array<Vec3, 3> & e)
{
  std::vector<Vec3> local;
  for (vtkIdType j = 0; j < out->GetNumberOfPoints(); ++j)
  {
    double p[3];
    out->GetPoint(j, p);
    const Vec3 d{ p[0] - centre[0], p[1] - centre[1], p[2] - centre[2] };
    local.push_back({ Dot(d, e[0]), Dot(d, e[1]), Dot(d, e[2]) });
  }
  return local;
}
} // namespace

TEST(DTSqGlyph, LinearTensorGivesARoundRodAlongItsAxis)
{
  // Cl = 0.96, Cp = 0: a round cross-section (theta roundness 1) and a nearly square profile
  // (phi roundness 0.04) about e1; scaled by the square roots (1, 0.2, 0.2).
  const Vec3 axes[] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, -2, 3 } };
  for (const Vec3 & axis : axes)
  {
    SCOPED_TRACE(::testing::Message() << "axis " << axis[0] << "," << axis[1] << "," << axis[2]);
    const auto e = FrameAlong(axis);
    const Vec3 centre{ 1, 2, 3 };
    auto       glyph = Superquadrics(TensorPoints({ centre }, { FromEigen({ 1.0, 0.04, 0.04 }, e) }));
    glyph->SetScaleMode(3);
    glyph->Update();
    double along = 0, across = 0;
    bool   squareShoulder = false;
    for (const Vec3 & v : InFrame(glyph->GetOutput(), centre, e))
    {
      const double radial = std::hypot(v[1], v[2]);
      along = std::max(along, std::fabs(v[0]));
      across = std::max(across, radial);
      // An ellipsoid cannot reach 90% of its length and 90% of its width at once.
      squareShoulder = squareShoulder || (std::fabs(v[0]) > 0.45 && radial > 0.09);
    }
    EXPECT_NEAR(along, 0.5, 1e-6);
    // Round: no vertex reaches beyond the radius, as the corners of a square section would.
    EXPECT_NEAR(across, 0.1, 1e-6);
    EXPECT_TRUE(squareShoulder);
  }
}

TEST(DTSqGlyph, PlanarTensorGivesARoundDiscAcrossItsNormal)
{
  const auto e = FrameAlong({ 2, 1, -1 });
  const Vec3 centre{ 0, 0, 0 };
  auto       glyph = Superquadrics(TensorPoints({ centre }, { FromEigen({ 1.0, 1.0, 0.04 }, e) }));
  glyph->SetScaleMode(3);
  glyph->Update();
  double inPlane = 0, thickness = 0;
  bool   squareRim = false;
  for (const Vec3 & v : InFrame(glyph->GetOutput(), centre, e))
  {
    const double radial = std::hypot(v[0], v[1]);
    inPlane = std::max(inPlane, radial);
    thickness = std::max(thickness, std::fabs(v[2]));
    squareRim = squareRim || (radial > 0.45 && std::fabs(v[2]) > 0.09);
  }
  EXPECT_NEAR(inPlane, 0.5, 1e-6);
  EXPECT_NEAR(thickness, 0.1, 1e-6);
  EXPECT_TRUE(squareRim);
}

TEST(DTSqGlyph, ShapeSatisfiesTheSuperquadricEquationOfItsRoundness)
{
  // A superquadric of roundness (theta a, phi b) about axis u, size 1, satisfies
  //   (|v|^(2/a) + |w|^(2/a))^(a/b) + |u|^(2/b) = 1.
  struct Case
  {
    Vec3   l;
    double gamma;
    int    axis; // 0: about e1 (Cl > Cp), 2: about e3
  };
  const Case cases[] = {
    { { 1.0, 0.5, 1.0 / 2.2 * 0.7 }, 1.0, 0 }, // Cl 0.5, Cp 0.2
    { { 1.0, 0.5, 1.0 / 2.2 * 0.7 }, 3.0, 0 },
    { { 1.0, 0.8, 0.2 }, 1.0, 2 }, // Cl 0.2, Cp 0.6
    { { 1.0, 1.0, 1.0 }, 1.0, 2 }, // a sphere
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(::testing::Message() << "eigenvalues " << c.l[0] << "," << c.l[1] << "," << c.l[2] << " gamma "
                                      << c.gamma);
    const double cl = DTMath::LinearMeasure(c.l.data()), cp = DTMath::PlanarMeasure(c.l.data());
    const double a = std::pow(1.0 - (c.axis == 0 ? cp : cl), c.gamma);
    const double b = std::pow(1.0 - (c.axis == 0 ? cl : cp), c.gamma);
    double       theta, phi;
    int          axis;
    DTSqGlyph::Roundness(c.l.data(), c.gamma, theta, phi, axis);
    EXPECT_DOUBLE_EQ(theta, a);
    EXPECT_DOUBLE_EQ(phi, b);
    EXPECT_EQ(axis, c.axis);

    const auto e = FrameAlong({ 1, 1, 3 });
    auto       glyph = Superquadrics(TensorPoints({ { 0, 0, 0 } }, { FromEigen(c.l, e) }), 24);
    glyph->SetGamma(c.gamma);
    glyph->SetScaleMode(6);
    glyph->SetScaleFactor(2.0); // size 0.5 doubled: unit superquadric
    glyph->Update();
    ASSERT_GT(glyph->GetOutput()->GetNumberOfPoints(), 0);
    double worst = 0.0;
    for (const Vec3 & v : InFrame(glyph->GetOutput(), { 0, 0, 0 }, e))
    {
      const double u = std::fabs(v[c.axis]);
      const double p = std::fabs(v[c.axis == 0 ? 1 : 0]), q = std::fabs(v[c.axis == 0 ? 2 : 1]);
      const double f = std::pow(std::pow(p, 2 / a) + std::pow(q, 2 / a), a / b) + std::pow(u, 2 / b);
      worst = std::max(worst, std::fabs(f - 1.0));
    }
    EXPECT_LT(worst, 1e-4);
  }

  // The corner cases of the rule: a line, a plane, and Cl equal to Cp.
  const double linear[3] = { 1, 0, 0 }, planar[3] = { 1, 1, 0 }, equal[3] = { 10, 5, 1 };
  double       theta, phi;
  int          axis;
  DTSqGlyph::Roundness(linear, 2.0, theta, phi, axis);
  EXPECT_EQ(theta, 1.0);
  EXPECT_EQ(phi, 0.0);
  DTSqGlyph::Roundness(planar, 2.0, theta, phi, axis);
  EXPECT_EQ(theta, 1.0);
  EXPECT_EQ(phi, 0.0);
  // Cl = Cp = 0.5 (exactly, in integers) takes the second rule: about e3.
  ASSERT_EQ(DTMath::LinearMeasure(equal), DTMath::PlanarMeasure(equal));
  DTSqGlyph::Roundness(equal, 1.0, theta, phi, axis);
  EXPECT_EQ(axis, 2);
}

TEST(DTSqGlyph, ToroidKeepsAHoleAroundItsAxis)
{
  const auto e = FrameAlong({ 0, 0, 1 });
  auto       glyph = Superquadrics(TensorPoints({ { 0, 0, 0 } }, { FromEigen({ 1.0, 0.95, 0.7 }, e) }));
  glyph->SetSuperquadricShapeType(1);
  glyph->SetSuperquadricToroidalThickness(0.5);
  glyph->SetScaleMode(6);
  glyph->Update();
  // Cl 0.05 < Cp 0.19: the ring lies about e3. With thickness 0.5 the tube's radius is half the
  // ring's, so the hole's radius is a third of the outer one (0.5).
  double nearest = 1e9, outer = 0;
  for (const Vec3 & v : InFrame(glyph->GetOutput(), { 0, 0, 0 }, e))
  {
    nearest = std::min(nearest, std::hypot(v[0], v[1]));
    outer = std::max(outer, std::hypot(v[0], v[1]));
  }
  EXPECT_NEAR(outer, 0.5, 0.02); // nearly round sections reach a little beyond
  EXPECT_NEAR(nearest, 0.5 / 3, 0.01);
}

TEST(DTSqGlyph, WindowAndColourReadTheEigenvaluesAsExtracted)
{
  // The smallest eigenvalue is negative: the raw trace is 0.5, the corrected one 0.75.
  auto input = TensorPoints({ { 0, 0, 0 } }, { Diagonal(0.5, 0.25, -0.25) });
  auto sq = Superquadrics(input, 8);
  auto dt = vtkSmartPointer<DTGlyph>::New();
  dt->SetInputData(input);
  dt->SetSourceData(0, AxisEnds());
  dt->SetExtractionMode(2);
  for (vtkPolyDataAlgorithm * filter :
       { static_cast<vtkPolyDataAlgorithm *>(sq), static_cast<vtkPolyDataAlgorithm *>(dt) })
  {
    if (auto * s = DTSqGlyph::SafeDownCast(filter))
    {
      s->FilterOnOffOn();
      s->SetFilterMode(2);
      s->SetFilterThresholdValue(0.5);
      s->SetFilterMarginValue(0.25);
    }
    else if (auto * d = DTGlyph::SafeDownCast(filter))
    {
      d->FilterOnOffOn();
      d->SetFilterMode(2);
      d->SetFilterThresholdValue(0.5);
      d->SetFilterMarginValue(0.25);
    }
    filter->Update();
  }
  EXPECT_GT(sq->GetOutput()->GetNumberOfPoints(), 0);
  EXPECT_EQ(dt->GetOutput()->GetNumberOfPoints(), 0);

  // Colour by the smallest eigenvalue: raw for the superquadrics, corrected for DTGlyph.
  sq->FilterOnOffOff();
  sq->SetColorMode(11);
  sq->Update();
  EXPECT_NEAR(sq->GetOutput()->GetPointData()->GetScalars()->GetComponent(0, 0), -0.25, 1e-6);
  dt->FilterOnOffOff();
  dt->SetColorMode(11);
  dt->Update();
  EXPECT_NEAR(dt->GetOutput()->GetPointData()->GetScalars()->GetComponent(0, 0), 0.0, 1e-6);

  // Column norms without sorting: diag(1, 3, 2) gives l1 = 1, l2 = 3.
  auto unsorted = Superquadrics(TensorPoints({ { 0, 0, 0 } }, { Diagonal(1, 3, 2) }), 8);
  unsorted->SetExtractionMode(1);
  for (int code : { 9, 10 })
  {
    unsorted->SetColorMode(code);
    unsorted->Update();
    EXPECT_NEAR(unsorted->GetOutput()->GetPointData()->GetScalars()->GetComponent(0, 0), code == 9 ? 1.0 : 3.0, 1e-6);
  }
  // A value without its data (no point vector for code 2) is 1e-4 here.
  unsorted->SetColorMode(2);
  unsorted->Update();
  EXPECT_NEAR(unsorted->GetOutput()->GetPointData()->GetScalars()->GetComponent(0, 0), 1e-4, 1e-9); // stored as a float
}

TEST(DTSqGlyph, NormalsStayPerpendicularToTheScaledSurface)
{
  // A round tensor (a sphere of radius 0.5) scaled by the point vector's components (1, 0.5,
  // 0.25) without a turn: the ellipsoid x^2/a^2 + y^2/b^2 + z^2/c^2 = 1, whose normal at p is
  // along (x/a^2, y/b^2, z/c^2). DTGlyph with a sphere source must agree.
  auto                  input = TensorPoints({ { 0, 0, 0 } }, { Diagonal(1, 1, 1) });
  vtkNew<vtkFloatArray> vectors;
  vectors->SetNumberOfComponents(3);
  const float v[3] = { 1.0f, 0.5f, 0.25f };
  vectors->InsertNextTypedTuple(v);
  input->GetPointData()->SetVectors(vectors);
  const double semi[3] = { 0.5, 0.25, 0.125 };

  auto                    sq = Superquadrics(input, 16);
  vtkNew<vtkSphereSource> sphere;
  sphere->SetThetaResolution(16);
  sphere->SetPhiResolution(16);
  sphere->Update();
  auto dt = vtkSmartPointer<DTGlyph>::New();
  dt->SetInputData(input);
  dt->SetSourceData(0, sphere->GetOutput());
  sq->SetScaleMode(2);
  sq->SetOrient(2);
  dt->SetScaleMode(2);
  dt->SetOrient(2);
  for (vtkPolyDataAlgorithm * filter :
       { static_cast<vtkPolyDataAlgorithm *>(sq), static_cast<vtkPolyDataAlgorithm *>(dt) })
  {
    SCOPED_TRACE(filter->GetClassName());
    filter->Update();
    vtkPolyData *  out = filter->GetOutput();
    vtkDataArray * normals = out->GetPointData()->GetNormals();
    ASSERT_NE(normals, nullptr);
    double worst = 0.0;
    for (vtkIdType j = 0; j < out->GetNumberOfPoints(); ++j)
    {
      double p[3], n[3];
      out->GetPoint(j, p);
      normals->GetTuple(j, n);
      Vec3 expected{ p[0] / (semi[0] * semi[0]), p[1] / (semi[1] * semi[1]), p[2] / (semi[2] * semi[2]) };
      expected = Normalized(expected);
      worst = std::max(worst, 1.0 - Dot(expected, { n[0], n[1], n[2] }));
    }
    // The sources evaluate their normals a hair inside each vertex's angles.
    EXPECT_LT(worst, 2e-3);
  }
}
