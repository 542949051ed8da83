// A float MetaImage of X x Y x Z voxels written once per benchmark program as
// "kelvix-bench-<X>x<Y>x<Z>.mha" in the temporary folder and removed when the program ends. The voxels
// are hashed positions: nothing a reader or a compressor could take a shortcut on.
#ifndef KELVIX_BENCH_WORKSPACE_BENCHVOLUMEFILE_H
#define KELVIX_BENCH_WORKSPACE_BENCHVOLUMEFILE_H

#include "workspace/ImageFiles.h"

#include <filesystem>
#include <string>

namespace benchfiles
{
struct RemoveAtExit
{
  std::string path;
  ~RemoveAtExit()
  {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

template<unsigned int X, unsigned int Y, unsigned int Z>
const std::string &
VolumeFile()
{
  static RemoveAtExit file{ [] {
    const std::string name =
      (std::filesystem::temp_directory_path() /
       ("kelvix-bench-" + std::to_string(X) + "x" + std::to_string(Y) + "x" + std::to_string(Z) + ".mha"))
        .string();
    auto              image = ScalarImageType::New();
    image->SetRegions(itk::Size<3>{ { X, Y, Z } });
    image->Allocate();
    float *           p = image->GetBufferPointer();
    const std::size_t n = image->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t k = 0; k < n; ++k)
      p[k] = static_cast<float>((k * 2654435761u) % 4096u);
    kelvix::WriteImage<ScalarImageType>(image, name);
    return name;
  }() };
  return file.path;
}
} // namespace benchfiles

#endif
