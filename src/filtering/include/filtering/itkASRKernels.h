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

/** One row of the TAD forward sweep for LineSolverLanes lines: row k couples to the previous row
 * through S = D_(k-1) and to the next through Z = D_(k+1) (Alpha outside the line). */
inline void
ASRThomasRow(const double * __restrict S,
             const double * __restrict U,
             const double * __restrict Z,
             const double * __restrict cprev,
             const double * __restrict dprev,
             const double * __restrict b,
             double * __restrict       ck,
             double * __restrict       dk,
             double                    R)
{
  for (unsigned int l = 0; l < LineSolverLanes; ++l)
  {
    const double den = (((S[l] + R) + (U[l] + U[l])) + Z[l]) - (S[l] + U[l]) * cprev[l];
    ck[l] = (U[l] + Z[l]) / den;
    dk[l] = (b[l] * R + (S[l] + U[l]) * dprev[l]) / den;
  }
}

/** The Thomas solve of LineSolverLanes TAD lines at once, row k of lane l at [k * W + l]: D the
 * diffusivities, rhs the right-hand sides, x the solution (n + 1 rows), cp and dp scratch. */
inline void
ASRThomasBlock(const double * D,
               const double * rhs,
               double *       cp,
               double *       dp,
               double *       x,
               const double * ghosts,
               const double * ones,
               const double * zeros,
               OffsetValueType n,
               double          R)
{
  constexpr unsigned int W = LineSolverLanes;
  for (OffsetValueType k = 0; k < n; ++k)
  {
    ASRThomasRow(k > 0 ? D + (k - 1) * W : ghosts,
                 D + k * W,
                 k + 1 < n ? D + (k + 1) * W : ghosts,
                 k > 0 ? cp + (k - 1) * W : ones,
                 k > 0 ? dp + (k - 1) * W : zeros,
                 rhs + k * W,
                 cp + k * W,
                 dp + k * W,
                 R);
  }
  for (unsigned int l = 0; l < W; ++l)
  {
    x[n * W + l] = dp[(n - 1) * W + l] / (1.0 - cp[(n - 1) * W + l]);
  }
  for (OffsetValueType k = n - 1; k >= 0; --k)
  {
    BackSubstitutionRow(x + (k + 1) * W, cp + k * W, dp + k * W, x + k * W);
  }
}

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
    const OffsetValueType st = gt.stride[axis];
    for (OffsetValueType r = 0; r < n; ++r)
    {
      for (unsigned int l = 0; l < W; ++l)
      {
        D[r * W + l] = tensor[ot[l] + r * st][j];
      }
    }
    GatherLanes(u, ou, block, gu.stride[axis], n, rhs);
    for (OffsetValueType i = 0; i < n * static_cast<OffsetValueType>(W); ++i)
    {
      rhs[i] = VDimension == 3 ? rhs[i] / 3.0 : rhs[i] * 0.5;
    }
    ASRThomasBlock(D, rhs, cp, dp, x, ghosts, ones, zeros, n, R);
    ScatterLanes<Accumulate>(x, block, oo, go.stride[axis], n, out);
  });
}
} // namespace FilteringDetail
} // namespace itk

#endif
