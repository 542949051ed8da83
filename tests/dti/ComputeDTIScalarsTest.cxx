/*
 * Checks the DTI scalar, colour and hue-index filters on one-row volumes whose tensors have known
 * eigen-structure, with Tensor's six arguments taken in the order xx, xy, xz, yy, yz, zz. Volume
 * builds each input, one voxel per tensor, so every filter sees the same layout and spacing. Each
 * test reads the outputs voxel by voxel from the buffer and also checks that the filters carry
 * spacing, and for the colour filter the metadata dictionary, through to their output. The
 * hue-index tests check the scalar function on single colours and then the volume map built from
 * the same directions.
 */
#include "dti/ColorOrientationIndex.h"
#include "dti/itkComputeDTIScalars.h"

#include "itkMetaDataObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using itk::DTIColorImageType;
using itk::DTIFloatImageType;
using itk::DTITensorImageType;
using Tensor = itk::DTITensor<float>;
using Scalars = itk::ComputeDTIScalars<DTITensorImageType, DTIFloatImageType>;
using Colour = itk::ComputeColorOrientation<DTITensorImageType, DTIColorImageType>;

// Lays the tensors along x in a volume of size (n, 1, 1), so voxel k of any output is buffer
// element k. The unequal spacing (1.5, 2, 3) makes the spacing checks fail if a filter resets it
// to ones.
DTITensorImageType::Pointer
Volume(const std::vector<Tensor> & tensors)
{
  auto                           image = DTITensorImageType::New();
  DTITensorImageType::RegionType region;
  DTITensorImageType::SizeType   size = { { tensors.size(), 1, 1 } };
  region.SetSize(size);
  image->SetRegions(region);
  DTITensorImageType::SpacingType spacing;
  spacing[0] = 1.5;
  spacing[1] = 2;
  spacing[2] = 3;
  image->SetSpacing(spacing);
  image->Allocate();
  // Allocate leaves exactly tensors.size() voxels, so the copy fills the buffer and writes nothing
  // past it.
  std::copy(tensors.begin(), tensors.end(), image->GetBufferPointer());
  return image;
}
} // namespace

TEST(ComputeDTIScalars, MeasuresOfSpecialTensors)
{
  const double nan = std::nan("");
  struct Case
  {
    const char * name;
    Tensor       t;
    double       expected[15]; // NaN: not checked here
  };
  // l = (1, 0, 0): FA 1, RA sqrt(2), Cl 1.
  const Case cases[] = {
    { "zero", Tensor(0, 0, 0, 0, 0, 0), { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "isotropic", Tensor(2, 0, 0, 2, 0, 2), { 0, 0, 2, 2, 2, 2, 2, 0, 0, 2, 0, 2, 0, 0, 1 } },
    { "line", Tensor(1, 0, 0, 0, 0, 0), { 1, std::sqrt(2.0), 1, 0, 0, 1.0 / 3, 1, 0, 0, 0, 0, 0, 1, 0, 0 } },
    { "plane (2, 2, 0) along z",
      Tensor(2, 0, 0, 2, 0, 0),
      { std::sqrt(0.5), std::sqrt(0.5), 2, 2, 0, 4.0 / 3, 2, 0, 0, 2, 0, 0, 0, 1, 0 } },
    { "negative trace",
      Tensor(-1, 0.2f, 0, -2, 0, -3),
      { nan, 0, nan, nan, nan, -2, -1, 0.2f, 0, -2, 0, -3, 0, 0, 0 } },
    { "components", Tensor(5, 1, 2, 6, 3, 7), { nan, nan, nan, nan, nan, 6, 5, 1, 2, 6, 3, 7, nan, nan, nan } },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    auto volume = Volume({ c.t });
    // Codes 15 and 16 lie past the table, so they check that unknown measures give 0 rather than a
    // value from another measure.
    for (unsigned int code = 0; code < 17; ++code)
    {
      auto filter = Scalars::New();
      filter->SetInput(volume);
      filter->SetScalarMeasure(code);
      filter->Update();
      const float  v = filter->GetOutput()->GetBufferPointer()[0];
      const double expected = code < 15 ? c.expected[code] : 0.0; // above 14: zeros
      // NaN entries mark measures this table leaves unchecked, such as anisotropy of a
      // negative-trace tensor.
      if (!std::isnan(expected))
      {
        EXPECT_NEAR(v, expected, 1e-5) << "measure " << code;
      }
      EXPECT_EQ(filter->GetOutput()->GetSpacing(), volume->GetSpacing());
    }
  }
}

TEST(ComputeColorOrientation, PrincipalDirectionWeightedByAnisotropy)
{
  // A line along (0, 0.6, 0.8), an isotropic tensor, a zero tensor.
  const double u[3] = { 0, 0.6, 0.8 };
  // The outer product u uᵀ of a unit vector has eigenvalues (1, 0, 0), so its FA is 1 and its
  // colour should be u itself: (0, 0.6, 0.8).
  Tensor       line(float(u[0] * u[0]),
                    float(u[0] * u[1]),
                    float(u[0] * u[2]),
                    float(u[1] * u[1]),
                    float(u[1] * u[2]),
                    float(u[2] * u[2]));
  auto         volume = Volume({ line, Tensor(1, 0, 0, 1, 0, 1), Tensor(0, 0, 0, 0, 0, 0), Tensor(3, 0, 0, 1, 0, 1) });
  // Used at the end of the test to see that the filter copies the input's dictionary to its
  // output.
  itk::EncapsulateMetaData<std::string>(volume->GetMetaDataDictionary(), "origin", "scanner");
  auto filter = Colour::New();
  filter->SetInput(volume);
  filter->Update();
  const auto * c = filter->GetOutput()->GetBufferPointer();
  EXPECT_NEAR(c[0][0], 0.0, 1e-5);
  EXPECT_NEAR(c[0][1], 0.6, 1e-5);
  EXPECT_NEAR(c[0][2], 0.8, 1e-5);
  for (int k = 0; k < 3; ++k)
  {
    // The isotropic and zero tensors both have FA 0, so their colour is black whatever principal
    // direction the eigen-solver returns.
    EXPECT_EQ(c[1][k], 0.0f);
    EXPECT_EQ(c[2][k], 0.0f);
  }
  // Eigenvalues (3, 1, 1) with mean 5/3 give FA = sqrt(1.5·(24/9)/11) = sqrt(4/11) ≈ 0.603, and
  // the principal direction is x, so the colour is (FA, 0, 0).
  const float fa = static_cast<float>(Tensor(3, 0, 0, 1, 0, 1).GetFractionalAnisotropy());
  EXPECT_NEAR(c[3][0], fa, 1e-6);
  EXPECT_NEAR(c[3][1], 0.0, 1e-6);
  EXPECT_EQ(filter->GetOutput()->GetSpacing(), volume->GetSpacing());
  EXPECT_TRUE(filter->GetOutput()->GetMetaDataDictionary().HasKey("origin"));
}

TEST(ColorOrientationIndex, SixSectorsOfTheHueWheel)
{
  const double nan = std::nan("");
  struct Case
  {
    double r, g, b, steps; // expected: steps / 256
  };
  const Case cases[] = {
    { 0.5, 0.5, 0.5, 0 },        // grey
    { 0.3, 0.3 + 5e-6, 0.3, 0 }, // grey within 1e-5
    { nan, 0.2, 0.1, 0 },        // not a colour
    { 1, 0, 0, 210 },            // largest r, smallest g (ties take g): b' 42 + 210
    { 0, 1, 0, 126 },            // largest g, smallest r: (1 - b') 42 + 84
    { 0, 0, 1, 42 },             // largest b, smallest r: g' 42 + 42
    { 1, 0.5, 0, 189 },          // largest r, smallest b: (1 - g') 42 + 168
    { 0.2, 0.1, 0, 189 },        // the same direction at a fifth of the anisotropy
    { 0.5, 1, 0, 147 },          // largest g, smallest b: r' 42 + 126
    { 0, 0.5, 1, 63 },           // largest b, smallest r
    { 0.5, 0, 1, 21 },           // largest b, smallest g: (1 - r') 42
    { 1, 0, 0.5, 231 },          // largest r, smallest g
    { 0, 1, 0.5, 105 },          // largest g, smallest r
    { 0.6, 0.6, 0.4, 168 },      // r = g: the largest is r, the smallest b
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
    EXPECT_NEAR(itk::ColorOrientationIndex(c.r, c.g, c.b), c.steps / 256.0, 1e-12);
  }
  EXPECT_EQ(itk::ColorOrientationIndex2(0.5, 0.5, 0.5), 0.0);
  EXPECT_EQ(itk::ColorOrientationIndex2(1, 0, 0), 16.0);
  EXPECT_EQ(itk::ColorOrientationIndex2(0.5, 0.25, 1), 10.0);
  EXPECT_EQ(itk::ColorOrientationIndex2(0, 0, 1), 1.0);
}

TEST(ColorOrientationIndex, MapOfPrincipalDirections)
{
  const double nan = std::nan("");
  // Line tensors along x, y and z, an isotropic one, a zero one and one of NaNs.
  auto        tensors = Volume({ Tensor(1, 0, 0, 0, 0, 0),
                                 Tensor(0, 0, 0, 1, 0, 0),
                                 Tensor(0, 0, 0, 0, 0, 1),
                                 Tensor(1, 0, 0, 1, 0, 1),
                                 Tensor(0, 0, 0, 0, 0, 0),
                                 Tensor(static_cast<float>(nan), 0, 0, 1, 0, 1) });
  // Line tensors along x, y and z match the pure red, green and blue hue cases above (210, 126 and
  // 42 steps of 256); isotropic, zero and NaN tensors map to 0 like grey.
  const float expected[] = { 210.0f / 256, 126.0f / 256, 42.0f / 256, 0, 0, 0 };
  // Running on one and on four work units checks that splitting the region changes no voxel.
  for (const unsigned int units : { 1u, 4u })
  {
    SCOPED_TRACE(units);
    auto map = itk::ComputeColorOrientationIndex(tensors, units);
    ASSERT_EQ(map->GetLargestPossibleRegion(), tensors->GetLargestPossibleRegion());
    EXPECT_EQ(map->GetSpacing(), tensors->GetSpacing());
    for (long x = 0; x < 6; ++x)
      EXPECT_FLOAT_EQ(map->GetPixel({ { x, 0, 0 } }), expected[x]) << x;
  }
  // A null volume must raise the toolkit's exception instead of being dereferenced.
  EXPECT_THROW(itk::ComputeColorOrientationIndex(nullptr), itk::ExceptionObject);
}
