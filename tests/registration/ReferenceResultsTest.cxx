// The two registrations against their stored results on small pairs: demons on a textured scalar
// pair, the FA-driven tensor registration of the synthetic atlas onto a warped copy (see
// tests/testing/ReferenceResults.h; KELVIX_UPDATE_REFERENCES=1 rewrites them).
#include "RegistrationFixtures.h"

#include "../testing/ReferenceResults.h"

#include "registration/AtlasRegistration.h"
#include "registration/DemonsRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Image = itk::RegFloatImageType;

// A smooth texture inside a sphere of radius 6.5 voxels, zero outside, on a 16^3 grid of 1.5 mm; the
// pattern is given by a formula, so that the moving volume is the same pattern moved by a known warp
// with no interpolation: moving(x) = pattern(x + w(x)). Both carry a little seeded noise.
Image::Pointer
Textured(bool warped, std::uint64_t seed)
{
  auto image = Image::New();
  image->SetRegions(Image::SizeType{ { 16, 16, 16 } });
  image->SetSpacing(1.5);
  image->Allocate();
  kelvixtest::SeededNoise noise(seed);
  float *                 p = image->GetBufferPointer();
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
      {
        double u = x, v = y, w = z;
        if (warped)
        {
          u += 1.2 * std::sin(0.39 * y);
          v += 0.9 * std::cos(0.39 * z);
          w += 0.7 * std::sin(0.39 * x);
        }
        const double r = std::sqrt((u - 7.5) * (u - 7.5) + (v - 7.5) * (v - 7.5) + (w - 7.5) * (w - 7.5));
        const double value =
          r < 6.5 ? 200.0 + 80.0 * std::sin(0.8 * u) * std::cos(0.6 * v) + 60.0 * std::cos(0.7 * w + 0.3 * u) : 0.0;
        *p++ = static_cast<float>(value + 2.0 * noise.Normal());
      }
  return image;
}
} // namespace

// Demons: a smooth iteration with no discrete choice, in single and double precision; another
// compiler or mathematics library moves the field by some 1e-6 of its largest displacement, a changed
// setting or force by far more.
TEST(RegistrationReferenceResults, DemonsOfASmallPairGiveTheStoredFieldAndVolume)
{
  kelvix::registration::DemonsParameters parameters;
  parameters.levels = 2; // a 16-voxel volume has room for two levels
  const auto result = kelvix::registration::RegisterMLD(Textured(false, 1), Textured(true, 2), parameters);
  ASSERT_TRUE(result.field && result.output);
  std::vector<float> field;
  const auto *       v = result.field->GetBufferPointer();
  for (std::size_t i = 0; i < result.field->GetPixelContainer()->Size(); ++i)
    for (unsigned int c = 0; c < 3; ++c)
      field.push_back(static_cast<float>(v[i][c]));
  kelvixtest::ExpectMatchesReference("registration/demons_field.f32", field, 1e-5);
  const float * out = result.output->GetBufferPointer();
  kelvixtest::ExpectMatchesReference(
    "registration/demons_output.f32", std::vector<float>(out, out + result.output->GetPixelContainer()->Size()), 1e-5);
}

// FA registration: block matching takes the best of its candidate displacements, a discrete choice
// that a last-bit difference can only change where two candidates tie; the transform's displacements
// at a lattice of points are compared within 1e-4 of the largest.
TEST(RegistrationReferenceResults, FARegistrationOfTheSmallAtlasGivesTheStoredTransform)
{
  itk::Vector<double, 3> spacing;
  spacing[0] = spacing[1] = 230.0 / 32;
  spacing[2] = 150.0 / 16;
  const auto atlas = kelvix::registration::MakeSyntheticAtlas(itk::Size<3>{ { 32, 32, 16 } }, spacing);
  const auto subject = regtest::WarpAtlas(atlas, regtest::SmoothWarp{ { 230, 230, 150 }, 6.0 });
  const auto result = kelvix::registration::RegisterAtlasToSubject(atlas.tensors, atlas.labels, subject.tensors);
  const auto transform = kelvix::registration::AtlasTransform(result.parameters, atlas.tensors, subject.tensors);
  std::vector<float> displacements;
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 6; ++i)
      {
        itk::Index<3>         index = { { 3 + 5 * i, 3 + 5 * j, 2 + 4 * k } };
        itk::Point<double, 3> p;
        subject.tensors->TransformIndexToPhysicalPoint(index, p);
        const auto q = transform->TransformPoint(p);
        for (unsigned int c = 0; c < 3; ++c)
          displacements.push_back(static_cast<float>(q[c] - p[c]));
      }
  kelvixtest::ExpectMatchesReference("registration/fa_displacements.f32", displacements, 1e-4);
}
