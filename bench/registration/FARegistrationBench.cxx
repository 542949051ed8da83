// The FA-driven registration of a 128 x 128 x 60 synthetic atlas onto a copy of it warped by up to
// 6 mm, whole and by stage at full resolution (the last pyramid level, where most of the work is), at
// 1 and 8 work units. Stages: block matching (sample 2, block and search half-width 1), the five
// regularisation passes, the six B-spline fits (1 to 32 cells), the label resampling through the
// 35^3 lattice. The stages see the last level's mask (background where both FA maps are 0), as in the
// registration.
#include "FAScene.h"

#include "registration/itkD3BSplineMaskTransform.h"
#include "registration/itkMaskBayesianRegularizationFilter.h"
#include "registration/itkMaskCCBlockMatchingFilter.h"
#include "registration/itkMaskResampleImageFilter.h"
#include "registration/itkSmoothFieldFilter.h"

#include "itkImageRegionIteratorWithIndex.h"
#include "itkNearestNeighborInterpolateImageFunction.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kelvix::registration;
using FAImage = itk::Image<float, 3>;
using Mask = itk::RegMaskImageType;
using Probabilities = itk::RegProbabilityImageType;

// Built once by Data() and afterwards only read by the benchmarks. Each stage benchmark starts
// from the stored output of the stage before it, so every stage sees the same input on every
// iteration.
struct Fixture
{
  Atlas                           atlas, subject;
  // levelMask lies on the FA voxel grid and is true where both FA maps are 0. gridMask lies on the
  // block-matching output grid, and each point copies the levelMask value of the voxel it samples.
  itk::RegMaskImageType::Pointer  levelMask, gridMask;
  FAImage::Pointer                fixedFA, movingFA;
  Probabilities::Pointer          matched;
  itk::RegPointImageType::Pointer smoothed;
  AtlasTransformType::Pointer     transform;
};

// Allocates a mask over the region with every voxel false, so no voxel is marked as background.
Mask::Pointer
NoMask(const itk::ImageRegion<3> & region)
{
  auto mask = Mask::New();
  mask->SetRegions(region);
  mask->Allocate();
  mask->FillBuffer(false);
  return mask;
}

using Matcher = itk::MaskCCBlockMatchingFilter<FAImage, FAImage, Mask>;
using Regularisation = itk::MaskBayesianRegularizationFilter<Mask, 3>;

// The matcher's output region is known only after UpdateOutputInformation. The mask has to be
// built on that output grid, not on the FA grid, which is why it is set between that call and
// Update.
Matcher::Pointer
Match(const Fixture & f, unsigned int units)
{
  auto              match = Matcher::New();
  Matcher::SizeType one, two;
  one.Fill(1);
  two.Fill(2);
  match->SetSample(two);
  match->SetBlockSize(one);
  match->SetSearchSize(one);
  match->SetInput(f.fixedFA);
  match->SetInput1(f.movingFA);
  match->SetNumberOfWorkUnits(units);
  match->UpdateOutputInformation();
  // Data() sets gridMask before its first call to Match, so the all-false fallback is used only
  // when the fixture has no grid mask.
  match->Mask = f.gridMask ? f.gridMask : NoMask(match->GetOutput()->GetLargestPossibleRegion());
  match->Update();
  return match;
}

// Each pass builds a new filter that reads the previous pass's output. The first pass reads the
// given input.
Probabilities::Pointer
Regularise(const Probabilities * input, unsigned int units, Mask * mask)
{
  Probabilities::Pointer current = const_cast<Probabilities *>(input);
  for (int pass = 0; pass < 5; ++pass)
  {
    auto                     filter = Regularisation::New();
    Regularisation::SizeType one;
    one.Fill(1);
    filter->SetSearchSize(one);
    filter->SetNumberOfWorkUnits(units);
    filter->Mask = mask;
    filter->Initialize();
    filter->SetInput(current);
    filter->Update();
    current = filter->GetOutput();
    // Disconnecting lets the next pass read this output without its Update re-running this pass's
    // filter.
    current->DisconnectPipeline();
  }
  return current;
}

// The lattice starts at one point per axis and spans the grid's physical extent. For example,
// along x the moving FA has spacing 1.8 and 128 voxels, so the extent is 1.8 × 128 = 230.4 mm.
AtlasTransformType::Pointer
Fit(const itk::RegPointImageType * field, const FAImage * grid)
{
  auto t = AtlasTransformType::New();
  t->SetNumberOfPoints(1, 1, 1);
  for (unsigned int d = 0; d < 3; ++d)
  {
    t->m_Origin[d] = grid->GetOrigin()[d];
    t->m_Extent[d] = grid->GetSpacing()[d] * grid->GetLargestPossibleRegion().GetSize(d);
  }
  // Five rounds of fitting then refining, plus the last fit below, make the six fits. The grid is
  // refined after every fit except the last.
  for (int level = 0; level < 5; ++level)
  {
    t->InterpolateImage(field);
    t->RefineGrid();
  }
  t->InterpolateImage(field);
  return t;
}

const Fixture &
Data()
{
  // As a function-local static, the fixture is built once on the first call to Data(). That first
  // call from any benchmark carries the whole set-up cost.
  static Fixture f = [] {
    Fixture fx;
    auto    scene = regbench::MakeFAScene();
    fx.atlas = scene.atlas;
    fx.subject = scene.subject;
    fx.fixedFA = scene.fixedFA;
    fx.movingFA = scene.movingFA;
    fx.levelMask = NoMask(fx.movingFA->GetLargestPossibleRegion());
    // The flat index walks levelMask, movingFA and fixedFA together. levelMask was allocated on
    // movingFA's region, and the loop relies on all three buffers sharing one layout.
    for (std::size_t i = 0; i < fx.movingFA->GetBufferedRegion().GetNumberOfPixels(); ++i)
    {
      fx.levelMask->GetBufferPointer()[i] =
        fx.movingFA->GetBufferPointer()[i] == 0.0f && fx.fixedFA->GetBufferPointer()[i] == 0.0f;
    }
    {
      // This matcher is never updated. It only supplies the output grid that the sample of 2
      // produces.
      auto              probe = Matcher::New();
      Matcher::SizeType two;
      two.Fill(2);
      probe->SetSample(two);
      probe->SetInput(fx.fixedFA);
      probe->SetInput1(fx.movingFA);
      probe->UpdateOutputInformation();
      fx.gridMask = NoMask(probe->GetOutput()->GetLargestPossibleRegion());
      itk::ImageRegionIteratorWithIndex<Mask> it(fx.gridMask, fx.gridMask->GetLargestPossibleRegion());
      for (; !it.IsAtEnd(); ++it)
      {
        Mask::IndexType voxel;
        for (unsigned int d = 0; d < 3; ++d)
        {
          // Grid index i samples voxel 2 × (i + 1). Index 0 reads voxel 2, while index 63 would
          // read voxel 128, which is past the last x voxel, 127.
          voxel[d] = 2 * (it.GetIndex()[d] + 1);
        }
        // IsInside runs first, so GetPixel is never reached for a voxel outside the FA grid. Such
        // grid points stay unmasked.
        it.Set(fx.levelMask->GetLargestPossibleRegion().IsInside(voxel) && fx.levelMask->GetPixel(voxel));
      }
    }
    auto match = Match(fx, 0);
    fx.matched = match->GetOutput();
    fx.matched->DisconnectPipeline();
    auto regularised = Regularise(fx.matched, 0, fx.gridMask);
    auto map = itk::MAPDisplacementFilter<itk::Point<double, 3>, 3>::New();
    map->SetInput(regularised);
    // The MAP step is given the FA spacing and the same search size the matcher used.
    map->Initialize(fx.fixedFA->GetSpacing(), match->GetSearchSize());
    auto smooth = itk::GaussianSmoothFilter<double, 3>::New();
    smooth->SetInput(map->GetOutput());
    smooth->Update();
    fx.smoothed = smooth->GetOutput();
    fx.smoothed->DisconnectPipeline();
    fx.transform = Fit(fx.smoothed, fx.movingFA);
    return fx;
  }();
  return f;
}

void
BM_FARegistrationWhole(benchmark::State & state)
{
  const Fixture &    f = Data();
  const unsigned int units = static_cast<unsigned int>(state.range(0));
  double             before = 0, after = 0;
  for (auto _ : state)
  {
    // Everything the registration prints to std::cout goes into this stream until the old buffer
    // is put back.
    std::ostringstream quiet;
    auto *             old = std::cout.rdbuf(quiet.rdbuf());
    const auto         result = RegisterAtlasToSubject(f.atlas.tensors, f.atlas.labels, f.subject.tensors, units);
    std::cout.rdbuf(old);
    // Dice is scored with the timer paused, so only the registration is measured.
    state.PauseTiming();
    for (const auto & [label, dice] : regtest::DicePerLabel(f.subject.labels, result.labels))
    {
      // Each label's Dice adds a thirty-third of its value. The counters below then divide the
      // totals by the iteration count.
      after += dice / 33;
    }
    // The Dice between the unwarped atlas and the subject is the same on every iteration.
    // Accumulating it alongside keeps both counters on the same scale.
    for (const auto & [label, dice] : regtest::DicePerLabel(f.subject.labels, f.atlas.labels))
    {
      before += dice / 33;
    }
    state.ResumeTiming();
  }
  state.counters["mean_Dice"] = after / state.iterations();
  state.counters["mean_Dice_unregistered"] = before / state.iterations();
}

void
BM_BlockMatching(benchmark::State & state)
{
  const Fixture & f = Data();
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(Match(f, static_cast<unsigned int>(state.range(0))).GetPointer());
  }
  // Each true mask value adds 1. This counts the grid points marked as background, out of the
  // grid_points total.
  unsigned int masked = 0;
  for (std::size_t i = 0; i < f.gridMask->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    masked += f.gridMask->GetBufferPointer()[i];
  }
  state.counters["grid_points"] = static_cast<double>(f.matched->GetLargestPossibleRegion().GetNumberOfPixels());
  state.counters["masked_points"] = masked;
}

void
BM_RegularisationFivePasses(benchmark::State & state)
{
  const Fixture & f = Data();
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(Regularise(f.matched, static_cast<unsigned int>(state.range(0)), f.gridMask).GetPointer());
  }
}

void
BM_BSplineSixFits(benchmark::State & state)
{
  const Fixture & f = Data();
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(Fit(f.smoothed, f.movingFA).GetPointer());
  }
}

void
BM_LabelResampling(benchmark::State & state)
{
  const Fixture & f = Data();
  using Resample = itk::MaskResampleImageFilter<LabelImageType, LabelImageType, Mask, double>;
  for (auto _ : state)
  {
    auto resample = Resample::New();
    // Nearest-neighbour interpolation keeps the resampled values among the atlas label values.
    resample->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<LabelImageType, double>::New());
    // The output takes the atlas labels' size and spacing, and each iteration resamples through
    // the transform fitted in Data().
    resample->SetSize(f.atlas.labels->GetLargestPossibleRegion().GetSize());
    resample->SetOutputSpacing(f.atlas.labels->GetSpacing());
    resample->SetTransform(f.transform);
    resample->Mask = f.levelMask;
    resample->SetInput(f.atlas.labels);
    resample->SetNumberOfWorkUnits(static_cast<unsigned int>(state.range(0)));
    resample->Update();
  }
}
} // namespace

// The whole registration is fixed at 3 iterations. Its Dice counters are averaged over them.
BENCHMARK(BM_FARegistrationWhole)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BlockMatching)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegularisationFivePasses)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fit takes no work-unit count, so this benchmark has no argument.
BENCHMARK(BM_BSplineSixFits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabelResampling)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
