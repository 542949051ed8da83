/*
 * Checks the one-axis Gaussian blur for vector fields, and the per-axis smoothing filters, against
 * exact numbers. The blur cases pin its kernel weights and centre gain for radius 2 and 1. They
 * also cover the rule that drops a component departing too far from its neighbours, the repetition
 * of the edge voxel past the border, copying at radius 0, and the error for a direction beyond the
 * image. The smoothing filters are compared bit for bit with a single blur pass, with each other
 * on point and vector images, and across one and eight work units.
 */
#include "registration/itkSmoothFieldFilter.h"

#include "itkImageRegionIteratorWithIndex.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Field = itk::RegFieldImageType;
using Points = itk::RegPointImageType;
using Blur = itk::GaussianBlurFilter<Field, Field>;

// A field along x with the given first components (the other two components are 0 unless given).
Field::Pointer
Line(const std::vector<double> & values, const std::vector<double> & second = {})
{
  auto field = Field::New();
  field->SetRegions(Field::SizeType{ { values.size(), 1, 1 } });
  field->Allocate(true);
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    Field::PixelType v;
    v[0] = values[i];
    // When given, second must hold at least as many entries as values.
    v[1] = second.empty() ? 0.0 : second[i];
    v[2] = 0.0;
    field->SetPixel({ { static_cast<itk::IndexValueType>(i), 0, 0 } }, v);
  }
  return field;
}

// Runs one blur pass with the given radius along axis direction and returns its output.
Field::Pointer
Blurred(const Field * field, unsigned int radius, unsigned int direction = 0)
{
  auto blur = Blur::New();
  blur->SetInput(field);
  blur->SetRadius(radius);
  blur->SetDirection(direction);
  blur->Update();
  return blur->GetOutput();
}

Field::Pointer
RandomField(unsigned int n, unsigned int seed)
{
  auto field = Field::New();
  // Each axis gets a different length (n, n + 1 and n + 2), and the fixed seed makes every run
  // draw the same values in [-10, 10).
  field->SetRegions(Field::SizeType{ { n, n + 1, n + 2 } });
  field->Allocate();
  std::mt19937                             rng(seed);
  std::uniform_real_distribution<double>   value(-10, 10);
  itk::ImageRegionIteratorWithIndex<Field> it(field, field->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    Field::PixelType v;
    v[0] = value(rng);
    v[1] = value(rng);
    v[2] = value(rng);
    it.Set(v);
  }
  return field;
}
} // namespace

TEST(GaussianBlurFilter, KernelOfRadiusTwoAndOne)
{
  auto blur = Blur::New();
  blur->SetInput(Line({ 1, 2, 3, 4, 5, 6 }));
  blur->SetRadius(2);
  blur->Update();
  // A radius-r kernel has 2r + 1 symmetric weights. These sum to about 1: 0.0544887 x 2 +
  // 0.2442013 x 2 + 0.4026199 = 0.9999999.
  const double two[5] = { 0.0544887, 0.2442013, 0.4026199, 0.2442013, 0.0544887 };
  ASSERT_EQ(blur->GetWeights().Size(), 5u);
  for (unsigned int i = 0; i < 5; ++i)
  {
    EXPECT_NEAR(blur->GetWeights()[i], two[i], 1e-7);
  }
  EXPECT_NEAR(blur->GetCentreGain(), 1.6739762, 1e-7);

  // Changing the radius on the same filter and updating again recomputes the weights, now three of
  // them summing to 1.
  blur->SetRadius(1);
  blur->Update();
  const double one[3] = { 0.1663785, 0.667243, 0.1663785 };
  ASSERT_EQ(blur->GetWeights().Size(), 3u);
  for (unsigned int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(blur->GetWeights()[i], one[i], 1e-7);
  }
  EXPECT_NEAR(blur->GetCentreGain(), 3.0051958, 1e-7);
}

TEST(GaussianBlurFilter, OutlierRuleAndBorders)
{
  // The bump keeps its centre term, w2 x 5 = 2.0131, while the zero neighbours add nothing. At the
  // left border, index 0 sees its own value of 4 at offsets -2, -1 and 0, giving (w0 + w1 + w2) x
  // 4 = 2.8052. At radius 0 even the outlying 40 is kept.
  const double w0 = 0.0544887, w1 = 0.2442013, w2 = 0.4026199;
  const struct
  {
    const char *        name;
    std::vector<double> values;
    unsigned int        radius;
    std::size_t         at;
    double              expected;
  } cases[] = {
    { "constant stays constant", { 3, 3, 3, 3, 3 }, 2, 2, 3.0 },
    { "a spike departing by more than the tolerance is removed", { 0, 0, 10, 0, 0 }, 2, 2, 0.0 },
    { "a bump within the tolerance is averaged", { 0, 0, 5, 0, 0 }, 2, 2, w2 * 5 },
    { "the first voxel repeats beyond the border", { 4, 0, 0, 0, 0 }, 2, 0, (w0 + w1 + w2) * 4 },
    { "radius 0 copies", { 1, -9, 40, 2 }, 0, 2, 40.0 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    auto out = Blurred(Line(c.values), c.radius);
    EXPECT_NEAR(out->GetPixel({ { static_cast<itk::IndexValueType>(c.at), 0, 0 } })[0], c.expected, 1e-6);
  }
}

TEST(GaussianBlurFilter, TheRuleIsDecidedPerComponent)
{
  // Component 0 holds a spike, component 1 a gentle bump at the same voxel.
  auto       out = Blurred(Line({ 0, 0, 10, 0, 0 }, { 0, 0, 5, 0, 0 }), 2);
  // Voxel 2 is the centre of both components' patterns.
  const auto v = out->GetPixel({ { 2, 0, 0 } });
  // The spike of 10 in component 0 is dropped, while the bump of 5 in component 1 at the same
  // voxel keeps its weighted centre term.
  EXPECT_NEAR(v[0], 0.0, 1e-12);
  EXPECT_NEAR(v[1], 0.4026199 * 5, 1e-6);
}

TEST(GaussianBlurFilter, DirectionBeyondTheImageRaises)
{
  auto blur = Blur::New();
  blur->SetInput(Line({ 1, 2, 3 }));
  // Valid directions for this 3-D image are 0 to 2.
  blur->SetDirection(3);
  try
  {
    blur->Update();
    // Reached only when Update returns without raising.
    FAIL() << "no exception";
  }
  catch (const itk::ExceptionObject & e)
  {
    const std::string text = e.GetDescription();
    EXPECT_NE(text.find("itk::ERROR: GaussianBlurFilter("), std::string::npos) << text;
    EXPECT_NE(text.find("Filtering dimension doesn't match with image dimension"), std::string::npos) << text;
  }
}

TEST(SmoothFieldFilter, RadiiApplyPerAxis)
{
  auto field = RandomField(9, 1);
  using Smooth = itk::SmoothFieldFilter<double, 3>;
  auto smooth = Smooth::New();
  smooth->SetInput(field);
  // Radius 2 along x and 0 along y and z.
  Smooth::SizeType radii = { { 2, 0, 0 } };
  smooth->SetSigma(radii);
  smooth->Update();
  auto                                     xOnly = Blurred(field, 2, 0);
  itk::ImageRegionIteratorWithIndex<Field> it(smooth->GetOutput(), smooth->GetOutput()->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    // Bit-for-bit equality with one x pass means the zero-radius passes along y and z leave every
    // value unchanged.
    ASSERT_EQ(it.Get(), xOnly->GetPixel(it.GetIndex())) << "the y and z passes copy";
  }
}

TEST(SmoothFieldFilter, PointImagesAreSmoothedLikeVectorFields)
{
  auto field = RandomField(8, 2);
  auto points = Points::New();
  points->SetRegions(field->GetLargestPossibleRegion());
  points->Allocate();
  // Both images cover the same region, so the i-th buffer element is the same voxel in each and
  // the components copy one to one.
  for (std::size_t i = 0; i < field->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    for (unsigned int d = 0; d < 3; ++d)
    {
      points->GetBufferPointer()[i][d] = field->GetBufferPointer()[i][d];
    }
  }
  // Neither filter is given radii, so both run with their defaults and any difference would come
  // from the pixel type alone.
  auto vectors = itk::SmoothFieldFilter<double, 3>::New();
  vectors->SetInput(field);
  vectors->Update();
  auto smoothPoints = itk::GaussianSmoothFilter<double, 3>::New();
  smoothPoints->SetInput(points);
  smoothPoints->Update();
  EXPECT_STREQ(smoothPoints->GetNameOfClass(), "GaussianSmoothFilter");
  for (std::size_t i = 0; i < field->GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    for (unsigned int d = 0; d < 3; ++d)
    {
      ASSERT_EQ(smoothPoints->GetOutput()->GetBufferPointer()[i][d], vectors->GetOutput()->GetBufferPointer()[i][d]);
    }
  }
}

TEST(SmoothFieldFilter, SameResultForOneAndEightWorkUnits)
{
  auto                                        field = RandomField(17, 3);
  // Different radii per axis on a 17 x 18 x 19 field.
  itk::SmoothFieldFilter<double, 3>::SizeType radii = { { 3, 2, 4 } };
  Field::Pointer                              outputs[2];
  const unsigned int                          units[2] = { 1, 8 };
  for (int i = 0; i < 2; ++i)
  {
    auto smooth = itk::SmoothFieldFilter<double, 3>::New();
    smooth->SetInput(field);
    smooth->SetSigma(radii);
    smooth->SetNumberOfWorkUnits(units[i]);
    smooth->Update();
    outputs[i] = smooth->GetOutput();
  }
  const std::size_t n = field->GetBufferedRegion().GetNumberOfPixels();
  // memcmp over the whole buffer demands identical bits, not merely close values.
  EXPECT_EQ(0,
            std::memcmp(outputs[0]->GetBufferPointer(), outputs[1]->GetBufferPointer(), n * sizeof(Field::PixelType)));
}
