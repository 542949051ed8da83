/*
 * Edits fibre bundles in several ways: cutting at a slice, shortening or dropping long fibres,
 * keeping the parts near a label, ordering fibres by where they cross a slice, and painting fibre
 * voxels into a label overlay. Each editor reads the input polylines through Line and writes a new
 * bundle through FiberBundleBuilder, leaving the input unchanged. TakeOverBundle moves such a
 * result into a model in place. Voxel positions come from VolumeGeometry, so world points and the
 * grid must share its origin and spacing. CheckBundle guards most entry points and throws on a
 * null or empty bundle.
 */
#include "tractography/FiberEditing.h"
#include "tractography/FiberBundle.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkClipPolyData.h>
#include <vtkFloatArray.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvix
{
void
CheckBundle(vtkPolyData * bundle)
{
  if (bundle == nullptr)
  {
    ThrowTractographyError("No fibre bundle selected");
  }
  // A bundle whose fibres were all cut away keeps its polylines but has no point left.
  if (bundle->GetNumberOfLines() == 0 || bundle->GetNumberOfPoints() == 0)
  {
    ThrowTractographyError("The fibre bundle has no fibres");
  }
}

void
TakeOverBundle(vtkPolyData * model, vtkPolyData * edited)
{
  // The model shares the edited bundle's arrays and cell lists instead of copying them; model must
  // not be null.
  model->SetPoints(edited->GetPoints());
  model->SetVerts(edited->GetVerts());
  model->SetLines(edited->GetLines());
  model->SetPolys(edited->GetPolys());
  model->SetStrips(edited->GetStrips());
  model->GetPointData()->ShallowCopy(edited->GetPointData());
  model->GetCellData()->ShallowCopy(edited->GetCellData());
  // Modified tells pipelines fed by the model to update.
  model->Modified();
}

namespace
{
// The points of one polyline as world positions.
struct FiberView
{
  vtkIdType         n = 0;
  // Valid only until the next cell is read.
  const vtkIdType * ids = nullptr;
};

FiberView
Line(vtkPolyData * bundle, vtkIdType cell)
{
  FiberView f;
  GetFiberPointIds(bundle, cell, f.n, f.ids);
  return f;
}

long
AxisIndex(const VolumeGeometry & g, const double p[3], int axis)
{
  // For example, origin 10, spacing 2 and p = 16 give 3.0 before NearestIndex.
  return NearestIndex((p[axis] - g.Origin[axis]) / g.Spacing[axis]);
}
} // namespace

vtkSmartPointer<vtkPolyData>
CutFibers(vtkPolyData * bundle, const VolumeGeometry & g, int axis, int slice, int side)
{
  // Throws on a bad bundle or axis before any cell is read.
  CheckBundle(bundle);
  if (axis < 0 || axis > 2)
  {
    ThrowTractographyError("The cut axis must be 0 (x), 1 (y) or 2 (z)");
  }
  FiberBundleBuilder builder(false);
  const vtkIdType    cells = bundle->GetNumberOfLines();
  for (vtkIdType c = 0; c < cells; ++c)
  {
    const FiberView f = Line(bundle, c);
    // Copy the ids: reading points may not disturb them, but the next cell would.
    const std::vector<vtkIdType> ids(f.ids, f.ids + f.n);
    for (const vtkIdType id : ids)
    {
      double p[3];
      bundle->GetPoint(id, p);
      const long e = AxisIndex(g, p, axis);
      // The slice itself belongs to both sides.
      if ((side == 0 && e >= slice) || (side == 1 && e <= slice))
      {
        // A side other than 0 or 1 keeps no point, which leaves every fibre empty.
        builder.AddPoint(p);
      }
    }
    // One cell per input fibre even when nothing is left, so cell numbers stay aligned with the
    // input.
    builder.EndFiberKeepEmpty();
  }
  return builder.GetBundle();
}

vtkSmartPointer<vtkPolyData>
ClipSurface(vtkPolyData * model, const double origin[3], const double normal[3])
{
  if (model == nullptr)
  {
    ThrowTractographyError("No model selected");
  }
  auto plane = vtkSmartPointer<vtkPlane>::New();
  plane->SetOrigin(origin[0], origin[1], origin[2]);
  plane->SetNormal(normal[0], normal[1], normal[2]);
  // vtkClipPolyData keeps the part where the plane function is positive, which is the side the
  // normal points to.
  auto clip = vtkSmartPointer<vtkClipPolyData>::New();
  clip->SetInputData(model);
  clip->SetClipFunction(plane);
  clip->Update();
  auto result = vtkSmartPointer<vtkPolyData>::New();
  // A shallow copy detached from the clip filter, which goes out of scope here.
  result->ShallowCopy(clip->GetOutput());
  return result;
}

float
FiberSizeLimit(vtkPolyData * bundle, float factor)
{
  CheckBundle(bundle);
  const vtkIdType cells = bundle->GetNumberOfLines();
  float           sum = 0.0f;
  for (vtkIdType c = 0; c < cells; ++c)
  {
    sum += static_cast<float>(Line(bundle, c).n);
  }
  // CheckBundle ensures cells > 0. Fibres of 10, 20 and 30 points with factor 1.5 give 20 x 1.5 =
  // 30.
  return sum / static_cast<float>(cells) * factor;
}

vtkSmartPointer<vtkPolyData>
RemoveLargeFibers(vtkPolyData * bundle, float factor)
{
  const float        limit = FiberSizeLimit(bundle, factor);
  FiberBundleBuilder builder(false);
  const vtkIdType    cells = bundle->GetNumberOfLines();
  for (vtkIdType c = 0; c < cells; ++c)
  {
    const FiberView              f = Line(bundle, c);
    const std::vector<vtkIdType> ids(f.ids, f.ids + f.n);
    // Keeps fibres with fewer points than limit: with limit 30 a 29-point fibre stays and a
    // 30-point one goes, and a NaN limit drops every fibre. Dropped fibres leave no cell, so later
    // cell numbers shift.
    if (!(limit > static_cast<float>(ids.size())))
    {
      continue;
    }
    for (const vtkIdType id : ids)
    {
      builder.AddPoint(bundle->GetPoint(id));
    }
    builder.EndFiberKeepEmpty();
  }
  return builder.GetBundle();
}

vtkSmartPointer<vtkPolyData>
ResizeLargeFibers(vtkPolyData * bundle, float factor)
{
  const float        limit = FiberSizeLimit(bundle, factor);
  FiberBundleBuilder builder(false);
  const vtkIdType    cells = bundle->GetNumberOfLines();
  for (vtkIdType c = 0; c < cells; ++c)
  {
    const FiberView              f = Line(bundle, c);
    const std::vector<vtkIdType> ids(f.ids, f.ids + f.n);
    // Keeps the points whose index is below limit. Limit 30 keeps 30 points, and limit 29.5 also
    // keeps 30; shorter fibres are copied whole.
    for (std::size_t i = 0; i < ids.size() && limit > static_cast<float>(i); ++i)
    {
      builder.AddPoint(bundle->GetPoint(ids[i]));
    }
    builder.EndFiberKeepEmpty();
  }
  return builder.GetBundle();
}

vtkSmartPointer<vtkPolyData>
RetainNearbyFibers(vtkPolyData * bundle, float factor, const LabelImageType * overlay, int label)
{
  if (overlay == nullptr)
  {
    ThrowTractographyError("No label overlay");
  }
  const float           limit = FiberSizeLimit(bundle, factor);
  const VolumeGeometry  og = VolumeGeometry::Of(overlay);
  const unsigned char * labels = overlay->GetBufferPointer();
  // True when p falls in an overlay voxel carrying label; a label outside 0 to 255 never matches.
  auto                  inLabel = [&](const double p[3]) {
    const itk::Index<3> v = og.VoxelOf(p);
    return og.IsInside(v) && static_cast<int>(labels[og.Offset(v)]) == label;
  };

  FiberBundleBuilder  builder(false);
  const vtkIdType     cells = bundle->GetNumberOfLines();
  // Buffers reused for every fibre.
  std::vector<double> points;
  std::vector<float>  distance;
  std::vector<char>   inside;
  for (vtkIdType c = 0; c < cells; ++c)
  {
    const FiberView f = Line(bundle, c);
    const auto      n = static_cast<std::size_t>(f.n);
    points.resize(3 * n);
    distance.resize(n);
    inside.resize(n);
    for (std::size_t j = 0; j < n; ++j)
    {
      bundle->GetPoint(f.ids[j], &points[3 * j]);
    }
    auto step = [&](std::size_t a, std::size_t b) {
      const double dx = points[3 * a] - points[3 * b], dy = points[3 * a + 1] - points[3 * b + 1],
                   dz = points[3 * a + 2] - points[3 * b + 2];
      return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    };
    // Forward pass: the distance along the fibre from the last labelled point at or before j.
    // 999999 marks that no labelled point has been seen yet.
    float w = 999999.0f;
    for (std::size_t j = 0; j < n; ++j)
    {
      inside[j] = inLabel(&points[3 * j]);
      if (inside[j])
      {
        w = 0.0f;
      }
      else if (j > 0)
      {
        w += step(j, j - 1);
      }
      distance[j] = w;
    }
    w = 999999.0f;
    // The backward pass takes the distance from the next labelled point, keeps the smaller of the
    // two and keeps points nearer than limit. Points are added from last to first, so each kept
    // fibre comes out reversed. Example: five points 1 apart, only the middle one labelled, limit
    // 1.5: the distances are 2, 1, 0, 1, 2, so points 3, 2 and 1 are kept in that order.
    for (std::size_t k = n; k-- > 0;)
    {
      if (inside[k])
      {
        w = 0.0f;
      }
      else if (k + 1 < n)
      {
        w += step(k + 1, k);
      }
      distance[k] = std::min(distance[k], w);
      if (limit > distance[k])
      {
        builder.AddPoint(&points[3 * k]);
      }
    }
    // Empty fibres are kept, so cells stay aligned with the input.
    builder.EndFiberKeepEmpty();
  }
  return builder.GetBundle();
}

namespace
{
template<typename TQualifies>
OrderedFibers
Order(vtkPolyData * bundle, const VolumeGeometry & g, int reverseAxis, TQualifies qualifies)
{
  CheckBundle(bundle);
  struct Entry
  {
    long      key;
    vtkIdType cell;
  };
  std::vector<Entry> order;
  const vtkIdType    cells = bundle->GetNumberOfLines();
  for (vtkIdType c = 0; c < cells; ++c)
  {
    const FiberView f = Line(bundle, c);
    for (vtkIdType j = 0; j < f.n; ++j)
    {
      double p[3];
      bundle->GetPoint(f.ids[j], p);
      // Each fibre's first qualifying point gives its key, the y voxel index; fibres with no such
      // point are left out.
      if (qualifies(p))
      {
        const Entry e{ AxisIndex(g, p, 1), c };
        // Before the first greater key: keys ascend, equal keys keep the input order.
        const auto at = std::upper_bound(
          order.begin(), order.end(), e, [](const Entry & a, const Entry & b) { return a.key < b.key; });
        order.insert(at, e);
        break;
      }
    }
  }

  FiberBundleBuilder builder(true);
  for (const Entry & e : order)
  {
    const FiberView              f = Line(bundle, e.cell);
    const std::vector<vtkIdType> ids(f.ids, f.ids + f.n);
    double                       first[3], last[3];
    bundle->GetPoint(ids.front(), first);
    bundle->GetPoint(ids.back(), last);
    // Every fibre starts at its end with the larger coordinate along the axis.
    const bool reversed = first[reverseAxis] < last[reverseAxis];
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
      const vtkIdType id = reversed ? ids[ids.size() - 1 - i] : ids[i];
      // Every point carries its input cell number as its scalar, so the source fibre can be traced
      // back.
      builder.AddPoint(bundle->GetPoint(id), static_cast<float>(e.cell));
    }
    builder.EndFiber();
  }
  OrderedFibers result;
  // Counts only the fibres that qualified.
  result.NumberOfFibers = static_cast<unsigned int>(order.size());
  result.Bundle = builder.GetBundle();
  return result;
}
} // namespace

OrderedFibers
OrderFibersCoronal(vtkPolyData * bundle, const VolumeGeometry & g, int slice)
{
  // A fibre qualifies when a point's z index equals slice; fibres are turned to start at their
  // larger-z end.
  return Order(bundle, g, 2, [&](const double p[3]) { return AxisIndex(g, p, 2) == slice; });
}

OrderedFibers
OrderFibersCoronal2(vtkPolyData * bundle, const VolumeGeometry & g, int slice)
{
  // A fibre qualifies when a point's x index lies within one of slice; fibres are turned to start
  // at their larger-x end.
  return Order(bundle, g, 0, [&](const double p[3]) {
    const long x = AxisIndex(g, p, 0);
    return x >= slice - 1 && x <= slice + 1;
  });
}

void
ProjectROIsFromFibers(vtkPolyData * bundle, LabelImageType * overlay, unsigned char value)
{
  CheckBundle(bundle);
  if (overlay == nullptr)
  {
    ThrowTractographyError("No label overlay");
  }
  const VolumeGeometry og = VolumeGeometry::Of(overlay);
  unsigned char *      labels = overlay->GetBufferPointer();
  const vtkIdType      cells = bundle->GetNumberOfLines();
  for (vtkIdType c = 0; c < cells; ++c)
  {
    const FiberView f = Line(bundle, c);
    for (vtkIdType j = 0; j < f.n; ++j)
    {
      double p[3];
      bundle->GetPoint(f.ids[j], p);
      const itk::Index<3> v = og.VoxelOf(p);
      if (og.IsInside(v))
      {
        // Overwrites whatever label was there; a value of 0 clears the voxels the fibres cross.
        labels[og.Offset(v)] = value;
      }
    }
  }
  // The buffer was written directly, so Modified is needed for users of the overlay to see the
  // painted voxels.
  overlay->Modified();
}
} // namespace kelvix
