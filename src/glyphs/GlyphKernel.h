#ifndef glyphs_GlyphKernel_h
#define glyphs_GlyphKernel_h

// Per-point arithmetic shared by DTGlyph and DTSqGlyph: tensor reading, eigen-extraction, the
// invariant window, the scale triple and the glyph's linear transform. Everything here is inline
// and allocation-free: it runs once per input point in the filters' loops.

#include "dti/DTMath.h"

#include <vtkAOSDataArrayTemplate.h>
#include <vtkAbstractArray.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkIdTypeArray.h>
#include <vtkImageData.h>
#include <vtkMatrix4x4.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkDataArray.h>
#include <vtkMath.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace glyphs_detail
{
//! Reads tuples of a data array: straight from memory for float and double arrays (what the
//! glyph inputs hold), through the array's virtual accessors for any other kind.
class TupleReader
{
public:
  TupleReader() = default;
  explicit TupleReader(vtkDataArray * array)
      : m_Array(array)
  {
    if (array == nullptr)
    {
      return;
    }
    m_Components = array->GetNumberOfComponents();
    if (auto * f = vtkArrayDownCast<vtkAOSDataArrayTemplate<float>>(array))
    {
      m_Float = f->GetPointer(0);
    }
    else if (auto * d = vtkArrayDownCast<vtkAOSDataArrayTemplate<double>>(array))
    {
      m_Double = d->GetPointer(0);
    }
  }

  bool
  Valid() const
  {
    return m_Array != nullptr;
  }
  int
  Components() const
  {
    return m_Components;
  }
  double
  Component(vtkIdType i, int c) const
  {
    if (m_Float != nullptr)
    {
      return m_Float[i * m_Components + c];
    }
    if (m_Double != nullptr)
    {
      return m_Double[i * m_Components + c];
    }
    return m_Array->GetComponent(i, c);
  }
  //! The first n components of tuple i (n at most the component count).
  void
  Tuple(vtkIdType i, double * out, int n) const
  {
    if (m_Float != nullptr)
    {
      const float * p = m_Float + i * m_Components;
      for (int c = 0; c < n; ++c)
      {
        out[c] = p[c];
      }
    }
    else if (m_Double != nullptr)
    {
      const double * p = m_Double + i * m_Components;
      for (int c = 0; c < n; ++c)
      {
        out[c] = p[c];
      }
    }
    else
    {
      for (int c = 0; c < n; ++c)
      {
        out[c] = m_Array->GetComponent(i, c);
      }
    }
  }

private:
  vtkDataArray * m_Array = nullptr;
  const float *  m_Float = nullptr;
  const double * m_Double = nullptr;
  int            m_Components = 0;
};

//! The eigen-system of one tensor: the values as extracted, a copy made non-negative for the
//! measures, and eigenvector k in column k of `vectors` (vectors[i][k] is its component i).
struct EigenSystem
{
  double values[3];
  double corrected[3];
  double vectors[3][3];
};

//! Extraction modes: 0 Teem's closed-form solver; 1 the three component triples as vectors and
//! their lengths as values (sorted descending when `sortNorms`, the vectors keep their order);
//! any other code VTK's Jacobi solver. The 3x3 matrix is read column by column, which for the
//! symmetric tensors the glyph inputs carry is the same as row by row.
inline void
ExtractEigenSystem(int mode, bool sortNorms, const double t[9], EigenSystem & e)
{
  double m[3][3] = { { t[0], t[3], t[6] }, { t[1], t[4], t[7] }, { t[2], t[5], t[8] } };
  if (mode == 0)
  {
    double * rows[3] = { m[0], m[1], m[2] };
    double * vrows[3] = { e.vectors[0], e.vectors[1], e.vectors[2] };
    DTMath::TeemEigenSolver(rows, e.values, vrows);
  }
  else if (mode == 1)
  {
    for (int k = 0; k < 3; ++k)
    {
      const double * v = t + 3 * k;
      const double   length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      for (int i = 0; i < 3; ++i)
      {
        e.vectors[i][k] = (length != 0.0) ? v[i] / length : v[i];
      }
      e.values[k] = length;
    }
    if (sortNorms)
    {
      std::sort(e.values, e.values + 3, [](double a, double b) { return a > b; });
    }
  }
  else
  {
    double * rows[3] = { m[0], m[1], m[2] };
    double * vrows[3] = { e.vectors[0], e.vectors[1], e.vectors[2] };
    vtkMath::Jacobi(rows, e.values, vrows);
  }
  std::copy(e.values, e.values + 3, e.corrected);
  DTMath::FixNegativeEigenvaluesMethod(e.corrected);
}

//! Invariant by filter, elevation or colour code: 0 FA, 1 RA, 2 trace, 3 Cl, 4 Cp, 5 Cs.
//! `known` is false for any other code.
inline double
Invariant(int code, const double l[3], bool & known)
{
  known = true;
  switch (code)
  {
    case 0:
      return DTMath::FractionalAnisotropy(l);
    case 1:
      return DTMath::RelativeAnisotropy(l);
    case 2:
      return DTMath::Trace(l);
    case 3:
      return DTMath::LinearMeasure(l);
    case 4:
      return DTMath::PlanarMeasure(l);
    case 5:
      return DTMath::SphericalMeasure(l);
    default:
      known = false;
      return 0.0;
  }
}

//! The open window (lo, hi) of the invariant filter around |threshold|, |margin| wide, inside
//! [0, 1]; both ends are excluded.
struct FilterWindow
{
  FilterWindow(double threshold, double margin)
  {
    const double t = std::fabs(threshold), half = std::fabs(margin) / 2.0;
    lo = std::min(1.0, std::max(0.0, t - half));
    hi = std::min(t + half, 1.0);
  }
  bool
  Passes(double measure) const
  {
    return lo < measure && measure < hi;
  }
  double lo, hi;
};

//! Tensor scale modes 3 to 5 from the corrected eigenvalues; false for any other mode.
inline bool
TensorScale(int scaleMode, const double l[3], double s[3])
{
  switch (scaleMode)
  {
    case 3:
      s[0] = std::sqrt(l[0]);
      s[1] = std::sqrt(l[1]);
      s[2] = std::sqrt(l[2]);
      return true;
    case 4:
    {
      // A null tensor has no largest eigenvalue to normalise by; the guard keeps its glyph a
      // finite (1, 0, 0) instead of NaN points.
      const double l1 = (l[0] < 1e-14) ? l[0] + 1e-14 : l[0];
      s[0] = 1.0;
      s[1] = l[1] / l1;
      s[2] = l[2] / l1;
      return true;
    }
    case 5:
    {
      const double fa = DTMath::FractionalAnisotropy(l);
      const double mode = DTMath::Mode(l);
      for (int k = 0; k < 3; ++k)
      {
        s[k] = fa * std::exp(mode + l[k] - 0.5);
      }
      return true;
    }
    default:
      return false;
  }
}

//! Scale factor and clamping of a scale triple (when Scaling is on).
inline void
ApplyScaleFactor(int scaleMode, double factor, bool clamping, const double range[2], double s[3])
{
  for (int k = 0; k < 3; ++k)
  {
    s[k] = (scaleMode == 6) ? factor : s[k] * factor;
    if (clamping)
    {
      s[k] = (s[k] < range[0]) ? range[0] : std::min(range[1], s[k]);
    }
  }
}

//! The linear part of a glyph's transform and the matrix that carries its normals.
//!
//! A source point p goes to A p + t: scaled first, then turned, then translated. Normals go
//! through the cofactor matrix of A (det(A) times its inverse transpose, with the sign of det
//! taken out), which stays defined when a scale component is 0, and are renormalised.
struct GlyphTransform
{
  double A[3][3];
  double N[3][3];

  //! R turned (may be null: no turn), then scaled by s when `scaling`.
  void
  Set(const double R[3][3], const double s[3], bool scaling)
  {
    const double sc[3] = { scaling ? s[0] : 1.0, scaling ? s[1] : 1.0, scaling ? s[2] : 1.0 };
    // Cofactors of diag(sc): the normal matrix of R diag(sc) is R diag(cof) up to sign.
    double       cof[3] = { sc[1] * sc[2], sc[0] * sc[2], sc[0] * sc[1] };
    const double det = sc[0] * sc[1] * sc[2];
    if (det < 0.0)
    {
      cof[0] = -cof[0];
      cof[1] = -cof[1];
      cof[2] = -cof[2];
    }
    for (int i = 0; i < 3; ++i)
    {
      for (int j = 0; j < 3; ++j)
      {
        const double r = (R != nullptr) ? R[i][j] : (i == j ? 1.0 : 0.0);
        A[i][j] = r * sc[j];
        N[i][j] = r * cof[j];
      }
    }
  }

  template<typename T>
  void
  Point(const double p[3], const double t[3], T * out) const
  {
    out[0] = static_cast<T>(A[0][0] * p[0] + A[0][1] * p[1] + A[0][2] * p[2] + t[0]);
    out[1] = static_cast<T>(A[1][0] * p[0] + A[1][1] * p[1] + A[1][2] * p[2] + t[1]);
    out[2] = static_cast<T>(A[2][0] * p[0] + A[2][1] * p[1] + A[2][2] * p[2] + t[2]);
  }

  template<typename T>
  void
  Normal(const double n[3], T * out) const
  {
    double       v[3] = { N[0][0] * n[0] + N[0][1] * n[1] + N[0][2] * n[2],
                          N[1][0] * n[0] + N[1][1] * n[1] + N[1][2] * n[2],
                          N[2][0] * n[0] + N[2][1] * n[1] + N[2][2] * n[2] };
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0)
    {
      v[0] /= length;
      v[1] /= length;
      v[2] /= length;
    }
    out[0] = static_cast<T>(v[0]);
    out[1] = static_cast<T>(v[1]);
    out[2] = static_cast<T>(v[2]);
  }
};

//! The glyph's turn in the eigenvector frame: the columns e1, e2, e3 (the glyph's x axis goes
//! to e1), after a 180-degree turn for each negative scale component (about y for sx, z for sy,
//! x for sz). The three turns are diagonal sign matrices, so their order does not matter.
inline void
EigenFrameTurn(const double vectors[3][3], const double s[3], double R[3][3])
{
  double sign[3] = { 1.0, 1.0, 1.0 };
  if (s[0] < 0.0) // about y
  {
    sign[0] = -sign[0];
    sign[2] = -sign[2];
  }
  if (s[1] < 0.0) // about z
  {
    sign[0] = -sign[0];
    sign[1] = -sign[1];
  }
  if (s[2] < 0.0) // about x
  {
    sign[1] = -sign[1];
    sign[2] = -sign[2];
  }
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      R[i][j] = vectors[i][j] * sign[j];
    }
  }
}

//! The turn that points a glyph's x axis along v (|v| > 0): 180 degrees about the bisector of
//! x and v, or about y when v points down the x axis. False when no turn is needed.
inline bool
VectorTurn(const double v[3], double R[3][3])
{
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0))
  {
    return false;
  }
  double axis[3];
  if (v[1] != 0.0 || v[2] != 0.0)
  {
    axis[0] = (v[0] + length) / 2.0;
    axis[1] = v[1] / 2.0;
    axis[2] = v[2] / 2.0;
  }
  else if (v[0] < 0.0)
  {
    axis[0] = 0.0;
    axis[1] = 1.0;
    axis[2] = 0.0;
  }
  else
  {
    return false;
  }
  const double a = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (int k = 0; k < 3; ++k)
  {
    axis[k] /= a;
  }
  // A half turn about the unit axis a is 2 a a^T - I.
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      R[i][j] = 2.0 * axis[i] * axis[j] - (i == j ? 1.0 : 0.0);
    }
  }
  return true;
}

//! Copies tuples between two arrays of the same kind: a memcpy when both lie in one block of
//! memory (every array the glyph filters meet), the arrays' virtual tuple copy otherwise. The
//! target must have its final size before the copier is made: its memory is taken once.
class TupleCopier
{
public:
  TupleCopier(vtkAbstractArray * source, vtkAbstractArray * target)
      : m_Source(source)
      , m_Target(target)
  {
    if (source->HasStandardMemoryLayout() && target->HasStandardMemoryLayout() &&
        source->GetDataType() == target->GetDataType() &&
        source->GetNumberOfComponents() == target->GetNumberOfComponents())
    {
      m_Bytes = static_cast<size_t>(source->GetDataTypeSize()) * source->GetNumberOfComponents();
      m_From = static_cast<const unsigned char *>(source->GetVoidPointer(0));
      m_To = static_cast<unsigned char *>(target->GetVoidPointer(0));
    }
  }
  //! Target tuples first .. first + count - 1 all become source tuple i.
  void
  Replicate(vtkIdType i, vtkIdType first, vtkIdType count)
  {
    if (m_From != nullptr)
    {
      const unsigned char * from = m_From + i * m_Bytes;
      for (vtkIdType k = 0; k < count; ++k)
      {
        std::memcpy(m_To + (first + k) * m_Bytes, from, m_Bytes);
      }
    }
    else
    {
      for (vtkIdType k = 0; k < count; ++k)
      {
        m_Target->SetTuple(first + k, i, m_Source);
      }
    }
  }
  //! Target tuples first .. first + count - 1 become source tuples 0 .. count - 1.
  void
  CopyRun(vtkIdType first, vtkIdType count)
  {
    if (m_From != nullptr)
    {
      std::memcpy(m_To + first * m_Bytes, m_From, count * m_Bytes);
    }
    else
    {
      for (vtkIdType k = 0; k < count; ++k)
      {
        m_Target->SetTuple(first + k, k, m_Source);
      }
    }
  }

private:
  vtkAbstractArray *    m_Source;
  vtkAbstractArray *    m_Target;
  const unsigned char * m_From = nullptr;
  unsigned char *       m_To = nullptr;
  size_t                m_Bytes = 0;
};

//! The experimental intervoxel index of the first `count` points: value(i) = (value(i - 1) +
//! 2 AD(Ti, Tj1) + AD(Ti, Tj2) + AD(Ti, Tj3)) / 4 with j1 = i - 1, j2 = i - back, j3 = i + ahead
//! (kept inside 0 .. N - 1) and AD the angle between principal directions; every other point
//! gets 0.
inline void
IntervoxelIndex(const TupleReader &   tensors,
                vtkIdType             numPoints,
                vtkIdType             count,
                vtkIdType             back,
                vtkIdType             ahead,
                std::vector<double> & values)
{
  values.assign(static_cast<size_t>(numPoints), 0.0);
  double a = 0.0;
  double ti[9], tj[9];
  for (vtkIdType i = 0; i < std::min(count, numPoints); ++i)
  {
    tensors.Tuple(i, ti, 9);
    auto ad = [&](vtkIdType j) {
      tensors.Tuple(j, tj, 9);
      return DTMath::AngularDifference(ti, tj);
    };
    const double value = (a + 2.0 * ad(std::max<vtkIdType>(i - 1, 0)) + ad(std::max<vtkIdType>(i - back, 0)) +
                          ad(std::min<vtkIdType>(i + ahead, numPoints - 1))) *
                         0.25;
    values[static_cast<size_t>(i)] = value;
    a = value;
  }
}

//! The cells of one poly data by kind (0 vertices, 1 lines, 2 polygons, 3 strips): the size of
//! every cell and the flat list of their point ids.
struct CellTopology
{
  std::vector<vtkIdType> sizes[4];
  std::vector<vtkIdType> ids[4];

  void
  Read(vtkPolyData * data)
  {
    vtkCellArray * kinds[4] = { data->GetVerts(), data->GetLines(), data->GetPolys(), data->GetStrips() };
    for (int k = 0; k < 4; ++k)
    {
      sizes[k].clear();
      ids[k].clear();
      if (kinds[k] == nullptr)
      {
        continue;
      }
      auto cells = vtk::TakeSmartPointer(kinds[k]->NewIterator());
      for (cells->GoToFirstCell(); !cells->IsDoneWithTraversal(); cells->GoToNextCell())
      {
        vtkIdType         count = 0;
        const vtkIdType * points = nullptr;
        cells->GetCurrentCell(count, points);
        sizes[k].push_back(count);
        ids[k].insert(ids[k].end(), points, points + count);
      }
    }
  }
  vtkIdType
  NumberOfCells() const
  {
    return static_cast<vtkIdType>(sizes[0].size() + sizes[1].size() + sizes[2].size() + sizes[3].size());
  }
};

//! Writes the glyphs' cells kind by kind into id arrays sized beforehand, then hands them to
//! the output as its vertex, line, polygon and strip arrays.
class CellWriter
{
public:
  //! Room for `cells` cells of kind k holding `ids` point ids in all.
  void
  Reserve(int k, vtkIdType cells, vtkIdType ids)
  {
    m_Used[k] = true;
    m_Offsets[k] = vtkSmartPointer<vtkIdTypeArray>::New();
    m_Offsets[k]->SetNumberOfValues(cells + 1);
    m_Ids[k] = vtkSmartPointer<vtkIdTypeArray>::New();
    m_Ids[k]->SetNumberOfValues(std::max<vtkIdType>(ids, 1));
    m_OffsetPointer[k] = m_Offsets[k]->GetPointer(0);
    m_OffsetPointer[k][0] = 0;
    m_IdPointer[k] = m_Ids[k]->GetPointer(0);
  }
  //! The cells of one glyph whose first point is output point `offset`.
  void
  Append(const CellTopology & topology, vtkIdType offset)
  {
    for (int k = 0; k < 4; ++k)
    {
      const std::vector<vtkIdType> & sizes = topology.sizes[k];
      if (sizes.empty())
      {
        continue;
      }
      vtkIdType *       offsets = m_OffsetPointer[k] + m_CellCount[k];
      vtkIdType *       out = m_IdPointer[k] + m_IdCount[k];
      const vtkIdType * in = topology.ids[k].data();
      vtkIdType         end = offsets[0];
      for (vtkIdType size : sizes)
      {
        end += size;
        *++offsets = end;
      }
      const size_t count = topology.ids[k].size();
      for (size_t j = 0; j < count; ++j)
      {
        out[j] = in[j] + offset;
      }
      m_CellCount[k] += static_cast<vtkIdType>(sizes.size());
      m_IdCount[k] += static_cast<vtkIdType>(count);
    }
  }
  void
  Finish(vtkPolyData * output)
  {
    for (int k = 0; k < 4; ++k)
    {
      if (!m_Used[k])
      {
        continue;
      }
      m_Offsets[k]->SetNumberOfValues(m_CellCount[k] + 1);
      m_Ids[k]->SetNumberOfValues(m_IdCount[k]);
      vtkNew<vtkCellArray> cells;
      cells->SetData(m_Offsets[k], m_Ids[k]);
      switch (k)
      {
        case 0:
          output->SetVerts(cells);
          break;
        case 1:
          output->SetLines(cells);
          break;
        case 2:
          output->SetPolys(cells);
          break;
        default:
          output->SetStrips(cells);
          break;
      }
    }
  }

private:
  bool                            m_Used[4] = { false, false, false, false };
  vtkSmartPointer<vtkIdTypeArray> m_Offsets[4];
  vtkSmartPointer<vtkIdTypeArray> m_Ids[4];
  vtkIdType *                     m_OffsetPointer[4] = { nullptr, nullptr, nullptr, nullptr };
  vtkIdType *                     m_IdPointer[4] = { nullptr, nullptr, nullptr, nullptr };
  vtkIdType                       m_CellCount[4] = { 0, 0, 0, 0 };
  vtkIdType                       m_IdCount[4] = { 0, 0, 0, 0 };
};

//! Coordinates of the input points without a virtual call per point: straight from the point
//! array of a point set, from extent and index-to-physical matrix for image data, through the
//! data set's own accessor for anything else.
class PointReader
{
public:
  explicit PointReader(vtkDataSet * data)
      : m_Data(data)
  {
    if (auto * pointSet = vtkPointSet::SafeDownCast(data))
    {
      if (pointSet->GetPoints() != nullptr)
      {
        m_Points = TupleReader(pointSet->GetPoints()->GetData());
        m_Kind = Kind::Points;
      }
    }
    else if (auto * image = vtkImageData::SafeDownCast(data))
    {
      image->GetExtent(m_Extent);
      vtkMatrix4x4 * m = image->GetIndexToPhysicalMatrix();
      for (int r = 0; r < 3; ++r)
      {
        for (int c = 0; c < 4; ++c)
        {
          m_Matrix[r][c] = m->GetElement(r, c);
        }
      }
      m_Kind = Kind::Image;
    }
  }
  void
  Get(vtkIdType id, double x[3]) const
  {
    switch (m_Kind)
    {
      case Kind::Points:
        m_Points.Tuple(id, x, 3);
        break;
      case Kind::Image:
      {
        const vtkIdType nx = m_Extent[1] - m_Extent[0] + 1, ny = m_Extent[3] - m_Extent[2] + 1;
        const double    ijk[3] = { static_cast<double>(m_Extent[0] + id % nx),
                                   static_cast<double>(m_Extent[2] + (id / nx) % ny),
                                   static_cast<double>(m_Extent[4] + id / (nx * ny)) };
        for (int r = 0; r < 3; ++r)
        {
          x[r] = m_Matrix[r][0] * ijk[0] + m_Matrix[r][1] * ijk[1] + m_Matrix[r][2] * ijk[2] + m_Matrix[r][3];
        }
        break;
      }
      default:
        m_Data->GetPoint(id, x);
        break;
    }
  }

private:
  enum class Kind
  {
    Points,
    Image,
    Other
  };
  vtkDataSet * m_Data;
  Kind         m_Kind = Kind::Other;
  TupleReader  m_Points;
  int          m_Extent[6] = { 0, 0, 0, 0, 0, 0 };
  double       m_Matrix[3][4] = {};
};

//! The scale triple of a point before the scale factor: (s, s, s) under scale modes 0 and 6
//! with scale scalars, the vector's magnitude (1) or components (2) with a point vector, the
//! tensor modes 3 to 5 with tensors; (1, 1, 1) where the needed data is missing.
inline void
ScaleTriple(int                 scaleMode,
            bool                hasScalar,
            double              s,
            const double *      v,
            double              vMag,
            const EigenSystem * eigen,
            double              scale[3])
{
  scale[0] = scale[1] = scale[2] = 1.0;
  if (hasScalar && (scaleMode == 0 || scaleMode == 6))
  {
    scale[0] = scale[1] = scale[2] = s;
  }
  if (v != nullptr)
  {
    if (scaleMode == 2)
    {
      scale[0] = std::fabs(v[0]);
      scale[1] = std::fabs(v[1]);
      scale[2] = std::fabs(v[2]);
    }
    else if (scaleMode == 1)
    {
      scale[0] = scale[1] = scale[2] = vMag;
    }
  }
  if (eigen != nullptr)
  {
    TensorScale(scaleMode, eigen->corrected, scale);
  }
}

//! What the colour value of a point is made of.
struct ColourInputs
{
  bool                hasScalar = false;
  double              s = 0.0;      // scale scalar
  double              scaleX = 0.0; // the first scale component after factor and clamping
  bool                hasVector = false;
  double              vMag = 0.0;
  const EigenSystem * eigen = nullptr; // null without tensors
  double              intervoxel = 0.0;
};

//! The colour value of one point by colour code (codes 1 with colour scalars are copied by the
//! caller). `noData` is written where the needed data is missing; `corrected` chooses the
//! eigenvalues the tensor codes 3 to 11 read. `elevate` tells whether the value is multiplied
//! by the elevation factor (the tensor codes).
inline double
ColourValue(int colorMode, const ColourInputs & in, double noData, bool corrected, bool & elevate)
{
  elevate = false;
  switch (colorMode)
  {
    case 0:
      return in.hasScalar ? in.scaleX : noData;
    case 1:
      return noData;
    case 2:
      return in.hasVector ? in.vMag : noData;
    default:
      break;
  }
  if (in.eigen == nullptr)
  {
    return noData;
  }
  elevate = true;
  const double * l = corrected ? in.eigen->corrected : in.eigen->values;
  bool           known = false;
  switch (colorMode)
  {
    case 3:
      return Invariant(0, l, known);
    case 4:
      return Invariant(1, l, known);
    case 5:
    case 6:
    case 7:
      return Invariant(colorMode - 2, l, known);
    case 8:
      return DTMath::Trace(l);
    case 9:
    case 10:
    case 11:
      return l[colorMode - 9];
    case 12:
    {
      // The principal direction as extracted, whatever the mode.
      double index = 0.0;
      DTMath::RGBToIndex(std::fabs(in.eigen->vectors[0][0]),
                         std::fabs(in.eigen->vectors[1][0]),
                         std::fabs(in.eigen->vectors[2][0]),
                         index);
      return index;
    }
    case 13:
      return in.intervoxel;
    default:
      return in.hasScalar ? in.s : 0.0;
  }
}

//! Elevation positions t in [0, 1] of the given source vertices along d (its length is the
//! extent); a zero d means (0, 0, 1). False when d was zero.
inline bool
ElevationPositions(const double d[3], const double * points, vtkIdType count, std::vector<double> & t)
{
  const double norm2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  t.resize(static_cast<size_t>(count));
  for (vtkIdType j = 0; j < count; ++j)
  {
    const double * p = points + 3 * j;
    const double   u = (norm2 > 0.0) ? (d[0] * p[0] + d[1] * p[1] + d[2] * p[2]) / norm2 : p[2];
    t[static_cast<size_t>(j)] = std::min(1.0, std::max(0.0, u));
  }
  return norm2 > 0.0;
}

//! Writes one glyph's colour: `value` on every vertex, times 1 + t ElevFactor / g per vertex
//! when elevating (a zero g gives factor 1).
inline void
WriteColour(float *                     out,
            vtkIdType                   count,
            double                      value,
            bool                        elevate,
            const std::vector<double> & t,
            double                      factor,
            double                      g)
{
  if (elevate && g != 0.0)
  {
    for (vtkIdType j = 0; j < count; ++j)
    {
      out[j] = static_cast<float>(value * (1.0 + t[static_cast<size_t>(j)] * factor / g));
    }
  }
  else
  {
    std::fill(out, out + count, static_cast<float>(value));
  }
}
} // namespace glyphs_detail

#endif
