#include "models/vtkSimplifyPolylines.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

vtkStandardNewMacro(vtkSimplifyPolylines);

namespace
{
// Squared distance of p from the segment a-b.
double
SquaredDistanceToSegment(const double p[3], const double a[3], const double b[3])
{
  double ab[3], ap[3];
  double abab = 0.0, apab = 0.0;
  for (int k = 0; k < 3; ++k)
  {
    ab[k] = b[k] - a[k];
    ap[k] = p[k] - a[k];
    abab += ab[k] * ab[k];
    apab += ap[k] * ab[k];
  }
  double t = abab > 0.0 ? apab / abab : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  double d2 = 0.0;
  for (int k = 0; k < 3; ++k)
  {
    const double d = ap[k] - t * ab[k];
    d2 += d * d;
  }
  return d2;
}

// The point arrays whose values the thinned lines must still show (none without point data), with the
// largest difference each component may have from the blend and the inverse of its spread (to compare
// components of different spreads when choosing the point to keep).
struct PointValues
{
  std::vector<vtkDataArray *> Arrays;
  std::vector<double>         Tolerance;
  std::vector<double>         InverseSpread;
  std::size_t                 Components = 0;

  PointValues(vtkPointData * pd, double fraction)
  {
    for (int a = 0; pd != nullptr && a < pd->GetNumberOfArrays(); ++a)
    {
      vtkDataArray * array = pd->GetArray(a); // null for arrays that are not numeric
      if (array == nullptr || array->GetNumberOfComponents() < 1 || array->GetNumberOfComponents() > 4)
      {
        continue;
      }
      Arrays.push_back(array);
      for (int c = 0; c < array->GetNumberOfComponents(); ++c)
      {
        double range[2];
        array->GetFiniteRange(range, c);
        const double spread = range[1] > range[0] ? range[1] - range[0] : 0.0;
        Tolerance.push_back(fraction * spread);
        InverseSpread.push_back(spread > 0.0 ? 1.0 / spread : 1.0);
      }
      Components += static_cast<std::size_t>(array->GetNumberOfComponents());
    }
  }
};

// One polyline: its points (three coordinates a point), their arc length from the first point, their
// values (PointValues::Components a point), and what MarkKept works with.
struct Polyline
{
  std::vector<double>                              Xyz, Arc, Values;
  std::vector<char>                                Keep;
  std::vector<std::pair<std::size_t, std::size_t>> Pieces;

  void
  Read(vtkPoints * points, const PointValues & values, const vtkIdType * ids, vtkIdType n)
  {
    const auto count = static_cast<std::size_t>(n);
    Xyz.resize(3 * count);
    Arc.resize(count);
    Values.resize(values.Components * count);
    for (std::size_t j = 0; j < count; ++j)
    {
      double * p = &Xyz[3 * j];
      points->GetPoint(ids[j], p);
      Arc[j] = 0.0;
      if (j > 0)
      {
        const double dx = p[0] - p[-3], dy = p[1] - p[-2], dz = p[2] - p[-1];
        Arc[j] = Arc[j - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
      }
      double * v = Values.data() + values.Components * j;
      for (vtkDataArray * array : values.Arrays)
      {
        array->GetTuple(ids[j], v);
        v += array->GetNumberOfComponents();
      }
    }
  }
};

// The interior point of the piece (first, last) whose values stray furthest (relative to their spread)
// from the blend of the piece's ends beyond the value tolerance; `first` when none does. A value that is
// not a number always strays.
std::size_t
StrayingValues(const Polyline & line, const PointValues & values, std::size_t first, std::size_t last)
{
  const std::size_t nc = values.Components;
  const double      length = line.Arc[last] - line.Arc[first];
  const double *    a = &line.Values[nc * first];
  const double *    b = &line.Values[nc * last];
  double            furthest = -1.0;
  std::size_t       at = first;
  for (std::size_t i = first + 1; i < last; ++i)
  {
    // Where the point lies along the piece; by its index when the piece has no length.
    const double   t = length > 0.0 ? (line.Arc[i] - line.Arc[first]) / length
                                    : static_cast<double>(i - first) / static_cast<double>(last - first);
    const double * v = &line.Values[nc * i];
    for (std::size_t c = 0; c < nc; ++c)
    {
      const double difference = std::fabs(v[c] - (a[c] + t * (b[c] - a[c])));
      if (!(difference <= values.Tolerance[c]))
      {
        const double stray =
          std::isnan(difference) ? std::numeric_limits<double>::infinity() : difference * values.InverseSpread[c];
        if (stray > furthest)
        {
          furthest = stray;
          at = i;
        }
      }
    }
  }
  return at;
}

// Marks in `line.Keep` the points that stay: the ends, and recursively the point furthest from the
// chord of a piece while it lies beyond the tolerance, else the point whose values stray furthest from
// the blend. The pieces wait on `line.Pieces`, so that a long fibre does not recurse deeply.
void
MarkKept(Polyline & line, const PointValues & values, double tolerance2)
{
  const std::size_t n = line.Arc.size();
  line.Keep.assign(n, 0);
  line.Keep[0] = line.Keep[n - 1] = 1;
  line.Pieces.clear();
  line.Pieces.emplace_back(0, n - 1);
  const std::vector<double> & xyz = line.Xyz;
  while (!line.Pieces.empty())
  {
    const auto [first, last] = line.Pieces.back();
    line.Pieces.pop_back();
    double      furthest = -1.0;
    std::size_t at = first;
    for (std::size_t i = first + 1; i < last; ++i)
    {
      const double d2 = SquaredDistanceToSegment(&xyz[3 * i], &xyz[3 * first], &xyz[3 * last]);
      if (d2 > furthest)
      {
        furthest = d2;
        at = i;
      }
    }
    if (!(at != first && furthest > tolerance2))
    {
      at = values.Components > 0 ? StrayingValues(line, values, first, last) : first;
    }
    if (at != first)
    {
      line.Keep[at] = 1;
      line.Pieces.emplace_back(first, at);
      line.Pieces.emplace_back(at, last);
    }
  }
}
} // namespace

bool
vtkSimplifyPolylines::IsTolerance(const char * name, double tolerance)
{
  if (std::isnan(tolerance) || tolerance < 0.0)
  {
    vtkErrorMacro(<< "Refused " << name << " " << tolerance
                  << ": it must be a number of at least 0; it stays at the former value");
    return false;
  }
  return true;
}

void
vtkSimplifyPolylines::SetTolerance(double tolerance)
{
  if (this->IsTolerance("Tolerance", tolerance) && tolerance != this->Tolerance)
  {
    this->Tolerance = tolerance;
    this->Modified();
  }
}

void
vtkSimplifyPolylines::SetValueTolerance(double tolerance)
{
  if (this->IsTolerance("ValueTolerance", tolerance) && tolerance != this->ValueTolerance)
  {
    this->ValueTolerance = tolerance;
    this->Modified();
  }
}

int
vtkSimplifyPolylines::RequestData(vtkInformation *,
                                  vtkInformationVector ** inputVector,
                                  vtkInformationVector *  outputVector)
{
  vtkPolyData *  input = vtkPolyData::GetData(inputVector[0]);
  vtkPolyData *  output = vtkPolyData::GetData(outputVector);
  vtkPoints *    inPoints = input->GetPoints();
  vtkCellArray * inLines = input->GetLines();
  if (inPoints == nullptr || inLines == nullptr || inLines->GetNumberOfCells() == 0)
  {
    return 1;
  }

  auto outPoints = vtkSmartPointer<vtkPoints>::New();
  outPoints->SetDataType(inPoints->GetDataType());
  outPoints->Allocate(inPoints->GetNumberOfPoints());
  auto outLines = vtkSmartPointer<vtkCellArray>::New();
  outLines->AllocateEstimate(inLines->GetNumberOfCells(), 8);
  vtkPointData * inPD = input->GetPointData();
  vtkPointData * outPD = output->GetPointData();
  outPD->CopyAllocate(inPD);
  // The cell data of the input's lines start after its vertices.
  const vtkIdType firstLine = input->GetNumberOfVerts();
  vtkCellData *   inCD = input->GetCellData();
  vtkCellData *   outCD = output->GetCellData();
  outCD->CopyAllocate(inCD);

  const PointValues      values(this->KeepPointValues ? inPD : nullptr, this->ValueTolerance);
  const double           tolerance2 = this->Tolerance * this->Tolerance;
  Polyline               line;
  std::vector<vtkIdType> kept;
  vtkIdType              npts = 0;
  const vtkIdType *      ids = nullptr;
  vtkIdType              cellId = 0;
  for (inLines->InitTraversal(); inLines->GetNextCell(npts, ids); ++cellId)
  {
    if (npts == 0)
    {
      continue;
    }
    line.Read(inPoints, values, ids, npts);
    MarkKept(line, values, tolerance2);
    // The points are copied per polyline, so polylines that shared a point no longer do; the tubes
    // drawn through them are the same.
    kept.clear();
    for (vtkIdType j = 0; j < npts; ++j)
    {
      if (line.Keep[static_cast<std::size_t>(j)])
      {
        const vtkIdType id = outPoints->InsertNextPoint(&line.Xyz[static_cast<std::size_t>(3 * j)]);
        outPD->CopyData(inPD, ids[j], id);
        kept.push_back(id);
      }
    }
    const vtkIdType cell = outLines->InsertNextCell(static_cast<vtkIdType>(kept.size()), kept.data());
    outCD->CopyData(inCD, firstLine + cellId, cell);
  }
  outPoints->Squeeze();
  output->GetFieldData()->PassData(input->GetFieldData());
  output->SetPoints(outPoints);
  output->SetLines(outLines);
  return 1;
}

void
vtkSimplifyPolylines::PrintSelf(ostream & os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Tolerance: " << this->Tolerance << "\n";
  os << indent << "ValueTolerance: " << this->ValueTolerance << "\n";
  os << indent << "KeepPointValues: " << (this->KeepPointValues ? "On" : "Off") << "\n";
}
