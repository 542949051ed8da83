/*
 * Checks ImageBufferPool, whose lifetime decides where image buffers come from. While a pool
 * object lives, a freed buffer is handed to the next image of the same size, and a zeroed
 * allocation is zero even when the buffer is reused. Once the pool is destroyed, images again get
 * the toolkit's own pixel container. The second test fills and frees buffers with NaN inside a
 * pool, then runs three demons steps and requires the same bytes as a run without a pool, so a
 * pixel the filters never write would show.
 */
#include "registration/ImageBufferPool.h"
#include "registration/itkDemonsStepFilter.h"
#include "registration/itkLocalMeanFilter.h"

#include "itkImageRegionIteratorWithIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using kelvix::registration::ImageBufferPool;

namespace
{
using Double = itk::Image<double, 3>;
using Field = itk::RegFieldImageType;

// Allocates an n x n x n image. Unless zero is true, the contents are left as allocation found
// them.
template<typename TImage>
typename TImage::Pointer
Allocated(unsigned int n, bool zero = false)
{
  auto image = TImage::New();
  image->SetRegions(typename TImage::SizeType{ { n, n, n } });
  image->Allocate(zero);
  return image;
}

// Images of every pooled pixel type, filled with NaN and freed: inside a pool, the next images of
// this size start from these stale buffers, so a pixel that a filter forgets to write shows.
void
LeaveStaleBuffers(unsigned int n, unsigned int count)
{
  // All buffers stay alive until the function returns, so count distinct buffers of each type are
  // freed together instead of one buffer being reused on every round.
  std::vector<Double::Pointer>               scalars;
  std::vector<Field::Pointer>                fields;
  std::vector<itk::Image<float, 3>::Pointer> floats;
  for (unsigned int i = 0; i < count; ++i)
  {
    scalars.push_back(Allocated<Double>(n));
    scalars.back()->FillBuffer(std::numeric_limits<double>::quiet_NaN());
    fields.push_back(Allocated<Field>(n));
    fields.back()->FillBuffer(Field::PixelType(std::numeric_limits<double>::quiet_NaN()));
    floats.push_back(Allocated<itk::Image<float, 3>>(n));
    floats.back()->FillBuffer(std::numeric_limits<float>::quiet_NaN());
  }
}

// Three demons steps (elastic and fluid smoothing) on a textured volume and a shifted copy.
Field::Pointer
ThreeSteps(unsigned int n)
{
  auto                                      F = Allocated<Double>(n);
  auto                                      M = Allocated<Double>(n);
  itk::ImageRegionIteratorWithIndex<Double> f(F, F->GetLargestPossibleRegion());
  itk::ImageRegionIteratorWithIndex<Double> m(M, M->GetLargestPossibleRegion());
  for (; !f.IsAtEnd(); ++f, ++m)
  {
    const auto i = f.GetIndex();
    f.Set(100 + 50 * std::sin(0.5 * i[0]) * std::cos(0.4 * i[1]) + 20 * std::sin(0.3 * i[2]));
    // The moving volume is the fixed pattern shifted by 1.2 voxels along x and -0.7 along z.
    m.Set(100 + 50 * std::sin(0.5 * (i[0] + 1.2)) * std::cos(0.4 * i[1]) + 20 * std::sin(0.3 * (i[2] - 0.7)));
  }
  auto square = itk::SquareImageFilter<Double, Double>::New();
  square->SetInput(F);
  auto meanF = itk::LocalMeanFilter<double, 3>::New();
  auto meanF2 = itk::LocalMeanFilter<double, 3>::New();
  meanF->SetInput(F);
  meanF2->SetInput(square->GetOutput());
  meanF->Update();
  meanF2->Update();
  // The steps start from a zeroed field.
  Field::Pointer field = Allocated<Field>(n, true);
  auto           step = itk::DemonsStepFilter<3>::New();
  step->m_Fluid = true;
  for (int s = 0; s < 3; ++s)
  {
    step->SetInput(0, F);
    step->SetInput(1, meanF->GetOutput());
    step->SetInput(2, meanF2->GetOutput());
    step->SetInput(3, M);
    step->m_Field = field;
    // m_Field is assigned directly rather than through a setter, so without Modified the pipeline
    // would see nothing new and skip the update.
    step->Modified();
    step->Update();
    field = step->GetOutput();
    // Detaches the output so the next Update writes a new image instead of overwriting this one,
    // which the next step reads as its m_Field.
    field->DisconnectPipeline();
  }
  return field;
}
} // namespace

TEST(ImageBufferPool, FreedBuffersServeImagesOfTheirSizeWhileAPoolLives)
{
  {
    ImageBufferPool pool;
    const double *  first = nullptr;
    {
      auto image = Allocated<Double>(20);
      first = image->GetBufferPointer();
      image->FillBuffer(7.0);
    }
    // Same size as the image just freed, which held 7.0, so the pool hands back that buffer and
    // the zeroing request must clear it.
    auto again = Allocated<Double>(20, true);
    EXPECT_EQ(again->GetBufferPointer(), first) << "the freed buffer is reused";
    EXPECT_EQ(again->GetPixel({ { 3, 4, 5 } }), 0.0) << "a zeroed allocation is zero";
    // One voxel more per side, so the freed 20^3 buffer does not serve it.
    auto other = Allocated<Double>(21);
    EXPECT_NE(other->GetBufferPointer(), first);
  }
  // Without a pool the toolkit's own containers are made again.
  EXPECT_EQ(typeid(*Allocated<Double>(20)->GetPixelContainer()),
            typeid(itk::ImportImageContainer<itk::SizeValueType, double>));
}

TEST(ImageBufferPool, DemonsStepsComputeTheSameFieldsInReusedBuffers)
{
  const unsigned int n = 24;
  const auto         plain = ThreeSteps(n);
  Field::Pointer     pooled;
  {
    ImageBufferPool pool;
    // Twelve NaN buffers of each pooled pixel type wait in the pool for the 24^3 images the steps
    // allocate.
    LeaveStaleBuffers(n, 12);
    pooled = ThreeSteps(n);
  }
  const std::size_t count = plain->GetBufferedRegion().GetNumberOfPixels();
  ASSERT_EQ(pooled->GetBufferedRegion().GetNumberOfPixels(), count);
  EXPECT_EQ(0, std::memcmp(plain->GetBufferPointer(), pooled->GetBufferPointer(), count * sizeof(Field::PixelType)));
  // Two all-zero fields would also match, so some x component must be non-zero.
  bool moved = false;
  for (std::size_t i = 0; i < count; ++i)
  {
    moved = moved || plain->GetBufferPointer()[i][0] != 0.0;
  }
  EXPECT_TRUE(moved);
}
