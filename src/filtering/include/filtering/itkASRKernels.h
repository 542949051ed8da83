#ifndef itkASRKernels_h
#define itkASRKernels_h

#include "filtering/itkDPADKernels.h"

namespace itk
{
namespace FilteringDetail
{
/** Index of the tensor component (a, b), a <= b, in the upper-triangle storage of an m x m tensor. */
constexpr unsigned int
TensorComponent(unsigned int m, unsigned int a, unsigned int b)
{
  return a == 0 ? b : (a == 1 ? m + b - 1 : 2 * m - 1 + b - 2);
}

/** Solves, along every line of `axis` in `box`, the m-dimensional AOS system
 * R w_k - (D_k + D_(k+1)) (w_(k+1) - w_k) + (D_(k-1) + D_k) (w_k - w_(k-1)) = R u_k / m
 * with R = 2 / (m tau) and no flux across the ends, D the diagonal tensor component of the axis
 * (Thomas algorithm; Alpha is the diffusivity of the two ghost pixels, which cancels out). Writes
 * w (Accumulate false) or adds it in single precision to what `out` holds (Accumulate true). */
template<unsigned int VDimension, bool Accumulate, typename TTensor>
void
SolveASRLines(const float *       u,
              const BufferGrid &  gu,
              const TTensor *     tensor,
              const BufferGrid &  gt,
              float *             out,
              const BufferGrid &  go,
              const RegionBox &   box,
              unsigned int        axis,
              double              tau,
              double              alpha,
              LineSolverScratch & s)
{
  constexpr unsigned int W = LineSolverLanes;
  const unsigned int     j = TensorComponent(VDimension, axis, axis);
  const double           R = VDimension == 3 ? 2.0 / (tau * 3.0) : 2.0 / (tau + tau);
  const OffsetValueType  n = box.size[axis];
  SolveDiffusionLines<Accumulate>(
    u, gu, out, go, box, axis, R, VDimension, alpha, s, [&](const LineBlock & block, double * D) {
      OffsetValueType ot[W];
      LaneOffsets(gt, block, ot);
      const OffsetValueType st = gt.stride[axis];
      for (OffsetValueType r = 0; r < n; ++r)
      {
        for (unsigned int l = 0; l < W; ++l)
        {
          D[r * W + l] = tensor[ot[l] + r * st][j];
        }
      }
    });
}
} // namespace FilteringDetail
} // namespace itk

#endif
