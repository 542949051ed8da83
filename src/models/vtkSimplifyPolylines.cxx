#include "models/vtkSimplifyPolylines.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFieldData.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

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

// Marks in `keep` the points of one polyline (its point coordinates in `xyz`, three a point) that
// stay: the ends, and recursively the point furthest from the chord of a piece while it lies beyond
// the tolerance. The pieces wait on `pieces`, so that a long fibre does not recurse deeply.
void
MarkKept(const std::vector<double> &              xyz,
         double                                   tolerance2,
         std::vector<char> &                      keep,
         std::vector<std::pair<size_t, size_t>> & pieces)
{
  const std::size_t n = xyz.size() / 3;
  keep.assign(n, 0);
  keep[0] = keep[n - 1] = 1;
  pieces.clear();
  pieces.emplace_back(0, n - 1);
  while (!pieces.empty())
  {
    const auto [first, last] = pieces.back();
    pieces.pop_back();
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
    if (at != first && furthest > tolerance2)
    {
      keep[at] = 1;
      pieces.emplace_back(first, at);
      pieces.emplace_back(at, last);
    }
  }
}
} // namespace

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

  const double                           tolerance2 = this->Tolerance * this->Tolerance;
  std::vector<double>                    xyz;
  std::vector<char>                      keep;
  std::vector<std::pair<size_t, size_t>> pieces;
  std::vector<vtkIdType>                 kept;
  vtkIdType                              npts = 0;
  const vtkIdType *                      ids = nullptr;
  vtkIdType                              line = 0;
  for (inLines->InitTraversal(); inLines->GetNextCell(npts, ids); ++line)
  {
    if (npts == 0)
    {
      continue;
    }
    xyz.resize(static_cast<std::size_t>(3 * npts));
    for (vtkIdType j = 0; j < npts; ++j)
    {
      inPoints->GetPoint(ids[j], &xyz[static_cast<std::size_t>(3 * j)]);
    }
    MarkKept(xyz, tolerance2, keep, pieces);
    // The points are copied per polyline, so polylines that shared a point no longer do; the tubes
    // drawn through them are the same.
    kept.clear();
    for (vtkIdType j = 0; j < npts; ++j)
    {
      if (keep[static_cast<std::size_t>(j)])
      {
        const vtkIdType id = outPoints->InsertNextPoint(&xyz[static_cast<std::size_t>(3 * j)]);
        outPD->CopyData(inPD, ids[j], id);
        kept.push_back(id);
      }
    }
    const vtkIdType cell = outLines->InsertNextCell(static_cast<vtkIdType>(kept.size()), kept.data());
    outCD->CopyData(inCD, firstLine + line, cell);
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
}
