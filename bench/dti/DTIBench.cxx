// Timings of the DTI numerics on a synthetic 128x128x60 set with 1 baseline and 30 directions
// (b = 1000, Rician noise of sigma 20 on a baseline of 1000), at 1 and 8 threads.
// Run: bench_dti_DTIBench --benchmark_counters_tabular=true
#include "HeadPhantom.h"

#include "dti/itkComputeDTIScalars.h"
#include "dti/itkDTIEstimateTensorFilter.h"
#include "dti/itkLMMSEVectorImageFilter.h"
#include "dti/itkLMMSEVectorImageFilterStep.h"

#include "itkDiffusionTensor3DReconstructionImageFilter.h"

#include <benchmark/benchmark.h>

namespace
{
using itk::DTIFloatImageType;
using itk::DTITensorImageType;
using itk::DWImageType;

constexpr double Voxels = 128.0 * 128.0 * 60.0;

DWImageType *
Set()
{
  static DWImageType::Pointer set = benchhead::MakeHeadSet();
  return set;
}

// ITK 5 runs the work units of a filter on its global pool of worker threads (one per core, 8 on
// the reference machine): one work unit is one thread; for 8 threads the volume is cut into 8
// units per thread, because voxels outside the head cost less than tissue and 8 equal slabs
// would leave threads idle.
void
Threads(itk::ProcessObject * filter, int threads)
{
  filter->GetMultiThreader()->SetMaximumNumberOfThreads(threads);
  filter->SetNumberOfWorkUnits(threads == 1 ? 1 : 8 * threads);
}

void
Fit(benchmark::State & state, unsigned int iterations)
{
  auto * set = Set();
  for (auto _ : state)
  {
    auto filter = itk::DTIEstimateTensorFilter<DWImageType, DTITensorImageType>::New();
    Threads(filter, state.range(0));
    filter->SetInput(set);
    filter->SetIterations(iterations);
    std::streambuf * old = std::cout.rdbuf(nullptr); // silence the list of directions
    filter->Configure();
    std::cout.rdbuf(old);
    filter->SetComputeT2(true);
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  }
  state.SetItemsProcessed(static_cast<int64_t>(Voxels * state.iterations())); // voxels per second
}

void
BM_FitPlain(benchmark::State & state)
{
  Fit(state, 0);
}
void
BM_FitWeighted(benchmark::State & state)
{
  Fit(state, 1);
}

// The toolkit's own tensor fitter on the same data: the field's reference implementation.
void
BM_ToolkitReconstruction(benchmark::State & state)
{
  using Reconstruction = itk::DiffusionTensor3DReconstructionImageFilter<float, float, double>;
  auto *                                                  set = Set();
  Reconstruction::GradientDirectionContainerType::Pointer gradients =
    Reconstruction::GradientDirectionContainerType::New();
  const auto                            directions = phantom::Directions(30);
  Reconstruction::GradientDirectionType zero;
  zero.fill(0.0);
  gradients->InsertElement(0, zero);
  for (unsigned int k = 0; k < 30; ++k)
  {
    Reconstruction::GradientDirectionType g;
    for (unsigned int c = 0; c < 3; ++c)
      g[c] = directions[k][c];
    gradients->InsertElement(k + 1, g);
  }
  using GradientImage = Reconstruction::GradientImagesType;
  GradientImage::Pointer image = GradientImage::New();
  image->Graft(set);
  for (auto _ : state)
  {
    auto filter = Reconstruction::New();
    Threads(filter, state.range(0));
    filter->SetGradientImage(gradients, image);
    filter->SetBValue(1000.0);
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  }
  state.SetItemsProcessed(static_cast<int64_t>(Voxels * state.iterations())); // voxels per second
}

void
BM_LMMSEPass(benchmark::State & state)
{
  auto * set = Set();
  for (auto _ : state)
  {
    auto step = itk::LMMSEVectorImageFilterStep<DWImageType, DWImageType>::New();
    Threads(step, state.range(0));
    step->SetInput(set);
    step->SetChannels(31);
    step->SetNoiseVariance(400.0);
    step->SetKeepValue(true);
    itk::Size<3> radius = { { 2, 2, 0 } }; // the radius the DTI module uses
    step->SetRadius(radius);
    step->Update();
    benchmark::DoNotOptimize(step->GetOutput()->GetBufferPointer());
  }
  state.SetItemsProcessed(static_cast<int64_t>(Voxels * state.iterations())); // voxels per second
}

void
BM_LMMSEWithNoiseEstimate(benchmark::State & state)
{
  auto * set = Set();
  for (auto _ : state)
  {
    auto filter = itk::LMMSEVectorImageFilter<DWImageType, DWImageType>::New();
    Threads(filter, state.range(0));
    filter->SetInput(set);
    filter->SetChannels(31);
    filter->SetIterations(1);
    filter->SetMinimumNoiseSTD(0);
    filter->SetMaximumNoiseSTD(32000);
    filter->KeepValueOn();
    itk::Size<3> radius = { { 2, 2, 0 } };
    filter->SetRadiusFiltering(radius);
    std::streambuf * old = std::cerr.rdbuf(nullptr); // silence the sigma banner
    filter->Update();
    std::cerr.rdbuf(old);
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  }
}

DTITensorImageType *
Tensors()
{
  static DTITensorImageType::Pointer tensors = [] {
    auto filter = itk::DTIEstimateTensorFilter<DWImageType, DTITensorImageType>::New();
    filter->SetInput(Set());
    std::streambuf * old = std::cout.rdbuf(nullptr);
    filter->Configure();
    std::cout.rdbuf(old);
    filter->Update();
    DTITensorImageType::Pointer out = filter->GetOutput();
    out->DisconnectPipeline();
    return out;
  }();
  return tensors;
}

void
ScalarMap(benchmark::State & state, unsigned int measure)
{
  auto * tensors = Tensors();
  for (auto _ : state)
  {
    auto filter = itk::ComputeDTIScalars<DTITensorImageType, DTIFloatImageType>::New();
    Threads(filter, state.range(0));
    filter->SetInput(tensors);
    filter->SetScalarMeasure(measure);
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  }
  state.SetItemsProcessed(static_cast<int64_t>(Voxels * state.iterations())); // voxels per second
}
void
BM_ScalarMapFA(benchmark::State & state)
{
  ScalarMap(state, 0);
}
// Cl needs the eigenvalues of every voxel.
void
BM_ScalarMapCl(benchmark::State & state)
{
  ScalarMap(state, 12);
}
void
BM_ColorOrientation(benchmark::State & state)
{
  auto * tensors = Tensors();
  for (auto _ : state)
  {
    auto filter = itk::ComputeColorOrientation<DTITensorImageType, itk::DTIColorImageType>::New();
    Threads(filter, state.range(0));
    filter->SetInput(tensors);
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  }
}
} // namespace

int
PoolSize()
{
  benchmark::AddCustomContext("itk_pool_threads",
                              std::to_string(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads()));
  return 0;
}
const int poolSize = PoolSize();

BENCHMARK(BM_FitPlain)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FitWeighted)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolkitReconstruction)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LMMSEPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LMMSEWithNoiseEstimate)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScalarMapFA)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScalarMapCl)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorOrientation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
