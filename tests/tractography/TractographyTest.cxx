/*
 * Tests the Tractography filter on phantom tensor fields. Track configures it through MakeFilter
 * with fixed step, FA and curvature settings and runs it; Slots flattens its output, which holds
 * fibersPerVoxel fibre identifiers per voxel. The tests check that fibres, slots and seed counts
 * do not depend on the number of work units, that a memory budget either keeps the unbounded
 * result or refuses with a fixed message and keeps nothing, and that slots match crossings counted
 * independently. Further tests cover seeding, connection mode from a painted seeds image, one log
 * line per work unit, and refusal of a missing or misfit seeds image.
 */
#include "TractographyPhantom.h"

#include "tractography/StreamlineTracer.h"
#include "tractography/TractographyMemory.h"
#include "tractography/itkTractography.h"

#include "../testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Filter = itk::Tractography<kelvix::TensorImageType, kelvix::FiberIdImageType>;
using phantom::BundleAndRing;

// A box of fibres that converge along x towards the row y = 12: fibres from different rows
// end up in the same voxels, which collect several identifiers.
kelvix::TensorImageType::Pointer
Funnel()
{
  // Inside the box x 2..21, y 2..21, z 2..3 the direction (1, -0.25 (y - 12), 0) turns towards y =
  // 12: at y = 16 it is (1, -1, 0), 45 degrees down; at y = 12 it runs straight along x. Outside
  // the box the tissue is isotropic, with FA 0.
  return phantom::Volume(24, 24, 6, [](long x, long y, long z) {
    if (x < 2 || x > 21 || y < 2 || y > 21 || z < 2 || z > 3)
      return phantom::Isotropic();
    return phantom::Fibre(1, -0.25 * (y - 12), 0);
  });
}

// A non-null seeds image switches the filter to connection mode; otherwise the whole volume is
// tracked.
Filter::Pointer
MakeFilter(const kelvix::TensorImageType * tensors,
           unsigned int                    workUnits,
           unsigned int                    fibersPerVoxel = 10,
           const kelvix::LabelImageType *  seeds = nullptr)
{
  auto filter = Filter::New();
  if (seeds)
  {
    filter->ConnectionOn();
    filter->SetSeedsImage(seeds);
  }
  // Caps the threads at the requested work units so each run really uses that many.
  filter->GetMultiThreader()->SetMaximumNumberOfThreads(workUnits);
  filter->SetNumberOfWorkUnits(workUnits);
  filter->SetInput(tensors);
  // Step 0.5, FA threshold 0.15 and curvature 45 are also what the memory refusal message and the
  // separately built tracers below expect.
  filter->SetStepLength(0.5f);
  filter->SetFaThreshold(0.15f);
  filter->SetCurvatureThreshold(45.0f);
  filter->SetFibersPerVoxel(fibersPerVoxel);
  return filter;
}

Filter::Pointer
Track(const kelvix::TensorImageType * tensors,
      unsigned int                    workUnits,
      unsigned int                    fibersPerVoxel = 10,
      const kelvix::LabelImageType *  seeds = nullptr)
{
  auto filter = MakeFilter(tensors, workUnits, fibersPerVoxel, seeds);
  filter->Update();
  return filter;
}

// Each voxel v owns the slots v * L to v * L + L - 1, where L is the fibers-per-voxel setting; 0
// marks an empty slot.
std::vector<std::uint32_t>
Slots(const Filter * filter)
{
  const auto * out = filter->GetOutput();
  const auto   n = out->GetBufferedRegion().GetNumberOfPixels() * out->GetNumberOfComponentsPerPixel();
  return std::vector<std::uint32_t>(out->GetBufferPointer(), out->GetBufferPointer() + n);
}
} // namespace

TEST(Tractography, SameFibresAndIdentifiersForAnyNumberOfWorkUnits)
{
  for (auto tensors : { BundleAndRing::Make(), Funnel() })
  {
    auto one = Track(tensors, 1);
    // More than ten fibres ensures the comparisons below cover a real result, not an empty one.
    ASSERT_GT(one->GetFibers().size(), 10u);
    for (const unsigned int units : { 3u, 8u })
    {
      SCOPED_TRACE(units);
      auto many = Track(tensors, units);
      EXPECT_EQ(many->GetFibers(), one->GetFibers());
      EXPECT_EQ(Slots(many), Slots(one));
      EXPECT_EQ(many->GetNumberOfSeeds(), one->GetNumberOfSeeds());
    }
  }
}

TEST(Tractography, KeptFibresStayWithinTheMemoryBudgetWhateverTheWorkUnits)
{
  auto tensors = BundleAndRing::Make();
  auto seeds = phantom::Labels(tensors);
  // Paints the whole z = 5 plane, so the connection run seeds from every voxel there.
  phantom::Paint(seeds, 0, 39, 0, 31, 5, 5, 1);
  const kelvix::LabelImageType * const modes[] = { nullptr, seeds.GetPointer() };
  for (const kelvix::LabelImageType * marked : modes)
  {
    SCOPED_TRACE(marked ? "connection" : "whole volume");
    // The bytes the unbounded run's fibres hold: its points as allocated, a fibre at a time.
    auto        unbounded = Track(tensors, 1, 10, marked);
    // need sums FiberBytes of each kept fibre and points the total point count, used for the
    // average quoted in the message.
    std::size_t need = 0, points = 0;
    for (const auto & f : unbounded->GetFibers())
    {
      need += kelvix::FiberBytes(f);
      points += f.size();
    }
    ASSERT_GT(unbounded->GetFibers().size(), 10u);
    ASSERT_EQ(unbounded->GetFiberBytes(), need);

    std::string refusal; // the same for any number of work units
    for (const unsigned int units : { 1u, 3u, 8u })
    {
      SCOPED_TRACE(units);
      // Within the budget, exactly or with room to trace ahead, the result is the unbounded one.
      for (const std::size_t budget : { need, need + need / 2 })
      {
        auto filter = MakeFilter(tensors, units, 10, marked);
        filter->SetMemoryBudget(budget);
        filter->Update();
        EXPECT_EQ(filter->GetFibers(), unbounded->GetFibers());
        EXPECT_EQ(Slots(filter), Slots(unbounded));
        EXPECT_EQ(filter->GetFiberBytes(), need);
      }
      // A byte less: the last fibre passes the budget; the run says so and keeps nothing.
      auto filter = MakeFilter(tensors, units, 10, marked);
      filter->SetMemoryBudget(need - 1);
      const std::string text = kelvixtest::ExceptionText([&] { filter->Update(); });
      EXPECT_TRUE(filter->GetFibers().empty());
      // The description's prefix ends at "): "; only the text after it is compared.
      const std::size_t after = text.find("): ");
      ASSERT_NE(after, std::string::npos) << text;
      const std::string  said = text.substr(after + 3);
      std::ostringstream expected;
      expected << (marked ? "Tractography from the painted regions" : "Whole-volume tractography")
               << " stopped: its fibres would take more than " << kelvix::MemoryText(need - 1)
               << ", the memory a run may hold here: as set for the run. The " << unbounded->GetFibers().size()
               << " fibres kept from the first ";
      EXPECT_EQ(said.rfind(expected.str(), 0), 0u) << said;
      std::ostringstream advice;
      advice << "% of the volume average " << points / unbounded->GetFibers().size()
             << " points. Raise Step Length (0.5 mm now) or FA threshold (0.15 now), or "
             << (marked ? "paint a smaller seed region" : "track a smaller region: paint it and press \"Tractography\"")
             << ". Nothing was kept";
      EXPECT_NE(said.find(advice.str()), std::string::npos) << said;
      // The first work-unit count's message becomes the reference, and every other count must
      // produce the same text.
      if (refusal.empty())
        refusal = said;
      EXPECT_EQ(said, refusal);
    }
  }
}

TEST(Tractography, SlotsHoldTheFirstFibresCrossingEachVoxel)
{
  auto tensors = Funnel();
  for (const unsigned int L : { 2u, 10u })
  {
    SCOPED_TRACE(L);
    auto         filter = Track(tensors, 4, L);
    const auto & fibers = filter->GetFibers();
    const auto   g = kelvix::VolumeGeometry::Of(tensors.GetPointer());
    // Independently: the identifiers of the fibres with a point in each voxel, in order.
    std::vector<std::set<std::uint32_t>> crossing(g.NumberOfVoxels());
    for (std::size_t k = 0; k < fibers.size(); ++k)
    {
      ASSERT_GE(fibers[k].size(), 2u);
      for (const auto & p : fibers[k])
      {
        const auto v = g.VoxelOf(p);
        if (g.IsInside(v))
          crossing[g.Offset(v)].insert(static_cast<std::uint32_t>(k + 1));
      }
    }
    const auto slots = Slots(filter);
    bool       overflow = false;
    for (std::size_t v = 0; v < crossing.size(); ++v)
    {
      std::vector<std::uint32_t> expected(crossing[v].begin(), crossing[v].end());
      // A voxel crossed by more than L fibres overflows; the expected slots are then its L
      // smallest identifiers, and fewer crossings are padded with 0 up to L.
      overflow = overflow || expected.size() > L;
      expected.resize(L, 0);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), slots.begin() + v * L)) << "voxel " << v;
    }
    if (L == 2)
    {
      // Only for L = 2 must the funnel make some voxel overflow, so the truncation case is really
      // exercised.
      EXPECT_TRUE(overflow) << "the field should make some voxel overflow its slots";
    }
  }
}

TEST(Tractography, EveryVoxelAboveTheThresholdIsCrossedOrSeedsOnlyAShortFibre)
{
  auto                           tensors = BundleAndRing::Make();
  auto                           filter = Track(tensors, 8);
  const auto                     slots = Slots(filter);
  const auto                     g = kelvix::VolumeGeometry::Of(tensors.GetPointer());
  // Built with the same FA threshold, step and curvature as MakeFilter, so a trace here matches
  // what the filter would give from that voxel.
  kelvix::TensorField            field(tensors, 0.15f);
  const kelvix::StreamlineTracer tracer(field, 0.5f, 0.15f, 45.0f);
  itk::Index<3>                  v;
  for (v[2] = 0; v[2] < g.Size[2]; ++v[2])
    for (v[1] = 0; v[1] < g.Size[1]; ++v[1])
      for (v[0] = 0; v[0] < g.Size[0]; ++v[0])
      {
        const std::size_t o = g.Offset(v);
        // Skips voxels below the threshold and voxels whose first slot (L = 10, at o * 10) already
        // holds a fibre; any other voxel must trace to fewer than 2 points.
        if (field.FA(o) < 0.15f || slots[o * 10] != 0)
          continue;
        kelvix::Fiber f;
        tracer.Trace(v, f);
        EXPECT_LT(f.size(), 2u) << v;
      }
}

TEST(Tractography, VolumeBelowTheThresholdGivesNoFibres)
{
  auto tensors = phantom::Volume(8, 8, 8, [](long, long, long) { return phantom::Isotropic(); });
  // Isotropic tensors have FA 0, below the 0.15 threshold, so no fibres are expected, every slot
  // stays 0 and no seeds are counted.
  auto filter = Track(tensors, 4);
  EXPECT_TRUE(filter->GetFibers().empty());
  const auto slots = Slots(filter);
  EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](std::uint32_t s) { return s == 0; }));
  EXPECT_EQ(filter->GetNumberOfSeeds(), 0u);
}

TEST(Tractography, ConnectionModeTracksEveryMarkedVoxelToTheOtherRegion)
{
  // The seeds mark the left end of the straight bundle (2 x 3 x 4 voxels) and one voxel of the
  // isotropic background; the bundle leads every fibre to its right end.
  using B = BundleAndRing;
  auto tensors = B::Make();
  auto seeds = phantom::Labels(tensors);
  // Marks 2 x 3 x 4 = 24 voxels at the left end of the bundle with label 7.
  phantom::Paint(seeds, B::X0, B::X0 + 1, B::Y0, B::Y1, B::Z0, B::Z1, 7);
  seeds->SetPixel({ { 2, 2, 2 } }, 1); // FA 0: no seed

  auto         one = Track(tensors, 1, 10, seeds);
  const auto & fibers = one->GetFibers();
  // Exactly 24 fibres and 24 seeds: the marked background voxel, below the threshold, adds
  // neither.
  ASSERT_EQ(fibers.size(), 2u * 3u * 4u);
  EXPECT_EQ(one->GetNumberOfSeeds(), 24u);

  // Fibre k is the fibre of the k-th marked voxel in raster order, as the seeded tracer gives it,
  // even where an earlier fibre crossed that voxel.
  auto tracer = Filter::New();
  tracer->SetInput(tensors);
  tracer->SetStepLength(0.5f);
  tracer->SetFaThreshold(0.15f);
  tracer->SetCurvatureThreshold(45.0f);
  std::size_t k = 0;
  for (long z = B::Z0; z <= B::Z1; ++z)
    for (long y = B::Y0; y <= B::Y1; ++y)
      for (long x = B::X0; x <= B::X0 + 1; ++x, ++k)
      {
        kelvix::Fiber expected;
        tracer->RungeKuttaIntegration({ { x, y, z } }, expected);
        ASSERT_LT(k, fibers.size());
        EXPECT_EQ(fibers[k], expected) << "fibre " << k;
      }

  // Each fibre joins the marked region to the far end, and the far end's voxels record it.
  const auto g = kelvix::VolumeGeometry::Of(tensors.GetPointer());
  for (const auto & f : fibers)
  {
    // The sentinels NX and -1 are replaced by the first point, so a fibre must span from x <= X0 +
    // 1 to x >= X1 - 1.
    long lowest = B::NX, highest = -1;
    for (const auto & p : f)
    {
      lowest = std::min(lowest, g.VoxelOf(p)[0]);
      highest = std::max(highest, g.VoxelOf(p)[0]);
    }
    EXPECT_LE(lowest, B::X0 + 1);
    EXPECT_GE(highest, B::X1 - 1);
  }
  const auto slots = Slots(one);
  // The voxel one short of the bundle's right end, in each row of the lowest marked plane, must
  // have a non-empty first slot.
  for (long y = B::Y0; y <= B::Y1; ++y)
    EXPECT_NE(slots[g.Offset({ { B::X1 - 1, y, B::Z0 } }) * 10], 0u) << y;

  // The whole-volume mode does not seed a voxel an earlier fibre crossed: fewer fibres reach that end.
  std::size_t throughEnd = 0;
  for (const auto & f : Track(tensors, 1)->GetFibers())
    throughEnd += std::any_of(f.begin(), f.end(), [&](const kelvix::FiberPoint & p) {
      return g.VoxelOf(p)[0] <= B::X0 + 1 && B::InBundle(g.VoxelOf(p)[0], g.VoxelOf(p)[1], g.VoxelOf(p)[2]);
    });
  EXPECT_LT(throughEnd, fibers.size());
  for (const unsigned int units : { 3u, 8u })
  {
    SCOPED_TRACE(units);
    auto many = Track(tensors, units, 10, seeds);
    EXPECT_EQ(many->GetFibers(), fibers);
    EXPECT_EQ(Slots(many), slots);
  }
}

// Every work unit writes one line with its mode and its number, whole even while the others write.
TEST(Tractography, EachWorkUnitWritesOneLineWithItsNumber)
{
  using B = BundleAndRing;
  auto tensors = B::Make();
  auto seeds = phantom::Labels(tensors);
  phantom::Paint(seeds, B::X0, B::X0 + 1, B::Y0, B::Y1, B::Z0, B::Z1, 7);
  const struct
  {
    const char *                   name;
    const kelvix::LabelImageType * seeds;
    std::string                    line;
  } modes[] = { { "whole volume", nullptr, "Tractography brute force threadId " },
                { "connection", seeds, "Tractography with conection threadId" } };
  for (const auto & mode : modes)
  {
    for (const unsigned int units : { 1u, 4u })
    {
      SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(units) + " work units");
      testing::internal::CaptureStdout();
      Track(tensors, units, 10, mode.seeds);
      std::istringstream        out(testing::internal::GetCapturedStdout());
      std::vector<unsigned int> numbers;
      for (std::string line; std::getline(out, line);)
      {
        // Skips other output lines; every line mentioning Tractography must start with the mode's
        // prefix.
        if (line.find("Tractography") == std::string::npos)
          continue;
        ASSERT_EQ(line.compare(0, mode.line.size(), mode.line), 0) << line;
        const std::string number = line.substr(mode.line.size());
        // The rest of the line must be a non-empty run of digits: the work unit's number.
        ASSERT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) << line;
        numbers.push_back(static_cast<unsigned int>(std::stoul(number)));
      }
      // Sorted, the numbers must be exactly 0 to units - 1, one line per work unit whatever order
      // the threads wrote in.
      std::sort(numbers.begin(), numbers.end());
      std::vector<unsigned int> expected(units);
      for (unsigned int k = 0; k < units; ++k)
        expected[k] = k;
      EXPECT_EQ(numbers, expected);
    }
  }
}

TEST(Tractography, ConnectionModeRefusesAMissingOrMisfitSeedsImage)
{
  auto tensors = BundleAndRing::Make();
  auto filter = Filter::New();
  filter->SetInput(tensors);
  filter->ConnectionOn();
  // Connection mode without a seeds image must refuse before tracking.
  kelvixtest::ExpectRefusal([&] { filter->Update(); }, "needs a seeds image");
  auto small = phantom::Labels(phantom::Volume(5, 5, 5, [](long, long, long) { return phantom::Isotropic(); }));
  // A 5-cube seeds image does not match the 40 x 32 x 12 tensor volume.
  filter->SetSeedsImage(small);
  kelvixtest::ExpectRefusal([&] { filter->Update(); }, "differ in size");
  // After the refusals no fibres are kept.
  EXPECT_TRUE(filter->GetFibers().empty());
}
