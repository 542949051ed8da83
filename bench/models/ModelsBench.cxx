// The heavy model operations: an isosurface of a 128^3 volume through the contour, smooth, decimate
// and normals pipeline, and a bundle of 10,000 fibres written to and read back from a legacy file.
#include "models/Isosurface.h"
#include "models/PolyDataFiles.h"

#include <itkImageRegionIteratorWithIndex.h>
#include <itkVTKImageExport.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace
{
// Fills an n^3 volume with each voxel's distance from the centre c = n/2 plus a ripple of at most
// 3, so a level well inside that range cuts one closed, uneven surface; at n = 128 a corner holds
// about 111 before the ripple.
kelvix::IsosurfaceImageType::Pointer
DistanceVolume(unsigned int n)
{
  auto image = kelvix::IsosurfaceImageType::New();
  image->SetRegions(kelvix::IsosurfaceImageType::RegionType(itk::Size<3>{ { n, n, n } }));
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<kelvix::IsosurfaceImageType> it(image, image->GetLargestPossibleRegion());
  const double                                                   c = 0.5 * n;
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    // A wobbly ball, so that the surface is not a perfect sphere.
    const double r = std::sqrt((i[0] - c) * (i[0] - c) + (i[1] - c) * (i[1] - c) + (i[2] - c) * (i[2] - c));
    it.Set(static_cast<float>(r + 3.0 * std::sin(0.3 * i[0]) * std::cos(0.2 * i[1])));
  }
  return image;
}

void
Isosurface(benchmark::State & state)
{
  const auto                   image = DistanceVolume(128);
  // One exporter is made before the loop and handed to every call, so its creation is not timed.
  auto                         exporter = kelvix::IsosurfaceExporterType::New();
  kelvix::IsosurfaceParameters parameters;
  parameters.count = 1;
  parameters.minPercent = 30;
  parameters.maxPercent = 30;
  // The two registered runs differ only in this value, 100 and 30, so the "polygons" counters of
  // the two rows can be compared.
  parameters.reductionPercent = static_cast<double>(state.range(0));
  // Keeps only the last iteration's count, which is reported once after the loop.
  vtkIdType polygons = 0;
  for (auto _ : state)
    polygons = kelvix::MakeIsosurface(exporter, image, parameters)->GetNumberOfPolys();
  state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(Isosurface)->Arg(100)->Arg(30)->Unit(benchmark::kMillisecond);

void
FibreFileRoundTrip(benchmark::State & state)
{
  // 10,000 lines of 50 points make 500,000 points, each with one FA value.
  constexpr int         lines = 10000, pointsPerLine = 50;
  vtkNew<vtkPoints>     points;
  vtkNew<vtkCellArray>  cells;
  vtkNew<vtkFloatArray> fa;
  fa->SetName("FA");
  for (int l = 0; l < lines; ++l)
  {
    // The cell is opened with its point count, then exactly that many point ids follow.
    cells->InsertNextCell(pointsPerLine);
    for (int k = 0; k < pointsPerLine; ++k)
    {
      cells->InsertCellPoint(points->InsertNextPoint(0.01 * l, std::sin(0.1 * k), 0.5 * k));
      // The values cycle from 0.00 to 0.99 in steps of 0.01.
      fa->InsertNextValue(static_cast<float>((l + k) % 100) / 100.0f);
    }
  }
  vtkNew<vtkPolyData> bundle;
  bundle->SetPoints(points);
  bundle->SetLines(cells);
  bundle->GetPointData()->SetScalars(fa);
  // A fixed name, overwritten by every iteration and removed after the loop, with any error
  // ignored.
  const std::string file = (std::filesystem::temp_directory_path() / "kelvix-bench-fibres.vtk").string();
  for (auto _ : state)
  {
    kelvix::WritePolyData(bundle, file);
    benchmark::DoNotOptimize(kelvix::ReadPolyData(file)->GetNumberOfPoints());
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  // Counts points per iteration: 500,000 times the iterations run.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines * pointsPerLine);
}
BENCHMARK(FibreFileRoundTrip)->Unit(benchmark::kMillisecond);
} // namespace
