// Slice scrolling must stay fluid on a 512 x 512 x 300 volume: one update per key press.
#include "sliceview/fltkMyImageViewer.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace
{

using FloatImage = itk::Image<float, 3>;

FloatImage::Pointer
Volume()
{
  static FloatImage::Pointer volume = [] {
    auto                   image = FloatImage::New();
    FloatImage::RegionType region;
    region.SetSize({ { 512, 512, 300 } });
    image->SetRegions(region);
    image->Allocate();
    float *     p = image->GetBufferPointer();
    std::size_t i = 0;
    for (unsigned z = 0; z < 300; ++z)
      for (unsigned y = 0; y < 512; ++y)
        for (unsigned x = 0; x < 512; ++x, ++i)
          p[i] = static_cast<float>((x * 7 + y * 13 + z * 29) % 1000);
    return image;
  }();
  return volume;
}

class View : public fltk::MyImageViewer<float, unsigned char>
{
public:
  View()
      : fltk::MyImageViewer<float, unsigned char>(0, 0, 512, 512)
  {}
  using fltk::MyImageViewer<float, unsigned char>::update;
};

// One slice in each display mode (0 Value .. 8 Color), with the label overlay composited.
void
UpdateOneSlice(benchmark::State & state)
{
  View view;
  auto image = Volume();
  view.SetImage(image);
  auto overlay = itk::Image<unsigned char, 3>::New();
  overlay->SetRegions(image->GetLargestPossibleRegion());
  overlay->Allocate(true);
  view.SetOverlay(overlay);
  view.SelectSlice(150);
  view.ImageMode(static_cast<itk::ImageModeType>(state.range(0)));
  for (auto _ : state)
  {
    view.update();
    benchmark::ClobberMemory();
  }
  state.SetLabel(itk::ImageModeTypeName[state.range(0)]);
}
BENCHMARK(UpdateOneSlice)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// Maximum intensity projection through all 300 slices, viewed across z and across x.
void
UpdateMip(benchmark::State & state)
{
  View view;
  view.SetImage(Volume());
  view.SetOrientation(static_cast<int>(state.range(0)));
  view.ImageMode(itk::IMG_MIP);
  for (auto _ : state)
  {
    view.update();
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) == 2 ? "across z" : "across x");
}
BENCHMARK(UpdateMip)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

// SetInputImage: the range scan over all 78.6 million voxels and the buffer set-up.
void
SetInputImageRangeScan(benchmark::State & state)
{
  View view;
  auto image = Volume();
  for (auto _ : state)
  {
    view.SetInputImage(image);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(512) * 512 * 300 * sizeof(float));
}
BENCHMARK(SetInputImageRangeScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// A volume as a read hands it over: 512 x 512 x 512 floats (512 MB) in a memory file the reader
// filled, mapped (its page tables populated at once, as the workstation maps a result) and given to a
// viewer, whose range scan is then its first pass over the pages. Time per load, the mapping's own
// share in "map_ms".
void
SetInputImageHandedOver(benchmark::State & state)
{
  constexpr std::size_t side = 512, count = side * side * side, bytes = count * sizeof(float);
  static const int      fd = [] {
    const int          memory = ::memfd_create("bench-volume", MFD_CLOEXEC);
    std::vector<float> slab(side * side);
    for (std::size_t z = 0; z < side; ++z)
    {
      for (std::size_t i = 0; i < slab.size(); ++i)
        slab[i] = static_cast<float>((i * 7 + z * 29) % 1000);
      if (::pwrite(memory, slab.data(), slab.size() * sizeof(float), static_cast<off_t>(z * slab.size() * 4)) < 0)
        std::abort();
    }
    return memory;
  }();
  View   view;
  double mapSeconds = 0;
  for (auto _ : state)
  {
    const auto t0 = std::chrono::steady_clock::now();
    void *     address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (address == MAP_FAILED)
    {
      state.SkipWithError("no mapping");
      break;
    }
    mapSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto image = FloatImage::New();
    image->SetRegions(FloatImage::SizeType{ { side, side, side } });
    image->GetPixelContainer()->SetImportPointer(static_cast<float *>(address), count, false);
    view.SetInputImage(image);
    benchmark::ClobberMemory();
    view.SetInputImage(Volume()); // lets the handed-over volume go
    ::munmap(address, bytes);
  }
  state.counters["map_ms"] = 1000 * mapSeconds / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(SetInputImageHandedOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
