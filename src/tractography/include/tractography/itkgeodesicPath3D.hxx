/*
 * Back-traces one path per seed voxel down a distance map, using one of four walks, and marks each
 * path in an output volume. GenerateData sizes and zero-fills the output over the map's region and
 * checks the method options. It then fills a Tracer with the map, the output and the 27-neighbour
 * offset table, and runs the walk Metodo selects. Methods 3 and 4 first compute a
 * recursive-Gaussian gradient image that the tracer reads. The geodesic_detail helpers do the
 * rounding, the norms and the single integration steps on continuous voxel indices, and Tracer
 * turns a position into a world point only when it is stored. Both path lists are cleared at the
 * start of each run, and every walk then appends one entry per seed, so the entries line up with
 * the seed order.
 */
#ifndef itkgeodesicPath3D_hxx
#define itkgeodesicPath3D_hxx

#include "tractography/itkgeodesicPath3D.h"

#include "itkDerivativeImageFilter.h"
#include "itkGradientRecursiveGaussianImageFilter.h"

#include <cmath>
#include <iostream>
#include <sstream>

namespace itk
{
namespace geodesic_detail
{
using Vec = FixedArray<float, 3>;

// Nearest voxel of a continuous position: halves away from zero.
inline Index<3>
Vox(const Vec & q)
{
  Index<3> r;
  for (unsigned int d = 0; d < 3; ++d)
  {
    const float v = q[d];
    // The cast truncates toward zero, so adding or subtracting 0.5 first rounds to the nearest
    // voxel: 2.5 gives 3, -2.5 gives -3 and -2.4 gives -2.
    r[d] = v >= 0.0f ? static_cast<IndexValueType>(v + 0.5f) : static_cast<IndexValueType>(v - 0.5f);
  }
  return r;
}

// A voxel's centre as a continuous position: the start of methods 3 and 4, and the point a
// fallback snaps to.
inline Vec
AsVec(const Index<3> & i)
{
  Vec v;
  for (unsigned int d = 0; d < 3; ++d)
  {
    v[d] = static_cast<float>(i[d]);
  }
  return v;
}

inline float
Norm(const Vec & v)
{
  // Sums in double before the square root; a zero vector gives 0, which the callers read as an
  // undefined direction.
  double s = 0.0;
  for (unsigned int d = 0; d < 3; ++d)
  {
    s += static_cast<double>(v[d]) * v[d];
  }
  return static_cast<float>(std::sqrt(s));
}

inline float
Distance(const Vec & a, const Vec & b)
{
  Vec d;
  for (unsigned int k = 0; k < 3; ++k)
  {
    d[k] = a[k] - b[k];
  }
  return Norm(d);
}

// The run of one GenerateData: the map, the output, the gradients and the path being built.
template<typename TInput, typename TOutput, typename TGradient>
struct Tracer
{
  const TInput *    map;
  TOutput *         output;
  const TGradient * gradient{ nullptr }; // methods 3 and 4
  ImageRegion<3>    region;              // the map's buffered region
  // Filled by GenerateData so that x varies fastest through the table and entry 13 is the zero
  // offset.
  Offset<3>         offsets[27];

  bool
  Inside(const Index<3> & i) const
  {
    return region.IsInside(i);
  }
  float
  M(const Index<3> & i) const
  {
    return map->GetPixel(i);
  }

  // The lowest neighbour n with d > M(n) > -1, the first in offset order among equals; c itself when
  // none qualifies. Neighbours beyond the map are not candidates.
  Index<3>
  NeighbourSearch(const Index<3> & c, float & d, bool verbose) const
  {
    Index<3> best = c;
    for (unsigned int k = 0; k < 27; ++k)
    {
      // Entry 13 is (0, 0, 0), the voxel itself.
      if (k == 13)
      {
        continue;
      }
      const Index<3> n = c + offsets[k];
      if (!Inside(n))
      {
        continue;
      }
      const float value = M(n);
      // d is both the bound and the running minimum: each lower neighbour lowers it, so among
      // equal values the earlier one stays. The caller's d ends as the chosen neighbour's value,
      // or unchanged when c is returned.
      if (d > value && value > -1.0f)
      {
        best = n;
        d = value;
        if (verbose)
        {
          std::cout << "Newmapindex: " << n << " Dist Act: " << d << std::endl;
        }
      }
    }
    return best;
  }

  // The gradient at a voxel, the voxel clamped into the map.
  Vec
  G(Index<3> i) const
  {
    for (unsigned int d = 0; d < 3; ++d)
    {
      const IndexValueType lo = region.GetIndex(d);
      const IndexValueType hi = lo + static_cast<IndexValueType>(region.GetSize(d)) - 1;
      // Clamped per axis: for a region starting at 0 with size 10, index -2 reads voxel 0 and
      // index 12 reads voxel 9, so a probe past the edge takes the edge voxel's gradient.
      i[d] = std::min(std::max(i[d], lo), hi);
    }
    const auto & g = gradient->GetPixel(i);
    Vec          v;
    for (unsigned int d = 0; d < 3; ++d)
    {
      v[d] = static_cast<float>(g[d]);
    }
    return v;
  }

  // World point of a continuous index.
  Point<double, 3>
  World(const Vec & p) const
  {
    const auto &     spacing = map->GetSpacing();
    const auto &     origin = map->GetOrigin();
    Point<double, 3> w;
    for (unsigned int d = 0; d < 3; ++d)
    {
      // Only origin and spacing enter: index 2.5 on an axis with origin 10 and spacing 0.5 maps to
      // 11.25.
      w[d] = origin[d] + spacing[d] * static_cast<double>(p[d]);
    }
    return w;
  }

  // G(i) / |G(i)|; false for a zero (or undefined) gradient.
  bool
  UnitG(const Index<3> & i, Vec & v) const
  {
    v = G(i);
    const float n = Norm(v);
    // The negated test also rejects NaN, which a plain comparison with zero would pass.
    if (!(n > 0.0f))
    {
      return false;
    }
    for (unsigned int d = 0; d < 3; ++d)
    {
      v[d] /= n;
    }
    return true;
  }
};
// The corrector's gradient of method 3 at the predicted point q (the step started at p with the unit
// gradient gp): 1 the unit gradient at q's voxel, 2 the distance-weighted blend of gp and that
// gradient, 3 the normalised sum of the gradients of q's voxel and its six faces, each weighted by
// 1 / (1 + its distance to q). False when the direction is undefined.
template<typename TTracer>
bool
CorrectorGradient(const TTracer & tracer, int option, const Vec & p, const Vec & q, const Vec & gp, Vec & gt)
{
  // Zeroed first because option 3 accumulates into it.
  gt.Fill(0.0f);
  const Index<3> r = Vox(q);
  // Option 1 ignores p and gp: the corrector direction is just the unit gradient at q's voxel.
  if (option == 1)
  {
    if (!tracer.UnitG(r, gt))
    {
      return false;
    }
    std::cout << "g_temp " << gt[0] << " " << gt[1] << " " << gt[2] << std::endl;
    return true;
  }
  if (option == 2)
  {
    Vec gq;
    if (!tracer.UnitG(r, gq))
    {
      return false;
    }
    // w is the distance from p to q, equal to H since gp is a unit vector, and v is q's offset
    // from its voxel's centre. Each weights the other gradient, so a q on its voxel's centre gives
    // gp no weight. Example: H 1 and v 0.3 give gt = (0.3 gp + gq) / 1.3, which is not
    // renormalised.
    const float w = Distance(q, p);
    const float v = Distance(q, AsVec(r));
    for (unsigned int k = 0; k < 3; ++k)
    {
      gt[k] = (v * gp[k] + w * gq[k]) / (v + w);
    }
    std::cout << "g_temp " << gt[0] << " " << gt[1] << " " << gt[2] << std::endl;
    return true;
  }
  const OffsetValueType moves[7][3] = { { 0, 0, 0 },  { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 },
                                        { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
  for (unsigned int j = 0; j < 7; ++j)
  {
    Index<3> candidate = r;
    for (unsigned int k = 0; k < 3; ++k)
    {
      candidate[k] += moves[j][k];
    }
    if (!tracer.Inside(candidate))
    {
      continue;
    }
    const float dist = Distance(q, AsVec(candidate));
    // A candidate whose map value is exactly 255 adds nothing, like a candidate outside the map;
    // if none contributes, the sum stays zero and the direction is undefined.
    if (tracer.M(candidate) != 255.0f)
    {
      const Vec g = tracer.G(candidate);
      for (unsigned int k = 0; k < 3; ++k)
      {
        // The weight falls with distance: a candidate lying on q weighs 1 and one a voxel away
        // weighs 1/2. The raw gradients are summed, so stronger ones count more before the final
        // normalisation.
        gt[k] += g[k] / (1.0f + dist);
      }
    }
    std::cout << "n = " << j << " dist =  " << dist << " g_temp " << gt << std::endl;
  }
  const float n = Norm(gt);
  if (!(n > 0.0f))
  {
    return false;
  }
  for (unsigned int k = 0; k < 3; ++k)
  {
    gt[k] /= n;
  }
  return true;
}

// Method 3's predictor-corrector step from p (in voxel c); false when a gradient is undefined.
template<typename TTracer>
bool
HeunStep(const TTracer & tracer, int option, float H, const Index<3> & c, const Vec & p, Vec & pNew)
{
  Vec gp;
  if (!tracer.UnitG(c, gp))
  {
    return false;
  }
  Vec q;
  for (unsigned int k = 0; k < 3; ++k)
  {
    // Predictor: a step of H down the unit gradient at the current voxel.
    q[k] = p[k] - H * gp[k];
  }
  Vec gt;
  if (!CorrectorGradient(tracer, option, p, q, gp, gt))
  {
    return false;
  }
  for (unsigned int k = 0; k < 3; ++k)
  {
    // Corrector: the mean of both directions. Example: gp = gt = (1, 0, 0), H 1 and p (5, 5, 5)
    // give pNew (4, 5, 5), the predicted point itself.
    pNew[k] = p[k] + (-0.5f * H) * (gp[k] + gt[k]);
  }
  return true;
}

// Method 4's fourth-order Runge-Kutta step from p (in voxel c); false when a gradient is undefined.
template<typename TTracer>
bool
RungeKuttaStep(const TTracer & tracer, float H, const Index<3> & c, const Vec & p, Vec & pNew)
{
  Vec k1, k2, k3, k4, probe;
  // Every slope is the unit gradient at a rounded voxel, k1 at c rather than at p, so the
  // directions are sampled only at whole voxels.
  if (!tracer.UnitG(c, k1))
  {
    return false;
  }
  std::cout << "G norm " << k1[0] << " " << k1[1] << " " << k1[2] << std::endl;
  for (unsigned int k = 0; k < 3; ++k)
  {
    probe[k] = p[k] - (H / 2) * k1[k];
  }
  if (!tracer.UnitG(Vox(probe), k2))
  {
    return false;
  }
  for (unsigned int k = 0; k < 3; ++k)
  {
    probe[k] = p[k] - (H / 2) * k2[k];
  }
  if (!tracer.UnitG(Vox(probe), k3))
  {
    return false;
  }
  for (unsigned int k = 0; k < 3; ++k)
  {
    probe[k] = p[k] - H * k3[k];
  }
  if (!tracer.UnitG(Vox(probe), k4))
  {
    return false;
  }
  for (unsigned int k = 0; k < 3; ++k)
  {
    // The weights 1, 2, 2, 1 over 6, taken downhill: when all four slopes equal u, pNew = p - H u.
    pNew[k] = p[k] - (H / 6) * (k1[k] + 2 * k2[k] + 2 * k3[k] + k4[k]);
  }
  return true;
}
// The azimuth of a direction of polar angle theta whose x and y components are dx and dy, in
// [0, 2 pi) with pi taken as 3.1415927; a component beyond the rounding of sin(theta) counts as
// lying on the x axis.
inline double
Azimuth(double theta, float dx, float dy)
{
  constexpr double pi = 3.1415927;
  const double     s = std::sin(theta);
  double           phi;
  // When float rounding makes |dx| exceed sin(theta), dx / s would leave the domain of acos, so
  // the direction is put on the x axis, at 0 or pi by the sign of dx.
  if (std::abs(static_cast<double>(dx)) > std::abs(s))
    phi = dx < 0.0f ? pi : 0.0;
  else if (theta == 0.0 || theta == pi)
    phi = 0.0;
  else
    phi = std::acos(dx / s);
  // acos covers only [0, pi], so a negative dy mirrors the angle: phi 1 with dy < 0 becomes about
  // 5.283.
  return dy < 0.0f ? 6.2831854 - phi : phi;
}

} // namespace geodesic_detail


// These defaults apply only when there is no input or OverrideOutputInformation is on: a cube 16
// voxels on a side at the origin, with unit spacing.
template<typename TInputImage, typename TOutputImage>
geodesicPath3D<TInputImage, TOutputImage>::geodesicPath3D()
{
  SizeType size;
  size.Fill(16);
  m_OutputRegion.SetSize(size);
  m_OutputSpacing.Fill(1.0);
  m_OutputOrigin.Fill(0.0);
}


template<typename TInputImage, typename TOutputImage>
void
geodesicPath3D<TInputImage, TOutputImage>::GenerateOutputInformation()
{
  // With an input and no override, the geometry the superclass copies from the input stands.
  Superclass::GenerateOutputInformation();
  OutputImageType * output = this->GetOutput();
  if (!this->GetInput() || m_OverrideOutputInformation)
  {
    output->SetLargestPossibleRegion(m_OutputRegion);
    output->SetSpacing(m_OutputSpacing);
    output->SetOrigin(m_OutputOrigin);
  }
}


template<typename TInputImage, typename TOutputImage>
void
geodesicPath3D<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
  Superclass::GenerateInputRequestedRegion();
  // A walk may go anywhere in the map, and the derivative and gradient filters read the whole
  // volume.
  if (auto * input = const_cast<InputImageType *>(this->GetInput()))
  {
    input->SetRequestedRegionToLargestPossibleRegion();
  }
}


template<typename TInputImage, typename TOutputImage>
void
geodesicPath3D<TInputImage, TOutputImage>::EnlargeOutputRequestedRegion(DataObject * output)
{
  Superclass::EnlargeOutputRequestedRegion(output);
  // The output is written in one pass over every seed, so any request is widened to the whole
  // image.
  output->SetRequestedRegionToLargestPossibleRegion();
}


template<typename TInputImage, typename TOutputImage>
void
geodesicPath3D<TInputImage, TOutputImage>::GetNewCoordinates3D(int *   nx,
                                                               int *   ny,
                                                               int *   nz,
                                                               int     x,
                                                               int     y,
                                                               int     z,
                                                               float   dx,
                                                               float   dy,
                                                               float   dz,
                                                               float   rA,
                                                               float   rP,
                                                               float * rAOut,
                                                               float * rPOut)
{
  // Band edges and centres are multiples of pi / 8 with pi taken as 3.1415927.
  constexpr double pi = 3.1415927;
  constexpr double edge1 = 0.3926990875, edge2 = 1.1780972625, edge3 = 1.9634954375, edge4 = 2.7488936125;
  *rAOut = 0.0f;
  *rPOut = 0.0f;
  // theta is the polar angle from +z; adding rP, the previous polar residual, carries the rounding
  // error into this choice.
  const double theta = std::acos(static_cast<double>(dz));
  const double h = rP + theta;

  // The polar bands, in order: a straight move along +z, the upper diagonals, the horizontal
  // plane, the lower diagonals and a straight move along -z. Example: dz = 0 and rP = 0 give h
  // near 1.5708, the middle band, so nz = z with a residual near 0.
  if (h <= edge1)
  {
    *nz = z + 1;
    *nx = x;
    *ny = y;
    *rPOut = static_cast<float>(h);
  }
  else if (h <= edge2)
  {
    *nz = z + 1;
    *rPOut = static_cast<float>(h - 0.785398175);
  }
  else if (h < edge3)
  {
    *nz = z;
    *rPOut = static_cast<float>(h - 1.57079635);
  }
  else if (h < edge4)
  {
    *nz = z - 1;
    *rPOut = static_cast<float>(h - 2.356194525);
  }
  else
  {
    *nz = z - 1;
    *nx = x;
    *ny = y;
    *rPOut = static_cast<float>(h - pi);
  }

  // The azimuth takes the carried residual rA as well; it is computed even for the polar caps,
  // where it is then dropped.
  const double A = rA + geodesic_detail::Azimuth(theta, dx, dy);
  // In the two caps x and y stay put, and the azimuth residual resets to 0.
  if (h < edge1 || h > edge4)
  {
    *rAOut = 0.0f;
    return;
  }

  // Later rules overwrite earlier ones, so the boundary values go to the diagonal moves.
  const double c = std::cos(A);
  // The sign of sin(A) picks the y side: when it is not negative the move is to y - 1. Example:
  // direction (1, 0, 0) gives A 0 and cos 1, so the move is to x + 1 with a residual of 0.
  const bool   upper = std::sin(A) >= 0.0;
  if (std::abs(c) <= 0.3826)
  {
    *nx = x;
    *ny = upper ? y - 1 : y + 1;
    *rAOut = static_cast<float>(upper ? A - 1.57079635 : A - 4.71238905);
  }
  if (c >= 0.9238)
  {
    *nx = x + 1;
    *ny = y;
    *rAOut = static_cast<float>(A);
  }
  if (c <= -0.9238)
  {
    *nx = x - 1;
    *ny = y;
    *rAOut = static_cast<float>(A - pi);
  }
  if (c >= 0.3826 && c <= 0.9238)
  {
    *nx = x + 1;
    *ny = upper ? y - 1 : y + 1;
    *rAOut = static_cast<float>(upper ? A - 0.785398175 : A - 5.497787225);
  }
  if (c >= -0.9238 && c <= -0.3826)
  {
    *nx = x - 1;
    *ny = upper ? y - 1 : y + 1;
    *rAOut = static_cast<float>(upper ? A - 2.356194525 : A - 3.926990875);
  }
}


template<typename TInputImage, typename TOutputImage>
void
geodesicPath3D<TInputImage, TOutputImage>::GenerateData()
{
  using namespace geodesic_detail;
  using GradientImageType = Image<CovariantVector<float, 3>, 3>;
  using TracerType = Tracer<InputImageType, OutputImageType, GradientImageType>;

  const InputImageType * map = this->GetInput();
  OutputImageType *      output = this->GetOutput();
  // The output takes the map's requested region, which GenerateInputRequestedRegion widened to the
  // whole map. Allocate(true) zero-fills it, so only seeds and path voxels end non-zero.
  output->SetBufferedRegion(map->GetRequestedRegion());
  output->Allocate(true);

  m_IndexPaths.clear();
  m_PointPaths.clear();
  // An unknown method or an empty seed list leaves a zero volume and empty path lists, and raises
  // no error.
  if (m_Metodo < 1 || m_Metodo > 4 || !m_SeedNodes || m_SeedNodes->Size() == 0)
  {
    return;
  }
  if (m_Metodo == 3 && (m_MetodoPtoIntermedio < 1 || m_MetodoPtoIntermedio > 3))
  {
    itkExceptionMacro(<< "Method 3 takes an intermediate-point option of 1, 2 or 3, not " << m_MetodoPtoIntermedio);
  }
  // For method 4 the option is only checked to be positive; RungeKuttaStep does not read it.
  if (m_Metodo == 4 && m_MetodoPtoIntermedio < 1)
  {
    itkExceptionMacro(<< "Method 4 takes an intermediate-point option above 0, not " << m_MetodoPtoIntermedio);
  }
  // Checked before any gradient is computed, so a bad value raises before the expensive work.
  if (m_Metodo >= 3 && !(m_H > 0.0f && m_Sigma > 0.0f))
  {
    itkExceptionMacro(<< "Methods 3 and 4 need a positive step h and a positive Sigma");
  }

  TracerType tracer;
  tracer.map = map;
  tracer.output = output;
  tracer.region = map->GetBufferedRegion();
  // Example: k 5 gives (1, 0, -1) and k 13 gives (0, 0, 0).
  for (unsigned int k = 0; k < 27; ++k)
  {
    tracer.offsets[k][0] = static_cast<OffsetValueType>(k % 3) - 1;
    tracer.offsets[k][1] = static_cast<OffsetValueType>((k / 3) % 3) - 1;
    tracer.offsets[k][2] = static_cast<OffsetValueType>(k / 9) - 1;
  }

  if (m_Metodo == 1)
  {
    TraceSteepestDescent(tracer);
    return;
  }
  if (m_Metodo == 2)
  {
    TraceQuantisedGradient(tracer);
    return;
  }

  // Methods 3 and 4: integration of the normalised negative recursive-Gaussian gradient.
  auto gradientFilter = GradientRecursiveGaussianImageFilter<InputImageType, GradientImageType>::New();
  gradientFilter->SetInput(map);
  gradientFilter->SetSigma(m_Sigma);
  // Without normalisation across scale, the gradient stays in map units per physical length. The
  // walks read only its direction, except option 3, which sums raw gradients before normalising.
  gradientFilter->SetNormalizeAcrossScale(false);
  gradientFilter->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
  gradientFilter->Update();
  tracer.gradient = gradientFilter->GetOutput();
  TraceIntegratedGradient(tracer);
}


// Method 1: steepest descent over the 26 neighbours.
template<typename TInputImage, typename TOutputImage>
template<typename TTracer>
void
geodesicPath3D<TInputImage, TOutputImage>::TraceSteepestDescent(const TTracer & tracer)
{
  for (const NodeType & node : *m_SeedNodes)
  {
    std::vector<Index<3>> path;
    Index<3>              c = node.GetIndex();
    // A seed outside the map gets an empty path, which keeps one entry per seed.
    if (!tracer.Inside(c))
    {
      m_IndexPaths.push_back(path);
      continue;
    }
    // A seed at 0 or below yields an empty path. Otherwise each step goes to a neighbour strictly
    // below the current value, so the walk ends at 0 or less, or it raises.
    float d = tracer.M(c);
    while (d > 0.0f)
    {
      const Index<3> candidate = tracer.NeighbourSearch(c, d, true);
      std::cout << "Dist Act min: " << d << std::endl;
      if (candidate == c)
      {
        std::cout << "Error" << std::endl;
        itkExceptionMacro(<< "Back-trace from seed " << node.GetIndex() << " stopped at " << c
                          << ": no lower neighbour (a local minimum of value " << d << " above 0)");
      }
      c = candidate;
      path.push_back(c);
      // The seed itself is neither recorded nor marked, and method 1 leaves m_PointPaths empty.
      tracer.output->SetPixel(c, node.GetValue());
    }
    m_IndexPaths.push_back(path);
  }
}


// Method 2: one voxel along the quantised direction of the negative central-difference gradient.
template<typename TInputImage, typename TOutputImage>
template<typename TTracer>
void
geodesicPath3D<TInputImage, TOutputImage>::TraceQuantisedGradient(const TTracer & tracer)
{
  using DerivativeType = DerivativeImageFilter<InputImageType, Image<float, 3>>;
  // One first derivative per axis, with image spacing, computed once for all seeds.
  typename Image<float, 3>::Pointer derivatives[3];
  for (unsigned int d = 0; d < 3; ++d)
  {
    auto filter = DerivativeType::New();
    filter->SetInput(tracer.map);
    filter->SetOrder(1);
    filter->SetDirection(d);
    filter->SetUseImageSpacing(true);
    filter->SetNumberOfWorkUnits(this->GetNumberOfWorkUnits());
    filter->Update();
    derivatives[d] = filter->GetOutput();
  }
  // The quantisation residuals carry over from step to step and from seed to seed.
  float rA = 0.0f, rP = 0.0f;
  for (const NodeType & node : *m_SeedNodes)
  {
    std::vector<Index<3>>  path;
    std::vector<PointType> points;
    Index<3>               c = node.GetIndex();
    std::cout << "Metodo 2. Incluida semilla en " << c << std::endl;
    if (!tracer.Inside(c))
    {
      m_IndexPaths.push_back(path);
      m_PointPaths.push_back(points);
      continue;
    }
    // The seed is marked 2.0 but kept out of the path; a later path through it overwrites the
    // mark.
    tracer.output->SetPixel(c, 2.0f);
    float d = tracer.M(c);
    // The 2001-step cap also bounds a walk whose fallback finds no lower neighbour and leaves c in
    // place.
    for (unsigned int step = 0; d > 0.0f && step < 2001; ++step)
    {
      geodesic_detail::Vec u;
      for (unsigned int k = 0; k < 3; ++k)
      {
        u[k] = derivatives[k]->GetPixel(c);
      }
      const float n = geodesic_detail::Norm(u);
      if (!(n > 0.0f))
      {
        break; // a flat map gives no direction
      }
      for (unsigned int k = 0; k < 3; ++k)
      {
        u[k] /= n;
      }
      // f lies one unit from c, and the world path records it rather than the quantised voxel.
      geodesic_detail::Vec f;
      f[0] = static_cast<float>(c[0]) - u[0];
      f[1] = static_cast<float>(c[1]) + u[1];
      f[2] = static_cast<float>(c[2]) - u[2];
      int   nx, ny, nz;
      float rAOut, rPOut;
      // With the sign convention of GetNewCoordinates3D, where a positive dy moves to -y, passing
      // -u[0], u[1] and -u[2] makes the move go downhill on every axis.
      GetNewCoordinates3D(&nx,
                          &ny,
                          &nz,
                          static_cast<int>(c[0]),
                          static_cast<int>(c[1]),
                          static_cast<int>(c[2]),
                          -u[0],
                          u[1],
                          -u[2],
                          rA,
                          rP,
                          &rAOut,
                          &rPOut);
      const Index<3> next = { { nx, ny, nz } };
      // A move out of the map or onto a negative value falls back to the neighbour search, and the
      // carried residuals are dropped.
      if (!tracer.Inside(next) || tracer.M(next) < 0.0f)
      {
        c = tracer.NeighbourSearch(c, d, false);
        rA = rP = 0.0f;
      }
      else
      {
        c = next;
        rA = rAOut;
        rP = rPOut;
      }
      points.push_back(tracer.World(f));
      path.push_back(c);
      tracer.output->SetPixel(c, node.GetValue());
      // Needed after a quantised move, which leaves d untouched.
      d = tracer.M(c);
    }
    m_IndexPaths.push_back(path);
    m_PointPaths.push_back(points);
  }
}


// Methods 3 and 4: steps of length H down the unit gradient, the predictor-corrector's or the
// Runge-Kutta's, until the map reaches 0 or 201 steps.
template<typename TInputImage, typename TOutputImage>
template<typename TTracer>
void
geodesicPath3D<TInputImage, TOutputImage>::TraceIntegratedGradient(const TTracer & tracer)
{
  using geodesic_detail::Vec;
  const float H = m_H;
  for (const NodeType & node : *m_SeedNodes)
  {
    std::vector<Index<3>>  path;
    std::vector<PointType> points;
    Index<3>               c = node.GetIndex();
    unsigned int           steps = 0;
    if (tracer.Inside(c))
    {
      tracer.output->SetPixel(c, 2.0f);
      float d = tracer.M(c);
      // p is the continuous position, and c is its voxel, whose gradient starts each step.
      Vec   p = geodesic_detail::AsVec(c);
      // At most 201 steps per seed, which also bounds a fallback that leaves c in place.
      while (d > 0.0f && steps < 201)
      {
        Vec        pNew;
        const bool stepped = m_Metodo == 3 ? geodesic_detail::HeunStep(tracer, m_MetodoPtoIntermedio, H, c, p, pNew)
                                           : geodesic_detail::RungeKuttaStep(tracer, H, c, p, pNew);
        if (!stepped)
        {
          break;
        }

        const Index<3> r = geodesic_detail::Vox(pNew);
        if (!tracer.Inside(r) || tracer.M(r) < 0.0f)
        {
          c = tracer.NeighbourSearch(c, d, false);
          // The fallback snaps the position to the chosen voxel's centre, so the next step starts
          // on the grid.
          pNew = geodesic_detail::AsVec(c);
        }
        else
        {
          c = r;
        }
        const PointType w = tracer.World(pNew);
        points.push_back(w);
        if (m_Metodo == 4)
        {
          std::cout << "rn: " << w << std::endl;
        }
        path.push_back(c);
        tracer.output->SetPixel(c, node.GetValue());
        d = tracer.M(c);
        if (m_Metodo == 3)
        {
          std::cout << "rn " << w << " distaux " << geodesic_detail::Distance(p, pNew) << " dist_act " << d
                    << std::endl;
        }
        p = pNew;
        ++steps;
      }
    }
    // Printed for every seed, with 0 for a seed outside the map.
    std::cout << "Num ptos calculados: " << steps << " h: " << H << std::endl;
    m_IndexPaths.push_back(path);
    m_PointPaths.push_back(points);
  }
}
} // namespace itk

#endif
