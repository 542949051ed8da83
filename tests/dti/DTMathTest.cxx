#include "dti/DTMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Triple
{
  double l[3];
};
} // namespace

TEST(DTMath, AnisotropyAndShapeMeasures)
{
  const double just = 0.70710678 * std::sqrt(2.0); // just under 1
  struct Case
  {
    Triple l;
    double fa, ra, cl, cp, cs, mode;
  };
  const double nan = std::nan("");
  const Case   cases[] = {
    { { { 1, 1, 1 } }, 0, 0, 0, 0, 1, 0 },
    { { { 1, 0, 0 } }, just, just, 1, 0, 0, 1 },
    { { { 1, 1, 0 } }, nan, 0.70710678 * std::sqrt(2.0) / 2, 0, 1, 0, -1 },
    { { { 2, 1, 1 } }, nan, nan, 0.5, 0, 0.75, nan },
    { { { 0, 0, 0 } }, 0, 0, 0, 0, 0, 0 }, // guarded denominators, not a division error
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.l.l[0] << "," << c.l.l[1] << "," << c.l.l[2]);
    const double * l = c.l.l;
    auto check = [](double v, double e) {
      if (!std::isnan(e))
      {
        EXPECT_NEAR(v, e, 1e-7);
      }
    };
    check(DTMath::FractionalAnisotropy(l), c.fa);
    check(DTMath::RelativeAnisotropy(l), c.ra);
    check(DTMath::LinearMeasure(l), c.cl);
    check(DTMath::PlanarMeasure(l), c.cp);
    check(DTMath::SphericalMeasure(l), c.cs);
    check(DTMath::Mode(l), c.mode);
    EXPECT_FALSE(std::isnan(DTMath::Mode(l)));
  }
  EXPECT_LT(DTMath::FractionalAnisotropy(Triple{ { 1, 0, 0 } }.l), 1.0);
  EXPECT_NEAR(DTMath::RelativeAnisotropy(Triple{ { 1, 1, 0 } }.l), 0.5, 1e-7);
  EXPECT_EQ(DTMath::Trace(Triple{ { 3, 2, 1 } }.l), 6.0);
  const double m[3][3] = { { 1, 9, 9 }, { 9, 2, 9 }, { 9, 9, 3 } };
  EXPECT_EQ(DTMath::Trace(m), 6.0);
}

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
    { { { 3, 2, -0.0 } }, { { 3, 2, -0.0 } }, { { 3, 2, -0.0 } } },
  };
  for (const auto & c : cases)
  {
    Triple a = c.in, b = c.in;
    EXPECT_EQ(DTMath::FixNegativeEigenvaluesMethod(a.l), 0);
    EXPECT_EQ(DTMath::FixNegativeEigenvaluesMethod2(b.l), 0);
    for (int k = 0; k < 3; ++k)
    {
      EXPECT_DOUBLE_EQ(a.l[k], c.out.l[k]) << c.in.l[0] << "," << c.in.l[1] << "," << c.in.l[2] << " k " << k;
      EXPECT_DOUBLE_EQ(b.l[k], c.out2.l[k]) << c.in.l[0] << "," << c.in.l[1] << "," << c.in.l[2] << " k " << k;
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
    { 0.5, 0.5, 0.5, 0 },       { 1, 0.999995, 1, 0 },      { 0, 0.5, 1, 21.0 / 256 },
    { 1, 0, 0.5, 189.0 / 256 }, { 0, 0, 1, 0 },             { 0, 1, 0, 126.0 / 256 },
    { 0, 1, 1, 168.0 / 256 },   { 1, 0, 1, 168.0 / 256 },   { 1, 0, 0, 210.0 / 256 },
    { 1, 1, 0, 210.0 / 256 },   { 1, 0.5, 0, 231.0 / 256 },
  };
  for (const auto & c : cases)
  {
    double index = -1;
    DTMath::RGBToIndex(c.r, c.g, c.b, index);
    EXPECT_NEAR(index, c.index, 1e-12) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(DTMath, TeemEigenSystemColumnsAndAngularDifference)
{
  // diag(1, 3, 2) rotated about z by 30 degrees.
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  const double R[3][3] = { { c, -s, 0 }, { s, c, 0 }, { 0, 0, 1 } };
  const double l[3] = { 1, 3, 2 };
  double       T[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        T[i][j] += R[i][k] * l[k] * R[j][k];
  double  rowsV[3][3];
  double *m[3] = { T[0], T[1], T[2] };
  double *v[3] = { rowsV[0], rowsV[1], rowsV[2] };
  double  evals[3];
  EXPECT_NE(DTMath::TeemEigenSolver(m, evals, v), 0);
  EXPECT_NEAR(evals[0], 3, 1e-9);
  EXPECT_NEAR(evals[1], 2, 1e-9);
  EXPECT_NEAR(evals[2], 1, 1e-9);
  // Column 0 is the eigenvector of 3: the rotated y axis (-s, c, 0), up to sign.
  EXPECT_NEAR(std::fabs(rowsV[0][0]), s, 1e-9);
  EXPECT_NEAR(std::fabs(rowsV[1][0]), c, 1e-9);
  EXPECT_NEAR(std::fabs(rowsV[2][1]), 1, 1e-9);
  EXPECT_NE(DTMath::TeemEigenSolver(m, evals, nullptr), 0);

  const double A[9] = { T[0][0], T[0][1], T[0][2], T[1][0], T[1][1], T[1][2], T[2][0], T[2][1], T[2][2] };
  const double zero[9] = {};
  EXPECT_NEAR(DTMath::AngularDifference(A, A), 0.0, 1e-6);
  EXPECT_EQ(DTMath::AngularDifference(A, zero), 0.0);
  EXPECT_EQ(DTMath::AngularDifference(nullptr, A), 0.0);
  EXPECT_EQ(DTMath::IsNullTensor(zero), 1);
  EXPECT_EQ(DTMath::IsNullTensor(nullptr), 1);
  EXPECT_EQ(DTMath::IsNullTensor(A), 0);
  // Principal directions 90 degrees apart: diag(3, 1, 1) against diag(1, 3, 1).
  const double X[9] = { 3, 0, 0, 0, 1, 0, 0, 0, 1 };
  const double Y[9] = { 1, 0, 0, 0, 3, 0, 0, 0, 1 };
  EXPECT_NEAR(DTMath::AngularDifference(X, Y), M_PI / 2, 1e-9);

  // Negative eigenvalues: sorted by absolute value, vectors keep the solver's order.
  const double N[9] = { -5, 0, 0, 0, 2, 0, 0, 0, 1 };
  double       vec[9], val[3];
  EXPECT_NE(DTMath::EigenSystemSorted(N, vec, val), 0);
  EXPECT_NEAR(val[0], 5, 1e-9);
  EXPECT_NEAR(val[1], 2, 1e-9);
  EXPECT_NEAR(val[2], 1, 1e-9);
  EXPECT_NEAR(std::fabs(vec[6]), 1, 1e-9); // third triple: eigenvector of -5 (the smallest signed)
}
