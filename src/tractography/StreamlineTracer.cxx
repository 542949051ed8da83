#include "tractography/StreamlineTracer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kelvix
{
namespace
{
VolumeGeometry
CheckedGeometry(const TensorImageType * tensors)
{
  if (tensors == nullptr || tensors->GetBufferPointer() == nullptr)
  {
    ThrowTractographyError("No tensor volume for tractography");
  }
  return VolumeGeometry::Of(tensors);
}

// The shortest step is a hundredth of a voxel's diagonal. The field is interpolated between voxel
// centres, so shorter steps add points, not precision; and a whole-volume run, which keeps a point
// per step of every fibre it keeps, stays within about this many points per voxel a fibre crosses.
constexpr double MaximumStepsPerVoxel = 100.0;

// x rounded to `digits` significant digits, up or down: a limit a message advises is one the check
// accepts when it is typed back (the panel hands the step over in single precision).
double
RoundToDigits(double x, int digits, bool up)
{
  if (!(x > 0.0) || !std::isfinite(x))
  {
    return x;
  }
  const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(x))));
  // The slack keeps a product that lands a rounding error past a whole number on that number.
  const double scaled = x * scale;
  return (up ? std::ceil(scaled * (1.0 - 1e-12)) : std::floor(scaled * (1.0 + 1e-12))) / scale;
}

double
VoxelDiagonal(const VolumeGeometry & geometry)
{
  return std::sqrt(geometry.Spacing[0] * geometry.Spacing[0] + geometry.Spacing[1] * geometry.Spacing[1] +
                   geometry.Spacing[2] * geometry.Spacing[2]);
}

double
SmallestStepLength(const VolumeGeometry & geometry)
{
  return RoundToDigits(VoxelDiagonal(geometry) / MaximumStepsPerVoxel, 3, true);
}

double
LargestStepLength(const VolumeGeometry & geometry)
{
  double diagonal = 0.0; // of the box the voxels fill
  for (unsigned int a = 0; a < 3; ++a)
  {
    const double extent = static_cast<double>(geometry.Size[a]) * std::fabs(geometry.Spacing[a]);
    diagonal += extent * extent;
  }
  return RoundToDigits(std::sqrt(diagonal), 6, false);
}
} // namespace

void
CheckTractographyParameters(const VolumeGeometry & geometry,
                            float                  stepLength,
                            float                  faThreshold,
                            float                  curvatureDegrees)
{
  std::ostringstream message;
  if (!(stepLength > 0.0f) || !std::isfinite(stepLength))
  {
    message << "Step Length " << stepLength << " cannot trace a fibre: the step must be a positive length (mm)";
    ThrowTractographyError(message.str());
  }
  // Compared in single precision, as the panel gives the step: the advised limits pass.
  const double smallest = SmallestStepLength(geometry);
  if (stepLength < static_cast<float>(smallest))
  {
    message << "Step Length " << stepLength << " is too short: a fibre would take more than " << MaximumStepsPerVoxel
            << " steps to cross a voxel (its diagonal is " << VoxelDiagonal(geometry)
            << " mm), which adds points, not precision, and a whole-volume run keeps a point per step; use a step "
               "of at least "
            << smallest << " mm";
    ThrowTractographyError(message.str());
  }
  const double largest = LargestStepLength(geometry);
  if (stepLength > static_cast<float>(largest))
  {
    message << "Step Length " << stepLength << " is longer than the tensor volume's diagonal (" << largest
            << " mm): a single step leaves the volume; use a step of at most " << largest << " mm";
    ThrowTractographyError(message.str());
  }
  if (!std::isfinite(faThreshold))
  {
    message << "FA threshold " << faThreshold << " is not a finite number: give a threshold from 0 to 1";
    ThrowTractographyError(message.str());
  }
  if (!(faThreshold >= 0.0f && faThreshold <= 1.0f))
  {
    message << "FA threshold " << faThreshold << " is out of range: give a threshold from 0 to 1";
    ThrowTractographyError(message.str());
  }
  if (!std::isfinite(curvatureDegrees))
  {
    message << "Curv Thresh " << curvatureDegrees
            << " is not a finite number: give the largest turn between two steps in degrees, 0 to 180";
    ThrowTractographyError(message.str());
  }
  if (!(curvatureDegrees >= 0.0f && curvatureDegrees <= 180.0f))
  {
    message << "Curv Thresh " << curvatureDegrees
            << " is out of range: give the largest turn between two steps in degrees, 0 to 180";
    ThrowTractographyError(message.str());
  }
}

void
CheckTractographyParameters(const TensorImageType * tensors, const TractographyParameters & parameters)
{
  if (tensors != nullptr)
  {
    CheckTractographyParameters(
      VolumeGeometry::Of(tensors), parameters.StepLength, parameters.FaThreshold, parameters.CurvatureThreshold);
  }
}

TensorField::TensorField(const TensorImageType * tensors, float faThreshold)
    : m_Geometry(CheckedGeometry(tensors))
    , m_Tensors(tensors ? tensors->GetBufferPointer() : nullptr)
    , m_FaThreshold(faThreshold)
    , m_Voxels(new Voxel[m_Geometry.NumberOfVoxels()])
    , m_State(new std::atomic<unsigned char>[m_Geometry.NumberOfVoxels()]())
{}

void
TensorField::Fill(std::size_t offset) const
{
  const TensorPixelType & t = m_Tensors[offset];
  const float             fa = FiberFA(t);
  float                   e[3] = { 0.0f, 0.0f, 0.0f };
  if (fa >= m_FaThreshold)
  {
    TensorPixelType::EigenValuesArrayType l;
    t.ComputeEigenValues(l);
    double v[3];
    t.ComputeEigenVector(l[0], v);
    e[0] = static_cast<float>(v[0]);
    e[1] = static_cast<float>(v[1]);
    e[2] = static_cast<float>(v[2]);
  }
  Voxel & voxel = m_Voxels[offset];
  voxel.e[0].store(e[0], std::memory_order_relaxed);
  voxel.e[1].store(e[1], std::memory_order_relaxed);
  voxel.e[2].store(e[2], std::memory_order_relaxed);
  voxel.fa.store(fa, std::memory_order_relaxed);
  m_State[offset].store(1, std::memory_order_release);
}

namespace
{
// The FA the tracker sees beyond the volume's interior: below the lowest threshold, 0.
constexpr float OutsideFA = -1.0f;

inline float
Dot(const float a[3], const float b[3])
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Eigenvectors have no sign: turn k towards the previous direction (no turn when they are
// orthogonal to within 1e-6).
inline void
Align(float k[3], const float previous[3])
{
  const float s = Dot(k, previous);
  if (s < -1e-6f)
  {
    k[0] = -k[0];
    k[1] = -k[1];
    k[2] = -k[2];
  }
}
} // namespace

StreamlineTracer::StreamlineTracer(const TensorField & field,
                                   float               stepLength,
                                   float               faThreshold,
                                   float               curvatureDegrees)
    : m_Field(field)
    , m_Step(stepLength)
    , m_FaThreshold(faThreshold)
    // Division in single precision, product in double, kept as float: 90 gives 1.570795.
    , m_CurvatureRadians(static_cast<float>(static_cast<double>(curvatureDegrees / 180.0f) * 3.14159))
{
  CheckTractographyParameters(field.Geometry(), stepLength, faThreshold, curvatureDegrees);
  if (faThreshold < field.GetFaThreshold())
  {
    // The field holds no direction where FA lies between the two thresholds.
    ThrowTractographyError("StreamlineTracer: the tensor field was made for a higher FA threshold");
  }
}

unsigned int
StreamlineTracer::Trace(const itk::Index<3> & seed, Fiber & points) const
{
  const VolumeGeometry & g = m_Field.Geometry();
  if (!g.IsInside(seed))
  {
    return 0;
  }
  const std::size_t offset = g.Offset(seed);
  if (m_Field.FA(offset) < m_FaThreshold)
  {
    return 0;
  }
  float d0[3];
  m_Field.Direction(offset, d0);

  const std::size_t base = points.size();
  unsigned int      steps = 0;
  Pass(seed, d0, points, steps);
  // The first direction runs from its far end to the seed.
  std::reverse(points.begin() + static_cast<std::ptrdiff_t>(base), points.end());
  if (points.size() == base)
  {
    return steps; // no seed to drop
  }
  if (steps < MaximumSteps)
  {
    // The second direction starts with the seed again: keep it once.
    points.pop_back();
    const float back[3] = { -d0[0], -d0[1], -d0[2] };
    Pass(seed, back, points, steps);
  }
  return steps;
}

// The fourth-order Runge-Kutta direction from p (in voxel `current`), each sample turned to the
// previous direction v, the result too. False where an intermediate position has no direction.
bool
StreamlineTracer::RungeKuttaDirection(const double p[3], std::size_t current, const float v[3], float d[3]) const
{
  const float h = m_Step;
  const float half = 0.5f * h;
  float       k1[3], k2[3], k3[3], k4[3], q[3];
  m_Field.Direction(current, k1);
  Align(k1, v);
  // Intermediate positions are held in single precision.
  for (unsigned int a = 0; a < 3; ++a)
  {
    q[a] = static_cast<float>(p[a] + half * k1[a]);
  }
  if (!Interpolate(q, v, k2))
  {
    return false;
  }
  for (unsigned int a = 0; a < 3; ++a)
  {
    q[a] = static_cast<float>(p[a] + half * k2[a]);
  }
  if (!Interpolate(q, v, k3))
  {
    return false;
  }
  for (unsigned int a = 0; a < 3; ++a)
  {
    q[a] = static_cast<float>(p[a] + h * k3[a]);
  }
  if (!Interpolate(q, v, k4))
  {
    return false;
  }
  for (unsigned int a = 0; a < 3; ++a)
  {
    d[a] = (k1[a] + 2.0f * k2[a] + 2.0f * k3[a] + k4[a]) / 6.0f;
  }
  if (Dot(d, v) < 0.0f)
  {
    d[0] = -d[0];
    d[1] = -d[1];
    d[2] = -d[2];
  }
  return true;
}

// The FA at p, which becomes the current voxel; below every threshold outside the volume's interior.
float
StreamlineTracer::FAAfterMove(const double p[3], std::size_t & current) const
{
  const VolumeGeometry & g = m_Field.Geometry();
  // A voxel with index 0 on any axis counts as outside, as does one beyond the volume.
  itk::Index<3> voxel = g.VoxelOf(p);
  bool          interior = true;
  for (unsigned int a = 0; a < 3; ++a)
  {
    const long r = voxel[a] - g.Start[a];
    interior = interior && r > 0 && r < g.Size[a];
  }
  if (!interior)
  {
    // Outside counts as FA 0, which a threshold of 0 would let through: the fibre would run on out of
    // the volume, steered by the last voxels it passed. The border ends it at every threshold.
    return OutsideFA;
  }
  current = g.Offset(voxel);
  return m_Field.FA(current);
}

void
StreamlineTracer::Pass(const itk::Index<3> & seed, const float direction[3], Fiber & points, unsigned int & steps) const
{
  const VolumeGeometry & g = m_Field.Geometry();
  const float            h = m_Step;
  double                 p[3];
  for (unsigned int a = 0; a < 3; ++a)
  {
    p[a] = g.Origin[a] + static_cast<double>(seed[a]) * g.Spacing[a];
  }
  float       v[3] = { direction[0], direction[1], direction[2] };
  std::size_t current = g.Offset(seed);
  float       fa = m_Field.FA(current);

  while (fa >= m_FaThreshold && steps < MaximumSteps)
  {
    FiberPoint point;
    point[0] = p[0];
    point[1] = p[1];
    point[2] = p[2];
    points.push_back(point);

    float d[3];
    // Where no neighbour of a position is anisotropic enough there is no direction: the pass ends.
    if (!RungeKuttaDirection(p, current, v, d))
    {
      return;
    }
    for (unsigned int a = 0; a < 3; ++a)
    {
      p[a] += static_cast<double>(h) * static_cast<double>(d[a]);
    }

    fa = FAAfterMove(p, current);

    const float nd = std::sqrt(Dot(d, d));
    const float nv = std::sqrt(Dot(v, v));
    if (!(nd > 0.0f) || !(nv > 0.0f))
    {
      return;
    }
    const float angle = std::acos(std::min(1.0f, std::fabs(Dot(d, v)) / (nd * nv)));
    ++steps;
    v[0] = d[0];
    v[1] = d[1];
    v[2] = d[2];
    if (angle > m_CurvatureRadians)
    {
      return;
    }
  }
}

bool
StreamlineTracer::Interpolate(const float q[3], const float previous[3], float out[3]) const
{
  const VolumeGeometry & g = m_Field.Geometry();
  long                   lo[3], hi[3];
  for (unsigned int a = 0; a < 3; ++a)
  {
    // floor and ceil without the library calls (this runs three times per step).
    const double u = (static_cast<double>(q[a]) - g.Origin[a]) / g.Spacing[a];
    long         f = static_cast<long>(u);
    f -= (u < static_cast<double>(f)) ? 1 : 0;
    lo[a] = f;
    hi[a] = f + ((u > static_cast<double>(f)) ? 1 : 0);
  }
  float sum[3] = { 0.0f, 0.0f, 0.0f };
  bool  counted = false;
  // Corner order: x slowest, z fastest, floor before ceiling.
  for (unsigned int c = 0; c < 8; ++c)
  {
    const long ix = (c & 4) ? hi[0] : lo[0];
    const long iy = (c & 2) ? hi[1] : lo[1];
    const long iz = (c & 1) ? hi[2] : lo[2];
    const long rx = ix - g.Start[0], ry = iy - g.Start[1], rz = iz - g.Start[2];
    if (rx < 0 || ry < 0 || rz < 0 || rx >= g.Size[0] || ry >= g.Size[1] || rz >= g.Size[2])
    {
      continue;
    }
    const std::size_t offset = static_cast<std::size_t>(rx + g.Size[0] * (ry + g.Size[1] * rz));
    float             e[3];
    const float       fa = m_Field.Get(offset, e);
    if (!(fa > m_FaThreshold))
    {
      continue;
    }
    const float dx = q[0] - static_cast<float>(g.Origin[0] + ix * g.Spacing[0]);
    const float dy = q[1] - static_cast<float>(g.Origin[1] + iy * g.Spacing[1]);
    const float dz = q[2] - static_cast<float>(g.Origin[2] + iz * g.Spacing[2]);
    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Corners are turned to the previous direction before they are weighted: eigenvectors of
    // neighbouring voxels may come with opposite signs, which would otherwise cancel.
    Align(e, previous);
    if (r < 1e-6f)
    {
      out[0] = e[0];
      out[1] = e[1];
      out[2] = e[2];
      return true;
    }
    const float w = fa / r;
    sum[0] += w * e[0];
    sum[1] += w * e[1];
    sum[2] += w * e[2];
    counted = true;
  }
  if (!counted)
  {
    return false;
  }
  const float n = std::sqrt(Dot(sum, sum));
  if (!(n > 0.0f))
  {
    return false;
  }
  out[0] = sum[0] / n;
  out[1] = sum[1] / n;
  out[2] = sum[2] / n;
  Align(out, previous);
  return true;
}
} // namespace kelvix
