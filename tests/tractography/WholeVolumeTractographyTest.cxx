#include "TractographyPhantom.h"

#include "../testing/ProcessMemory.h"
#include "../testing/TestSupport.h"

#include "tractography/AtlasTracts.h"
#include "tractography/WholeVolumeTractography.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
using phantom::BundleAndRing;

kelvix::TractographyParameters
Parameters()
{
  kelvix::TractographyParameters p;
  p.StepLength = 0.5f;
  p.FaThreshold = 0.15f;
  p.CurvatureThreshold = 45.0f;
  return p;
}

// The labels met by the points of each fibre of a bundle.
std::vector<std::set<int>>
LabelsAlongFibres(vtkPolyData * bundle, const kelvix::LabelImageType * labels)
{
  std::vector<std::set<int>> met;
  for (vtkIdType c = 0; c < bundle->GetNumberOfLines(); ++c)
  {
    vtkIdType         n;
    const vtkIdType * ids;
    bundle->GetLines()->GetCellAtId(c, n, ids);
    met.emplace_back();
    for (vtkIdType j = 0; j < n; ++j)
    {
      double p[3];
      bundle->GetPoint(ids[j], p);
      met.back().insert(
        labels->GetPixel({ { kelvix::NearestIndex(p[0]), kelvix::NearestIndex(p[1]), kelvix::NearestIndex(p[2]) } }));
    }
  }
  return met;
}

// The fibres of the result whose points meet every label of `all` and none of `none`.
std::size_t
CountFibres(const kelvix::FiberList &      fibers,
            const kelvix::LabelImageType * labels,
            std::set<int>                  all,
            std::set<int>                  none)
{
  std::size_t count = 0;
  for (const auto & f : fibers)
  {
    std::set<int> met;
    for (const auto & p : f)
      met.insert(
        labels->GetPixel({ { kelvix::NearestIndex(p[0]), kelvix::NearestIndex(p[1]), kelvix::NearestIndex(p[2]) } }));
    bool ok = true;
    for (int l : all)
      ok = ok && met.count(l);
    for (int l : none)
      ok = ok && !met.count(l);
    count += ok;
  }
  return count;
}

struct Fixture
{
  kelvix::TensorImageType::Pointer                       tensors = BundleAndRing::Make();
  kelvix::LabelImageType::Pointer                        labels = phantom::Labels(tensors);
  std::shared_ptr<const kelvix::WholeVolumeTractography> result;
  Fixture()
  {
    using B = BundleAndRing;
    phantom::Paint(labels, B::X0, B::X0 + 1, B::Y0, B::Y1, B::Z0, B::Z1, 1); // the bundle's left end
    phantom::Paint(labels, B::X1 - 1, B::X1, B::Y0, B::Y1, B::Z0, B::Z1, 2); // its right end
    phantom::Paint(labels, 19, 21, 21, 27, B::Z0, B::Z1, 3);                 // the top of the ring
    phantom::Paint(labels, 15, 16, B::Y0, B::Y0, B::Z0, B::Z1, 4);           // one row of the bundle
    result = kelvix::WholeVolumeTractography::Compute(tensors, Parameters());
  }
};
} // namespace

TEST(WholeVolumeTractography, AndKeepsOnlyFibresThroughBothRegions)
{
  Fixture    f;
  const auto both =
    kelvix::SelectFiberTractsConnection(*f.result, f.tensors, f.labels, 1, 2, { 0 }, kelvix::FiberColorFA);
  ASSERT_GT(both.NumberOfFibers, 0u);
  EXPECT_EQ(both.NumberOfFibers, CountFibres(f.result->GetFibers(), f.labels, { 1, 2 }, {}));
  for (const auto & met : LabelsAlongFibres(both.Bundle, f.labels))
    EXPECT_TRUE(met.count(1) && met.count(2));

  const auto withoutRow =
    kelvix::SelectFiberTractsConnection(*f.result, f.tensors, f.labels, 1, 2, { 4 }, kelvix::FiberColorFA);
  EXPECT_EQ(withoutRow.NumberOfFibers, CountFibres(f.result->GetFibers(), f.labels, { 1, 2 }, { 4 }));
  EXPECT_LT(withoutRow.NumberOfFibers, both.NumberOfFibers);
  for (const auto & met : LabelsAlongFibres(withoutRow.Bundle, f.labels))
    EXPECT_FALSE(met.count(4));

  const auto none = kelvix::SelectFiberTractsConnection(*f.result, f.tensors, f.labels, 1, 3, {}, kelvix::FiberColorFA);
  EXPECT_EQ(none.NumberOfFibers, 0u);
  EXPECT_EQ(none.Bundle->GetNumberOfPoints(), 0);

  // RGB of the AND selection: (identifier - 1) / 31 along every fibre.
  const auto rgb = kelvix::SelectFiberTractsConnection(*f.result, f.tensors, f.labels, 1, 2, {}, kelvix::FiberColorRGB);
  auto *     scalars = vtkFloatArray::SafeDownCast(rgb.Bundle->GetPointData()->GetScalars());
  ASSERT_NE(scalars, nullptr);
  EXPECT_EQ(scalars->GetNumberOfTuples(), rgb.Bundle->GetNumberOfPoints());
}

TEST(WholeVolumeTractography, AndDropsFibresOfOnePointFourTimesTheMeanLength)
{
  // Two straight bundles join region 1 to region 2: 10 mm (x 5..14, y 4..6) and 40 mm long
  // (x 5..44, y 12..14), as many fibres each. The mean is 25 mm and the cut 35 mm: the long
  // bundle's fibres go.
  auto tensors = phantom::Volume(50, 20, 8, [](long x, long y, long z) {
    const bool s = x >= 5 && x <= 14 && y >= 4 && y <= 6, l = x >= 5 && x <= 44 && y >= 12 && y <= 14;
    return (z >= 3 && z <= 5 && (s || l)) ? phantom::Fibre(1, 0, 0) : phantom::Isotropic();
  });
  auto labels = phantom::Labels(tensors);
  phantom::Paint(labels, 5, 5, 4, 6, 3, 5, 1);
  phantom::Paint(labels, 14, 14, 4, 6, 3, 5, 2);
  phantom::Paint(labels, 5, 5, 12, 14, 3, 5, 1);
  phantom::Paint(labels, 44, 44, 12, 14, 3, 5, 2);
  auto       result = kelvix::WholeVolumeTractography::Compute(tensors, Parameters());
  const auto selection = kelvix::SelectFiberTractsConnection(*result, tensors, labels, 1, 2, {}, kelvix::FiberColorFA);
  ASSERT_EQ(selection.NumberOfFibers, 9u);
  for (vtkIdType i = 0; i < selection.Bundle->GetNumberOfPoints(); ++i)
    EXPECT_LT(selection.Bundle->GetPoint(i)[1], 7.0);
}

TEST(WholeVolumeTractography, OrRepeatsAFibreAtEveryVoxelThatRecordsIt)
{
  Fixture                         f;
  kelvix::LabelImageType::Pointer visit;
  kelvix::EnsureFiberVisitImage(visit, f.tensors);
  const auto selection = kelvix::SelectFiberTracts(*f.result, f.tensors, f.labels, -1, kelvix::FiberColorRGB, visit);

  // Independently: the non-empty slots of every labelled voxel.
  const auto * ids = f.result->GetFiberIds();
  std::size_t  expected = 0;
  for (const auto & s : kelvix::InitializePoints(f.labels))
  {
    const auto slots = ids->GetPixel(kelvix::SeedVoxel(s));
    for (unsigned int k = 0; k < slots.Size() && slots[k] != 0; ++k)
      ++expected;
  }
  EXPECT_EQ(selection.NumberOfFibers, expected);
  EXPECT_EQ(static_cast<std::size_t>(selection.Bundle->GetNumberOfLines()), expected);
  EXPECT_EQ(selection.ColorLabel, 1); // the first labelled voxel in raster order
  for (vtkIdType i = 0; i < selection.Bundle->GetNumberOfPoints(); ++i)
  {
    double p[3];
    selection.Bundle->GetPoint(i, p);
    EXPECT_EQ(
      visit->GetPixel({ { kelvix::NearestIndex(p[0]), kelvix::NearestIndex(p[1]), kelvix::NearestIndex(p[2]) } }), 255);
  }
  // The mean length over the bundle's polylines.
  double total = 0;
  for (vtkIdType c = 0; c < selection.Bundle->GetNumberOfLines(); ++c)
  {
    vtkIdType         n;
    const vtkIdType * pts;
    selection.Bundle->GetLines()->GetCellAtId(c, n, pts);
    for (vtkIdType j = 1; j < n; ++j)
    {
      double a[3], b[3];
      selection.Bundle->GetPoint(pts[j], a);
      selection.Bundle->GetPoint(pts[j - 1], b);
      total += std::sqrt(vtkMath::Distance2BetweenPoints(a, b));
    }
  }
  EXPECT_NEAR(selection.MeanLength, total / selection.NumberOfFibers, 1e-3);

  const auto ring = kelvix::SelectFiberTracts(*f.result, f.tensors, f.labels, 3, kelvix::FiberColorFA);
  EXPECT_GT(ring.NumberOfFibers, 0u);
  for (const auto & met : LabelsAlongFibres(ring.Bundle, f.labels))
    EXPECT_TRUE(met.count(3));
}

TEST(WholeVolumeTractography, LengthFileHoldsOneLine)
{
  const kelvixtest::ScratchDir folder("kelvix_length_file");
  EXPECT_EQ(kelvix::FiberLengthFileName(1), "longitudFibras0.txt");
  EXPECT_EQ(kelvix::FiberLengthFileName(-1), "longitudFibras-2.txt");
  kelvixtest::WriteFile(folder / "longitudFibras-2.txt", "an older, longer content\nwith two lines\n");
  kelvix::WriteFiberLengthFile(-1, 29.5f, folder.path.string());
  EXPECT_EQ(kelvixtest::ReadFile(folder / "longitudFibras-2.txt"), "tracto: -2 tamano :29.5\n");
  EXPECT_THROW(kelvix::WriteFiberLengthFile(3, 1.0f, (folder.path / "missing" / "folder").string()),
               itk::ExceptionObject);
}

TEST(WholeVolumeTractography, ResultBelongsToTheVolumeItWasComputedOn)
{
  auto tensors = BundleAndRing::Make();
  auto result = kelvix::WholeVolumeTractography::Compute(tensors, Parameters());
  EXPECT_TRUE(result->BelongsTo(tensors));
  EXPECT_FALSE(result->BelongsTo(BundleAndRing::Make()));
  EXPECT_FALSE(result->BelongsTo(nullptr));
  tensors->Modified(); // e.g. a volume replaced in its workspace slot
  EXPECT_FALSE(result->BelongsTo(tensors));
  EXPECT_THROW(kelvix::WholeVolumeTractography::Compute(nullptr, Parameters()), itk::ExceptionObject);
}

TEST(WholeVolumeTractography, SelectionsRefuseBadInput)
{
  Fixture f;
  auto    otherVolume = BundleAndRing::Make();
  auto    empty = phantom::Labels(f.tensors);
  auto    small = phantom::Labels(phantom::Volume(5, 5, 5, [](long, long, long) { return phantom::Isotropic(); }));
  small->SetPixel({ { 1, 1, 1 } }, 1);
  struct Case
  {
    const char *                    name;
    const kelvix::TensorImageType * tensors;
    const kelvix::LabelImageType *  labels;
    const char *                    message;
  };
  const Case cases[] = {
    { "no tensor volume", nullptr, f.labels, "No tensor volume" },
    { "a result of another volume", otherVolume, f.labels, "another tensor volume" },
    { "an empty region", f.tensors, empty, "Error: No seeds defined / ROIs detected for tractography" },
    { "a region of another size", f.tensors, small, "differ in size" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    kelvixtest::ExpectRefusal([&] { kelvix::SelectFiberTracts(*f.result, c.tensors, c.labels, -1, 0); }, c.message);
    kelvixtest::ExpectRefusal([&] { kelvix::SelectFiberTractsConnection(*f.result, c.tensors, c.labels, 1, 2, {}, 0); },
                              c.message);
  }
}

TEST(WholeVolumeTractography, AutomaticTractRules)
{
  const auto cst = kelvix::GetAutoTractRule(1);
  EXPECT_TRUE(cst.Connection);
  EXPECT_EQ(cst.Roi1, 1);
  EXPECT_EQ(cst.Roi2, 32);
  EXPECT_EQ(cst.Excluded, std::vector<int>{ 29 });
  const auto cc = kelvix::GetAutoTractRule(29);
  EXPECT_EQ(cc.Excluded, (std::vector<int>{ 1, 15 }));
  const auto ml = kelvix::GetAutoTractRule(2);
  EXPECT_FALSE(ml.Connection);
  EXPECT_EQ(ml.Roi1, 2);
}

TEST(WholeVolumeTractography, ConnectionRunJoinsTheSeedRegionToTheOtherEnd)
{
  // Seeds: the left end of the bundle (label 1 of the fixture's labels); the right end (label 2)
  // then records a fibre from every seed voxel.
  Fixture f;
  auto    seeds = phantom::Labels(f.tensors);
  using B = BundleAndRing;
  phantom::Paint(seeds, B::X0, B::X0 + 1, B::Y0, B::Y1, B::Z0, B::Z1, 1);
  const auto run = kelvix::WholeVolumeTractography::ComputeWithConnection(f.tensors, seeds, Parameters());
  EXPECT_TRUE(run->IsConnection());
  EXPECT_FALSE(f.result->IsConnection());
  EXPECT_TRUE(run->BelongsTo(f.tensors));
  ASSERT_EQ(run->GetFibers().size(), 24u);
  EXPECT_EQ(CountFibres(run->GetFibers(), f.labels, { 1, 2 }, {}), 24u);

  const auto both = kelvix::SelectFiberTractsConnection(*run, f.tensors, f.labels, 1, 2, {}, kelvix::FiberColorFA);
  EXPECT_EQ(both.NumberOfFibers, 24u);
  for (const auto & met : LabelsAlongFibres(both.Bundle, f.labels))
    EXPECT_TRUE(met.count(1) && met.count(2));

  // A seeded run never stands for the whole-volume run of the automatic tracts.
  std::shared_ptr<const kelvix::WholeVolumeTractography> kept = run;
  EXPECT_TRUE(kelvix::EnsureWholeVolume(kept, f.tensors, Parameters()));
  EXPECT_FALSE(kept->IsConnection());
  EXPECT_EQ(kept->GetFibers(), f.result->GetFibers());
}

TEST(WholeVolumeTractography, ConnectionRunRefusesBadSeeds)
{
  Fixture f;
  auto    empty = phantom::Labels(f.tensors);
  auto    small = phantom::Labels(phantom::Volume(5, 5, 5, [](long, long, long) { return phantom::Isotropic(); }));
  small->SetPixel({ { 1, 1, 1 } }, 1);
  struct Case
  {
    const char *                    name;
    const kelvix::TensorImageType * tensors;
    const kelvix::LabelImageType *  seeds;
    const char *                    message;
  };
  const Case cases[] = {
    { "no tensor volume", nullptr, f.labels, "No tensor volume" },
    { "no seeds image", f.tensors, nullptr, "overlay" },
    { "no marked voxel", f.tensors, empty, "Error: No seeds defined / ROIs detected for tractography" },
    { "seeds of another size", f.tensors, small, "differ in size" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    kelvixtest::ExpectRefusal(
      [&] { kelvix::WholeVolumeTractography::ComputeWithConnection(c.tensors, c.seeds, Parameters()); }, c.message);
  }
}

TEST(WholeVolumeTractography, FibresClosingOnThemselvesStopWithinTheAddressSpaceLeft)
{
  // Circles about one axis, anisotropic everywhere: every fibre runs to the step limit, and a run
  // without a budget takes memory until an allocation fails. Under an address-space limit of 384 MB
  // beyond what the process holds, the budget is half of what is left beyond the allocator's 256 MB:
  // the run stops there, saying what to change. Given a budget beyond the limit, the run stops when an
  // allocation fails, saying the same. The result of the previous run stays where the roads keep it.
  const auto                     loops = phantom::Loops(56);
  kelvix::TractographyParameters p; // the panel's defaults: step 0.98 mm, FA 0.15, 90 degrees
  p.NumberOfThreads = 2;
  // The worker threads and their allocators exist before the limits are set.
  Fixture f;
  const struct
  {
    const char * name;
    std::size_t  budget, room;
    const char * says[2];
  } cases[] = {
    { "the machine's budget",
      0,
      std::size_t(384) << 20,
      { "Whole-volume tractography stopped: its fibres would take more than ",
        " of address space the program may still take under its " } },
    { "a budget beyond the limit",
      std::size_t(1) << 40,
      std::size_t(96) << 20,
      { "Whole-volume tractography stopped: the program ran out of memory when its fibres held ",
        ", within the 1 TB a run may hold here: as set for the run. " } },
  };
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    p.MemoryBudget = k.budget;
    std::shared_ptr<const kelvix::WholeVolumeTractography> kept = f.result;
    std::string                                            said;
    {
      const kelvixtest::AddressSpaceLimit limit(k.room);
      ASSERT_TRUE(limit.IsSet());
      try
      {
        kelvix::EnsureWholeVolume(kept, loops, p);
        ADD_FAILURE() << "the run was not refused";
      }
      catch (const kelvix::AtlasTractsError & e)
      {
        EXPECT_EQ(e.GetStepMessage(), "Error: Cannot do brute force full tract.");
        said = e.GetDescription();
      }
    }
    EXPECT_EQ(kept, f.result);
    for (const char * part :
         { k.says[0],
           k.says[1],
           "Raise Step Length (0.98 mm now) or FA threshold (0.15 now), or track a smaller region" })
      EXPECT_NE(said.find(part), std::string::npos) << said;
  }
}
