/*
 * Exercises each stage of the DPAD pipeline on small synthetic volumes, then the whole filter.
 * Single stages are checked against hand-computed values, a sorted reference, conservation along
 * lines, or each other. Three helpers wrap the common set-up: RunDPAD runs the complete filter,
 * Step takes one solver step with a given diffusion term, and Noisy makes a seeded
 * constant-plus-noise volume. Several tests repeat a run with different work-unit or thread counts
 * and demand bit-identical output, so results must not depend on how the work is split.
 */
#include "FilteringPhantoms.h"
#include "filtering/itkCoefficientOfVariationToDiffusionTerm.h"
#include "filtering/itkComputeCoefficientOfVariation.h"
#include "filtering/itkComputeDiffusionTermFilter.h"
#include "filtering/itkD1ForwardDifferencesFilter.h"
#include "filtering/itkDPAD1DThomasFilter.h"
#include "filtering/itkDPADFilter.h"
#include "filtering/itkDPADNDThomasFilter.h"
#include "filtering/itkDirectionalRectangularSmoothFilter.h"
#include "filtering/itkForwardDifferencesFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace phantoms;

namespace
{
using DPAD = itk::DPADFilter<Volume, Volume>;
using Term = itk::ComputeDiffusionTermFilter<Volume, Volume>;

// Configures and updates a fresh DPADFilter; the returned smart pointer keeps the output image
// alive after the filter object is released at the end of the call.
Volume::Pointer
RunDPAD(const Volume * input, unsigned int iterations, float timeStep, bool aos)
{
  auto filter = DPAD::New();
  filter->SetInput(input);
  filter->SetIter(iterations);
  filter->SetTimeStep(timeStep);
  filter->SetUseAOS(aos);
  filter->Update();
  return filter->GetOutput();
}

// One step of either solver with a given diffusion term.
Volume::Pointer
Step(bool aos, const Volume * u, const Volume * c, float timeStep)
{
  // The AOS branch solves the step semi-implicitly with the Thomas-based N-D solver, and the other
  // branch takes an explicit forward-differences step. Both get the same image, term and time
  // step, so tests can compare them directly.
  if (aos)
  {
    auto solver = itk::DPADNDThomasFilter<Volume, Volume>::New();
    solver->SetInput(u);
    solver->SetDiffusionTerm(c);
    solver->SetTimeStep(timeStep);
    solver->Update();
    return solver->GetOutput();
  }
  auto solver = itk::ForwardDifferencesFilter<Volume, Volume>::New();
  solver->SetInput(u);
  solver->SetDiffusionTerm(c);
  solver->SetTimeStep(timeStep);
  solver->Update();
  return solver->GetOutput();
}

// A constant volume of value mean with noise of the given sigma added; passing an explicit seed
// gives each test its own reproducible noise.
Volume::Pointer
Noisy(unsigned int nx, unsigned int ny, unsigned int nz, float mean, float sigma, unsigned int seed)
{
  auto image = Filled(nx, ny, nz, mean);
  AddNoise(image.GetPointer(), sigma, seed);
  return image;
}
} // namespace

TEST(DirectionalRectangularSmoothFilter, AveragesAlongItsAxisWithZerosBeyondTheBorder)
{
  // (1, 2, 3, 4, 5) with radius 1: the end means count the missing neighbour as 0 and still
  // divide by 3.
  const float expected[5] = { 1.0f, 2.0f, 3.0f, 4.0f, 3.0f };
  // The same five-voxel line is laid along x, y and z in turn, so each direction is checked
  // against the same expected means.
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    Volume::SizeType size{ { 1, 1, 1 } };
    size[axis] = 5;
    auto line = Filled<Volume>(size, 0.0f);
    for (long k = 0; k < 5; ++k)
    {
      Volume::IndexType index{ { 0, 0, 0 } };
      index[axis] = k;
      line->SetPixel(index, k + 1.0f);
    }
    auto filter = itk::DirectionalRectangularSmoothFilter<Volume, Volume>::New();
    filter->SetInput(line);
    filter->SetDirection(axis);
    filter->SetRadius(1);
    filter->Update();
    for (long k = 0; k < 5; ++k)
    {
      Volume::IndexType index{ { 0, 0, 0 } };
      index[axis] = k;
      EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel(index), expected[k]) << "axis " << axis << " voxel " << k;
    }
  }
}

TEST(ComputeCoefficientOfVariation, IsTheRegularisedRatioOfVarianceToSquaredMean)
{
  // With E = m^2 (no variance) C = 0.1 / (m^2 + 0.1); with E = m^2 + v it gains v N/(N-1).
  auto mean = Filled(2, 1, 1, 3.0f);
  auto squares = Filled(2, 1, 1, 9.0f);
  squares->SetPixel({ { 1, 0, 0 } }, 13.0f);
  auto filter = itk::ComputeCoefficientOfVariation<Volume, Volume>::New();
  filter->SetInput(0, mean);
  filter->SetInput(1, squares);
  // Voxel 1 has E = 13 against m^2 = 9, so v = 4; with N = 125 the factor is 125/124, giving (4 *
  // 125/124 + 0.1) / 9.1, about 0.454.
  filter->SetNumberOfPixels(125);
  filter->Update();
  EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel({ { 0, 0, 0 } }), 0.1f / 9.1f);
  EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel({ { 1, 0, 0 } }), (4.0f * 125.0f / 124.0f + 0.1f) / 9.1f);

  // With one pixel N/(N-1) would divide by zero, and the filter is expected to refuse that by
  // throwing rather than produce a value.
  filter->SetNumberOfPixels(1);
  EXPECT_THROW(filter->Update(), itk::ExceptionObject);
}

TEST(CoefficientOfVariationToDiffusionTerm, IsOneWhereTheVariationEqualsTheNoise)
{
  // Voxel 0 equals the noise level of 0.2, voxel 1 lies below it and voxel 2 above it, so each
  // side of the mapping is hit once.
  auto C = Filled(3, 1, 1, 0.2f);
  C->SetPixel({ { 1, 0, 0 } }, 0.05f);
  C->SetPixel({ { 2, 0, 0 } }, 0.8f);
  auto filter = itk::CoefficientOfVariationToDiffusionTerm<Volume, Volume>::New();
  filter->SetInput(C);
  filter->SetNoise(0.2f);
  filter->Update();
  EXPECT_NEAR(filter->GetOutput()->GetPixel({ { 0, 0, 0 } }), 1.0, 1e-6);
  EXPECT_GT(filter->GetOutput()->GetPixel({ { 1, 0, 0 } }), 1.0f); // smoother than noise
  EXPECT_LT(filter->GetOutput()->GetPixel({ { 2, 0, 0 } }), 1.0f); // detail
  // Mode 3 is expected to be rejected at Update with an ITK exception.
  filter->SetMode(3);
  EXPECT_THROW(filter->Update(), itk::ExceptionObject);
}

TEST(ComputeDiffusionTermFilter, NoiseLevelIsTheMiddleOfTheValuesAtOrBelow095)
{
  // Rank n/2 (from 0) of the admitted values, checked against a sort, for any split of the work.
  auto                C = Noisy(17, 13, 11, 0.6f, 0.4f, 9);
  // Reference result: collect every voxel at or below the 0.95 bound, sort them, and take index
  // size/2; for 101 admitted values that is index 50.
  std::vector<double> admitted;
  for (std::size_t i = 0; i < C->GetPixelContainer()->Size(); ++i)
  {
    if (C->GetBufferPointer()[i] <= 0.95f)
    {
      admitted.push_back(C->GetBufferPointer()[i]);
    }
  }
  std::sort(admitted.begin(), admitted.end());
  // These guards keep the check meaningful: there are enough values for the rank to discriminate,
  // and at least one voxel lies above the bound, so the exclusion is exercised.
  ASSERT_GT(admitted.size(), 100u);
  ASSERT_LT(admitted.size(), C->GetPixelContainer()->Size());
  // 1, 7 and 32 work units split the volume differently, yet the level must equal the sorted
  // reference exactly for each.
  for (unsigned int units : { 1u, 7u, 32u })
  {
    auto term = Term::New();
    term->SetNumberOfWorkUnits(units);
    EXPECT_EQ(term->ComputeNoiseLevel(C), admitted[admitted.size() / 2]) << units << " work units";
  }

  // Nothing admitted: every voxel varies at least as much as the bound, which is then the level.
  auto rough = Filled(4, 4, 4, 1.5f);
  // The uniform 1.5 volume admits no voxel, and the expected level is exactly the 0.95 bound.
  EXPECT_EQ(Term::New()->ComputeNoiseLevel(rough), 0.95f);
}

TEST(ComputeDiffusionTermFilter, FindModeRefinesTheModeOfTheValues)
{
  // Values all in one bin of the first pass: the refinement closes in on them.
  const std::vector<double> same(500, 0.3137);
  auto                      term = Term::New();
  EXPECT_NEAR(term->FindMode(same.data(), same.size()), 0.3137, 1e-5);
  // A peaked distribution: the mode, within the spread of the sample's histogram noise.
  std::mt19937                     generator(5);
  std::normal_distribution<double> normal(0.42, 0.05);
  std::vector<double>              peaked(20000);
  for (auto & v : peaked)
  {
    v = normal(generator);
  }
  EXPECT_NEAR(term->FindMode(peaked.data(), peaked.size()), 0.42, 0.015);

  float in[10] = {}, out[10], kernel[11] = {};
  // An 11-tap kernel over a 10-bin histogram and a 4-tap kernel are both expected to be refused
  // with an exception.
  EXPECT_THROW(term->SmoothHistogram(in, out, 10, kernel, 11), itk::ExceptionObject);
  EXPECT_THROW(term->SmoothHistogram(in, out, 10, kernel, 4), itk::ExceptionObject);
}

TEST(DPAD1DThomasFilter, KeepsTheSumOfEveryLineAndNeverCutsOne)
{
  // No flux leaves a line: along every line the solution sums to the sum of u / 3.
  auto u = Noisy(7, 6, 29, 10.0f, 3.0f, 12);
  auto c = Noisy(7, 6, 29, 1.0f, 0.3f, 13);
  // Returning a Volume::Pointer keeps the output alive once the solver built inside the lambda is
  // released.
  auto run = [&](unsigned int units) {
    auto solver = itk::DPAD1DThomasFilter<Volume, Volume>::New();
    solver->SetInput(u);
    solver->SetDiffusionTerm(c);
    // Direction 2 solves along z, so each line is the 29 voxels sharing one (x, y).
    solver->SetDirection(2);
    solver->SetTimeStep(2.0f);
    solver->SetNumberOfWorkUnits(units);
    solver->Update();
    return Volume::Pointer(solver->GetOutput());
  };
  const auto w = run(1);
  for (long y = 0; y < 6; ++y)
  {
    for (long x = 0; x < 7; ++x)
    {
      double sumU = 0.0, sumW = 0.0;
      for (long z = 0; z < 29; ++z)
      {
        sumU += u->GetPixel({ { x, y, z } }) / 3.0;
        sumW += w->GetPixel({ { x, y, z } });
      }
      // A tolerance of 1e-4 of the line sum absorbs single-precision rounding in the solve.
      EXPECT_NEAR(sumW, sumU, 1e-4 * std::fabs(sumU));
    }
  }
  // The 1 and 8 work-unit results must match bit for bit, as they do when no line is divided
  // between work units.
  EXPECT_TRUE(BitIdentical<Volume>(w, run(8)));
}

TEST(DPADNDThomasFilter, IsTheSumOfTheThreeOneAxisSolves)
{
  // (w_0 + w_1) + w_2 in single precision, w_d the one-axis solves; on a volume of 9 slices (x and
  // y lines solved slice by slice) and of 5 (axis by axis).
  for (unsigned int slices : { 9u, 5u })
  {
    auto            u = Noisy(11, 10, slices, 10.0f, 3.0f, 19);
    auto            c = Noisy(11, 10, slices, 1.0f, 0.3f, 20);
    Volume::Pointer w[3];
    for (unsigned int d = 0; d < 3; ++d)
    {
      auto solver = itk::DPAD1DThomasFilter<Volume, Volume>::New();
      solver->SetInput(u);
      solver->SetDiffusionTerm(c);
      solver->SetDirection(d);
      solver->SetTimeStep(1.5f);
      solver->Update();
      w[d] = solver->GetOutput();
    }
    const auto sum = Step(true, u, c, 1.5f);
    for (std::size_t i = 0; i < u->GetPixelContainer()->Size(); ++i)
    {
      // Float addition is not associative, so the reference adds w_0 + w_1 first, then w_2.
      // ASSERT_EQ demands bit equality and stops at the first differing voxel.
      const float expected = (w[0]->GetBufferPointer()[i] + w[1]->GetBufferPointer()[i]) + w[2]->GetBufferPointer()[i];
      ASSERT_EQ(sum->GetBufferPointer()[i], expected) << slices << " slices, voxel " << i;
    }
  }
}

TEST(DPADSolvers, LeaveAFlatImageOrAZeroDiffusionTermUnchanged)
{
  // A flat image has no differences for any term to act on, and an all-zero term lets no flux
  // through, so both solvers must return their input within 1e-5.
  auto flat = Filled(8, 7, 6, 12.5f);
  auto term = Noisy(8, 7, 6, 1.0f, 0.5f, 14);
  auto u = Noisy(8, 7, 6, 10.0f, 2.0f, 15);
  auto none = Filled(8, 7, 6, 0.0f);
  for (bool aos : { true, false })
  {
    EXPECT_LT(MaxDifference<Volume>(Step(aos, flat, term, 0.2f), flat), 1e-5) << (aos ? "AOS" : "explicit");
    EXPECT_LT(MaxDifference<Volume>(Step(aos, u, none, 0.2f), u), 1e-5) << (aos ? "AOS" : "explicit");
  }
}

TEST(DPADSolvers, AgreeForASmallTimeStep)
{
  // The semi-implicit and the explicit step are the same to first order in the time step: two
  // independent solutions of one operator.
  auto         u = Noisy(10, 9, 8, 10.0f, 2.0f, 16);
  auto         c = Noisy(10, 9, 8, 1.0f, 0.3f, 17);
  // With tau = 1e-3 the two steps differ only at second order. The ASSERT makes sure the explicit
  // step moved some voxel by more than 1e-3, so the 2% bound compares real changes rather than
  // rounding.
  const float  tau = 1e-3f;
  auto         aos = Step(true, u, c, tau);
  auto         explicitStep = Step(false, u, c, tau);
  const double change = MaxDifference<Volume>(explicitStep, u);
  ASSERT_GT(change, 1e-3);
  EXPECT_LT(MaxDifference<Volume>(aos, explicitStep), 0.02 * change);
}

TEST(DPADFilter, ConstantVolumeStaysConstantThroughEveryIteration)
{
  auto volume = Filled(9, 8, 7, 30.0f);
  for (bool aos : { true, false })
  {
    auto filter = DPAD::New();
    filter->SetInput(volume);
    filter->SetIter(10);
    filter->SetTimeStep(0.05f);
    filter->SetUseAOS(aos);
    int iterations = 0;
    // The observer counts IterationEvents, so the test also requires exactly one event per
    // configured iteration, 10 here.
    filter->AddObserver(itk::IterationEvent(), [&](const itk::EventObject &) { ++iterations; });
    filter->Update();
    EXPECT_LT(MaxDifference<Volume>(filter->GetOutput(), volume), 1e-4) << (aos ? "AOS" : "explicit");
    EXPECT_EQ(iterations, 10);
  }
  auto zero = Filled(6, 6, 6, 0.0f);
  // An all-zero volume must come back exactly zero, with no rounding at all, after 3 AOS
  // iterations.
  EXPECT_EQ(MaxDifference<Volume>(RunDPAD(zero, 3, 0.05f, true), zero), 0.0);
}

TEST(DPADFilter, ZeroIterationsGiveACopyOfTheInput)
{
  auto       volume = Noisy(8, 7, 6, 10.0f, 3.0f, 18);
  // With zero iterations the output must equal the input bit for bit yet live in its own buffer,
  // so later edits to one never reach the other.
  const auto result = RunDPAD(volume, 0, 0.05f, true);
  EXPECT_TRUE(BitIdentical<Volume>(result, volume));
  EXPECT_NE(result->GetBufferPointer(), volume->GetBufferPointer());
}

TEST(DPADFilter, KeepsAStepEdgeSharperThanAGaussianOfEqualNoiseReduction)
{
  auto noisy = StepEdge(40, 24, 24, 40.0f, 80.0f);
  AddNoise(noisy.GetPointer(), 4.0f);
  for (bool aos : { true, false })
  {
    // The panel's defaults: 10 iterations of 0.05.
    const EdgeMeasures dpad = MeasureEdge(RunDPAD(noisy, 10, 0.05f, aos), 40.0f, 80.0f);
    // This guard shows the filter really removed noise: the residual in flat regions must be under
    // 1.6, 40% of the added sigma of 4, before contrast is compared.
    ASSERT_LT(dpad.flatNoise, 0.4 * 4.0) << (aos ? "AOS" : "explicit");
    // The Gaussian reference is measured at DPAD's own flat-region noise, so both contrasts
    // reflect equal noise reduction; DPAD must exceed it by more than 0.1.
    const double gaussian = GaussianContrastAtEqualNoise(noisy, 40.0f, 80.0f, dpad.flatNoise);
    EXPECT_GT(dpad.contrast, gaussian + 0.1)
      << (aos ? "AOS " : "explicit ") << dpad.contrast << ", Gaussian " << gaussian;
  }
}

TEST(DPADFilter, GivesTheSameBitsForOneAndEightWorkUnits)
{
  auto noisy = StepEdge(33, 21, 17, 40.0f, 80.0f);
  AddNoise(noisy.GetPointer(), 4.0f);
  for (bool aos : { true, false })
  {
    // The explicit step at a step it runs stably (at 0.5 it is refused as unstable).
    const float timeStep = aos ? 0.5f : 0.02f;
    // Each run executes three iterations with the default thread count set to 1 or 8 through
    // WithDefaultThreads.
    auto        run = [&](unsigned int threads) {
      return WithDefaultThreads(threads, [&] { return RunDPAD(noisy, 3, timeStep, aos); });
    };
    EXPECT_TRUE(BitIdentical<Volume>(run(1), run(8))) << (aos ? "AOS" : "explicit");
  }
}
