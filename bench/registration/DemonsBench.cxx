// The demons driver on 256 x 256 x 128 voxels against ITK's FastSymmetricForcesDemonsRegistrationFilter
// in ITK's multiresolution driver, at the same levels, iterations and field smoothing (sigma 1 voxel on
// the accumulated field, none on the update). Reported: wall time, the rise of the peak resident size
// over the resident size before the run, and the mean squared error of the warped moving volume
// against the fixed one.
#include "BenchSupport.h"

#include "registration/DemonsRegistration.h"
#include "registration/ImageBufferPool.h"
#include "registration/itkDemonsStepFilter.h"
#include "registration/itkLocalMeanFilter.h"
#include "registration/itkBlockedRecursiveGaussianImageFilter.h"
#include "registration/itkModifiedLinearInterpolateImageFunction.h"
#include "registration/itkSmoothFieldFilter.h"

#include "itkFastSymmetricForcesDemonsRegistrationFilter.h"
#include "itkGaussianOperator.h"
#include "itkRecursiveGaussianImageFilter.h"
#include "itkVectorNeighborhoodOperatorImageFilter.h"
#include "itkImageRegionIteratorWithIndex.h"
#include "itkLinearInterpolateImageFunction.h"
#include "itkMultiResolutionPDEDeformableRegistration.h"
#include "itkSmoothingRecursiveGaussianImageFilter.h"
#include "itkWarpImageFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
using Image = itk::RegFloatImageType;
using Field = itk::RegFieldImageType;
// Iterations per level for both drivers. The toolkit run builds its per-level iteration list from
// it, so each level does the same number of steps in both.
constexpr unsigned int Steps = 20;
// Only a request. The Kelvix driver returns the number of levels it actually ran in result.levels,
// and Report records that value, not this one.
constexpr unsigned int RequestedLevels = 5;

// The shared fixed and moving volumes, plus their MSE before any registration, built once by
// Volumes().
struct Pair
{
  Image::Pointer fixed, moving;
  double         initialMSE{ 0 };
};

// Walks both buffers in raw memory order, so b must have at least as many pixels as a, laid out on
// the same grid. Each warped result is on the fixed grid, so this holds for every call here.
double
MSE(const Image * a, const Image * b)
{
  double            sum = 0;
  const std::size_t n = a->GetBufferedRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
  {
    // Both values are widened to double before subtracting, so squaring large intensity
    // differences keeps full precision.
    const double d = double(a->GetBufferPointer()[i]) - b->GetBufferPointer()[i];
    sum += d * d;
  }
  return sum / n;
}

// Smoothed noise inside an ellipsoid, and the same warped by up to 3 voxels of smooth displacement.
const Pair &
Volumes()
{
  // The static lambda runs once, on the first call. Each benchmark calls Volumes() before its
  // timed loop, so building these volumes is never timed.
  static Pair pair = [] {
    Pair                  p;
    const Image::SizeType size = { { 256, 256, 128 } };
    auto                  noise = Image::New();
    noise->SetRegions(size);
    noise->Allocate();
    // A fixed seed makes every run register the same volumes.
    std::mt19937                     rng(11);
    std::normal_distribution<double> gauss(0, 1);
    for (std::size_t i = 0; i < noise->GetBufferedRegion().GetNumberOfPixels(); ++i)
    {
      noise->GetBufferPointer()[i] = static_cast<float>(gauss(rng));
    }
    auto smooth = itk::SmoothingRecursiveGaussianImageFilter<Image, Image>::New();
    smooth->SetInput(noise);
    // With the default unit spacing, sigma 2 is 2 voxels. This turns the white noise into blobs a
    // few voxels wide.
    smooth->SetSigma(2.0);
    smooth->Update();
    p.fixed = smooth->GetOutput();
    p.fixed->DisconnectPipeline();
    itk::ImageRegionIteratorWithIndex<Image> it(p.fixed, p.fixed->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto   i = it.GetIndex();
      // r is the normalised squared radius of an ellipsoid with semi-axes 110, 115 and 55 voxels
      // around the centre. For example, voxel (238, 128, 64) gives r = 1 and is set to 0, because
      // the test is strict. The ellipsoid leaves at least 8 voxels of margin along z, more than
      // the 3-voxel shift.
      const double r =
        std::pow((i[0] - 128.0) / 110, 2) + std::pow((i[1] - 128.0) / 115, 2) + std::pow((i[2] - 64.0) / 55, 2);
      // Inside the ellipsoid the smoothed noise is scaled by 400 around 100. Outside it is 0, so
      // the background contributes nothing to the MSE.
      it.Set(r < 1 ? static_cast<float>(100 + 400 * it.Get()) : 0.0f);
    }
    auto field = Field::New();
    field->SetRegions(size);
    field->Allocate();
    const double                             pi = 3.14159265358979;
    itk::ImageRegionIteratorWithIndex<Field> f(field, field->GetLargestPossibleRegion());
    for (; !f.IsAtEnd(); ++f)
    {
      const auto       i = f.GetIndex();
      Field::PixelType v;
      // Each component is one full sine period across the volume, with peaks of 3.0, 2.4 and 1.8
      // voxels. For example, at index y = 64, z = 0 the sine and cosine are both 1, so v[0] = 3.0.
      v[0] = 3.0 * std::sin(2 * pi * i[1] / 256) * std::cos(2 * pi * i[2] / 128);
      v[1] = 2.4 * std::sin(2 * pi * i[2] / 128) * std::cos(2 * pi * i[0] / 256);
      v[2] = 1.8 * std::sin(2 * pi * i[0] / 256);
      f.Set(v);
    }
    auto warp = itk::WarpImageFilter<Image, Image, Field>::New();
    warp->SetInput(p.fixed);
    warp->SetDisplacementField(field);
    // The moving volume is made with the project's interpolator. The toolkit run below warps its
    // result with the toolkit's linear one.
    warp->SetInterpolator(itk::ModifiedLinearInterpolateImageFunction<Image, double>::New());
    warp->Update();
    p.moving = warp->GetOutput();
    p.moving->DisconnectPipeline();
    // Computed once and reported as MSE_before on every run, so each result can be read against
    // the unregistered error.
    p.initialMSE = MSE(p.fixed, p.moving);
    return p;
  }();
  return pair;
}

void
Report(benchmark::State & state, double mse, double before, unsigned int levels, double cpuStart)
{
  // Read first, before the MSE or the /proc reads, so those costs stay out of the CPU counter.
  state.counters["cpu_s_all_threads"] = regbench::ProcessCpuSeconds() - cpuStart;
  // VmHWM was reset to the resident size right after `before` was read. The difference is
  // therefore the growth during the run.
  state.counters["peak_MB"] = regbench::StatusMegabytes("VmHWM") - before;
  state.counters["MSE"] = mse;
  state.counters["MSE_before"] = Volumes().initialMSE;
  state.counters["levels"] = levels;
}

void
BM_KelvixMLD(benchmark::State & state)
{
  const Pair & p = Volumes();
  for (auto _ : state)
  {
    // The resident size is read before the peak is reset, so the later VmHWM minus this value
    // counts only memory the registration added.
    const double before = regbench::StatusMegabytes("VmRSS");
    regbench::ResetPeakMemory();
    const double                           cpu = regbench::ProcessCpuSeconds();
    kelvix::registration::DemonsParameters parameters;
    parameters.levels = RequestedLevels;
    parameters.iterations = Steps;
    parameters.elastic = true;
    parameters.sigmaElastic = 2; // kernel radius 2: sigma (2 R + 1) / 5 = 1 voxel
    // With fluid smoothing off, only the accumulated field is smoothed. This matches
    // SmoothUpdateFieldOff in the toolkit run.
    parameters.fluid = false;
    const auto result = kelvix::registration::RegisterMLD(p.fixed, p.moving, parameters);
    // Timing is paused so the error computation and the /proc reads do not count toward wall time.
    state.PauseTiming();
    Report(state, MSE(p.fixed, result.output), before, result.levels, cpu);
    state.ResumeTiming();
  }
}

void
BM_ITKFastSymmetricForcesDemons(benchmark::State & state)
{
  const Pair & p = Volumes();
  using Demons = itk::FastSymmetricForcesDemonsRegistrationFilter<Image, Image, Field>;
  using Driver = itk::MultiResolutionPDEDeformableRegistration<Image, Image, Field, float>;
  // The level count the Kelvix driver keeps for a smallest axis of 128 (see BM_KelvixMLD's "levels").
  const unsigned int levels = 4;
  // Fresh filters on each iteration, so no field or cached output carries over between runs.
  for (auto _ : state)
  {
    const double before = regbench::StatusMegabytes("VmRSS");
    regbench::ResetPeakMemory();
    const double cpu = regbench::ProcessCpuSeconds();
    auto         demons = Demons::New();
    // Gaussian smoothing of the accumulated field at 1 voxel, with the update left unsmoothed.
    demons->SmoothDisplacementFieldOn();
    demons->SetStandardDeviations(1.0);
    demons->SmoothUpdateFieldOff();
    auto driver = Driver::New();
    driver->SetRegistrationFilter(demons);
    driver->SetFixedImage(p.fixed);
    driver->SetMovingImage(p.moving);
    driver->SetNumberOfLevels(levels);
    // SetNumberOfIterations takes a raw pointer. The vector stays in scope until Update below has
    // run.
    std::vector<unsigned int> iterations(levels, Steps);
    driver->SetNumberOfIterations(iterations.data());
    driver->Update();
    // The toolkit driver returns only a field, so the moving volume is warped onto the fixed grid
    // here before the MSE. The Kelvix driver returns its warped output directly.
    auto warp = itk::WarpImageFilter<Image, Image, Field>::New();
    warp->SetInput(p.moving);
    warp->SetDisplacementField(driver->GetOutput());
    warp->SetOutputParametersFromImage(p.fixed);
    warp->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
    warp->Update();
    state.PauseTiming();
    Report(state, MSE(p.fixed, warp->GetOutput()), before, levels, cpu);
    state.ResumeTiming();
  }
}
// Equal work, piece by piece. One recursive Gaussian pass along x or y (the argument) over a 256 x 256
// x 128 double volume: the toolkit's filter and the blocked one (same values).
template<typename TFilter>
void
RecursivePass(benchmark::State & state)
{
  using Double = itk::Image<double, 3>;
  // Copies the float fixed volume into doubles outside the timed loop, pixel for pixel on the same
  // region.
  auto cast = Double::New();
  cast->SetRegions(Volumes().fixed->GetLargestPossibleRegion());
  cast->Allocate();
  for (std::size_t i = 0; i < cast->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    cast->GetBufferPointer()[i] = Volumes().fixed->GetBufferPointer()[i];
  }
  for (auto _ : state)
  {
    // A new filter on each iteration, so Update always recomputes instead of returning a cached
    // output.
    auto filter = TFilter::New();
    filter->SetInput(cast);
    // 0 is x and 1 is y, from the Arg values registered below.
    filter->SetDirection(static_cast<unsigned int>(state.range(0)));
    filter->SetSigma(4.141);
    filter->Update();
  }
}
void
BM_PassITKRecursiveGaussian(benchmark::State & state)
{
  RecursivePass<itk::RecursiveGaussianImageFilter<itk::Image<double, 3>, itk::Image<double, 3>>>(state);
}
void
BM_PassBlockedRecursiveGaussian(benchmark::State & state)
{
  RecursivePass<itk::BlockedRecursiveGaussianImageFilter<itk::Image<double, 3>, itk::Image<double, 3>>>(state);
}

// Smoothing of a 256 x 256 x 128 displacement field at a standard deviation of 1 voxel: the Kelvix
// elastic smoothing (kernel radius 2) and the toolkit demons' own field smoothing (Gaussian operator
// per axis, its default maximum error 0.1 and kernel width 30).
const Field *
RandomField()
{
  // A fixed seed and components uniform in [-2, 2). Both smoothing benchmarks share this one
  // field.
  static Field::Pointer field = [] {
    auto f = Field::New();
    f->SetRegions(Volumes().fixed->GetLargestPossibleRegion());
    f->Allocate();
    std::mt19937                           rng(5);
    std::uniform_real_distribution<double> value(-2, 2);
    for (std::size_t i = 0; i < f->GetBufferedRegion().GetNumberOfPixels(); ++i)
    {
      for (unsigned int d = 0; d < 3; ++d)
      {
        f->GetBufferPointer()[i][d] = value(rng);
      }
    }
    return f;
  }();
  return field;
}
void
BM_FieldSmoothingKelvix(benchmark::State & state)
{
  // The first call builds the field outside the timed loop.
  RandomField();
  for (auto _ : state)
  {
    auto smooth = itk::SmoothFieldFilter<double, 3>::New();
    smooth->SetInput(RandomField());
    smooth->Update();
  }
}
void
BM_FieldSmoothingITKDemons(benchmark::State & state)
{
  using Smoother = itk::VectorNeighborhoodOperatorImageFilter<Field, Field>;
  RandomField();
  for (auto _ : state)
  {
    // The operators are built inside the loop, so creating the kernels is part of the measured
    // time.
    itk::GaussianOperator<double, 3> oper[3];
    Smoother::Pointer                passes[3];
    for (unsigned int d = 0; d < 3; ++d)
    {
      oper[d].SetDirection(d);
      // A variance of 1 gives a standard deviation of 1 voxel.
      oper[d].SetVariance(1.0);
      oper[d].SetMaximumError(0.1);
      oper[d].SetMaximumKernelWidth(30);
      oper[d].CreateDirectional();
      passes[d] = Smoother::New();
      passes[d]->SetOperator(oper[d]);
      // The passes are chained x, then y, then z, so the single Update on the last pass pulls all
      // three.
      passes[d]->SetInput(d == 0 ? RandomField() : passes[d - 1]->GetOutput());
    }
    passes[2]->Update();
  }
}

// One demons step of the finest level (256 x 256 x 128), as the driver runs it: the moving volume
// warped by the current field, the local correlation force, the update added, the sum smoothed
// elastically (radius 2).
void
BM_DemonsStepFullResolution(benchmark::State & state)
{
  using Double = itk::Image<double, 3>;
  const auto toDouble = [](const Image * image) {
    auto cast = Double::New();
    cast->SetRegions(image->GetLargestPossibleRegion());
    cast->Allocate();
    std::copy_n(image->GetBufferPointer(), image->GetBufferedRegion().GetNumberOfPixels(), cast->GetBufferPointer());
    return cast;
  };
  // Both volumes are converted once before the loop, and the local means of F and F squared are
  // computed once. The fixed volume never changes between steps.
  auto F = toDouble(Volumes().fixed);
  auto M = toDouble(Volumes().moving);
  auto square = itk::SquareImageFilter<Double, Double>::New();
  square->SetInput(F);
  auto meanF = itk::LocalMeanFilter<double, 3>::New();
  auto meanF2 = itk::LocalMeanFilter<double, 3>::New();
  meanF->SetSigma(4.141);
  meanF2->SetSigma(4.141);
  meanF->SetInput(F);
  meanF2->SetInput(square->GetOutput());
  meanF->Update();
  meanF2->Update();
  Field::Pointer field = Field::New();
  field->SetRegions(F->GetLargestPossibleRegion());
  // Allocating with true zeroes the field, so the first step starts from no displacement.
  field->Allocate(true);
  auto         step = itk::DemonsStepFilter<3>::New();
  itk::Size<3> elastic;
  elastic.Fill(2);
  const double                          cpu = regbench::ProcessCpuSeconds();
  kelvix::registration::ImageBufferPool pool;
  for (auto _ : state)
  {
    step->SetInput(0, F);
    step->SetInput(1, meanF->GetOutput());
    step->SetInput(2, meanF2->GetOutput());
    step->SetInput(3, M);
    step->SetSigmaElastic(elastic);
    // m_Field is assigned directly rather than through an input. Modified() is therefore what
    // makes Update rerun the step; otherwise the filter could count as up to date and skip the
    // work.
    step->m_Field = field;
    step->Modified();
    step->Update();
    field = step->GetOutput();
    // Disconnecting keeps this output as the next step's field. The filter then allocates a fresh
    // output on the next Update instead of writing into its own input.
    field->DisconnectPipeline();
  }
  // kAvgIterations divides the total by the iteration count, giving CPU seconds per step. With
  // Iterations(10) that is the mean over 10 chained steps.
  state.counters["cpu_s_all_threads"] =
    benchmark::Counter(regbench::ProcessCpuSeconds() - cpu, benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK(BM_DemonsStepFullResolution)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PassITKRecursiveGaussian)
  ->Arg(0)
  ->Arg(1)
  ->ArgName("direction")
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();
BENCHMARK(BM_PassBlockedRecursiveGaussian)
  ->Arg(0)
  ->Arg(1)
  ->ArgName("direction")
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();
BENCHMARK(BM_FieldSmoothingKelvix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FieldSmoothingITKDemons)->Unit(benchmark::kMillisecond)->UseRealTime();
// A whole registration runs once per benchmark, reported in seconds. The counters describe that
// single run.
BENCHMARK(BM_KelvixMLD)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ITKFastSymmetricForcesDemons)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
