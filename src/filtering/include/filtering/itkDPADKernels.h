#ifndef itkDPADKernels_h
#define itkDPADKernels_h

#include "filtering/itkFilteringBuffer.h"

#include <cstddef>
#include <type_traits>
#include <vector>

namespace itk
{
namespace FilteringDetail
{
/** Centred mean of 2 radius + 1 voxels along `axis` over the output box: zeros stand in for
 * positions outside `bounds` (the image), and the divisor is always 2 radius + 1, so the mean
 * falls towards 0 near the border. Each output is summed afresh in double from 0 in increasing
 * order along the axis; `value` maps a stored input voxel to the double that is summed. For the
 * axes 1 and 2 whole rows are summed at once (`accumulator` holds one row), which keeps the
 * reads contiguous. */
/** Lanes of one row at a time: fixed-length loops the compiler turns into vector code. */
constexpr unsigned int RowLanes = 16;

template<typename TValue>
inline void
AddRowLanes(double * __restrict acc, const float * __restrict src, TValue value)
{
  for (unsigned int l = 0; l < RowLanes; ++l)
  {
    acc[l] += value(src[l]);
  }
}

inline void
StoreRowLanes(float * __restrict out, const double * __restrict acc, double weight)
{
  for (unsigned int l = 0; l < RowLanes; ++l)
  {
    out[l] = static_cast<float>(weight * acc[l]);
  }
}

template<typename TValue>
void
BoxMeanAlongAxis(const float *         in,
                 const BufferGrid &    gi,
                 const BufferGrid &    bounds,
                 float *               out,
                 const BufferGrid &    go,
                 const RegionBox &     box,
                 unsigned int          axis,
                 unsigned int          radius,
                 std::vector<double> & accumulator,
                 TValue                value)
{
  const double          weight = 1.0 / (2.0 * radius + 1.0);
  const OffsetValueType r = radius;
  const OffsetValueType nx = box.size[0];
  if (axis == 0)
  {
    const OffsetValueType lo = bounds.start[0];
    const OffsetValueType hi = bounds.Last(0);
    for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
    {
      for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
      {
        const float *   row = in + gi.Offset(0, y, z);
        float *         o = out + go.Offset(box.index[0], y, z) - box.index[0];
        OffsetValueType x = box.index[0];
        while (x < box.End(0))
        {
          if (x - r >= lo && x + RowLanes - 1 + r <= hi && x + RowLanes <= box.End(0))
          {
            // RowLanes outputs whose windows lie inside the image, summed side by side.
            double acc[RowLanes] = {};
            for (OffsetValueType t = -r; t <= r; ++t)
            {
              AddRowLanes(acc, row + x + t, value);
            }
            for (unsigned int l = 0; l < RowLanes; ++l)
            {
              o[x + l] = static_cast<float>(weight * acc[l]);
            }
            x += RowLanes;
            continue;
          }
          double sum = 0.0;
          for (OffsetValueType t = x - r; t <= x + r; ++t)
          {
            if (t >= lo && t <= hi)
            {
              sum += value(row[t]);
            }
          }
          o[x] = static_cast<float>(weight * sum);
          ++x;
        }
      }
    }
    return;
  }
  accumulator.resize(static_cast<std::size_t>(nx));
  const OffsetValueType lo = bounds.start[axis];
  const OffsetValueType hi = bounds.Last(axis);
  for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
  {
    for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
    {
      double * acc = accumulator.data();
      std::fill(acc, acc + nx, 0.0);
      const OffsetValueType centre = axis == 1 ? y : z;
      for (OffsetValueType t = centre - r; t <= centre + r; ++t)
      {
        if (t < lo || t > hi)
        {
          continue;
        }
        const float *   src = in + (axis == 1 ? gi.Offset(box.index[0], t, z) : gi.Offset(box.index[0], y, t));
        OffsetValueType x = 0;
        for (; x + RowLanes <= nx; x += RowLanes)
        {
          AddRowLanes(acc + x, src + x, value);
        }
        for (; x < nx; ++x)
        {
          acc[x] += value(src[x]);
        }
      }
      float *         o = out + go.Offset(box.index[0], y, z);
      OffsetValueType x = 0;
      for (; x + RowLanes <= nx; x += RowLanes)
      {
        StoreRowLanes(o + x, acc + x, weight);
      }
      for (; x < nx; ++x)
      {
        o[x] = static_cast<float>(weight * acc[x]);
      }
    }
  }
}

struct StoredValue
{
  double
  operator()(float v) const
  {
    return v;
  }
};

/** The square as the toolkit's square filter stores it (double product rounded to float). */
struct StoredSquare
{
  double
  operator()(float v) const
  {
    const double d = v;
    return static_cast<float>(d * d);
  }
};

/** Local coefficient of variation from the local mean m and the local mean of squares E over N
 * voxels, t = N / (N - 1): C = ((E - m^2) t + 0.1) / (m^2 + 0.1), with the single-precision 0.1. */
inline float
CoefficientOfVariation(float mean, float meanOfSquares, double t)
{
  const double m = mean;
  const double e = meanOfSquares;
  const double tenth = static_cast<double>(0.1f);
  return static_cast<float>(((e - m * m) * t + tenth) / (m * m + tenth));
}

/** DPAD diffusion coefficient from the coefficient of variation C and the noise level q. */
inline float
DiffusionTermFromCoefficient(int mode, double C, double q)
{
  switch (mode)
  {
    case 0:
      return static_cast<float>((1.0 / (C + 1e-9) + 1.0) / (1.0 / (q + 1e-9) + 1.0));
    case 1:
      return static_cast<float>(1.0 / ((C - q) / (q * (1.0 + q)) + 1.0));
    default:
      return static_cast<float>((q + 1e-9) / (C + 1e-9));
  }
}

/** Lines along one axis are solved a block of lanes at a time: the lanes run along another axis
 * and the inner loops over a fixed lane count vectorise. */
constexpr unsigned int LineSolverLanes = 16;

/** Walks the lines along `axis` inside `box`, LineSolverLanes at a time, and calls
 * solve(first, count, laneStride...) through the offsets of each line's first voxel. */
struct LineBlock
{
  OffsetValueType position[3]; // index of the first voxel of lane 0
  unsigned int    count;       // valid lanes (the rest repeat the last valid one)
  unsigned int    laneAxis;    // the axis along which the lanes lie
};

template<typename TFunction>
void
ForEachLineBlock(const RegionBox & box, unsigned int axis, TFunction && f)
{
  // Lanes lie along x unless the lines do; the third axis is walked outside.
  const unsigned int laneAxis = axis == 0 ? 1 : 0;
  const unsigned int outerAxis = 3 - axis - laneAxis;
  for (OffsetValueType o = box.index[outerAxis]; o < box.End(outerAxis); ++o)
  {
    for (OffsetValueType l = box.index[laneAxis]; l < box.End(laneAxis); l += LineSolverLanes)
    {
      LineBlock block;
      block.position[axis] = box.index[axis];
      block.position[laneAxis] = l;
      block.position[outerAxis] = o;
      block.count = static_cast<unsigned int>(std::min<OffsetValueType>(LineSolverLanes, box.End(laneAxis) - l));
      block.laneAxis = laneAxis;
      f(block);
    }
  }
}

/** Offsets, in a buffer, of the lanes of a block (invalid lanes repeat the last valid one). */
inline void
LaneOffsets(const BufferGrid & g, const LineBlock & block, OffsetValueType (&offsets)[LineSolverLanes])
{
  const OffsetValueType first = g.Offset(block.position[0], block.position[1], block.position[2]);
  for (unsigned int l = 0; l < LineSolverLanes; ++l)
  {
    offsets[l] = first + static_cast<OffsetValueType>(std::min(l, block.count - 1)) * g.stride[block.laneAxis];
  }
}

/** Row r of every lane of a block into data[r * W + l] as doubles; lanes along x of a full block
 * are read as one contiguous run. */
template<typename T>
inline void
GatherLanes(const T * in,
            const OffsetValueType (&offsets)[LineSolverLanes],
            const LineBlock & block,
            OffsetValueType   step,
            OffsetValueType   n,
            double * __restrict data)
{
  constexpr unsigned int W = LineSolverLanes;
  if (block.laneAxis == 0 && block.count == W)
  {
    for (OffsetValueType r = 0; r < n; ++r)
    {
      const T * __restrict src = in + offsets[0] + r * step;
      for (unsigned int l = 0; l < W; ++l)
      {
        data[r * W + l] = static_cast<double>(src[l]);
      }
    }
    return;
  }
  for (OffsetValueType r = 0; r < n; ++r)
  {
    for (unsigned int l = 0; l < W; ++l)
    {
      data[r * W + l] = static_cast<double>(in[offsets[l] + r * step]);
    }
  }
}

/** The valid lanes of data back into a float image, written (Accumulate false) or added in single
 * precision to what the image holds (Accumulate true). */
template<bool Accumulate>
inline void
ScatterLanes(const double * __restrict data,
             const LineBlock & block,
             const OffsetValueType (&offsets)[LineSolverLanes],
             OffsetValueType step,
             OffsetValueType n,
             float *         out)
{
  constexpr unsigned int W = LineSolverLanes;
  if (block.laneAxis == 0 && block.count == W)
  {
    for (OffsetValueType r = 0; r < n; ++r)
    {
      float * __restrict dst = out + offsets[0] + r * step;
      for (unsigned int l = 0; l < W; ++l)
      {
        dst[l] = Accumulate ? dst[l] + static_cast<float>(data[r * W + l]) : static_cast<float>(data[r * W + l]);
      }
    }
    return;
  }
  for (OffsetValueType r = 0; r < n; ++r)
  {
    for (unsigned int l = 0; l < block.count; ++l)
    {
      float & o = out[offsets[l] + r * step];
      o = Accumulate ? o + static_cast<float>(data[r * W + l]) : static_cast<float>(data[r * W + l]);
    }
  }
}

/** Scratch of the line solvers, LineSolverLanes doubles per row: the coefficients, the factors of
 * the forward sweep (n + 1 rows) and the right-hand side, which becomes the solution. */
struct LineSolverScratch
{
  std::vector<double> c, gamma, delta, x;
  void
  Resize(OffsetValueType n)
  {
    const std::size_t size = static_cast<std::size_t>(n + 1) * LineSolverLanes;
    c.resize(size);
    gamma.resize(size);
    delta.resize(size);
    x.resize(size);
  }
};

/** One row of the forward sweep for LineSolverLanes lines: row r couples to the previous row
 * through cm = c_(r-1) and to the next through cp = c_(r+1); gr and dr are the factors the
 * previous row left, gn and dn those this row leaves. */
inline void
ThomasRow(const double * __restrict cm,
          const double * __restrict c0,
          const double * __restrict cp,
          const double * __restrict gr,
          const double * __restrict dr,
          const double * __restrict xr,
          double * __restrict gn,
          double * __restrict dn,
          double V)
{
  for (unsigned int l = 0; l < LineSolverLanes; ++l)
  {
    const double den = (((cm[l] + V) + 2.0 * c0[l]) + cp[l]) - (cm[l] + c0[l]) * gr[l];
    gn[l] = (c0[l] + cp[l]) / den;
    dn[l] = (V * xr[l] + (cm[l] + c0[l]) * dr[l]) / den;
  }
}

inline void
BackSubstitutionRow(const double * __restrict next,
                    const double * __restrict factor,
                    const double * __restrict offset,
                    double * __restrict x)
{
  for (unsigned int l = 0; l < LineSolverLanes; ++l)
  {
    x[l] = next[l] * factor[l] + offset[l];
  }
}

/** The Thomas solve of LineSolverLanes lines at once, row r of lane l at [r * W + l]: c the
 * coefficients, x the right-hand side on entry and the solution on return, g and dl the sweep's
 * factors (n + 1 rows), ghosts a row of the coefficients beyond both ends of the lines. */
inline void
ThomasBlock(const double * c, double * g, double * dl, double * x, const double * ghosts, OffsetValueType n, double V)
{
  constexpr unsigned int W = LineSolverLanes;
  for (unsigned int l = 0; l < W; ++l)
  {
    g[l] = 1.0;
    dl[l] = 0.0;
  }
  for (OffsetValueType r = 0; r < n; ++r)
  {
    ThomasRow(r > 0 ? c + (r - 1) * W : ghosts,
              c + r * W,
              r + 1 < n ? c + (r + 1) * W : ghosts,
              g + r * W,
              dl + r * W,
              x + r * W,
              g + (r + 1) * W,
              dl + (r + 1) * W,
              V);
  }
  for (unsigned int l = 0; l < W; ++l)
  {
    x[n * W + l] = dl[n * W + l] / (1.0 - g[n * W + l]);
  }
  for (OffsetValueType r = n - 1; r >= 0; --r)
  {
    BackSubstitutionRow(x + (r + 1) * W, g + (r + 1) * W, dl + (r + 1) * W, x + r * W);
  }
}

/** Solves, along every line of `axis` in `box`, the semi-implicit diffusion system
 * V w_k - (c_k + c_(k+1)) (w_(k+1) - w_k) + (c_(k-1) + c_k) (w_k - w_(k-1)) = V u_k / m
 * (Thomas algorithm) with `ghost` as the coefficient beyond both ends, and writes w (Accumulate
 * false) or adds it in single precision to what `out` holds (Accumulate true).
 * coefficients(block, c) fills row r of lane l of c, at [r * W + l], for the block's lines. */
template<bool Accumulate, typename TCoefficients>
void
SolveDiffusionLines(const float *       u,
                    const BufferGrid &  gu,
                    float *             out,
                    const BufferGrid &  go,
                    const RegionBox &   box,
                    unsigned int        axis,
                    double              V,
                    double              m,
                    double              ghost,
                    LineSolverScratch & s,
                    TCoefficients &&    coefficients)
{
  constexpr unsigned int W = LineSolverLanes;
  const OffsetValueType  n = box.size[axis];
  s.Resize(n);
  double * c = s.c.data();
  double * g = s.gamma.data();
  double * dl = s.delta.data();
  double * x = s.x.data();
  double   ghosts[W];
  for (unsigned int l = 0; l < W; ++l)
  {
    ghosts[l] = ghost;
  }
  ForEachLineBlock(box, axis, [&](const LineBlock & block) {
    OffsetValueType ou[W], oo[W];
    LaneOffsets(gu, block, ou);
    LaneOffsets(go, block, oo);
    coefficients(block, c);
    GatherLanes(u, ou, block, gu.stride[axis], n, x);
    for (OffsetValueType i = 0; i < n * static_cast<OffsetValueType>(W); ++i)
    {
      x[i] = x[i] / m;
    }
    ThomasBlock(c, g, dl, x, ghosts, n, V);
    ScatterLanes<Accumulate>(x, block, oo, go.stride[axis], n, out);
  });
}

/** Solves (I - 3 tau A) w = u / 3 along every line of `axis` in `box` (Thomas algorithm, reflecting
 * ends), A the 1-D diffusion operator with half-point diffusivities (c_k + c_(k+1)) / 2, and writes
 * w (Accumulate false) or adds it in single precision to what `out` holds (Accumulate true).
 * V = 2 / (3 tau). The ghost coefficients 1 outside the line drop out of the reflecting ends. */
template<bool Accumulate>
void
SolveDPADLines(const float *       u,
               const BufferGrid &  gu,
               const float *       c,
               const BufferGrid &  gc,
               float *             out,
               const BufferGrid &  go,
               const RegionBox &   box,
               unsigned int        axis,
               double              V,
               LineSolverScratch & s)
{
  const OffsetValueType n = box.size[axis];
  SolveDiffusionLines<Accumulate>(u, gu, out, go, box, axis, V, 3.0, 1.0, s, [&](const LineBlock & block, double * cc) {
    OffsetValueType oc[LineSolverLanes];
    LaneOffsets(gc, block, oc);
    GatherLanes(c, oc, block, gc.stride[axis], n, cc);
  });
}

/** The additive operator splitting of a semi-implicit step: solve(accumulate, box, axis, scratch)
 * along every axis of `region`, the first axis writing the output and the others adding to it
 * (accumulate is std::false_type or std::true_type). On volumes of 8 slices or more the lines
 * along x and along y of one slice are solved together while the slice is in cache; the same
 * arithmetic line by line, so the same image as separate passes. No work unit cuts a line. */
template<unsigned int VDimension, typename TSolve>
void
SolveEveryAxis(ProcessObject * filter, const ImageRegion<VDimension> & region, TSolve && solve)
{
  const RegionBox box = MakeBox(region);
  unsigned int    first = 0;
  if (VDimension == 3 && box.size[2] >= 8)
  {
    ParallelRanges(filter, box.index[2], box.End(2), [&](OffsetValueType from, OffsetValueType to) {
      LineSolverScratch scratch;
      for (OffsetValueType z = from; z < to; ++z)
      {
        RegionBox slice = box;
        slice.index[2] = z;
        slice.size[2] = 1;
        solve(std::false_type(), slice, 0, scratch);
        solve(std::true_type(), slice, 1, scratch);
      }
    });
    first = 2;
  }
  for (unsigned int d = first; d < VDimension; ++d)
  {
    ParallelLines(filter, d, region, [&](const ImageRegion<VDimension> & piece) {
      LineSolverScratch scratch;
      if (d == 0)
      {
        solve(std::false_type(), MakeBox(piece), d, scratch);
      }
      else
      {
        solve(std::true_type(), MakeBox(piece), d, scratch);
      }
    });
  }
}

/** One-axis explicit DPAD update at one voxel, from the previous, centre and next values of u and
 * c along the axis: h [ (u+ - u)(c + c+) - (u - u-)(c- + c) ] + u / 3, the differences and sums in
 * single precision, the products and sums in double, u / 3 as the single-precision product with
 * 0.33333334f; h = tau / 2 in single precision. */
inline float
ForwardDifferenceStep(float h, float um, float u, float up, float cm, float c, float cp)
{
  const float  forward = up - u;
  const float  backward = u - um;
  const float  cf = c + cp;
  const float  cb = cm + c;
  const float  third = u * 0.33333334f;
  const double bracket = static_cast<double>(forward) * cf - static_cast<double>(backward) * cb;
  return static_cast<float>(static_cast<double>(h) * bracket + static_cast<double>(third));
}
/** ForwardDifferenceStep along axis d at the voxel at offset k of u and c, whose neighbours along
 * d are minus[d] and plus[d] away. */
inline float
ForwardDifferenceStepAlong(float                   h,
                           const float *           u,
                           const float *           c,
                           OffsetValueType         k,
                           const OffsetValueType * minus,
                           const OffsetValueType * plus,
                           unsigned int            d)
{
  return ForwardDifferenceStep(h, u[k + minus[d]], u[k], u[k + plus[d]], c[k + minus[d]], c[k], c[k + plus[d]]);
}

/** Runs over the voxels of `box` and writes step(k, minus, plus) to each: k the voxel's offset in
 * the buffer laid out by `gi`, minus[d] and plus[d] the steps to its neighbours along axis d,
 * zero at the border (no flux across it). `out` is laid out by `go`. */
template<typename TStep>
void
ExplicitStepPass(const BufferGrid & gi, const BufferGrid & go, const RegionBox & box, float * out, TStep && step)
{
  OffsetValueType minus[3], plus[3];
  for (OffsetValueType z = box.index[2]; z < box.End(2); ++z)
  {
    gi.ClampedSteps(2, z, minus[2], plus[2]);
    for (OffsetValueType y = box.index[1]; y < box.End(1); ++y)
    {
      gi.ClampedSteps(1, y, minus[1], plus[1]);
      OffsetValueType k = gi.Offset(box.index[0], y, z);
      float *         o = out + go.Offset(box.index[0], y, z);
      for (OffsetValueType x = box.index[0]; x < box.End(0); ++x, ++k)
      {
        gi.ClampedSteps(0, x, minus[0], plus[0]);
        *o++ = step(k, minus, plus);
      }
    }
  }
}
} // namespace FilteringDetail
} // namespace itk

#endif
