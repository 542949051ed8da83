// The tensor glyph filter: shape and orientation from the eigen-system, the scale and colour
// modes against closed forms, the invariant window, the eigen-extraction modes and the source
// table.

#include "GlyphFixtures.h"

#include "dti/DTMath.h"
#include "glyphs/DTGlyph.h"

#include <vtkDataArray.h>
#include <vtkIdTypeArray.h>
#include <vtkLineSource.h>
#include <vtkSphereSource.h>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace glyphtest;

namespace
{
vtkSmartPointer<DTGlyph>
Glyphs(vtkPolyData * input, vtkPolyData * source)
{
  auto glyph = vtkSmartPointer<DTGlyph>::New();
  glyph->SetInputData(input);
  glyph->SetSourceData(0, source);
  return glyph;
}

// Largest distance of a glyph's vertices from its centre along e, and across e.
void
Extents(vtkPolyData * out,
        vtkIdType     g,
        vtkIdType     P,
        const Vec3 &  centre,
        const Vec3 &  e,
        double &      along,
        double &      across)
{
  along = across = 0.0;
  for (vtkIdType j = 0; j < P; ++j)
  {
    const Vec3   d = Offset(out, g, P, j, centre);
    const double a = Dot(d, e);
    along = std::max(along, std::fabs(a));
    across = std::max(across, std::sqrt(std::max(0.0, Dot(d, d) - a * a)));
  }
}

std::set<vtkIdType>
KeptPoints(vtkPolyData * out)
{
  std::set<vtkIdType> kept;
  auto *              ids = vtkIdTypeArray::SafeDownCast(out->GetPointData()->GetArray("InputPointIds"));
  for (vtkIdType j = 0; ids != nullptr && j < ids->GetNumberOfValues(); ++j)
    kept.insert(ids->GetValue(j));
  return kept;
}
} // namespace

TEST(DTGlyph, LinearTensorGivesAGlyphLongerAlongItsAxis)
{
  vtkNew<vtkSphereSource> sphere; // radius 0.5
  sphere->SetThetaResolution(16);
  sphere->SetPhiResolution(16);
  sphere->Update();
  const vtkIdType P = sphere->GetOutput()->GetNumberOfPoints();
  // The glyph is the sphere scaled by (1, 0.2, 0.2) and turned: its reach along the axis is the
  // sphere's reach along x, across it a fifth of the sphere's reach across x.
  double reachX = 0.0, reachAcross = 0.0;
  for (vtkIdType j = 0; j < P; ++j)
  {
    double p[3];
    sphere->GetOutput()->GetPoint(j, p);
    reachX = std::max(reachX, std::fabs(p[0]));
    reachAcross = std::max(reachAcross, std::hypot(p[1], p[2]));
  }

  const Vec3 axes[] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 1, 0 }, { 1, -2, 3 } };
  for (int mode : { 0, 2 }) // Teem, Jacobi
  {
    for (const Vec3 & axis : axes)
    {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " axis " << axis[0] << "," << axis[1] << "," << axis[2]);
      const Vec3 e = Normalized(axis);
      const Vec3 centre{ 3, -1, 2 };
      auto       input = TensorPoints({ centre }, { FromEigen({ 1.0, 0.04, 0.04 }, FrameAlong(e)) });
      auto       glyph = Glyphs(input, sphere->GetOutput());
      glyph->SetExtractionMode(mode);
      glyph->SetScaleMode(3); // square roots: 1 along, 0.2 across
      glyph->Update();
      double along, across;
      Extents(glyph->GetOutput(), 0, P, centre, e, along, across);
      EXPECT_NEAR(along, reachX, 1e-5);
      EXPECT_NEAR(across, 0.2 * reachAcross, 1e-5);
      EXPECT_GT(along, 2 * across);
    }
  }
}

TEST(DTGlyph, ScaleModesMatchTheirClosedForms)
{
  const Vec3                l{ 0.9, 0.4, 0.1 };
  const std::array<Vec3, 3> e = FrameAlong({ 1, 2, 3 });
  const Tensor9             t = FromEigen(l, e);
  const Vec3                centre{ 1, 2, 3 };
  auto                      input = TensorPoints({ centre }, { t });
  vtkNew<vtkFloatArray>     scalars;
  scalars->SetName("s");
  scalars->InsertNextValue(0.7f);
  input->GetPointData()->SetScalars(scalars);

  // Mode (the third scale-mode code) from the matrix: 3 sqrt(6) det(dev D / |dev D|).
  Tensor9      d = t;
  const double m = Trace(t) / 3.0;
  d[0] -= m;
  d[4] -= m;
  d[8] -= m;
  const double n = DeviatoricNorm(t);
  const double det =
    (d[0] * (d[4] * d[8] - d[5] * d[7]) - d[1] * (d[3] * d[8] - d[5] * d[6]) + d[2] * (d[3] * d[7] - d[4] * d[6])) /
    (n * n * n);
  const double mode = 3.0 * std::sqrt(6.0) * det;
  const double fa = FractionalAnisotropy(t);

  struct Case
  {
    int    scaleMode;
    bool   scaling;
    double factor;
    bool   clamping;
    double range[2];
    Vec3   expected;
  };
  const Case cases[] = {
    { 0, true, 2.0, false, { 0, 1 }, { 1.4, 1.4, 1.4 } },
    { 3, true, 1.0, false, { 0, 1 }, { std::sqrt(0.9), std::sqrt(0.4), std::sqrt(0.1) } },
    { 3, true, 2.0, false, { 0, 1 }, { 2 * std::sqrt(0.9), 2 * std::sqrt(0.4), 2 * std::sqrt(0.1) } },
    { 3, true, 1.0, true, { 0.5, 0.8 }, { 0.8, std::sqrt(0.4), 0.5 } },
    { 4, true, 1.0, false, { 0, 1 }, { 1.0, 0.4 / 0.9, 0.1 / 0.9 } },
    { 5,
      true,
      1.0,
      false,
      { 0, 1 },
      { fa * std::exp(mode + 0.9 - 0.5), fa * std::exp(mode + 0.4 - 0.5), fa * std::exp(mode + 0.1 - 0.5) } },
    { 6, true, 0.3, false, { 0, 1 }, { 0.3, 0.3, 0.3 } },
    { 6, false, 0.3, false, { 0, 1 }, { 1, 1, 1 } }, // scaling off: the source as it is
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(::testing::Message() << "scale mode " << c.scaleMode << " factor " << c.factor);
    auto glyph = Glyphs(input, AxisEnds());
    glyph->SetScaleMode(c.scaleMode);
    glyph->SetScaling(c.scaling);
    glyph->SetScaleFactor(c.factor);
    glyph->SetClamping(c.clamping);
    glyph->SetRange(c.range[0], c.range[1]);
    glyph->Update();
    for (int k = 0; k < 3; ++k)
    {
      // Source axis k lands on eigenvector k, stretched by scale component k.
      const Vec3 v = Offset(glyph->GetOutput(), 0, 3, k, centre);
      EXPECT_NEAR(std::sqrt(Dot(v, v)), c.expected[k], 1e-5) << "axis " << k;
      EXPECT_NEAR(std::fabs(Dot(v, e[k])), c.expected[k], 1e-5) << "axis " << k;
    }
  }
}

TEST(DTGlyph, ColourModesMatchTheirClosedForms)
{
  const Vec3                l{ 0.9, 0.4, 0.1 };
  const std::array<Vec3, 3> e = FrameAlong({ 1, 2, 3 });
  const Tensor9             t = FromEigen(l, e);
  const double              trace = Trace(t);
  double                    orientation = 0.0;
  DTMath::RGBToIndex(std::fabs(e[0][0]), std::fabs(e[0][1]), std::fabs(e[0][2]), orientation);
  struct Case
  {
    int    colorMode;
    double expected;
  };
  const Case cases[] = {
    { 3, FractionalAnisotropy(t) },
    { 4, RelativeAnisotropy(t) },
    { 5, (l[0] - l[1]) / l[0] },
    { 6, 2 * (l[1] - l[2]) / trace },
    { 7, 3 * l[2] / trace },
    { 8, trace },
    { 9, l[0] },
    { 10, l[1] },
    { 11, l[2] },
    { 12, orientation },
  };
  auto input = TensorPoints({ { 0, 0, 0 } }, { t });
  for (const Case & c : cases)
  {
    SCOPED_TRACE(::testing::Message() << "colour mode " << c.colorMode);
    auto glyph = Glyphs(input, AxisEnds());
    glyph->SetColorMode(c.colorMode);
    glyph->Update();
    vtkDataArray * colour = glyph->GetOutput()->GetPointData()->GetScalars();
    ASSERT_NE(colour, nullptr);
    EXPECT_STREQ(colour->GetName(), "GlyphColorByElse");
    ASSERT_EQ(colour->GetNumberOfTuples(), 3);
    for (vtkIdType j = 0; j < 3; ++j)
      EXPECT_NEAR(colour->GetComponent(j, 0), c.expected, 1e-6);
  }

  // Elevation colouring: vertex p of the source is scaled by 1 + t ElevFactor / g, t the
  // position of p along DiffVector; here g is the FA and the axis ends sit at t = 1, 0, 0.
  auto glyph = Glyphs(input, AxisEnds());
  glyph->SetColorMode(9);
  glyph->elevOnOffOn();
  glyph->SetElevMode(0);
  glyph->SetElevFactor(0.5);
  glyph->SetDiffVector(1, 0, 0);
  glyph->Update();
  vtkDataArray * colour = glyph->GetOutput()->GetPointData()->GetScalars();
  EXPECT_NEAR(colour->GetComponent(0, 0), l[0] * (1 + 0.5 / FractionalAnisotropy(t)), 1e-5);
  EXPECT_NEAR(colour->GetComponent(1, 0), l[0], 1e-6);

  // Without tensors the tensor codes have nothing to show.
  auto bare = TensorPoints({ { 0, 0, 0 } }, { t });
  bare->GetPointData()->SetTensors(nullptr);
  auto noTensors = Glyphs(bare, AxisEnds());
  noTensors->GlobalWarningDisplayOff(); // the missing tensors are reported: expected here
  noTensors->SetColorMode(3);
  noTensors->Update();
  noTensors->GlobalWarningDisplayOn();
  EXPECT_NEAR(noTensors->GetOutput()->GetPointData()->GetScalars()->GetComponent(0, 0), 1e-10, 1e-16);
}

TEST(DTGlyph, InvariantWindowKeepsOnlyGlyphsStrictlyInside)
{
  // Traces that floats hold exactly, so the window's ends are met exactly.
  const double         traces[] = { 0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.96875, 1.0 };
  std::vector<Vec3>    positions;
  std::vector<Tensor9> tensors;
  for (double tr : traces)
  {
    positions.push_back({ static_cast<double>(positions.size()), 0, 0 });
    tensors.push_back(Diagonal(tr, 0, 0));
  }
  auto input = TensorPoints(positions, tensors);
  struct Case
  {
    int                 mode;
    double              threshold, margin;
    std::set<vtkIdType> kept;
  };
  const Case cases[] = {
    { 2, 0.5, 0.25, { 4 } },       // (0.375, 0.625): both ends excluded
    { 2, -0.5, 0.5, { 3, 4, 5 } }, // a negative threshold acts as its size: (0.25, 0.75)
    { 2, 0.98, 0.1, { 7 } },       // (0.93, 1.0): a trace of 1.0 is out
    { 2, 0.02, 0.1, { 0 } },       // (0, 0.07)
    { 9, 0.5, 10.0, {} },          // no such measure: nothing passes
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " threshold " << c.threshold);
    auto glyph = Glyphs(input, AxisEnds());
    glyph->SetExtractionMode(2); // Jacobi returns a diagonal exactly
    glyph->FilterOnOffOn();
    glyph->SetFilterMode(c.mode);
    glyph->SetFilterThresholdValue(c.threshold);
    glyph->SetFilterMarginValue(c.margin);
    glyph->GeneratePointIdsOn();
    glyph->Update();
    EXPECT_EQ(KeptPoints(glyph->GetOutput()), c.kept);
    EXPECT_EQ(glyph->GetOutput()->GetNumberOfPoints(), static_cast<vtkIdType>(3 * c.kept.size()));
  }

  // By FA, against FA taken from the matrices themselves.
  std::vector<Tensor9> shaped;
  std::vector<Vec3>    where;
  for (int k = 0; k < 12; ++k)
  {
    const double spread = 0.08 * k;
    shaped.push_back(FromEigen({ 1.0, 1.0 - spread, 1.0 - 1.2 * spread }, FrameAlong({ 1, 0.1 * k, 2 })));
    where.push_back({ 0, static_cast<double>(k), 0 });
  }
  auto glyph = Glyphs(TensorPoints(where, shaped), AxisEnds());
  glyph->FilterOnOffOn();
  glyph->SetFilterMode(0);
  glyph->SetFilterThresholdValue(0.4);
  glyph->SetFilterMarginValue(0.3);
  glyph->GeneratePointIdsOn();
  glyph->Update();
  std::set<vtkIdType> expected;
  for (int k = 0; k < 12; ++k)
  {
    const double fa = FractionalAnisotropy(shaped[k]);
    if (0.25 < fa && fa < 0.55)
      expected.insert(k);
  }
  EXPECT_GE(expected.size(), 2u);
  EXPECT_LT(expected.size(), 12u);
  EXPECT_EQ(KeptPoints(glyph->GetOutput()), expected);
}

TEST(DTGlyph, EigenExtractionModesAgree)
{
  // Random tensors with well separated eigenvalues: Teem's solver and Jacobi give the same
  // glyph up to the sign of each eigenvector.
  std::mt19937                           random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Vec3>                      positions;
  std::vector<Tensor9>                   tensors;
  std::vector<Vec3>                      values;
  for (int k = 0; k < 20; ++k)
  {
    const Vec3 l{ 1.0 + 0.5 * (unit(random) + 1), 0.6 + 0.2 * unit(random), 0.1 + 0.05 * unit(random) };
    positions.push_back({ 2.0 * k, 0, 0 });
    tensors.push_back(FromEigen(l, FrameAlong({ unit(random), unit(random), unit(random) })));
    values.push_back(l);
  }
  auto                         input = TensorPoints(positions, tensors);
  vtkSmartPointer<vtkPolyData> outputs[2];
  for (int m = 0; m < 2; ++m)
  {
    auto glyph = Glyphs(input, AxisEnds());
    glyph->SetExtractionMode(m == 0 ? 0 : 2);
    glyph->SetScaleMode(3);
    glyph->Update();
    outputs[m] = glyph->GetOutput();
  }
  for (vtkIdType g = 0; g < 20; ++g)
  {
    for (int k = 0; k < 3; ++k)
    {
      const Vec3 a = Offset(outputs[0], g, 3, k, positions[g]);
      const Vec3 b = Offset(outputs[1], g, 3, k, positions[g]);
      EXPECT_NEAR(std::sqrt(Dot(a, a)), std::sqrt(values[g][k]), 1e-5);
      EXPECT_NEAR(std::fabs(Dot(a, b)), values[g][k], 1e-5) << "glyph " << g << " axis " << k;
    }
  }

  // Column norms: the same on a diagonal tensor already in descending order...
  auto sorted = TensorPoints({ { 0, 0, 0 } }, { Diagonal(0.9, 0.4, 0.1) });
  for (int mode : { 0, 1, 2 })
  {
    auto glyph = Glyphs(sorted, AxisEnds());
    glyph->SetExtractionMode(mode);
    glyph->SetScaleMode(3);
    glyph->Update();
    for (int k = 0; k < 3; ++k)
    {
      const Vec3 v = Offset(glyph->GetOutput(), 0, 3, k, { 0, 0, 0 });
      EXPECT_NEAR(std::fabs(v[k]), std::sqrt(Diagonal(0.9, 0.4, 0.1)[4 * k]), 1e-6) << "mode " << mode;
    }
  }
  // ...while on diag(1, 3, 2) the values are sorted but the vectors are not: the glyph's x axis
  // stays on x and gets the largest scale.
  auto glyph = Glyphs(TensorPoints({ { 0, 0, 0 } }, { Diagonal(1, 3, 2) }), AxisEnds());
  glyph->SetExtractionMode(1);
  glyph->SetScaleMode(3);
  glyph->Update();
  const Vec3 x = Offset(glyph->GetOutput(), 0, 3, 0, { 0, 0, 0 });
  EXPECT_NEAR(x[0], std::sqrt(3.0), 1e-6);
  EXPECT_NEAR(std::hypot(x[1], x[2]), 0.0, 1e-9);
}

TEST(DTGlyph, IndexModePicksTheSourceByScalarValue)
{
  vtkNew<vtkLineSource> line; // two points
  line->Update();
  auto                  input = TensorPoints({ { 0, 0, 0 }, { 5, 0, 0 } }, { Diagonal(1, 1, 1), Diagonal(1, 1, 1) });
  vtkNew<vtkFloatArray> scalars;
  scalars->InsertNextValue(0.2f);
  scalars->InsertNextValue(0.8f);
  input->GetPointData()->SetScalars(scalars);

  auto glyph = Glyphs(input, AxisEnds());
  glyph->SetSourceData(1, line->GetOutput());
  glyph->SetIndexMode(1);
  glyph->SetRange(0.0, 1.0); // index = value x 2 sources / 1
  glyph->Update();
  // Three points for the first glyph, two for the second.
  EXPECT_EQ(glyph->GetOutput()->GetNumberOfPoints(), 5);
  EXPECT_EQ(glyph->GetOutput()->GetNumberOfVerts(), 3);
  EXPECT_EQ(glyph->GetOutput()->GetNumberOfLines(), 1);

  // Without scalars there is nothing to index with: the option goes back to 0, with a warning.
  input->GetPointData()->SetScalars(nullptr);
  glyph->GlobalWarningDisplayOff();
  glyph->Modified();
  glyph->Update();
  glyph->GlobalWarningDisplayOn();
  EXPECT_EQ(glyph->GetIndexMode(), 0);
  EXPECT_EQ(glyph->GetOutput()->GetNumberOfPoints(), 6);
}

TEST(DTGlyph, OutputCarriesTensorsPerInputPointAndAttributesPerVertex)
{
  auto input = TensorPoints({ { 0, 0, 0 }, { 5, 0, 0 } }, { Diagonal(1, 0.5, 0.2), Diagonal(0.3, 0.2, 0.1) });
  vtkNew<vtkFloatArray> label;
  label->SetName("label");
  label->InsertNextValue(7.0f);
  label->InsertNextValue(9.0f);
  input->GetPointData()->AddArray(label);

  auto glyph = Glyphs(input, AxisEnds());
  glyph->Update();
  vtkPolyData * out = glyph->GetOutput();
  ASSERT_EQ(out->GetNumberOfPoints(), 6);
  EXPECT_EQ(out->GetNumberOfVerts(), 6);
  EXPECT_EQ(out->GetPointData()->GetTensors()->GetNumberOfTuples(), 2);
  vtkDataArray * copied = out->GetPointData()->GetArray("label");
  ASSERT_NE(copied, nullptr);
  for (vtkIdType j = 0; j < 6; ++j)
    EXPECT_EQ(copied->GetComponent(j, 0), j < 3 ? 7.0 : 9.0);

  // Without a source each point gets a unit line along its principal direction.
  auto lines = vtkSmartPointer<DTGlyph>::New();
  lines->SetInputData(input);
  lines->SetScaleMode(6);
  lines->Update();
  EXPECT_EQ(lines->GetOutput()->GetNumberOfPoints(), 4);
  EXPECT_EQ(lines->GetOutput()->GetNumberOfLines(), 2);
  EXPECT_NE(lines->GetSource(0), nullptr); // and stays the source

  // No points, no glyphs, and no failure.
  auto empty = Glyphs(TensorPoints({}, {}), AxisEnds());
  empty->Update();
  EXPECT_EQ(empty->GetOutput()->GetNumberOfPoints(), 0);
}
