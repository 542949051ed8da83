#ifndef itkRecursiveGaussianGradient_h
#define itkRecursiveGaussianGradient_h

#include "filtering/FilteringTypes.h"
#include "filtering/itkDPADKernels.h"

#include "itkRecursiveGaussianImageFilter.h"

#include <vector>

namespace itk
{
namespace FilteringDetail
{
/** The coefficients of the toolkit's recursive Gaussian (Deriche's fourth-order filters) for one
 * sigma, order and pixel spacing, read from the toolkit's own set-up. */
struct GaussianLineCoefficients
{
  double N0, N1, N2, N3, D1, D2, D3, D4, M1, M2, M3, M4, BN1, BN2, BN3, BN4, BM1, BM2, BM3, BM4;
};

template<unsigned int VDimension>
class ITK_TEMPLATE_EXPORT GaussianLineCoefficientsSource
    : public RecursiveGaussianImageFilter<Image<double, VDimension>, Image<double, VDimension>>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(GaussianLineCoefficientsSource);

  using Self = GaussianLineCoefficientsSource;
  using Superclass = RecursiveGaussianImageFilter<Image<double, VDimension>, Image<double, VDimension>>;
  using Pointer = SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(GaussianLineCoefficientsSource, RecursiveGaussianImageFilter);

  GaussianLineCoefficients
  Compute(double sigma, GaussianOrderEnum order, double spacing)
  {
    this->SetSigma(sigma);
    this->SetOrder(order);
    this->SetNormalizeAcrossScale(false);
    this->SetUp(spacing);
    return { this->m_N0,  this->m_N1,  this->m_N2,  this->m_N3,  this->m_D1,  this->m_D2,  this->m_D3,
             this->m_D4,  this->m_M1,  this->m_M2,  this->m_M3,  this->m_M4,  this->m_BN1, this->m_BN2,
             this->m_BN3, this->m_BN4, this->m_BM1, this->m_BM2, this->m_BM3, this->m_BM4 };
  }

protected:
  GaussianLineCoefficientsSource() = default;
  ~GaussianLineCoefficientsSource() override = default;
};

/** The toolkit's causal plus anticausal recursion (RecursiveSeparableImageFilter's line filter)
 * on LineSolverLanes lines at once: data and out hold row r of lane l at [r * W + l]; causal and
 * anticausal are scratch of the same size. The arithmetic of each lane is the toolkit's, term by
 * term, so the results are the toolkit's to the bit. */
inline void
RecursiveGaussianLanes(const GaussianLineCoefficients & k,
                       const double * __restrict data,
                       double * __restrict out,
                       double * __restrict anti,
                       OffsetValueType n)
{
  constexpr unsigned int W = LineSolverLanes;
  auto                   d = [data](OffsetValueType r, unsigned int l) { return data[r * W + l]; };
  double * __restrict s1 = out;
  double * __restrict s2 = anti;
  for (unsigned int l = 0; l < W; ++l)
  {
    const double v = d(0, l);
    s1[0 * W + l] = v * k.N0 + v * k.N1 + v * k.N2 + v * k.N3;
    s1[1 * W + l] = d(1, l) * k.N0 + v * k.N1 + v * k.N2 + v * k.N3;
    s1[2 * W + l] = d(2, l) * k.N0 + d(1, l) * k.N1 + v * k.N2 + v * k.N3;
    s1[3 * W + l] = d(3, l) * k.N0 + d(2, l) * k.N1 + d(1, l) * k.N2 + v * k.N3;
    s1[0 * W + l] -= v * k.BN1 + v * k.BN2 + v * k.BN3 + v * k.BN4;
    s1[1 * W + l] -= s1[0 * W + l] * k.D1 + v * k.BN2 + v * k.BN3 + v * k.BN4;
    s1[2 * W + l] -= s1[1 * W + l] * k.D1 + s1[0 * W + l] * k.D2 + v * k.BN3 + v * k.BN4;
    s1[3 * W + l] -= s1[2 * W + l] * k.D1 + s1[1 * W + l] * k.D2 + s1[0 * W + l] * k.D3 + v * k.BN4;
  }
  for (OffsetValueType i = 4; i < n; ++i)
  {
    for (unsigned int l = 0; l < W; ++l)
    {
      double v = d(i, l) * k.N0 + d(i - 1, l) * k.N1 + d(i - 2, l) * k.N2 + d(i - 3, l) * k.N3;
      v -= s1[(i - 1) * W + l] * k.D1 + s1[(i - 2) * W + l] * k.D2 + s1[(i - 3) * W + l] * k.D3 +
           s1[(i - 4) * W + l] * k.D4;
      s1[i * W + l] = v;
    }
  }
  const OffsetValueType e = n - 1;
  for (unsigned int l = 0; l < W; ++l)
  {
    const double v = d(e, l);
    s2[e * W + l] = v * k.M1 + v * k.M2 + v * k.M3 + v * k.M4;
    s2[(e - 1) * W + l] = d(e, l) * k.M1 + v * k.M2 + v * k.M3 + v * k.M4;
    s2[(e - 2) * W + l] = d(e - 1, l) * k.M1 + d(e, l) * k.M2 + v * k.M3 + v * k.M4;
    s2[(e - 3) * W + l] = d(e - 2, l) * k.M1 + d(e - 1, l) * k.M2 + d(e, l) * k.M3 + v * k.M4;
    s2[e * W + l] -= v * k.BM1 + v * k.BM2 + v * k.BM3 + v * k.BM4;
    s2[(e - 1) * W + l] -= s2[e * W + l] * k.D1 + v * k.BM2 + v * k.BM3 + v * k.BM4;
    s2[(e - 2) * W + l] -= s2[(e - 1) * W + l] * k.D1 + s2[e * W + l] * k.D2 + v * k.BM3 + v * k.BM4;
    s2[(e - 3) * W + l] -= s2[(e - 2) * W + l] * k.D1 + s2[(e - 1) * W + l] * k.D2 + s2[e * W + l] * k.D3 + v * k.BM4;
  }
  for (OffsetValueType i = n - 4; i > 0; --i)
  {
    for (unsigned int l = 0; l < W; ++l)
    {
      double v = d(i, l) * k.M1 + d(i + 1, l) * k.M2 + d(i + 2, l) * k.M3 + d(i + 3, l) * k.M4;
      v -= s2[i * W + l] * k.D1 + s2[(i + 1) * W + l] * k.D2 + s2[(i + 2) * W + l] * k.D3 + s2[(i + 3) * W + l] * k.D4;
      s2[(i - 1) * W + l] = v;
    }
  }
  for (OffsetValueType i = 0; i < n; ++i)
  {
    for (unsigned int l = 0; l < W; ++l)
    {
      s1[i * W + l] += s2[i * W + l];
    }
  }
}

/** Gradient of a scalar image by recursive Gaussian derivatives, computed as the toolkit's
 * GradientRecursiveGaussianImageFilter computes it with the image direction off: for each axis a,
 * the first-derivative filter along a, then the smoothing filters along the other axes in
 * increasing order, each in double precision and stored in single precision between passes, and
 * the result divided by the spacing along a. Lines are filtered a block at a time on raw buffers;
 * the working volume is kept between calls. */
template<unsigned int VDimension>
class RecursiveGaussianGradient
{
public:
  using ScalarImageType = Image<float, VDimension>;
  using GradientImageType = TADGradientImage<VDimension>;

  /** Needs at least 4 pixels along every axis (the toolkit's filter needs as many). */
  void
  Compute(ProcessObject * owner, const ScalarImageType * input, double sigma, GradientImageType * output)
  {
    const auto region = input->GetBufferedRegion();
    m_Work.resize(region.GetNumberOfPixels());
    const BufferGrid gi = MakeGrid(region);
    const BufferGrid go = MakeGrid(output->GetBufferedRegion());
    auto             source = GaussianLineCoefficientsSource<VDimension>::New();
    const auto       spacing = input->GetSpacing();
    float *          work = m_Work.data();
    float *          gradient = output->GetBufferPointer()->GetDataPointer();
    for (unsigned int axis = 0; axis < VDimension; ++axis)
    {
      // The derivative along the axis, then the smoothing along each other axis in increasing
      // order; the last pass writes the gradient component, divided by the spacing.
      const GaussianLineCoefficients derivative = source->Compute(sigma, GaussianOrderEnum::FirstOrder, spacing[axis]);
      unsigned int                   last = axis;
      for (unsigned int other = 0; other < VDimension; ++other)
      {
        last = other != axis ? other : last;
      }
      RunPass(owner, region, axis, derivative, input->GetBufferPointer(), gi, work, gi, 1, 0, 0.0);
      for (unsigned int other = 0; other < VDimension; ++other)
      {
        if (other == axis)
        {
          continue;
        }
        const GaussianLineCoefficients smoothing = source->Compute(sigma, GaussianOrderEnum::ZeroOrder, spacing[other]);
        if (other == last)
        {
          RunPass(owner, region, other, smoothing, work, gi, gradient, go, VDimension, axis, spacing[axis]);
        }
        else
        {
          RunPass(owner, region, other, smoothing, work, gi, work, gi, 1, 0, 0.0);
        }
      }
    }
  }

private:
  /** Filters every line along `axis`: reads `in` (laid out as gi), writes `out` (laid out as go),
   * stored as float; with more than one component per pixel the value goes to `component`,
   * divided once more by `divisor` (the gradient's spacing). Lines are gathered a block at a
   * time. */
  static void
  RunPass(ProcessObject *                              owner,
          const typename ScalarImageType::RegionType & region,
          unsigned int                                 axis,
          const GaussianLineCoefficients &             k,
          const float *                                in,
          const BufferGrid &                           gi,
          float *                                      out,
          const BufferGrid &                           go,
          unsigned int                                 components,
          unsigned int                                 component,
          double                                       divisor)
  {
    constexpr unsigned int W = LineSolverLanes;
    ParallelLines(owner, axis, region, [&](const typename ScalarImageType::RegionType & piece) {
      const RegionBox       box = MakeBox(piece);
      const OffsetValueType n = box.size[axis];
      std::vector<double>   data(static_cast<std::size_t>(n) * W);
      std::vector<double>   filtered(data.size()), anti(data.size());
      ForEachLineBlock(box, axis, [&](const LineBlock & block) {
        OffsetValueType from[W], to[W];
        LaneOffsets(gi, block, from);
        LaneOffsets(go, block, to);
        const OffsetValueType so = go.stride[axis];
        GatherLanes(in, from, block, gi.stride[axis], n, data.data());
        RecursiveGaussianLanes(k, data.data(), filtered.data(), anti.data(), n);
        if (components == 1)
        {
          ScatterLanes<false>(filtered.data(), block, to, so, n, out);
          return;
        }
        for (OffsetValueType r = 0; r < n; ++r)
        {
          float row[W];
          for (unsigned int l = 0; l < W; ++l)
          {
            const auto value = static_cast<float>(filtered[r * W + l]);
            row[l] = static_cast<float>(static_cast<double>(value) / divisor);
          }
          for (unsigned int l = 0; l < block.count; ++l)
          {
            out[(to[l] + r * so) * components + component] = row[l];
          }
        }
      });
    });
  }

  std::vector<float> m_Work;
};
} // namespace FilteringDetail
} // namespace itk

#endif
