/*
 * Checks the local-correlation pieces one voxel or one filter at a time. These are the correlation
 * rho and factor f computed from local moments, and the correction computed from a gradient, the
 * correlation pair, spacing and lambda. The local mean must keep constants and spread an impulse
 * by Sigma voxels, and adding a field to its negation must give zero. The recursive Gaussian
 * gradient and blocked recursive Gaussian filters must match the toolkit's filters bit for bit, on
 * oriented images, with float output and with several work units.
 */
#include "registration/itkAddVectorsFilter.h"
#include "registration/itkBlockedRecursiveGaussianImageFilter.h"
#include "registration/itkComputeLCCFilter.h"
#include "registration/itkLocalMeanFilter.h"
#include "registration/itkRecursiveGaussianGradientFilter.h"

#include "itkGradientRecursiveGaussianImageFilter.h"

#include "itkImageRegionIteratorWithIndex.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Scalar = itk::RegDoubleImageType;
using Field = itk::RegFieldImageType;

// Builds a single-voxel image filled with value. A spacing, when given, is set before allocation.
template<typename TImage>
typename TImage::Pointer
Voxel(const typename TImage::PixelType & value, const double spacing[3] = nullptr)
{
  auto image = TImage::New();
  image->SetRegions(typename TImage::SizeType{ { 1, 1, 1 } });
  if (spacing)
  {
    image->SetSpacing(spacing);
  }
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

// (rho, f) of one voxel: F, M', mean F, mean M', mean F^2, mean M'^2, mean F M'.
Field::PixelType
Correlation(const double inputs[7])
{
  auto lcc = itk::ComputeLCCFilter<3>::New();
  for (unsigned int i = 0; i < 7; ++i)
  {
    lcc->SetInput(i, Voxel<Scalar>(inputs[i]));
  }
  lcc->Update();
  return lcc->GetOutput()->GetPixel({ { 0, 0, 0 } });
}
} // namespace

TEST(ComputeLCCFilter, CorrelationAndItsDerivativeAtOneVoxel)
{
  // In the worked example the variances are 2 - 1 x 1 = 1 for F and 4 - 0 x 0 = 4 for M', and the
  // covariance is 1 - 1 x 0 = 1. So rho = 1 / sqrt(1 x 4) = 0.5, and f = (2 - 1) / 2 - 0.5 x (1 -
  // 0) / 4 = 0.375. The flat cases make one variance 0 or about 1e-10 and expect both outputs to
  // be 0.
  const struct
  {
    const char * name;
    double       inputs[7];
    double       rho, f;
  } cases[] = {
    { "worked example", { 2, 1, 1, 0, 2, 4, 1 }, 0.5, 0.375 },
    { "flat fixed neighbourhood", { 2, 1, 1, 0, 1, 4, 1 }, 0, 0 },
    { "flat moving neighbourhood", { 2, 1, 1, 3, 2, 9 + 1e-10, 1 }, 0, 0 },
    { "moving equals fixed", { 3, 3, 1, 1, 2, 2, 2 }, 1, 0 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto v = Correlation(c.inputs);
    EXPECT_NEAR(v[0], c.rho, 1e-12);
    EXPECT_NEAR(v[1], c.f, 1e-12);
  }
}

TEST(ComputeCorrectionFilter, UpdateFromCorrelationGradientAndSpacing)
{
  // The case names give the H each expects. Spacing 2 along x raises H from 6 to 18 and the update
  // from 1/3 to 4/9. A negative correlation leaves H below 0.01 and no update, and with lambda
  // 2.25 the name splits H into 4.5 + 4.
  const struct
  {
    const char * name;
    double       rho, f, g[3], spacing[3], lambda;
    double       expected[3];
  } cases[] = {
    { "unit spacing: H = 6", 0.5, 2, { 1, 0, 0 }, { 1, 1, 1 }, 1, { 1.0 / 3, 0, 0 } },
    { "x spacing 2: H = 18", 0.5, 2, { 1, 0, 0 }, { 2, 1, 1 }, 1, { 4.0 / 9, 0, 0 } },
    { "negative correlation: H below 0.01", -0.5, 0.5, { 1, 0, 0 }, { 1, 1, 1 }, 1, { 0, 0, 0 } },
    { "lambda damps: H = 4.5 + 4", 0.5, 1, { 0, 2, 0 }, { 1, 1, 1 }, 2.25, { 0, 2 * 2 * 0.5 / 8.5, 0 } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    Field::PixelType g, lcc;
    g[0] = c.g[0];
    g[1] = c.g[1];
    g[2] = c.g[2];
    lcc[0] = c.rho;
    lcc[1] = c.f;
    lcc[2] = 0;
    auto correction = itk::ComputeCorrectionFilter<3>::New();
    // Both inputs carry the case's spacing: the gradient goes in first, the pair (rho, f, 0)
    // second.
    correction->SetInput(0, Voxel<Field>(g, c.spacing));
    correction->SetInput(1, Voxel<Field>(lcc, c.spacing));
    correction->SetLambda(c.lambda);
    correction->Update();
    const auto u = correction->GetOutput()->GetPixel({ { 0, 0, 0 } });
    for (unsigned int d = 0; d < 3; ++d)
    {
      EXPECT_NEAR(u[d], c.expected[d], 1e-12) << "component " << d;
    }
  }
}

TEST(LocalMeanFilter, ConstantStaysConstantAndSigmaFollowsSpacing)
{
  auto image = Scalar::New();
  image->SetRegions(Scalar::SizeType{ { 30, 30, 30 } });
  // z voxels are twice as long as x and y voxels.
  const double spacing[3] = { 1, 1, 2 };
  image->SetSpacing(spacing);
  image->Allocate();
  image->FillBuffer(7.5);
  auto mean = itk::LocalMeanFilter<double, 3>::New();
  mean->SetInput(image);
  mean->SetSigma(4);
  mean->Update();
  itk::ImageRegionIteratorWithIndex<Scalar> it(mean->GetOutput(), mean->GetOutput()->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    // The tolerance holds over the whole 30^3 volume, border voxels included.
    ASSERT_NEAR(it.Get(), 7.5, 1e-9);
  }

  // An impulse spreads by Sigma voxels on every axis, whatever the spacing.
  image->FillBuffer(0.0);
  image->SetPixel({ { 15, 15, 15 } }, 1.0);
  // Writing pixels does not mark the image modified, so without Modified the next Update would
  // keep the constant result.
  image->Modified();
  mean->Update();
  double                                    moment[3] = { 0, 0, 0 }, total = 0;
  itk::ImageRegionIteratorWithIndex<Scalar> impulse(mean->GetOutput(), mean->GetOutput()->GetLargestPossibleRegion());
  for (; !impulse.IsAtEnd(); ++impulse)
  {
    total += impulse.Get();
    for (unsigned int d = 0; d < 3; ++d)
    {
      // Second moment about voxel 15, weighted by the output; divided by the total, it gives the
      // spread in voxels.
      moment[d] += impulse.Get() * (impulse.GetIndex()[d] - 15.0) * (impulse.GetIndex()[d] - 15.0);
    }
  }
  for (unsigned int d = 0; d < 3; ++d)
  {
    // A spread of 4 voxels along z too, where voxels are 2 mm, means Sigma counts voxels rather
    // than millimetres.
    EXPECT_NEAR(std::sqrt(moment[d] / total), 4.0, 0.25) << "axis " << d;
  }
}

TEST(AddVectorsFilter, AFieldAndItsNegationCancel)
{
  auto a = Field::New();
  a->SetRegions(Field::SizeType{ { 5, 4, 3 } });
  a->Allocate();
  auto b = Field::New();
  b->SetRegions(a->GetLargestPossibleRegion());
  b->Allocate();
  itk::ImageRegionIteratorWithIndex<Field> it(a, a->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Field::PixelType v;
    v[0] = it.GetIndex()[0] * 1.5;
    v[1] = -it.GetIndex()[1];
    v[2] = it.GetIndex()[2] + 0.25;
    it.Set(v);
    // b holds the exact negation of each vector of a.
    b->SetPixel(it.GetIndex(), -v);
  }
  auto add = itk::AddVectorsFilter<double, 3>::New();
  add->SetInput(0, a);
  add->SetInput(1, b);
  add->Update();
  itk::ImageRegionIteratorWithIndex<Field> out(add->GetOutput(), add->GetOutput()->GetLargestPossibleRegion());
  for (; !out.IsAtEnd(); ++out)
  {
    // x + (-x) is exactly zero in floating point, so the norm must be exactly 0.
    ASSERT_EQ(out.Get().GetNorm(), 0.0);
  }
}

TEST(RecursiveGaussianGradientFilter, SameValuesAsTheToolkitsGradientOfGaussian)
{
  auto image = Scalar::New();
  image->SetRegions(Scalar::SizeType{ { 23, 17, 12 } });
  const double spacing[3] = { 0.5, 1.25, 2.0 };
  image->SetSpacing(spacing);
  Scalar::DirectionType direction;
  direction.Fill(0.0);
  direction[0][1] = 1; // a permutation with a reflection
  direction[1][0] = -1;
  direction[2][2] = 1;
  image->Allocate();
  std::mt19937                           rng(3);
  std::uniform_real_distribution<double> value(-50, 50);
  for (std::size_t i = 0; i < image->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    image->GetBufferPointer()[i] = value(rng);
  }
  for (bool oriented : { false, true })
  {
    SCOPED_TRACE(oriented ? "oriented" : "identity direction");
    Scalar::DirectionType d;
    d.SetIdentity();
    image->SetDirection(oriented ? direction : d);
    auto toolkit = itk::GradientRecursiveGaussianImageFilter<Scalar, Field>::New();
    toolkit->SetInput(image);
    toolkit->SetSigma(0.8);
    toolkit->Update();
    auto own = itk::RecursiveGaussianGradientFilter<3>::New();
    own->SetInput(image);
    own->SetSigma(0.8);
    // Five work units here against the toolkit filter's default, so agreement also spans a
    // different split of the work.
    own->SetNumberOfWorkUnits(5);
    own->Update();
    for (std::size_t i = 0; i < image->GetBufferedRegion().GetNumberOfPixels(); ++i)
    {
      const auto a = toolkit->GetOutput()->GetBufferPointer()[i];
      const auto b = own->GetOutput()->GetBufferPointer()[i];
      for (unsigned int k = 0; k < 3; ++k)
      {
        // Requires bitwise equality per component, and a mismatch reports the voxel and component.
        ASSERT_EQ(a[k], b[k]) << "voxel " << i << " component " << k;
      }
    }
  }
}

TEST(BlockedRecursiveGaussianImageFilter, SameValuesAsTheToolkitsRecursiveGaussian)
{
  using Float = itk::Image<float, 3>;
  auto image = Scalar::New();
  image->SetRegions(Scalar::SizeType{ { 37, 19, 11 } }); // blocks of 32 lines and a remainder
  const double spacing[3] = { 0.7, 1.0, 2.5 };
  image->SetSpacing(spacing);
  image->Allocate();
  std::mt19937                           rng(4);
  std::uniform_real_distribution<double> value(-5, 5);
  for (std::size_t i = 0; i < image->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    image->GetBufferPointer()[i] = value(rng);
  }
  const std::size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  for (unsigned int direction = 0; direction < 3; ++direction)
  {
    for (auto order : { itk::GaussianOrderEnum::ZeroOrder, itk::GaussianOrderEnum::FirstOrder })
    {
      SCOPED_TRACE("direction " + std::to_string(direction) +
                   (order == itk::GaussianOrderEnum::ZeroOrder ? " smoothing" : " derivative"));
      // A generic lambda lets one setup serve four filter types. It sets the shared parameters,
      // updates the filter and returns it.
      auto setup = [&](auto filter, unsigned int units) {
        filter->SetInput(image);
        filter->SetDirection(direction);
        filter->SetOrder(order);
        filter->SetSigma(1.3);
        filter->SetNumberOfWorkUnits(units);
        filter->Update();
        return filter;
      };
      // One work unit for the toolkit filters, and 3 and 4 for the blocked ones, each compared
      // with double and float output.
      auto toolkit = setup(itk::RecursiveGaussianImageFilter<Scalar, Scalar>::New(), 1);
      auto blocked = setup(itk::BlockedRecursiveGaussianImageFilter<Scalar, Scalar>::New(), 3);
      auto toolkitFloat = setup(itk::RecursiveGaussianImageFilter<Scalar, Float>::New(), 1);
      auto blockedFloat = setup(itk::BlockedRecursiveGaussianImageFilter<Scalar, Float>::New(), 4);
      for (std::size_t i = 0; i < n; ++i)
      {
        ASSERT_EQ(toolkit->GetOutput()->GetBufferPointer()[i], blocked->GetOutput()->GetBufferPointer()[i]) << i;
        ASSERT_EQ(toolkitFloat->GetOutput()->GetBufferPointer()[i], blockedFloat->GetOutput()->GetBufferPointer()[i])
          << i;
      }
    }
  }
}
