// A colour picture of 2048 x 1440 pixels written once per benchmark program as
// "kelvix-bench-picture.<extension>" (JPEG or PNG) in the temporary folder and removed when the program
// ends. Smooth colour ramps under a grain of hashed noise, so that either format holds a few megabytes,
// as a photograph or a screen capture of a scan would.
#ifndef KELVIX_BENCH_WORKSPACE_BENCHPICTUREFILE_H
#define KELVIX_BENCH_WORKSPACE_BENCHPICTUREFILE_H

#include "BenchVolumeFile.h"

#include <itkImageFileWriter.h>
#include <itkJPEGImageIO.h>
#include <itkPNGImageIO.h>
#include <itkRGBPixel.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

namespace benchfiles
{
constexpr unsigned int PictureWidth = 2048;
constexpr unsigned int PictureHeight = 1440;

inline std::string
WritePicture(const std::string & extension, itk::ImageIOBase * io, unsigned int grainBits)
{
  using PictureType = itk::Image<itk::RGBPixel<unsigned char>, 2>;
  const std::string name = (std::filesystem::temp_directory_path() / ("kelvix-bench-picture." + extension)).string();
  auto              picture = PictureType::New();
  picture->SetRegions(itk::Size<2>{ { PictureWidth, PictureHeight } });
  picture->Allocate();
  itk::RGBPixel<unsigned char> * p = picture->GetBufferPointer();
  const std::uint32_t            mask = (1u << grainBits) - 1;
  for (unsigned int y = 0; y < PictureHeight; ++y)
    for (unsigned int x = 0; x < PictureWidth; ++x, ++p)
    {
      // A 32-bit integer mix of the pixel's number: a grain of `grainBits` bits a channel.
      std::uint32_t h = y * PictureWidth + x;
      h = (h ^ (h >> 16)) * 0x7feb352du;
      h = (h ^ (h >> 15)) * 0x846ca68bu;
      h ^= h >> 16;
      const double u = x / double(PictureWidth), v = y / double(PictureHeight);
      p->SetRed(static_cast<unsigned char>(64 + 60 * std::sin(6 * u + 2 * v) + (h & mask)));
      p->SetGreen(static_cast<unsigned char>(64 + 60 * std::sin(3 * v - 4 * u) + (h >> 8 & mask)));
      p->SetBlue(static_cast<unsigned char>(64 + 60 * std::cos(5 * u * v) + (h >> 16 & mask)));
    }
  auto writer = itk::ImageFileWriter<PictureType>::New();
  writer->SetImageIO(io);
  writer->SetFileName(name);
  writer->SetInput(picture);
  writer->Update();
  return name;
}

inline const std::string &
JpegPicture()
{
  static RemoveAtExit file{ [] {
    auto              io = itk::JPEGImageIO::New();
    io->SetQuality(95);
    io->SetProgressive(false); // baseline, as cameras and most programs write
    return WritePicture("jpg", io, 7);
  }() };
  return file.path;
}

inline const std::string &
PngPicture()
{
  static RemoveAtExit file{ [] { return WritePicture("png", itk::PNGImageIO::New(), 3); }() };
  return file.path;
}
} // namespace benchfiles

#endif
