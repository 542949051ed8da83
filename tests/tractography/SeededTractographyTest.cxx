/*
 * Tests seeded Runge-Kutta tractography on phantom tensor volumes: one fibre per labelled voxel,
 * the per-point scalars of each colour type, visit marks, dropping short fibres, thread-count
 * independence and refusal of bad input. Parameters supplies the shared step, FA and curvature
 * thresholds. FiberSizes reads how many points each line cell holds, so that per-point scalars can
 * be matched to their fibre by walking point ids in cell order.
 */
#include "TractographyPhantom.h"

#include "../testing/TestSupport.h"

#include "tractography/SeededTractography.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cmath>

namespace
{
using phantom::BundleAndRing;

// The thresholds stay at FA 0.15 and 45 degrees; only the step length varies between tests.
kelvix::TractographyParameters
Parameters(float step = 0.5f)
{
  kelvix::TractographyParameters p;
  p.StepLength = step;
  p.FaThreshold = 0.15f;
  p.CurvatureThreshold = 45.0f;
  return p;
}

// The scalar checks walk point ids alongside these sizes, so they rely on the points being stored
// fibre after fibre in cell order.
std::vector<vtkIdType>
FiberSizes(vtkPolyData * bundle)
{
  std::vector<vtkIdType> sizes;
  for (vtkIdType c = 0; c < bundle->GetNumberOfLines(); ++c)
  {
    vtkIdType         n;
    const vtkIdType * ids;
    bundle->GetLines()->GetCellAtId(c, n, ids);
    sizes.push_back(n);
  }
  return sizes;
}
} // namespace

TEST(SeededTractography, OneFibrePerLabelledVoxelWithTheFirstVoxelsColour)
{
  auto tensors = BundleAndRing::Make();
  auto labels = phantom::Labels(tensors);
  // Two seeds with labels 3 and 14; ColorLabel should report 3, the label of the voxel that comes
  // first in raster order.
  labels->SetPixel({ { 20, 5, 5 } }, 3);   // in the bundle
  labels->SetPixel({ { 20, 24, 5 } }, 14); // on the ring, later in raster order
  // The visit image starts null and is handed with the tensors to EnsureFiberVisitImage; the last
  // argument of the tractography call, 4, is the mark expected on every visited voxel.
  kelvix::LabelImageType::Pointer visit;
  kelvix::EnsureFiberVisitImage(visit, tensors);

  const auto result = kelvix::RungeKuttaTractography(tensors, labels, Parameters(), kelvix::FiberColorRGB, visit, 4);
  EXPECT_EQ(result.NumberOfFibers, 2u);
  EXPECT_EQ(result.Bundle->GetNumberOfLines(), 2);
  EXPECT_EQ(result.ColorLabel, 3); // the labelled voxel that comes first in raster order
  // Fibres follow the seed list: the ring's seed (later in raster order) comes first.
  double first[3];
  result.Bundle->GetPoint(0, first);
  EXPECT_GT(first[1], 14.0);
  // RGB: the seed's label / 30 on every point of its fibre.
  auto * scalars = vtkFloatArray::SafeDownCast(result.Bundle->GetPointData()->GetScalars());
  ASSERT_NE(scalars, nullptr);
  ASSERT_EQ(scalars->GetNumberOfTuples(), result.Bundle->GetNumberOfPoints());
  // The ring fibre comes first, so its first point carries 14/30; the bundle fibre's last point
  // carries 3/30 = 0.1.
  EXPECT_FLOAT_EQ(scalars->GetValue(0), 14.0f / 30.0f);
  EXPECT_FLOAT_EQ(scalars->GetValue(result.Bundle->GetNumberOfPoints() - 1), 0.1f);
  // Every point's voxel carries the mark.
  for (vtkIdType i = 0; i < result.Bundle->GetNumberOfPoints(); ++i)
  {
    double p[3];
    result.Bundle->GetPoint(i, p);
    EXPECT_EQ(
      visit->GetPixel({ { kelvix::NearestIndex(p[0]), kelvix::NearestIndex(p[1]), kelvix::NearestIndex(p[2]) } }), 4);
  }
}

TEST(SeededTractography, EachColourTypeGivesEveryPointOneValue)
{
  auto tensors = BundleAndRing::Make();
  auto labels = phantom::Labels(tensors);
  // Paints voxels x 18 to 19, y 5, z 5 with label 2, giving two seeds inside the bundle.
  phantom::Paint(labels, 18, 19, 5, 5, 5, 5, 2);
  // Colour types 0 to 12; those for which HasPointScalars is false must leave no scalars. Types
  // not named in the switch only have their value count checked.
  for (int type = 0; type <= 12; ++type)
  {
    SCOPED_TRACE(type);
    const auto    result = kelvix::RungeKuttaTractography(tensors, labels, Parameters(), type);
    vtkPolyData * bundle = result.Bundle;
    auto *        scalars = vtkFloatArray::SafeDownCast(bundle->GetPointData()->GetScalars());
    if (!kelvix::HasPointScalars(type))
    {
      EXPECT_EQ(scalars, nullptr);
      continue;
    }
    ASSERT_NE(scalars, nullptr);
    ASSERT_EQ(scalars->GetNumberOfTuples(), bundle->GetNumberOfPoints());
    vtkIdType id = 0;
    for (const vtkIdType n : FiberSizes(bundle))
    {
      for (vtkIdType j = 0; j < n; ++j, ++id)
      {
        double p[3];
        bundle->GetPoint(id, p);
        const auto & t =
          tensors->GetPixel({ { kelvix::NearestIndex(p[0]), kelvix::NearestIndex(p[1]), kelvix::NearestIndex(p[2]) } });
        const float v = scalars->GetValue(id);
        switch (type)
        {
          case kelvix::FiberColorFA:
            EXPECT_FLOAT_EQ(v, kelvix::FiberFA(t));
            break;
          case kelvix::FiberColorSize:
            // Size colours every point of a fibre with its point count / 100, so a 40-point fibre
            // gives 0.4.
            EXPECT_FLOAT_EQ(v, n / 100.0f);
            break;
          case kelvix::FiberColorRGB:
            EXPECT_FLOAT_EQ(v, 2 / 30.0f);
            break;
          case kelvix::FiberColorCurvature:
            EXPECT_FLOAT_EQ(v, static_cast<float>(n));
            break;
          case kelvix::FiberColorDistance:
            // Distance runs from 0 at a fibre's first point up to (n-1)/n at its last.
            EXPECT_FLOAT_EQ(v, static_cast<float>(j) / n);
            break;
          case kelvix::FiberColorMajorEig:
            // The major eigenvalue of the phantom's fibres, scaled by 100: 1.7e-3 * 100 = 0.17.
            EXPECT_NEAR(v, 1.7e-3 * 100, 1e-5);
            break;
        }
      }
    }
  }
}

TEST(SeededTractography, FibresOfTwoPointsOrFewerAreDropped)
{
  // One-voxel-wide rows along x: 1, 2 and 3 voxels long. With a step of 0.98 mm their seeds give
  // fibres of 1, 2 and 3 points.
  auto tensors = phantom::Volume(12, 9, 3, [](long x, long y, long z) {
    // Rows in slice z = 1: one voxel at y = 1 (x 5), two at y = 4 (x 5 to 6), three at y = 7 (x 5
    // to 7).
    const bool row = z == 1 && ((y == 1 && x == 5) || (y == 4 && x >= 5 && x <= 6) || (y == 7 && x >= 5 && x <= 7));
    return row ? phantom::Fibre(1, 0, 0) : phantom::Isotropic();
  });
  auto labels = phantom::Labels(tensors);
  // Labels the whole slice z = 1, so every voxel of it seeds, including the isotropic background;
  // only the three seeds of the 3-voxel row should keep their 3-point fibres.
  phantom::Paint(labels, 0, 11, 0, 8, 1, 1, 1);
  const auto result = kelvix::RungeKuttaTractography(tensors, labels, Parameters(0.98f), kelvix::FiberColorFA);
  EXPECT_EQ(FiberSizes(result.Bundle), (std::vector<vtkIdType>{ 3, 3, 3 }));
}

TEST(SeededTractography, FibresDoNotDependOnTheThreadCount)
{
  auto                       tensors = BundleAndRing::Make();
  std::vector<itk::Index<3>> seeds;
  // 1280 seeds cover slice z = 5; the same seeds are traced with 1 and with 8 threads, and the
  // fibre lists must match in order and content.
  for (long y = 0; y < 32; ++y)
    for (long x = 0; x < 40; ++x)
      seeds.push_back({ { x, y, 5 } });
  auto p = Parameters();
  p.NumberOfThreads = 1;
  const auto one = kelvix::TrackFibers(tensors, seeds, p);
  p.NumberOfThreads = 8;
  const auto eight = kelvix::TrackFibers(tensors, seeds, p);
  EXPECT_EQ(one, eight);
  // More than 100 fibres of over two points, so the equality is not met by two lists of empty
  // fibres.
  EXPECT_GT(std::count_if(one.begin(), one.end(), [](const kelvix::Fiber & f) { return f.size() > 2; }), 100);
}

TEST(SeededTractography, BadInputIsRefusedWithAClearMessage)
{
  auto tensors = BundleAndRing::Make();
  auto labels = phantom::Labels(tensors);
  labels->SetPixel({ { 20, 5, 5 } }, 1);
  auto empty = phantom::Labels(tensors);
  // Labels built over an 8^3 volume, so their size differs from the tensor volume's.
  auto other = phantom::Labels(phantom::Volume(8, 8, 8, [](long, long, long) { return phantom::Isotropic(); }));
  other->SetPixel({ { 1, 1, 1 } }, 1);
  struct Case
  {
    const char *                    name;
    const kelvix::TensorImageType * tensors;
    const kelvix::LabelImageType *  labels;
    const char *                    message;
  };
  // Each case pairs one bad input with text expected in its refusal message.
  const Case cases[] = {
    { "no tensor volume", nullptr, labels, "No tensor volume" },
    { "no overlay", tensors, nullptr, "No label overlay" },
    { "an empty region", tensors, empty, "Error: No seeds defined / ROIs detected for tractography" },
    { "a region of another size", tensors, other, "differ in size" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    kelvixtest::ExpectRefusal([&] { kelvix::RungeKuttaTractography(c.tensors, c.labels, Parameters(), 0); }, c.message);
  }
}
