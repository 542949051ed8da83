/*
 * Tests a diffusion-weighted image set, a vector image with one channel per acquisition plus
 * bookkeeping about those channels. Gradients classify channels as baseline or weighted, and
 * per-channel b-values yield a set b-value and a uniqueness flag. The tests also cover which
 * setters advance the modification time, copying one channel into a scalar image, and cloning.
 * Helpers build gradients, a 4x3x2 three-channel set whose values encode voxel and channel, and a
 * zero-filled scalar image over the same region. Calls given bad input are expected to throw and
 * leave the earlier state in place.
 */
#include "formats/itkDWImages.h"

#include "../../testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using DWIType = itk::DWImages<float, 3>;
using Gradient = DWIType::GradientType;
using ScalarImage = DWIType::ScalarImageType;

Gradient
G(double x, double y, double z)
{
  Gradient g;
  g[0] = x;
  g[1] = y;
  g[2] = z;
  return g;
}

std::vector<unsigned int>
ToVector(const DWIType::IndexListType & a)
{
  // Copies an index list into a std::vector so that gtest can compare and print it.
  return std::vector<unsigned int>(a.begin(), a.end());
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A 4 x 3 x 2 set of 3 channels whose value encodes voxel and channel.
DWIType::Pointer
MakeSet()
{
  auto                set = DWIType::New();
  DWIType::RegionType region;
  DWIType::SizeType   size = { { 4, 3, 2 } };
  region.SetSize(size);
  set->SetRegions(region);
  set->SetVectorLength(3);
  set->Allocate();
  float * p = set->GetBufferPointer();
  // The buffer is interleaved with the channel fastest: voxel v, channel c sits at v*3+c and holds
  // 100c+v. For example, voxel 5, channel 2 holds 205.
  for (unsigned int v = 0; v < 24; ++v)
  {
    for (unsigned int c = 0; c < 3; ++c)
    {
      p[v * 3 + c] = static_cast<float>(100 * c + v);
    }
  }
  return set;
}

ScalarImage::Pointer
MakeScalar(const DWIType * set)
{
  auto out = ScalarImage::New();
  out->SetRegions(set->GetLargestPossibleRegion());
  // Allocate(true) zero-fills the buffer, so a refused copy leaves visible zeros.
  out->Allocate(true);
  return out;
}
} // namespace

TEST(DWImages, FreshSetHasDefaultCountsEmptyListsAndItsClassName)
{
  auto set = DWIType::New();
  EXPECT_EQ(std::string(set->GetNameOfClass()), "DWImages");
  EXPECT_EQ(set->GetNumImages(), 7u);
  EXPECT_EQ(set->GetNumBaselines(), 1u);
  EXPECT_EQ(set->GetNumDWImages(), 6u);
  EXPECT_TRUE(set->GetDiffusionDirections().empty());
  EXPECT_EQ(set->GetDWIndexes().GetSize(), 0u);
  EXPECT_EQ(set->GetBaselineIndexes().GetSize(), 0u);
  EXPECT_EQ(set->GetBValues().GetSize(), 0u);
  // Defined before any producer sets them (they used to be uninitialised).
  EXPECT_EQ(set->GetB_Value(), 0.0);
  EXPECT_TRUE(set->GetUniqueB());
  // A set is a vector image to the toolkit.
  EXPECT_NE((dynamic_cast<itk::VectorImage<float, 3> *>(set.GetPointer())), nullptr);
}

TEST(DWImages, ClassifiesChannelsByGradientMagnitudeAndNaN)
{
  struct Case
  {
    const char * name;
    Gradient     gradient;
    bool         weighted;
    Gradient     direction;
  };
  // A gradient exactly at the threshold counts as zero, so a channel is weighted only when its
  // magnitude is strictly above it.
  const double t = DWIType::ZeroGradientThreshold;
  // Channel 0 is a zero gradient and each case decides whether channel 1 becomes weighted. NaN
  // components count as zero, and a weighted direction keeps its length and sign.
  const Case   cases[] = {
      { "below threshold", G(1e-11, 0, 0), false, G(0, 0, 0) },
      { "tiny but weighted, not normalised", G(1e-9, 0, 0), true, G(1e-9, 0, 0) },
      { "exactly the threshold", G(t, 0, 0), false, G(0, 0, 0) },
      { "NaN component dropped", G(NaN, 0.5, 0), true, G(0, 0.5, 0) },
      { "all NaN", G(NaN, NaN, NaN), false, G(0, 0, 0) },
      { "negative", G(0, -2, 0), true, G(0, -2, 0) },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    auto set = DWIType::New();
    set->SetNumImages(2);
    set->CreateDiffusionDirections({ G(0, 0, 0), c.gradient });
    EXPECT_EQ(set->GetNumDWImages(), c.weighted ? 1u : 0u);
    // An unweighted channel counts as a baseline, so baselines plus weighted channels total the
    // two images in every case.
    EXPECT_EQ(set->GetNumBaselines(), c.weighted ? 1u : 2u);
    if (c.weighted)
    {
      ASSERT_EQ(set->GetDiffusionDirections().size(), 1u);
      EXPECT_EQ(set->GetDiffusionDirections()[0], c.direction);
      EXPECT_EQ(ToVector(set->GetDWIndexes()), std::vector<unsigned int>{ 1 });
    }
  }
}

TEST(DWImages, BuildsIndexListsInChannelOrderAndReplacesOldDirections)
{
  auto set = DWIType::New();
  set->SetNumImages(4);
  const std::vector<Gradient> g = { G(0, 0, 0), G(1, 0, 0), G(0, 0, 0), G(0, 1, 0), G(0, 0, 1) }; // one spare
  // SetNumImages(4) fixes the channel count, so only the first four gradients are classified and
  // the spare (0,0,1) never appears.
  set->CreateDiffusionDirections(g);
  EXPECT_EQ(set->GetNumBaselines(), 2u);
  EXPECT_EQ(set->GetNumDWImages(), 2u);
  EXPECT_EQ(ToVector(set->GetBaselineIndexes()), (std::vector<unsigned int>{ 0, 2 }));
  EXPECT_EQ(ToVector(set->GetDWIndexes()), (std::vector<unsigned int>{ 1, 3 }));
  ASSERT_EQ(set->GetDiffusionDirections().size(), 2u);
  EXPECT_EQ(set->GetDiffusionDirections()[0], G(1, 0, 0));
  EXPECT_EQ(set->GetDiffusionDirections()[1], G(0, 1, 0));
  EXPECT_EQ(set->GetNumImages(), 4u);

  // A second call keeps the invariant "one direction per weighted channel".
  set->CreateDiffusionDirections(g);
  EXPECT_EQ(set->GetDiffusionDirections().size(), 2u);
}

TEST(DWImages, TooFewGradientsThrowAndChangeNothing)
{
  auto set = DWIType::New();
  set->SetNumImages(3);
  set->CreateDiffusionDirections({ G(0, 0, 0), G(1, 0, 0), G(0, 1, 0) });
  // Two gradients for three images: the call throws, and the classification from the earlier
  // three-gradient call stays intact.
  EXPECT_THROW(set->CreateDiffusionDirections({ G(1, 0, 0), G(0, 1, 0) }), itk::ExceptionObject);
  EXPECT_EQ(set->GetNumBaselines(), 1u);
  EXPECT_EQ(set->GetNumDWImages(), 2u);
  EXPECT_EQ(set->GetDiffusionDirections().size(), 2u);
  EXPECT_EQ(ToVector(set->GetBaselineIndexes()), std::vector<unsigned int>{ 0 });
}

TEST(DWImages, DerivesSetBValueAndUniquenessFromPerChannelValues)
{
  struct Case
  {
    std::vector<double> b;
    double              bValue;
    bool                unique;
  };
  // The set b-value is the first entry above 0.5, or the first entry when none exceeds 0.5.
  // Uniqueness compares only consecutive entries above 0.5. A 1.1 step fails, while 0.8 steps pass
  // even though 1000 to 1001.6 spans 1.6.
  const Case cases[] = {
    { { 0, 1000, 1000 }, 1000, true },
    { { 0, 1000, 1000.9, 1002.0 }, 1000, false }, // 1.1 between neighbours
    { { 0, 1000, 1000.8, 1001.6 }, 1000, true },  // only neighbours are compared
    { { 0.3, 0.4 }, 0.3, true },                  // nothing above 0.5: first entry
    { { 0.5, 800 }, 800, true },                  // 0.5 is not above 0.5
    { { 0, 1000, 0, 2000 }, 1000, false },        // baselines between shells are skipped
    { { 700 }, 700, true },
    { { 0.2 }, 0.2, true },
  };
  for (const auto & c : cases)
  {
    auto               set = DWIType::New();
    itk::Array<double> b(static_cast<unsigned int>(c.b.size()));
    for (unsigned int i = 0; i < c.b.size(); ++i)
    {
      b[i] = c.b[i];
    }
    set->SetBValues(b);
    EXPECT_DOUBLE_EQ(set->GetB_Value(), c.bValue) << ::testing::PrintToString(c.b);
    EXPECT_EQ(set->GetUniqueB(), c.unique) << ::testing::PrintToString(c.b);
    // The per-channel array is kept as given, baselines included.
    EXPECT_EQ(set->GetBValues(), b);
  }
}

TEST(DWImages, EmptyBValuesThrowAndChangeNothing)
{
  auto               set = DWIType::New();
  itk::Array<double> b(2);
  b[0] = 0;
  b[1] = 900;
  set->SetBValues(b);
  // An empty array throws, and the earlier two values and the derived 900 survive.
  EXPECT_THROW(set->SetBValues(itk::Array<double>()), itk::ExceptionObject);
  EXPECT_EQ(set->GetBValues().GetSize(), 2u);
  EXPECT_EQ(set->GetB_Value(), 900.0);
}

TEST(DWImages, SettersMarkModifiedOnlyOnChangeAndNaNAlwaysChanges)
{
  auto set = DWIType::New();
  set->SetNumImages(7);
  // This is the baseline time. Repeating the same count and setting uniqueness to its default true
  // must not advance it.
  const auto t0 = set->GetMTime();
  set->SetNumImages(7);
  set->SetUniqueB(true);
  EXPECT_EQ(set->GetMTime(), t0);
  set->SetNumBaselines(2);
  const auto t1 = set->GetMTime();
  EXPECT_GT(t1, t0);
  // NaN never compares equal to itself, so each NaN assignment counts as a change, even the second
  // identical one.
  set->SetB_Value(NaN);
  const auto t2 = set->GetMTime();
  EXPECT_GT(t2, t1);
  set->SetB_Value(NaN);
  EXPECT_GT(set->GetMTime(), t2);
  EXPECT_TRUE(std::isnan(set->GetB_Value()));
}

TEST(DWImages, GetImageComponentCopiesOneChannel)
{
  auto set = MakeSet();
  for (unsigned int c = 0; c < 3; ++c)
  {
    auto out = MakeScalar(set);
    set->GetImageComponent(c, out);
    const float * o = out->GetBufferPointer();
    for (unsigned int v = 0; v < 24; ++v)
    {
      // The expected value is MakeSet's encoding, so a wrong channel or voxel offset shows up as a
      // wrong hundreds or units part.
      ASSERT_EQ(o[v], static_cast<float>(100 * c + v)) << "channel " << c << " voxel " << v;
    }
  }
}

TEST(DWImages, GetImageComponentRejectsBadChannelOrUnpreparedOutput)
{
  auto set = MakeSet();
  auto out = MakeScalar(set);
  // Channel 3 is one past the last of three.
  EXPECT_THROW(set->GetImageComponent(3, out), itk::ExceptionObject);
  EXPECT_THROW(set->GetImageComponent(0, nullptr), itk::ExceptionObject);
  // A new image with no region set is refused, just like a null output.
  EXPECT_THROW(set->GetImageComponent(0, ScalarImage::New()), itk::ExceptionObject);

  auto                    small = ScalarImage::New();
  ScalarImage::RegionType r;
  ScalarImage::SizeType   size = { { 4, 3, 1 } };
  r.SetSize(size);
  small->SetRegions(r);
  small->Allocate(true);
  // A region one slice short in z is refused before any copy, as the untouched zero shows.
  EXPECT_THROW(set->GetImageComponent(0, small), itk::ExceptionObject);
  EXPECT_EQ(small->GetBufferPointer()[0], 0.0f);

  kelvixtest::ExpectRefusal([&] { set->GetImageComponent(5, out); }, "channel 5", "channel 5 of 3 was accepted");
}

TEST(DWImages, CloneCarriesTheBookkeeping)
{
  auto set = MakeSet();
  set->SetNumImages(3);
  set->CreateDiffusionDirections({ G(0, 0, 0), G(1, 0, 0), G(0, 1, 0) });
  itk::Array<double> b(3);
  b[0] = 0;
  b[1] = 1000;
  b[2] = 1000;
  set->SetBValues(b);

  // The clone must carry the vector length and all the diffusion bookkeeping: counts, index lists,
  // directions and b-values.
  auto clone = set->Clone();
  ASSERT_NE(clone.GetPointer(), nullptr);
  EXPECT_EQ(clone->GetVectorLength(), 3u);
  EXPECT_EQ(clone->GetNumImages(), 3u);
  EXPECT_EQ(clone->GetNumDWImages(), 2u);
  EXPECT_EQ(ToVector(clone->GetDWIndexes()), (std::vector<unsigned int>{ 1, 2 }));
  EXPECT_EQ(clone->GetDiffusionDirections(), set->GetDiffusionDirections());
  EXPECT_EQ(clone->GetB_Value(), 1000.0);
  EXPECT_EQ(clone->GetBValues(), b);
}
