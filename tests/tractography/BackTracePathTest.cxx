/*
 * Runs each path method of geodesicPath3D on distance maps with known shortest paths and checks
 * the voxel paths in m_IndexPaths, the world points in m_PointPaths and the marks in the output
 * image. Trace builds a fresh filter for every run: it sets the map, the seeds, the method and
 * option, sigma and H, then updates it with stdout captured. The methods table drives most tests,
 * so every method and option pair sees the same fixture. Further tests cover failing runs, the
 * defaults, runs that do no work, and the quantised direction step called on its own.
 */
#include "BackTraceFixtures.h"
#include "../testing/TestSupport.h"

#include "tractography/itkgeodesicPath3D.h"

#include <gtest/gtest.h>

using namespace backtrace;

namespace
{
using Filter = itk::geodesicPath3D<Map, Map>;

// Keys the nodes 0 to n-1 in the order given, so the path for seed i is expected at
// m_IndexPaths[i]. Every node gets the same value, and an empty vector gives an empty container.
Filter::NodeContainer::Pointer
Seeds(const std::vector<Index> & indices, float value = 0.0f)
{
  auto nodes = Filter::NodeContainer::New();
  for (unsigned int i = 0; i < indices.size(); ++i)
  {
    Filter::NodeType node;
    node.SetIndex(indices[i]);
    node.SetValue(value);
    nodes->InsertElement(i, node);
  }
  return nodes;
}

Filter::Pointer
Trace(const Map * map, const std::vector<Index> & seeds, int method, float sigma = 1.0f, int option = 1)
{
  auto filter = Filter::New();
  filter->SetInput(map);
  // Value 7 makes entered voxels (expected to hold 7) distinguishable from untouched voxels (0)
  // and from the seed mark of 2 that methods 2 to 4 are expected to leave.
  filter->SetSeedNodes(Seeds(seeds, 7.0f));
  filter->SetMetodo(method);
  filter->SetMetodoPtoIntermedio(option);
  filter->SetSigma(sigma);
  filter->SetH(1.0f);
  // The capture is closed on the normal path and, before rethrowing, on the exception path, so a
  // later Trace or test starts with no capture still open.
  testing::internal::CaptureStdout(); // the diagnostic lines
  try
  {
    filter->Update();
  }
  catch (...)
  {
    testing::internal::GetCapturedStdout();
    throw;
  }
  testing::internal::GetCapturedStdout();
  return filter;
}

using kelvixtest::ExceptionText;

// One row per method and option pair: method 3 runs with each of its options 1 to 3, and every
// other method runs with option 1.
struct Method
{
  const char * name;
  int          method;
  int          option;
};
const Method methods[] = { { "steepest descent", 1, 1 },
                           { "quantised gradient walk", 2, 1 },
                           { "predictor-corrector, option 1", 3, 1 },
                           { "predictor-corrector, option 2", 3, 2 },
                           { "predictor-corrector, option 3", 3, 3 },
                           { "Runge-Kutta", 4, 1 } };
} // namespace

// Seed (3,4,3) and target (22,16,11) differ by 19, 12 and 8 voxels, so a 26-connected walk needs
// 19 steps. Spacing stays 1 and the origin is moved, so world points are origin plus index.
TEST(geodesicPath3D, EveryMethodDescendsAStraightDistanceMapToItsMinimum)
{
  // The minimum is the ball of radius 1.5 around the target; the shortest path is the straight segment.
  const Index  target = { { 22, 16, 11 } };
  const Index  seed = { { 3, 4, 3 } };
  auto         map = DistanceTo(28, 22, 16, target, 1.5);
  const double origin[3] = { 10, -4, 7 };
  map->SetOrigin(origin);
  for (const auto & m : methods)
  {
    SCOPED_TRACE(m.name);
    auto filter = Trace(map, { seed }, m.method, 1.0f, m.option);
    ASSERT_EQ(filter->m_IndexPaths.size(), 1u);
    const auto & path = filter->m_IndexPaths[0];
    ASSERT_FALSE(path.empty());
    EXPECT_LE(map->GetPixel(path.back()), 0.0f) << "ends in the minimum";
    EXPECT_NE(path.front(), seed) << "the seed is not part of its path";
    float previous = map->GetPixel(seed);
    for (const auto & voxel : path)
    {
      if (m.method == 1)
      {
        EXPECT_LT(map->GetPixel(voxel), previous) << "steepest descent always goes down";
        previous = map->GetPixel(voxel);
      }
      else
      {
        // The gradient methods need not fall at every step; each voxel they enter must lie within
        // 1.8 voxels of the straight seed-target segment.
        EXPECT_LT(DistanceFromSegment(voxel, seed, target), 1.8) << voxel;
      }
    }
    if (m.method == 1)
    {
      // Over 26 neighbours the greedy descent is a shortest 26-connected walk: one step per voxel of
      // the largest axis difference (19 here, less the core it stops at).
      EXPECT_LE(path.size(), 19u);
      EXPECT_TRUE(filter->m_PointPaths.empty());
    }
    else
    {
      // The gradient methods are allowed up to twice the 19-step minimum.
      EXPECT_LE(path.size(), 2 * 19u);
      ASSERT_EQ(filter->m_PointPaths.size(), 1u);
      ASSERT_EQ(filter->m_PointPaths[0].size(), path.size());
      // World points are origin + continuous index; method 2's sub-voxel point mirrors its y step.
      for (std::size_t k = 0; k < path.size(); ++k)
      {
        for (unsigned int d = 0; d < 3; ++d)
        {
          if (m.method != 2 || d != 1)
          {
            // With unit spacing, world equals origin plus index. The 1.01 tolerance lets the
            // sub-voxel point sit up to one voxel away from its recorded voxel.
            EXPECT_NEAR(filter->m_PointPaths[0][k][d], origin[d] + path[k][d], 1.01) << "step " << k;
          }
        }
      }
      // Methods 2 to 4 are expected to mark the seed with 2 in the output. Method 1 leaves it at
      // 0, as the next test shows.
      EXPECT_EQ(filter->GetOutput()->GetPixel(seed), 2.0f);
    }
    EXPECT_EQ(filter->GetOutput()->GetPixel(path.back()), 7.0f) << "entered voxels carry the node's value";
  }
}

// Seed and target both lie at y = 8, while the gap is at y 22 to 26. The straight route is
// therefore blocked, and the path must climb about 14 voxels in y to pass x = 15.
TEST(geodesicPath3D, EveryMethodFindsTheGapInAWall)
{
  // A wall across x = 15 with a gap at 22 <= y <= 26: the shortest path turns through the gap.
  const auto  wall = [](const Index & i) { return i[0] == 15 && (i[1] < 22 || i[1] > 26); };
  const Index target = { { 25, 8, 6 } };
  const Index seed = { { 4, 8, 6 } };
  auto        map = GeodesicDistanceTo(30, 30, 12, target, wall);
  for (const auto & m : methods)
  {
    SCOPED_TRACE(m.name);
    auto         filter = Trace(map, { seed }, m.method, 1.0f, m.option);
    const auto & path = filter->m_IndexPaths.at(0);
    ASSERT_FALSE(path.empty());
    // With no core, the target is the only voxel of value 0, so the path must end exactly on it.
    EXPECT_EQ(path.back(), target);
    bool throughGap = false;
    for (const auto & voxel : path)
    {
      ASSERT_FALSE(wall(voxel)) << "a wall voxel (value -1) is never entered: " << voxel;
      throughGap = throughGap || (voxel[0] == 15 && voxel[1] >= 22 && voxel[1] <= 26);
    }
    EXPECT_TRUE(throughGap);
  }
}

// The first seed is the target itself, inside the core, so its path is empty. The second, (9,9,9),
// has value sqrt(48) - 2 ≈ 4.93 and descends.
TEST(geodesicPath3D, SeedsAtTheMinimumPlateausAndLocalMinima)
{
  const Index target = { { 5, 5, 5 } };
  auto        map = DistanceTo(12, 12, 12, target, 2.0);
  for (const auto & m : methods)
  {
    SCOPED_TRACE(m.name);
    // A seed at the minimum gets an empty path; the marks of methods 2 to 4 stay.
    auto filter = Trace(map, { target, { { 9, 9, 9 } } }, m.method, 1.0f, m.option);
    ASSERT_EQ(filter->m_IndexPaths.size(), 2u);
    EXPECT_TRUE(filter->m_IndexPaths[0].empty());
    EXPECT_LE(map->GetPixel(filter->m_IndexPaths[1].back()), 0.0f);
    EXPECT_EQ(filter->GetOutput()->GetPixel({ { 9, 9, 9 } }), m.method == 1 ? 0.0f : 2.0f);
    EXPECT_EQ(filter->GetOutput()->GetPixel({ { 0, 11, 0 } }), 0.0f) << "untouched voxels are 0";

    // A flat map: no direction. Steepest descent reports the plateau, the gradient walks stop.
    auto flat = EmptyMap(12, 12, 12, 5.0f);
    if (m.method == 1)
    {
      // On a flat map no neighbour is lower, so steepest descent must throw a message containing
      // "local minimum". The gradient methods are expected to stop instead, with an empty path.
      EXPECT_NE(ExceptionText([&] { Trace(flat, { { { 6, 6, 6 } } }, 1); }).find("local minimum"), std::string::npos);
    }
    else
    {
      auto stopped = Trace(flat, { { { 6, 6, 6 } } }, m.method, 1.0f, m.option);
      EXPECT_TRUE(stopped->m_IndexPaths.at(0).empty());
    }
  }
}

// From seed (10,10,10), the lowest neighbour is the pit (9,9,9) with value 1, and the pit's own
// neighbours are all higher, about 10.4 or more. Seed (4,4,4) is traced first and succeeds; seed
// (6,6,6) comes after the failing seed and is never traced.
TEST(geodesicPath3D, SteepestDescentReportsALocalMinimumAndKeepsEarlierPaths)
{
  auto map = DistanceTo(12, 12, 12, { { 2, 2, 2 } });
  // A pit of value 1 around (9, 9, 9): a local minimum above 0.
  map->SetPixel({ { 9, 9, 9 } }, 1.0f);
  auto filter = Filter::New();
  filter->SetInput(map);
  filter->SetSeedNodes(Seeds({ { { 4, 4, 4 } }, { { 10, 10, 10 } }, { { 6, 6, 6 } } }));
  filter->SetMetodo(1);
  testing::internal::CaptureStdout();
  const std::string text = ExceptionText([&] { filter->Update(); });
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error\n"), std::string::npos);
  // The exception text must name the failing seed's index.
  EXPECT_NE(text.find("[10, 10, 10]"), std::string::npos) << text;
  ASSERT_EQ(filter->m_IndexPaths.size(), 1u) << "the seeds after the failing one get no entry";
  EXPECT_EQ(filter->m_IndexPaths[0].back(), (Index{ { 2, 2, 2 } }));
}

TEST(geodesicPath3D, ReadsStayInsideWhenTheDescentLeavesTheVolume)
{
  // The map keeps falling towards x < 0 and never reaches 0 inside.
  auto                                   map = EmptyMap(10, 8, 6, 0);
  itk::ImageRegionIteratorWithIndex<Map> it(map, map->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    // Values run from 1 at x = 0 upwards, so the map falls towards x < 0 and never reaches 0
    // inside the volume.
    it.Set(static_cast<float>(it.GetIndex()[0] + 1));
  }
  const struct
  {
    int         method;
    std::size_t steps;
  } cases[] = { { 2, 2001 }, { 3, 201 }, { 4, 201 } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.method);
    auto         filter = Trace(map, { { { 7, 4, 3 } } }, c.method);
    const auto & path = filter->m_IndexPaths.at(0);
    EXPECT_EQ(path.size(), c.steps);
    for (const auto & voxel : path)
    {
      ASSERT_TRUE(map->GetLargestPossibleRegion().IsInside(voxel)) << voxel;
    }
    EXPECT_EQ(path.back()[0], 0);
  }
  // At x = 0 steepest descent finds no lower neighbour and reports a local minimum.
  EXPECT_NE(ExceptionText([&] { Trace(map, { { { 7, 4, 3 } } }, 1); }).find("local minimum"), std::string::npos);
}

TEST(geodesicPath3D, DefaultsAndRunsWithoutWork)
{
  auto filter = Filter::New();
  EXPECT_EQ(filter->GetH(), 1.0f);
  EXPECT_EQ(filter->GetSigma(), 3.0f);
  EXPECT_EQ(filter->GetMetodo(), 4);
  EXPECT_EQ(filter->GetMetodoPtoIntermedio(), 1);
  EXPECT_EQ(filter->Getmax_num_points(), 30u);

  auto map = DistanceTo(8, 8, 8, { { 1, 1, 1 } });
  filter->SetInput(map);
  filter->SetMetodo(5);
  filter->SetSeedNodes(Seeds({ { { 6, 6, 6 } } }));
  // Method 5 is expected to update without throwing and to produce no paths.
  filter->Update();
  EXPECT_TRUE(filter->m_IndexPaths.empty());
  filter->SetMetodo(2);
  filter->SetSeedNodes(Filter::NodeContainer::New());
  filter->Update();
  EXPECT_TRUE(filter->m_IndexPaths.empty());
  filter->SetMetodo(3);
  filter->SetMetodoPtoIntermedio(4);
  filter->SetSeedNodes(Seeds({ { { 6, 6, 6 } } }));
  // Method 3 accepts only options 1 to 3; option 4 must throw with this text.
  EXPECT_NE(ExceptionText([&] { filter->Update(); }).find("option of 1, 2 or 3"), std::string::npos);
}

TEST(geodesicPath3D, QuantisedDirectionsAndTheirCarriedResidual)
{
  const struct
  {
    const char * name;
    float        d[3];
    int          expected[3];
  } cases[] = {
    { "+x", { 1, 0, 0 }, { 1, 0, 0 } },
    { "+y moves to y - 1", { 0, 1, 0 }, { 0, -1, 0 } },
    { "-y", { 0, -1, 0 }, { 0, 1, 0 } },
    { "+z", { 0, 0, 1 }, { 0, 0, 1 } },
    { "-z", { 0, 0, -1 }, { 0, 0, -1 } },
    { "-x", { -1, 0, 0 }, { -1, 0, 0 } },
    { "diagonal in the plane", { 0.70710678f, 0.70710678f, 0 }, { 1, -1, 0 } },
    { "diagonal upwards", { 0.57735027f, -0.57735027f, 0.57735027f }, { 1, 1, 1 } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    int   n[3];
    float rA, rP;
    // Passes the current voxel (10,20,30), the direction and two zero incoming residuals; the new
    // voxel comes back through the first three pointers and the outgoing residuals through rA and
    // rP.
    Filter::GetNewCoordinates3D(&n[0], &n[1], &n[2], 10, 20, 30, c.d[0], c.d[1], c.d[2], 0, 0, &rA, &rP);
    EXPECT_EQ(n[0] - 10, c.expected[0]);
    EXPECT_EQ(n[1] - 20, c.expected[1]);
    EXPECT_EQ(n[2] - 30, c.expected[2]);
  }
  // 30 degrees from x in the plane: a diagonal move, then the carried residual gives a straight one.
  int   n[3];
  float rA, rP;
  // At 30 degrees from x the first move is diagonal, and rA returns the 15 degree overshoot,
  // -pi/12. Passing it back as the carried residual turns the next move into a plain +x step.
  Filter::GetNewCoordinates3D(&n[0], &n[1], &n[2], 0, 0, 0, 0.8660254f, 0.5f, 0, 0, 0, &rA, &rP);
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(n[1], -1);
  EXPECT_NEAR(rA, -3.14159265 / 12, 1e-6);
  Filter::GetNewCoordinates3D(&n[0], &n[1], &n[2], 0, 0, 0, 0.8660254f, 0.5f, 0, rA, rP, &rA, &rP);
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(n[1], 0);
}
