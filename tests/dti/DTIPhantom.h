// Synthetic DWI sets with known tensors for the DTI tests and benchmarks.
#ifndef DTIPhantom_h
#define DTIPhantom_h

#include "dti/DTITypes.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace phantom
{
using itk::DWImageType;
using Gradient = DWImageType::GradientType;

/** Tensor (xx, xy, xz, yy, yz, zz) in mm^2/s and baseline signal of one voxel. */
struct Voxel
{
  double D[6];
  double S0;
};

/** N unit directions spread over a hemisphere (golden-angle spiral). */
inline std::vector<Gradient>
Directions(unsigned int n)
{
  std::vector<Gradient> g(n);
  const double          golden = M_PI * (3.0 - std::sqrt(5.0));
  for (unsigned int i = 0; i < n; ++i)
  {
    const double z = 1.0 - (i + 0.5) / n; // (0, 1): one hemisphere
    const double r = std::sqrt(1.0 - z * z);
    g[i][0] = r * std::cos(golden * i);
    g[i][1] = r * std::sin(golden * i);
    g[i][2] = z;
  }
  return g;
}

/** Tensor with eigenvalues l along the unit axis e1 (cylindrical symmetry: l2 = l3). */
inline void
Cylinder(double l1, double l2, const double e[3], double D[6])
{
  const double n = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  const double u[3] = { e[0] / n, e[1] / n, e[2] / n };
  // D = l2 I + (l1 - l2) u u^T
  D[0] = l2 + (l1 - l2) * u[0] * u[0];
  D[1] = (l1 - l2) * u[0] * u[1];
  D[2] = (l1 - l2) * u[0] * u[2];
  D[3] = l2 + (l1 - l2) * u[1] * u[1];
  D[4] = (l1 - l2) * u[1] * u[2];
  D[5] = l2 + (l1 - l2) * u[2] * u[2];
}

inline double
Signal(const Voxel & v, const Gradient & g, double b)
{
  const double q = v.D[0] * g[0] * g[0] + v.D[3] * g[1] * g[1] + v.D[5] * g[2] * g[2] +
                   2.0 * (v.D[1] * g[0] * g[1] + v.D[2] * g[0] * g[2] + v.D[4] * g[1] * g[2]);
  return v.S0 * std::exp(-b * q);
}

/**
 * A DWI set of `size` voxels: nBaselines baselines first, then the directions, each weighted with its
 * own b-value (bValues, one per direction; the set's b-value is the first). Magnitudes with Rician noise
 * of standard deviation sigma (0: noise free).
 */
inline DWImageType::Pointer
MakeSet(const unsigned int                                                     size[3],
        const std::vector<Gradient> &                                          directions,
        unsigned int                                                           nBaselines,
        const std::vector<double> &                                            bValues,
        const std::function<Voxel(unsigned int, unsigned int, unsigned int)> & voxel,
        double                                                                 sigma = 0.0,
        unsigned int                                                           seed = 1)
{
  auto                    set = DWImageType::New();
  DWImageType::RegionType region;
  DWImageType::SizeType   s = { { size[0], size[1], size[2] } };
  region.SetSize(s);
  set->SetRegions(region);
  const unsigned int n = nBaselines + static_cast<unsigned int>(directions.size());
  set->SetVectorLength(n);
  set->Allocate();
  DWImageType::SpacingType spacing;
  spacing.Fill(2.0);
  set->SetSpacing(spacing);

  std::vector<Gradient> gradients;
  for (unsigned int i = 0; i < nBaselines; ++i)
  {
    Gradient zero;
    zero.Fill(0.0);
    gradients.push_back(zero);
  }
  gradients.insert(gradients.end(), directions.begin(), directions.end());
  set->SetNumImages(n);
  set->CreateDiffusionDirections(gradients);
  itk::Array<double> bvalues(n);
  for (unsigned int i = 0; i < n; ++i)
  {
    bvalues[i] = i < nBaselines ? 0.0 : bValues[i - nBaselines];
  }
  set->SetBValues(bvalues);
  set->SetB_Value(bValues.empty() ? 0.0 : bValues[0]);

  std::mt19937                     rng(seed);
  std::normal_distribution<double> noise(0.0, sigma > 0.0 ? sigma : 1.0);
  float *                          p = set->GetBufferPointer();
  for (unsigned int z = 0; z < size[2]; ++z)
    for (unsigned int y = 0; y < size[1]; ++y)
      for (unsigned int x = 0; x < size[0]; ++x)
      {
        const Voxel v = voxel(x, y, z);
        for (unsigned int c = 0; c < n; ++c)
        {
          double s = c < nBaselines ? v.S0 : Signal(v, gradients[c], bvalues[c]);
          if (sigma > 0.0)
          {
            const double re = s + noise(rng);
            const double im = noise(rng);
            s = std::sqrt(re * re + im * im);
          }
          *p++ = static_cast<float>(s);
        }
      }
  return set;
}

/** The same with one b-value for every direction. */
inline DWImageType::Pointer
MakeSet(const unsigned int                                                     size[3],
        const std::vector<Gradient> &                                          directions,
        unsigned int                                                           nBaselines,
        double                                                                 b,
        const std::function<Voxel(unsigned int, unsigned int, unsigned int)> & voxel,
        double                                                                 sigma = 0.0,
        unsigned int                                                           seed = 1)
{
  return MakeSet(size, directions, nBaselines, std::vector<double>(directions.size(), b), voxel, sigma, seed);
}

/** A deep copy of the pixels and the bookkeeping of a set. */
inline DWImageType::Pointer
Copy(const DWImageType * in)
{
  auto out = DWImageType::New();
  out->CopyInformation(in);
  out->SetRegions(in->GetLargestPossibleRegion());
  out->SetVectorLength(in->GetVectorLength());
  out->Allocate();
  std::copy(in->GetBufferPointer(),
            in->GetBufferPointer() + in->GetLargestPossibleRegion().GetNumberOfPixels() * in->GetVectorLength(),
            out->GetBufferPointer());
  out->SetNumImages(in->GetNumImages());
  out->CreateDiffusionDirections([&] {
    std::vector<Gradient> g(in->GetNumImages());
    for (auto & v : g)
      v.Fill(0.0);
    for (unsigned int k = 0; k < in->GetNumDWImages(); ++k)
      g[in->GetDWIndexes()[k]] = in->GetDiffusionDirections()[k];
    return g;
  }());
  out->SetBValues(in->GetBValues());
  return out;
}
} // namespace phantom

#endif
