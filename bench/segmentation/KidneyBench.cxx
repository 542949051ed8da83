// The ultrasound kidney fit on the synthetic kidney of the tests: J 50 rays, K 15 radii, 33
// slices. The likelihood (step 2) and the annealing (step 3) each block the window for their whole
// duration; both are single-threaded except the toolkit's imaging filters inside step 2.
// Sizes: 128 x 128 x 96 voxels of 1 mm, and the same kidney with 0.5 mm in-plane voxels
// (256 x 256 x 96); the slice thickness, and with it the slice count, stays 1 mm.
// Run: bench_segmentation_KidneyBench --benchmark_counters_tabular=true
#include "QuietOutput.h"

#include "../../tests/segmentation/KidneyPhantom.h"

#include "segmentation/KidneySegmentation.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

namespace
{
// The phantom with in-plane voxels of 1 / scale mm: the template is measured in millimetres, so
// the marking and the slice count stay the same.
KidneyPhantom::ImageType::Pointer
Volume(int scale)
{
  auto v = KidneyPhantom::MakeVolume(
    KidneyPhantom::Ellipsoid{}, 7, 128 * scale, 128 * scale, 96, 40, 120, { 1.0 / scale, 1.0 / scale, 1.0 });
  KidneyPhantom::WriteMarks("bench.vtk.Punt.vtk", KidneyPhantom::Marks(KidneyPhantom::Ellipsoid{}, 24, 0.75, 1.25));
  return v;
}

using segbench::Quiet;

void
BM_KidneyLikelihood(benchmark::State & state)
{
  auto               volume = Volume(static_cast<int>(state.range(0)));
  KidneySegmentation kidney;
  for (auto _ : state)
  {
    Quiet quiet;
    kidney.MarcacionElipseInit("bench.vtk", {});
    kidney.CalculoModeloVerosimilitud(volume, 0, 1);
  }
  state.counters["slices"] = kidney.GetPlantilla()->GetP();
}
BENCHMARK(BM_KidneyLikelihood)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void
BM_KidneyAnnealing(benchmark::State & state)
{
  auto               volume = Volume(1);
  KidneySegmentation kidney;
  {
    Quiet quiet;
    kidney.MarcacionElipseInit("bench.vtk", {});
    kidney.CalculoModeloVerosimilitud(volume, 0, 1);
  }
  for (auto _ : state)
  {
    Quiet quiet;
    kidney.CalculoOptimizacionSA("bench_resultados.vtk");
  }
  const double sites = 50.0 * kidney.GetPlantilla()->GetP();
  state.counters["slices"] = kidney.GetPlantilla()->GetP();
  // 150 iterations visit every site once.
  state.counters["ns/site visit"] =
    benchmark::Counter(sites * 150, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KidneyAnnealing)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace
