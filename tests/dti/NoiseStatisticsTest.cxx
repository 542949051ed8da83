/*
 * Tests the noise statistics chain. OtsuStatistics averages chosen channels at each voxel or over
 * a box and keeps the extremes of the means that reach 2. OtsuThreshold splits a histogram of
 * values between Min and Max. ComputeRestrictedHistogram counts a half-open range and reports the
 * centre of its fullest bin. The last test chains all three: the means and extremes feed the
 * threshold, and the threshold bounds the histogram. Ramp and FloatImage build small inputs whose
 * expected values can be worked out by hand.
 */
#include "DTIPhantom.h"

#include "../testing/TestSupport.h"

#include "dti/itkComputeRestrictedHistogram.h"
#include "dti/itkOtsuStatistics.h"
#include "dti/itkOtsuThreshold.h"

#include "itkImageRegionIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using itk::DTIFloatImageType;
using itk::DWImageType;
using Statistics = itk::OtsuStatistics<DWImageType, DTIFloatImageType>;
using Threshold = itk::OtsuThreshold<DTIFloatImageType, DTIFloatImageType>;
using Histogram = itk::ComputeRestrictedHistogram<DTIFloatImageType, DTIFloatImageType>;

// A 5x4x3 set of two channels: channel 0 = x + 10 y + 100 z, channel 1 = 2 (constant).
DWImageType::Pointer
Ramp()
{
  const unsigned int size[3] = { 5, 4, 3 };
  // One gradient and one baseline give two channels; the phantom values are replaced below.
  auto               set = phantom::MakeSet(size, { phantom::Gradient() }, 1, 1000, [](unsigned, unsigned, unsigned) {
    return phantom::Voxel{ { 0, 0, 0, 0, 0, 0 }, 1.0 };
  });
  float *            p = set->GetBufferPointer();
  // i follows the buffer's x-fastest order, so voxel i's channels sit at 2i and 2i + 1.
  for (unsigned int z = 0, i = 0; z < 3; ++z)
    for (unsigned int y = 0; y < 4; ++y)
      for (unsigned int x = 0; x < 5; ++x, ++i)
      {
        p[2 * i] = float(x + 10 * y + 100 * z);
        p[2 * i + 1] = 2.0f;
      }
  return set;
}

DTIFloatImageType::Pointer
FloatImage(const std::vector<float> & values)
{
  // A values.size()×1×1 image holding the values in order, as input for the threshold and
  // histogram tests.
  auto                          image = DTIFloatImageType::New();
  DTIFloatImageType::RegionType region;
  DTIFloatImageType::SizeType   size = { { values.size(), 1, 1 } };
  region.SetSize(size);
  image->SetRegions(region);
  image->Allocate();
  std::copy(values.begin(), values.end(), image->GetBufferPointer());
  return image;
}

float
At(const DTIFloatImageType * image, long x, long y, long z)
{
  return image->GetPixel({ { x, y, z } });
}

double
Clamp(long v, long hi)
{
  // Clamps an index to [0, hi], which models the zero-flux border where outside positions repeat
  // the nearest voxel.
  return double(std::min(hi, std::max(0L, v)));
}
} // namespace

TEST(OtsuStatistics, ModesAverageTheChosenChannelsAtTheVoxelOrOverTheBox)
{
  auto set = Ramp();
  struct Case
  {
    int          mode;
    unsigned int radius;
  };
  // Expected: mode 0 gives channel 0 at the voxel, mode 1 the mean of both channels there, mode 2
  // the 3×3×3 box mean of channel 0, and mode 3 the box mean over both channels. Mode 7 must
  // behave as 0. For example, mode 1 at (1,2,0) gives (21 + 2) / 2 = 11.5.
  for (const Case c : { Case{ 0, 0 }, Case{ 1, 0 }, Case{ 2, 1 }, Case{ 3, 1 }, Case{ 7, 1 } })
  {
    SCOPED_TRACE(c.mode);
    auto stats = Statistics::New();
    stats->SetInput(set);
    stats->SetMode(c.mode);
    Statistics::SizeType radius;
    radius.Fill(c.radius);
    stats->SetRadius(radius);
    stats->SetChannels(2);
    stats->Update();
    for (long z = 0; z < 3; ++z)
      for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 5; ++x)
        {
          double expected = 0;
          if (c.mode == 2 || c.mode == 3)
          {
            // Zero-flux border: positions outside repeat the nearest voxel.
            double sum = 0;
            for (long dz = -1; dz <= 1; ++dz)
              for (long dy = -1; dy <= 1; ++dy)
                for (long dx = -1; dx <= 1; ++dx)
                  sum += Clamp(x + dx, 4) + 10 * Clamp(y + dy, 3) + 100 * Clamp(z + dz, 2);
            // Mode 3 averages 27 positions of channel 0 and 27 copies of the constant 2, that is
            // 54 values.
            expected = c.mode == 2 ? sum / 27 : (sum + 2 * 27) / 54;
          }
          else
          {
            const double v = x + 10 * y + 100 * z;
            expected = c.mode == 1 ? (v + 2) / 2 : v; // any other mode acts as mode 0
          }
          ASSERT_NEAR(At(stats->GetOutput(), x, y, z), expected, 1e-4) << x << "," << y << "," << z;
        }
  }
}

TEST(OtsuStatistics, OnlyMeansOfAtLeastTwoSetMinAndMax)
{
  auto    set = Ramp();
  float * p = set->GetBufferPointer();
  // Every channel-0 value is 1 except at three voxels. With the default settings the output is
  // channel 0, and only means of at least 2 count toward the extremes: 1.99 stays in the output
  // but is ignored, giving Min 2 and Max 7.5.
  for (unsigned int i = 0; i < 60; ++i)
  {
    p[2 * i] = 1.0f;
  }
  p[2 * 7] = 1.99f;
  p[2 * 11] = 2.0f;
  p[2 * 30] = 7.5f;
  auto stats = Statistics::New();
  stats->SetInput(set);
  stats->Update();
  EXPECT_EQ(stats->GetMin(), 2.0);
  EXPECT_EQ(stats->GetMax(), 7.5);
  EXPECT_FLOAT_EQ(stats->GetOutput()->GetBufferPointer()[7], 1.99f);

  for (unsigned int i = 0; i < 60; ++i)
  {
    p[2 * i] = 1.0f;
  }
  // The buffer was written directly, which the pipeline cannot see; Modified forces the next
  // Update to recompute instead of keeping the old result.
  set->Modified();
  stats->Update();
  // No mean reaches 2 here, so both extremes are expected to keep the values they have when
  // nothing was counted.
  EXPECT_EQ(stats->GetMin(), std::numeric_limits<double>::max());
  EXPECT_EQ(stats->GetMax(), 2.2250738585072014e-308);
}

// A voxel with a NaN or infinite value is left out of its neighbours' means and has no mean itself, so
// the extremes stay those of the finite means.
TEST(OtsuStatistics, NonFiniteVoxelsAreLeftOutOfTheMeansAndExtremes)
{
  auto               set = Ramp();
  float *            p = set->GetBufferPointer();
  // infVoxel is (2,1,1) = 27 and nanVoxel is (4,3,2) = 59; the infinity sits in channel 0 and the
  // NaN in channel 1.
  const unsigned int infVoxel = 2 + 5 * (1 + 4 * 1), nanVoxel = 4 + 5 * (3 + 4 * 2);
  p[2 * infVoxel] = std::numeric_limits<float>::infinity();
  p[2 * nanVoxel + 1] = std::nanf("");
  auto stats = Statistics::New();
  stats->SetInput(set);
  stats->SetMode(3);
  stats->SetChannels(2);
  Statistics::SizeType radius;
  radius.Fill(1);
  stats->SetRadius(radius);
  stats->Update();

  // low and high track only expected means of at least 2, mirroring the rule for Min and Max.
  double low = std::numeric_limits<double>::max(), high = 0;
  for (long z = 0; z < 3; ++z)
    for (long y = 0; y < 4; ++y)
      for (long x = 0; x < 5; ++x)
      {
        const unsigned int voxel = static_cast<unsigned int>(x + 5 * (y + 4 * z));
        const float        mean = At(stats->GetOutput(), x, y, z);
        if (voxel == infVoxel || voxel == nanVoxel)
        {
          EXPECT_TRUE(std::isnan(mean)) << voxel;
          continue;
        }
        // The box mean of the two channels over the finite positions (zero flux at the border).
        double sum = 0;
        int    used = 0;
        for (long dz = -1; dz <= 1; ++dz)
          for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx)
            {
              const long xx = long(Clamp(x + dx, 4)), yy = long(Clamp(y + dy, 3)), zz = long(Clamp(z + dz, 2));
              const auto at = static_cast<unsigned int>(xx + 5 * (yy + 4 * zz));
              if (at == infVoxel || at == nanVoxel)
                continue;
              sum += double(xx + 10 * yy + 100 * zz) + 2.0;
              ++used;
            }
        // Each finite position adds two values, channel 0 and the constant 2, hence the divisor
        // 2·used. A border position repeated by clamping counts each time.
        const double expected = sum / (2.0 * used);
        ASSERT_NEAR(mean, expected, 1e-4) << x << "," << y << "," << z;
        if (expected >= 2)
        {
          low = std::min(low, expected);
          high = std::max(high, expected);
        }
      }
  EXPECT_NEAR(stats->GetMin(), low, 1e-9);
  EXPECT_NEAR(stats->GetMax(), high, 1e-9);
}

TEST(OtsuStatistics, RefusesAnEmptyOrOutOfRangeChannelChoice)
{
  auto set = Ramp();
  struct Case
  {
    int                       mode;
    std::vector<unsigned int> indicator;
    unsigned int              channels;
  };
  // The cases are: an empty indicator, an indicator naming channel 2 of a two-channel set,
  // Channels 3 beyond the set, and Channels 0. Update must throw for each.
  for (const Case & c : { Case{ 0, {}, 1 }, Case{ 2, { 2 }, 1 }, Case{ 1, { 0 }, 3 }, Case{ 3, { 0 }, 0 } })
  {
    auto                      stats = Statistics::New();
    Statistics::IndicatorType indicator(static_cast<unsigned int>(c.indicator.size()));
    for (unsigned int i = 0; i < c.indicator.size(); ++i)
      indicator[i] = c.indicator[i];
    stats->SetIndicator(indicator);
    stats->SetMode(c.mode);
    stats->SetChannels(c.channels);
    stats->SetInput(set);
    EXPECT_THROW(stats->Update(), itk::ExceptionObject) << "mode " << c.mode;
  }
}

TEST(OtsuThreshold, FirstOfEqualSplitsWinsAndOutputCopiesInput)
{
  // Ten values at 0.5 and ten at 90.5 in 100 bins over [0,100) leave many equally good splits
  // between the two filled bins; the test expects the first of them, reported as 1.5.
  std::vector<float> values;
  for (int i = 0; i < 10; ++i)
  {
    values.push_back(0.5f);
    values.push_back(90.5f);
  }
  auto threshold = Threshold::New();
  threshold->SetInput(FloatImage(values));
  threshold->SetMin(0);
  threshold->SetMax(100);
  threshold->SetBins(100);
  threshold->Update();
  EXPECT_DOUBLE_EQ(threshold->GetThreshold(), 1.5);
  // The output must be the unchanged input image, here its second value.
  EXPECT_EQ(threshold->GetOutput()->GetBufferPointer()[1], 90.5f);

  // Two well-separated clusters: the threshold falls between them.
  std::vector<float> clusters;
  for (int i = 0; i < 50; ++i)
  {
    clusters.push_back(10.0f + (i % 5));
    clusters.push_back(60.0f + (i % 7));
  }
  threshold->SetInput(FloatImage(clusters));
  threshold->SetBins(256);
  threshold->Update();
  EXPECT_GT(threshold->GetThreshold(), 14.0);
  EXPECT_LT(threshold->GetThreshold(), 60.0);

  // Max 0 now equals Min 0.
  threshold->SetMax(0); // empty range
  EXPECT_THROW(threshold->Update(), itk::ExceptionObject);
}

TEST(OtsuThreshold, RefusesAnEmptyRangeAndBinCountsBeyondUseSayingWhatToSet)
{
  const struct
  {
    const char * name;
    double       min, max;
    unsigned int bins;
    std::string  said;
  } cases[] = {
    { "Min equal to Max", 491.99, 491.99, 2048, "(Min 491.99, Max 491.99): set Max above Min" },
    { "Max below Min", 10, 0, 2048, "(Min 10, Max 0): set Max above Min" },
    { "no bin", 0, 100, 0, "The histogram needs from 2 to 65536 bins (Bins is 0)" },
    // One bin has no split between two classes.
    { "one bin", 50, 150, 1, "The histogram needs from 2 to 65536 bins (Bins is 1): a threshold splits it" },
    // A histogram of doubles per work unit: 2e9 bins would ask for 16 GB each.
    { "one bin beyond the largest", 0, 100, 65537, "The histogram needs from 2 to 65536 bins (Bins is 65537)" },
  };
  // Each case must be refused with a message that names the setting to change.
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    auto threshold = Threshold::New();
    threshold->SetInput(FloatImage({ 0.5f, 90.5f }));
    threshold->SetMin(k.min);
    threshold->SetMax(k.max);
    threshold->SetBins(k.bins);
    kelvixtest::ExpectRefusal([&] { threshold->Update(); }, k.said);
  }
}

TEST(OtsuThreshold, EverySmallBinCountGivesAThresholdBetweenMinAndMax)
{
  const struct
  {
    const char *       name;
    std::vector<float> values;
  } inputs[] = {
    { "two clusters", { 52, 53, 55, 120, 140, 141, 149.5f } },
    { "all at Min", { 50, 50, 50 } },
    { "all just below Max", { 149.9f, 149.99f } },
    { "spread evenly", { 50, 60, 70, 80, 90, 100, 110, 120, 130, 140 } },
  };
  for (const auto & input : inputs)
  {
    for (const double w : { 1.0, 2.0, 4.0 })
    {
      // For each input and each W, bin counts 2 to 16 must give a threshold inside [50,150], even
      // when every value falls in one bin; one bin must be refused.
      for (unsigned int bins = 1; bins <= 16; ++bins)
      {
        SCOPED_TRACE(::testing::Message() << input.name << ", W " << w << ", " << bins << " bins");
        auto threshold = Threshold::New();
        threshold->SetInput(FloatImage(input.values));
        threshold->SetMin(50);
        threshold->SetMax(150);
        threshold->SetW(w);
        threshold->SetBins(bins);
        if (bins == 1)
        {
          kelvixtest::ExpectRefusal([&] { threshold->Update(); }, "(Bins is 1)");
          continue;
        }
        threshold->Update();
        EXPECT_GE(threshold->GetThreshold(), 50.0);
        EXPECT_LE(threshold->GetThreshold(), 150.0);
      }
    }
  }
}

TEST(ComputeRestrictedHistogram, CountsHalfOpenRangeAndReportsFirstFullestBin)
{
  auto histogram = Histogram::New();
  // Four bins of width 2 over [2,10): 2.0 and 3.9 fall in bin 0, 4.0 in bin 1 and 6.5 in bin 2,
  // and 10.0 lies outside the half-open range. The mode is the centre of bin 0, which is 3.
  histogram->SetInput(FloatImage({ 2.0f, 3.9f, 4.0f, 6.5f, 10.0f }));
  histogram->SetMin(2);
  histogram->SetMax(10);
  histogram->SetBins(4);
  // Ready stays false until Update and turns false again when a setting changes.
  EXPECT_FALSE(histogram->GetReady());
  histogram->Update();
  EXPECT_EQ(histogram->GetHistogram(), (Histogram::HistogramType{ 2, 1, 1, 0 }));
  EXPECT_DOUBLE_EQ(histogram->GetMode(), 3.0);
  EXPECT_TRUE(histogram->GetReady());
  histogram->SetBins(8);
  EXPECT_FALSE(histogram->GetReady());

  // Ties go to the lowest bin.
  histogram->SetInput(FloatImage({ 7.0f, 3.0f }));
  histogram->SetBins(4);
  histogram->UpdateLargestPossibleRegion();
  EXPECT_DOUBLE_EQ(histogram->GetMode(), 3.0);
}

TEST(NoiseStatistics, ResultsDoNotDependOnTheNumberOfThreads)
{
  const unsigned int size[3] = { 23, 17, 11 };
  // x below 8 has baseline 0, so it holds noise alone; the rest has baseline 500.
  auto               set = phantom::MakeSet(
    size,
    phantom::Directions(6),
    1,
    1000,
    [](unsigned x, unsigned, unsigned) {
      return phantom::Voxel{ { 1e-3, 0, 0, 1e-3, 0, 1e-3 }, x < 8 ? 0.0 : 500.0 };
    },
    10.0,
    5);
  std::vector<std::vector<float>> means;
  std::vector<double>             results;
  // The chain runs with 1, 2 and 8 work units, and every result is compared with exact equality,
  // not a tolerance.
  for (unsigned int threads : { 1u, 2u, 8u })
  {
    auto stats = Statistics::New();
    stats->SetNumberOfWorkUnits(threads);
    stats->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
    stats->SetInput(set);
    Statistics::SizeType radius;
    radius.Fill(2);
    stats->SetRadius(radius);
    stats->SetMode(3);
    stats->SetChannels(7);
    stats->Update();
    auto threshold = Threshold::New();
    threshold->SetNumberOfWorkUnits(threads);
    threshold->SetInput(stats->GetOutput());
    threshold->SetMin(stats->GetMin());
    threshold->SetMax(stats->GetMax());
    threshold->SetBins(2048);
    threshold->Update();
    auto histogram = Histogram::New();
    histogram->SetNumberOfWorkUnits(threads);
    histogram->SetInput(stats->GetOutput());
    // The histogram covers the means from 2 up to the threshold.
    histogram->SetMin(2);
    histogram->SetMax(threshold->GetThreshold());
    histogram->Update();
    const float * m = stats->GetOutput()->GetBufferPointer();
    means.emplace_back(m, m + 23 * 17 * 11);
    if (results.empty())
    {
      results = { stats->GetMin(), stats->GetMax(), threshold->GetThreshold(), histogram->GetMode() };
    }
    else
    {
      EXPECT_EQ(
        results,
        (std::vector<double>{ stats->GetMin(), stats->GetMax(), threshold->GetThreshold(), histogram->GetMode() }))
        << threads << " threads";
    }
  }
  EXPECT_EQ(means[0], means[1]);
  EXPECT_EQ(means[0], means[2]);
}
