// The speckle and diffusion filters against their stored results on a small speckled volume (see
// tests/testing/ReferenceResults.h; KELVIX_UPDATE_REFERENCES=1 rewrites them).
#include "../testing/ReferenceResults.h"
#include "filtering/FilteringOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ops = kelvix::filtering;

namespace
{
// Scale-relative tolerance: the filters iterate in single precision, and another compiler or
// mathematics library (exp and log to the last bit, fused multiply-adds) moves a result by a few float
// steps (1e-7 of the scale) per iteration, some 1e-6 in all; a changed parameter, stencil or constant
// moves it by 1e-3 or more.
constexpr double kTolerance = 1e-5;

// 16^3 voxels of log-compressed, fully developed speckle, as an 8-bit ultrasound volume shows it: a
// dark sphere (a cyst) of radius 5 in brighter tissue, 25 ln(amplitude x speckle) clipped to 0-255.
ops::ScalarImagePointer
SpeckledVolume()
{
  auto volume = ops::ScalarImageType::New();
  volume->SetRegions(ops::ScalarImageType::SizeType{ { 16, 16, 16 } });
  const double spacing[3] = { 0.3, 0.3, 0.5 };
  volume->SetSpacing(spacing);
  volume->Allocate();
  kelvixtest::SeededNoise noise(2026);
  float *                 p = volume->GetBufferPointer();
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
      {
        const double r2 = (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) + (z - 7.5) * (z - 7.5);
        const double amplitude = r2 <= 25.0 ? 40.0 : 200.0;
        *p++ = static_cast<float>(std::clamp(25.0 * std::log(amplitude * noise.Speckle()), 0.0, 255.0));
      }
  return volume;
}

std::vector<float>
Values(const ops::ScalarImageType * image)
{
  return { image->GetBufferPointer(), image->GetBufferPointer() + image->GetPixelContainer()->Size() };
}
} // namespace

TEST(FilteringReferenceResults, SpeckleFiltersWithThePanelsValuesGiveTheStoredVolumes)
{
  const auto                                                              input = SpeckledVolume();
  const std::pair<const char *, std::function<ops::ScalarImagePointer()>> filters[] = {
    { "srad", [&] { return ops::SRAD(input, {}); } },
    { "dpad", [&] { return ops::DPAD(input, {}); } },
    { "tad", [&] { return ops::TAD(input, {}); } },
    { "wiener", [&] { return ops::Wiener(input, {}); } },
  };
  for (const auto & [name, run] : filters)
  {
    SCOPED_TRACE(name);
    kelvixtest::ExpectMatchesReference(std::string("filtering/") + name + ".f32", Values(run()), kTolerance);
  }
}
