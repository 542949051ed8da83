#include "TractographyPhantom.h"

#include "tractography/TractRegionEvaluation.h"

#include "../testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Label 1 (x 0..3): line tensors diag(1, 0, 0): FA 1, MD 1/3, xy 0.
// Label 15 (x 4..5): diag(300, 300, 300): FA 0, MD 300, xy 0.
// Label 4 (x 6..7): xx = yy = zz = 1, xy = -0.5. Label 3 occurs nowhere.
struct Regions
{
  kelvix::TensorImageType::Pointer tensors = phantom::Volume(8, 4, 4, [](long x, long, long) {
    if (x < 4)
      return kelvix::TensorPixelType(1, 0, 0, 0, 0, 0);
    if (x < 6)
      return kelvix::TensorPixelType(300, 0, 0, 300, 0, 300);
    return kelvix::TensorPixelType(1, -0.5f, 0, 1, 0, 1);
  });
  kelvix::LabelImageType::Pointer  overlay = phantom::Labels(tensors);
  Regions()
  {
    phantom::Paint(overlay, 0, 3, 0, 3, 0, 3, 1);
    phantom::Paint(overlay, 4, 5, 0, 3, 0, 3, 15);
    phantom::Paint(overlay, 6, 7, 0, 3, 0, 3, 4);
  }
  std::string
  Evaluate(std::vector<unsigned int>      tracts,
           std::vector<unsigned int>      measures,
           const kelvix::LabelImageType * visit = nullptr) const
  {
    return kelvix::FormatTractRegionTable(
      kelvix::ComputeTractRegionTable(tensors, overlay, visit, tracts, measures, visit != nullptr));
  }
};
} // namespace

TEST(TractRegionEvaluation, TableOfRegionMeansInFixedWidthCells)
{
  const Regions r;
  struct Case
  {
    const char *              name;
    std::vector<unsigned int> tracts, measures;
    std::string               text;
  };
  const Case cases[] = {
    { "two tracts, FA and MD",
      { 0, 14 },
      { 0, 2 },
      "       01       15   \n"
      "FA:  1.00000  0.00000 \n"
      "MD:  0.33333 300.00000 \n" }, // a mean of 100 or more is written whole
    { "no tract", {}, { 0, 3 }, "   \nFA: \nE1: \n" },
    { "no measure", { 2 }, {}, "       03   \n" },
    { "an absent label and a negative mean", { 2, 3 }, { 10 }, "       03       04   \nD1:  0.00000 -0.50000 \n" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.Evaluate(c.tracts, c.measures), c.text);
  }
  EXPECT_EQ(kelvix::TractRegionRowLabel(5), "E3: ");
  EXPECT_EQ(kelvix::TractRegionScalarMeasure(2), 5u);  // MD
  EXPECT_EQ(kelvix::TractRegionScalarMeasure(6), 12u); // Cl
}

TEST(TractRegionEvaluation, CoherenceAveragesOverTheWholeRegion)
{
  const Regions r;
  // The fibres of tract 1 visited one voxel, on the border of region 1: 9 of its 27 block values
  // lie in region 15, where the region's FA map is 0, so its coherence is 9 / 27; averaged over
  // the 64 voxels of region 1 that is 0.0052083.
  auto visit = phantom::Labels(r.tensors);
  visit->SetPixel({ { 3, 1, 1 } }, 1);
  EXPECT_EQ(r.Evaluate({ 0 }, { 0 }, visit), "       01   \nFA:  0.00521 \n");
}

TEST(TractRegionEvaluation, BadInputIsRefused)
{
  const Regions r;
  auto other = phantom::Labels(phantom::Volume(3, 3, 3, [](long, long, long) { return phantom::Isotropic(); }));
  EXPECT_THROW(kelvix::ComputeTractRegionTable(nullptr, r.overlay, nullptr, { 0 }, { 0 }, false), itk::ExceptionObject);
  EXPECT_THROW(kelvix::ComputeTractRegionTable(r.tensors, nullptr, nullptr, { 0 }, { 0 }, false), itk::ExceptionObject);
  EXPECT_THROW(kelvix::ComputeTractRegionTable(r.tensors, other, nullptr, { 0 }, { 0 }, false), itk::ExceptionObject);
  EXPECT_THROW(kelvix::ComputeTractRegionTable(r.tensors, r.overlay, nullptr, { 0 }, { 0 }, true),
               itk::ExceptionObject);
  EXPECT_THROW(kelvix::ComputeTractRegionTable(r.tensors, r.overlay, other, { 0 }, { 0 }, true), itk::ExceptionObject);
  EXPECT_THROW(kelvix::ComputeTractRegionTable(r.tensors, r.overlay, nullptr, { 0 }, { 15 }, false),
               itk::ExceptionObject);
}

TEST(TractRegionEvaluation, AngleCoherenceOfParallelAndCrossingFibres)
{
  // 4 x 4 x 4 voxels, all visited by tract position 0 (label 1). Parallel: every direction along x.
  // Crossing: along x on even x, along y on odd x. A block's positions beyond the volume take the
  // nearest voxel's direction, so at x 0 and 3 a third of the block is at right angles (pi / 6),
  // inside two thirds (pi / 3): the region's mean is pi / 4. Label 6 occurs nowhere.
  const auto parallel = phantom::Volume(4, 4, 4, [](long, long, long) { return phantom::Fibre(1, 0, 0); });
  const auto crossing = phantom::Volume(
    4, 4, 4, [](long x, long, long) { return x % 2 == 0 ? phantom::Fibre(1, 0, 0) : phantom::Fibre(0, 1, 0); });
  auto visit = phantom::Labels(parallel);
  phantom::Paint(visit, 0, 3, 0, 3, 0, 3, 1);
  const std::vector<unsigned int> tracts = { 0, 5 };

  const auto same = kelvix::ComputeAngleCoherenceTractRegion(parallel, visit, tracts);
  ASSERT_EQ(same.size(), 2u);
  EXPECT_NEAR(same[0], 0.0f, 1e-5);
  EXPECT_EQ(same[1], 0.0f);
  const auto crossed = kelvix::ComputeAngleCoherenceTractRegion(crossing, visit, tracts);
  ASSERT_EQ(crossed.size(), 2u);
  EXPECT_NEAR(crossed[0], M_PI / 4.0, 1e-5);
  EXPECT_EQ(crossed[1], 0.0f);

  kelvixtest::ScratchDir folder("kelvix_coherence");
  const auto             path = folder.path / kelvix::AngleCoherenceFileName;
  std::ofstream(path) << "an older text, longer than the new one, that must go away\n";
  kelvix::WriteAngleCoherenceFile(path.string(), tracts, crossed);
  EXPECT_EQ(kelvixtest::ReadFile(path), "Region: 0 Valor: 0.785398\nRegion: 5 Valor: 0\n");
  EXPECT_THROW(kelvix::WriteAngleCoherenceFile((folder.path / "missing" / "c.txt").string(), tracts, crossed),
               itk::ExceptionObject);
}

TEST(TractRegionEvaluation, AngleCoherenceRefusesMissingOrMisfitImages)
{
  const Regions r;
  auto small = phantom::Labels(phantom::Volume(3, 3, 3, [](long, long, long) { return phantom::Isotropic(); }));
  kelvixtest::ExpectRefusal([&] { kelvix::ComputeAngleCoherenceTractRegion(nullptr, r.overlay, { 0 }); },
                            "No tensor volume");
  kelvixtest::ExpectRefusal([&] { kelvix::ComputeAngleCoherenceTractRegion(r.tensors, nullptr, { 0 }); },
                            "run a tractography first");
  kelvixtest::ExpectRefusal([&] { kelvix::ComputeAngleCoherenceTractRegion(r.tensors, small, { 0 }); },
                            "differ in size");
}
