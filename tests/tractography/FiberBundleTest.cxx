/*
 * Checks the tractography helpers that turn a label image into seed points, map labels to colours
 * and tract names, convert world positions to voxel indices, keep a visit image sized to the
 * tensor volume, and assemble fibre polylines with optional per-point scalars. Each test builds
 * its own small phantom volume or builder, so the tests share no state and run in any order. The
 * expectations cover ordering, out-of-range labels, halves in rounding, size changes and empty
 * fibres.
 */
#include "TractographyPhantom.h"

#include "tractography/FiberBundle.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

TEST(FiberBundle, SeedListRunsInReverseRasterOrder)
{
  auto tensors = phantom::Volume(4, 3, 2, [](long, long, long) { return phantom::Isotropic(); });
  auto labels = phantom::Labels(tensors);
  // Raster offsets in this 4 x 3 x 2 volume are x + 4y + 12z, so the three labelled voxels sit at
  // 1, 11 and 16, and the reverse order is (0,1,1), (3,2,0), (1,0,0).
  labels->SetPixel({ { 1, 0, 0 } }, 7);
  labels->SetPixel({ { 3, 2, 0 } }, 2);
  labels->SetPixel({ { 0, 1, 1 } }, 7);

  const auto all = kelvix::InitializePoints(labels);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.front().z, 1.0f); // the highest z first
  EXPECT_EQ(all.front().y, 1.0f);
  EXPECT_EQ(all.back().x, 1.0f); // the first voxel in raster order last
  EXPECT_EQ(all.back().label, 7);
  EXPECT_EQ(all[1].label, 2);
  for (const auto & s : all)
    EXPECT_EQ(s.value, 0.0);

  // The label argument filters the seeds: two voxels carry 7 and none carries 5.
  EXPECT_EQ(kelvix::InitializePoints(labels, 7).size(), 2u);
  EXPECT_EQ(kelvix::InitializePoints(labels, 5).size(), 0u);
  EXPECT_EQ(kelvix::InitializePoints(labels, 256 + 7).size(), 0u); // not taken modulo 256
}

TEST(FiberBundle, SeedColoursAndTractNames)
{
  // Filled with grey so the checks show that a known label overwrites the components.
  double rgb[3] = { 0.3, 0.3, 0.3 };
  ASSERT_TRUE(kelvix::GetColorFromSeed(1, rgb));
  EXPECT_EQ(rgb[0], 1.0);
  EXPECT_EQ(rgb[1], 0.0);
  double c14[3], c19[3];
  ASSERT_TRUE(kelvix::GetColorFromSeed(14, c14));
  ASSERT_TRUE(kelvix::GetColorFromSeed(19, c19));
  EXPECT_TRUE(c14[0] == 0 && c14[1] == 0 && c14[2] == 1 && c19[0] == 0 && c19[1] == 0 && c19[2] == 1);
  ASSERT_TRUE(kelvix::GetColorFromSeed(31, rgb));
  EXPECT_NEAR(rgb[0], 0.6, 1e-6);
  // A refused label must leave the output as it was, so the sentinel 0.25 is checked after each
  // call.
  double untouched[3] = { 0.25, 0.5, 0.75 };
  for (const unsigned int label : { 0u, 32u, 33u, 255u })
  {
    EXPECT_FALSE(kelvix::GetColorFromSeed(label, untouched));
    EXPECT_EQ(untouched[0], 0.25);
  }

  // Names end in a space; labels 0 and 32 give an empty name, as they give no colour above.
  EXPECT_EQ(kelvix::GetFiberName(1), "cst left ");
  EXPECT_EQ(kelvix::GetFiberName(13), "stria terminalis left ");
  EXPECT_EQ(kelvix::GetFiberName(31), "mcp ");
  EXPECT_EQ(kelvix::GetFiberName(0), "");
  EXPECT_EQ(kelvix::GetFiberName(32), "");
  // The index and the volume name are joined to the prefix with single spaces.
  EXPECT_EQ(kelvix::StreamlineName(3, "DTI brain"), "Streamline 3 DTI brain");
}

TEST(FiberBundle, VoxelOfAWorldPositionRoundsHalvesAwayFromZero)
{
  struct Case
  {
    double q;
    long   index;
  };
  // Halves round away from zero on both sides: 2.5 gives 3, -2.5 gives -3 and -0.5 gives -1.
  for (const Case c : { Case{ 2.5, 3 }, Case{ -2.5, -3 }, Case{ 2.49, 2 }, Case{ -0.5, -1 }, Case{ 0.0, 0 } })
    EXPECT_EQ(kelvix::NearestIndex(c.q), c.index) << c.q;

  auto tensors = phantom::Volume(
    5, 5, 5, [](long, long, long) { return phantom::Isotropic(); }, 2.0, -3.0);
  const auto   g = kelvix::VolumeGeometry::Of(tensors.GetPointer());
  // Each coordinate is -3 + 2 x a continuous index: 2.5 rounds to 3, 0 stays 0 and 4.4 to 4.
  const double p[3] = { -3.0 + 2 * 2.5, -3.0, -3.0 + 2 * 4.4 };
  const auto   v = g.VoxelOf(p);
  EXPECT_EQ(v, (itk::Index<3>{ { 3, 0, 4 } }));
  EXPECT_TRUE(g.IsInside(v));
  // An index equal to the size (5) and a negative index both lie outside.
  EXPECT_FALSE(g.IsInside({ { 5, 0, 0 } }));
  EXPECT_FALSE(g.IsInside({ { 0, -1, 0 } }));
}

TEST(FiberBundle, FiberVisitImageIsRemadeWhenTheVolumeSizeChanges)
{
  auto small = phantom::Volume(4, 4, 4, [](long, long, long) { return phantom::Isotropic(); });
  auto large = phantom::Volume(6, 5, 4, [](long, long, long) { return phantom::Isotropic(); });
  kelvix::LabelImageType::Pointer visit;
  // True means the image was made anew; an empty pointer always needs one.
  EXPECT_TRUE(kelvix::EnsureFiberVisitImage(visit, small));
  visit->SetPixel({ { 1, 1, 1 } }, 9);
  const auto * first = visit.GetPointer();
  // Same size: the call returns false and keeps both the object and its marks.
  EXPECT_FALSE(kelvix::EnsureFiberVisitImage(visit, small));
  EXPECT_EQ(visit.GetPointer(), first);
  EXPECT_EQ(visit->GetPixel({ { 1, 1, 1 } }), 9); // marks survive a run on a volume of the same size
  // A new size gives a fresh image sized to the volume, with the old mark gone.
  EXPECT_TRUE(kelvix::EnsureFiberVisitImage(visit, large));
  EXPECT_EQ(visit->GetBufferedRegion().GetSize(), large->GetLargestPossibleRegion().GetSize());
  EXPECT_EQ(visit->GetPixel({ { 1, 1, 1 } }), 0);
}

TEST(FiberBundle, BuilderGivesEveryPointOneScalarAndEmptyFibresNoCell)
{
  kelvix::FiberBundleBuilder builder(true);
  const double               a[3] = { 0, 0, 0 }, b[3] = { 1, 0, 0 };
  builder.AddPoint(a, 0.5f);
  builder.AddPoint(b, 0.25f);
  builder.EndFiber();
  builder.EndFiber(); // nothing added: no cell
  builder.AddPoint(b, 1.0f);
  builder.EndFiber();
  builder.EndFiberKeepEmpty(); // an edit keeps one cell per input fibre
  auto bundle = builder.GetBundle();
  // Two points, then one point, then one kept empty cell: three lines over three points.
  EXPECT_EQ(bundle->GetNumberOfLines(), 3);
  EXPECT_EQ(bundle->GetNumberOfPoints(), 3);
  auto * scalars = vtkFloatArray::SafeDownCast(bundle->GetPointData()->GetScalars());
  ASSERT_NE(scalars, nullptr);
  EXPECT_EQ(scalars->GetNumberOfTuples(), 3);
  EXPECT_EQ(scalars->GetValue(1), 0.25f);
  EXPECT_EQ(bundle->GetPoints()->GetDataType(), VTK_FLOAT);

  // Without the scalars flag the builder attaches no scalar array at all.
  kelvix::FiberBundleBuilder plain(false);
  plain.AddPoint(a);
  plain.EndFiber();
  EXPECT_EQ(plain.GetBundle()->GetPointData()->GetScalars(), nullptr);
}
