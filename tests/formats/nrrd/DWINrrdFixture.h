// DWI NRRD files as other tools of the field write them, with a known answer: any space, space
// directions, origin and measurement frame, gradients given in the measurement frame (their lengths
// carrying each channel's b-value), and noise-free signals of a known tensor field in world space.
#ifndef DWINrrdFixture_h
#define DWINrrdFixture_h

#include "../FormatsTestUtil.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvixtest
{

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>; // rows

inline Vec3
Mul(const Mat3 & m, const Vec3 & v)
{
  return { m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
           m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
           m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2] };
}

inline double
Norm(const Vec3 & v)
{
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline Vec3
Unit(const Vec3 & v)
{
  const double n = Norm(v);
  return { v[0] / n, v[1] / n, v[2] / n };
}

// The matrix whose columns are the three vectors.
inline Mat3
FromColumns(const Vec3 & a, const Vec3 & b, const Vec3 & c)
{
  return { { { a[0], b[0], c[0] }, { a[1], b[1], c[1] }, { a[2], b[2], c[2] } } };
}

// Rotation by `angle` radians about the unit axis (Rodrigues).
inline Mat3
Rotation(const Vec3 & axisIn, double angle)
{
  const Vec3   k = Unit(axisIn);
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return { { { t * k[0] * k[0] + c, t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1] },
             { t * k[0] * k[1] + s * k[2], t * k[1] * k[1] + c, t * k[1] * k[2] - s * k[0] },
             { t * k[0] * k[2] - s * k[1], t * k[1] * k[2] + s * k[0], t * k[2] * k[2] + c } } };
}

struct DWINrrd
{
  std::string       name;
  std::string       space = "right-anterior-superior";
  unsigned int      size[3] = { 3, 2, 2 };
  Vec3              axes[3] = { { { 1, 0, 0 } }, { { 0, 1, 0 } }, { { 0, 0, 1 } } }; // space directions (spacing in)
  Vec3              origin = { { 0, 0, 0 } };
  Mat3              frame = { { { { 1, 0, 0 } }, { { 0, 1, 0 } }, { { 0, 0, 1 } } } }; // measurement frame (rows)
  double            b = 1000;
  std::vector<Vec3> gradients; // one per channel, in the measurement frame; zero for a baseline

  // The world (header space) tensor of voxel v, (xx, xy, xz, yy, yz, zz) in mm^2/s: a prolate tensor
  // whose axis turns from voxel to voxel.
  std::array<double, 6>
  Tensor(unsigned int v) const
  {
    const Vec3   e = Unit({ { std::cos(0.7 * v), std::sin(0.7 * v), 0.3 + 0.1 * v } });
    const double l1 = 1.7e-3, l2 = 0.4e-3;
    return { l2 + (l1 - l2) * e[0] * e[0], (l1 - l2) * e[0] * e[1], (l1 - l2) * e[0] * e[2],
             l2 + (l1 - l2) * e[1] * e[1], (l1 - l2) * e[1] * e[2], l2 + (l1 - l2) * e[2] * e[2] };
  }
  double
  Baseline(unsigned int v) const
  {
    return 800.0 + 10.0 * v;
  }
  // The signal of channel c at voxel v: S0 exp(-b |g|^2 u^T D u), u the world direction of the gradient.
  float
  Signal(unsigned int c, unsigned int v) const
  {
    const Vec3 & g = gradients[c];
    if (Norm(g) == 0)
    {
      return static_cast<float>(Baseline(v));
    }
    const Vec3                  u = Unit(Mul(frame, g));
    const std::array<double, 6> t = Tensor(v);
    const double                q = t[0] * u[0] * u[0] + t[3] * u[1] * u[1] + t[5] * u[2] * u[2] +
                     2 * (t[1] * u[0] * u[1] + t[2] * u[0] * u[2] + t[4] * u[1] * u[2]);
    return static_cast<float>(Baseline(v) * std::exp(-b * Norm(g) * Norm(g) * q));
  }
  unsigned int
  Voxels() const
  {
    return size[0] * size[1] * size[2];
  }
  unsigned int
  Channels() const
  {
    return static_cast<unsigned int>(gradients.size());
  }
};

inline std::string
Exact(double v)
{
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", v + 0.0);
  return text;
}

inline std::string
Vector(const Vec3 & v)
{
  return "(" + Exact(v[0]) + "," + Exact(v[1]) + "," + Exact(v[2]) + ")";
}

// Writes `base`.nhdr and `base`.raw (float, little-endian, one volume per channel) and returns the header's name.
inline std::string
WriteDWINrrd(const DWINrrd & d, const std::string & base)
{
  std::string header =
    "NRRD0005\ntype: float\ndimension: 4\nspace: " + d.space + "\nsizes: " + std::to_string(d.size[0]) + " " +
    std::to_string(d.size[1]) + " " + std::to_string(d.size[2]) + " " + std::to_string(d.Channels()) +
    "\nspace directions: " + Vector(d.axes[0]) + " " + Vector(d.axes[1]) + " " + Vector(d.axes[2]) +
    " none\nkinds: space space space list\nendian: little\nencoding: raw\nspace origin: " + Vector(d.origin) +
    "\nmeasurement frame: " + Vector({ { d.frame[0][0], d.frame[1][0], d.frame[2][0] } }) + " " +
    Vector({ { d.frame[0][1], d.frame[1][1], d.frame[2][1] } }) + " " +
    Vector({ { d.frame[0][2], d.frame[1][2], d.frame[2][2] } }) +
    "\ndata file: " + std::filesystem::path(base + ".raw").filename().string() +
    "\nmodality:=DWMRI\nDWMRI_b-value:=" + Exact(d.b) + "\n";
  for (unsigned int c = 0; c < d.Channels(); ++c)
  {
    char key[32];
    std::snprintf(key, sizeof(key), "DWMRI_gradient_%04u:=", c);
    header += std::string(key) + " " + Exact(d.gradients[c][0]) + " " + Exact(d.gradients[c][1]) + " " +
              Exact(d.gradients[c][2]) + "\n";
  }
  WriteFile(base + ".nhdr", header);
  std::vector<float> data;
  for (unsigned int c = 0; c < d.Channels(); ++c)
  {
    for (unsigned int v = 0; v < d.Voxels(); ++v)
    {
      data.push_back(d.Signal(c, v));
    }
  }
  WriteFile(base + ".raw", std::string(reinterpret_cast<const char *>(data.data()), data.size() * sizeof(float)));
  return base + ".nhdr";
}

// The toolkit's world is left-posterior-superior: from a header space to it.
inline Mat3
ToLPS(const std::string & space)
{
  if (space == "right-anterior-superior")
  {
    return { { { { -1, 0, 0 } }, { { 0, -1, 0 } }, { { 0, 0, 1 } } } };
  }
  if (space == "left-anterior-superior")
  {
    return { { { { 1, 0, 0 } }, { { 0, -1, 0 } }, { { 0, 0, 1 } } } };
  }
  return { { { { 1, 0, 0 } }, { { 0, 1, 0 } }, { { 0, 0, 1 } } } };
}

} // namespace kelvixtest

#endif
