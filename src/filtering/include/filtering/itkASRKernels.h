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

/** Scratch of the TAD line solver, LineSolverLanes doubles per row. */
struct ASRLineScratch
{
  std::vector<double> D, rhs, cprime, dprime, x;
  void
  Resize(OffsetValueType n)
  {
    const std::size_t size = static_cast<std::size_t>(n + 1) * LineSolverLanes;
    D.resize(size);
    rhs.resize(size);
    cprime.resize(size);
    dprime.resize(size);
    x.resize(size);
  }
};

/** Solves, along every line of `axis` in `box`, the m-dimensional AOS system
 * R w_k - (D_k + D_(k+1)) (w_(k+1) - w_k) + (D_(k-1) + D_k) (w_k - w_(k-1)) = R u_k / m
 * with R = 2 / (m tau) and no flux across the ends, D the diagonal tensor component of the axis
 * (Thomas algorithm; Alpha is the diffusivity of the two ghost pixels, which cancels out). Writes
 * w (Accumulate false) or adds it in single precision to what `out` holds (Accumulate true). */
template <unsigned int VDimension, bool Accumulate, typename TTensor>
void
SolveASRLines(const float *      u,
              const BufferGrid & gu,
              const TTensor *    tensor,
              const BufferGrid & gt,
              float *            out,
              const BufferGrid & go,
              const RegionBox &  box,
              unsigned int       axis,
              double             tau,
              double             alpha,
              ASRLineScratch &   s)
{
  constexpr unsigned int W = LineSolverLanes;
  const unsigned int     j = TensorComponent(VDimension, axis, axis);
  const double           R = VDimension == 3 ? 2.0 / (tau * 3.0) : 2.0 / (tau + tau);
  const OffsetValueType  n = box.size[axis];
  s.Resize(n);
  double * D = s.D.data();
  double * rhs = s.rhs.data();
  double * cp = s.cprime.data();
  double * dp = s.dprime.data();
  double * x = s.x.data();
  double   ghosts[W], ones[W], zeros[W];
  for (unsigned int l = 0; l < W; ++l)
  {
    ghosts[l] = alpha;
    ones[l] = 1.0;
    zeros[l] = 0.0;
  }
  ForEachLineBlock(box, axis, [&](const LineBlock & block) {
    OffsetValueType ou[W], ot[W], oo[W];
    LaneOffsets(gu, block, ou);
    LaneOffsets(gt, block, ot);
    LaneOffsets(go, block, oo);
    const OffsetValueType su = gu.stride[axis], st = gt.stride[axis], so = go.stride[axis];
    for (OffsetValueType r = 0; r < n; ++r)
    {
      for (unsigned int l = 0; l < W; ++l)
      {
        D[r * W + l] = tensor[ot[l] + r * st][j];
        const double value = u[ou[l] + r * su];
        rhs[r * W + l] = VDimension == 3 ? value / 3.0 : value * 0.5;
      }
    }
    // Row k couples to the previous row through S = D_(k-1) and to the next through Z = D_(k+1);
    // outside the line both are Alpha.
    for (OffsetValueType k = 0; k < n; ++k)
    {
      const double * S = k > 0 ? D + (k - 1) * W : ghosts;
      const double * U = D + k * W;
      const double * Z = k + 1 < n ? D + (k + 1) * W : ghosts;
      const double * cprev = k > 0 ? cp + (k - 1) * W : ones;
      const double * dprev = k > 0 ? dp + (k - 1) * W : zeros;
      const double * b = rhs + k * W;
      double *       ck = cp + k * W;
      double *       dk = dp + k * W;
      for (unsigned int l = 0; l < W; ++l)
      {
        const double den = (((S[l] + R) + (U[l] + U[l])) + Z[l]) - (S[l] + U[l]) * cprev[l];
        ck[l] = (U[l] + Z[l]) / den;
        dk[l] = (b[l] * R + (S[l] + U[l]) * dprev[l]) / den;
      }
    }
    for (unsigned int l = 0; l < W; ++l)
    {
      x[n * W + l] = dp[(n - 1) * W + l] / (1.0 - cp[(n - 1) * W + l]);
    }
    for (OffsetValueType k = n - 1; k >= 0; --k)
    {
      for (unsigned int l = 0; l < W; ++l)
      {
        x[k * W + l] = x[(k + 1) * W + l] * cp[k * W + l] + dp[k * W + l];
      }
    }
    for (OffsetValueType r = 0; r < n; ++r)
    {
      for (unsigned int l = 0; l < block.count; ++l)
      {
        float & o = out[oo[l] + r * so];
        if (Accumulate)
        {
          o = o + static_cast<float>(x[r * W + l]);
        }
        else
        {
          o = static_cast<float>(x[r * W + l]);
        }
      }
    }
  });
}
} // namespace FilteringDetail
} // namespace itk

#endif
