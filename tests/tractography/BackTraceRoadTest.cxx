// The back-trace road: painted seeds traced down a distance map by each method, the bundles of the
// paths, and the runs that fail.
#include "tractography/BackTraceRoad.h"
#include "tractography/FiberBundle.h"

#include "BackTraceFixtures.h"
#include "../testing/TestSupport.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <gtest/gtest.h>

using kelvix::LabelImageType;
using kelvix::tractography::BackTraceParameters;
using kelvix::tractography::BackTraceRoad;

namespace
{
// Anisotropic spacing and a moved origin make world coordinates (origin + spacing * index) differ
// from indices by a different amount on each axis.
const double origin[3] = { 10, -4, 7 };
const double spacing[3] = { 2, 1.5, 3 };

// A distance map whose minimum is the ball of radius 1.5 voxels around (22, 16, 11).
backtrace::Map::Pointer
Map()
{
  auto map = backtrace::DistanceTo(28, 22, 16, { { 22, 16, 11 } }, 1.5);
  map->SetOrigin(origin);
  map->SetSpacing(spacing);
  return map;
}

// An overlay of the map's grid with the given voxels painted.
LabelImageType::Pointer
Overlay(const backtrace::Map * map, const std::vector<std::pair<itk::Index<3>, unsigned char>> & painted)
{
  // The overlay takes the map's geometry and is zero-filled, so only the painted voxels carry
  // their labels.
  auto overlay = LabelImageType::New();
  overlay->CopyInformation(map);
  overlay->SetRegions(map->GetLargestPossibleRegion());
  overlay->Allocate(true);
  for (const auto & [voxel, label] : painted)
  {
    overlay->SetPixel(voxel, label);
  }
  return overlay;
}

std::vector<std::array<double, 3>>
Line(vtkPolyData * bundle, vtkIdType cell)
{
  vtkIdType         n = 0;
  const vtkIdType * ids = nullptr;
  // Reads the point ids of one line cell; the coordinates are returned in the line's own order.
  bundle->GetLines()->GetCellAtId(cell, n, ids);
  std::vector<std::array<double, 3>> points(static_cast<std::size_t>(n));
  for (vtkIdType j = 0; j < n; ++j)
  {
    bundle->GetPoint(ids[j], points[static_cast<std::size_t>(j)].data());
  }
  return points;
}

using kelvixtest::ExceptionText;
} // namespace

TEST(BackTraceRoad, EveryMethodTracesEachPaintedSeedDownToTheMinimum)
{
  auto                      map = Map();
  const itk::Index<3>       low = { { 3, 4, 3 } }, high = { { 5, 18, 12 } };
  auto                      overlay = Overlay(map, { { low, 1 }, { high, 2 } });
  const BackTraceParameters cases[] = { { 1, 3, 1, 1 }, { 1, 3, 2, 1 }, { 1, 3, 3, 2 }, { 1, 3, 4, 1 } };
  // A single road is reused across the cases, so each Trace must replace the previous run's paths;
  // the size checks would fail if they piled up.
  BackTraceRoad             road;
  for (const auto & parameters : cases)
  {
    SCOPED_TRACE("method " + std::to_string(parameters.Method));
    road.Trace(map, overlay, parameters);
    ASSERT_EQ(road.GetNumberOfSeeds(), 2u);
    const auto & paths = road.GetIndexPaths();
    ASSERT_EQ(paths.size(), 2u);
    // Seeds in the seed list's order: the higher voxel first.
    const itk::Index<3> seeds[2] = { high, low };
    for (unsigned int s = 0; s < 2; ++s)
    {
      ASSERT_FALSE(paths[s].empty());
      for (unsigned int d = 0; d < 3; ++d)
      {
        // The first path voxel must be within one voxel of the seed on every axis, since the seed
        // itself is not part of its path.
        EXPECT_LE(std::abs(paths[s].front()[d] - seeds[s][d]), 1) << "the first step leaves seed " << s;
      }
      EXPECT_LE(map->GetPixel(paths[s].back()), 0.0f) << "seed " << s << " ends in the minimum";
    }

    // The bundles: world points of methods 2 to 4 (none for method 1); first and last voxels.
    auto points = road.StreamlinesFromPoints();
    auto straight = road.StraightStreamlines();
    ASSERT_EQ(straight->GetNumberOfLines(), 2);
    for (unsigned int s = 0; s < 2; ++s)
    {
      const auto line = Line(straight, s);
      ASSERT_EQ(line.size(), 2u);
      for (unsigned int d = 0; d < 3; ++d)
      {
        // Straight streamlines have two points, and the second must equal the last path voxel in
        // index coordinates, not world coordinates.
        EXPECT_EQ(line[1][d], paths[s].back()[d]) << "voxel-index coordinates";
      }
    }
    if (parameters.Method == 1)
    {
      // Method 1 produces no world points, so its point bundle is empty.
      EXPECT_EQ(points->GetNumberOfLines(), 0);
      continue;
    }
    ASSERT_EQ(points->GetNumberOfLines(), 2);
    for (unsigned int s = 0; s < 2; ++s)
    {
      const auto line = Line(points, s);
      ASSERT_EQ(line.size(), paths[s].size());
      for (unsigned int d = 0; d < 3; ++d)
      {
        // Method 2's sub-voxel point mirrors its y step.
        if (parameters.Method != 2 || d != 1)
        {
          // The tolerance scales with each axis' spacing, so it allows one voxel of sub-voxel
          // offset in world units.
          EXPECT_NEAR(line.back()[d], origin[d] + spacing[d] * paths[s].back()[d], 1.01 * spacing[d]);
        }
      }
    }
  }
}

TEST(BackTraceRoad, FailedRunsKeepThePreviousPaths)
{
  auto          map = Map();
  BackTraceRoad road;
  road.Trace(map, Overlay(map, { { { { 3, 4, 3 } }, 1 } }), BackTraceParameters{});
  // The paths are held by value, so the comparisons below check the road's paths against this
  // first successful run.
  const auto paths = road.GetIndexPaths();
  ASSERT_EQ(paths.size(), 1u);

  // A local minimum above 0 stops steepest descent.
  auto pit = backtrace::EmptyMap(28, 22, 16, 5.0f);
  // The seed (12,10,10) sits two voxels from the pit, and all its neighbours equal 5, so steepest
  // descent stops at once.
  pit->SetPixel({ { 10, 10, 10 } }, 1.0f);
  auto wrongSize = LabelImageType::New();
  // The overlay is one slice short in z (15 against 16) and must be rejected.
  wrongSize->SetRegions(LabelImageType::SizeType{ { 28, 22, 15 } });
  wrongSize->Allocate(true);
  const struct
  {
    const char *            name;
    const backtrace::Map *  map;
    LabelImageType::Pointer overlay;
    int                     method;
    std::string             says;
  } cases[] = {
    { "no painted voxel", map, Overlay(map, {}), 4, kelvix::NoSeedsMessage },
    { "overlay of another size", map, wrongSize, 4, "differ in size" },
    { "no map", nullptr, Overlay(map, { { { { 3, 4, 3 } }, 1 } }), 4, "No scalar volume" },
    { "local minimum", pit, Overlay(pit, { { { { 12, 10, 10 } }, 1 } }), 1, "local minimum" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    BackTraceParameters parameters;
    parameters.Method = c.method;
    const std::string failure = ExceptionText([&] { road.Trace(c.map, c.overlay, parameters); });
    EXPECT_NE(failure.find(c.says), std::string::npos) << failure;
    // After every failing case the road must still report the first run's paths.
    EXPECT_EQ(road.GetIndexPaths(), paths);
  }
}

TEST(BackTraceRoad, GradientStreamlinesStartAtThePaintedSeedsWorldPositions)
{
  auto          map = Map();
  BackTraceRoad road;
  auto          streamlines = road.TraceGradient(map, Overlay(map, { { { { 3, 4, 3 } }, 1 } }), {});
  ASSERT_EQ(road.GetNumberOfSeeds(), 1u);
  ASSERT_EQ(streamlines.seeds->GetNumberOfPoints(), 1);
  double p[3];
  streamlines.seeds->GetPoint(0, p);
  for (unsigned int d = 0; d < 3; ++d)
  {
    // The seed point must be at origin + spacing * index for the painted voxel (3,4,3).
    EXPECT_DOUBLE_EQ(p[d], origin[d] + spacing[d] * (d == 0 ? 3 : d == 1 ? 4 : 3));
  }
  auto output = streamlines.tracer->GetOutput();
  ASSERT_GT(output->GetNumberOfPoints(), 1);
  // The streamline runs down the map: its far end lies nearer the minimum than the seed.
  double end[3];
  output->GetPoint(output->GetNumberOfPoints() - 1, end);
  const auto distance = [](const double q[3]) {
    double s = 0;
    for (unsigned int d = 0; d < 3; ++d)
    {
      const double target = origin[d] + spacing[d] * (d == 0 ? 22 : d == 1 ? 16 : 11);
      s += (q[d] - target) * (q[d] - target);
    }
    return std::sqrt(s);
  };
  // Requires the streamline's far end to be less than half as far as the seed from the target's
  // world point.
  EXPECT_LT(distance(end), 0.5 * distance(p));
}
