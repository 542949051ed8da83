/*
 * Builds VTK polyline bundles from traced paths and traces gradient streamlines through a scalar
 * volume. Each path converter walks at most one path per seed and gives each path, as a list of
 * 3-D points, to a local Bundle. Bundle appends the points and one polyline cell per path. Point
 * paths are used as given. Index paths become either a cardinal spline through every third voxel
 * or a straight segment between the first and last voxel. TraceGradientStreamlines does not use
 * the paths: it computes the volume's gradient, copies it into a VTK image and runs a backward
 * stream tracer from the seed voxels.
 */
#include "tractography/BackTraceStreamlines.h"

#include "itkGradientImageFilter.h"
#include "itkImageRegionConstIterator.h"

#include <vtkCardinalSpline.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkRungeKutta4.h>

#include <algorithm>
#include <array>
#include <iostream>

namespace kelvix
{
namespace tractography
{
namespace
{
// Collects the points and cells of one output bundle; each AddLine gives its points new
// consecutive ids.
struct Bundle
{
  vtkSmartPointer<vtkPolyData>  polyData = vtkSmartPointer<vtkPolyData>::New();
  vtkSmartPointer<vtkPoints>    points = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkCellArray> lines = vtkSmartPointer<vtkCellArray>::New();
  // Id of the next point inserted, equal to the number of points added so far.
  vtkIdType                     next{ 0 };

  Bundle()
  {
    std::cout << "Creating streamline " << std::endl;
    // Room for 1000 lines; the points grow by 1000 at a time.
    lines->AllocateEstimate(1000, 10);
    points->Allocate(1000, 1000);
  }
  // One polyline cell with the given points. A line of fewer than two points is left out: VTK 9 refuses
  // such cells when it builds the cell map, and every later cell query of the bundle would fail.
  void
  AddLine(const std::vector<std::array<double, 3>> & line)
  {
    if (line.size() < 2)
    {
      return;
    }
    lines->InsertNextCell(static_cast<vtkIdType>(line.size()));
    for (const auto & p : line)
    {
      points->InsertNextPoint(p.data());
      lines->InsertCellPoint(next++);
    }
  }
  // Attaches the collected arrays; call it after the last AddLine.
  vtkSmartPointer<vtkPolyData>
  Finish()
  {
    polyData->SetPoints(points);
    polyData->SetLines(lines);
    return polyData;
  }
};

// A voxel index as a point in index units, without origin or spacing.
std::array<double, 3>
AsPoint(const itk::Index<3> & i)
{
  return { static_cast<double>(i[0]), static_cast<double>(i[1]), static_cast<double>(i[2]) };
}
} // namespace


vtkSmartPointer<vtkPolyData>
StreamlinesFromPointPaths(const PointPaths & paths, std::size_t seedCount)
{
  Bundle bundle;
  // Paths beyond the seed count are ignored; fewer paths than seeds give fewer lines.
  for (std::size_t i = 0; i < std::min(seedCount, paths.size()); ++i)
  {
    std::vector<std::array<double, 3>> line;
    for (const auto & p : paths[i])
    {
      line.push_back({ p[0], p[1], p[2] });
    }
    bundle.AddLine(line);
  }
  return bundle.Finish();
}


vtkSmartPointer<vtkPolyData>
SplineStreamlinesFromIndexPaths(const IndexPaths & paths, std::size_t seedCount)
{
  Bundle                    bundle;
  // One spline per coordinate, each parametrised by knot number.
  vtkNew<vtkCardinalSpline> spline[3];
  for (std::size_t i = 0; i < std::min(seedCount, paths.size()); ++i)
  {
    const auto &      path = paths[i];
    const std::size_t n = path.size();
    for (auto & s : spline)
    {
      // The splines are reused across paths, so the previous path's knots must be removed.
      s->RemoveAllPoints();
    }
    std::size_t knots = 0;
    // Knot k is voxel 3k: a path of 14 voxels gives knots at voxels 0, 3, 6, 9 and 12, so knots
    // ends at 5.
    for (std::size_t v = 0; v < n; v += 3, ++knots)
    {
      for (unsigned int d = 0; d < 3; ++d)
      {
        spline[d]->AddPoint(static_cast<double>(knots), static_cast<double>(path[v][d]));
      }
    }
    // A path of 11 voxels would give one sample at 0 / 0: like shorter paths it gives no line.
    std::vector<std::array<double, 3>> line;
    if (n > 11)
    {
      const float last = static_cast<float>(knots - 1);
      const float span = static_cast<float>(n - 11);
      // Takes n - 10 samples evenly from t = 0 to the last knot. For n = 14, last = 4 and span =
      // 3, so t runs 0, 4/3, 8/3, 4.
      for (std::size_t k = 0; k <= n - 11; ++k)
      {
        const float t = static_cast<float>(static_cast<double>(k) * last / span);
        line.push_back({ spline[0]->Evaluate(t), spline[1]->Evaluate(t), spline[2]->Evaluate(t) });
      }
    }
    bundle.AddLine(line);
  }
  return bundle.Finish();
}


vtkSmartPointer<vtkPolyData>
StraightStreamlinesFromIndexPaths(const IndexPaths & paths, std::size_t seedCount)
{
  Bundle bundle;
  for (std::size_t i = 0; i < std::min(seedCount, paths.size()); ++i)
  {
    std::vector<std::array<double, 3>> line;
    // Only the two end voxels are kept; a path of one voxel or none gives no line.
    if (paths[i].size() >= 2)
    {
      line.push_back(AsPoint(paths[i].front()));
      line.push_back(AsPoint(paths[i].back()));
    }
    bundle.AddLine(line);
  }
  return bundle.Finish();
}


GradientStreamlines
TraceGradientStreamlines(const itk::Image<float, 3> *         volume,
                         const std::vector<itk::Index<3>> &   seeds,
                         const GradientStreamlineParameters & parameters)
{
  std::cout << "Doing createStreamLineNew " << std::endl;
  if (!volume)
  {
    throw itk::ExceptionObject(__FILE__, __LINE__, "Gradient streamlines need a scalar volume", ITK_LOCATION);
  }
  // Both checks throw itk::ExceptionObject before anything is computed.
  if (seeds.empty())
  {
    throw itk::ExceptionObject(
      __FILE__, __LINE__, "Error: No seeds defined / ROIs detected for tractography", ITK_LOCATION);
  }

  GradientStreamlines result;
  result.seeds = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> seedPoints;
  for (const auto & index : seeds)
  {
    std::cout << "Seed index " << index << std::endl;
    itk::Point<double, 3> p;
    // Seeds go into the tracer as physical points, so the traced field must sit in the same
    // physical frame.
    volume->TransformIndexToPhysicalPoint(index, p);
    seedPoints->InsertNextPoint(p[0], p[1], p[2]);
  }
  result.seeds->SetPoints(seedPoints);

  using GradientType = itk::GradientImageFilter<itk::Image<float, 3>, float, float>;
  auto gradient = GradientType::New();
  gradient->SetInput(volume);
  // Derivatives are taken per unit of the image spacing rather than per voxel.
  gradient->SetUseImageSpacing(true);
  gradient->Update();
  const auto * field = gradient->GetOutput();

  // The gradient as point vectors of an image with the volume's origin and spacing.
  const auto &         region = field->GetLargestPossibleRegion();
  vtkNew<vtkImageData> image;
  image->SetDimensions(
    static_cast<int>(region.GetSize(0)), static_cast<int>(region.GetSize(1)), static_cast<int>(region.GetSize(2)));
  image->SetOrigin(volume->GetOrigin()[0], volume->GetOrigin()[1], volume->GetOrigin()[2]);
  image->SetSpacing(volume->GetSpacing()[0], volume->GetSpacing()[1], volume->GetSpacing()[2]);
  vtkNew<vtkFloatArray> vectors;
  vectors->SetName("gradient");
  vectors->SetNumberOfComponents(3);
  vectors->SetNumberOfTuples(static_cast<vtkIdType>(region.GetNumberOfPixels()));
  itk::ImageRegionConstIterator<GradientType::OutputImageType> it(field, region);
  // ITK walks the region with x fastest, then y, then z, which is also the point order of
  // vtkImageData, so tuple i belongs to point i.
  for (vtkIdType i = 0; !it.IsAtEnd(); ++it, ++i)
  {
    const auto & g = it.Get();
    vectors->SetTuple3(i, g[0], g[1], g[2]);
  }
  // The same array is both the active scalars and the active vectors; the tracer follows the
  // vectors.
  image->GetPointData()->SetScalars(vectors);
  image->GetPointData()->SetVectors(vectors);

  result.tracer = vtkSmartPointer<vtkStreamTracer>::New();
  result.tracer->SetInputData(image);
  result.tracer->SetSourceData(result.seeds);
  result.tracer->SetMaximumPropagation(parameters.propagation);
  // The step is measured in cell lengths, so an integrationStep of 0.5 means half a voxel.
  result.tracer->SetIntegrationStepUnit(vtkStreamTracer::CELL_LENGTH_UNIT);
  result.tracer->SetInitialIntegrationStep(parameters.integrationStep);
  // Backward integration runs against the gradient, so each line descends the scalar values from
  // its seed.
  result.tracer->SetIntegrationDirectionToBackward();
  result.tracer->SetComputeVorticity(true);
  vtkNew<vtkRungeKutta4> integrator;
  result.tracer->SetIntegrator(integrator);
  // Runs the tracer now. The result keeps the tracer and the seeds alive so the caller can read
  // the output.
  result.tracer->Update();
  return result;
}
} // namespace tractography
} // namespace kelvix
