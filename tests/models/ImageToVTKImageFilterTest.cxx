// The image bridge hands an image to VTK without copying it: extent, spacing, origin and the voxels
// themselves, to its own update and to a VTK filter connected at its output port, which follows a new
// input at its next update. A filter's output is made by its pipeline when the bridge updates. Without
// an input, or with one that comes from no filter and whose voxels were never allocated or were
// released, the update raises the toolkit's exception.
#include "models/itkImageToVTKImageFilter.h"

#include "../testing/TestSupport.h"

#include <itkImage.h>
#include <itkShiftScaleImageFilter.h>
#include <vtkImageData.h>
#include <vtkImageShiftScale.h>
#include <vtkPointData.h>
#include <vtkNew.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
using ImageType = itk::Image<float, 3>;
using BridgeType = itk::ImageToVTKImageFilter<ImageType>;

// Voxels numbered in buffer order, on a region that does not start at the origin.
ImageType::Pointer
NumberedImage(unsigned int nz)
{
  auto                  image = ImageType::New();
  ImageType::RegionType region;
  region.SetIndex({ { 2, 3, 4 } });
  region.SetSize({ { 5, 6, nz } });
  image->SetRegions(region);
  const double spacing[3] = { 0.5, 1.5, 2.5 };
  const double origin[3] = { -10.0, 20.0, 30.5 };
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
  for (std::size_t i = 0; i < region.GetNumberOfPixels(); ++i)
    image->GetBufferPointer()[i] = static_cast<float>(i);
  return image;
}

void
ExpectSameImage(const ImageType * image, vtkImageData * out)
{
  const auto & region = image->GetBufferedRegion();
  int          extent[6];
  out->GetExtent(extent);
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    EXPECT_EQ(extent[2 * axis], region.GetIndex()[axis]) << "axis " << axis;
    EXPECT_EQ(extent[2 * axis + 1], region.GetUpperIndex()[axis]) << "axis " << axis;
    EXPECT_DOUBLE_EQ(out->GetSpacing()[axis], image->GetSpacing()[axis]) << "axis " << axis;
    EXPECT_DOUBLE_EQ(out->GetOrigin()[axis], image->GetOrigin()[axis]) << "axis " << axis;
  }
  EXPECT_EQ(out->GetScalarType(), VTK_FLOAT);
  EXPECT_EQ(out->GetNumberOfScalarComponents(), 1);
}
} // namespace

TEST(ImageToVTKImageFilter, HandsTheImageToVTKWithoutCopyingIt)
{
  const auto image = NumberedImage(7);
  auto       bridge = BridgeType::New();
  EXPECT_STREQ(bridge->GetNameOfClass(), "ImageToVTKImageFilter");
  bridge->SetInput(image);
  EXPECT_EQ(bridge->GetInput(), image.GetPointer());
  bridge->Update();

  vtkImageData * out = bridge->GetOutput();
  ExpectSameImage(image, out);
  // VTK reads the image's own buffer: a voxel changed there is the voxel VTK sees.
  ASSERT_EQ(out->GetScalarPointer(), static_cast<void *>(image->GetBufferPointer()));
  image->SetPixel({ { 6, 8, 10 } }, -7.0f);
  EXPECT_FLOAT_EQ(out->GetScalarComponentAsFloat(6, 8, 10, 0), -7.0f);
  EXPECT_FLOAT_EQ(out->GetScalarComponentAsFloat(3, 3, 4, 0), 1.0f);

  // CreateAnother makes a bridge of its own.
  const auto another = bridge->CreateAnother();
  ASSERT_NE(dynamic_cast<BridgeType *>(another.GetPointer()), nullptr);
  EXPECT_NE(another.GetPointer(), static_cast<itk::LightObject *>(bridge.GetPointer()));
}

TEST(ImageToVTKImageFilter, AFilterAtTheOutputPortPullsTheImageAndFollowsANewOne)
{
  auto                       bridge = BridgeType::New();
  vtkNew<vtkImageShiftScale> twice;
  twice->SetScale(2.0);
  twice->SetInputConnection(bridge->GetOutputPort());
  for (unsigned int nz : { 7u, 3u })
  {
    SCOPED_TRACE(nz);
    const auto image = NumberedImage(nz);
    bridge->SetInput(image);
    twice->Update();
    ExpectSameImage(image, bridge->GetOutput());
    EXPECT_EQ(bridge->GetOutput()->GetScalarPointer(), static_cast<void *>(image->GetBufferPointer()));
    EXPECT_DOUBLE_EQ(twice->GetOutput()->GetScalarComponentAsDouble(3, 3, 4, 0), 2.0);
    EXPECT_DOUBLE_EQ(twice->GetOutput()->GetScalarComponentAsDouble(2, 3, 4 + nz - 1, 0), 2.0 * 5 * 6 * (nz - 1));
  }
}

TEST(ImageToVTKImageFilter, AnUpdateWithoutInputRaisesTheToolkitException)
{
  auto bridge = BridgeType::New();
  kelvixtest::ExpectRefusal([&] { bridge->Update(); }, "Need to set an input");
}

TEST(ImageToVTKImageFilter, AnImageWhoseVoxelsWereNeverAllocatedRaisesTheToolkitException)
{
  auto                  image = ImageType::New();
  ImageType::RegionType region;
  region.SetSize({ { 5, 6, 7 } });
  image->SetRegions(region);
  auto bridge = BridgeType::New();
  bridge->SetInput(image);
  kelvixtest::ExpectRefusal([&] { bridge->Update(); }, "has no voxel buffer: its 210 voxels ([5, 6, 7]) were never");
  // What VTK is left holding reads no voxel of a buffer that is not there.
  EXPECT_EQ(bridge->GetOutput()->GetNumberOfPoints(), 0);
  EXPECT_EQ(bridge->GetOutput()->GetPointData()->GetScalars(), nullptr);

  // Allocated afterwards, the same image goes through.
  image->Allocate(true);
  bridge->Update();
  EXPECT_EQ(bridge->GetOutput()->GetScalarPointer(), static_cast<void *>(image->GetBufferPointer()));
}

// An image of no filter that lets go of its voxels after an update leaves its pipeline time where it
// was, so that VTK's importer would keep reading the freed buffer: still released at the next update,
// the update refuses and empties what VTK holds. Allocated again, before an update or after a refused
// one, the image is exported again.
TEST(ImageToVTKImageFilter, AnImageReleasedAfterAnUpdateIsExportedAgainOrRefused)
{
  const auto image = NumberedImage(7);
  auto       bridge = BridgeType::New();
  bridge->SetInput(image);
  auto allocateAgain = [&](float value) {
    image->SetBufferedRegion(image->GetLargestPossibleRegion());
    image->Allocate();
    image->FillBuffer(value);
  };
  bridge->Update();
  image->ReleaseData();
  allocateAgain(2.5f);
  bridge->Update();
  EXPECT_EQ(bridge->GetOutput()->GetScalarPointer(), static_cast<void *>(image->GetBufferPointer()));
  EXPECT_FLOAT_EQ(bridge->GetOutput()->GetScalarComponentAsFloat(6, 8, 10, 0), 2.5f);

  image->ReleaseData();
  kelvixtest::ExpectRefusal([&] { bridge->Update(); },
                            "has no voxel buffer: its 210 voxels ([5, 6, 7]) were released, and the image comes "
                            "from no filter that could make them again");
  EXPECT_EQ(bridge->GetOutput()->GetPointData()->GetScalars(), nullptr);
  allocateAgain(3.5f);
  bridge->Update();
  ExpectSameImage(image, bridge->GetOutput());
  EXPECT_EQ(bridge->GetOutput()->GetScalarPointer(), static_cast<void *>(image->GetBufferPointer()));
  EXPECT_FLOAT_EQ(bridge->GetOutput()->GetScalarComponentAsFloat(6, 8, 10, 0), 3.5f);
}

// A filter's output without voxels, yet or any more, is no refusal: the bridge's update runs the
// filter, and VTK reads the voxels it made at once, from the output's own buffer.
TEST(ImageToVTKImageFilter, AFiltersOutputWithoutVoxelsIsMadeByItsPipelineAtTheUpdate)
{
  using FilterType = itk::ShiftScaleImageFilter<ImageType, ImageType>;
  struct Case
  {
    const char *                                    name;
    bool                                            importedBefore; // by the bridge, before `prepare`
    std::function<void(FilterType *, FilterType *)> prepare;        // the filter, one reading its output
  };
  const Case cases[] = {
    { "its information alone brought up to date",
      false,
      [](FilterType * f, FilterType *) { f->UpdateOutputInformation(); } },
    { "released after an update",
      false,
      [](FilterType * f, FilterType *) {
        f->Update();
        f->GetOutput()->ReleaseData();
      } },
    { "released after the bridge imported it",
      true,
      [](FilterType * f, FilterType *) { f->GetOutput()->ReleaseData(); } },
    { "released by its flag once a filter downstream read it",
      false,
      [](FilterType * f, FilterType * downstream) {
        f->ReleaseDataFlagOn();
        downstream->Update();
      } },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto image = NumberedImage(4);
    auto       filter = FilterType::New();
    filter->SetInput(image);
    filter->SetScale(2.0);
    filter->SetShift(0.5); // voxel i holds 2 i + 1
    auto downstream = FilterType::New();
    downstream->SetInput(filter->GetOutput());
    auto bridge = BridgeType::New();
    bridge->SetInput(filter->GetOutput());
    // Twice, so that the importer has seen the pipeline at rest: the release changes no time in it.
    for (int i = 0; c.importedBefore && i < 2; ++i)
      bridge->Update();
    c.prepare(filter, downstream);
    ASSERT_EQ(filter->GetOutput()->GetBufferPointer(), nullptr);

    bridge->Update();
    const ImageType * made = filter->GetOutput();
    ASSERT_NE(made->GetBufferPointer(), nullptr);
    ExpectSameImage(made, bridge->GetOutput());
    ASSERT_EQ(bridge->GetOutput()->GetScalarPointer(), static_cast<const void *>(made->GetBufferPointer()));
    const auto * voxels = static_cast<const float *>(bridge->GetOutput()->GetScalarPointer());
    const auto   count = made->GetBufferedRegion().GetNumberOfPixels();
    ASSERT_EQ(static_cast<std::size_t>(bridge->GetOutput()->GetNumberOfPoints()), count);
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_FLOAT_EQ(voxels[i], 2.0f * static_cast<float>(i) + 1.0f) << "voxel " << i;
  }
}

TEST(ImageToVTKImageFilter, AnExporterOfTheCallersOwnTakesTheBridgesPlace)
{
  const auto image = NumberedImage(3);
  auto       exporter = BridgeType::ExporterType::New();
  exporter->SetInput(image);
  auto bridge = BridgeType::New();
  bridge->SetExporter(exporter);
  EXPECT_EQ(bridge->GetExporter(), exporter.GetPointer());
  EXPECT_EQ(bridge->GetInput(), image.GetPointer());
  bridge->Update();
  ExpectSameImage(image, bridge->GetOutput());
  EXPECT_EQ(bridge->GetOutput()->GetScalarPointer(), static_cast<void *>(image->GetBufferPointer()));
  kelvixtest::ExpectRefusal([&] { bridge->SetExporter(nullptr); }, "needs an exporter");
  EXPECT_EQ(bridge->GetExporter(), exporter.GetPointer());
}
