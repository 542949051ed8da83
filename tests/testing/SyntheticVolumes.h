// Small volumes whose every voxel is known, and volumes written to files by the toolkit itself, for the
// tests of the readers and of the windows that open them.
#ifndef KELVIX_TESTS_TESTING_SYNTHETICVOLUMES_H
#define KELVIX_TESTS_TESTING_SYNTHETICVOLUMES_H

#include "formats/itkKelvixImageIOFactory.h"

#include "itkImage.h"
#include "itkImageFileWriter.h"
#include "itkImageIOBase.h"
#include "itkImageRegionIteratorWithIndex.h"

#include <cstddef>
#include <string>

namespace kelvixtest
{
// A volume whose voxel (x, y, z) holds x + 10 y + 100 z + offset, with the given geometry.
template<typename TImage = itk::Image<float, 3>>
typename TImage::Pointer
Ramp(itk::Size<3>           size,
     itk::Vector<double, 3> spacing = itk::Vector<double, 3>(1.0),
     itk::Point<double, 3>  origin = itk::Point<double, 3>(0.0),
     double                 offset = 0)
{
  using Pixel = typename TImage::PixelType;
  auto image = TImage::New();
  image->SetRegions(typename TImage::RegionType(size));
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<TImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    const auto v = i[0] + 10 * i[1] + 100 * i[2];
    // Without an offset the sum stays an integer, so that label voxels beyond 255 wrap as integers do.
    it.Set(offset == 0 ? static_cast<Pixel>(v) : static_cast<Pixel>(v + offset));
  }
  return image;
}

// An nx x ny x nz float volume whose voxels rise evenly, in buffer order, from `low` to `high`.
inline itk::Image<float, 3>::Pointer
LinearRamp(unsigned nx, unsigned ny, unsigned nz, float low, float high)
{
  using Image = itk::Image<float, 3>;
  auto image = Image::New();
  image->SetRegions(Image::RegionType({ { 0, 0, 0 } }, { { nx, ny, nz } }));
  image->Allocate();
  const std::size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  float *           p = image->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i)
    p[i] = n > 1 ? low + (high - low) * static_cast<float>(i) / static_cast<float>(n - 1) : low;
  return image;
}

// Writes `image` to `path` through `io` (or the plug-in the toolkit's registry picks).
template<typename TImage>
void
WriteVolume(const TImage * image, const std::string & path, itk::ImageIOBase * io = nullptr)
{
  itk::KelvixImageIOFactory::RegisterBuiltInFactories();
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetInput(image);
  writer->SetFileName(path);
  if (io)
    writer->SetImageIO(io);
  writer->Update();
}
} // namespace kelvixtest

#endif
