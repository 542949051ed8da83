/*
 * Tests that turn stored paths into VTK polylines: point paths, voxel-index paths built as splines
 * or as straight segments, and gradient streamlines traced down a distance map from seed voxels.
 * Straight builds a voxel path along one line, and Cell reads a line cell back as coordinate
 * triples so a whole line can be compared at once. Each test captures stdout around the builders,
 * which print progress, and then checks line counts, point coordinates and cell types.
 */
#include "BackTraceFixtures.h"

#include "tractography/BackTraceStreamlines.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

using namespace kelvix::tractography;

namespace
{
// Gives voxels (i, 2i, 5) for i = 1 to n, all on one straight line: n = 3 gives (1,2,5), (2,4,5),
// (3,6,5), and n of zero or less gives an empty path.
std::vector<itk::Index<3>>
Straight(int n)
{
  std::vector<itk::Index<3>> path;
  for (int i = 1; i <= n; ++i)
  {
    path.push_back({ { i, 2 * i, 5 } });
  }
  return path;
}

// Looks up the point ids of line cell `cell` in the bundle's line array and copies each point's
// coordinates in cell order.
std::vector<std::array<double, 3>>
Cell(vtkPolyData * bundle, vtkIdType cell)
{
  vtkNew<vtkIdList> ids;
  bundle->GetLines()->GetCellAtId(cell, ids);
  std::vector<std::array<double, 3>> points;
  for (vtkIdType i = 0; i < ids->GetNumberOfIds(); ++i)
  {
    std::array<double, 3> p;
    bundle->GetPoint(ids->GetId(i), p.data());
    points.push_back(p);
  }
  return points;
}
} // namespace

TEST(PathStreamlines, OneLinePerSeedWithAStoredPathOfTwoPointsOrMore)
{
  const auto point = [](double x, double y, double z) {
    return itk::Point<double, 3>(std::array<double, 3>{ x, y, z }.data());
  };
  // Path 1 stays empty and path 2 has one point, so only paths 0 and 3 should give lines, with 2 +
  // 3 = 5 points in all.
  PointPaths paths(4);
  paths[0] = { point(1, 2, 3), point(1.5, 2.5, 3.5) };
  paths[2] = { point(-1, 0, 4) };
  paths[3] = { point(-1, 0, 4), point(-2, 0, 4), point(-3, 1, 4) };
  testing::internal::CaptureStdout();
  auto bundle = StreamlinesFromPointPaths(paths, 5);
  // With a seed count of 2 only paths 0 and 1 are read, and path 1 is empty, so one line; with a
  // count of 0 there are no lines.
  auto fewerSeeds = StreamlinesFromPointPaths(paths, 2);
  auto none = StreamlinesFromPointPaths(paths, 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Creating streamline "), std::string::npos);

  ASSERT_EQ(bundle->GetNumberOfLines(), 2) << "empty and one-point paths give no line";
  EXPECT_EQ(bundle->GetNumberOfPoints(), 5);
  EXPECT_EQ(Cell(bundle, 0), (std::vector<std::array<double, 3>>{ { 1, 2, 3 }, { 1.5, 2.5, 3.5 } }));
  EXPECT_EQ(Cell(bundle, 1), (std::vector<std::array<double, 3>>{ { -1, 0, 4 }, { -2, 0, 4 }, { -3, 1, 4 } }));
  EXPECT_EQ(bundle->GetCellType(0), VTK_LINE) << "the cell map builds (two points make a line)";
  EXPECT_EQ(bundle->GetCellType(1), VTK_POLY_LINE);
  EXPECT_EQ(fewerSeeds->GetNumberOfLines(), 1) << "only the paths of the seeds given";
  EXPECT_EQ(none->GetNumberOfLines(), 0);
  EXPECT_EQ(bundle->GetPointData()->GetScalars(), nullptr);
}

TEST(PathStreamlines, SplineAndStraightBuilders)
{
  // Paths of 12, 10, 11, 20, 1 and 0 voxels; the last two are too short for any line.
  const IndexPaths paths = { Straight(12), Straight(10), Straight(11), Straight(20), Straight(1), {} };
  testing::internal::CaptureStdout();
  auto spline = SplineStreamlinesFromIndexPaths(paths, paths.size());
  auto straight = StraightStreamlinesFromIndexPaths(paths, paths.size());
  testing::internal::GetCapturedStdout();
  // Lines only for the 12- and 20-voxel paths (splines), and for every path of two voxels or more.
  ASSERT_EQ(spline->GetNumberOfLines(), 2);
  ASSERT_EQ(straight->GetNumberOfLines(), 4);

  // 12 voxels: knots at voxels 0, 3, 6, 9; two points at the first and the last knot.
  const auto twelve = Cell(spline, 0);
  ASSERT_EQ(twelve.size(), 2u);
  EXPECT_NEAR(twelve[0][0], 1, 1e-9);
  EXPECT_NEAR(twelve[1][0], 10, 1e-9);
  EXPECT_NEAR(twelve[1][1], 20, 1e-9);
  const auto twenty = Cell(spline, 1);
  ASSERT_EQ(twenty.size(), 10u);
  EXPECT_NEAR(twenty.front()[0], 1, 1e-9);
  EXPECT_NEAR(twenty.back()[0], 19, 1e-9); // the last knot, voxel 18
  for (const auto & p : twenty)
  {
    EXPECT_NEAR(p[1], 2 * p[0], 1e-6) << "a straight path stays straight";
    EXPECT_EQ(p[2], 5);
  }

  // The straight builder keeps only the first and last voxel: the 12-voxel path runs from (1,2,5)
  // to (12,24,5).
  EXPECT_EQ(Cell(straight, 0), (std::vector<std::array<double, 3>>{ { 1, 2, 5 }, { 12, 24, 5 } }));
  EXPECT_EQ(Cell(straight, 1), (std::vector<std::array<double, 3>>{ { 1, 2, 5 }, { 10, 20, 5 } }));
  EXPECT_EQ(Cell(straight, 3), (std::vector<std::array<double, 3>>{ { 1, 2, 5 }, { 20, 40, 5 } }));
}

TEST(PathStreamlines, GradientStreamlinesRunDownTheMapFromTheSeedsWorldPositions)
{
  const backtrace::Index target = { { 18, 12, 8 } };
  auto                   map = backtrace::DistanceTo(24, 20, 14, target);
  // World position = origin + spacing * index, so seed (3,3,3) lies at x = 10 + 2*3 = 16 and z = 3
  // + 1.5*3 = 7.5.
  const double           spacing[3] = { 2.0, 1.0, 1.5 };
  const double           origin[3] = { 10, -5, 3 };
  map->SetSpacing(spacing);
  map->SetOrigin(origin);
  // In physical units the distance field is anisotropic, but it still falls towards the target.
  const std::vector<itk::Index<3>> seeds = { { { 3, 3, 3 } }, { { 20, 2, 10 } } };
  GradientStreamlineParameters     parameters;
  parameters.propagation = 200;
  parameters.integrationStep = 0.2;
  testing::internal::CaptureStdout();
  const auto        result = TraceGradientStreamlines(map, seeds, parameters);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("Seed index [3, 3, 3]"), std::string::npos);

  ASSERT_EQ(result.seeds->GetNumberOfPoints(), 2);
  EXPECT_EQ(result.seeds->GetNumberOfCells(), 0);
  double first[3];
  result.seeds->GetPoint(0, first);
  EXPECT_DOUBLE_EQ(first[0], 10 + 2.0 * 3);
  EXPECT_DOUBLE_EQ(first[2], 3 + 1.5 * 3);

  vtkPolyData * lines = result.tracer->GetOutput();
  ASSERT_EQ(lines->GetNumberOfLines(), 2);
  // The target voxel (18,12,8) in world units: (46, 7, 15).
  const double goal[3] = { 10 + 2.0 * 18, -5 + 1.0 * 12, 3 + 1.5 * 8 };
  for (vtkIdType c = 0; c < 2; ++c)
  {
    const auto line = Cell(lines, c);
    ASSERT_GT(line.size(), 5u);
    double seed[3];
    result.seeds->GetPoint(c, seed);
    EXPECT_NEAR(line.front()[0], seed[0], 1e-6);
    EXPECT_NEAR(line.front()[1], seed[1], 1e-6);
    // Euclidean distance from the line's last point to the target's world position.
    const double end = std::sqrt((line.back()[0] - goal[0]) * (line.back()[0] - goal[0]) +
                                 (line.back()[1] - goal[1]) * (line.back()[1] - goal[1]) +
                                 (line.back()[2] - goal[2]) * (line.back()[2] - goal[2]));
    EXPECT_LT(end, 3.0) << "streamline " << c << " ends near the minimum";
  }
  EXPECT_NE(lines->GetPointData()->GetArray("Vorticity"), nullptr);

  // An empty seed list and a null map are both refused with an ITK exception.
  EXPECT_THROW(TraceGradientStreamlines(map, {}, parameters), itk::ExceptionObject);
  EXPECT_THROW(TraceGradientStreamlines(nullptr, seeds, parameters), itk::ExceptionObject);
}
