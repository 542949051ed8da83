/*
 * Traces one streamline per seed voxel of a label overlay through a tensor volume and builds a
 * poly-data bundle from fibres longer than two points. TrackFibers runs StreamlineTracer::Trace on
 * worker threads. RungeKuttaTractography then walks the fibres in seed order, gives each point a
 * colour scalar, and optionally marks each point's voxel in a visit image.
 */
#include "tractography/SeededTractography.h"

#include "Parallel.h"
#include "ProducerScalars.h"

#include <vtkPolyData.h>

#include <iostream>

namespace kelvix
{
FiberList
TrackFibers(const TensorImageType *            tensors,
            const std::vector<itk::Index<3>> & seeds,
            const TractographyParameters &     parameters)
{
  const TensorField      field(tensors, parameters.FaThreshold);
  const StreamlineTracer tracer(field, parameters.StepLength, parameters.FaThreshold, parameters.CurvatureThreshold);
  FiberList              fibers(seeds.size());
  // Each work item writes only fibers[i], so fibre i belongs to seed i whatever the thread count.
  ParallelFor(
    seeds.size(), parameters.NumberOfThreads, [&](itk::SizeValueType i) { tracer.Trace(seeds[i], fibers[i]); });
  return fibers;
}

SeededTractographyResult
RungeKuttaTractography(const TensorImageType *        tensors,
                       const LabelImageType *         overlay,
                       const TractographyParameters & parameters,
                       int                            colorType,
                       LabelImageType *               fiberVisitImage,
                       unsigned char                  visitMark)
{
  CheckTensorsAndOverlay(tensors, overlay);
  CheckTractographyParameters(tensors, parameters);
  std::cout << "Doing tractography " << std::endl;
  SeededTractographyResult result;
  result.Seeds = InitializePoints(overlay);
  if (result.Seeds.empty())
  {
    ThrowTractographyError(NoSeedsMessage);
  }
  // The colour label is the last seed's label.
  result.ColorLabel = result.Seeds.back().label;

  std::vector<itk::Index<3>> voxels;
  voxels.reserve(result.Seeds.size());
  for (const auto & s : result.Seeds)
  {
    voxels.push_back(SeedVoxel(s));
  }
  const FiberList fibers = TrackFibers(tensors, voxels, parameters);

  const TensorSampler  sampler(tensors);
  const VolumeGeometry visitGeometry = fiberVisitImage ? VolumeGeometry::Of(fiberVisitImage) : VolumeGeometry();
  FiberBundleBuilder   builder(HasPointScalars(colorType));
  for (std::size_t i = 0; i < fibers.size(); ++i)
  {
    const Fiber &     f = fibers[i];
    const std::size_t n = f.size();
    // Dropped fibres are not counted, so the fibre order in the bundle stops matching the seed
    // order.
    if (n <= 2)
    {
      continue;
    }
    // A seed label of 15 gives 0.5.
    const float rgb = static_cast<float>(result.Seeds[i].label) / 30.0f;
    for (std::size_t j = 0; j < n; ++j)
    {
      const double p[3] = { f[j][0], f[j][1], f[j][2] };
      float        value = 0.0f;
      if (colorType == FiberColorSize)
      {
        // A fibre of 250 points gives 2.5 at each of its points.
        value = static_cast<float>(n) / 100.0f;
      }
      else
      {
        value = ProducerScalar(colorType, j, n, p, sampler, rgb);
        if (colorType == FiberColorCurvature)
        {
          std::cout << "fibra " << j << " curvatura: " << n << std::endl;
        }
      }
      builder.AddPoint(p, value);
      if (fiberVisitImage)
      {
        // MarkVisit uses the visit image's own geometry and skips points outside it.
        MarkVisit(fiberVisitImage, visitGeometry, p, visitMark);
      }
    }
    builder.EndFiber();
    ++result.NumberOfFibers;
  }
  result.Bundle = builder.GetBundle();
  return result;
}
} // namespace kelvix
