#include "ExceptionText.h"

#include "registration/DemonsRegistration.h"
#include "registration/itkDemonsStepFilter.h"
#include "registration/itkMLD.h"
#include "registration/itkModifiedLinearInterpolateImageFunction.h"
#include "registration/itkSmoothFieldFilter.h"

#include "itkImageRegionIteratorWithIndex.h"
#include "itkSmoothingRecursiveGaussianImageFilter.h"
#include "itkWarpImageFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using kelvix::registration::DemonsParameters;
using kelvix::registration::RegisterMLD;

namespace
{
using Image = itk::RegFloatImageType;
using Field = itk::RegFieldImageType;
constexpr double pi = 3.14159265358979;

// Smoothed noise inside a sphere of radius 0.38 n (zero outside): texture everywhere in the object,
// which the local correlation needs.
Image::Pointer
TexturedSphere(unsigned int n, const double spacing[3] = nullptr)
{
  auto noise = Image::New();
  noise->SetRegions(Image::SizeType{ { n, n, n } });
  noise->Allocate();
  std::mt19937                     rng(7);
  std::normal_distribution<double> gauss(0, 1);
  for (std::size_t i = 0; i < noise->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    noise->GetBufferPointer()[i] = static_cast<float>(gauss(rng));
  }
  auto smooth = itk::SmoothingRecursiveGaussianImageFilter<Image, Image>::New();
  smooth->SetInput(noise);
  smooth->SetSigma(1.5);
  smooth->Update();
  Image::Pointer                           image = smooth->GetOutput();
  itk::ImageRegionIteratorWithIndex<Image> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto   i = it.GetIndex();
    const double r = std::hypot(i[0] - n / 2.0, i[1] - n / 2.0, i[2] - n / 2.0);
    it.Set(r < 0.38 * n ? static_cast<float>(100 + 300 * it.Get()) : 0.0f);
  }
  if (spacing)
  {
    image->SetSpacing(spacing);
  }
  return image;
}

// The known warp w (voxels, unit spacing): one period of sines over the volume, at most 2 voxels.
std::array<double, 3>
Warp(double x, double y, double z, unsigned int n)
{
  const double k = 2 * pi / n;
  return { 2.0 * std::sin(k * y) * std::cos(k * z), 1.6 * std::sin(k * z) * std::cos(k * x), 1.2 * std::sin(k * x) };
}

// moving(x) = fixed(x + w(x)).
Image::Pointer
Warped(const Image * fixed)
{
  const unsigned int n = fixed->GetLargestPossibleRegion().GetSize(0);
  auto               field = Field::New();
  field->SetRegions(fixed->GetLargestPossibleRegion());
  field->Allocate();
  itk::ImageRegionIteratorWithIndex<Field> it(field, field->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto       i = it.GetIndex();
    const auto       w = Warp(i[0], i[1], i[2], n);
    Field::PixelType v;
    v[0] = w[0];
    v[1] = w[1];
    v[2] = w[2];
    it.Set(v);
  }
  auto warp = itk::WarpImageFilter<Image, Image, Field>::New();
  warp->SetInput(fixed);
  warp->SetDisplacementField(field);
  warp->SetInterpolator(itk::ModifiedLinearInterpolateImageFunction<Image, double>::New());
  warp->Update();
  return warp->GetOutput();
}

Image::Pointer
Blank(unsigned int nx, unsigned int ny, unsigned int nz, float value = 1.0f)
{
  auto image = Image::New();
  image->SetRegions(Image::SizeType{ { nx, ny, nz } });
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

using regtest::Failure;
} // namespace

TEST(MLD, RecoversAKnownSmoothWarp)
{
  const unsigned int n = 64;
  auto               fixed = TexturedSphere(n);
  auto               moving = Warped(fixed);
  DemonsParameters   parameters; // the panel's defaults but for the iterations
  parameters.levels = 3;
  parameters.iterations = 30;
  const auto result = RegisterMLD(fixed, moving, parameters);
  ASSERT_TRUE(result.output);
  EXPECT_EQ(result.levels, 3u);

  // The true field u solves moving(x + u) = fixed(x), that is u(x) = -w(x + u(x)).
  double                                   error = 0, initial = 0;
  long                                     count = 0;
  itk::ImageRegionIteratorWithIndex<Field> it(result.field, result.field->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    if (std::hypot(i[0] - n / 2.0, i[1] - n / 2.0, i[2] - n / 2.0) > 0.33 * n)
    {
      continue;
    }
    double u[3] = { 0, 0, 0 };
    for (int k = 0; k < 40; ++k)
    {
      const auto w = Warp(i[0] + u[0], i[1] + u[1], i[2] + u[2], n);
      u[0] = -w[0];
      u[1] = -w[1];
      u[2] = -w[2];
    }
    const auto v = it.Get();
    error += std::sqrt((v[0] - u[0]) * (v[0] - u[0]) + (v[1] - u[1]) * (v[1] - u[1]) + (v[2] - u[2]) * (v[2] - u[2]));
    initial += std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    ++count;
  }
  error /= count;
  initial /= count;
  std::cout << "mean displacement error inside the object: " << error << " voxels (unregistered " << initial << ")"
            << std::endl;
  EXPECT_LT(error, 0.35);
  EXPECT_LT(error, 0.25 * initial);
}

TEST(MLD, LevelCountFollowsTheSmallestAxisAndNeverDropsBelowOne)
{
  const struct
  {
    unsigned int size[3];
    double       requested;
    unsigned int levels;
  } cases[] = {
    { { 128, 128, 128 }, 5, 4 }, // c = 8, then 16
    { { 40, 48, 44 }, 5, 3 },    // c = 2.5, 5, 10
    { { 64, 70, 12 }, 5, 1 },    // no coarser level keeps 10 voxels
    { { 40, 40, 40 }, 0, 1 },    // "Number of levels" 0 runs one level
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::to_string(c.size[0]) + " " + std::to_string(c.size[1]) + " " + std::to_string(c.size[2]));
    auto             image = Blank(c.size[0], c.size[1], c.size[2]);
    DemonsParameters parameters;
    parameters.levels = c.requested;
    parameters.iterations = 0;
    EXPECT_EQ(RegisterMLD(image, image, parameters).levels, c.levels);
  }
}

TEST(MLD, NoIterationsSampleTheMovingVolumeOnTheFixedGrid)
{
  const double     spacing[3] = { 1.0, 1.0, 1.0 };
  auto             fixed = TexturedSphere(24, spacing);
  auto             moving = Warped(fixed);
  DemonsParameters parameters;
  parameters.iterations = 0;
  const auto        result = RegisterMLD(fixed, moving, parameters);
  const std::size_t n = moving->GetBufferedRegion().GetNumberOfPixels();
  ASSERT_EQ(result.output->GetBufferedRegion(), moving->GetBufferedRegion());
  EXPECT_EQ(0, std::memcmp(result.output->GetBufferPointer(), moving->GetBufferPointer(), n * sizeof(float)));
  for (std::size_t i = 0; i < n; ++i)
  {
    ASSERT_EQ(result.field->GetBufferPointer()[i].GetNorm(), 0.0);
  }
}

TEST(MLD, SameResultForOneAndEightThreads)
{
  auto             fixed = TexturedSphere(32);
  auto             moving = Warped(fixed);
  DemonsParameters parameters;
  parameters.levels = 2;
  parameters.iterations = 5;
  parameters.fluid = true;
  parameters.threads = 1;
  const auto one = RegisterMLD(fixed, moving, parameters);
  parameters.threads = 8;
  const auto        eight = RegisterMLD(fixed, moving, parameters);
  const std::size_t n = fixed->GetBufferedRegion().GetNumberOfPixels();
  EXPECT_EQ(0, std::memcmp(one.output->GetBufferPointer(), eight.output->GetBufferPointer(), n * sizeof(float)));
  EXPECT_EQ(0,
            std::memcmp(one.field->GetBufferPointer(), eight.field->GetBufferPointer(), n * sizeof(Field::PixelType)));
}

TEST(MLD, RefusedEntriesAndVolumes)
{
  auto         volume = Blank(16, 16, 16);
  auto         other = Blank(16, 17, 16);
  auto         slice = Blank(16, 16, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One bad voxel is enough: it would turn the whole field into NaN (moving) or zero (fixed).
  auto withNaN = Blank(16, 16, 16);
  withNaN->SetPixel({ { 8, 8, 8 } }, std::numeric_limits<float>::quiet_NaN());
  auto withInfinities = Blank(16, 16, 16);
  withInfinities->SetPixel({ { 0, 0, 0 } }, std::numeric_limits<float>::infinity());
  withInfinities->SetPixel({ { 15, 15, 15 } }, -std::numeric_limits<float>::infinity());
  // One grid, but for one property each: the toolkit would say only "Inputs do not occupy the same
  // physical space!" from inside the pipeline.
  auto         coarser = Blank(16, 16, 16);
  const double coarse[3] = { 1.0, 1.0, 2.0 };
  coarser->SetSpacing(coarse);
  auto         moved = Blank(16, 16, 16);
  const double shifted[3] = { 0.0, 0.5, 0.0 };
  moved->SetOrigin(shifted);
  auto                 turned = Blank(16, 16, 16);
  Image::DirectionType swap;
  swap.Fill(0.0);
  swap[0][1] = swap[1][0] = swap[2][2] = 1.0;
  turned->SetDirection(swap);
  // Nothing to register: no voxels at all, or a region whose voxels were never allocated.
  auto empty = Image::New();
  auto unallocated = Image::New();
  unallocated->SetRegions(Image::SizeType{ { 16, 16, 16 } });
  const struct
  {
    const char *                            name;
    std::function<void(DemonsParameters &)> change;
    const Image *                           fixed;
    const Image *                           moving;
    const char *                            message;
  } cases[] = {
    { "negative levels", [](DemonsParameters & p) { p.levels = -1; }, volume, volume, "\"Number of levels\"" },
    { "negative iterations", [](DemonsParameters & p) { p.iterations = -5; }, volume, volume, "\"Iterations\"" },
    { "too many iterations", [](DemonsParameters & p) { p.iterations = 1e6; }, volume, volume, "at most 100" },
    { "zero sigma stats", [](DemonsParameters & p) { p.sigmaStats = 0; }, volume, volume, "\"Sigma Stats\"" },
    { "sigma gradient not a number",
      [nan](DemonsParameters & p) { p.sigmaGradient = nan; },
      volume,
      volume,
      "\"Sigma Gradient\"" },
    { "negative elastic radius",
      [](DemonsParameters & p) { p.sigmaElastic = -2; },
      volume,
      volume,
      "\"Sigma Elastic\"" },
    { "huge fluid radius", [](DemonsParameters & p) { p.sigmaFluid = 4e9; }, volume, volume, "\"Sigma Fluid\"" },
    { "negative threads", [](DemonsParameters & p) { p.threads = -3; }, volume, volume, "\"Threads\"" },
    { "no moving volume", [](DemonsParameters &) {}, volume, nullptr, "\"Input 2\"" },
    { "no fixed volume", [](DemonsParameters &) {}, nullptr, volume, "\"Input 1\"" },
    { "sizes differ",
      [](DemonsParameters &) {},
      volume,
      other,
      "the fixed volume (\"Input 1\") and the moving volume (\"Input 2\") must lie on the same voxel grid (same "
      "size, spacing, origin and axes), but they differ: sizes 16 x 16 x 16 and 16 x 17 x 16 voxels; resample one "
      "volume onto the other first" },
    { "spacings differ",
      [](DemonsParameters &) {},
      volume,
      coarser,
      "differ: voxel spacings 1 x 1 x 1 and 1 x 1 x 2; " },
    { "origins differ", [](DemonsParameters &) {}, volume, moved, "differ: origins (0, 0, 0) and (0, 0.5, 0); " },
    { "axes differ", [](DemonsParameters &) {}, turned, volume, "differ: axis directions; " },
    { "everything differs",
      [](DemonsParameters &) {},
      other,
      coarser,
      "differ: sizes 16 x 17 x 16 and 16 x 16 x 16 voxels; voxel spacings 1 x 1 x 1 and 1 x 1 x 2; " },
    { "an empty fixed volume",
      [](DemonsParameters &) {},
      empty,
      volume,
      "Demons: the fixed volume (\"Input 1\") is empty (it holds no voxels): there is nothing to register" },
    { "a moving volume never allocated",
      [](DemonsParameters &) {},
      volume,
      unallocated,
      "Demons: the moving volume (\"Input 2\") is empty (it holds no voxels): there is nothing to register" },
    { "both empty",
      [](DemonsParameters &) {},
      empty,
      unallocated,
      "Demons: the fixed volume (\"Input 1\") and the moving volume (\"Input 2\") are empty (they hold no voxels): "
      "there is nothing to register" },
    { "a single slice", [](DemonsParameters &) {}, slice, slice, "at least 4 voxels along every axis" },
    { "NaN in the moving volume",
      [](DemonsParameters &) {},
      volume,
      withNaN,
      "the moving volume (\"Input 2\") holds 1 voxel that is not a finite number" },
    { "NaN in the fixed volume",
      [](DemonsParameters &) {},
      withNaN,
      volume,
      "the fixed volume (\"Input 1\") holds 1 voxel that is not a finite number" },
    { "infinities in the moving volume",
      [](DemonsParameters &) {},
      volume,
      withInfinities,
      "the moving volume (\"Input 2\") holds 2 voxels that are not a finite number (NaN or infinite)" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    DemonsParameters parameters;
    parameters.iterations = 1;
    c.change(parameters);
    const std::string text = Failure([&] { RegisterMLD(c.fixed, c.moving, parameters); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  // The workspace names, when given, stand in the message beside the panel's inputs.
  const std::string named = Failure([&] { RegisterMLD(volume, coarser, DemonsParameters{}, { "T1 scan", "atlas" }); });
  EXPECT_NE(named.find("the fixed volume \"T1 scan\" (\"Input 1\") and the moving volume \"atlas\" (\"Input 2\")"),
            std::string::npos)
    << named;
}

TEST(DemonsStepFilter, FluidSmoothingActsOnTheUpdateOnly)
{
  using Double = itk::RegDoubleImageType;
  // F and M as doubles, with their local means, as the driver provides them.
  auto toDouble = [](const Image * image) {
    auto out = Double::New();
    out->SetRegions(image->GetLargestPossibleRegion());
    out->Allocate();
    for (std::size_t i = 0; i < image->GetBufferedRegion().GetNumberOfPixels(); ++i)
    {
      out->GetBufferPointer()[i] = image->GetBufferPointer()[i];
    }
    return out;
  };
  auto fixedFloat = TexturedSphere(24);
  auto F = toDouble(fixedFloat);
  auto M = toDouble(Warped(fixedFloat));
  auto F2 = Double::New();
  F2->SetRegions(F->GetLargestPossibleRegion());
  F2->Allocate();
  for (std::size_t i = 0; i < F->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    F2->GetBufferPointer()[i] = F->GetBufferPointer()[i] * F->GetBufferPointer()[i];
  }
  auto meanF = itk::LocalMeanFilter<double, 3>::New();
  meanF->SetInput(F);
  meanF->SetSigma(4.141);
  meanF->Update();
  auto meanF2 = itk::LocalMeanFilter<double, 3>::New();
  meanF2->SetInput(F2);
  meanF2->SetSigma(4.141);
  meanF2->Update();

  // A non-zero starting field, so that "added to the field" is visible.
  auto field = Field::New();
  field->SetRegions(F->GetLargestPossibleRegion());
  field->Allocate();
  Field::PixelType start;
  start[0] = 0.3;
  start[1] = -0.2;
  start[2] = 0.1;
  field->FillBuffer(start);

  auto run = [&](bool fluid) {
    auto step = itk::DemonsStepFilter<3>::New();
    step->SetInput(0, F);
    step->SetInput(1, meanF->GetOutput());
    step->SetInput(2, meanF2->GetOutput());
    step->SetInput(3, M);
    step->m_Field = field;
    step->m_Elastic = false;
    step->m_Fluid = fluid;
    itk::DemonsStepFilter<3>::SizeType radii = { { 3, 3, 3 } };
    step->SetSigmaFluid(radii);
    step->Update();
    Field::Pointer out = step->GetOutput();
    out->DisconnectPipeline();
    return out;
  };
  auto raw = run(false);
  auto fluid = run(true);
  // Smoothing the raw update by hand must give the fluid step's update.
  auto update = Field::New();
  update->SetRegions(F->GetLargestPossibleRegion());
  update->Allocate();
  const std::size_t n = F->GetBufferedRegion().GetNumberOfPixels();
  double            largest = 0;
  for (std::size_t i = 0; i < n; ++i)
  {
    update->GetBufferPointer()[i] = raw->GetBufferPointer()[i] - start;
    largest = std::max(largest, update->GetBufferPointer()[i].GetNorm());
  }
  EXPECT_GT(largest, 0.01) << "the step moves something";
  auto smooth = itk::SmoothFieldFilter<double, 3>::New();
  smooth->SetInput(update);
  itk::SmoothFieldFilter<double, 3>::SizeType radii = { { 3, 3, 3 } };
  smooth->SetSigma(radii);
  smooth->Update();
  for (std::size_t i = 0; i < n; ++i)
  {
    const auto expected = smooth->GetOutput()->GetBufferPointer()[i] + start;
    ASSERT_LT((fluid->GetBufferPointer()[i] - expected).GetNorm(), 1e-12) << "voxel " << i;
  }
}
