// Hand-made fibre bundles for the editing, colouring and measure tests.
#ifndef BundleFixture_h
#define BundleFixture_h

#include "tractography/FiberBundle.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <array>
#include <vector>

namespace fixture
{
using Points = std::vector<std::array<double, 3>>;

/** A bundle of the given fibres (one polyline each, also when empty); with `scalars`, every point
 * carries the value 1. */
inline vtkSmartPointer<vtkPolyData>
Bundle(const std::vector<Points> & fibres, bool scalars = false)
{
  kelvix::FiberBundleBuilder builder(scalars);
  for (const auto & f : fibres)
  {
    for (const auto & p : f)
      builder.AddPoint(p.data(), 1.0f);
    builder.EndFiberKeepEmpty();
  }
  return builder.GetBundle();
}

/** n points from `start` in steps of `step`. */
inline Points
Line(std::array<double, 3> start, std::array<double, 3> step, int n)
{
  Points p;
  for (int i = 0; i < n; ++i)
    p.push_back({ start[0] + i * step[0], start[1] + i * step[1], start[2] + i * step[2] });
  return p;
}

/** The fibres of a bundle as point lists. */
inline std::vector<Points>
Fibres(vtkPolyData * bundle)
{
  std::vector<Points> fibres;
  for (vtkIdType c = 0; c < bundle->GetNumberOfLines(); ++c)
  {
    vtkIdType         n;
    const vtkIdType * ids;
    bundle->GetLines()->GetCellAtId(c, n, ids);
    fibres.emplace_back();
    for (vtkIdType j = 0; j < n; ++j)
    {
      double p[3];
      bundle->GetPoint(ids[j], p);
      fibres.back().push_back({ p[0], p[1], p[2] });
    }
  }
  return fibres;
}
} // namespace fixture

#endif
