// Slice scrolling must stay fluid on a 512 x 512 x 300 volume: one update per key press.
#include "sliceview/fltkMyImageViewer.h"

#include <benchmark/benchmark.h>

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
BENCHMARK(SetInputImageRangeScan)->Unit(benchmark::kMillisecond);

} // namespace
