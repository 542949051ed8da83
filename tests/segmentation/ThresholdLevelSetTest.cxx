#include "segmentation/SegmentationOperations.h"

#include <gtest/gtest.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>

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
    const auto i = it.GetIndex();
    const double d = std::hypot(i[0] - cx, i[1] - cy);
    it.Set(i[2] == 0 ? (d <= r ? 200.0f : 20.0f) : 200.0f);
  }
  return image;
}
} // namespace

TEST(ThresholdLevelSet, GrowsFromTheSeedToTheEdgeOfABrightDisc)
{
  const double r = 20;
  auto volume = Disc(64, 30, 34, r);
  SegmentationOperations::LevelSetParameters p;
  p.LowerThreshold = 100;
  p.UpperThreshold = 255;
  p.CenterX = 30;
  p.CenterY = 34;
  p.Radius = 4;
  p.NumberOfIterations = 400;
  auto phi = SegmentationOperations::ThresholdLevelSetSegmentation(volume, p);
  ASSERT_EQ(phi->GetLargestPossibleRegion().GetSize(), (ImageType::SizeType{ { 64, 64, 1 } }));
  EXPECT_EQ(phi->GetSpacing()[0], 1.0);
  // The zero level lies within 1.5 pixels of the disc's edge everywhere.
  int wrong = 0;
  itk::ImageRegionIteratorWithIndex<ImageType> it(phi, phi->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const double d = std::hypot(it.GetIndex()[0] - 30.0, it.GetIndex()[1] - 34.0);
    if ((d < r - 1.5 && it.Get() >= 0) || (d > r + 1.5 && it.Get() <= 0))
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  // Well inside the disc the function is clearly negative: it holds the level set, not a mask.
  EXPECT_LT(phi->GetPixel({ { 30, 34, 0 } }), -2.0f);
}

TEST(ThresholdLevelSet, RefusesASeedOutsideTheSlice)
{
  auto volume = Disc(32, 16, 16, 8);
  SegmentationOperations::LevelSetParameters p;
  p.CenterX = 32;
  EXPECT_THROW(SegmentationOperations::ThresholdLevelSetSegmentation(volume, p), itk::ExceptionObject);
}
