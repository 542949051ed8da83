#include "filtering/GenericImageToImageFilter.h"

#include <gtest/gtest.h>
#include <itkShiftScaleImageFilter.h>

namespace
{
using ImageType = GenericImageToImageFilter::ImageType;

ImageType::Pointer Ramp()
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::RegionType({ { 0, 0, 0 } }, { { 4, 3, 2 } }));
  image->Allocate();
  float v = 0;
  for (auto* p = image->GetBufferPointer(); p != image->GetBufferPointer() + 24; ++p)
    *p = v++;
  return image;
}
} // namespace

TEST(GenericImageToImageFilter, RunsTheHeldFilterWithoutOwningIt)
{
  auto shift = itk::ShiftScaleImageFilter<ImageType, ImageType>::New();
  shift->SetShift(10);
  GenericImageToImageFilter holder;
  EXPECT_EQ(holder.GetOutput(), nullptr);
  holder.SetFilter(shift).SetNumberofThreads(0); // clamped to one work unit
  EXPECT_EQ(shift->GetNumberOfWorkUnits(), 1u);
  holder.SetInput(Ramp());
  holder.Update();
  ASSERT_NE(holder.GetOutput(), nullptr);
  EXPECT_FLOAT_EQ(holder.GetOutput()->GetPixel({ { 3, 2, 1 } }), 33.0f);
  const int references = shift->GetReferenceCount();
  {
    GenericImageToImageFilter other;
    other.SetFilter(shift);
  }
  EXPECT_EQ(shift->GetReferenceCount(), references);
}

TEST(GenericImageToImageFilter, WithoutAFilterRaisesTheToolkitException)
{
  GenericImageToImageFilter holder;
  EXPECT_THROW(holder.Update(), itk::ExceptionObject);
  EXPECT_THROW(holder.SetInput(Ramp()), itk::ExceptionObject);
  holder.SetParameters();
}
