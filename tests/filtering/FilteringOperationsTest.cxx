// GCC 12 reports an array bound in the toolkit's 2-D neighbourhood operators (instantiated here for
// the 2-D curvature diffusion) that the code never reaches.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "FilteringPhantoms.h"
#include "filtering/FilteringOperations.h"
#include "filtering/itkASRFilter.h"
#include "filtering/itkDPADFilter.h"
#include "filtering/itkSRADFilter.h"
#include "filtering/itkWienerFilter.h"

#include "itkCurvatureAnisotropicDiffusionImageFilter.h"
#include "itkExtractImageFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace phantoms;
namespace ops = kelvix::filtering;

namespace
{
// One row of the table: the name printed with each failure, and a callable that runs the operation
// on a volume and returns its result image.
struct Operation
{
  const char *                                           name;
  std::function<ops::ScalarImagePointer(const Volume *)> run;
};

// Every filtering operation with the panel's parameters (Canny's thresholds scaled to the test
// data), one input or the same volume twice.
std::vector<Operation>
AllOperations()
{
  // Each entry runs its operation with default parameters except Bilateral, whose domain sigma is
  // set to 1.0 on every axis. The edge detectors and the two-input difference are left out of the
  // table and checked separately below.
  return {
    { "Gaussian", [](const Volume * v) { return ops::Gaussian(v, {}); } },
    { "Median", [](const Volume * v) { return ops::Median(v, {}); } },
    { "Mean", [](const Volume * v) { return ops::Mean(v, {}); } },
    { "Bilateral",
      [](const Volume * v) {
        ops::BilateralParameters p;
        p.domainSigma = { { 1.0, 1.0, 1.0 } };
        return ops::Bilateral(v, p);
      } },
    { "Anisotropic curvature", [](const Volume * v) { return ops::CurvatureAnisotropicDiffusion(v, {}); } },
    { "Anisotropic gradient", [](const Volume * v) { return ops::GradientAnisotropicDiffusion(v, {}); } },
    { "Wiener", [](const Volume * v) { return ops::Wiener(v, {}); } },
    { "TAD", [](const Volume * v) { return ops::TAD(v, {}); } },
    { "SRAD", [](const Volume * v) { return ops::SRAD(v, {}); } },
    { "DPAD", [](const Volume * v) { return ops::DPAD(v, {}); } },
    { "Absolute", [](const Volume * v) { return ops::Absolute(v); } },
  };
}
} // namespace

TEST(FilteringOperations, KeepAConstantVolumeConstant)
{
  auto volume = Filled(12, 11, 10, 20.0f);
  // Every operation in the table must keep a constant of 20 within 1e-3.
  for (const auto & operation : AllOperations())
  {
    // SRAD goes through exp and ln; the rest is exact or nearly.
    EXPECT_LT(MaxDifference<Volume>(operation.run(volume), volume), 1e-3) << operation.name;
  }
  // The edge detectors find no edge, the difference of a volume with itself is zero.
  auto zeros = Filled(12, 11, 10, 0.0f);
  EXPECT_EQ(MaxDifference<Volume>(ops::Canny(volume, {}), zeros), 0.0);
  EXPECT_EQ(MaxDifference<Volume>(ops::ZeroCrossingEdges(volume, {}), zeros), 0.0);
  EXPECT_EQ(MaxDifference<Volume>(ops::AbsoluteDifference(volume, volume), zeros), 0.0);
  // Absolute of a constant -20 must give exactly the +20 volume, with no rounding.
  auto negative = Filled(12, 11, 10, -20.0f);
  EXPECT_EQ(MaxDifference<Volume>(ops::Absolute(negative), volume), 0.0);
}

TEST(FilteringOperations, LeaveTheirInputUntouchedAndShareNoBuffer)
{
  auto input = StepEdge(14, 12, 10, 40.0f, 80.0f);
  AddNoise(input.GetPointer(), 4.0f);
  // A deep copy is taken before any operation runs and serves as the reference for checking that
  // no operation wrote into its input.
  const auto before = Copy<Volume>(input);
  for (const auto & operation : AllOperations())
  {
    const auto result = operation.run(input);
    // Each result must own a separate buffer, hold no link to a producing filter, and leave the
    // input bit-identical to the copy.
    EXPECT_NE(result->GetBufferPointer(), input->GetBufferPointer()) << operation.name;
    // A null source means the result is detached from the ITK pipeline, so no filter upstream can
    // regenerate it into this image later.
    EXPECT_EQ(result->GetSource(), nullptr) << operation.name;
    EXPECT_TRUE(BitIdentical<Volume>(input, before)) << operation.name;
  }
}

TEST(FilteringOperations, FilterAOneSliceVolumeAsAnImageForCurvatureAndTAD)
{
  // A 20 x 16 x 1 volume with a non-zero origin and anisotropic spacing, so the check also shows
  // the geometry is carried into the 3-D result.
  auto slice = StepEdge(20, 16, 1, 0.0f, 10.0f);
  AddNoise(slice.GetPointer(), 1.0f);
  const double origin[3] = { 1.0, 2.0, 3.0 };
  const double spacing[3] = { 0.5, 0.5, 2.0 };
  slice->SetOrigin(origin);
  slice->SetSpacing(spacing);

  // The same slice as a 2-D image, filtered directly.
  auto extract = itk::ExtractImageFilter<Volume, Slice>::New();
  auto region = slice->GetLargestPossibleRegion();
  // A size of 0 along z tells ExtractImageFilter to drop that axis and produce a 2-D Slice.
  // Collapsing an axis requires a direction-collapse strategy, hence the submatrix choice.
  region.SetSize(2, 0);
  extract->SetExtractionRegion(region);
  extract->SetDirectionCollapseToSubmatrix();
  extract->SetInput(slice);
  extract->Update();
  auto tad2 = itk::ASRFilter<Slice, Slice>::New();
  tad2->SetInput(extract->GetOutput());
  // The 2-D reference filters are configured by hand. Because the comparison below is byte-exact,
  // these values must match what ops::TAD and ops::CurvatureAnisotropicDiffusion use by default
  // for a single-slice volume.
  tad2->SetIter(3);
  tad2->SetTimeStep(1.0f);
  tad2->SetSigma(2.0f);
  tad2->SetDifference(1.41f);
  tad2->SetBeta(0.01f);
  tad2->Update();
  auto curvature2 = itk::CurvatureAnisotropicDiffusionImageFilter<Slice, Slice>::New();
  curvature2->SetInput(extract->GetOutput());
  curvature2->SetNumberOfIterations(1);
  curvature2->SetConductanceParameter(1.0);
  curvature2->SetTimeStep(0.0625);
  curvature2->UseImageSpacingOff();
  curvature2->Update();

  const std::pair<ops::ScalarImagePointer, const Slice *> results[] = {
    { ops::TAD(slice, {}), tad2->GetOutput() },
    { ops::CurvatureAnisotropicDiffusion(slice, {}), curvature2->GetOutput() },
  };
  for (const auto & [result, expected] : results)
  {
    EXPECT_EQ(result->GetLargestPossibleRegion(), slice->GetLargestPossibleRegion());
    EXPECT_EQ(result->GetOrigin(), slice->GetOrigin());
    EXPECT_EQ(result->GetSpacing(), slice->GetSpacing());
    // memcmp over the 20 * 16 floats requires the 3-D operation to reproduce the 2-D filter to the
    // last bit, not merely approximately.
    EXPECT_EQ(std::memcmp(result->GetBufferPointer(), expected->GetBufferPointer(), 20 * 16 * sizeof(float)), 0);
    // This guard makes sure the byte match is not trivially met by an unfiltered copy.
    EXPECT_GT(MaxDifference<Volume>(result, slice), 0.1); // it did filter
  }
}

TEST(FilteringOperations, ConvertNumberFieldsAsThePanelDoes)
{
  // Expected conversions: negatives and NaN give 0, fractions are truncated (2.9 to 2), and values
  // past the unsigned range saturate at 4294967295.
  const std::pair<double, unsigned int> unsignedCases[] = {
    { -3.0, 0u }, { 2.9, 2u }, { 0.0, 0u }, { 5e9, 4294967295u }, { std::nan(""), 0u }
  };
  for (const auto & [field, expected] : unsignedCases)
  {
    EXPECT_EQ(ops::FieldToUnsigned(field), expected) << field;
  }
  // The error field is clamped into 0.0001 to 0.9999: 1.0 and 1.5 become 0.9999, 0 and -2 become
  // 0.0001, in-range 0.5 passes through, and NaN gives 0.01.
  const std::pair<double, double> errorCases[] = { { 1.5, 0.9999 },  { 1.0, 0.9999 }, { 0.0, 0.0001 },
                                                   { -2.0, 0.0001 }, { 0.5, 0.5 },    { std::nan(""), 0.01 } };
  for (const auto & [field, expected] : errorCases)
  {
    EXPECT_EQ(ops::ZeroCrossingMaximumError(field), expected) << field;
  }
}

TEST(FilteringOperations, CannyRefusesALowerThresholdAboveTheUpperOne)
{
  auto                 volume = Filled(8, 8, 8, 1.0f);
  ops::CannyParameters p;
  p.lowerThreshold = 12.0f;
  p.upperThreshold = 10.0f;
  // DescriptionOf returns the text the call reported. The test looks for the message naming both
  // thresholds rather than comparing the whole text.
  const std::string description = DescriptionOf([&] { ops::Canny(volume, p); });
  EXPECT_NE(description.find("lower threshold (12) is above the upper threshold (10)"), std::string::npos)
    << description;
}

TEST(FilteringOperations, GaussianSmoothsAlongXOnly)
{
  // Values that vary along y and z only come back unchanged; along x they are smoothed.
  auto yz = Filled(16, 9, 7, 0.0f);
  auto x = Filled(16, 9, 7, 0.0f);
  for (long k = 0; k < 7; ++k)
  {
    for (long j = 0; j < 9; ++j)
    {
      for (long i = 0; i < 16; ++i)
      {
        yz->SetPixel({ { i, j, k } }, static_cast<float>((j % 2) * 10 + k));
        x->SetPixel({ { i, j, k } }, static_cast<float>((i % 2) * 10));
      }
    }
  }
  // Smoothing along x only leaves yz within 1e-4, yet it moves some voxel of the x-alternating
  // volume by more than 1.
  EXPECT_LT(MaxDifference<Volume>(ops::Gaussian(yz, {}), yz), 1e-4);
  EXPECT_GT(MaxDifference<Volume>(ops::Gaussian(x, {}), x), 1.0);
}

TEST(FilteringOperations, ReportProgressUpToTheEnd)
{
  auto               volume = Filled(10, 10, 10, 1.0f);
  std::vector<float> reported;
  ops::RunOptions    run;
  // Progress from both runs lands in one vector. The final entry must be exactly 1.0, so the last
  // reported value reaches the end.
  run.progress = [&](float p) { reported.push_back(p); };
  ops::Mean(volume, {}, run);
  ops::DPAD(volume, {}, run);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 1.0f);
}

TEST(FilteringOperations, RefuseAMissingInput)
{
  // A null pointer and a volume never given a region or buffer must both be refused with an
  // exception rather than processed.
  EXPECT_THROW(ops::Mean(nullptr, {}), itk::ExceptionObject);
  auto empty = Volume::New();
  EXPECT_THROW(ops::SRAD(empty, {}), itk::ExceptionObject);
}

TEST(FilteringOperations, SpeckleFiltersRefuseNonFiniteVoxelsAndLeaveTheInputAsItWas)
{
  // One NaN or infinite voxel reaches most of the volume within two iterations of any of them.
  const std::pair<const char *, std::function<ops::ScalarImagePointer(const Volume *)>> filters[] = {
    { "SRAD", [](const Volume * v) { return ops::SRAD(v, {}); } },
    { "DPAD", [](const Volume * v) { return ops::DPAD(v, {}); } },
    { "TAD", [](const Volume * v) { return ops::TAD(v, {}); } },
    { "Wiener", [](const Volume * v) { return ops::Wiener(v, {}); } },
  };
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Each input gives the case name, its slice count, the values written into the volume, and the
  // wording expected in the refusal, which switches between singular and plural with the count.
  const struct
  {
    const char *       name;
    unsigned int       nz;
    std::vector<float> bad;
    std::string        said;
  } inputs[] = {
    { "20 NaN voxels", 6, std::vector<float>(20, nan), "holds 20 voxels that are not finite numbers" },
    { "one +inf voxel", 6, { inf }, "holds 1 voxel that is not a finite number" },
    { "NaN and -inf", 6, { nan, -inf }, "holds 2 voxels that are not finite numbers" },
    { "one NaN voxel in a single slice", 1, { nan }, "holds 1 voxel that is not a finite number" },
  };
  for (const auto & input : inputs)
  {
    // Bad values go at buffer indices 7i + 3. For 20 NaN values that is 3, 10, ..., 136, all
    // inside the 480 voxels of a 10 x 8 x 6 volume; the single-slice case writes only index 3.
    auto volume = StepEdge(10, 8, input.nz, 40.0f, 80.0f);
    AddNoise(volume.GetPointer(), 3.0f);
    for (std::size_t i = 0; i < input.bad.size(); ++i)
    {
      volume->GetBufferPointer()[7 * i + 3] = input.bad[i];
    }
    const auto before = Copy<Volume>(volume);
    for (const auto & [name, run] : filters)
    {
      SCOPED_TRACE(std::string(input.name) + ", " + name);
      // The init-capture &run = run is needed because C++17 lambdas cannot capture a structured
      // binding directly.
      const std::string said = DescriptionOf([&, &run = run] { run(volume); });
      // The message must name the input slot, the bad-voxel count and the operation, and the input
      // must remain bit-identical after the refusal.
      EXPECT_NE(said.find("The \"Input 1\" volume " + input.said + " (NaN or infinite): " + name + " would spread"),
                std::string::npos)
        << said;
      EXPECT_TRUE(BitIdentical<Volume>(volume, before));
    }
  }
  // The same volume without the bad voxels runs.
  auto edge = StepEdge(10, 8, 6, 40.0f, 80.0f);
  for (const auto & [name, run] : filters)
  {
    EXPECT_NO_THROW(run(edge)) << name;
  }
}

TEST(SpeckleFilterClasses, RefuseNonFiniteVoxelsAsTheirOperationsDo)
{
  // A caller of the filter classes gets the refusal too, named as the panel names the filter.
  using Filter = itk::ImageToImageFilter<Volume, Volume>;
  // Returns the DPAD filter through the common base pointer, so every table entry yields the same
  // Filter::Pointer type. The zero-iteration entry checks that the refusal does not depend on an
  // iteration running.
  auto dpad = [](bool aos, unsigned int iterations) {
    auto f = itk::DPADFilter<Volume, Volume>::New();
    f->SetUseAOS(aos);
    f->SetIter(iterations);
    return Filter::Pointer(f);
  };
  const struct
  {
    const char *                     name;
    std::function<Filter::Pointer()> make;
    const char *                     said;
  } filters[] = {
    { "SRAD", [] { return Filter::Pointer(itk::SRADFilter<Volume, Volume>::New()); }, "SRAD" },
    { "DPAD, AOS solver", [&] { return dpad(true, 10); }, "DPAD" },
    { "DPAD, explicit solver", [&] { return dpad(false, 10); }, "DPAD" },
    { "DPAD, no iteration", [&] { return dpad(true, 0); }, "DPAD" },
    { "TAD", [] { return Filter::Pointer(itk::ASRFilter<Volume, Volume>::New()); }, "TAD" },
    { "Wiener", [] { return Filter::Pointer(itk::WienerFilter<Volume, Volume>::New()); }, "Wiener" },
  };
  auto volume = StepEdge(10, 8, 6, 40.0f, 80.0f);
  AddNoise(volume.GetPointer(), 3.0f);
  // One NaN and one negative infinity, so every filter must report a count of 2 with the plural
  // wording.
  volume->SetPixel({ { 3, 4, 2 } }, std::numeric_limits<float>::quiet_NaN());
  volume->SetPixel({ { 8, 1, 5 } }, -std::numeric_limits<float>::infinity());
  const auto before = Copy<Volume>(volume);
  for (const auto & f : filters)
  {
    SCOPED_TRACE(f.name);
    // Each entry builds a fresh filter, so no state from an earlier refusal carries into the next
    // case.
    auto filter = f.make();
    filter->SetInput(volume);
    const std::string said = DescriptionOf([&] { filter->Update(); });
    EXPECT_NE(said.find("The input volume holds 2 voxels that are not finite numbers (NaN or infinite): " +
                        std::string(f.said) + " would spread them over the volume"),
              std::string::npos)
      << said;
    EXPECT_TRUE(BitIdentical<Volume>(volume, before));
  }
}

TEST(SpeckleFilterClasses, RefuseTimeStepsTheirExplicitStepsCannotTakeAndKeepNoOutput)
{
  // SRAD's step, DPAD's explicit one and TAD's cross step overshoot when the step is too long:
  // SRAD's exponentials below 0, where the logarithm back gives NaN, DPAD's voxels beyond the
  // volume's range, TAD's far beyond it. The AOS step takes any step. TAD's cross step overshoots a
  // slanted edge a little at any step, and such results are kept.
  using Filter = itk::ImageToImageFilter<Volume, Volume>;
  const auto eightBit = StoredSpeckle(16, 255.0f);
  const auto twelveBit = StoredSpeckle(16, 4095.0f);
  const auto edge = ObliqueEdge(16, 255.0f);
  // Each factory returns a lambda that builds a fresh, configured filter on every call. The case
  // table stores these so the loop makes one filter per case.
  const auto srad = [](float timeStep, unsigned int iterations) {
    return [=] {
      auto f = itk::SRADFilter<Volume, Volume>::New();
      f->SetTimeStep(timeStep);
      f->SetIter(iterations);
      return Filter::Pointer(f);
    };
  };
  const auto dpad = [](bool aos, float timeStep) {
    return [=] {
      auto f = itk::DPADFilter<Volume, Volume>::New();
      f->SetUseAOS(aos);
      f->SetTimeStep(timeStep);
      f->SetIter(10);
      return Filter::Pointer(f);
    };
  };
  const auto tad = [](float timeStep, unsigned int iterations) {
    return [=] {
      auto f = itk::ASRFilter<Volume, Volume>::New();
      f->SetTimeStep(timeStep);
      f->SetIter(iterations);
      f->SetSigma(2.0f); // the panel's
      f->SetDifference(1.41f);
      f->SetBeta(0.01f);
      return Filter::Pointer(f);
    };
  };
  // Minimum and maximum voxel of a volume. They are used both to build the expected messages and
  // to measure overshoot in runs that must succeed.
  const auto range = [](const Volume * v) {
    const float * p = v->GetBufferPointer();
    const auto    r = std::minmax_element(p, p + v->GetPixelContainer()->Size());
    return std::make_pair(*r.first, *r.second);
  };
  // The expected tails print the input's range through a default ostringstream, so the test
  // expects the filter's message to print the range the same way.
  const auto outsideRange = [&](const Volume * v) {
    std::ostringstream os;
    os << " voxels outside the volume's range (" << range(v).first << " to " << range(v).second
       << "), which a diffusion never leaves; lower the Time step or use the AOS solver";
    return os.str();
  };
  const auto farOutside = [&](const Volume * v) {
    std::ostringstream os;
    os << " far outside the volume's range (" << range(v).first << " to " << range(v).second
       << "), further beyond it than the range is wide; lower the Time step";
    return os.str();
  };
  const std::string noLogarithm =
    " of its exponential domain where the logarithm back gives no number (to 0 or below, or out of single "
    "precision); lower the Time step";
  // Each case pairs an input and a filter factory with either the message parts expected in order,
  // or, when that list is empty, a run that must succeed and whose overshoot is checked against
  // beyond.
  const struct
  {
    const char *                     name;
    const Volume *                   input;
    std::function<Filter::Pointer()> make;
    std::vector<std::string>         said; // in this order; none: it runs
    // For a run: 0 when the result stays in the input's range; otherwise the result leaves it, by
    // more than this many widths of the range (an overshoot that must not be refused).
    double beyond = 0.0;
  } cases[] = {
    { "SRAD, 8 bits, Time step 0.8",
      eightBit,
      srad(0.8f, 10),
      { "SRAD's explicit step is unstable at Time step 0.8 for this volume: iteration 1 of 10 took ", noLogarithm } },
    { "SRAD, 12 bits, Time step 0.8",
      twelveBit,
      srad(0.8f, 10),
      { "SRAD's explicit step is unstable at Time step 0.8 for this volume: iteration 1 of 10 took ", noLogarithm } },
    // The speckle scale shrinks with the diffusion time, and the coefficient grows with it.
    { "SRAD, 8 bits, 100 iterations of 0.2",
      eightBit,
      srad(0.2f, 100),
      { "SRAD's explicit step is unstable at Time step 0.2 for this volume: iteration ",
        " of 100 took ",
        noLogarithm } },
    { "SRAD, Time step -0.05", eightBit, srad(-0.05f, 10), { "The time step must be a number above 0, it is -0.05" } },
    { "DPAD explicit, 8 bits, Time step 0.05",
      eightBit,
      dpad(false, 0.05f),
      { "DPAD's explicit step is unstable at Time step 0.05 for this volume: its 10 iterations took ",
        outsideRange(eightBit) } },
    { "DPAD explicit, 12 bits, Time step 0.05",
      twelveBit,
      dpad(false, 0.05f),
      { "DPAD's explicit step is unstable at Time step 0.05 for this volume: its 10 iterations took ",
        outsideRange(twelveBit) } },
    { "TAD, 8 bits, Time step 100",
      eightBit,
      tad(100.0f, 3),
      { "TAD's explicit step is unstable at Time step 100 for this volume: iteration 1 of 3 took ",
        farOutside(eightBit) } },
    { "TAD, 12 bits, Time step 100",
      twelveBit,
      tad(100.0f, 3),
      { "TAD's explicit step is unstable at Time step 100 for this volume: iteration 1 of 3 took ",
        farOutside(twelveBit) } },
    // A slower runaway, stopped at the iteration where it first passes the margin.
    { "TAD, 8 bits, 100 iterations of 2",
      eightBit,
      tad(2.0f, 100),
      { "TAD's explicit step is unstable at Time step 2 for this volume: iteration ",
        " of 100 took ",
        farOutside(eightBit) } },
    { "SRAD, 8 bits, Time step 0.5", eightBit, srad(0.5f, 10), {} },
    { "SRAD, 12 bits, Time step 0.6", twelveBit, srad(0.6f, 10), {} },
    { "DPAD explicit, Time step 0.01", eightBit, dpad(false, 0.01f), {} },
    { "DPAD AOS, Time step 100", eightBit, dpad(true, 100.0f), {} },
    // The slanted edge's overshoot: a tenth of its height at the panel's Time step, most of it at 7.
    { "TAD, oblique edge, Time step 1", edge, tad(1.0f, 3), {}, 0.05 },
    { "TAD, oblique edge, Time step 7", edge, tad(7.0f, 3), {}, 0.5 },
  };
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    const auto before = Copy<Volume>(k.input);
    auto       filter = k.make();
    filter->SetInput(k.input);
    unsigned int iterations = 0;
    // The observer counts the IterationEvents that fired. Refused cases below compare this count
    // with the iteration named in the message.
    filter->AddObserver(itk::IterationEvent(), [&](const itk::EventObject &) { ++iterations; });
    const std::string said = DescriptionOf([&] { filter->Update(); });
    // Whether refused or not, the input must be bit-identical afterwards.
    EXPECT_TRUE(BitIdentical<Volume>(k.input, before));
    if (k.said.empty())
    {
      ASSERT_EQ(said, "");
      const auto [low, high] = range(k.input);
      const float * r = filter->GetOutput()->GetBufferPointer();
      double        beyond = 0.0;
      for (std::size_t i = 0; i < k.input->GetPixelContainer()->Size(); ++i)
      {
        ASSERT_TRUE(std::isfinite(r[i])) << "voxel " << i;
        // beyond starts at 0 and grows only when a voxel lies below the input's minimum or above
        // its maximum, so a result fully inside the range keeps it at exactly 0.
        beyond = std::max({ beyond, double{ low } - r[i], r[i] - double{ high } });
      }
      if (k.beyond == 0.0)
      {
        EXPECT_EQ(beyond, 0.0);
      }
      else
      {
        // For example, beyond = 0.05 requires some voxel to lie more than 5% of the range width
        // outside the range, which shows the kept result really overshot.
        EXPECT_GT(beyond, k.beyond * (high - low));
      }
      continue;
    }
    // Each part is searched from where the previous one was found, so the parts must appear in the
    // listed order. Text between them, such as iteration numbers and voxel counts, is left free.
    std::size_t at = 0;
    for (const auto & part : k.said)
    {
      at = said.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n in: " << said;
    }
    // With more than one part, the message also carries a voxel count, and possibly the iteration,
    // each checked by the regex to be a positive integer.
    if (k.said.size() > 1)
    {
      // What showed it is a count of voxels and, for SRAD, the iteration, each a number.
      EXPECT_TRUE(std::regex_search(said, std::regex("(iteration [0-9]+ of [0-9]+ )?took [1-9][0-9]* voxels? ")))
        << said;
    }
    // A run that names its iteration stopped there: no later iteration ran.
    std::smatch named;
    // If the message names iteration n, exactly n - 1 IterationEvents fired: the refused iteration
    // raised none, and no later iteration ran.
    if (std::regex_search(said, named, std::regex("iteration ([0-9]+) of ")))
    {
      EXPECT_EQ(iterations + 1, std::stoul(named[1])) << said;
    }
    // A refused run must leave the output without a buffer rather than hold partially filtered
    // data.
    EXPECT_EQ(filter->GetOutput()->GetBufferPointer(), nullptr); // no half-filtered volume left
  }
}

TEST(FilteringOperations, SRADRunsTwelveBitVolumesAndRefusesWiderRangesWithTheCure)
{
  // Values up to 4080 put exp(I / 25) beyond single precision; SRAD now gives the diffusion of the
  // same volume, staying inside the input's range as a diffusion does.
  auto twelveBit = StepEdge(16, 12, 10, 300.0f, 3800.0f);
  AddNoise(twelveBit.GetPointer(), 90.0f);
  float *           in = twelveBit->GetBufferPointer();
  const std::size_t count = twelveBit->GetPixelContainer()->Size();
  // Noise can push the 3800 side past 4080 or the 300 side below 0, so the clamp keeps every input
  // voxel within 0 to 4080.
  std::for_each(in, in + count, [](float & v) { v = std::clamp(v, 0.0f, 4080.0f); });
  const auto    result = ops::SRAD(twelveBit, {});
  const float * r = result->GetBufferPointer();
  for (std::size_t i = 0; i < count; ++i)
  {
    // The result must stay within the clamped input range, with 0.01 of slack for rounding.
    ASSERT_TRUE(r[i] >= -0.01f && r[i] <= 4080.01f) << "voxel " << i << ": " << r[i];
  }
  EXPECT_GT(MaxDifference<Volume>(result, twelveBit), 1.0); // it did filter

  // A 16-bit range needs an Exp. constant of 65535 / 168 or more: said, and nothing filtered.
  auto              sixteenBit = StepEdge(8, 6, 4, 0.0f, 65535.0f);
  const auto        before = Copy<Volume>(sixteenBit);
  const std::string said = DescriptionOf([&] { ops::SRAD(sixteenBit, {}); });
  // The suggested constant is 65535 / 168, about 390.09, rounded up to 391.
  EXPECT_NE(said.find("the volume spans 0 to 65535: raise the Exp. constant to 391 or more"), std::string::npos)
    << said;
  EXPECT_TRUE(BitIdentical<Volume>(sixteenBit, before));
  ops::SRADParameters wide;
  wide.expConstant = 391.0f;
  // With the constant raised to 391 and beta set to 0, the 16-bit volume runs, and every voxel
  // must lie within 0 to 65535, give or take 0.1.
  wide.beta = 0.0f;
  const auto    rescaled = ops::SRAD(sixteenBit, wide);
  const float * s = rescaled->GetBufferPointer();
  for (std::size_t i = 0; i < rescaled->GetPixelContainer()->Size(); ++i)
  {
    ASSERT_TRUE(s[i] >= -0.1f && s[i] <= 65535.1f) << "voxel " << i << ": " << s[i];
  }
}
