/*
 * Checks each stage of the ASR diffusion filters on small built images: the one-axis Thomas solve,
 * its sum over axes, the cross-derivative step, the tensors built from gradients and the
 * eigenvalue correction, the block-wise Gaussian gradient and the composite tensor filter, then
 * the whole ASRFilter. The stage tests put a filter's output beside either numbers solved by hand
 * or the output of toolkit filters chained by hand, often bit for bit. Each filter gets its input
 * and, where it needs one, a tensor field, a time step and a direction before Update; Update is
 * also where bad settings show up as exceptions. The helpers build uniform tensor fields,
 * single-line images and noisy images, and no state is shared between tests.
 */
#include "FilteringPhantoms.h"
#include "filtering/itkASR1DThomasFilter.h"
#include "filtering/itkASRCrossDerivativesFilter.h"
#include "filtering/itkASRFilter.h"
#include "filtering/itkASRKernels.h"
#include "filtering/itkASRNDThomasFilter.h"
#include "filtering/itkComputeDiffusionTensorFilter.h"
#include "filtering/itkEigenValueCorrectionFilter.h"
#include "filtering/itkPartialsToTensorFilter.h"
#include "filtering/itkRecursiveGaussianGradient.h"

#include "itkGradientRecursiveGaussianImageFilter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace phantoms;

namespace
{
template<unsigned int D>
using Image = itk::Image<float, D>;
template<unsigned int D>
using Tensors = itk::TADTensorImage<D>;

// A tensor field of one value over the grid of `like`.
template<unsigned int D>
typename Tensors<D>::Pointer
UniformTensors(const Image<D> * like, const typename Tensors<D>::PixelType & value)
{
  // Only the region of `like` is copied, so the field covers exactly its grid; spacing and origin
  // keep the image defaults.
  auto field = Tensors<D>::New();
  field->SetRegions(like->GetLargestPossibleRegion());
  field->Allocate();
  field->FillBuffer(value);
  return field;
}

// Builds an image that is one pixel wide on every axis except `axis`, which holds `values` in
// order, so the whole buffer is the line.
template<unsigned int D>
typename Image<D>::Pointer
Line(unsigned int axis, const std::vector<float> & values)
{
  typename Image<D>::SizeType size;
  size.Fill(1);
  size[axis] = values.size();
  auto image = Filled<Image<D>>(size, 0.0f);
  for (unsigned int k = 0; k < values.size(); ++k)
  {
    typename Image<D>::IndexType index;
    index.Fill(0);
    index[axis] = k;
    image->SetPixel(index, values[k]);
  }
  return image;
}

// Runs the one-axis solver along `axis` on a single line with a tensor that is zero except for its
// diagonal entry on that axis, and returns the solved values in line order.
template<unsigned int D>
std::vector<float>
SolveLine(unsigned int axis, const std::vector<float> & values, float timeStep, float diffusivity)
{
  auto                           line = Line<D>(axis, values);
  typename Tensors<D>::PixelType tensor;
  tensor.Fill(0.0f);
  // TensorComponent gives the index of the (axis, axis) entry in the packed symmetric tensor; the
  // other components stay zero.
  tensor[itk::FilteringDetail::TensorComponent(D, axis, axis)] = diffusivity;
  auto solver = itk::ASR1DThomasFilter<Image<D>, Image<D>>::New();
  solver->SetInput(line);
  solver->SetTensorField(UniformTensors<D>(line, tensor));
  solver->SetTimeStep(timeStep);
  solver->SetDirection(axis);
  solver->Update();
  std::vector<float> result;
  const float *      p = solver->GetOutput()->GetBufferPointer();
  // The image is only the line, so its buffer holds exactly values.size() pixels.
  result.assign(p, p + values.size());
  return result;
}

// A flat image at `mean` with noise of `sigma` added, using the given seed.
template<unsigned int D>
typename Image<D>::Pointer
RandomImage(const typename Image<D>::SizeType & size, float mean, float sigma, unsigned int seed)
{
  auto image = Filled<Image<D>>(size, mean);
  AddNoise(image.GetPointer(), sigma, seed);
  return image;
}
} // namespace

TEST(ASR1DThomasFilter, SolvesTheReferenceLinesAlongEveryAxis)
{
  // (I - m tau A) w = u / m with tau = 1 and D = 1, solved by hand: 3-D (3, 0, 0) -> (0.475, 0.3,
  // 0.225), 2-D (2, 0) -> (0.6, 0.4); each sums to the sum of u / m (no flux leaves the line).
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    const auto w = SolveLine<3>(axis, { 3, 0, 0 }, 1.0f, 1.0f);
    EXPECT_NEAR(w[0], 0.475, 1e-6) << "axis " << axis;
    EXPECT_NEAR(w[1], 0.3, 1e-6) << "axis " << axis;
    EXPECT_NEAR(w[2], 0.225, 1e-6) << "axis " << axis;
  }
  for (unsigned int axis = 0; axis < 2; ++axis)
  {
    const auto w = SolveLine<2>(axis, { 2, 0 }, 1.0f, 1.0f);
    EXPECT_NEAR(w[0], 0.6, 1e-6) << "axis " << axis;
    EXPECT_NEAR(w[1], 0.4, 1e-6) << "axis " << axis;
  }
  // A line of one pixel is u / m whatever the diffusivity.
  EXPECT_NEAR(SolveLine<3>(0, { 6 }, 1.0f, 5.0f)[0], 2.0, 1e-6);
}

TEST(ASR1DThomasFilter, RejectsADirectionOutsideTheImage)
{
  auto line = Line<2>(0, { 1, 2, 3, 4 });
  auto solver = itk::ASR1DThomasFilter<Image<2>, Image<2>>::New();
  solver->SetInput(line);
  // A 2-D symmetric tensor is stored as three components.
  solver->SetTensorField(UniformTensors<2>(line, itk::FixedArray<float, 3>(1.0f)));
  // SetDirection takes the bad value without complaint; the check runs in Update, which is why
  // only Update sits inside DescriptionOf.
  solver->SetDirection(2);
  EXPECT_NE(DescriptionOf([&] { solver->Update(); }).find("Improper direction selected for filtering"),
            std::string::npos);
}

TEST(ASRNDThomasFilter, IsTheSumOfTheOneAxisSolves)
{
  // (w_0 + w_1) + w_2 in single precision, w_d the one-axis solves with the diagonal tensor
  // components; on a volume of 9 slices (x and y lines solved slice by slice) and of 5.
  for (unsigned int slices : { 9u, 5u })
  {
    auto u = RandomImage<3>({ { 11, 10, slices } }, 10.0f, 3.0f, 21);
    auto field = Tensors<3>::New();
    field->SetRegions(u->GetLargestPossibleRegion());
    field->Allocate();
    // All six components are random, off-diagonals included, yet the result must equal the sums of
    // one-axis solves, so the off-diagonals may not change the N-D result.
    std::mt19937                          generator(22);
    std::uniform_real_distribution<float> diffusivity(0.0f, 2.0f);
    for (std::size_t i = 0; i < u->GetPixelContainer()->Size(); ++i)
    {
      for (unsigned int k = 0; k < 6; ++k)
      {
        field->GetBufferPointer()[i][k] = diffusivity(generator);
      }
    }
    Image<3>::Pointer w[3];
    for (unsigned int d = 0; d < 3; ++d)
    {
      auto solver = itk::ASR1DThomasFilter<Image<3>, Image<3>>::New();
      solver->SetInput(u);
      solver->SetTensorField(field);
      solver->SetDirection(d);
      solver->SetTimeStep(1.5f);
      solver->Update();
      w[d] = solver->GetOutput();
    }
    auto solver = itk::ASRNDThomasFilter<Image<3>, Image<3>>::New();
    solver->SetInput(u);
    solver->SetTensorField(field);
    solver->SetTimeStep(1.5f);
    solver->Update();
    for (std::size_t i = 0; i < u->GetPixelContainer()->Size(); ++i)
    {
      // Float addition depends on grouping: the sum is formed in the same order as the filter's,
      // because ASSERT_EQ compares exactly.
      const float expected = (w[0]->GetBufferPointer()[i] + w[1]->GetBufferPointer()[i]) + w[2]->GetBufferPointer()[i];
      ASSERT_EQ(solver->GetOutput()->GetBufferPointer()[i], expected) << slices << " slices, voxel " << i;
    }
  }
}

TEST(ASRCrossDerivativesFilter, AddsTwiceTheMixedDerivativeOfTheProductImage)
{
  // u = x y has d2u/dxdy = 1; with D_xy = 1 and TimeStep 1 the step adds 2 inside the image.
  auto u = Filled<Image<2>>(Image<2>::SizeType{ { 7, 6 } }, 0.0f);
  for (long y = 0; y < 6; ++y)
  {
    for (long x = 0; x < 7; ++x)
    {
      u->SetPixel({ { x, y } }, static_cast<float>(x * y));
    }
  }
  auto cross = itk::ASRCrossDerivativesFilter<Image<2>, Image<2>>::New();
  cross->SetInput(u);
  // In 2-D the packed order is (xx, xy, yy), which the two-dimensional PartialsToTensor case below
  // bears out, so only D_xy is 1.
  itk::FixedArray<float, 3> tensor;
  tensor[0] = 0.0f;
  tensor[1] = 1.0f;
  tensor[2] = 0.0f;
  cross->SetTensorField(UniformTensors<2>(u, tensor));
  cross->SetTimeStep(1.0f);
  cross->Update();
  // Border pixels lack a neighbour on one side for the mixed difference, so only interior pixels
  // are checked; at (2, 3) the expected value is 6 + 2 = 8.
  for (long y = 1; y < 5; ++y)
  {
    for (long x = 1; x < 6; ++x)
    {
      EXPECT_FLOAT_EQ(cross->GetOutput()->GetPixel({ { x, y } }), x * y + 2.0f) << x << ", " << y;
    }
  }
}

TEST(ASRCrossDerivativesFilter, RefusesATensorFieldThatDoesNotCoverTheImage)
{
  auto u = Filled(6, 6, 6, 1.0f);
  auto small = Filled(3, 6, 6, 1.0f);
  auto cross = itk::ASRCrossDerivativesFilter<Image<3>, Image<3>>::New();
  cross->SetInput(u);
  // The field covers x 0..2 of the image's 0..5, and Update must fail with this message rather
  // than read past the field.
  cross->SetTensorField(UniformTensors<3>(small.GetPointer(), itk::FixedArray<float, 6>(0.0f)));
  EXPECT_NE(DescriptionOf([&] {
              cross->Update();
            }).find("Input requested region outside the buffered region of the tensor field"),
            std::string::npos);
}

TEST(PartialsToTensorFilter, BuildsTheTensorsOfKnownGradients)
{
  struct Case
  {
    float              g[3];
    float              correction;
    std::vector<float> tensor;
  };
  // Difference 1.4142f: G = 1 keeps 1 - 1/1.4142^2 of the diffusivity across the gradient; G = 2
  // is beyond it (none across); a zero gradient gives the isotropic tensor.
  const std::vector<Case> cases = { { { 1, 0, 0 }, 1.0f, { 0.49999037f, 0, 0, 1, 0, 1 } },
                                    { { 1, 1, 0 }, 1.0f, { 0.5f, -0.5f, 0, 0.5f, 0, 1 } },
                                    { { 0, 0, 0 }, 0.75f, { 0.75f, 0, 0, 0.75f, 0, 0.75f } } };
  using GradientImage = itk::TADGradientImage<3>;
  auto gradient = GradientImage::New();
  gradient->SetRegions(GradientImage::SizeType{ { 3, 1, 1 } });
  gradient->Allocate();
  auto correction = Filled(3, 1, 1, 0.0f);
  // Voxel i along x carries case i.
  for (long i = 0; i < 3; ++i)
  {
    gradient->SetPixel({ { i, 0, 0 } }, GradientImage::PixelType(cases[i].g));
    correction->SetPixel({ { i, 0, 0 } }, cases[i].correction);
  }
  // SetDifference is never called, so the 1.4142f of the cases is the filter's default.
  auto filter = itk::PartialsToTensorFilter<GradientImage, Tensors<3>>::New();
  filter->SetInput(gradient);
  filter->SetEigenValueCorrectionImage(correction);
  filter->Update();
  for (long i = 0; i < 3; ++i)
  {
    const auto t = filter->GetOutput()->GetPixel({ { i, 0, 0 } });
    for (unsigned int k = 0; k < 6; ++k)
    {
      EXPECT_FLOAT_EQ(t[k], cases[i].tensor[k]) << "case " << i << " component " << k;
    }
  }

  using GradientImage2 = itk::TADGradientImage<2>;
  auto gradient2 = GradientImage2::New();
  gradient2->SetRegions(GradientImage2::SizeType{ { 1, 1 } });
  gradient2->Allocate();
  const float g2[2] = { 1, 0 };
  gradient2->FillBuffer(GradientImage2::PixelType(g2));
  // A factor of 0.5 scales both eigenvalues: 0.5 * 0.49999037 = 0.24999519 across the gradient and
  // 0.5 along y, so the correction multiplies the whole tensor, as the 0.75 case above also shows.
  auto correction2 = Filled<Image<2>>(Image<2>::SizeType{ { 1, 1 } }, 0.5f);
  auto filter2 = itk::PartialsToTensorFilter<GradientImage2, Tensors<2>>::New();
  filter2->SetInput(gradient2);
  filter2->SetEigenValueCorrectionImage(correction2);
  filter2->Update();
  const auto t2 = filter2->GetOutput()->GetPixel({ { 0, 0 } });
  EXPECT_FLOAT_EQ(t2[0], 0.24999519f);
  EXPECT_FLOAT_EQ(t2[1], 0.0f);
  EXPECT_FLOAT_EQ(t2[2], 0.5f);
}

TEST(EigenValueCorrectionFilter, FallsLinearlyWithTheDifferenceToZero)
{
  // Beta 0.05: a difference of 10 halves the factor, one of 20 or more removes it.
  auto reference = Filled(3, 1, 1, 100.0f);
  auto current = Filled(3, 1, 1, 100.0f);
  current->SetPixel({ { 1, 0, 0 } }, 110.0f);
  current->SetPixel({ { 2, 0, 0 } }, 130.0f);
  // Input 0 is the reference and input 1 the current image; no SetBeta call, so 0.05 is the
  // default.
  auto filter = itk::EigenValueCorrectionFilter<Image<3>, Image<3>>::New();
  filter->SetInput(0, reference);
  filter->SetInput(1, current);
  filter->Update();
  EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel({ { 0, 0, 0 } }), 1.0f);
  EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel({ { 1, 0, 0 } }), 0.5f);
  // 130 - 100 = 30 gives 1 - 0.05 * 30 = -0.5, which comes out as 0: the factor does not go below
  // zero.
  EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel({ { 2, 0, 0 } }), 0.0f);
}

TEST(EigenValueCorrectionFilter, RefusesToRunWithoutBothImages)
{
  auto image = Filled(3, 2, 1, 100.0f);
  const struct
  {
    const char * name;
    bool         reference, current;
  } cases[] = { { "no reference image", false, true },
                { "no current image", true, false },
                { "no image", false, false } };
  for (const auto & k : cases)
  {
    SCOPED_TRACE(k.name);
    // A fresh filter for each case, so inputs set for one case do not carry into the next.
    auto filter = itk::EigenValueCorrectionFilter<Image<3>, Image<3>>::New();
    if (k.reference)
    {
      filter->SetInput(0, image);
    }
    if (k.current)
    {
      filter->SetInput(1, image);
    }
    const std::string said = DescriptionOf([&] { filter->Update(); });
    // rfind at position 0 tests the prefix; the text between the parentheses differs from object
    // to object, so only the parts around it are compared.
    EXPECT_EQ(said.rfind("itk::ERROR: EigenValueCorrectionFilter(", 0), 0u) << said;
    EXPECT_NE(said.find("): Cannot get pointers to all the images"), std::string::npos) << said;
  }
}

TEST(RecursiveGaussianGradient, EqualsTheToolkitFilterToTheBit)
{
  // The block-wise gradient must be the toolkit's GradientRecursiveGaussianImageFilter (image
  // direction off), pixel for pixel, on an anisotropic grid.
  auto         volume = RandomImage<3>({ { 23, 17, 12 } }, 50.0f, 10.0f, 3);
  // Unequal spacings make the physical scaling of each axis visible in the comparison.
  const double spacing3[3] = { 0.8, 1.0, 1.7 };
  volume->SetSpacing(spacing3);
  auto reference = itk::GradientRecursiveGaussianImageFilter<Image<3>, itk::TADGradientImage<3>>::New();
  reference->SetInput(volume);
  reference->SetSigma(2.0);
  reference->SetUseImageDirection(false);
  reference->Update();
  auto mine = itk::TADGradientImage<3>::New();
  mine->SetRegions(volume->GetLargestPossibleRegion());
  mine->Allocate();
  itk::FilteringDetail::RecursiveGaussianGradient<3> gradient;
  gradient.Compute(reference, volume, 2.0, mine);
  // memcmp compares bits, not values within a tolerance; each gradient pixel is taken as three
  // packed floats.
  EXPECT_EQ(std::memcmp(mine->GetBufferPointer(),
                        reference->GetOutput()->GetBufferPointer(),
                        volume->GetLargestPossibleRegion().GetNumberOfPixels() * 3 * sizeof(float)),
            0);

  auto         image = RandomImage<2>({ { 19, 9 } }, 5.0f, 2.0f, 4);
  const double spacing2[2] = { 1.3, 0.6 };
  image->SetSpacing(spacing2);
  auto reference2 = itk::GradientRecursiveGaussianImageFilter<Image<2>, itk::TADGradientImage<2>>::New();
  reference2->SetInput(image);
  reference2->SetSigma(1.5);
  reference2->SetUseImageDirection(false);
  reference2->Update();
  auto mine2 = itk::TADGradientImage<2>::New();
  mine2->SetRegions(image->GetLargestPossibleRegion());
  mine2->Allocate();
  itk::FilteringDetail::RecursiveGaussianGradient<2> gradient2;
  gradient2.Compute(reference2, image, 1.5, mine2);
  EXPECT_EQ(std::memcmp(mine2->GetBufferPointer(),
                        reference2->GetOutput()->GetBufferPointer(),
                        image->GetLargestPossibleRegion().GetNumberOfPixels() * 2 * sizeof(float)),
            0);
}

TEST(ComputeDiffusionTensorFilter, EqualsTheGradientCorrectionAndTensorChain)
{
  // The toolkit's recursive-Gaussian gradient (image direction off), the correction against the
  // reference and the tensors, chained filter by filter: the same bits as the one-pass composite.
  auto         reference = RandomImage<3>({ { 14, 12, 10 } }, 5.0f, 1.0f, 23);
  auto         current = RandomImage<3>({ { 14, 12, 10 } }, 5.0f, 2.0f, 24);
  const double spacing[3] = { 0.7, 1.0, 1.4 };
  reference->SetSpacing(spacing);
  current->SetSpacing(spacing);
  auto composite = itk::ComputeDiffusionTensorFilter<Image<3>, Tensors<3>>::New();
  // The composite takes the current image as input 0 and the reference as input 1, the reverse of
  // the correction filter below.
  composite->SetInput(0, current);
  composite->SetInput(1, reference);
  composite->SetSigma(1.5f);
  composite->SetBeta(0.1f);
  composite->SetDifference(0.8f);
  composite->Update();

  // The gradient filter is not updated on its own; tensors->Update pulls it through the pipeline.
  auto gradient = itk::GradientRecursiveGaussianImageFilter<Image<3>, itk::TADGradientImage<3>>::New();
  gradient->SetInput(current);
  gradient->SetSigma(1.5);
  gradient->SetUseImageDirection(false);
  auto correction = itk::EigenValueCorrectionFilter<Image<3>, Image<3>>::New();
  correction->SetInput(0, reference);
  correction->SetInput(1, current);
  correction->SetBeta(0.1f);
  correction->Update();
  auto tensors = itk::PartialsToTensorFilter<itk::TADGradientImage<3>, Tensors<3>>::New();
  tensors->SetInput(gradient->GetOutput());
  tensors->SetEigenValueCorrectionImage(correction->GetOutput());
  tensors->SetDifference(0.8f);
  tensors->Update();
  // Whole tensors are compared, sizeof(PixelType) bytes per voxel.
  EXPECT_EQ(std::memcmp(composite->GetOutput()->GetBufferPointer(),
                        tensors->GetOutput()->GetBufferPointer(),
                        reference->GetLargestPossibleRegion().GetNumberOfPixels() * sizeof(Tensors<3>::PixelType)),
            0);
}

TEST(ComputeDiffusionTensorFilter, KeepsComparingWithItsFirstImage)
{
  auto first = Filled(6, 6, 6, 10.0f);
  auto filter = itk::ComputeDiffusionTensorFilter<Image<3>, Tensors<3>>::New();
  filter->SetInput(first);
  filter->SetBeta(0.05f);
  // With only input 0 set, the first image is compared with itself: difference 0 gives factor 1,
  // and a flat image has zero gradient, so xx is 1.
  filter->Update();
  EXPECT_FLOAT_EQ(filter->GetOutput()->GetPixel({ { 3, 3, 3 } })[0], 1.0f);
  // A later image 30 above the first is beyond 1 / Beta from it: no diffusion left.
  auto later = Filled(6, 6, 6, 40.0f);
  // Only input 0 is replaced; input 1, filled from the first run, stays the first image, as the
  // check below shows.
  filter->SetInput(later);
  filter->Update();
  EXPECT_EQ(filter->GetInput(1), first.GetPointer());
  EXPECT_EQ(filter->GetOutput()->GetPixel({ { 3, 3, 3 } })[0], 0.0f);
}

TEST(ASRFilter, ConstantImageStaysConstantThroughEveryIteration)
{
  auto volume = Filled(12, 10, 9, 42.0f);
  auto filter = itk::ASRFilter<Image<3>, Image<3>>::New();
  filter->SetInput(volume);
  filter->SetIter(3);
  filter->SetTimeStep(1.0f);
  int iterations = 0;
  // Each iteration fires one IterationEvent, so the counter must end at SetIter's value.
  filter->AddObserver(itk::IterationEvent(), [&](const itk::EventObject &) { ++iterations; });
  filter->Update();
  // The tolerances scale with the value: 42 allows 1e-4 and -7.5 allows 1e-5 for float rounding
  // over the iterations.
  EXPECT_LT(MaxDifference<Image<3>>(filter->GetOutput(), volume), 1e-4);
  EXPECT_EQ(iterations, 3);

  auto slice = Filled<Image<2>>(Image<2>::SizeType{ { 11, 8 } }, -7.5f);
  auto filter2 = itk::ASRFilter<Image<2>, Image<2>>::New();
  filter2->SetInput(slice);
  filter2->SetIter(3);
  filter2->SetTimeStep(1.0f);
  filter2->Update();
  EXPECT_LT(MaxDifference<Image<2>>(filter2->GetOutput(), slice), 1e-5);
}

TEST(ASRFilter, ZeroIterationsGiveACopyOfTheInput)
{
  auto volume = RandomImage<3>({ { 8, 7, 6 } }, 10.0f, 3.0f, 5);
  auto filter = itk::ASRFilter<Image<3>, Image<3>>::New();
  filter->SetInput(volume);
  filter->SetIter(0);
  filter->Update();
  EXPECT_TRUE(BitIdentical<Image<3>>(filter->GetOutput(), volume));
  // A distinct buffer: the output is a copy and not the input's own memory.
  EXPECT_NE(filter->GetOutput()->GetBufferPointer(), volume->GetBufferPointer());
}

TEST(ASRFilter, RefusesATimeStepOfZero)
{
  auto volume = Filled(8, 7, 6, 1.0f);
  auto filter = itk::ASRFilter<Image<3>, Image<3>>::New();
  filter->SetInput(volume);
  filter->SetTimeStep(0.0f);
  // A zero time step is refused when Update runs.
  EXPECT_THROW(filter->Update(), itk::ExceptionObject);
}

TEST(ASRFilter, KeepsAStepEdgeSharperThanAGaussianOfEqualNoiseReduction)
{
  auto noisy = StepEdge(40, 24, 24, 0.0f, 10.0f);
  AddNoise(noisy.GetPointer(), 1.0f);
  auto filter = itk::ASRFilter<Image<3>, Image<3>>::New();
  filter->SetInput(noisy);
  filter->SetIter(3);
  filter->SetTimeStep(1.0f);
  filter->SetSigma(2.0f);
  filter->SetDifference(1.41f);
  filter->SetBeta(0.01f);
  filter->Update();
  const EdgeMeasures tad = MeasureEdge(filter->GetOutput(), 0.0f, 10.0f);
  // The flat regions must come down from noise 1 to below 0.5 first, or the contrast comparison
  // would say nothing.
  ASSERT_LT(tad.flatNoise, 0.5) << "the filter must smooth the flat regions to make the comparison";
  // A Gaussian smoothing tuned to leave the same flat-region noise sets the contrast to beat, by
  // at least 0.1.
  const double gaussian = GaussianContrastAtEqualNoise(noisy, 0.0f, 10.0f, tad.flatNoise);
  EXPECT_GT(tad.contrast, gaussian + 0.1) << "TAD " << tad.contrast << ", Gaussian " << gaussian;
}

TEST(ASRFilter, GivesTheSameBitsForOneAndEightWorkUnits)
{
  auto volume = StepEdge(33, 21, 17, 0.0f, 10.0f);
  AddNoise(volume.GetPointer(), 1.0f);
  auto run = [&](unsigned int threads) {
    return WithDefaultThreads(threads, [&] {
      auto filter = itk::ASRFilter<Image<3>, Image<3>>::New();
      filter->SetInput(volume);
      filter->SetIter(2);
      filter->SetTimeStep(1.0f);
      filter->Update();
      // Holding a smart pointer keeps the output alive after the filter made inside the lambda is
      // released.
      return Image<3>::Pointer(filter->GetOutput());
    });
  };
  EXPECT_TRUE(BitIdentical<Image<3>>(run(1), run(8)));

  auto slice = RandomImage<2>({ { 37, 29 } }, 5.0f, 1.0f, 6);
  auto run2 = [&](unsigned int threads) {
    return WithDefaultThreads(threads, [&] {
      auto filter = itk::ASRFilter<Image<2>, Image<2>>::New();
      filter->SetInput(slice);
      filter->SetIter(2);
      filter->SetTimeStep(1.0f);
      filter->Update();
      return Image<2>::Pointer(filter->GetOutput());
    });
  };
  EXPECT_TRUE(BitIdentical<Image<2>>(run2(1), run2(8)));
}

TEST(ASR1DThomasFilter, NeverCutsALineBetweenWorkUnits)
{
  // Lines along z on a volume split for 1 and for 8 work units: a cut line would be solved as two
  // short lines and differ.
  auto                      volume = RandomImage<3>({ { 9, 10, 31 } }, 5.0f, 2.0f, 8);
  itk::FixedArray<float, 6> tensor(0.0f);
  // Index 5 is zz in the 3-D packed order, so diffusion runs only along z, the solve direction.
  tensor[5] = 3.0f;
  auto field = UniformTensors<3>(volume, tensor);
  auto run = [&](unsigned int units) {
    auto solver = itk::ASR1DThomasFilter<Image<3>, Image<3>>::New();
    solver->SetInput(volume);
    solver->SetTensorField(field);
    solver->SetDirection(2);
    solver->SetTimeStep(2.0f);
    solver->SetNumberOfWorkUnits(units);
    solver->Update();
    return Image<3>::Pointer(solver->GetOutput());
  };
  EXPECT_TRUE(BitIdentical<Image<3>>(run(1), run(8)));

  // The split itself: Direction 2 on 64 x 64 x 32 in 4 pieces goes along y, 16 rows each.
  auto big = Filled(64, 64, 32, 0.0f);
  auto solver = itk::ASR1DThomasFilter<Image<3>, Image<3>>::New();
  solver->SetInput(big);
  solver->SetDirection(2);
  // SplitRequestedRegion divides the output's requested region, so that region is set by hand,
  // since no Update has run.
  solver->GetOutput()->SetRequestedRegion(big->GetLargestPossibleRegion());
  Image<3>::RegionType piece;
  // Piece 3 of 4 along y: 64 / 4 = 16 rows starting at 3 * 16 = 48, while z keeps all 32 slices,
  // so each z line stays whole.
  EXPECT_EQ(solver->SplitRequestedRegion(3, 4, piece), 4u);
  EXPECT_EQ(piece.GetIndex(1), 48);
  EXPECT_EQ(piece.GetSize(1), 16u);
  EXPECT_EQ(piece.GetSize(2), 32u);
}
