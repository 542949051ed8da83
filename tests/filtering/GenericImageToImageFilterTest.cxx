/*
 * Tests the holder that runs an image filter it is given. It passes the input, the thread count
 * (as work units) and Update on to that filter, and hands back that filter's output. The tests
 * check three things: holding and then dropping the filter leaves its reference count unchanged; a
 * filter with no outputs gives a null output; and calls made with no filter set raise the toolkit
 * exception.
 */
#include "filtering/GenericImageToImageFilter.h"

#include <gtest/gtest.h>
#include <itkShiftScaleImageFilter.h>

namespace
{
using ImageType = GenericImageToImageFilter::ImageType;

// Fills a 4 x 3 x 2 volume with 0 to 23 in buffer order, x fastest, so voxel (x, y, z) holds x + 4
// y + 12 z.
ImageType::Pointer
Ramp()
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::RegionType({ { 0, 0, 0 } }, { { 4, 3, 2 } }));
  image->Allocate();
  float v = 0;
  for (auto * p = image->GetBufferPointer(); p != image->GetBufferPointer() + 24; ++p)
    *p = v++;
  return image;
}

// A scalar filter with no output at all.
class NoOutputFilter : public itk::ImageToImageFilter<ImageType, ImageType>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(NoOutputFilter);
  using Self = NoOutputFilter;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

protected:
  // With zero indexed outputs there is nothing for the holder to return.
  NoOutputFilter() { this->SetNumberOfIndexedOutputs(0); }
  ~NoOutputFilter() override = default;
};
} // namespace

TEST(GenericImageToImageFilter, RunsTheHeldFilterWithoutOwningIt)
{
  auto shift = itk::ShiftScaleImageFilter<ImageType, ImageType>::New();
  shift->SetShift(10);
  // This count is compared while the holder lives and after it is destroyed.
  const int references = shift->GetReferenceCount();
  {
    GenericImageToImageFilter holder;
    EXPECT_EQ(holder.GetOutput(), nullptr);
    holder.SetFilter(shift).SetNumberofThreads(3);
    // Holding the filter takes no reference on it.
    EXPECT_EQ(shift->GetReferenceCount(), references);
    EXPECT_EQ(shift->GetNumberOfWorkUnits(), 3u);
    holder.SetNumberofThreads(0); // clamped to one work unit
    EXPECT_EQ(shift->GetNumberOfWorkUnits(), 1u);
    holder.SetInput(Ramp());
    holder.Update();
    ASSERT_EQ(holder.GetOutput(), shift->GetOutput());
    // Voxel (3, 2, 1) holds 3 + 8 + 12 = 23 in the ramp, and the shift of 10 makes it 33.
    EXPECT_FLOAT_EQ(holder.GetOutput()->GetPixel({ { 3, 2, 1 } }), 33.0f);
  }
  // Nor does letting go release one.
  EXPECT_EQ(shift->GetReferenceCount(), references);
}

TEST(GenericImageToImageFilter, GivesNoOutputForAFilterWithoutOne)
{
  auto filter = NoOutputFilter::New();
  ASSERT_EQ(filter->GetNumberOfOutputs(), 0u);
  GenericImageToImageFilter holder;
  holder.SetFilter(filter);
  EXPECT_EQ(holder.GetOutput(), nullptr);
}

TEST(GenericImageToImageFilter, WithoutAFilterRaisesTheToolkitException)
{
  GenericImageToImageFilter holder;
  EXPECT_THROW(holder.Update(), itk::ExceptionObject);
  EXPECT_THROW(holder.SetInput(Ramp()), itk::ExceptionObject);
}
