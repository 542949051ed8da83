#ifndef glyphs_tests_GlyphFixtures_h
#define glyphs_tests_GlyphFixtures_h

// Small synthetic inputs of the glyph tests: tensors made from chosen eigenvalues and axes, point
// sets carrying them, and sources whose points make the glyph's transform readable.

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
#include <vector>

namespace glyphtest
{
using Vec3 = std::array<double, 3>;
using Tensor9 = std::array<double, 9>;

inline Vec3
Normalized(Vec3 v)
{
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return { v[0] / n, v[1] / n, v[2] / n };
}

inline Vec3
Cross(const Vec3 & a, const Vec3 & b)
{
  return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
}

inline double
Dot(const Vec3 & a, const Vec3 & b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

//! An orthonormal right-handed frame whose first axis is e1 (the others any perpendiculars).
inline std::array<Vec3, 3>
FrameAlong(Vec3 e1)
{
  e1 = Normalized(e1);
  const Vec3 helper = std::fabs(e1[0]) < 0.9 ? Vec3{ 1, 0, 0 } : Vec3{ 0, 1, 0 };
  const Vec3 e2 = Normalized(Cross(e1, helper));
  const Vec3 e3 = Cross(e1, e2);
  return { e1, e2, e3 };
}

//! sum_k l_k e_k e_k^T as nine row-major components.
inline Tensor9
FromEigen(const Vec3 & l, const std::array<Vec3, 3> & e)
{
  Tensor9 t{};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        t[3 * i + j] += l[k] * e[k][i] * e[k][j];
  return t;
}

inline Tensor9
Diagonal(double a, double b, double c)
{
  return { a, 0, 0, 0, b, 0, 0, 0, c };
}

//! Points with one tensor each (float arrays, as the glyph inputs carry them).
inline vtkSmartPointer<vtkPolyData>
TensorPoints(const std::vector<Vec3> & positions, const std::vector<Tensor9> & tensors)
{
  vtkNew<vtkPoints>     points;
  vtkNew<vtkFloatArray> array;
  array->SetNumberOfComponents(9);
  for (size_t i = 0; i < positions.size(); ++i)
  {
    points->InsertNextPoint(positions[i].data());
    float t[9];
    for (int c = 0; c < 9; ++c)
      t[c] = static_cast<float>(tensors[i][c]);
    array->InsertNextTypedTuple(t);
  }
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->GetPointData()->SetTensors(array);
  return data;
}

//! One point at each unit axis end, joined by nothing: glyph vertex k is centre + A e_k, so its
//! distance from the centre is |scale k| and its direction the glyph's turned axis k.
inline vtkSmartPointer<vtkPolyData>
AxisEnds()
{
  vtkNew<vtkPoints>    points;
  vtkNew<vtkCellArray> verts;
  for (int k = 0; k < 3; ++k)
  {
    double p[3] = { 0, 0, 0 };
    p[k] = 1.0;
    const vtkIdType id = points->InsertNextPoint(p);
    verts->InsertNextCell(1, &id);
  }
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetVerts(verts);
  return data;
}

//! Vertex j of glyph g (P vertices per glyph) minus the glyph's centre.
inline Vec3
Offset(vtkPolyData * glyphs, vtkIdType g, vtkIdType P, vtkIdType j, const Vec3 & centre)
{
  double p[3];
  glyphs->GetPoint(g * P + j, p);
  return { p[0] - centre[0], p[1] - centre[1], p[2] - centre[2] };
}

// Invariants from the matrix itself (no eigen-solver): the deviatoric norm gives FA and RA.
inline double
Trace(const Tensor9 & t)
{
  return t[0] + t[4] + t[8];
}
inline double
FrobeniusNorm(const Tensor9 & t)
{
  double s = 0;
  for (double v : t)
    s += v * v;
  return std::sqrt(s);
}
inline double
DeviatoricNorm(const Tensor9 & t)
{
  Tensor9      d = t;
  const double m = Trace(t) / 3.0;
  d[0] -= m;
  d[4] -= m;
  d[8] -= m;
  return FrobeniusNorm(d);
}
//! sqrt(3/2) |dev D| / |D|.
inline double
FractionalAnisotropy(const Tensor9 & t)
{
  return std::sqrt(1.5) * DeviatoricNorm(t) / FrobeniusNorm(t);
}
//! The glyphs' RA: sqrt(3/2) |dev D| / trace, the published RA divided by sqrt(2).
inline double
RelativeAnisotropy(const Tensor9 & t)
{
  return std::sqrt(1.5) * DeviatoricNorm(t) / Trace(t);
}
} // namespace glyphtest

#endif
