/*
 * Checks ThresholdLevelSetSegmentation on a volume whose first slice holds a bright disc, and
 * LevelSetDisplayBand, which turns a 2-D level set into a label volume. The segmentation returns a
 * single float slice with spacing 1, negative inside, grown from the seed circle given by CenterX,
 * CenterY and Radius. An optional observer receives each iteration's phi, RMS change and count
 * without altering the result. The band marks the front in the first slice of a volume of the
 * requested size.
 */
#include "segmentation/SegmentationOperations.h"

#include <gtest/gtest.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using ImageType = SegmentationOperations::ImageType;

// A bright disc of radius `r` on slice 0; the other slices are bright everywhere, so a result that
// read them would fill the whole slice.
ImageType::Pointer
Disc(unsigned n, double cx, double cy, double r)
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::SizeType{ { n, n, 3 } });
  const double spacing[3] = { 0.3, 0.3, 1.5 };
  image->SetSpacing(spacing);
  const double origin[3] = { 12, -4, 30 };
  image->SetOrigin(origin);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto   i = it.GetIndex();
    // Distance is in index units, so r = 20 means 20 pixels, not 20 * 0.3.
    const double d = std::hypot(i[0] - cx, i[1] - cy);
    it.Set(i[2] == 0 ? (d <= r ? 200.0f : 20.0f) : 200.0f);
  }
  return image;
}
} // namespace

TEST(ThresholdLevelSet, GrowsFromTheSeedToTheEdgeOfABrightDisc)
{
  const double                               r = 20;
  auto                                       volume = Disc(64, 30, 34, r);
  SegmentationOperations::LevelSetParameters p;
  p.LowerThreshold = 100;
  p.UpperThreshold = 255;
  p.CenterX = 30;
  p.CenterY = 34;
  p.Radius = 4;
  p.NumberOfIterations = 400;
  auto phi = SegmentationOperations::ThresholdLevelSetSegmentation(volume, p);
  ASSERT_EQ(phi->GetLargestPossibleRegion().GetSize(), (ImageType::SizeType{ { 64, 64, 1 } }));
  // The result's spacing is 1.0 rather than the input's 0.3, so the distances below are in pixels.
  EXPECT_EQ(phi->GetSpacing()[0], 1.0);
  // The zero level lies within 1.5 pixels of the disc's edge everywhere.
  int                                          wrong = 0;
  itk::ImageRegionIteratorWithIndex<ImageType> it(phi, phi->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const double d = std::hypot(it.GetIndex()[0] - 30.0, it.GetIndex()[1] - 34.0);
    // Pixels more than 1.5 inside the edge must be negative and those more than 1.5 outside
    // positive; the 3-pixel ring across the edge is not checked.
    if ((d < r - 1.5 && it.Get() >= 0) || (d > r + 1.5 && it.Get() <= 0))
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  // Well inside the disc the function is clearly negative: it holds the level set, not a mask.
  EXPECT_LT(phi->GetPixel({ { 30, 34, 0 } }), -2.0f);
}

TEST(ThresholdLevelSet, RefusesASeedOutsideTheSlice)
{
  auto                                       volume = Disc(32, 16, 16, 8);
  SegmentationOperations::LevelSetParameters p;
  // Index 32 is one past the last column of a 32-wide slice.
  p.CenterX = 32;
  EXPECT_THROW(SegmentationOperations::ThresholdLevelSetSegmentation(volume, p), itk::ExceptionObject);
}

TEST(ThresholdLevelSet, AnObserverSeesEveryIterationAndChangesNothing)
{
  auto                                       volume = Disc(48, 24, 22, 14);
  SegmentationOperations::LevelSetParameters p;
  p.LowerThreshold = 100;
  p.UpperThreshold = 255;
  p.CenterX = 24;
  p.CenterY = 22;
  p.Radius = 3;
  p.NumberOfIterations = 60;
  p.MaximumRMSError = 0; // every iteration runs
  auto                       alone = SegmentationOperations::ThresholdLevelSetSegmentation(volume, p);
  std::vector<unsigned long> elapsed;
  std::vector<std::size_t>   front;
  auto                       observed = SegmentationOperations::ThresholdLevelSetSegmentation(
    volume, p, [&](const SegmentationOperations::LevelSetIteration & s) {
      ASSERT_NE(s.Phi, nullptr);
      EXPECT_TRUE(std::isfinite(s.RMSChange));
      elapsed.push_back(s.ElapsedIterations);
      // The band is drawn into a 48 x 48 x 3 volume; its ones lie in the first 48 * 48 voxels,
      // slice 0.
      auto                  band = SegmentationOperations::LevelSetDisplayBand(s.Phi, { { 48, 48, 3 } });
      const unsigned char * b = band->GetBufferPointer();
      front.push_back(static_cast<std::size_t>(std::count(b, b + 48 * 48, 1)));
    });
  ASSERT_EQ(elapsed.size(), 60u);
  for (std::size_t i = 0; i < elapsed.size(); ++i)
    EXPECT_EQ(elapsed[i], i + 1);
  // The front grows with the region: a circle of radius 3 at first, near the disc's edge at last.
  EXPECT_GT(front.front(), 0u);
  EXPECT_GT(front.back(), 2 * front.front());
  const float * a = alone->GetBufferPointer();
  const float * o = observed->GetBufferPointer();
  // The single output slice holds 48 * 48 floats, so this compares the whole result.
  EXPECT_TRUE(std::equal(a, a + 48 * 48, o));
}

TEST(ThresholdLevelSet, DisplayBandMarksTheFrontInTheFirstSliceOfTheShownVolume)
{
  // phi(x, y) = x - 3.4: the band |phi| <= 0.5 is the column x = 3 only.
  using SliceType = itk::Image<float, 2>;
  auto phi = SliceType::New();
  phi->SetRegions(SliceType::SizeType{ { 6, 4 } });
  phi->Allocate();
  itk::ImageRegionIteratorWithIndex<SliceType> it(phi, phi->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    it.Set(static_cast<float>(it.GetIndex()[0]) - 3.4f);
  struct Case
  {
    ImageType::SizeType size;
    unsigned long       ones;
  };
  // The shown volume larger, equal and narrower than the slice.
  for (const Case & c : { Case{ { { 8, 5, 3 } }, 4 }, Case{ { { 6, 4, 1 } }, 4 }, Case{ { { 3, 4, 2 } }, 0 } })
  {
    auto band = SegmentationOperations::LevelSetDisplayBand(phi, c.size);
    ASSERT_EQ(band->GetLargestPossibleRegion().GetSize(), c.size);
    unsigned long                                                              ones = 0;
    itk::ImageRegionIteratorWithIndex<SegmentationOperations::LabelVolumeType> b(band,
                                                                                 band->GetLargestPossibleRegion());
    for (; !b.IsAtEnd(); ++b)
    {
      const auto i = b.GetIndex();
      // Only slice 0, column 3 and rows inside phi may hold 1.
      const bool front = i[2] == 0 && i[0] == 3 && i[1] < 4;
      ASSERT_EQ(b.Get(), front ? 1 : 0) << i;
      ones += b.Get();
    }
    EXPECT_EQ(ones, c.ones);
  }
}
