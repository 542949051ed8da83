// The tract-region evaluation of the "ROIs Measures" window for all 31 atlas tracts and all 15
// measures, on the synthetic atlas of 128 x 128 x 60 voxels (its labels as the overlay and as the
// fibre-visit image):
//  - Table: the core's evaluation (one pass over the volume serves every tract and measure);
//  - PerPair: one measure pass over the whole volume and one mean per (measure, tract) pair, 465 of
//    each, as the evaluation was first laid out (the same means);
//  - Coherence: the coherence option, one measure and one coherence pass per pair.
//
// Run: bench_tractography_TractRegionBench --benchmark_counters_tabular=true
#include "registration/SyntheticAtlas.h"
#include "tractography/TractRegionEvaluation.h"
#include "tractography/itkComputeMeasuresInRegions.h"

#include "itkImageRegionConstIterator.h"

#include <benchmark/benchmark.h>

#include <numeric>

namespace
{
using kelvix::FloatImageType;
using kelvix::LabelImageType;
using kelvix::TensorImageType;

const kelvix::registration::Atlas &
Atlas()
{
  static const kelvix::registration::Atlas atlas = [] {
    itk::Vector<double, 3> spacing;
    spacing[0] = 1.8;
    spacing[1] = 1.8;
    spacing[2] = 2.5;
    return kelvix::registration::MakeSyntheticAtlas(itk::Size<3>{ { 128, 128, 60 } }, spacing);
  }();
  return atlas;
}

std::vector<unsigned int>
Sequence(unsigned int n)
{
  std::vector<unsigned int> values(n);
  std::iota(values.begin(), values.end(), 0u);
  return values;
}

void
Counters(benchmark::State & state, std::size_t pairs)
{
  state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["voxels"] = double(Atlas().tensors->GetBufferedRegion().GetNumberOfPixels());
}

void
Table(benchmark::State & state)
{
  const auto & atlas = Atlas();
  const auto   tracts = Sequence(31), measures = Sequence(15);
  for (auto _ : state)
  {
    auto table = kelvix::ComputeTractRegionTable(atlas.tensors, atlas.labels, nullptr, tracts, measures, false);
    benchmark::DoNotOptimize(table.Means.data());
  }
  Counters(state, tracts.size() * measures.size());
}
BENCHMARK(Table)->Unit(benchmark::kMillisecond)->UseRealTime();

// One filter pass per pair and the mean of its output over the region, single-precision sums.
void
PerPair(benchmark::State & state)
{
  using MeasureFilter = itk::ComputeMeasuresInRegions<TensorImageType, LabelImageType, FloatImageType>;
  const auto &                   atlas = Atlas();
  const auto                     tracts = Sequence(31), measures = Sequence(15);
  const auto                     workUnits = static_cast<unsigned int>(state.range(0));
  const kelvix::TractRegionTable reference =
    kelvix::ComputeTractRegionTable(atlas.tensors, atlas.labels, nullptr, tracts, measures, false);
  std::vector<std::vector<float>> means(measures.size(), std::vector<float>(tracts.size()));
  for (auto _ : state)
  {
    auto filter = MeasureFilter::New();
    filter->SetNumberOfWorkUnits(workUnits);
    filter->SetInput(atlas.tensors);
    filter->SetMaskImage(atlas.labels);
    for (std::size_t m = 0; m < measures.size(); ++m)
    {
      filter->SetScalarMeasure(kelvix::TractRegionScalarMeasure(measures[m]));
      for (std::size_t c = 0; c < tracts.size(); ++c)
      {
        const unsigned int t = tracts[c] + 1;
        filter->SetLabel(t);
        filter->Update();
        itk::ImageRegionConstIterator<LabelImageType> lt(atlas.labels, atlas.labels->GetBufferedRegion());
        itk::ImageRegionConstIterator<FloatImageType> vt(filter->GetOutput(), filter->GetOutput()->GetBufferedRegion());
        float                                         s = 0.0f;
        unsigned int                                  n = 0;
        for (; !lt.IsAtEnd(); ++lt, ++vt)
        {
          if (lt.Get() == t)
          {
            s += vt.Get();
            ++n;
          }
        }
        means[m][c] = n > 0 ? s / static_cast<float>(n) : 0.0f;
      }
    }
  }
  if (means != reference.Means)
  {
    state.SkipWithError("the pass per pair and the table differ");
  }
  Counters(state, tracts.size() * measures.size());
}
BENCHMARK(PerPair)->Arg(1)->Arg(8)->ArgName("workUnits")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void
Coherence(benchmark::State & state)
{
  const auto & atlas = Atlas();
  const auto   tracts = Sequence(31), measures = Sequence(15);
  for (auto _ : state)
  {
    auto table = kelvix::ComputeTractRegionTable(atlas.tensors, atlas.labels, atlas.labels, tracts, measures, true);
    benchmark::DoNotOptimize(table.Means.data());
  }
  Counters(state, tracts.size() * measures.size());
}
BENCHMARK(Coherence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace
