#ifndef tests_segmentation_KidneyPhantom_h
#define tests_segmentation_KidneyPhantom_h

// A synthetic ultrasound-like kidney: a dark ellipsoid in brighter tissue, both with fully developed
// speckle (Rayleigh-distributed grey values), and a marking of it in the marks-file form.
//
// Frame: the kidney steps put the template origin at the centre voxel (size / 2) and, for a
// volume in metres, measure the template in millimetres along (voxel z, -voxel x, voxel y). With
// a spacing of 1 mm the template units are voxels.

#include <itkImage.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace KidneyPhantom
{
using ImageType = itk::Image<float, 3>;

struct Ellipsoid
{
  // Semi-axes along the template axes x (voxel z), y (voxel -x) and z (voxel y).
  double a = 36, b = 34, c = 26;
};

// Template position (millimetres) of a voxel, for voxel sizes mm[3] in millimetres.
inline std::array<double, 3>
TemplateFromVoxel(const ImageType::IndexType & i, const ImageType::SizeType & size, const double mm[3])
{
  return { (static_cast<double>(i[2]) - static_cast<double>(size[2] / 2)) * mm[2],
           (static_cast<double>(size[0] / 2) - static_cast<double>(i[0])) * mm[0],
           (static_cast<double>(i[1]) - static_cast<double>(size[1] / 2)) * mm[1] };
}

// The volume with voxels of 1 mm unless `mm` says otherwise; its spacing is in metres, as the
// Kretz reader gives it.
inline ImageType::Pointer
MakeVolume(const Ellipsoid &     e,
           unsigned              seed,
           unsigned              nx = 128,
           unsigned              ny = 128,
           unsigned              nz = 96,
           float                 inside = 40,
           float                 outside = 120,
           std::array<double, 3> mm = { 1, 1, 1 })
{
  auto                image = ImageType::New();
  ImageType::SizeType size = { { nx, ny, nz } };
  image->SetRegions(size);
  const double spacing[3] = { mm[0] / 1000, mm[1] / 1000, mm[2] / 1000 };
  image->SetSpacing(spacing);
  image->Allocate();
  std::mt19937                           rng(seed);
  std::uniform_real_distribution<double> uniform(1e-12, 1.0);
  // Rayleigh law of unit mean: sigma sqrt(-2 ln U) with sigma = sqrt(2 / pi).
  const double                                 sigma = std::sqrt(2.0 / 3.14159265358979);
  itk::ImageRegionIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto   p = TemplateFromVoxel(it.GetIndex(), size, mm.data());
    const double f = p[0] * p[0] / (e.a * e.a) + p[1] * p[1] / (e.b * e.b) + p[2] * p[2] / (e.c * e.c);
    const double mean = f <= 1 ? inside : outside;
    const double v = mean * sigma * std::sqrt(-2.0 * std::log(uniform(rng)));
    it.Set(static_cast<float>(std::min(255.0, v)));
  }
  return image;
}

// Twelve marked points: the central section at x = 0 and the end sections at x = -xe and +xe, each
// as (least y, greatest z, greatest y, least z), with the section radii of the ellipsoid scaled by
// `sy` and `sz` so that the template starts off the true surface.
inline std::vector<std::array<double, 3>>
Marks(const Ellipsoid & e, double xe, double sy, double sz)
{
  std::vector<std::array<double, 3>> p;
  for (double x : { 0.0, -xe, xe })
  {
    const double k = std::sqrt(1 - x * x / (e.a * e.a));
    const double ry = e.b * k * sy, rz = e.c * k * sz;
    p.push_back({ x, -ry, 0 });
    p.push_back({ x, 0, rz });
    p.push_back({ x, ry, 0 });
    p.push_back({ x, 0, -rz });
  }
  return p;
}

// Writes points as a legacy VTK poly-data file by hand, as another tool would.
inline void
WriteMarks(const std::string & name, const std::vector<std::array<double, 3>> & p)
{
  std::ofstream f(name);
  f << "# vtk DataFile Version 3.0\nmarked kidney\nASCII\nDATASET POLYDATA\nPOINTS " << p.size() << " float\n";
  for (const auto & q : p)
    f << q[0] << ' ' << q[1] << ' ' << q[2] << '\n';
}

// Euclidean distance from a point to the ellipsoid surface: the nearest of a coarse sampling of the
// surface parameters, refined by a shrinking local search (error well below 0.01 units).
class SurfaceDistance
{
public:
  explicit SurfaceDistance(const Ellipsoid & e)
      : m_E(e)
  {
    for (int i = 0; i <= NV; ++i)
      for (int j = 0; j < NU; ++j)
        m_Samples.push_back(Point(Pi * i / NV, 2 * Pi * j / NU));
  }
  double
  operator()(const double p[3]) const
  {
    double best = 1e300;
    int    bi = 0;
    for (std::size_t k = 0; k < m_Samples.size(); ++k)
    {
      const double d = Squared(m_Samples[k], p);
      if (d < best)
      {
        best = d;
        bi = static_cast<int>(k);
      }
    }
    double v = Pi * (bi / NU) / NV, u = 2 * Pi * (bi % NU) / NU;
    for (double step = Pi / NV; step > 1e-7; step *= 0.5)
    {
      bool moved = true;
      while (moved)
      {
        moved = false;
        for (const auto & d : { std::array<double, 2>{ step, 0 }, { -step, 0 }, { 0, step }, { 0, -step } })
        {
          const double dd = Squared(Point(v + d[0], u + d[1]), p);
          if (dd < best)
          {
            best = dd;
            v += d[0];
            u += d[1];
            moved = true;
          }
        }
      }
    }
    return std::sqrt(best);
  }

private:
  static constexpr double Pi = 3.14159265358979323846;
  static constexpr int    NU = 240, NV = 120;
  std::array<double, 3>
  Point(double v, double u) const
  {
    return { m_E.a * std::cos(v), m_E.b * std::sin(v) * std::cos(u), m_E.c * std::sin(v) * std::sin(u) };
  }
  static double
  Squared(const std::array<double, 3> & s, const double p[3])
  {
    return (p[0] - s[0]) * (p[0] - s[0]) + (p[1] - s[1]) * (p[1] - s[1]) + (p[2] - s[2]) * (p[2] - s[2]);
  }
  Ellipsoid                          m_E;
  std::vector<std::array<double, 3>> m_Samples;
};
} // namespace KidneyPhantom

#endif
