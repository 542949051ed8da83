// The streamline core: fourth-order Runge-Kutta integration along the principal diffusion
// direction of a tensor volume, from one seed voxel in both directions.
#ifndef StreamlineTracer_h
#define StreamlineTracer_h

#include "tractography/TractographyTypes.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace kelvix
{
/** The parameters of a tractography run, as the tractography panel gives them. */
struct TractographyParameters
{
  float StepLength = 0.98f;         // world units (mm) per step
  float FaThreshold = 0.15f;        // FA that a seed and every reached voxel must have
  float CurvatureThreshold = 90.0f; // largest turn between two steps, in DEGREES at every call
  // Work units of the threaded passes; 0 takes the toolkit's default thread count. The results do
  // not depend on it.
  unsigned int NumberOfThreads = 0;
  // Bytes the fibres of a whole-volume run may hold; 0 takes the machine's budget
  // (MachineTractographyMemoryBudget). A run that needs more stops and keeps nothing.
  std::size_t MemoryBudget = 0;
};

/** Throws, naming the panel's control and the cause, when the parameters cannot track fibres on a
 * volume of `geometry`: a step length that is not a positive finite number, one shorter than a
 * hundredth of a voxel's diagonal (rounded up to three significant digits), one longer than the
 * volume's diagonal (rounded down to six; a single step leaves it), an FA threshold outside 0 to 1
 * and a curvature threshold outside 0 to 180 degrees (both inclusive, not-a-number refused). The
 * step is compared in single precision, so the limits the messages advise are accepted. The
 * shortest step bounds what a run keeps: a point per step, about a hundred per voxel a fibre crosses.
 * Every tractography road checks with it before it tracks or changes anything. */
void
CheckTractographyParameters(const VolumeGeometry & geometry,
                            float                  stepLength,
                            float                  faThreshold,
                            float                  curvatureDegrees);
/** The same for a tensor volume (nothing is checked without one: the roads refuse that first). */
void
CheckTractographyParameters(const TensorImageType * tensors, const TractographyParameters & parameters);

/** FA and principal eigenvector of every voxel of a tensor volume, computed on first use.
 *
 * Eigenvectors are computed only where FA reaches the threshold the field is made for: the tracker
 * never reads a direction elsewhere. Safe for concurrent readers: two threads that fill the same
 * voxel write the same values through atomics.
 */
class TensorField
{
public:
  TensorField(const TensorImageType * tensors, float faThreshold);
  TensorField(const TensorField &) = delete;
  TensorField &
  operator=(const TensorField &) = delete;

  const VolumeGeometry &
  Geometry() const
  {
    return m_Geometry;
  }
  float
  GetFaThreshold() const
  {
    return m_FaThreshold;
  }

  /** FA of the voxel at buffer offset `offset` (single precision, as the thresholds compare it). */
  float
  FA(std::size_t offset) const
  {
    Ensure(offset);
    return m_Voxels[offset].fa.load(std::memory_order_relaxed);
  }

  /** FA of a voxel, and its principal eigenvector in e (zero where FA is below the threshold). */
  float
  Get(std::size_t offset, float e[3]) const
  {
    Ensure(offset);
    const Voxel & v = m_Voxels[offset];
    e[0] = v.e[0].load(std::memory_order_relaxed);
    e[1] = v.e[1].load(std::memory_order_relaxed);
    e[2] = v.e[2].load(std::memory_order_relaxed);
    return v.fa.load(std::memory_order_relaxed);
  }

  /** Principal eigenvector (unit, float) of a voxel whose FA reaches the field's threshold. */
  void
  Direction(std::size_t offset, float e[3]) const
  {
    Ensure(offset);
    const Voxel & v = m_Voxels[offset];
    e[0] = v.e[0].load(std::memory_order_relaxed);
    e[1] = v.e[1].load(std::memory_order_relaxed);
    e[2] = v.e[2].load(std::memory_order_relaxed);
  }

private:
  struct Voxel
  {
    std::atomic<float> e[3];
    std::atomic<float> fa;
  };

  void
  Ensure(std::size_t offset) const
  {
    if (m_State[offset].load(std::memory_order_acquire) == 0)
    {
      Fill(offset);
    }
  }
  void
  Fill(std::size_t offset) const;

  VolumeGeometry                                m_Geometry;
  const TensorPixelType *                       m_Tensors;
  float                                         m_FaThreshold;
  std::unique_ptr<Voxel[]>                      m_Voxels;
  std::unique_ptr<std::atomic<unsigned char>[]> m_State;
};

/** Traces fibres through a TensorField; const and thread-safe. */
class StreamlineTracer
{
public:
  /** At most this many steps over both directions of one fibre. */
  static constexpr unsigned int MaximumSteps = 100000;

  /** The curvature threshold is in degrees; it is turned into radians here, once, with the
   * constant 3.14159 (180 degrees allow turns up to 3.14159 radians). The field must have been made
   * for an FA threshold no higher than `faThreshold`. Throws on parameters that cannot track on the
   * field's volume (CheckTractographyParameters). */
  StreamlineTracer(const TensorField & field, float stepLength, float faThreshold, float curvatureDegrees);

  /** Appends the fibre through `seed` to `points`: the first direction's points from its far end
   * to the seed, then the second direction from the seed on, the seed once. A direction ends before
   * the first position whose voxel has index 0 on an axis or lies beyond the volume, at any FA
   * threshold (0 included), so every point lies in a voxel of the volume. Appends nothing when
   * the seed is outside the volume or its FA is below the threshold (a negative curvature threshold,
   * which would track nothing either, is refused with the other parameters). Returns the number of
   * Runge-Kutta steps made. */
  unsigned int
  Trace(const itk::Index<3> & seed, Fiber & points) const;

  const TensorField &
  Field() const
  {
    return m_Field;
  }

private:
  void
  Pass(const itk::Index<3> & seed, const float direction[3], Fiber & points, unsigned int & steps) const;
  bool
  Interpolate(const float q[3], const float previous[3], float out[3]) const;
  bool
  RungeKuttaDirection(const double p[3], std::size_t current, const float v[3], float d[3]) const;
  float
  FAAfterMove(const double p[3], std::size_t & current) const;

  const TensorField & m_Field;
  float               m_Step;
  float               m_FaThreshold;
  float               m_CurvatureRadians;
};
} // namespace kelvix

#endif
