/*
 * Checks ThresholdFilter and OtsuThresholdFilter, which return 0/1 float masks, and the
 * null-volume refusal shared with KnnFilter and ThresholdLevelSetSegmentation. ThresholdFilter
 * marks the closed interval from below to above and keeps the input's region, spacing and origin.
 * OtsuThresholdFilter marks the dark side as 1, gives the same mask for any work-unit count, and
 * matches itk::OtsuThresholdImageFilter voxel for voxel at several bin counts. Bin counts outside
 * 2..65536 and volumes of a single value raise itk::ExceptionObject, whose description the test
 * matches by substring.
 */
#include "segmentation/SegmentationOperations.h"

#include <gtest/gtest.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkOtsuThresholdImageFilter.h>

#include <random>
#include <string>

namespace
{
using ImageType = SegmentationOperations::ImageType;

// Grey values 0..255 in raster order, so every value occurs, with a non-trivial geometry.
ImageType::Pointer
Ramp()
{
  auto image = ImageType::New();
  // 16 * 16 * 2 = 512 voxels, so each grey 0..255 occurs exactly twice.
  image->SetRegions(ImageType::SizeType{ { 16, 16, 2 } });
  const double spacing[3] = { 0.5, 0.25, 2.0 };
  image->SetSpacing(spacing);
  const double origin[3] = { -3, 4, 7 };
  image->SetOrigin(origin);
  image->Allocate();
  int                                          v = 0;
  itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    it.Set(static_cast<float>(v++ % 256));
  return image;
}

// Two grey populations, around 40 and around 180.
ImageType::Pointer
Bimodal(unsigned seed)
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::SizeType{ { 40, 40, 10 } });
  image->Allocate();
  std::mt19937                                 rng(seed);
  std::normal_distribution<float>              dark(40, 8), bright(180, 10);
  itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    it.Set(it.GetIndex()[0] < 15 ? dark(rng) : bright(rng));
  return image;
}
} // namespace

TEST(ThresholdFilter, MarksTheClosedIntervalBetweenBelowAndAbove)
{
  auto image = Ramp();
  struct Case
  {
    double above, below;
  };
  // The cases cover all values, 10..20 (11 values, 22 voxels), only 10, an empty range with a
  // fractional bound, a reversed pair, a range below every grey, and one wider than the ramp.
  const Case cases[] = { { 255, 0 }, { 20, 10 }, { 10, 10 }, { 9.5, 10 }, { 5, 200 }, { -1, -1 }, { 300, -50 } };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(::testing::Message() << "above " << c.above << " below " << c.below);
    auto out = SegmentationOperations::ThresholdFilter(image, c.above, c.below);
    ASSERT_EQ(out->GetLargestPossibleRegion(), image->GetLargestPossibleRegion());
    EXPECT_EQ(out->GetSpacing(), image->GetSpacing());
    EXPECT_EQ(out->GetOrigin(), image->GetOrigin());
    itk::ImageRegionConstIterator<ImageType> in(image, image->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<ImageType> ot(out, out->GetLargestPossibleRegion());
    int                                      ones = 0;
    for (; !in.IsAtEnd(); ++in, ++ot)
    {
      // A voxel is 1 when below <= value <= above, so above < below always leaves the mask empty.
      const float expected = (in.Get() >= c.below && in.Get() <= c.above) ? 1.0f : 0.0f;
      ASSERT_EQ(ot.Get(), expected) << "value " << in.Get();
      ones += ot.Get() == 1.0f;
    }
    if (c.above < c.below)
    {
      EXPECT_EQ(ones, 0);
    }
  }
}

TEST(OtsuThresholdFilter, SeparatesTwoPopulationsAndIgnoresTheWorkUnitCount)
{
  auto                                         image = Bimodal(3);
  // The third argument is the work-unit count; 1 and 8 must give identical masks.
  auto                                         one = SegmentationOperations::OtsuThresholdFilter(image, 128, 1);
  auto                                         eight = SegmentationOperations::OtsuThresholdFilter(image, 128, 8);
  itk::ImageRegionConstIterator<ImageType>     a(one, one->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<ImageType>     b(eight, eight->GetLargestPossibleRegion());
  itk::ImageRegionIteratorWithIndex<ImageType> in(image, image->GetLargestPossibleRegion());
  for (; !a.IsAtEnd(); ++a, ++b, ++in)
  {
    ASSERT_EQ(a.Get(), b.Get());
    // Inside is the toolkit's dark side: values at or below the threshold.
    ASSERT_EQ(a.Get(), in.GetIndex()[0] < 15 ? 1.0f : 0.0f) << "at " << in.GetIndex();
  }
}

// The operation builds the toolkit's Otsu filter from its parts (to hold its thread count): the masks
// are the toolkit filter's, voxel for voxel, on noisy volumes and bin counts.
TEST(OtsuThresholdFilter, GivesTheToolkitFiltersMask)
{
  std::mt19937                          random(7);
  std::uniform_real_distribution<float> grey(-40.0f, 300.0f);
  auto                                  image = Bimodal(3);
  for (itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
    it.Set(it.Get() + 0.25f * grey(random));
  for (const int bins : { 2, 7, 128, 256 })
  {
    auto toolkit = itk::OtsuThresholdImageFilter<ImageType, ImageType>::New();
    toolkit->SetInput(image);
    toolkit->SetNumberOfHistogramBins(static_cast<unsigned int>(bins));
    // Inside 1 and outside 0 match the operation's rule that the dark side is 1.
    toolkit->SetInsideValue(1);
    toolkit->SetOutsideValue(0);
    toolkit->Update();
    auto                                     ours = SegmentationOperations::OtsuThresholdFilter(image, bins, 2);
    itk::ImageRegionConstIterator<ImageType> a(toolkit->GetOutput(), image->GetLargestPossibleRegion());
    itk::ImageRegionConstIterator<ImageType> b(ours, image->GetLargestPossibleRegion());
    for (; !a.IsAtEnd(); ++a, ++b)
      ASSERT_EQ(a.Get(), b.Get()) << bins << " bins";
  }
}

TEST(OtsuThresholdFilter, RefusesBinCountsWithoutASplitOrBeyondAnyUseAndAVolumeOfOneValue)
{
  auto image = Bimodal(4);
  auto flat = Bimodal(4);
  flat->FillBuffer(491.99f);
  const struct
  {
    const char *      name;
    const ImageType * input;
    int               bins;
    std::string       said;
  } cases[] = {
    { "one bin", image, 1, "The number of histogram bins must be from 2 to 65536 (\"Bins\" is 1)." },
    { "no bin", image, 0, "must be from 2 to 65536 (\"Bins\" is 0)" },
    { "-1 bins", image, -1, "must be from 2 to 65536 (\"Bins\" is -1)" },
    // Each work unit's histogram would take some 1.5 MB here, and 50 GB at 2e9 bins.
    { "one bin beyond the largest", image, 65537, "must be from 2 to 65536 (\"Bins\" is 65537)" },
    { "one grey value", flat, 255, "Every voxel of the input volume holds 491.99: Otsu's threshold splits" },
  };
  for (const auto & k : cases)
  {
    try
    {
      SegmentationOperations::OtsuThresholdFilter(k.input, k.bins, 2);
      ADD_FAILURE() << k.name << " accepted";
    }
    catch (const itk::ExceptionObject & e)
    {
      // Only a substring must match, so the description may carry more text.
      EXPECT_NE(std::string(e.GetDescription()).find(k.said), std::string::npos)
        << k.name << ": " << e.GetDescription();
    }
  }
  // With two arguments the default work-unit count is used; 2 and 65536 are the accepted bounds.
  EXPECT_NO_THROW(SegmentationOperations::OtsuThresholdFilter(image, 2));
  EXPECT_NO_THROW(SegmentationOperations::OtsuThresholdFilter(image, 65536, 2));
}

TEST(ThresholdFilter, RefusesAMissingVolume)
{
  EXPECT_THROW(SegmentationOperations::ThresholdFilter(nullptr, 255, 0), itk::ExceptionObject);
  EXPECT_THROW(SegmentationOperations::OtsuThresholdFilter(nullptr, 255), itk::ExceptionObject);
  EXPECT_THROW(SegmentationOperations::KnnFilter(nullptr, "p.txt", 1), itk::ExceptionObject);
  SegmentationOperations::LevelSetParameters p;
  EXPECT_THROW(SegmentationOperations::ThresholdLevelSetSegmentation(nullptr, p), itk::ExceptionObject);
}
