// Glyphs per second of DTGlyph and DTSqGlyph beside VTK's vtkTensorGlyph on the same points and
// the same source, on a full 128x128 plane and a full 128x128x60 volume, and the time from a
// probe-plane move to new glyphs on a 128x128 plane (no rendering).
//
// The tensor field varies from voxel to voxel (direction, size and shape), so no glyph repeats
// the previous one's shape. Every filter extracts with Jacobi, as vtkTensorGlyph does; DTGlyph
// colours by FA and scales by the square roots of the eigenvalues, vtkTensorGlyph colours and
// scales by the eigenvalues.
//
//   build/bench/glyphs/bench_glyphs_GlyphFiltersBench --benchmark_counters_tabular=true
// The volume runs need about 5 GB at their peak (the superquadric glyphs: 128 points each).

#include "glyphs/DTGlyph.h"
#include "glyphs/DTSqGlyph.h"
#include "glyphs/GlyphPipeline.h"

#include <vtkConeSource.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkSuperquadricSource.h>
#include <vtkTensorGlyph.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

namespace
{
// The glyph resolution of the DTI panel's default: cones of 4 sides; superquadrics of theta 8
// and phi 4 (VTK rounds 4 up to these).
constexpr int kResolution = 4;

// A smoothly varying field: e1 turns in plane and out of it, the eigenvalues change on every
// axis, so FA, Cl and Cp differ from voxel to voxel.
void
FillTensor(int i, int j, int k, float * t)
{
  const double a = 0.05 * i + 0.03 * j, b = 0.1 * k + 0.02 * i;
  double       e1[3] = { std::cos(a), std::sin(a), 0.3 * std::sin(b) };
  const double n1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
  for (double & c : e1)
    c /= n1;
  const double helper[3] = { 0, 0, 1 };
  double       e2[3] = { e1[1] * helper[2] - e1[2] * helper[1],
                         e1[2] * helper[0] - e1[0] * helper[2],
                         e1[0] * helper[1] - e1[1] * helper[0] };
  const double n2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
  for (double & c : e2)
    c /= n2;
  const double e3[3] = { e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0] };
  const double l[3] = { 1.0 + 0.5 * std::sin(0.07 * i + 0.01 * k),
                        0.3 + 0.2 * std::cos(0.05 * j),
                        0.1 + 0.05 * std::sin(0.1 * k + 0.01 * i) };
  const double * e[3] = { e1, e2, e3 };
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
    {
      double v = 0.0;
      for (int m = 0; m < 3; ++m)
        v += l[m] * e[m][r] * e[m][c];
      t[3 * r + c] = static_cast<float>(v);
    }
}

vtkSmartPointer<vtkImageData>
TensorField(int nx, int ny, int nz)
{
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(nx, ny, nz);
  image->SetSpacing(2.0, 2.0, 2.0);
  vtkNew<vtkFloatArray> tensors;
  tensors->SetName("tensors");
  tensors->SetNumberOfComponents(9);
  tensors->SetNumberOfTuples(static_cast<vtkIdType>(nx) * ny * nz);
  float * t = tensors->GetPointer(0);
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i, t += 9)
        FillTensor(i, j, k, t);
  image->GetPointData()->SetTensors(tensors);
  return image;
}

vtkImageData *
Field(int nz)
{
  static std::map<int, vtkSmartPointer<vtkImageData>> fields;
  auto &                                              field = fields[nz];
  if (!field)
    field = TensorField(128, 128, nz);
  return field;
}

vtkSmartPointer<vtkPolyData>
Cone()
{
  vtkNew<vtkConeSource> cone;
  cone->SetResolution(kResolution);
  cone->Update();
  return cone->GetOutput();
}

vtkSmartPointer<vtkPolyData>
Superquadric()
{
  vtkNew<vtkSuperquadricSource> source;
  source->SetThetaResolution(kResolution);
  source->SetPhiResolution(kResolution);
  source->Update();
  // DTSqGlyph makes no normals under the eigenvector orientation (the view flat-shades glyphs):
  // without them in the source vtkTensorGlyph does the same work.
  vtkSmartPointer<vtkPolyData> shape = source->GetOutput();
  shape->GetPointData()->SetNormals(nullptr);
  return shape;
}

//! Times a glyph filter on the field of state.range(0) slices: per iteration a fresh filter of
//! type F on the field, set up by `setUp`, updated. Reports glyphs per second and the points of
//! one glyph.
template<class F, class SetUp>
void
TimeFilter(benchmark::State & state, SetUp setUp)
{
  vtkImageData * field = Field(static_cast<int>(state.range(0)));
  double         pointsPerGlyph = 0.0;
  for (auto _ : state)
  {
    vtkNew<F> glyph;
    glyph->SetInputData(field);
    setUp(glyph.Get());
    glyph->Update();
    benchmark::DoNotOptimize(glyph->GetOutput()->GetNumberOfPoints());
    state.PauseTiming();
    pointsPerGlyph = static_cast<double>(glyph->GetOutput()->GetNumberOfPoints()) / field->GetNumberOfPoints();
    state.ResumeTiming();
  }
  const vtkIdType n = field->GetNumberOfPoints();
  state.counters["glyphs/s"] =
    benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["points/glyph"] = pointsPerGlyph;
}

//! Jacobi extraction, square-root scaling and FA colour, for both Kelvix filters.
void
TensorModes(TensorGlyphFilter * glyph)
{
  glyph->SetExtractionMode(2);
  glyph->SetScaleMode(3);
  glyph->SetColorMode(3);
}

//! vtkTensorGlyph with its eigenvalue scaling and colouring on the given source.
void
TimeTensorGlyph(benchmark::State & state, vtkSmartPointer<vtkPolyData> source)
{
  TimeFilter<vtkTensorGlyph>(state, [&source](vtkTensorGlyph * glyph) {
    glyph->SetSourceData(source);
    glyph->ExtractEigenvaluesOn();
    glyph->ColorGlyphsOn();
  });
}

void
BM_DTGlyph(benchmark::State & state)
{
  auto source = Cone();
  TimeFilter<DTGlyph>(state, [&source](DTGlyph * glyph) {
    glyph->SetSourceData(0, source);
    TensorModes(glyph);
  });
}

void
BM_vtkTensorGlyph_Cone(benchmark::State & state)
{
  TimeTensorGlyph(state, Cone());
}

void
BM_DTSqGlyph(benchmark::State & state)
{
  TimeFilter<DTSqGlyph>(state, [](DTSqGlyph * glyph) {
    glyph->SetThetaResolution(kResolution);
    glyph->SetPhiResolution(kResolution);
    TensorModes(glyph);
  });
}

// The same superquadric for every point (vtkTensorGlyph cannot reshape it per point).
void
BM_vtkTensorGlyph_Superquadric(benchmark::State & state)
{
  TimeTensorGlyph(state, Superquadric());
}

// A probe-plane move to new glyphs: the plane's mesh copied into the probe input, then the glyph
// filter updated (the probe re-samples the volume on its way). Shape 0 is the panel's cone, 5
// the superquadric ellipsoid.
void
BM_ProbePlaneMove(benchmark::State & state)
{
  static GlyphPipeline * pipeline = nullptr;
  if (pipeline == nullptr)
  {
    pipeline = new GlyphPipeline;
    auto volume = GlyphPipeline::TensorImageType::New();
    volume->SetRegions(GlyphPipeline::TensorImageType::SizeType{ { 128, 128, 60 } });
    const double spacing[3] = { 2.0, 2.0, 2.0 };
    volume->SetSpacing(spacing);
    volume->Allocate();
    auto * t = volume->GetBufferPointer();
    for (int k = 0; k < 60; ++k)
      for (int j = 0; j < 128; ++j)
        for (int i = 0; i < 128; ++i, ++t)
        {
          float full[9];
          FillTensor(i, j, k, full);
          *t = itk::DTITensor<float>(full[0], full[1], full[2], full[4], full[5], full[8]);
        }
    pipeline->SetTensorVolume(volume);
  }
  GlyphProperties p;
  p.m_ProbePlaneWidgetX = false;
  p.m_ProbePlaneWidgetZ = true;
  p.m_SourceType = static_cast<int>(state.range(0));
  std::ostringstream quiet; // the pipeline names its shape on standard output
  auto *             old = std::cout.rdbuf(quiet.rdbuf());
  pipeline->Update(p);
  std::cout.rdbuf(old);

  double b[6];
  pipeline->GetImageData()->GetBounds(b);
  vtkNew<vtkPlaneSource> plane; // a 128 x 128 mesh over the axial extent
  plane->SetOrigin(b[0], b[2], b[4]);
  plane->SetPoint1(b[1], b[2], b[4]);
  plane->SetPoint2(b[0], b[3], b[4]);
  plane->SetResolution(127, 127);
  int slice = 0;
  for (auto _ : state)
  {
    slice = (slice + 7) % 60;
    plane->SetCenter(0.5 * (b[0] + b[1]), 0.5 * (b[2] + b[3]), b[4] + 2.0 * slice);
    plane->Update();
    pipeline->GetProbeInput()->DeepCopy(plane->GetOutput());
    pipeline->GetActiveFilter()->Update();
    benchmark::DoNotOptimize(pipeline->GetOutput()->GetNumberOfPoints());
  }
  state.counters["glyphs"] = static_cast<double>(pipeline->GetProbeInput()->GetNumberOfPoints());
}
} // namespace

// Plane: 128 x 128 x 1; volume: 128 x 128 x 60.
BENCHMARK(BM_DTGlyph)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vtkTensorGlyph_Cone)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DTSqGlyph)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vtkTensorGlyph_Superquadric)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DTGlyph)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_vtkTensorGlyph_Cone)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DTSqGlyph)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_vtkTensorGlyph_Superquadric)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ProbePlaneMove)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);
