// The multilevel B-spline fit of the tensor registration (six fits, 1 to 32 cells per axis, on the
// smoothed displacement field of the last level of a 128 x 128 x 60 registration) against ITK's
// BSplineScatteredDataPointSetToImageFilter on the same points and values, six levels from one cell.
// ITK's filter also samples the fitted spline on an output grid; it runs once with a grid of the
// field's size (compare with "Kelvix fit + evaluation") and once without one (compare with the fit
// alone). Reported as well: the RMS residual of each fit at the points, in millimetres.
#include "FAScene.h"

#include "registration/itkD3BSplineMaskTransform.h"
#include "registration/itkMaskBayesianRegularizationFilter.h"
#include "registration/itkMaskCCBlockMatchingFilter.h"
#include "registration/itkSmoothFieldFilter.h"

#include "itkBSplineScatteredDataPointSetToImageFilter.h"
#include "itkImageRegionConstIteratorWithIndex.h"
#include "itkPointSet.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kelvix::registration;
using FAImage = itk::Image<float, 3>;
using PointImage = itk::RegPointImageType;
using VectorType = itk::Vector<double, 3>;
using PointSet = itk::PointSet<VectorType, 3>;
using ITKFit = itk::BSplineScatteredDataPointSetToImageFilter<PointSet, itk::Image<VectorType, 3>>;

struct Fixture
{
  PointImage::Pointer field; // displacements on the block-matching grid
  double              origin[3], extent[3];
  PointSet::Pointer   points; // the field's non-zero voxels, with the negated displacement
};

const Fixture &
Data()
{
  static Fixture f = [] {
    Fixture      fx;
    const auto   scene = regbench::MakeFAScene();
    const auto & fixedFA = scene.fixedFA;
    const auto & movingFA = scene.movingFA;
    using Mask = itk::RegMaskImageType;
    auto         match = itk::MaskCCBlockMatchingFilter<FAImage, FAImage, Mask>::New();
    itk::Size<3> one, two;
    one.Fill(1);
    two.Fill(2);
    match->SetSample(two);
    match->SetBlockSize(one);
    match->SetSearchSize(one);
    match->SetInput(fixedFA);
    match->SetInput1(movingFA);
    itk::RegProbabilityImageType::Pointer current = match->GetOutput();
    match->Update();
    for (int pass = 0; pass < 5; ++pass)
    {
      auto filter = itk::MaskBayesianRegularizationFilter<Mask, 3>::New();
      filter->SetSearchSize(one);
      filter->Initialize();
      filter->SetInput(current);
      filter->Update();
      current = filter->GetOutput();
      current->DisconnectPipeline();
    }
    auto map = itk::MAPDisplacementFilter<itk::Point<double, 3>, 3>::New();
    map->SetInput(current);
    map->Initialize(fixedFA->GetSpacing(), one);
    auto smooth = itk::GaussianSmoothFilter<double, 3>::New();
    smooth->SetInput(map->GetOutput());
    smooth->Update();
    fx.field = smooth->GetOutput();
    fx.field->DisconnectPipeline();
    for (unsigned int d = 0; d < 3; ++d)
    {
      fx.origin[d] = movingFA->GetOrigin()[d];
      fx.extent[d] = movingFA->GetSpacing()[d] * movingFA->GetLargestPossibleRegion().GetSize(d);
    }
    fx.points = PointSet::New();
    itk::ImageRegionConstIteratorWithIndex<PointImage> it(fx.field, fx.field->GetLargestPossibleRegion());
    unsigned int                                       id = 0;
    for (; !it.IsAtEnd(); ++it)
    {
      const auto & v = it.Get();
      if (v[0] == 0 && v[1] == 0 && v[2] == 0)
      {
        continue;
      }
      PointSet::PointType p;
      for (unsigned int d = 0; d < 3; ++d)
      {
        p[d] = fx.field->GetOrigin()[d] + it.GetIndex()[d] * fx.field->GetSpacing()[d];
      }
      VectorType value;
      for (unsigned int d = 0; d < 3; ++d)
      {
        value[d] = -v[d];
      }
      fx.points->SetPoint(id, p);
      fx.points->SetPointData(id, value);
      ++id;
    }
    return fx;
  }();
  return f;
}

AtlasTransformType::Pointer
KelvixFit(const Fixture & f)
{
  auto t = AtlasTransformType::New();
  t->SetNumberOfPoints(1, 1, 1);
  for (unsigned int d = 0; d < 3; ++d)
  {
    t->m_Origin[d] = f.origin[d];
    t->m_Extent[d] = f.extent[d];
  }
  for (int level = 0; level < 5; ++level)
  {
    t->InterpolateImage(f.field);
    t->RefineGrid();
  }
  t->InterpolateImage(f.field);
  return t;
}

// RMS of fitted minus wanted displacement at the points.
template<typename TEvaluate>
double
Residual(const Fixture & f, TEvaluate evaluate)
{
  double sum = 0;
  for (unsigned int i = 0; i < f.points->GetNumberOfPoints(); ++i)
  {
    const auto p = f.points->GetPoint(i);
    VectorType wanted;
    f.points->GetPointData(i, &wanted);
    sum += (evaluate(p) - wanted).GetSquaredNorm();
  }
  return std::sqrt(sum / f.points->GetNumberOfPoints());
}

ITKFit::Pointer
ToolkitFit(const Fixture & f, bool sampleGrid, unsigned int units)
{
  auto fit = ITKFit::New();
  fit->SetInput(f.points);
  ITKFit::SizeType    size;
  ITKFit::PointType   origin;
  ITKFit::SpacingType spacing;
  for (unsigned int d = 0; d < 3; ++d)
  {
    // The spline's domain is the output grid's extent: the same box as the Kelvix lattice.
    size[d] = f.field->GetLargestPossibleRegion().GetSize(d);
    origin[d] = f.origin[d];
    spacing[d] = f.extent[d] / (size[d] - 1);
  }
  fit->SetSize(size);
  fit->SetOrigin(origin);
  fit->SetSpacing(spacing);
  fit->SetSplineOrder(3);
  ITKFit::ArrayType controlPoints;
  controlPoints.Fill(4); // one cell
  fit->SetNumberOfControlPoints(controlPoints);
  fit->SetNumberOfLevels(6);
  fit->SetGenerateOutputImage(sampleGrid);
  fit->SetNumberOfWorkUnits(units);
  fit->Update();
  return fit;
}

void
BM_KelvixSixFits(benchmark::State & state)
{
  const Fixture &             f = Data();
  AtlasTransformType::Pointer t;
  for (auto _ : state)
  {
    t = KelvixFit(f);
  }
  state.counters["points"] = f.points->GetNumberOfPoints();
  state.counters["rms_mm"] = Residual(f, [&](const PointSet::PointType & p) { return t->TransformPoint(p) - p; });
}

void
BM_KelvixSixFitsAndEvaluation(benchmark::State & state)
{
  const Fixture & f = Data();
  for (auto _ : state)
  {
    auto   t = KelvixFit(f);
    double sum = 0;
    // Sample the fitted displacement on the same grid as ITK's output.
    const auto & size = f.field->GetLargestPossibleRegion().GetSize();
    for (unsigned int z = 0; z < size[2]; ++z)
      for (unsigned int y = 0; y < size[1]; ++y)
        for (unsigned int x = 0; x < size[0]; ++x)
        {
          itk::Point<double, 3> p;
          p[0] = f.origin[0] + x * f.extent[0] / (size[0] - 1);
          p[1] = f.origin[1] + y * f.extent[1] / (size[1] - 1);
          p[2] = f.origin[2] + z * f.extent[2] / (size[2] - 1);
          sum += t->TransformPoint(p)[0];
        }
    benchmark::DoNotOptimize(sum);
  }
}

void
BM_ITKBSplineScatteredData(benchmark::State & state)
{
  const Fixture &    f = Data();
  const bool         grid = state.range(0) != 0;
  const unsigned int units = static_cast<unsigned int>(state.range(1));
  ITKFit::Pointer    fit;
  for (auto _ : state)
  {
    fit = ToolkitFit(f, grid, units);
  }
  if (grid)
  {
    // Residual from the sampled grid at the points' own grid positions.
    double                                             sum = 0;
    unsigned int                                       n = 0;
    itk::ImageRegionConstIteratorWithIndex<PointImage> it(f.field, f.field->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto & v = it.Get();
      if (v[0] == 0 && v[1] == 0 && v[2] == 0)
      {
        continue;
      }
      itk::Point<double, 3> p;
      for (unsigned int d = 0; d < 3; ++d)
      {
        p[d] = f.field->GetOrigin()[d] + it.GetIndex()[d] * f.field->GetSpacing()[d];
      }
      itk::ContinuousIndex<double, 3> c;
      fit->GetOutput()->TransformPhysicalPointToContinuousIndex(p, c);
      itk::Index<3> nearest;
      for (unsigned int d = 0; d < 3; ++d)
      {
        nearest[d] = std::lround(c[d]);
      }
      if (!fit->GetOutput()->GetLargestPossibleRegion().IsInside(nearest))
      {
        continue;
      }
      VectorType wanted;
      for (unsigned int d = 0; d < 3; ++d)
      {
        wanted[d] = -v[d];
      }
      sum += (fit->GetOutput()->GetPixel(nearest) - wanted).GetSquaredNorm();
      ++n;
    }
    state.counters["rms_mm_at_nearest_grid_point"] = std::sqrt(sum / n);
  }
}
} // namespace

BENCHMARK(BM_KelvixSixFits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KelvixSixFitsAndEvaluation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ITKBSplineScatteredData)
  ->ArgNames({ "grid", "units" })
  ->Args({ 0, 1 })
  ->Args({ 0, 8 })
  ->Args({ 1, 1 })
  ->Args({ 1, 8 })
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();
