// The time from a probe-plane move to new glyphs on a 128x128 plane, without the render: the
// plane widget moved to another axial slice of a 128x128x60 tensor volume, its interaction
// event, the plane callback copying the mesh into the probe input, the probe and the glyph
// filter. Shape 0 is the DTI panel's default cone, 5 the superquadric ellipsoid.
//
//   build/bench/view3d/bench_view3d_GlyphPlaneBench
// No window is shown, so no display is needed.

#include "view3d/GlyphCalculation.h"
#include "view3d/PlaneWidget.h"

#include <vtkPolyData.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <sstream>

namespace
{
GlyphCalculation::TensorImageType::Pointer
Volume()
{
  using Image = GlyphCalculation::TensorImageType;
  auto image = Image::New();
  image->SetRegions(Image::SizeType{ { 128, 128, 60 } });
  const double spacing[3] = { 2.0, 2.0, 2.0 };
  image->SetSpacing(spacing);
  image->Allocate();
  auto * t = image->GetBufferPointer();
  // Tensors that turn and change shape from voxel to voxel.
  for (int k = 0; k < 60; ++k)
    for (int j = 0; j < 128; ++j)
      for (int i = 0; i < 128; ++i, ++t)
      {
        const double a = 0.05 * i + 0.03 * j, c = std::cos(a), s = std::sin(a);
        const double l1 = 1.0 + 0.5 * std::sin(0.07 * i + 0.01 * k), l2 = 0.3 + 0.2 * std::cos(0.05 * j);
        const double l3 = 0.1 + 0.05 * std::sin(0.1 * k);
        *t = itk::DTITensor<float>(static_cast<float>(l1 * c * c + l2 * s * s),
                                   static_cast<float>((l1 - l2) * c * s),
                                   0.0f,
                                   static_cast<float>(l1 * s * s + l2 * c * c),
                                   0.0f,
                                   static_cast<float>(l3));
      }
  return image;
}

void
BM_PlaneMoveToNewGlyphs(benchmark::State & state)
{
  static auto     volume = Volume();
  GlyphProperties p;
  p.m_ProbePlaneWidgetX = false;
  p.m_ProbePlaneWidgetZ = true;
  p.m_SetWidgetResolution = 1; // 128 x 128 points
  p.m_PlaneWidgetResolution0 = 127;
  p.m_PlaneWidgetResolution1 = 127;
  p.m_SourceType = static_cast<int>(state.range(0));

  GlyphCalculation glyphs(0, 0);
  glyphs.SetProperty(&p);
  glyphs.CalcInputValues(volume);
  std::ostringstream quiet; // the shapes name themselves on standard output
  auto *             old = std::cout.rdbuf(quiet.rdbuf());
  glyphs.DoCalc();
  glyphs.PostExecute();
  std::cout.rdbuf(old);

  int slice = 0;
  for (auto _ : state)
  {
    slice = (slice + 7) % 60;
    glyphs.SetGlyphSlice(2, slice);
    benchmark::DoNotOptimize(glyphs.GetPolyData()->GetNumberOfPoints());
  }
  state.counters["glyphs"] = static_cast<double>(glyphs.GetPipeline().GetProbeInput()->GetNumberOfPoints());
}
} // namespace

BENCHMARK(BM_PlaneMoveToNewGlyphs)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);
