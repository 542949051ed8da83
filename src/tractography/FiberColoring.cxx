/*
 * Computes per-point scalar arrays that colour a fibre bundle, together with the colour-map range
 * and slider settings each colour mode needs. ComputeFiberScalars checks the mode, the bundle and,
 * for tensor modes, the tensor volume. It then allocates one zeroed float per point and hands the
 * raw array to the mode's producer. Each producer walks every fibre's points through
 * ForEachFiberPoint. InstallFiberScalars then makes the array the bundle's active scalars if the
 * producer left it set. Fixed colours for the other modes come from GetFixedFiberColor.
 */
#include "tractography/FiberColoring.h"
#include "tractography/FiberBundle.h"
#include "tractography/FiberEditing.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace kelvix
{
bool
GetFixedFiberColor(int mode, double rgb[3])
{
  static const double colours[7][3] = { { 1.0, 0.8, 0.2 }, { 0.8, 0.8, 0.8 }, { 0.3, 0.3, 0.3 }, { 0.9, 0.1, 0.1 },
                                        { 0.1, 0.8, 0.1 }, { 0.1, 0.5, 0.7 }, { 0.1, 0.1, 0.7 } };
  if (mode < ColorModeSkin || mode > ColorModeSea)
  {
    return false;
  }
  // Row mode - ColorModeSkin is copied, so ColorModeSkin takes the first row.
  std::copy(colours[mode - ColorModeSkin], colours[mode - ColorModeSkin] + 3, rgb);
  return true;
}

bool
IsScalarProducerMode(int mode)
{
  // The six modes handled by ComputeFiberScalars; any other mode is refused there.
  return mode == ColorModeFA || mode == ColorModeSize || mode == ColorModeMD || mode == ColorModeDistance ||
         mode == ColorModeMajorEig || mode == ColorModeCurvature;
}

bool
NeedsTensorVolume(int mode)
{
  // The modes whose values are read from the tensor at each point.
  return mode == ColorModeFA || mode == ColorModeMD || mode == ColorModeMajorEig;
}

namespace
{
// Tuples of the point data's first array, 0 without arrays.
vtkIdType
PointDataTuples(vtkPolyData * bundle)
{
  vtkPointData * pd = bundle->GetPointData();
  // Compared with the point count to tell whether the bundle already carries per-point data.
  return pd->GetNumberOfArrays() > 0 ? pd->GetArray(0)->GetNumberOfTuples() : 0;
}

float
Distance(const double a[3], const double b[3])
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Calls visit(cell, j, n, id) for every point of every fibre, cells in order.
template<typename TVisit>
void
ForEachFiberPoint(vtkPolyData * bundle, TVisit visit)
{
  const vtkIdType cells = bundle->GetNumberOfLines();
  for (vtkIdType c = 0; c < cells; ++c)
  {
    vtkIdType         n = 0;
    const vtkIdType * ids = nullptr;
    GetFiberPointIds(bundle, c, n, ids);
    // The ids are copied once per cell, so the visitor may read points freely. It sees each
    // fibre's points in order, which the arc and curvature producers rely on.
    const std::vector<vtkIdType> copy(ids, ids + n);
    for (vtkIdType j = 0; j < n; ++j)
    {
      visit(c, j, n, copy);
    }
  }
}

// FA, mean diffusivity or the major eigenvalue at each point (0 outside the volume), with the
// mode's fixed slider range (the major eigenvalue's up to its largest value).
void
TensorScalars(int mode, vtkPolyData * bundle, const TensorImageType * tensors, float * v, FiberScalars & result)
{
  const TensorSampler sampler(tensors);
  float               largest = 0.0f;
  ForEachFiberPoint(bundle, [&](vtkIdType, vtkIdType j, vtkIdType, const std::vector<vtkIdType> & ids) {
    double p[3];
    bundle->GetPoint(ids[j], p);
    // A null tensor means the point lies outside the volume, so the point gets 0.
    const TensorPixelType * t = sampler.At(p);
    float                   value = 0.0f;
    if (t != nullptr)
    {
      if (mode == ColorModeFA)
      {
        value = FiberFA(*t);
      }
      else if (mode == ColorModeMD)
      {
        // The mean of tensor components 0, 3 and 5.
        value = static_cast<float>((double((*t)[0]) + double((*t)[3]) + double((*t)[5])) / 3.0);
      }
      else
      {
        value = static_cast<float>(LargestEigenvalue(*t));
      }
    }
    // A point listed by several fibres ends up with the value of the last fibre visited.
    v[ids[j]] = value;
    // largest starts at 0, so with no positive value the major-eigenvalue range is 0 .. 0.
    largest = std::max(largest, value);
  });
  result.SetsSliders = true;
  if (mode == ColorModeFA)
  {
    result.MapperRange[0] = 0.2, result.MapperRange[1] = 0.7;
    result.SliderMinimum = 0, result.SliderMaximum = 1, result.SliderStep = 0.01;
    result.SliderLow = 0.2, result.SliderHigh = 0.7;
  }
  else if (mode == ColorModeMD)
  {
    result.MapperRange[0] = 0.06, result.MapperRange[1] = 0.1;
    result.SliderMinimum = 0.06, result.SliderMaximum = 0.15, result.SliderStep = 0.001;
    result.SliderLow = 0.06, result.SliderHigh = 0.1;
  }
  else
  {
    result.MapperRange[0] = 0, result.MapperRange[1] = largest;
    result.SliderMinimum = 0, result.SliderMaximum = largest, result.SliderStep = 0.01;
    result.SliderLow = 0, result.SliderHigh = largest;
  }
}

// Each fibre's length at all its points, the sliders over the lengths' whole millimetres.
void
SizeScalars(vtkPolyData * bundle, vtkIdType points, float * v, FiberScalars & result)
{
  float largest = 0.0f, smallest = 1000000.0f;
  ForEachFiberPoint(bundle, [&](vtkIdType, vtkIdType j, vtkIdType n, const std::vector<vtkIdType> & ids) {
    // The work is done once per fibre, at its first point; calls for later points return at once.
    if (j != 0)
    {
      return;
    }
    float length = 0.0f;
    for (vtkIdType k = 1; k < n; ++k)
    {
      double a[3], b[3];
      bundle->GetPoint(ids[k], a);
      bundle->GetPoint(ids[k - 1], b);
      length += Distance(a, b);
    }
    for (vtkIdType k = 0; k < n; ++k)
    {
      v[ids[k]] = length;
    }
    largest = std::max(largest, length);
    smallest = std::min(smallest, length);
  });
  // Without point data (an edited bundle) the size colouring is not offered.
  if (PointDataTuples(bundle) != points)
  {
    // Clearing Scalars makes InstallFiberScalars leave the bundle alone, although the values were
    // computed.
    result.Scalars = nullptr;
    return;
  }
  // Lengths from 12.7 to 40.2 give sliders from 12 to 40 in steps of 0.28, while the mapper uses
  // the exact 12.7 .. 40.2.
  const double lo = std::trunc(smallest), hi = std::trunc(largest);
  result.MapperRange[0] = smallest, result.MapperRange[1] = largest;
  result.SetsSliders = true;
  result.SliderMinimum = lo, result.SliderMaximum = hi, result.SliderStep = (hi - lo) / 100.0;
  result.SliderLow = lo, result.SliderHigh = hi;
}

// The arc length from the fibre's first point, the sliders from 0 to the longest's whole millimetres.
void
DistanceScalars(vtkPolyData * bundle, vtkIdType points, float * v, FiberScalars & result)
{
  float largest = 0.0f;
  float arc = 0.0f;
  ForEachFiberPoint(bundle, [&](vtkIdType, vtkIdType j, vtkIdType, const std::vector<vtkIdType> & ids) {
    if (j == 0)
    {
      // Each fibre restarts at 0. Because points come in order, arc carries over from the previous
      // point: points at x = 0, 1 and 3 get 0, 1 and 3.
      arc = 0.0f;
    }
    else
    {
      double a[3], b[3];
      bundle->GetPoint(ids[j], a);
      bundle->GetPoint(ids[j - 1], b);
      arc += Distance(a, b);
    }
    v[ids[j]] = arc;
    largest = std::max(largest, arc);
  });
  std::cout << "NumberOfTuples " << PointDataTuples(bundle) << std::endl;
  std::cout << "NumberOfScalars " << points << std::endl;
  std::cout << " max_dist " << largest << std::endl;
  if (PointDataTuples(bundle) != points)
  {
    result.Scalars = nullptr;
    return;
  }
  std::cout << "Setting Scalars Distance Max: " << largest << std::endl;
  const double hi = std::trunc(largest);
  result.MapperRange[0] = 0, result.MapperRange[1] = largest;
  result.SetsSliders = true;
  // A largest arc of 40.6 gives sliders from 0 to 40 in steps of 0.4.
  result.SliderMinimum = 0, result.SliderMaximum = hi, result.SliderStep = hi / 100.0;
  result.SliderLow = 0, result.SliderHigh = hi;
}

// The turn at each interior point, in radians (0 .. pi/2: a fold back counts as straight);
// the two end points, which have no turn, get 0.
void
CurvatureScalars(vtkPolyData * bundle, float * v, FiberScalars & result)
{
  ForEachFiberPoint(bundle, [&](vtkIdType, vtkIdType j, vtkIdType n, const std::vector<vtkIdType> & ids) {
    // End points keep the 0 the array was filled with.
    if (j == 0 || j == n - 1)
    {
      return;
    }
    double p0[3], p1[3], p2[3];
    bundle->GetPoint(ids[j - 1], p0);
    bundle->GetPoint(ids[j], p1);
    bundle->GetPoint(ids[j + 1], p2);
    float a[3], b[3];
    for (int k = 0; k < 3; ++k)
    {
      a[k] = static_cast<float>(p1[k] - p0[k]);
      b[k] = static_cast<float>(p2[k] - p1[k]);
    }
    const float na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    float       value = 0.0f;
    // A repeated point gives a zero-length segment and a turn of 0.
    if (na > 0.0f && nb > 0.0f)
    {
      // The absolute cosine folds angles above 90 degrees back, and min(1, c) keeps rounding above
      // 1 out of acos.
      const float c = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (na * nb);
      value = std::fabs(std::acos(std::min(1.0f, c)));
    }
    v[ids[j]] = value;
  });
  // Only the mapper range is set; this producer does not touch the slider fields.
  result.MapperRange[0] = 0, result.MapperRange[1] = 1;
}
} // namespace

FiberScalars
ComputeFiberScalars(int mode, vtkPolyData * bundle, const TensorImageType * tensors)
{
  // The checks run in this order: mode, bundle, tensor volume. The first failure throws.
  if (!IsScalarProducerMode(mode))
  {
    ThrowTractographyError("Colour mode " + std::to_string(mode) + " has no scalar producer");
  }
  CheckBundle(bundle);
  if (NeedsTensorVolume(mode) && tensors == nullptr)
  {
    ThrowTractographyError("No tensor volume selected for the fibre colours");
  }

  // One value per point id: points that no fibre lists keep 0, so the array always covers the
  // whole point list.
  const vtkIdType points = bundle->GetNumberOfPoints();
  auto            values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetNumberOfComponents(1);
  values->SetNumberOfTuples(points);
  values->FillValue(0.0f);
  // Producers write through this raw pointer, indexed by point id.
  float * v = values->GetPointer(0);

  FiberScalars result;
  result.Scalars = values;
  switch (mode)
  {
    case ColorModeFA:
    case ColorModeMD:
    case ColorModeMajorEig:
      TensorScalars(mode, bundle, tensors, v, result);
      break;
    case ColorModeSize:
      SizeScalars(bundle, points, v, result);
      break;
    case ColorModeDistance:
      DistanceScalars(bundle, points, v, result);
      break;
    case ColorModeCurvature:
      CurvatureScalars(bundle, v, result);
      break;
    default:
      break;
  }
  return result;
}

void
InstallFiberScalars(vtkPolyData * bundle, const FiberScalars & scalars)
{
  // A null bundle or cleared scalars leave the bundle unchanged.
  if (bundle != nullptr && scalars.Scalars)
  {
    bundle->GetPointData()->SetScalars(scalars.Scalars);
  }
}
} // namespace kelvix
