/*
 * Tests the mask-aware resampler on ramp images whose values, as the expectations here show, fit x
 * + 10y + 100z. MaskOf builds a constant mask, and OntoOwnGrid sets up a filter writing onto the
 * input's own size with a given mask. ConstantInterpolator returns one chosen value to drive the
 * conversion to the label pixel type. The tests check the identity copy, the B-spline path where
 * masked voxels keep their value, the linear path where masked voxels read the truncated mapped
 * index, clamping and truncation of labels, printing and the missing-interpolator error.
 */
#include "RegistrationFixtures.h"

#include "registration/itkD3BSplineMaskTransform.h"
#include "registration/itkMaskResampleImageFilter.h"
#include "registration/itkModifiedLinearInterpolateImageFunction.h"

#include "itkImageRegionIteratorWithIndex.h"
#include "itkTranslationTransform.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using Image = itk::RegFloatImageType;
using Labels = itk::RegLabelImageType;
using Mask = itk::RegMaskImageType;
using Resample = itk::MaskResampleImageFilter<Image, Image, Mask, double>;
using LabelResample = itk::MaskResampleImageFilter<Labels, Labels, Mask, double>;

Mask::Pointer
MaskOf(const itk::ImageRegion<3> & region, bool value)
{
  auto mask = Mask::New();
  mask->SetRegions(region);
  mask->Allocate();
  mask->FillBuffer(value);
  return mask;
}

// Only the output size and the public Mask field are set; transform and interpolator stay at the
// filter's defaults unless a test sets them.
template<typename TFilter, typename TImage>
typename TFilter::Pointer
OntoOwnGrid(const TImage * input, Mask * mask)
{
  auto filter = TFilter::New();
  filter->SetInput(input);
  filter->SetSize(input->GetLargestPossibleRegion().GetSize());
  filter->Mask = mask;
  return filter;
}

// An interpolator that answers one set value everywhere: it drives the pixel-type clamping.
class ConstantInterpolator : public itk::InterpolateImageFunction<Labels, double>
{
public:
  using Self = ConstantInterpolator;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  double value{ 0 };
  OutputType
  EvaluateAtContinuousIndex(const ContinuousIndexType &) const override
  {
    return value;
  }
  // Reports a one-voxel radius on each axis; the returned value never depends on it.
  itk::Size<3>
  GetRadius() const override
  {
    return itk::Size<3>{ { 1, 1, 1 } };
  }
};
} // namespace

TEST(MaskResampleImageFilter, IdentityOntoTheSameGridCopiesWhateverTheMask)
{
  auto input = regtest::Ramp(6, 6, 6);
  for (bool masked : { false, true })
  {
    // Both the all-false and the all-true mask must reproduce the input bit for bit.
    auto filter = OntoOwnGrid<Resample>(input.GetPointer(), MaskOf(input->GetLargestPossibleRegion(), masked));
    filter->Update();
    const std::size_t n = input->GetBufferedRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < n; ++i)
    {
      ASSERT_EQ(filter->GetOutput()->GetBufferPointer()[i], input->GetBufferPointer()[i]) << "masked " << masked;
    }
  }
}

TEST(MaskResampleImageFilter, MaskedVoxelsStayWhileOthersFollowTheTransform)
{
  auto input = regtest::Ramp(8, 8, 8);
  // A B-spline transform that shifts the whole box by 1 mm along x: the nonlinear path.
  auto transform = itk::D3BSplineMaskTransform<double, 3>::New();
  transform->SetNumberOfPoints(1, 1, 1);
  // One control point per axis over a 100 mm box from -50 covers the whole 8³ volume. Ones in the
  // first third of the parameters give the x shift.
  transform->m_Extent.Fill(100.0);
  transform->m_Origin.Fill(-50.0);
  itk::Array<double> parameters(transform->GetNumberOfParameters());
  parameters.Fill(0.0);
  for (unsigned int i = 0; i < parameters.Size() / 3; ++i)
  {
    parameters[i] = 1.0;
  }
  transform->SetParameters(parameters);

  // A scan line masked but for one voxel.
  auto mask = MaskOf(input->GetLargestPossibleRegion(), false);
  for (int x = 0; x < 8; ++x)
  {
    // Only x = 5 on this line is unmasked.
    mask->SetPixel({ { x, 3, 4 } }, x != 5);
  }
  auto filter = OntoOwnGrid<Resample>(input.GetPointer(), mask);
  filter->SetTransform(transform);
  filter->SetInterpolator(itk::ModifiedLinearInterpolateImageFunction<Image, double>::New());
  // -1 marks any voxel mapped outside the input.
  filter->SetDefaultPixelValue(-1.0f);
  filter->Update();
  const auto * out = filter->GetOutput();
  for (int x = 0; x < 8; ++x)
  {
    const float own = input->GetPixel({ { x, 3, 4 } });
    // Masked voxels keep their own value. x = 5 follows the shift and reads x = 6, which on the
    // ramp is one more.
    EXPECT_EQ(out->GetPixel({ { x, 3, 4 } }), x == 5 ? own + 1 : own) << "x = " << x;
  }
  // An unmasked voxel elsewhere reads the voxel one step along x.
  EXPECT_EQ(out->GetPixel({ { 2, 2, 2 } }), input->GetPixel({ { 3, 2, 2 } }));
  // x = 7 maps to 8, beyond the last voxel centre plus half a voxel: the default value.
  EXPECT_EQ(out->GetPixel({ { 7, 2, 2 } }), -1.0f);
}

TEST(MaskResampleImageFilter, LinearTransformMasksAtTheTruncatedMappedIndex)
{
  auto                                                   input = regtest::Ramp(8, 8, 8);
  auto                                                   translation = itk::TranslationTransform<double, 3>::New();
  itk::TranslationTransform<double, 3>::OutputVectorType offset;
  offset[0] = 1.75;
  offset[1] = 0.0;
  offset[2] = -0.5;
  translation->SetOffset(offset);
  auto mask = MaskOf(input->GetLargestPossibleRegion(), false);
  mask->SetPixel({ { 2, 2, 2 } }, true);
  auto filter = OntoOwnGrid<Resample>(input.GetPointer(), mask);
  filter->SetTransform(translation);
  filter->Update();
  // Masked: the voxel at (3.75, 2, 1.5) truncated toward zero, (3, 2, 1).
  EXPECT_EQ(filter->GetOutput()->GetPixel({ { 2, 2, 2 } }), input->GetPixel({ { 3, 2, 1 } }));
  // An unmasked voxel interpolates linearly at (2.75, 2, 1.5), which on the ramp is 2.75 + 10·2 +
  // 100·1.5.
  EXPECT_NEAR(filter->GetOutput()->GetPixel({ { 1, 2, 2 } }), 2.75 + 20 + 150, 1e-4);
}

TEST(MaskResampleImageFilter, LabelValuesAreClampedAndTruncated)
{
  auto labels = Labels::New();
  labels->SetRegions(Labels::SizeType{ { 4, 4, 4 } });
  // Allocate(true) zero-fills the label image.
  labels->Allocate(true);
  const struct
  {
    double        interpolated;
    unsigned char expected;
  } cases[] = { { 254.7, 254 }, { -0.3, 0 }, { 300, 255 }, { 2.9, 2 } };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.interpolated);
    auto interpolator = ConstantInterpolator::New();
    interpolator->value = c.interpolated;
    // An all-false mask sends every voxel through the interpolator.
    auto filter = OntoOwnGrid<LabelResample>(labels.GetPointer(), MaskOf(labels->GetLargestPossibleRegion(), false));
    filter->SetInterpolator(interpolator);
    filter->Update();
    EXPECT_EQ(filter->GetOutput()->GetPixel({ { 1, 2, 3 } }), c.expected);
  }
}

TEST(MaskResampleImageFilter, PrintsAndRefusesAMissingInterpolator)
{
  auto               filter = Resample::New();
  std::ostringstream text;
  filter->Print(text);
  // Print shows the reference image settings, off and null by default.
  EXPECT_NE(text.str().find("UseReferenceImage: Off"), std::string::npos);
  EXPECT_NE(text.str().find("ReferenceImage: 0"), std::string::npos);

  filter->SetInput(regtest::Ramp(3, 3, 3));
  filter->SetSize(Image::SizeType{ { 3, 3, 3 } });
  filter->SetInterpolator(nullptr);
  try
  {
    filter->Update();
    FAIL() << "no exception";
  }
  catch (const itk::ExceptionObject & e)
  {
    // The error names the filter class and the missing interpolator.
    EXPECT_NE(std::string(e.GetDescription()).find("itk::ERROR: MaskResampleImageFilter("), std::string::npos);
    EXPECT_NE(std::string(e.GetDescription()).find("Interpolator not set"), std::string::npos);
  }
}
