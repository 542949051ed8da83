#include "DTIPhantom.h"

#include "../testing/RandomRotation.h"
#include "../testing/ProgramScratch.h"

#include "dti/itkComputeDTIScalars.h"
#include "dti/itkDTIEstimateTensorFilter.h"
#include "formats/itkNrrdToDWIReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <random>
#include <string>
#include <vector>

namespace
{
using itk::DTITensorImageType;
using itk::DWImageType;
using Estimator = itk::DTIEstimateTensorFilter<DWImageType, DTITensorImageType>;
using Scalars = itk::ComputeDTIScalars<DTITensorImageType, itk::DTIFloatImageType>;

// Known eigenvalues (mm^2/s) and a rotation per voxel.
struct Truth
{
  double l[3];
  double R[3][3];
  double S0;
};

Truth
RandomTruth(std::mt19937 & rng)
{
  std::uniform_real_distribution<double> u(0.1e-3, 2.5e-3);
  std::normal_distribution<double>       n(0.0, 1.0);
  Truth                                  t;
  t.l[0] = u(rng);
  t.l[1] = u(rng);
  t.l[2] = u(rng);
  std::sort(t.l, t.l + 3, [](double a, double b) { return a > b; });
  kelvixtest::RandomRotation(rng, n, t.R);
  t.S0 = 500.0 + 1000.0 * std::uniform_real_distribution<double>(0, 1)(rng);
  return t;
}

phantom::Voxel
ToVoxel(const Truth & t)
{
  double D[3][3] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        D[r][c] += t.R[r][k] * t.l[k] * t.R[c][k];
  return phantom::Voxel{ { D[0][0], D[0][1], D[0][2], D[1][1], D[1][2], D[2][2] }, t.S0 };
}

Estimator::Pointer
Fit(DWImageType * set, unsigned int iterations, unsigned int threads = 0, bool mask = false)
{
  auto filter = Estimator::New();
  if (threads)
  {
    filter->SetNumberOfWorkUnits(threads);
    filter->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  }
  filter->SetInput(set);
  filter->SetIterations(iterations);
  filter->Configure();
  filter->SetComputeT2(true);
  if (mask)
  {
    filter->ComputeMask();
  }
  filter->Update();
  return filter;
}

std::string
MessageOf(const std::function<void()> & f)
{
  try
  {
    f();
  }
  catch (const itk::ExceptionObject & e)
  {
    return e.GetDescription();
  }
  return "no exception";
}
} // namespace

TEST(DTIEstimateTensorFilter, NoiseFreeSetGivesTheTensorsTimesHundredAndTheirMeasures)
{
  std::mt19937       rng(17);
  const unsigned int size[3] = { 6, 5, 4 };
  std::vector<Truth> truth(6 * 5 * 4);
  for (auto & t : truth)
    t = RandomTruth(rng);
  truth[0].l[0] = truth[0].l[1] = truth[0].l[2] = 0.8e-3; // isotropic
  auto set = phantom::MakeSet(size, phantom::Directions(30), 2, 1000.0, [&](unsigned x, unsigned y, unsigned z) {
    return ToVoxel(truth[x + 6 * (y + 5 * z)]);
  });
  auto filter = Fit(set, 0);
  const auto *  tensors = filter->GetOutput()->GetBufferPointer();
  const float * t2 = filter->GetT2()->GetBufferPointer();
  EXPECT_EQ(filter->GetOutput()->GetSpacing(), set->GetSpacing());

  std::vector<Scalars::Pointer> maps(15);
  for (unsigned int code = 0; code < 15; ++code)
  {
    maps[code] = Scalars::New();
    maps[code]->SetInput(filter->GetOutput());
    maps[code]->SetScalarMeasure(code);
    maps[code]->Update();
  }
  for (std::size_t i = 0; i < truth.size(); ++i)
  {
    const phantom::Voxel v = ToVoxel(truth[i]);
    const double         scale = std::max(std::fabs(truth[i].l[0]), std::fabs(truth[i].l[2]));
    for (unsigned int c = 0; c < 6; ++c)
    {
      // The output is 100 times the diffusion tensor in mm^2/s (10/B with rows scaled by 0.1).
      ASSERT_NEAR(tensors[i][c], 100.0 * v.D[c], 100.0 * 1e-5 * scale) << "voxel " << i << " component " << c;
    }
    ASSERT_NEAR(t2[i], truth[i].S0, 1e-4 * truth[i].S0);

    const double * l = truth[i].l;
    const double   mean = (l[0] + l[1] + l[2]) / 3;
    const double   fa =
      std::sqrt(1.5 * ((l[0] - mean) * (l[0] - mean) + (l[1] - mean) * (l[1] - mean) + (l[2] - mean) * (l[2] - mean)) /
                (l[0] * l[0] + l[1] * l[1] + l[2] * l[2]));
    const double expected[15] = { fa,
                                  0.0, // RA: checked below from its own definition
                                  100 * l[0],   100 * l[1],   100 * l[2],           100 * mean,
                                  100 * v.D[0], 100 * v.D[1], 100 * v.D[2],         100 * v.D[3],
                                  100 * v.D[4], 100 * v.D[5], (l[0] - l[1]) / l[0], (l[1] - l[2]) / l[0],
                                  l[2] / l[0] };
    for (unsigned int code = 0; code < 15; ++code)
    {
      if (code == 1)
      {
        continue; // RA checked below from its own definition
      }
      const double tolerance = code >= 2 && code <= 11 ? 100 * 2e-5 * scale : 2e-4;
      ASSERT_NEAR(maps[code]->GetOutput()->GetBufferPointer()[i], expected[code], tolerance)
        << "voxel " << i << " measure " << code;
    }
    // RA = sqrt(3 |D|^2 - tr^2) / tr = sqrt(sum (l - mean)^2 * 3) / (3 mean).
    const double ra =
      std::sqrt(3.0 * ((l[0] - mean) * (l[0] - mean) + (l[1] - mean) * (l[1] - mean) + (l[2] - mean) * (l[2] - mean))) /
      (3.0 * mean);
    ASSERT_NEAR(maps[1]->GetOutput()->GetBufferPointer()[i], i == 0 ? 0.0 : ra, 2e-4) << "voxel " << i;
  }
  EXPECT_NEAR(maps[0]->GetOutput()->GetBufferPointer()[0], 0.0, 1e-4); // isotropic voxel

  // Without noise the weighted passes change nothing: the fit is already exact.
  auto weighted = Fit(set, 2);
  for (std::size_t i = 0; i < truth.size(); ++i)
  {
    const double scale = 100.0 * std::max(std::fabs(truth[i].l[0]), std::fabs(truth[i].l[2]));
    for (unsigned int c = 0; c < 6; ++c)
    {
      ASSERT_NEAR(weighted->GetOutput()->GetBufferPointer()[i][c], tensors[i][c], 1e-5 * scale);
    }
  }
}

TEST(DTIEstimateTensorFilter, ValuesOfOneOrBelowEnterAsZeroLogarithms)
{
  const unsigned int size[3] = { 2, 2, 2 };
  auto               set = phantom::MakeSet(size, phantom::Directions(6), 1, 1000.0, [](unsigned, unsigned, unsigned) {
    return phantom::Voxel{ { 1e-3, 0, 0, 1e-3, 0, 1e-3 }, 0.5 };
  });
  auto               filter = Fit(set, 1);
  for (unsigned int i = 0; i < 8; ++i)
  {
    for (unsigned int c = 0; c < 6; ++c)
      EXPECT_EQ(filter->GetOutput()->GetBufferPointer()[i][c], 0.0f);
    EXPECT_EQ(filter->GetT2()->GetBufferPointer()[i], 1.0f);
  }
}

TEST(DTIEstimateTensorFilter, RefusesBadSetsWithClearMessages)
{
  const unsigned int size[3] = { 3, 3, 3 };
  auto voxel = [](unsigned, unsigned, unsigned) { return phantom::Voxel{ { 1e-3, 0, 0, 1e-3, 0, 1e-3 }, 800 }; };

  // Exactly 6 directions are enough; 5 are not.
  EXPECT_NO_THROW(Fit(phantom::MakeSet(size, phantom::Directions(6), 1, 1000, voxel), 0));
  const std::string five = MessageOf([&] { Fit(phantom::MakeSet(size, phantom::Directions(5), 1, 1000, voxel), 0); });
  EXPECT_NE(five.find("Not enough gradient directions to perform LS-fitting!!!"), std::string::npos) << five;
  EXPECT_NE(five.find("itk::ERROR: DTIEstimateTensorFilter("), std::string::npos) << five;

  auto negative = phantom::MakeSet(size, phantom::Directions(6), 1, 1000, voxel);
  negative->SetB_Value(-1);
  EXPECT_NE(MessageOf([&] { Fit(negative, 0); }).find("Please, set the b parameter before!"), std::string::npos);

  auto zero = phantom::MakeSet(size, phantom::Directions(6), 1, 1000, voxel);
  zero->SetB_Value(0);
  EXPECT_NE(MessageOf([&] { Fit(zero, 0); }).find("b-value must be positive"), std::string::npos);

  // Directions that cannot determine a tensor: the refusal says what is wrong with them.
  auto g = [](double x, double y, double z) {
    phantom::Gradient v;
    v[0] = x, v[1] = y, v[2] = z;
    return v;
  };
  std::vector<phantom::Gradient> cone, plane, tilted;
  for (int k = 0; k < 6; ++k)
  {
    const double a = k * M_PI / 3.0 + 0.2;
    cone.push_back(g(std::cos(a), std::sin(a), 1.0)); // 45 degrees from z
    plane.push_back(g(std::cos(a / 2), std::sin(a / 2), 0.0));
  }
  for (int k = 0; k < 12; ++k)
  {
    // Twelve directions around z = 0, every other one tilted 0.02 up, the others 0.02 down: the
    // plane they lie nearest to is z = 0, none more than asin(0.02 / |(1, 0.02)|) = 1.14576 degrees off.
    const double a = k * M_PI / 6.0;
    tilted.push_back(g(std::cos(a), std::sin(a), k % 2 ? 0.02 : -0.02));
  }
  const struct
  {
    const char *                   name;
    std::vector<phantom::Gradient> directions;
    const char *                   text;
    std::vector<double>            bValues = {}; // one per direction; none: 1000 for each
    std::vector<const char *>      notSaid = {};
  } degenerate[] = {
    { "one direction and its opposite",
      { g(1, 2, 2), g(1, 2, 2), g(-1, -2, -2), g(1, 2, 2), g(2, 4, 4), g(1, 2, 2) },
      "the 6 gradient directions span only 1 dimension (they lie on one line), with 1 distinct direction up to sign" },
    { "six directions in one plane",
      plane,
      "the 6 gradient directions span only 2 dimensions (they lie in one plane), with 6 distinct directions up to "
      "sign" },
    { "the three axes twice",
      { g(1, 0, 0), g(0, 1, 0), g(0, 0, 1), g(-1, 0, 0), g(0, 1, 0), g(0, 0, 2) },
      "the 6 gradient directions hold only 3 distinct directions up to sign, spanning three dimensions" },
    { "six directions on one cone",
      cone,
      "(6 distinct up to sign, spanning three dimensions) do not determine the six components of a tensor: they lie "
      "on or near one cone around an axis",
      {},
      { "b-value", "plane:" } },
    { "twelve directions tilted 0.02 out of one plane",
      tilted,
      "the 12 gradient directions lie nearly in one plane: none is more than 1.14576 degrees out of the plane",
      {},
      { "b-value", "cone" } },
    // Two of six well-spread directions weighed by a b-value of 0.01 beside 1000: four remain.
    { "b-values that weigh two directions to nothing",
      phantom::Directions(6),
      "(6 distinct up to sign, spanning three dimensions) would determine a tensor if their channels weighed alike, "
      "but the channels' b-values, from 0.01 to 1000, weigh some directions almost to nothing",
      { 1000, 1000, 1000, 1000, 0.01, 0.01 },
      { "cone", "plane" } },
  };
  for (const auto & c : degenerate)
  {
    SCOPED_TRACE(c.name);
    const std::vector<double> b = c.bValues.empty() ? std::vector<double>(c.directions.size(), 1000) : c.bValues;
    const std::string         text = MessageOf([&] { Fit(phantom::MakeSet(size, c.directions, 1, b, voxel), 0); });
    EXPECT_NE(text.find("Matrix is too close to singular!!! The fit cannot be made: "), std::string::npos) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    for (const char * wrong : c.notSaid)
    {
      EXPECT_EQ(text.find(wrong), std::string::npos) << "blames \"" << wrong << "\": " << text;
    }
  }

  // A direction that is not a number, in a set built in code: refused naming its channel.
  auto damaged = phantom::MakeSet(size, phantom::Directions(7), 1, 1000, voxel);
  damaged->GetDiffusionDirections()[3][1] = std::numeric_limits<double>::quiet_NaN();
  const std::string nan = MessageOf([&] { Fit(damaged, 0); });
  EXPECT_NE(nan.find("The gradient direction of diffusion-weighted channel 4 is ("), std::string::npos) << nan;
  EXPECT_NE(nan.find("which is not a finite number"), std::string::npos) << nan;

  // No baseline.
  EXPECT_NE(
    MessageOf([&] { Fit(phantom::MakeSet(size, phantom::Directions(7), 0, 1000, voxel), 0); }).find("no baseline"),
    std::string::npos);

  // Bookkeeping that names channels the set does not have.
  auto broken = phantom::MakeSet(size, phantom::Directions(6), 1, 1000, voxel);
  broken->GetDWIndexes()[5] = 40;
  EXPECT_NE(MessageOf([&] { Fit(broken, 0); }).find("channel 40"), std::string::npos);
  auto short_ = phantom::MakeSet(size, phantom::Directions(6), 1, 1000, voxel);
  short_->GetDiffusionDirections().pop_back();
  EXPECT_NE(MessageOf([&] { Fit(short_, 0); }).find("inconsistent"), std::string::npos);
}

TEST(DTIEstimateTensorFilter, InverseOfSymmetricMatricesAndSingularLastPivot)
{
  auto                             filter = Estimator::New();
  std::mt19937                     rng(3);
  std::normal_distribution<double> n(0, 1);
  double                           A[9][7], M[7][7], R[7][7];
  for (auto & row : A)
    for (double & v : row)
      v = n(rng);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
    {
      M[i][j] = 0;
      for (int k = 0; k < 9; ++k)
        M[i][j] += A[k][i] * A[k][j];
    }
  ASSERT_TRUE(filter->ComputeInverseMatrix(M, R));
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
    {
      double p = 0;
      for (int k = 0; k < 7; ++k)
        p += M[i][k] * R[k][j];
      EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-9);
    }
  // A zero first pivot is repaired by adding a later row.
  double P[7][7] = {};
  for (int i = 0; i < 7; ++i)
    P[i][i] = 2.0;
  P[0][0] = 0;
  P[0][1] = P[1][0] = 1;
  ASSERT_TRUE(filter->ComputeInverseMatrix(P, R));
  EXPECT_NEAR(R[0][0], -2.0, 1e-12);
  EXPECT_NEAR(R[0][1], 1.0, 1e-12);
  // Only the seventh pivot vanishes: singular, not a matrix of NaNs.
  for (int i = 0; i < 7; ++i)
  {
    M[6][i] = M[i][6] = 0;
  }
  EXPECT_FALSE(filter->ComputeInverseMatrix(M, R));
}

TEST(DTIEstimateTensorFilter, MaskSkipsBackgroundAndHonoursAThresholdSetBeforehand)
{
  const unsigned int size[3] = { 12, 8, 6 };
  // Baseline signal rises along x: 0 on the left, up to 1100 on the right.
  auto set = phantom::MakeSet(size, phantom::Directions(12), 1, 1000, [](unsigned x, unsigned, unsigned) {
    return phantom::Voxel{ { 1e-3, 0, 0, 0.7e-3, 0, 0.5e-3 }, x < 4 ? 0.0 : 100.0 * x };
  });
  auto automatic = Fit(set, 0, 0, true);
  ASSERT_NE(automatic->GetMask(), nullptr);
  const double otsu = automatic->GetThreshold();
  EXPECT_GT(otsu, 2.0);
  const auto * mask = automatic->GetMask()->GetBufferPointer();
  for (unsigned int i = 0; i < 12 * 8 * 6; ++i)
  {
    const bool inside = mask[i] != 0;
    EXPECT_EQ(automatic->GetT2()->GetBufferPointer()[i] != 0.0f, inside) << i;
    if (!inside)
    {
      for (unsigned int c = 0; c < 6; ++c)
        ASSERT_EQ(automatic->GetOutput()->GetBufferPointer()[i][c], 0.0f);
    }
  }
  EXPECT_EQ(mask[0], 0);
  EXPECT_EQ(mask[11 + 12 * (4 + 8 * 3)], 1);

  // A threshold above 1 set beforehand wins: 5 keeps nearly everything with signal.
  auto user = Estimator::New();
  user->SetInput(set);
  user->Configure();
  user->SetThreshold(5.0);
  user->ComputeMask();
  EXPECT_EQ(user->GetThreshold(), 5.0);
  unsigned int userCount = 0, autoCount = 0;
  for (unsigned int i = 0; i < 12 * 8 * 6; ++i)
  {
    userCount += user->GetMask()->GetBufferPointer()[i];
    autoCount += mask[i];
  }
  EXPECT_GT(userCount, autoCount);

  // The automatic threshold of one volume is not taken for a user's choice on the next.
  auto other = phantom::MakeSet(size, phantom::Directions(12), 1, 1000, [](unsigned x, unsigned, unsigned) {
    return phantom::Voxel{ { 1e-3, 0, 0, 0.7e-3, 0, 0.5e-3 }, x < 4 ? 0.0 : 5000.0 };
  });
  automatic->SetInput(other);
  automatic->Configure();
  automatic->ComputeMask();
  EXPECT_NE(automatic->GetThreshold(), otsu);

  // A mask of another volume is never applied.
  const unsigned int small[3] = { 5, 5, 5 };
  automatic->SetInput(phantom::MakeSet(small, phantom::Directions(12), 1, 1000, [](unsigned, unsigned, unsigned) {
    return phantom::Voxel{ { 1e-3, 0, 0, 1e-3, 0, 1e-3 }, 900 };
  }));
  automatic->Configure();
  EXPECT_NE(MessageOf([&] { automatic->Update(); }).find("mask"), std::string::npos);
}

namespace
{
// A fibre bundle of FA 0.80 along x, SNR 20 at b = 1000 with 64 directions.
DWImageType::Pointer
NoisyBundle(unsigned int seed)
{
  const unsigned int size[3] = { 16, 16, 8 };
  double             D[6];
  const double       axis[3] = { 1, 0.3, 0.1 };
  phantom::Cylinder(1.7e-3, 0.3e-3, axis, D);
  return phantom::MakeSet(
    size,
    phantom::Directions(64),
    1,
    1000.0,
    [D](unsigned, unsigned, unsigned) {
      return phantom::Voxel{ { D[0], D[1], D[2], D[3], D[4], D[5] }, 1000.0 };
    },
    50.0,
    seed);
}

// Root-mean-square error of the tensors (in mm^2/s) and standard deviation of FA.
void
Errors(const DTITensorImageType * tensors, double & rmse, double & faSpread)
{
  double       D[6];
  const double axis[3] = { 1, 0.3, 0.1 };
  phantom::Cylinder(1.7e-3, 0.3e-3, axis, D);
  const std::size_t n = tensors->GetLargestPossibleRegion().GetNumberOfPixels();
  const auto *      t = tensors->GetBufferPointer();
  double            se = 0, fa = 0, fa2 = 0;
  for (std::size_t i = 0; i < n; ++i)
  {
    for (unsigned int c = 0; c < 6; ++c)
    {
      const double e = t[i][c] / 100.0 - D[c];
      se += (c == 1 || c == 2 || c == 4 ? 2 : 1) * e * e;
    }
    const double f = t[i].GetFractionalAnisotropy();
    fa += f;
    fa2 += f * f;
  }
  rmse = std::sqrt(se / n);
  faSpread = std::sqrt(fa2 / n - (fa / n) * (fa / n));
}
} // namespace

TEST(DTIEstimateTensorFilter, WeightedPassLowersTheErrorOnANoisyPhantom)
{
  double plainRmse = 0, weightedRmse = 0, plainSpread = 0, weightedSpread = 0;
  for (unsigned int seed : { 1u, 2u })
  {
    auto   set = NoisyBundle(seed);
    double r0, s0, r1, s1;
    Errors(Fit(set, 0)->GetOutput(), r0, s0);
    Errors(Fit(set, 1)->GetOutput(), r1, s1);
    plainRmse += r0;
    plainSpread += s0;
    weightedRmse += r1;
    weightedSpread += s1;
  }
  RecordProperty("plain_rmse", std::to_string(plainRmse / 2));
  RecordProperty("weighted_rmse", std::to_string(weightedRmse / 2));
  std::cout << "tensor RMSE plain " << plainRmse / 2 << " weighted " << weightedRmse / 2 << "; FA spread plain "
            << plainSpread / 2 << " weighted " << weightedSpread / 2 << std::endl;
  EXPECT_LT(weightedRmse, 0.97 * plainRmse);
  EXPECT_LT(weightedSpread, plainSpread);
}

TEST(DTIEstimateTensorFilter, OutputIsIdenticalForOneTwoAndEightThreads)
{
  auto    set = NoisyBundle(9);
  float * p = set->GetBufferPointer();
  for (unsigned int i = 0; i < 16 * 16; ++i) // an empty slice for the mask
    for (unsigned int c = 0; c < 65; ++c)
      p[i * 65 + c] = 0.0f;
  for (unsigned int iterations : { 0u, 2u })
  {
    std::vector<std::vector<float>> runs;
    for (unsigned int threads : { 1u, 2u, 8u })
    {
      auto               filter = Fit(set, iterations, threads, true);
      const float *      t = filter->GetOutput()->GetBufferPointer()->GetDataPointer();
      std::vector<float> values(t, t + 6 * 16 * 16 * 8);
      const float *      t2 = filter->GetT2()->GetBufferPointer();
      values.insert(values.end(), t2, t2 + 16 * 16 * 8);
      runs.push_back(values);
    }
    EXPECT_EQ(runs[0], runs[1]) << iterations << " iterations";
    EXPECT_EQ(runs[0], runs[2]) << iterations << " iterations";
  }
}

// A filter configured (and run) on one set and then given another runs with the new set's gradients,
// b-values, channel counts and size: its tensors are those of a filter made for the new set.
TEST(DTIEstimateTensorFilter, ASecondSetIsFittedWithItsOwnGradientsNotThoseConfiguredBefore)
{
  std::mt19937       rng(11);
  std::vector<Truth> truth(5 * 4 * 3);
  for (auto & t : truth)
    t = RandomTruth(rng);
  const auto voxel = [&](unsigned x, unsigned y, unsigned z) { return ToVoxel(truth[x + 5 * (y + 4 * z)]); };
  std::vector<phantom::Gradient> turned = phantom::Directions(12);
  for (auto & g : turned) // the same count of directions, a quarter turn about z
  {
    const double x = g[0];
    g[0] = -g[1];
    g[1] = x;
  }
  const unsigned int size[3] = { 5, 4, 3 };
  const unsigned int smaller[3] = { 3, 2, 2 };
  const struct
  {
    const char *         name;
    DWImageType::Pointer second;
  } cases[] = {
    { "other directions and b-value", phantom::MakeSet(size, turned, 1, 700, voxel) },
    { "more directions and baselines", phantom::MakeSet(size, phantom::Directions(30), 3, 1000, voxel) },
    { "a smaller volume", phantom::MakeSet(smaller, phantom::Directions(20), 2, 1200, voxel) },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    auto filter = Fit(phantom::MakeSet(size, phantom::Directions(12), 1, 1000, voxel), 1);
    filter->SetInput(c.second);
    filter->Update();
    auto              fresh = Fit(c.second, 1);
    const std::size_t n = c.second->GetLargestPossibleRegion().GetNumberOfPixels();
    ASSERT_EQ(filter->GetOutput()->GetLargestPossibleRegion(), c.second->GetLargestPossibleRegion());
    const float * reused = filter->GetOutput()->GetBufferPointer()->GetDataPointer();
    const float * made = fresh->GetOutput()->GetBufferPointer()->GetDataPointer();
    EXPECT_TRUE(std::equal(made, made + 6 * n, reused));
    EXPECT_TRUE(std::equal(
      fresh->GetT2()->GetBufferPointer(), fresh->GetT2()->GetBufferPointer() + n, filter->GetT2()->GetBufferPointer()));
    // And the fresh fit is the truth (noise-free set): the comparison above is with right tensors.
    const phantom::Voxel first = voxel(0, 0, 0);
    for (unsigned int i = 0; i < 6; ++i)
      EXPECT_NEAR(made[i] / 100.0, first.D[i], 1e-6);
  }
}

// A real set's b-values spread from 987 to 1003: each channel is fitted with its own, so a noise-free set
// gives its tensors exactly (one b for all would be up to 1.6 % off).
TEST(DTIEstimateTensorFilter, EachChannelIsFittedWithItsOwnBValue)
{
  std::mt19937       rng(5);
  const unsigned int size[3] = { 4, 3, 2 };
  std::vector<Truth> truth(24);
  for (auto & t : truth)
    t = RandomTruth(rng);
  std::vector<double> b;
  for (unsigned int k = 0; k < 20; ++k)
    b.push_back(987.0 + 16.0 * ((k * 7) % 20) / 19.0);
  auto set = phantom::MakeSet(size, phantom::Directions(20), 1, b, [&](unsigned x, unsigned y, unsigned z) {
    return ToVoxel(truth[x + 4 * (y + 3 * z)]);
  });
  auto filter = Fit(set, 0);
  for (std::size_t i = 0; i < truth.size(); ++i)
  {
    const phantom::Voxel v = ToVoxel(truth[i]);
    for (unsigned int c = 0; c < 6; ++c)
    {
      // In units of the set's b-value (the first channel's).
      ASSERT_NEAR(filter->GetOutput()->GetBufferPointer()[i][c],
                  100.0 * v.D[c] * b[0] / set->GetB_Value(),
                  100.0 * 1e-5 * truth[i].l[0])
        << "voxel " << i << " component " << c;
    }
  }
  // A weighted channel without a positive b-value cannot be fitted.
  auto broken = phantom::MakeSet(
    size, phantom::Directions(20), 1, b, [&](unsigned, unsigned, unsigned) { return ToVoxel(truth[0]); });
  DWImageType::BValuesType bValues = broken->GetBValues();
  bValues[4] = 0.0;
  broken->SetBValues(bValues);
  EXPECT_NE(MessageOf([&] { Fit(broken, 0); }).find("The b-value of diffusion-weighted channel 4 is 0"),
            std::string::npos);
}

// A voxel with a NaN or infinite channel gets the zero tensor and T2 0 and stays out of the mask; the
// automatic threshold stays a number and the rest of the volume is fitted as usual.
TEST(DTIEstimateTensorFilter, NonFiniteVoxelsGetZeroTensorsAndLeaveTheRestAlone)
{
  const unsigned int   size[3] = { 12, 8, 6 };
  const phantom::Voxel tissue{ { 1e-3, 0.2e-3, 0, 0.7e-3, 0, 0.5e-3 }, 0 };
  auto                 make = [&] {
    return phantom::MakeSet(size, phantom::Directions(12), 1, 1000, [&](unsigned x, unsigned, unsigned) {
      phantom::Voxel v = tissue;
      v.S0 = x < 4 ? 0.0 : 100.0 * x;
      return v;
    });
  };
  auto               clean = make();
  auto               dirty = make();
  const unsigned int n = 13;
  const std::size_t  nanVoxel = 9 + 12 * (3 + 8 * 2), infVoxel = 6 + 12 * (5 + 8 * 4);
  dirty->GetBufferPointer()[nanVoxel * n + 5] = std::nanf("");
  dirty->GetBufferPointer()[infVoxel * n + 0] = std::numeric_limits<float>::infinity();

  auto reference = Fit(clean, 1, 0, true);
  auto filter = Fit(dirty, 1, 0, true);
  EXPECT_TRUE(std::isfinite(filter->GetThreshold()));
  unsigned int masked = 0, referenceMasked = 0;
  for (std::size_t i = 0; i < 12 * 8 * 6; ++i)
  {
    const bool   bad = i == nanVoxel || i == infVoxel;
    const auto & t = filter->GetOutput()->GetBufferPointer()[i];
    referenceMasked += reference->GetMask()->GetBufferPointer()[i];
    if (bad)
    {
      EXPECT_EQ(filter->GetMask()->GetBufferPointer()[i], 0) << i;
      EXPECT_EQ(filter->GetT2()->GetBufferPointer()[i], 0.0f) << i;
      for (unsigned int c = 0; c < 6; ++c)
        EXPECT_EQ(t[c], 0.0f) << i;
    }
    else if (filter->GetMask()->GetBufferPointer()[i])
    {
      ++masked;
      for (unsigned int c = 0; c < 6; ++c)
        ASSERT_NEAR(t[c], 100.0 * tissue.D[c], 1e-4) << "voxel " << i << " component " << c;
    }
  }
  // The mask still holds the tissue (an infinite mean would have emptied it).
  EXPECT_GT(masked, 0.8 * referenceMasked);
}

namespace
{
using Mat = std::array<std::array<double, 3>, 3>; // rows

Mat
Turn(const double axisIn[3], double angle)
{
  const double n = std::sqrt(axisIn[0] * axisIn[0] + axisIn[1] * axisIn[1] + axisIn[2] * axisIn[2]);
  const double k[3] = { axisIn[0] / n, axisIn[1] / n, axisIn[2] / n };
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return { { { t * k[0] * k[0] + c, t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1] },
             { t * k[0] * k[1] + s * k[2], t * k[1] * k[1] + c, t * k[1] * k[2] - s * k[0] },
             { t * k[0] * k[2] - s * k[1], t * k[1] * k[2] + s * k[0], t * k[2] * k[2] + c } } };
}

// A noise-free DWI NRRD of 3 x 3 x 2 voxels in a left-posterior-superior header (the toolkit's world):
// voxel axes along the columns of `axes` (spacing 2), measurement frame `frame`, one baseline and the
// world gradients `world` written in that frame. Every voxel holds the world tensor D.
std::string
WriteNrrd(const std::string &                    name,
          const Mat &                            axes,
          const Mat &                            frame,
          const std::vector<phantom::Gradient> & world,
          const double                           D[6])
{
  const std::string  path = (kelvixtest::ProgramScratch() / (name + ".nrrd")).string();
  std::ostringstream h;
  h.precision(17);
  h << "NRRD0005\ntype: float\ndimension: 4\nspace: left-posterior-superior\nsizes: 3 3 2 " << world.size() + 1
    << "\nspace directions:";
  for (unsigned int i = 0; i < 3; ++i)
    h << " (" << 2 * axes[0][i] << "," << 2 * axes[1][i] << "," << 2 * axes[2][i] << ")";
  h << " none\nkinds: space space space list\nendian: little\nencoding: raw\nspace origin: (10,-20,30)\n"
    << "measurement frame:";
  for (unsigned int i = 0; i < 3; ++i)
    h << " (" << frame[0][i] << "," << frame[1][i] << "," << frame[2][i] << ")";
  h << "\nmodality:=DWMRI\nDWMRI_b-value:=1000\nDWMRI_gradient_0000:= 0 0 0\n";
  std::vector<float> data(18, 700.0f);
  for (std::size_t k = 0; k < world.size(); ++k)
  {
    // The gradient in the frame: frame^T world (the frame is a rotation).
    double g[3];
    for (unsigned int i = 0; i < 3; ++i)
      g[i] = frame[0][i] * world[k][0] + frame[1][i] * world[k][1] + frame[2][i] * world[k][2];
    char key[32];
    std::snprintf(key, sizeof(key), "DWMRI_gradient_%04u:=", static_cast<unsigned int>(k + 1));
    h << key << " " << g[0] << " " << g[1] << " " << g[2] << "\n";
    const phantom::Voxel voxel{ { D[0], D[1], D[2], D[3], D[4], D[5] }, 700.0 };
    data.insert(data.end(), 18, static_cast<float>(phantom::Signal(voxel, world[k], 1000.0)));
  }
  h << "\n";
  std::ofstream     os(path, std::ios::binary);
  const std::string text = h.str();
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  os.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(float)));
  return path;
}

// The principal direction of the first voxel's fitted tensor, taken from the set's index frame into the
// world by its direction matrix.
std::array<double, 3>
WorldPrincipalDirection(const std::string & path)
{
  auto reader = itk::NrrdToDWIReader<DWImageType>::New();
  reader->SetFileName(path);
  reader->Update();
  auto                                          filter = Fit(reader->GetOutput(), 0);
  itk::DTITensor<float>::EigenValuesArrayType   values;
  itk::DTITensor<float>::EigenVectorsMatrixType vectors;
  filter->GetOutput()->GetBufferPointer()[0].ComputeEigenSystem(values, vectors);
  const auto &          d = reader->GetOutput()->GetDirection();
  std::array<double, 3> e{};
  for (unsigned int r = 0; r < 3; ++r)
    for (unsigned int c = 0; c < 3; ++c)
      e[r] += d[r][c] * vectors[c][0];
  std::remove(path.c_str());
  return e;
}
} // namespace

// The same acquisition written with its scanner's measurement frame and with the identity frame fits to
// the same principal direction in the world, the one the tissue has.
TEST(DTIEstimateTensorFilter, PrincipalDirectionInTheWorldDoesNotDependOnTheMeasurementFrame)
{
  const double axis[3] = { 0.3, -0.5, 1 }, slab[3] = { 1, 0.2, -0.4 };
  const Mat    axes = Turn(slab, 0.7);    // an oblique slab
  const Mat    scanner = Turn(axis, 1.9); // the frame the gradients were given in
  const Mat    identity = { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
  const double fibre[3] = { 0.8, 0.1, -0.59 }; // in the world
  double       D[6];
  phantom::Cylinder(1.7e-3, 0.3e-3, fibre, D);
  const auto world = phantom::Directions(15);

  const auto   withFrame = WorldPrincipalDirection(WriteNrrd("frame", axes, scanner, world, D));
  const auto   withoutFrame = WorldPrincipalDirection(WriteNrrd("identity", axes, identity, world, D));
  const double n = std::sqrt(fibre[0] * fibre[0] + fibre[1] * fibre[1] + fibre[2] * fibre[2]);
  double       agree = 0, truth = 0;
  for (unsigned int i = 0; i < 3; ++i)
  {
    agree += withFrame[i] * withoutFrame[i];
    truth += withFrame[i] * fibre[i] / n;
  }
  EXPECT_NEAR(std::fabs(agree), 1.0, 1e-6);
  EXPECT_NEAR(std::fabs(truth), 1.0, 1e-6);
}
