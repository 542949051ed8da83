/*
 * Implements the masked cubic B-spline transform declared in the header. Locate turns a world
 * point into a cell and per-axis fractions. Basis and SupportWeights turn those fractions into 64
 * tensor-product weights, and ForEachSupportPoint maps each weight to a coefficient offset;
 * TransformPoint, both Jacobian methods and InterpolateImage all share that path. m_NX, m_NY and
 * m_NZ hold point counts (cells + 3) and stay 0 until SetNumberOfPoints or SetFixedParameters
 * runs. The methods that evaluate or rewrite the lattice check for at least 4 points per axis,
 * either directly or through Locate, and RefineGrid and InterpolateImage rewrite the coefficient
 * array in place.
 */
#ifndef itkD3BSplineMaskTransform_hxx
#define itkD3BSplineMaskTransform_hxx

#include "registration/itkD3BSplineMaskTransform.h"

#include "formats/itkKelvixMacro.h"

#include "itkImageRegionConstIteratorWithIndex.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace itk
{
namespace bspline_detail
{
// Uniform cubic B-spline basis at fraction t of a cell.
inline void
Basis(double t, double b[4])
{
  // The four weights sum to 1 for any t. At t = 0 they are 1/6, 4/6, 1/6, 0 and at t = 1 they are
  // 0, 1/6, 4/6, 1/6, so two adjacent cells give the same value on their shared face.
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double s = 1.0 - t;
  b[0] = s * s * s / 6.0;
  b[1] = (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0;
  b[2] = (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0;
  b[3] = t3 / 6.0;
}

// Weights of the 4 x 4 x 4 control points of a cell at fractions t, x fastest: the tensor product
// of the three axes' bases.
inline void
SupportWeights(const double t[3], double w[64])
{
  // Rank k = a + 4 b + 16 c is the same order in which ForEachSupportPoint visits points, so
  // weights[k] and the offset handed out with k refer to one control point.
  double bx[4], by[4], bz[4];
  Basis(t[0], bx);
  Basis(t[1], by);
  Basis(t[2], bz);
  for (unsigned int c = 0, k = 0; c < 4; ++c)
  {
    for (unsigned int b = 0; b < 4; ++b)
    {
      for (unsigned int a = 0; a < 4; ++a, ++k)
      {
        w[k] = bx[a] * by[b] * bz[c];
      }
    }
  }
}

// One axis of the refinement: P points along `axis` become 2P - 3 by the masks (1/2, 1/2) and
// (1/8, 6/8, 1/8). `dims` are the point counts of the three axes before, updated on return.
inline std::vector<double>
RefineAxis(const std::vector<double> & in, unsigned int dims[3], unsigned int axis)
{
  // Example along the refined axis with P = 4 (one cell): out gets 5 points. Even slots 0, 2, 4
  // take the midpoints of input pairs (0,1), (1,2), (2,3), and odd slots 1, 3 take (in[0] + 6
  // in[1] + in[2]) / 8 and (in[1] + 6 in[2] + in[3]) / 8.
  unsigned int       outDims[3] = { dims[0], dims[1], dims[2] };
  const unsigned int P = dims[axis];
  outDims[axis] = 2 * P - 3;
  std::vector<double> out(static_cast<std::size_t>(outDims[0]) * outDims[1] * outDims[2]);
  // Both layouts keep x fastest. Only the refined axis changes length between in and out, so the
  // other two axes use the same indices on both sides.
  const std::size_t   inStride[3] = { 1, dims[0], static_cast<std::size_t>(dims[0]) * dims[1] };
  const std::size_t   outStride[3] = { 1, outDims[0], static_cast<std::size_t>(outDims[0]) * outDims[1] };
  unsigned int        other[2];
  // other holds the two unrefined axes in increasing order; the double loop below then visits
  // every line of points that runs parallel to axis.
  for (unsigned int d = 0, o = 0; d < 3; ++d)
  {
    if (d != axis)
    {
      other[o++] = d;
    }
  }
  for (unsigned int b = 0; b < dims[other[1]]; ++b)
  {
    for (unsigned int a = 0; a < dims[other[0]]; ++a)
    {
      const double *    src = in.data() + a * inStride[other[0]] + b * inStride[other[1]];
      double *          dst = out.data() + a * outStride[other[0]] + b * outStride[other[1]];
      const std::size_t si = inStride[axis];
      const std::size_t so = outStride[axis];
      // Even output slots 0 to 2P - 4 take midpoints, P - 1 of them.
      for (unsigned int m = 0; m + 1 < P; ++m)
      {
        dst[2 * m * so] = (src[m * si] + src[(m + 1) * si]) / 2.0;
      }
      // Odd slots 1 to 2P - 5 take the 1-6-1 mask centred on input m + 1, P - 2 of them, so
      // together with the even slots all 2P - 3 outputs are written.
      for (unsigned int m = 0; m + 2 < P; ++m)
      {
        dst[(2 * m + 1) * so] = (src[m * si] + 6.0 * src[(m + 1) * si] + src[(m + 2) * si]) / 8.0;
      }
    }
  }
  // dims changes only on the refined axis, so the next call, for another axis, reads the new
  // length if the caller passes the same array.
  dims[axis] = outDims[axis];
  return out;
}
} // namespace bspline_detail


// Starts with no parameters and a zero box. Until SetNumberOfPoints or SetFixedParameters runs,
// Locate reports every point as outside, so TransformPoint returns its input.
template<typename TParametersValueType, unsigned int NDimensions>
D3BSplineMaskTransform<TParametersValueType, NDimensions>::D3BSplineMaskTransform()
    : Superclass(0)
{
  m_Origin.Fill(0.0);
  m_Extent.Fill(0.0);
}


template<typename TParametersValueType, unsigned int NDimensions>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::SetNumberOfPoints(unsigned int nx,
                                                                             unsigned int ny,
                                                                             unsigned int nz)
{
  if (nx < 1 || ny < 1 || nz < 1)
  {
    kelvixExceptionMacro(<< "A B-spline lattice needs at least one cell per axis");
  }
  // Counts are stored as points, not cells: nx = 2 gives m_NX = 5.
  m_NX = nx + 3;
  m_NY = ny + 3;
  m_NZ = nz + 3;
  // Resizing discards the previous coefficients. The Jacobian buffer is resized and zeroed so that
  // GetJacobian's partial clearing starts from an empty matrix.
  this->m_Parameters.SetSize(this->GetNumberOfParameters());
  this->m_Parameters.Fill(0.0);
  m_Jacobian.SetSize(3, this->GetNumberOfParameters());
  m_Jacobian.Fill(0.0);
  // Cell 0 fits any lattice that has at least 4 points per axis, so GetJacobian's next clearing
  // stays in range.
  m_LastJacobianCell[0] = m_LastJacobianCell[1] = m_LastJacobianCell[2] = 0;
  this->Modified();
}


template<typename TParametersValueType, unsigned int NDimensions>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::SetParameters(const ParametersType & parameters)
{
  if (parameters.Size() != this->GetNumberOfParameters())
  {
    kelvixExceptionMacro(<< "Unexpected number of parameters. Needed: " << this->GetNumberOfParameters()
                         << ", provided: " << parameters.Size() << ". Make sure you have called SetNumberOfPoints().");
  }
  // Covers the case where the caller passes back the array that GetParameters returned.
  if (&parameters != &this->m_Parameters)
  {
    this->m_Parameters = parameters;
  }
  this->Modified();
}


template<typename TParametersValueType, unsigned int NDimensions>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::SetFixedParameters(const FixedParametersType & parameters)
{
  if (parameters.Size() != 9)
  {
    kelvixExceptionMacro(<< "Fixed parameters are three cell counts, the box origin and its extent (9 values), not "
                         << parameters.Size());
  }
  for (unsigned int d = 0; d < 3; ++d)
  {
    // The negated >= also rejects NaN, and a fractional count such as 2.5 is refused rather than
    // truncated.
    if (!(parameters[d] >= 1.0) || parameters[d] != std::floor(parameters[d]))
    {
      kelvixExceptionMacro(<< "Cell counts must be whole numbers of at least 1");
    }
  }
  // This zeroes every coefficient, so fixed parameters must be set before SetParameters; setting
  // them afterwards discards the coefficients.
  SetNumberOfPoints(static_cast<unsigned int>(parameters[0]),
                    static_cast<unsigned int>(parameters[1]),
                    static_cast<unsigned int>(parameters[2]));
  for (unsigned int d = 0; d < 3; ++d)
  {
    m_Origin[d] = parameters[3 + d];
    m_Extent[d] = parameters[6 + d];
  }
}


template<typename TParametersValueType, unsigned int NDimensions>
auto
D3BSplineMaskTransform<TParametersValueType, NDimensions>::GetFixedParameters() const -> const FixedParametersType &
{
  // The view is mutable so that this const getter can return a reference. It is refilled on each
  // call, and the guards report 0 cells while the lattice is unset (m_NX = 0).
  m_FixedParametersView.SetSize(9);
  m_FixedParametersView[0] = m_NX < 3 ? 0 : m_NX - 3;
  m_FixedParametersView[1] = m_NY < 3 ? 0 : m_NY - 3;
  m_FixedParametersView[2] = m_NZ < 3 ? 0 : m_NZ - 3;
  for (unsigned int d = 0; d < 3; ++d)
  {
    m_FixedParametersView[3 + d] = m_Origin[d];
    m_FixedParametersView[6 + d] = m_Extent[d];
  }
  return m_FixedParametersView;
}


template<typename TParametersValueType, unsigned int NDimensions>
bool
D3BSplineMaskTransform<TParametersValueType, NDimensions>::Locate(const InputPointType & point,
                                                                  unsigned int           cell[3],
                                                                  double                 t[3]) const
{
  // A point count below 4 means there is no lattice, so the point counts as outside. The box is
  // closed: points on either face are inside.
  const unsigned int points[3] = { m_NX, m_NY, m_NZ };
  for (unsigned int d = 0; d < 3; ++d)
  {
    const double x = point[d];
    if (points[d] < 4 || x < m_Origin[d] || x > m_Origin[d] + m_Extent[d])
    {
      return false;
    }
    const unsigned int n = points[d] - 3;
    // Example: origin 0, extent 8, n = 4 cells. x = 5 gives u = 2.5, cell 2, t = 0.5. x = 8 gives
    // u = 4, which is clamped to cell 3 with t = 1, so cell + 3 stays a valid point index.
    const double       u = (x - m_Origin[d]) / m_Extent[d] * n;
    double             i = std::floor(u);
    if (i >= n)
    {
      i = n - 1; // the upper face belongs to the last cell, at fraction 1
    }
    else if (i < 0)
    {
      i = 0;
    }
    cell[d] = static_cast<unsigned int>(i);
    t[d] = u - i;
  }
  return true;
}


template<typename TParametersValueType, unsigned int NDimensions>
auto
D3BSplineMaskTransform<TParametersValueType, NDimensions>::TransformPoint(const InputPointType & point) const
  -> OutputPointType
{
  // Points outside the box are returned unchanged.
  unsigned int cell[3];
  double       t[3];
  if (!Locate(point, cell, t))
  {
    return point;
  }
  double bx[4], by[4], bz[4];
  bspline_detail::Basis(t[0], bx);
  bspline_detail::Basis(t[1], by);
  bspline_detail::Basis(t[2], bz);

  // Each coordinate's coefficients form one block of NX NY NZ values: the x coefficient is at row
  // + a, the y one at block + row + a and the z one at 2 block + row + a.
  const std::size_t nx = m_NX;
  const std::size_t nxy = nx * m_NY;
  const std::size_t block = nxy * m_NZ;
  const double *    phi = this->m_Parameters.data_block();
  double            d[3] = { 0.0, 0.0, 0.0 };
  for (unsigned int c = 0; c < 4; ++c)
  {
    for (unsigned int b = 0; b < 4; ++b)
    {
      // The y and z weights are multiplied once per row of four x points. The result equals the
      // 64-term SupportWeights product without building that array.
      const double      wbc = by[b] * bz[c];
      const std::size_t row = cell[0] + nx * (cell[1] + b) + nxy * (cell[2] + c);
      for (unsigned int a = 0; a < 4; ++a)
      {
        const double w = bx[a] * wbc;
        d[0] += w * phi[row + a];
        d[1] += w * phi[block + row + a];
        d[2] += w * phi[2 * block + row + a];
      }
    }
  }
  OutputPointType out;
  for (unsigned int i = 0; i < 3; ++i)
  {
    out[i] = point[i] + d[i];
  }
  return out;
}


template<typename TParametersValueType, unsigned int NDimensions>
auto
D3BSplineMaskTransform<TParametersValueType, NDimensions>::TransformVector(const InputVectorType &) const
  -> OutputVectorType
{
  kelvixExceptionMacro(<< "Method not aplicable for spline transform");
}


template<typename TParametersValueType, unsigned int NDimensions>
auto
D3BSplineMaskTransform<TParametersValueType, NDimensions>::TransformVector(const InputVnlVectorType &) const
  -> OutputVnlVectorType
{
  kelvixExceptionMacro(<< "Method not aplicable for spline transform");
}


template<typename TParametersValueType, unsigned int NDimensions>
auto
D3BSplineMaskTransform<TParametersValueType, NDimensions>::TransformCovariantVector(
  const InputCovariantVectorType &) const -> OutputCovariantVectorType
{
  kelvixExceptionMacro(<< "Method not aplicable for spline transform");
}


template<typename TParametersValueType, unsigned int NDimensions>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::ComputeJacobianWithRespectToParameters(
  const InputPointType & point,
  JacobianType &         jacobian) const
{
  // The whole 3 x 3 NX NY NZ matrix is zeroed on every call, so the cost grows with the lattice;
  // GetJacobian avoids this by clearing only its previous support. Outside the box the result is
  // all zeros.
  const NumberOfParametersType count = this->GetNumberOfParameters();
  jacobian.SetSize(3, count);
  jacobian.Fill(0.0);
  unsigned int cell[3];
  double       t[3];
  if (Locate(point, cell, t))
  {
    double weights[64];
    bspline_detail::SupportWeights(t, weights);
    this->WriteJacobianSupport(jacobian, cell, weights);
  }
}


template<typename TParametersValueType, unsigned int NDimensions>
auto
D3BSplineMaskTransform<TParametersValueType, NDimensions>::GetJacobian(const InputPointType & point)
  -> const JacobianType &
{
  // The matrix is rebuilt only when its shape no longer matches the parameter count.
  const NumberOfParametersType count = this->GetNumberOfParameters();
  if (m_Jacobian.rows() != 3 || m_Jacobian.cols() != count)
  {
    m_Jacobian.SetSize(3, count);
    m_Jacobian.Fill(0.0);
  }
  // Clear the support the previous call filled, as long as it still fits the lattice.
  if (m_LastJacobianCell[0] + 4 <= m_NX && m_LastJacobianCell[1] + 4 <= m_NY && m_LastJacobianCell[2] + 4 <= m_NZ)
  {
    // Writing zeros through the same path that filled the support clears exactly those entries: 64
    // per coordinate row.
    const double zeros[64] = {};
    this->WriteJacobianSupport(m_Jacobian, m_LastJacobianCell, zeros);
  }
  unsigned int cell[3];
  double       t[3];
  // Outside the box no cell is recorded, so the returned matrix is all zeros. The next call then
  // clears the old cell again, which only rewrites zeros.
  if (Locate(point, cell, t))
  {
    std::copy(cell, cell + 3, m_LastJacobianCell);
    double weights[64];
    bspline_detail::SupportWeights(t, weights);
    this->WriteJacobianSupport(m_Jacobian, cell, weights);
  }
  return m_Jacobian;
}


template<typename TParametersValueType, unsigned int NDimensions>
template<typename TVisit>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::ForEachSupportPoint(const unsigned int cell[3],
                                                                               TVisit &&          visit) const
{
  // Precondition: cell + 3 must be a valid point index on every axis. Locate guarantees this
  // through its clamp, and InterpolateImage through its half-open range test.
  const std::size_t nx = m_NX;
  const std::size_t nxy = nx * m_NY;
  for (unsigned int c = 0, k = 0; c < 4; ++c)
  {
    for (unsigned int b = 0; b < 4; ++b)
    {
      for (unsigned int a = 0; a < 4; ++a, ++k)
      {
        visit((cell[0] + a) + nx * (cell[1] + b) + nxy * (cell[2] + c), k);
      }
    }
  }
}


template<typename TParametersValueType, unsigned int NDimensions>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::WriteJacobianSupport(JacobianType &     jacobian,
                                                                                const unsigned int cell[3],
                                                                                const double       weights[64]) const
{
  // Row d depends only on coordinate d's coefficients, so each weight appears once per row at
  // offset q inside that row's block. Entries outside the support are left as they are.
  const std::size_t block = static_cast<std::size_t>(m_NX) * m_NY * m_NZ;
  this->ForEachSupportPoint(cell, [&](std::size_t q, unsigned int k) {
    jacobian(0, q) = weights[k];
    jacobian(1, block + q) = weights[k];
    jacobian(2, 2 * block + q) = weights[k];
  });
}


template<typename TParametersValueType, unsigned int NDimensions>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::RefineGrid()
{
  if (m_NX < 4 || m_NY < 4 || m_NZ < 4)
  {
    kelvixExceptionMacro(<< "RefineGrid needs a lattice: call SetNumberOfPoints() first");
  }
  const std::size_t   block = static_cast<std::size_t>(m_NX) * m_NY * m_NZ;
  unsigned int        dims[3] = { m_NX, m_NY, m_NZ };
  std::vector<double> refined[3];
  for (unsigned int c = 0; c < 3; ++c)
  {
    // Each coordinate is refined separately along x, then y, then z. d is reset for every
    // coordinate so each pass starts from the old sizes, and the sizes left after the last
    // coordinate become the new lattice.
    unsigned int        d[3] = { m_NX, m_NY, m_NZ };
    std::vector<double> v(this->m_Parameters.data_block() + c * block,
                          this->m_Parameters.data_block() + (c + 1) * block);
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      v = bspline_detail::RefineAxis(v, d, axis);
    }
    refined[c] = std::move(v);
    if (c == 2)
    {
      std::copy(d, d + 3, dims);
    }
  }
  // Example: 4 cells per axis (7 points) become 8 cells (11 points), so each block grows from 343
  // to 1331 coefficients.
  m_NX = dims[0];
  m_NY = dims[1];
  m_NZ = dims[2];
  const std::size_t newBlock = static_cast<std::size_t>(m_NX) * m_NY * m_NZ;
  this->m_Parameters.SetSize(3 * newBlock);
  for (unsigned int c = 0; c < 3; ++c)
  {
    std::copy(refined[c].begin(), refined[c].end(), this->m_Parameters.data_block() + c * newBlock);
  }
  // m_LastJacobianCell keeps its old value. It still fits the larger lattice, so GetJacobian's
  // next clearing only writes zeros into the fresh matrix.
  m_Jacobian.SetSize(3, this->GetNumberOfParameters());
  m_Jacobian.Fill(0.0);
  this->Modified();
}


template<typename TParametersValueType, unsigned int NDimensions>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::InterpolateImage(const FieldType * field)
{
  if (m_NX < 4 || m_NY < 4 || m_NZ < 4)
  {
    kelvixExceptionMacro(<< "InterpolateImage needs a lattice: call SetNumberOfPoints() first");
  }
  if (!field)
  {
    kelvixExceptionMacro(<< "InterpolateImage needs a displacement field");
  }
  const std::size_t   nx = m_NX;
  const std::size_t   nxy = nx * m_NY;
  const std::size_t   block = nxy * m_NZ;
  // For each control point, W sums the squared weights and N sums the weighted residual per
  // coordinate, both taken over every sample whose support includes that point.
  std::vector<double> W(block, 0.0);
  std::vector<double> N(3 * block, 0.0);
  const unsigned int  cells[3] = { m_NX - 3, m_NY - 3, m_NZ - 3 };
  const auto &        fieldOrigin = field->GetOrigin();
  const auto &        fieldSpacing = field->GetSpacing();

  // Only the field's requested region is read.
  ImageRegionConstIteratorWithIndex<FieldType> it(field, field->GetRequestedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto & v = it.Get();
    // Voxels whose three components are exactly 0 carry no data and are skipped, so they neither
    // pull coefficients nor add to W.
    if (v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0)
    {
      continue;
    }
    const auto &   index = it.GetIndex();
    InputPointType p;
    unsigned int   cell[3];
    double         t[3];
    bool           inside = true;
    for (unsigned int d = 0; d < 3; ++d)
    {
      // The field's direction is not used: its points are origin + index * spacing.
      p[d] = fieldOrigin[d] + index[d] * fieldSpacing[d];
      // Unlike in Locate, the range is half-open, so a sample exactly on the upper face is dropped
      // here.
      const double u = (p[d] - m_Origin[d]) / m_Extent[d] * cells[d];
      if (!(u >= 0.0 && u < cells[d]))
      {
        inside = false;
        break;
      }
      cell[d] = static_cast<unsigned int>(std::floor(u));
      t[d] = u - cell[d];
    }
    if (!inside)
    {
      continue;
    }
    // r is the current displacement plus v, that is, how far the spline is from the target -v.
    // Subtracting the fitted r below moves the spline towards -v.
    const OutputPointType mapped = TransformPoint(p);
    double                r[3];
    for (unsigned int d = 0; d < 3; ++d)
    {
      r[d] = (mapped[d] - p[d]) + v[d];
    }
    double weights[64];
    bspline_detail::SupportWeights(t, weights);
    // S is the sum of the squared weights. Each point's share of the residual is w r / S, and N
    // adds it weighted by w squared, hence w^3 r / S. Example: with a lone sample, each support
    // point changes by w r / S, so the spline at that sample moves by the sum of w w r / S = r and
    // lands exactly on -v.
    double S = 0.0;
    for (const double w : weights)
    {
      S += w * w;
    }
    this->ForEachSupportPoint(cell, [&](std::size_t q, unsigned int k) {
      const double w = weights[k];
      const double w3 = w * w * w / S;
      W[q] += w * w;
      N[q] += r[0] * w3;
      N[block + q] += r[1] * w3;
      N[2 * block + q] += r[2] * w3;
    });
  }
  double * phi = this->m_Parameters.data_block();
  // Dividing by W averages the shares from all samples that touch a point. Points with no samples,
  // where W stays below the threshold, keep their coefficients.
  for (std::size_t q = 0; q < block; ++q)
  {
    if (W[q] > 1e-12)
    {
      phi[q] -= N[q] / W[q];
      phi[block + q] -= N[block + q] / W[q];
      phi[2 * block + q] -= N[2 * block + q] / W[q];
    }
  }
  this->Modified();
}


template<typename TParametersValueType, unsigned int NDimensions>
void
D3BSplineMaskTransform<TParametersValueType, NDimensions>::PrintSelf(std::ostream & os, Indent indent) const
{
  // Each coordinate is printed as NZ slices of NY lines with NX values each, and slices are
  // numbered from 1, as in PHIx(:,:,1). The index mirrors the parameter layout c block + i + NX j
  // + NX NY (k - 1).
  os << indent << "NX = " << m_NX << ";" << std::endl;
  os << indent << "NY = " << m_NY << ";" << std::endl;
  os << indent << "NZ = " << m_NZ << ";" << std::endl;
  os << indent << "m_Origin = [" << m_Origin[0] << ", " << m_Origin[1] << ", " << m_Origin[2] << "];" << std::endl;
  os << indent << "m_Extent = [" << m_Extent[0] << ", " << m_Extent[1] << ", " << m_Extent[2] << "];" << std::endl;
  const std::size_t nx = m_NX;
  const std::size_t nxy = nx * m_NY;
  const std::size_t block = nxy * m_NZ;
  const char *      names[3] = { "PHIx(:,:,", "PHIy(:,:,", "PHIz(:,:," };
  for (unsigned int c = 0; c < 3; ++c)
  {
    for (unsigned int k = 1; k <= m_NZ; ++k)
    {
      os << names[c] << k << ")=[";
      for (unsigned int j = 0; j < m_NY; ++j)
      {
        os << indent;
        for (unsigned int i = 0; i < m_NX; ++i)
        {
          os << this->m_Parameters[c * block + i + nx * j + nxy * (k - 1)] << ", ";
        }
        os << std::endl;
      }
      os << indent << "];" << std::endl;
    }
    if (c < 2)
    {
      os << std::endl;
    }
  }
}
} // namespace itk

#endif
