#include "ExceptionText.h"

#include "registration/itkD3BSplineMaskTransform.h"

#include "itkImageRegionIteratorWithIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace
{
using Transform = itk::D3BSplineMaskTransform<double, 3>;
using PointImage = itk::RegPointImageType;

Transform::Pointer
Lattice(unsigned int cells, const double origin[3], const double extent[3])
{
  auto t = Transform::New();
  t->SetNumberOfPoints(cells, cells, cells);
  for (unsigned int d = 0; d < 3; ++d)
  {
    t->m_Origin[d] = origin[d];
    t->m_Extent[d] = extent[d];
  }
  return t;
}

Transform::InputPointType
P(double x, double y, double z)
{
  Transform::InputPointType p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

using regtest::Failure;

const double origin[3] = { -10, 5, 2 };
const double extent[3] = { 40, 30, 20 };
} // namespace

TEST(D3BSplineMaskTransform, NewLatticeIsTheIdentity)
{
  auto t = Lattice(32, origin, extent);
  EXPECT_EQ(t->GetNumberOfParameters(), 128625u);
  EXPECT_EQ(t->GetParameters().Size(), 128625u);
  for (const auto & p : { P(-10, 5, 2), P(0, 10, 10), P(30, 35, 22), P(100, 0, 0) })
  {
    EXPECT_EQ(t->TransformPoint(p), p);
  }
  EXPECT_FALSE(t->IsLinear());
}

TEST(D3BSplineMaskTransform, WrongParameterLengthIsRefusedAndChangesNothing)
{
  auto               t = Lattice(1, origin, extent);
  itk::Array<double> five(5);
  five.Fill(1.0);
  const std::string text = Failure([&] { t->SetParameters(five); });
  EXPECT_NE(text.find("itk::ERROR: D3BSplineMaskTransform("), std::string::npos) << text;
  EXPECT_NE(text.find("Unexpected number of parameters. Needed: 192, provided: 5. Make sure you have called "
                      "SetNumberOfPoints()."),
            std::string::npos)
    << text;
  EXPECT_EQ(t->TransformPoint(P(0, 10, 10)), P(0, 10, 10));

  auto bare = Transform::New();
  EXPECT_NE(Failure([&] { bare->SetParameters(five); }).find("Needed: 0, provided: 5"), std::string::npos);
  EXPECT_NE(Failure([&] {
              t->TransformVector(Transform::InputVectorType());
            }).find("Method not aplicable for spline transform"),
            std::string::npos);
}

TEST(D3BSplineMaskTransform, OneCoefficientMovesOnlyAlongXAndOnlyWithinItsSupport)
{
  // 4 cells of 10 mm along x from -10. Index 6 along x is basis 3 of the last cell (3); indices 3 along
  // y and z belong to cells 0 to 3.
  auto               t = Lattice(4, origin, extent);
  itk::Array<double> parameters(t->GetNumberOfParameters());
  parameters.Fill(0.0);
  const unsigned int nx = t->GetNX(), ny = t->GetNY();
  parameters[6 + nx * 3 + nx * ny * 3] = 1.0;
  t->SetParameters(parameters);
  parameters.Fill(7.0); // later changes of the caller's array do not reach the transform

  const auto inside = t->TransformPoint(P(25, 20, 12)); // cell (3, 2, 2)
  EXPECT_GT(inside[0] - 25, 0.0);
  EXPECT_EQ(inside[1], 20.0);
  EXPECT_EQ(inside[2], 12.0);
  EXPECT_EQ(t->TransformPoint(P(15, 20, 12)), P(15, 20, 12)) << "cell 2 along x does not use index 6";

  // The upper face belongs to the last cell with fraction 1: continuous up to the face, and moved.
  const auto face = t->TransformPoint(P(30, 20, 12));
  const auto justInside = t->TransformPoint(P(30 - 1e-9, 20, 12));
  EXPECT_GT(face[0] - 30, 0.01);
  EXPECT_NEAR(face[0], justInside[0], 1e-8);
  EXPECT_EQ(t->TransformPoint(P(30 + 1e-9, 20, 12)), P(30 + 1e-9, 20, 12)) << "outside the box nothing moves";
}

TEST(D3BSplineMaskTransform, RefinementKeepsTheDeformation)
{
  auto                                   t = Lattice(1, origin, extent);
  std::mt19937                           rng(5);
  std::uniform_real_distribution<double> value(-3, 3);
  itk::Array<double>                     parameters(t->GetNumberOfParameters());
  for (unsigned int i = 0; i < parameters.Size(); ++i)
  {
    parameters[i] = value(rng);
  }
  t->SetParameters(parameters);
  std::uniform_real_distribution<double> ux(-10, 30), uy(5, 35), uz(2, 22);
  std::vector<Transform::InputPointType> points;
  for (int i = 0; i < 200; ++i)
  {
    points.push_back(P(ux(rng), uy(rng), uz(rng)));
  }
  points.push_back(P(30, 35, 22)); // the upper corner
  std::vector<Transform::OutputPointType> before;
  for (const auto & p : points)
  {
    before.push_back(t->TransformPoint(p));
  }
  const unsigned int expected[] = { 5, 7, 11, 19, 35 };
  for (unsigned int count : expected)
  {
    t->RefineGrid();
    EXPECT_EQ(t->GetNX(), count);
    EXPECT_EQ(t->GetNZ(), count);
    EXPECT_EQ(t->GetParameters().Size(), 3u * count * count * count);
    for (std::size_t i = 0; i < points.size(); ++i)
    {
      ASSERT_LT(t->TransformPoint(points[i]).EuclideanDistanceTo(before[i]), 1e-9) << "lattice " << count;
    }
  }
}

TEST(D3BSplineMaskTransform, MultilevelFitReproducesTheNegatedField)
{
  // A smooth field sampled every 2 mm inside the box; six fits from 1 to 32 cells.
  auto field = PointImage::New();
  field->SetRegions(PointImage::SizeType{ { 19, 14, 9 } });
  const double fieldOrigin[3] = { -8, 7, 4 };
  const double fieldSpacing[3] = { 2, 2, 2 };
  field->SetOrigin(fieldOrigin);
  field->SetSpacing(fieldSpacing);
  field->Allocate();
  auto v = [](double x, double y, double z) {
    return itk::Point<double, 3>(std::array<double, 3>{ 2 * std::sin(x / 9), std::cos(y / 7) - 0.5, 0.1 * z });
  };
  itk::ImageRegionIteratorWithIndex<PointImage> it(field, field->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    PointImage::PointType p;
    field->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(v(p[0], p[1], p[2]));
  }
  auto t = Lattice(1, origin, extent);
  for (int level = 0; level < 5; ++level)
  {
    t->InterpolateImage(field);
    t->RefineGrid();
  }
  t->InterpolateImage(field);
  double worst = 0;
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    PointImage::PointType p;
    field->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    const auto mapped = t->TransformPoint(p);
    for (unsigned int d = 0; d < 3; ++d)
    {
      worst = std::max(worst, std::abs((mapped[d] - p[d]) + it.Get()[d]));
    }
  }
  EXPECT_LT(worst, 0.02);
}

TEST(D3BSplineMaskTransform, FitOfAZeroFieldOrOneVoxel)
{
  auto field = PointImage::New();
  field->SetRegions(PointImage::SizeType{ { 10, 10, 10 } });
  field->SetOrigin(std::array<double, 3>{ -10, 5, 2 }.data());
  field->SetSpacing(std::array<double, 3>{ 4, 3, 2 }.data());
  field->Allocate(true);
  auto t = Lattice(4, origin, extent);
  t->InterpolateImage(field);
  for (unsigned int i = 0; i < t->GetNumberOfParameters(); ++i)
  {
    ASSERT_EQ(t->GetParameters()[i], 0.0);
  }
  field->SetPixel({ { 3, 4, 5 } }, itk::Point<double, 3>(std::array<double, 3>{ 1, -2, 0.5 }.data()));
  t->InterpolateImage(field);
  unsigned int changed = 0;
  for (unsigned int i = 0; i < t->GetNumberOfParameters(); ++i)
  {
    changed += t->GetParameters()[i] != 0.0;
  }
  EXPECT_GT(changed, 0u);
  EXPECT_LE(changed, 3u * 64u);
}

TEST(D3BSplineMaskTransform, JacobianIsAPartitionOfUnityInsideTheBox)
{
  auto                    t = Lattice(4, origin, extent);
  Transform::JacobianType jacobian;
  t->ComputeJacobianWithRespectToParameters(P(3, 17, 9), jacobian);
  ASSERT_EQ(jacobian.cols(), t->GetNumberOfParameters());
  for (unsigned int r = 0; r < 3; ++r)
  {
    double sum = 0;
    for (unsigned int c = 0; c < jacobian.cols(); ++c)
    {
      sum += jacobian(r, c);
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
  const auto & own = t->GetJacobian(P(3, 17, 9));
  for (unsigned int c = 0; c < jacobian.cols(); ++c)
  {
    ASSERT_EQ(own(0, c), jacobian(0, c));
  }
  const auto & outside = t->GetJacobian(P(100, 17, 9));
  for (unsigned int c = 0; c < outside.cols(); ++c)
  {
    ASSERT_EQ(outside(1, c), 0.0) << "the previous support is cleared";
  }
}

TEST(D3BSplineMaskTransform, FixedParametersDescribeLatticeAndBox)
{
  auto       t = Lattice(4, origin, extent);
  const auto fixed = t->GetFixedParameters();
  ASSERT_EQ(fixed.Size(), 9u);
  auto copy = Transform::New();
  copy->SetFixedParameters(fixed);
  copy->SetParameters(t->GetParameters());
  EXPECT_EQ(copy->GetNX(), 7u);
  EXPECT_EQ(copy->m_Origin[1], 5.0);
  EXPECT_EQ(copy->m_Extent[2], 20.0);
}

TEST(D3BSplineMaskTransform, PrintsLatticeBoxAndCoefficients)
{
  auto               t = Lattice(1, origin, extent);
  std::ostringstream text;
  t->Print(text);
  std::istringstream       lines(text.str());
  std::string              line;
  std::vector<std::string> all;
  while (std::getline(lines, line))
  {
    all.push_back(line);
  }
  // The object header, 3 lattice lines, 2 box lines, per array 4 slices of (4 rows + closing line),
  // blank lines after x and y.
  ASSERT_EQ(all.size(), 1u + 5u + 3u * 20u + 2u);
  EXPECT_NE(all[1].find("NX = 4;"), std::string::npos);
  EXPECT_NE(all[4].find("m_Origin = [-10, 5, 2];"), std::string::npos);
  EXPECT_EQ(all[6].rfind("PHIx(:,:,1)=[", 0), 0u);
  EXPECT_NE(all[6].find("0, 0, 0, 0, "), std::string::npos) << "the first row follows the slice header";
}
