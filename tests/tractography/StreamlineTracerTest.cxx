#include "TractographyPhantom.h"

#include "../testing/ProcessMemory.h"
#include "../testing/TestSupport.h"

#include "tractography/AtlasTracts.h"
#include "tractography/SeededTractography.h"
#include "tractography/StreamlineTracer.h"
#include "tractography/WholeVolumeTractography.h"
#include "tractography/itkTractography.h"

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using kelvix::Fiber;
using kelvix::StreamlineTracer;
using kelvix::TensorField;
using phantom::BundleAndRing;

Fiber
Trace(const kelvix::TensorImageType * tensors, itk::Index<3> seed, float step, float fa, float degrees)
{
  const TensorField      field(tensors, fa);
  const StreamlineTracer tracer(field, step, fa, degrees);
  Fiber                  f;
  tracer.Trace(seed, f);
  return f;
}

double
Angle(const kelvix::FiberPoint & a, const kelvix::FiberPoint & b, const kelvix::FiberPoint & c)
{
  const auto   u = b - a, v = c - b;
  const double cosine = (u * v) / (u.GetNorm() * v.GetNorm());
  return std::acos(std::min(1.0, std::max(-1.0, cosine))) * 180.0 / M_PI;
}

double
Length(const Fiber & f)
{
  double l = 0;
  for (std::size_t j = 1; j < f.size(); ++j)
    l += f[j].EuclideanDistanceTo(f[j - 1]);
  return l;
}

// Every pair of consecutive steps of the fibre turns by at most `degrees`; no step folds back.
void
ExpectTurnsWithin(const Fiber & f, double degrees)
{
  for (std::size_t j = 1; j + 1 < f.size(); ++j)
  {
    ASSERT_LE(Angle(f[j - 1], f[j], f[j + 1]), degrees + 1e-3) << "at point " << j;
  }
}
} // namespace

TEST(StreamlineTracer, StraightFibreRunsFromEndToEndOfTheBundle)
{
  auto tensors = BundleAndRing::Make();
  for (const float h : { 0.1f, 0.5f, 0.98f })
  {
    SCOPED_TRACE(h);
    const itk::Index<3> seed = { { 20, 5, 5 } };
    const Fiber         f = Trace(tensors, seed, h, 0.15f, 45.0f);
    ASSERT_GT(f.size(), 10u);
    // The seed appears once, and every point stays on the seed's line.
    EXPECT_EQ(std::count_if(f.begin(), f.end(), [](const kelvix::FiberPoint & p) { return p[0] == 20.0; }), 1);
    for (const auto & p : f)
    {
      EXPECT_NEAR(p[1], 5.0, 1e-6);
      EXPECT_NEAR(p[2], 5.0, 1e-6);
    }
    for (std::size_t j = 1; j < f.size(); ++j)
    {
      EXPECT_NEAR(f[j].EuclideanDistanceTo(f[j - 1]), h, 1e-5);
    }
    ExpectTurnsWithin(f, 1e-3);
    // The ends lie within one step of the bundle's faces. Halves round away from zero, so the face
    // at X0 - 0.5 still belongs to voxel X0 and the one at X1 + 0.5 to the voxel beyond.
    const double lo = std::min(f.front()[0], f.back()[0]), hi = std::max(f.front()[0], f.back()[0]);
    EXPECT_GE(lo, BundleAndRing::X0 - 0.5);
    EXPECT_LT(lo, BundleAndRing::X0 - 0.5 + h);
    EXPECT_LT(hi, BundleAndRing::X1 + 0.5);
    EXPECT_GE(hi, BundleAndRing::X1 + 0.5 - h);
    EXPECT_LE(Length(f), BundleAndRing::X1 - BundleAndRing::X0 + 1.0);
  }
}

TEST(StreamlineTracer, FibreEndsWhereFaFallsUnderTheThreshold)
{
  // FA falls along x: the radial eigenvalue rises from 0.3e-3 to 1.7e-3 over x = 2 .. 37.
  auto        tensors = phantom::Volume(40, 9, 9, [](long x, long y, long z) {
    if (x < 2 || x > 37 || y < 3 || y > 5 || z < 3 || z > 5)
      return phantom::Isotropic();
    return phantom::Cylinder(1.7e-3, 0.3e-3 + 1.4e-3 * (x - 2) / 35.0, 1, 0, 0);
  });
  const float h = 0.25f;
  for (const float threshold : { 0.3f, 0.5f, 0.7f })
  {
    SCOPED_TRACE(threshold);
    long last = 2; // last voxel along the row whose FA reaches the threshold
    while (kelvix::FiberFA(tensors->GetPixel({ { last + 1, 4, 4 } })) >= threshold)
      ++last;
    const Fiber  f = Trace(tensors, { { 4, 4, 4 } }, h, threshold, 45.0f);
    const double hi = std::max(f.front()[0], f.back()[0]);
    EXPECT_LT(hi, last + 0.5);
    EXPECT_GE(hi, last + 0.5 - h);
  }
}

TEST(StreamlineTracer, TurnsSharperThanTheLimitInDegreesEndTheFibre)
{
  // An L: a row along x (x 3..20, y 8..10) that turns into a column along y (x 18..20, y 8..30).
  auto tensors = phantom::Volume(26, 34, 7, [](long x, long y, long z) {
    if (z < 2 || z > 4)
      return phantom::Isotropic();
    if (x >= 18 && x <= 20 && y >= 8 && y <= 30)
      return phantom::Fibre(0, 1, 0);
    if (x >= 3 && x <= 20 && y >= 8 && y <= 10)
      return phantom::Fibre(1, 0, 0);
    return phantom::Isotropic();
  });
  struct Case
  {
    float degrees;
    bool  turns; // the fibre follows the L into the column
  };
  // 3 and 1 degrees are limits in degrees too, not radians.
  for (const Case c : { Case{ 1.0f, false }, Case{ 3.0f, false }, Case{ 20.0f, false }, Case{ 89.0f, true } })
  {
    SCOPED_TRACE(c.degrees);
    const Fiber f = Trace(tensors, { { 8, 9, 3 } }, 0.5f, 0.15f, c.degrees);
    ExpectTurnsWithin(f, c.degrees);
    double top = 0;
    for (const auto & p : f)
      top = std::max(top, p[1]);
    if (c.turns)
      EXPECT_GT(top, 25.0);
    else
      EXPECT_LT(top, 10.5 + 1.0);
  }
}

TEST(StreamlineTracer, RingFibresFollowTheRingAndStayInIt)
{
  auto tensors = BundleAndRing::Make();
  for (const long r : { 9L, 10L, 11L })
  {
    SCOPED_TRACE(r);
    const itk::Index<3> seed = { { 20, 14 + r, 5 } };
    const Fiber         f = Trace(tensors, seed, 0.5f, 0.15f, 45.0f);
    double              lo = 180, hi = 0;
    for (const auto & p : f)
    {
      const double dx = p[0] - BundleAndRing::CX, dy = p[1] - BundleAndRing::CY;
      const double radius = std::sqrt(dx * dx + dy * dy);
      EXPECT_GE(radius, BundleAndRing::R0 - 0.75);
      EXPECT_LE(radius, BundleAndRing::R1 + 0.75);
      const itk::Index<3> v = {
        { kelvix::NearestIndex(p[0]), kelvix::NearestIndex(p[1]), kelvix::NearestIndex(p[2]) }
      };
      EXPECT_TRUE(BundleAndRing::InRing(v[0], v[1], v[2])) << v;
      const double angle = std::atan2(dy, dx) * 180 / M_PI;
      lo = std::min(lo, angle);
      hi = std::max(hi, angle);
    }
    ExpectTurnsWithin(f, 45.0);
    // The half-ring spans about 170 degrees: the fibre runs nearly from end to end, never beyond.
    EXPECT_GT(hi - lo, 150.0);
    EXPECT_LE(Length(f), M_PI * (BundleAndRing::R1 + 0.5));
  }
}

TEST(StreamlineTracer, AngleLimitInDegreesHoldsAtEveryCall)
{
  // Along the ring a step of 0.5 mm turns by about 3 degrees: a limit of 2 degrees ends the
  // fibre within a few steps, at the first call and at every later one.
  auto                   tensors = BundleAndRing::Make();
  const TensorField      field(tensors, 0.15f);
  const StreamlineTracer tracer(field, 0.5f, 0.15f, 2.0f);
  for (int call = 0; call < 3; ++call)
  {
    Fiber f;
    tracer.Trace({ { 20, 24, 5 } }, f);
    EXPECT_LT(Length(f), 3.0) << "call " << call;
  }
}

TEST(StreamlineTracer, SeedsThatStartNoFibre)
{
  auto        tensors = BundleAndRing::Make();
  const float seedFa = kelvix::FiberFA(tensors->GetPixel({ { 20, 5, 5 } }));
  struct Case
  {
    const char *  name;
    itk::Index<3> seed;
    float         fa;
    float         degrees;
    bool          tracked;
  };
  const Case cases[] = {
    { "background seed", { { 2, 2, 2 } }, 0.15f, 45.0f, false },
    { "seed outside the volume", { { -1, 5, 5 } }, 0.15f, 45.0f, false },
    { "seed beyond the volume", { { 20, 5, 12 } }, 0.15f, 45.0f, false },
    { "seed exactly at the FA threshold", { { 20, 5, 5 } }, seedFa, 45.0f, true },
    { "seed just below the FA threshold", { { 20, 5, 5 } }, std::nextafter(seedFa, 1.0f), 45.0f, false },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const Fiber f = Trace(tensors, c.seed, 0.5f, c.fa, c.degrees);
    EXPECT_EQ(!f.empty(), c.tracked);
  }
}

TEST(StreamlineTracer, FilterIntegrationMatchesTheTracerWithoutUpdate)
{
  auto tensors = BundleAndRing::Make();
  using Filter = itk::Tractography<kelvix::TensorImageType, kelvix::FiberIdImageType>;
  auto filter = Filter::New();
  filter->SetInput(tensors);
  filter->SetStepLength(0.5f);
  filter->SetCurvatureThreshold(45.0f);
  Fiber viaFilter;
  filter->RungeKuttaIntegration({ { 20, 5, 5 } }, viaFilter);
  const Fiber direct = Trace(tensors, { { 20, 5, 5 } }, 0.5f, 0.15f, 45.0f);
  ASSERT_EQ(viaFilter.size(), direct.size());
  EXPECT_TRUE(std::equal(direct.begin(), direct.end(), viaFilter.begin()));
}

TEST(StreamlineTracer, NeighboursWithOppositeEigenvectorSignsDoNotCancel)
{
  // Eigenvectors have no sign and the solver's choice flips somewhere around the circle. Fill a
  // box in a checkerboard of two directions 20 degrees apart on either side of such a flip: a
  // fibre must run straight across the box along their mean, not be turned by opposite signs.
  auto e1 = [](double theta) {
    const auto                                             t = phantom::Fibre(std::cos(theta), std::sin(theta), 0);
    typename kelvix::TensorPixelType::EigenValuesArrayType l;
    t.ComputeEigenValues(l);
    std::array<double, 3> v;
    t.ComputeEigenVector(l[0], v.data());
    return v;
  };
  auto dot = [](const std::array<double, 3> & a, const std::array<double, 3> & b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const double half = 10.0 * M_PI / 180;
  double       flip = -1;
  for (double theta = half; theta < M_PI - half && flip < 0; theta += 0.25 * M_PI / 180)
  {
    if (dot(e1(theta - half), e1(theta + half)) < 0)
      flip = theta;
  }
  ASSERT_GE(flip, 0.0) << "the solver never flips sign: nothing to test";
  auto        tensors = phantom::Volume(44, 44, 7, [&](long x, long y, long z) {
    if (x < 2 || x > 41 || y < 2 || y > 41 || z < 2 || z > 4)
      return phantom::Isotropic();
    const double theta = ((x + y + z) % 2) ? flip - half : flip + half;
    return phantom::Fibre(std::cos(theta), std::sin(theta), 0);
  });
  const Fiber f = Trace(tensors, { { 22, 22, 3 } }, 0.5f, 0.15f, 30.0f);
  ASSERT_GE(f.size(), 2u);
  // The fibre stays on the line of the mean direction through the seed and reaches the box's faces.
  const double u[2] = { std::cos(flip), std::sin(flip) };
  double       reach = 0;
  for (const auto & p : f)
  {
    const double dx = p[0] - 22, dy = p[1] - 22;
    EXPECT_LT(std::fabs(dx * u[1] - dy * u[0]), 1.5);
    reach = std::max(reach, std::fabs(dx * u[0] + dy * u[1]));
  }
  EXPECT_GT(reach, 15.0);
}

namespace
{
// Every road that tracks: the tracer, the filter's integration and update, the seeded, whole-volume,
// connection and atlas-tract runs, each on `volume` with the parameters `p`, seeded at voxel (2, 2, 2)
// (label 2, the region of atlas tract 2, whose length file goes to `folder`). The whole-volume
// results the roads make land in `whole` and `visits`.
std::vector<std::pair<const char *, std::function<void()>>>
Roads(const kelvix::TensorImageType::Pointer &                 volume,
      const kelvix::TractographyParameters &                   p,
      const std::string &                                      folder,
      std::shared_ptr<const kelvix::WholeVolumeTractography> & whole,
      kelvix::LabelImageType::Pointer &                        visits)
{
  using Filter = itk::Tractography<kelvix::TensorImageType, kelvix::FiberIdImageType>;
  auto seeds = phantom::Labels(volume);
  seeds->SetPixel({ { 2, 2, 2 } }, 2);
  auto filter = Filter::New();
  filter->SetInput(volume);
  filter->SetStepLength(p.StepLength);
  filter->SetFaThreshold(p.FaThreshold);
  filter->SetCurvatureThreshold(p.CurvatureThreshold);
  kelvix::AutoTractOptions options;
  options.Tracking = p;
  options.Folder = folder;
  return {
    { "tracer",
      [=] {
        Trace(volume, { { 2, 2, 2 } }, p.StepLength, p.FaThreshold, p.CurvatureThreshold);
      } },
    { "filter integration",
      [=] {
        Fiber f;
        filter->RungeKuttaIntegration({ { 2, 2, 2 } }, f);
      } },
    { "filter update", [=] { filter->Update(); } },
    { "seeded", [=] { kelvix::RungeKuttaTractography(volume, seeds, p, 0); } },
    { "whole volume", [=, &whole] { whole = kelvix::WholeVolumeTractography::Compute(volume, p); } },
    { "connection", [=, &whole] { whole = kelvix::WholeVolumeTractography::ComputeWithConnection(volume, seeds, p); } },
    { "atlas tract",
      [=, &whole, &visits] { kelvix::SelectAutoFiberTracts(volume, seeds, 2, options, whole, visits); } },
  };
}

kelvix::TractographyParameters
Parameters(float step, float fa, float degrees)
{
  kelvix::TractographyParameters p;
  p.StepLength = step;
  p.FaThreshold = fa;
  p.CurvatureThreshold = degrees;
  return p;
}

// The number a refusal advises after `lead` ("use a step of at least "), as the panel would pass it.
float
AdvisedValue(const std::string & message, const std::string & lead)
{
  const std::size_t at = message.find(lead);
  EXPECT_NE(at, std::string::npos) << message;
  return at == std::string::npos ? 0.0f : std::stof(message.substr(at + lead.size()));
}

// 6 x 5 x 4 voxels of 2 mm: the voxel's diagonal is 2 sqrt(3) = 3.4641 mm, the volume's
// sqrt(12^2 + 10^2 + 8^2) = 17.55 mm.
kelvix::TensorImageType::Pointer
SmallVolume()
{
  return phantom::Volume(
    6, 5, 4, [](long, long, long) { return phantom::Fibre(1, 0, 0); }, 2.0);
}
} // namespace

TEST(StreamlineTracer, EveryRoadRefusesParametersThatCannotTrack)
{
  auto        tensors = SmallVolume();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct
  {
    const char * name;
    float        step, fa, degrees;
    const char * said;
  } cases[] = {
    { "step 0", 0.0f, 0.15f, 90.0f, "Step Length 0 cannot trace a fibre: the step must be a positive length" },
    { "negative step", -0.5f, 0.15f, 90.0f, "Step Length -0.5 cannot trace a fibre" },
    { "NaN step", nan, 0.15f, 90.0f, "Step Length nan cannot trace a fibre" },
    { "infinite step", inf, 0.15f, 90.0f, "Step Length inf cannot trace a fibre" },
    { "a hundredth of the voxel's diagonal, and less",
      0.0346f,
      0.15f,
      90.0f,
      "Step Length 0.0346 is too short: a fibre would take more than 100 steps to cross a voxel (its diagonal is "
      "3.4641 mm), which adds points, not precision, and a whole-volume run keeps a point per step; use a step of "
      "at least 0.0347 mm" },
    { "far too short", 1.9e-5f, 0.15f, 90.0f, "Step Length 1.9e-05 is too short" },
    { "longer than the diagonal",
      17.6f,
      0.15f,
      90.0f,
      "Step Length 17.6 is longer than the tensor volume's diagonal (17.5499 mm): a single step leaves the volume; "
      "use a step of at most 17.5499 mm" },
    { "far longer than the diagonal", 1e30f, 0.15f, 90.0f, "Step Length 1e+30 is longer than the tensor volume's" },
    { "NaN FA threshold", 0.5f, nan, 90.0f, "FA threshold nan is not a finite number: give a threshold from 0 to 1" },
    { "infinite FA threshold", 0.5f, inf, 90.0f, "FA threshold inf is not a finite number" },
    { "FA threshold above 1", 0.5f, 5.0f, 90.0f, "FA threshold 5 is out of range: give a threshold from 0 to 1" },
    { "negative FA threshold", 0.5f, -0.1f, 90.0f, "FA threshold -0.1 is out of range" },
    { "NaN curvature threshold", 0.5f, 0.15f, nan, "Curv Thresh nan is not a finite number" },
    { "-inf curvature threshold", 0.5f, 0.15f, -inf, "Curv Thresh -inf is not a finite number" },
    // A negative threshold would track nothing, however anisotropic the seed.
    { "negative curvature threshold",
      0.5f,
      0.15f,
      -1.0f,
      "Curv Thresh -1 is out of range: give the largest turn between two steps in degrees, 0 to 180" },
    { "curvature threshold above 180", 0.5f, 0.15f, 181.0f, "Curv Thresh 181 is out of range" },
  };
  const kelvixtest::ScratchDir folder("kelvix-refused-tracking");
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    std::shared_ptr<const kelvix::WholeVolumeTractography> whole;
    kelvix::LabelImageType::Pointer                        visits;
    for (const auto & [road, run] :
         Roads(tensors, Parameters(k.step, k.fa, k.degrees), folder.path.string(), whole, visits))
    {
      SCOPED_TRACE(road);
      kelvixtest::ExpectRefusal(run, k.said);
    }
    EXPECT_FALSE(whole);
    EXPECT_FALSE(visits);
  }
}

TEST(StreamlineTracer, EveryRoadAcceptsTheLimitsItsRefusalsAdvise)
{
  auto tensors = SmallVolume();
  // The step limits as the refusals state them, typed back; the thresholds' ends, inclusive.
  const auto refusal = [&](float step) {
    return kelvixtest::ExceptionText([&] { Trace(tensors, { { 2, 2, 2 } }, step, 0.15f, 90.0f); });
  };
  const float                          shortest = AdvisedValue(refusal(1e-5f), "use a step of at least ");
  const float                          longest = AdvisedValue(refusal(1e30f), "use a step of at most ");
  const kelvix::TractographyParameters limits[] = {
    Parameters(shortest, 0.15f, 90.0f), Parameters(longest, 0.15f, 90.0f), Parameters(0.5f, 0.0f, 90.0f),
    Parameters(0.5f, 1.0f, 90.0f),      Parameters(0.5f, 0.15f, 0.0f),     Parameters(0.5f, 0.15f, 180.0f),
  };
  const kelvixtest::ScratchDir folder("kelvix-tracking-limits");
  for (const auto & p : limits)
  {
    SCOPED_TRACE(::testing::Message() << "step " << p.StepLength << ", FA " << p.FaThreshold << ", curvature "
                                      << p.CurvatureThreshold);
    std::shared_ptr<const kelvix::WholeVolumeTractography> whole;
    kelvix::LabelImageType::Pointer                        visits;
    for (const auto & [road, run] : Roads(tensors, p, folder.path.string(), whole, visits))
    {
      EXPECT_NO_THROW(run()) << road;
    }
  }
}

TEST(StreamlineTracer, FibresStayInTheVolumeAtEveryThreshold)
{
  // 16^3 voxels of 1.5 mm, anisotropic everywhere, the directions swinging so that fibres leave through
  // every face; FA falls from about 0.8 at z = 0 to 0.06 at z = 15, so each threshold ends fibres
  // inside as well. Voxels beyond the volume, and those of index 0, have FA 0 to the tracker: at a
  // threshold of 0 too, a fibre ends when it reaches them, and every point lies in a voxel of the volume.
  auto tensors = phantom::Volume(
    16,
    16,
    16,
    [](long x, long y, long z) {
      return phantom::Cylinder(1.7e-3,
                               0.3e-3 + 1.3e-3 * static_cast<double>(z) / 15.0,
                               1.0 + 0.3 * std::sin(0.9 * static_cast<double>(y + z)),
                               0.7 * std::cos(0.7 * static_cast<double>(x) + 0.4 * static_cast<double>(z)),
                               0.5 * std::sin(0.6 * static_cast<double>(x + y)));
    },
    1.5,
    -7.0);
  const kelvix::VolumeGeometry g = kelvix::VolumeGeometry::Of(tensors.GetPointer());
  auto                         everywhere = phantom::Labels(tensors);
  phantom::Paint(everywhere, 0, 15, 0, 15, 0, 15, 1);

  for (const float threshold : { 0.0f, 1e-6f, 0.05f, 0.15f, 0.3f, 0.5f, 0.7f })
  {
    SCOPED_TRACE(::testing::Message() << "FA threshold " << threshold);
    kelvix::TractographyParameters p = Parameters(0.98f, threshold, 90.0f);
    // Points of each road, as it hands them over.
    std::vector<std::pair<const char *, std::vector<std::array<double, 3>>>> roads;
    const auto add = [&](const char * road, auto && points) {
      roads.emplace_back(road, std::vector<std::array<double, 3>>());
      for (const auto & q : points)
        roads.back().second.push_back({ { q[0], q[1], q[2] } });
    };
    for (const unsigned int threads : { 1u, 8u })
    {
      p.NumberOfThreads = threads;
      const auto                      whole = kelvix::WholeVolumeTractography::Compute(tensors, p);
      std::vector<kelvix::FiberPoint> points;
      for (const Fiber & f : whole->GetFibers())
        points.insert(points.end(), f.begin(), f.end());
      add(threads == 1 ? "whole volume, 1 thread" : "whole volume, 8 threads", points);
    }
    const auto connected = kelvix::WholeVolumeTractography::ComputeWithConnection(tensors, everywhere, p);
    std::vector<kelvix::FiberPoint> connection;
    for (const Fiber & f : connected->GetFibers())
      connection.insert(connection.end(), f.begin(), f.end());
    add("connection", connection);
    const auto bundle = kelvix::RungeKuttaTractography(tensors, everywhere, p, kelvix::FiberColorFA).Bundle;
    std::vector<std::array<double, 3>> seeded(static_cast<std::size_t>(bundle->GetNumberOfPoints()));
    for (vtkIdType i = 0; i < bundle->GetNumberOfPoints(); ++i)
      bundle->GetPoint(i, seeded[static_cast<std::size_t>(i)].data());
    add("seeded", seeded);

    for (const auto & [road, points] : roads)
    {
      SCOPED_TRACE(road);
      ASSERT_GT(points.size(), 100u);
      std::size_t outside = 0;
      double      nearest = 1e9; // of the points to a face of the box the voxels fill, in voxels
      for (const auto & q : points)
      {
        outside += g.IsInside(g.VoxelOf(q.data())) ? 0 : 1;
        for (unsigned int a = 0; a < 3; ++a)
        {
          const double u = (q[a] - g.Origin[a]) / g.Spacing[a];
          nearest = std::min({ nearest, u + 0.5, g.Size[a] - 0.5 - u });
        }
      }
      EXPECT_EQ(outside, 0u) << "of " << points.size() << " points";
      // The fibres do reach the border, within a step of its faces (0.98 mm, 0.65 voxels).
      EXPECT_LT(nearest, 0.98 / 1.5 + 1e-6);
    }
  }
}

TEST(StreamlineTracer, TheShortestAcceptedStepTracksAWholeVolumeWithinAGigabyte)
{
  // 16^3 voxels of 1 mm, every one anisotropic along z: every voxel seeds or is crossed, and with 16
  // work units (one per slice) each traces ahead its own fibres through the whole volume.
  auto tensors = phantom::Volume(16, 16, 16, [](long, long, long) { return phantom::Fibre(0, 0, 1); });
  kelvix::TractographyParameters p = Parameters(0.5f, 0.15f, 90.0f);
  p.NumberOfThreads = 16;
  // The worker threads and their allocators exist before the memory is measured.
  ASSERT_FALSE(kelvix::WholeVolumeTractography::Compute(tensors, p)->GetFibers().empty());

  const std::string tooShort = kelvixtest::ExceptionText(
    [&] { kelvix::WholeVolumeTractography::Compute(tensors, Parameters(1e-5f, 0.15f, 90.0f)); });
  p.StepLength = AdvisedValue(tooShort, "use a step of at least ");
  constexpr std::size_t                                  gigabyte = std::size_t(1) << 30;
  const std::size_t                                      before = kelvixtest::ResidentBytes();
  std::shared_ptr<const kelvix::WholeVolumeTractography> result;
  {
    const kelvixtest::AddressSpaceLimit limit(gigabyte);
    ASSERT_TRUE(limit.IsSet());
    EXPECT_NO_THROW(result = kelvix::WholeVolumeTractography::Compute(tensors, p));
  }
  EXPECT_LT(kelvixtest::PeakResidentBytes(), before + gigabyte);
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->GetFibers().empty());
  const Fiber & f = result->GetFibers().front();
  ASSERT_GT(f.size(), 2u);
  EXPECT_NEAR(f[1].EuclideanDistanceTo(f[0]), p.StepLength, 1e-6);
}
