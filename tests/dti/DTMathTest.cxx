#include "dti/DTMath.h"

#include "itkMatrix.h"
#include "itkSymmetricEigenAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Triple
{
  double l[3];
};

// A symmetric matrix with eigenvalues l along the columns of the rotation by `angle` about `axis`.
void
Tensor(const double l[3], const double axisIn[3], double angle, double m[3][3])
{
  const double n = std::sqrt(axisIn[0] * axisIn[0] + axisIn[1] * axisIn[1] + axisIn[2] * axisIn[2]);
  const double k[3] = { axisIn[0] / n, axisIn[1] / n, axisIn[2] / n };
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double R[3][3] = { { t * k[0] * k[0] + c, t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1] },
                           { t * k[0] * k[1] + s * k[2], t * k[1] * k[1] + c, t * k[1] * k[2] - s * k[0] },
                           { t * k[0] * k[2] - s * k[1], t * k[1] * k[2] + s * k[0], t * k[2] * k[2] + c } };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
    {
      m[i][j] = 0;
      for (int q = 0; q < 3; ++q)
        m[i][j] += R[i][q] * l[q] * R[j][q];
    }
}
} // namespace

// Each measure against its definition in another form: FA and RA through the variance about the mean
// eigenvalue (the code sums pairwise differences), the shape measures through their closed values on
// lines, planes and spheres.
TEST(DTMath, AnisotropyAndShapeMeasuresMatchTheirDefinitions)
{
  std::mt19937                           rng(8);
  std::uniform_real_distribution<double> u(0.05, 3.0);
  std::vector<Triple> triples = { { { 1, 1, 1 } }, { { 1, 0, 0 } }, { { 1, 1, 0 } }, { { 2, 1, 1 } }, { { 3, 2, 1 } } };
  for (int i = 0; i < 20; ++i)
  {
    Triple t{ { u(rng), u(rng), u(rng) } };
    std::sort(t.l, t.l + 3, [](double a, double b) { return a > b; });
    triples.push_back(t);
  }
  for (const auto & t : triples)
  {
    const double * l = t.l;
    SCOPED_TRACE(::testing::Message() << l[0] << "," << l[1] << "," << l[2]);
    const double mean = (l[0] + l[1] + l[2]) / 3;
    const double variance =
      ((l[0] - mean) * (l[0] - mean) + (l[1] - mean) * (l[1] - mean) + (l[2] - mean) * (l[2] - mean));
    const double norm = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    // FA = sqrt(3/2) |l - mean| / |l|; RA (with its 1/sqrt(2)) = |l - mean| / (sqrt(6) mean).
    EXPECT_NEAR(DTMath::FractionalAnisotropy(l), std::sqrt(1.5 * variance) / norm, 1e-7);
    EXPECT_NEAR(DTMath::RelativeAnisotropy(l), std::sqrt(variance) / (std::sqrt(6.0) * mean), 1e-7);
    EXPECT_NEAR(DTMath::Trace(l), 3 * mean, 1e-12);
    // Westin's measures add up to 1 once Cl is normalised by the trace as Cp and Cs are.
    EXPECT_NEAR(DTMath::LinearMeasure(l) * l[0] / (3 * mean) + DTMath::PlanarMeasure(l) + DTMath::SphericalMeasure(l),
                1.0,
                1e-12);
    // The mode lies in [-1, 1]: 1 for prolate (l2 = l3), -1 for oblate (l1 = l2) tensors.
    const double mode = DTMath::Mode(l);
    EXPECT_GE(mode, -1 - 1e-9);
    EXPECT_LE(mode, 1 + 1e-9);
    if (l[1] == l[2] && l[0] > l[1])
    {
      EXPECT_NEAR(mode, 1.0, 1e-9);
    }
    if (l[0] == l[1] && l[1] > l[2])
    {
      EXPECT_NEAR(mode, -1.0, 1e-9);
    }
  }
  // A line, a plane and a sphere.
  const double line[3] = { 1, 0, 0 }, plane[3] = { 1, 1, 0 }, sphere[3] = { 2, 2, 2 };
  EXPECT_NEAR(DTMath::LinearMeasure(line), 1, 1e-12);
  EXPECT_NEAR(DTMath::PlanarMeasure(plane), 1, 1e-12);
  EXPECT_NEAR(DTMath::SphericalMeasure(sphere), 1, 1e-12);
  EXPECT_NEAR(DTMath::Mode(sphere), 0, 1e-12);
  // The zero tensor: guarded denominators give 0, not a division error.
  const double zero[3] = { 0, 0, 0 };
  for (double v : { DTMath::FractionalAnisotropy(zero),
                    DTMath::RelativeAnisotropy(zero),
                    DTMath::LinearMeasure(zero),
                    DTMath::PlanarMeasure(zero),
                    DTMath::SphericalMeasure(zero),
                    DTMath::Mode(zero) })
    EXPECT_EQ(v, 0.0);
}

// The two repairs of negative eigenvalues: the first drops them (two negative ones fold half their sum
// into the largest), the second replaces each by a fifth of its size times the largest.
TEST(DTMath, NegativeEigenvalueRepairs)
{
  struct Case
  {
    Triple in, out, out2;
  };
  const Case cases[] = {
    { { { 3, 2, -1 } }, { { 3, 2, 0 } }, { { 3, 2, 0.6 } } },
    { { { 3, -1, -2 } }, { { 1.5, 0, 0 } }, { { 3, 0.6, 1.2 } } },
    { { { 1, -1, -4 } }, { { 0, 0, 0 } }, { { 1, 0.2, 0.8 } } },
    { { { -1, -2, -3 } }, { { 0, 0, 0 } }, { { 0, 0, 0 } } },
    { { { 3, 2, 1 } }, { { 3, 2, 1 } }, { { 3, 2, 1 } } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.in.l[0] << "," << c.in.l[1] << "," << c.in.l[2]);
    Triple a = c.in, b = c.in;
    DTMath::FixNegativeEigenvaluesMethod(a.l);
    DTMath::FixNegativeEigenvaluesMethod2(b.l);
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_DOUBLE_EQ(a.l[k], c.out.l[k]) << "k " << k;
      EXPECT_DOUBLE_EQ(b.l[k], c.out2.l[k]) << "k " << k;
      EXPECT_GE(a.l[k], 0.0);
      EXPECT_GE(b.l[k], 0.0);
    }
  }
}

TEST(DTMath, RGBToIndexTable)
{
  struct Case
  {
    double r, g, b, index;
  };
  const Case cases[] = {
    { 0.5, 0.5, 0.5, 0 },     { 1, 0.999995, 1, 0 },    { 0, 0.5, 1, 21.0 / 256 },  { 1, 0, 0.5, 189.0 / 256 },
    { 0, 0, 1, 0 },           { 0, 1, 0, 126.0 / 256 }, { 0, 1, 1, 168.0 / 256 },   { 1, 0, 1, 168.0 / 256 },
    { 1, 0, 0, 210.0 / 256 }, { 1, 1, 0, 210.0 / 256 }, { 1, 0.5, 0, 231.0 / 256 },
  };
  for (const auto & c : cases)
  {
    double index = -1;
    DTMath::RGBToIndex(c.r, c.g, c.b, index);
    EXPECT_NEAR(index, c.index, 1e-12) << c.r << "," << c.g << "," << c.b;
  }
}

// Teem's closed-form solver against the toolkit's iterative eigen-analysis on tensors of every shape:
// the same eigenvalues (descending), eigenvectors of distinct eigenvalues equal up to sign, and in every
// case unit vectors with A v = l v.
TEST(DTMath, TeemEigenSolverAgreesWithTheToolkitsEigenAnalysis)
{
  std::mt19937                           rng(21);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::array<double, 3>>     spectra = { { 3, 2, 1 },   { 1.7e-3, 0.3e-3, 0.3e-3 },
                                                     { 5, 5, 1 },   { 2, 2, 2 },
                                                     { 4, -1, -3 }, { 1, 0, 0 } };
  for (int i = 0; i < 12; ++i)
    spectra.push_back({ 3 * u(rng), 3 * u(rng), 3 * u(rng) });
  int index = 0;
  for (const auto & spectrum : spectra)
  {
    SCOPED_TRACE(index);
    const double axis[3] = { u(rng), u(rng), u(rng) + 1.5 };
    double       A[3][3];
    Tensor(spectrum.data(), axis, 3 * u(rng) + 0.1 * index++, A);

    double   vrows[3][3];
    double * m[3] = { A[0], A[1], A[2] };
    double * v[3] = { vrows[0], vrows[1], vrows[2] };
    double   evals[3];
    ASSERT_NE(DTMath::TeemEigenSolver(m, evals, v), 0);

    using Matrix = itk::Matrix<double, 3, 3>;
    Matrix M;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        M[i][j] = A[i][j];
    itk::FixedArray<double, 3> values;
    values.Fill(0.0);
    Matrix vectors; // rows: eigenvectors, eigenvalues ascending
    itk::SymmetricEigenAnalysis<Matrix, itk::FixedArray<double, 3>, Matrix> analysis(3);
    analysis.ComputeEigenValuesAndVectors(M, values, vectors);

    const double scale = std::max({ std::fabs(spectrum[0]), std::fabs(spectrum[1]), std::fabs(spectrum[2]) });
    for (int j = 0; j < 3; ++j)
    {
      EXPECT_NEAR(evals[j], values[2 - j], 1e-9 * scale) << "eigenvalue " << j;
      double norm = 0;
      for (int r = 0; r < 3; ++r)
      {
        double Av = 0;
        for (int c = 0; c < 3; ++c)
          Av += A[r][c] * vrows[c][j];
        EXPECT_NEAR(Av, evals[j] * vrows[r][j], 1e-8 * scale) << "column " << j;
        norm += vrows[r][j] * vrows[r][j];
      }
      EXPECT_NEAR(norm, 1.0, 1e-9);
      const bool distinct = (j == 0 || std::fabs(evals[j] - evals[j - 1]) > 1e-3 * scale) &&
                            (j == 2 || std::fabs(evals[j] - evals[j + 1]) > 1e-3 * scale);
      if (distinct)
      {
        double dot = 0;
        for (int r = 0; r < 3; ++r)
          dot += vrows[r][j] * vectors[2 - j][r];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-7) << "eigenvector " << j;
      }
    }
  }
}

// The angle between the principal directions of a tensor and of the same tensor turned by a known angle
// (up to the sign of the directions); null tensors give 0.
TEST(DTMath, AngularDifferenceOfTurnedTensors)
{
  const double l[3] = { 3, 1, 0.5 }, axis[3] = { 0.2, -0.3, 1 };
  double       A[3][3];
  Tensor(l, axis, 0.0, A);
  const double a9[9] = { A[0][0], A[0][1], A[0][2], A[1][0], A[1][1], A[1][2], A[2][0], A[2][1], A[2][2] };
  for (double angle : { 0.0, 0.2, M_PI / 4, 1.2, M_PI / 2 })
  {
    SCOPED_TRACE(angle);
    double B[3][3];
    Tensor(l, axis, angle, B);
    const double b9[9] = { B[0][0], B[0][1], B[0][2], B[1][0], B[1][1], B[1][2], B[2][0], B[2][1], B[2][2] };
    // The principal axis (along x before turning) turns by less than `angle` about a tilted axis:
    // cos of its angle from the turned one is 1 - (1 - cos angle) (1 - k_x^2).
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double kx = axis[0] / n;
    const double expected = std::acos(1 - (1 - std::cos(angle)) * (1 - kx * kx));
    const double found = DTMath::AngularDifference(a9, b9);
    EXPECT_NEAR(std::min(found, M_PI - found), expected, 1e-6);
    EXPECT_NEAR(DTMath::CalcAngularDifference(1, b9, a9), found, 1e-9);
  }
  const double zero[9] = {};
  EXPECT_EQ(DTMath::AngularDifference(a9, zero), 0.0);
  EXPECT_EQ(DTMath::AngularDifference(nullptr, a9), 0.0);
  EXPECT_EQ(DTMath::CalcAngularDifference(4, a9, a9), 0.0);
  EXPECT_EQ(DTMath::IsNullTensor(zero), 1);
  EXPECT_EQ(DTMath::IsNullTensor(nullptr), 1);
  EXPECT_EQ(DTMath::IsNullTensor(a9), 0);
}

// Signed eigenvalues: the magnitudes come sorted; the vectors, in the solver's order, stay eigenvectors.
TEST(DTMath, EigenSystemSortedTakesMagnitudes)
{
  const double l[3] = { 2, -5, 1 }, axis[3] = { 1, 1, 0.3 };
  double       A[3][3];
  Tensor(l, axis, 0.8, A);
  const double t[9] = { A[0][0], A[0][1], A[0][2], A[1][0], A[1][1], A[1][2], A[2][0], A[2][1], A[2][2] };
  double       vec[9], val[3];
  ASSERT_NE(DTMath::EigenSystemSorted(t, vec, val), 0);
  EXPECT_NEAR(val[0], 5, 1e-9);
  EXPECT_NEAR(val[1], 2, 1e-9);
  EXPECT_NEAR(val[2], 1, 1e-9);
  for (int j = 0; j < 3; ++j)
  {
    // Rayleigh quotient of the triple: one of the signed eigenvalues.
    double q = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        q += vec[3 * j + r] * A[r][c] * vec[3 * j + c];
    EXPECT_TRUE(std::fabs(q - 2) < 1e-9 || std::fabs(q + 5) < 1e-9 || std::fabs(q - 1) < 1e-9) << q;
  }
}
