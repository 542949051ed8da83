/*
 * Traces paths from the labelled voxels of an overlay across a scalar volume and turns them into
 * VTK polylines. FillSeedNodes rebuilds the shared seed container from the overlay. Trace hands
 * that container, the volume and the parameters to m_Filter, runs it and copies the filter's index
 * and point paths into the object. The three streamline accessors then build polylines from those
 * stored paths, capped at the seed count, so they show the last successful Trace. TraceGradient
 * uses the same seeds for gradient streamlines instead of the filter.
 */
#include "tractography/BackTraceRoad.h"
#include "tractography/FiberBundle.h"

#include <iostream>

namespace kelvix
{
namespace tractography
{
// The filter and the seed container are made once; every trace refills the same container.
BackTraceRoad::BackTraceRoad()
    : m_Filter(FilterType::New())
    , m_SeedNodes(NodeContainer::New())
{}


void
BackTraceRoad::FillSeedNodes(const FloatImageType * volume, const LabelImageType * overlay)
{
  // Emptied first, so a call that throws below leaves no seeds from an earlier call behind.
  m_SeedNodes->Initialize();
  if (volume == nullptr)
  {
    ThrowTractographyError("No scalar volume selected for the back-trace");
  }
  if (overlay == nullptr)
  {
    ThrowTractographyError(NoSeedsMessage);
  }
  // The seeds are overlay voxels, taken as voxels of the volume.
  if (overlay->GetBufferedRegion() != volume->GetBufferedRegion())
  {
    ThrowTractographyError(
      "The label overlay and the scalar volume differ in size: the seeds would not lie on the volume");
  }
  // Every nonzero label counts. The seeds arrive in reverse raster order with value 0, so every
  // node value set below is 0.
  const SeedList seeds = InitializePoints(overlay);
  if (seeds.empty())
  {
    ThrowTractographyError(NoSeedsMessage);
  }
  FilterType::NodeType node;
  node.SetValue(0.0f);
  for (unsigned int i = 0; i < seeds.size(); ++i)
  {
    // Seeds are whole voxel indices: truncation keeps them.
    FilterType::IndexType index;
    index[0] = static_cast<itk::IndexValueType>(seeds[i].x);
    index[1] = static_cast<itk::IndexValueType>(seeds[i].y);
    index[2] = static_cast<itk::IndexValueType>(seeds[i].z);
    node.SetIndex(index);
    node.SetValue(static_cast<float>(seeds[i].value));
    m_SeedNodes->InsertElement(i, node);
  }
  // Marks the container changed, so the filter sees the new seeds even though the container object
  // is the same.
  m_SeedNodes->Modified();
}


void
BackTraceRoad::Trace(const FloatImageType * map, const LabelImageType * overlay, const BackTraceParameters & parameters)
{
  FillSeedNodes(map, overlay);
  m_Filter->SetSeedNodes(m_SeedNodes);
  m_Filter->SetInput(map);
  m_Filter->SetH(parameters.H);
  m_Filter->SetMetodo(parameters.Method);
  m_Filter->SetMetodoPtoIntermedio(parameters.IntermediatePoint);
  m_Filter->SetSigma(parameters.Sigma);
  // Marked modified after every run: the next run traces again even with nothing changed.
  try
  {
    m_Filter->Update();
  }
  catch (...)
  {
    m_Filter->Modified();
    // Rethrows the filter's own exception after marking the filter modified.
    throw;
  }
  m_Filter->Modified();
  // The paths are copied so the accessors below read the object's own members rather than the
  // filter's.
  m_IndexPaths = m_Filter->m_IndexPaths;
  m_PointPaths = m_Filter->m_PointPaths;
}


vtkSmartPointer<vtkPolyData>
BackTraceRoad::StreamlinesFromPoints() const
{
  // Built from the last Trace; before any Trace the stored paths give an empty bundle.
  return StreamlinesFromPointPaths(m_PointPaths, m_SeedNodes->Size());
}


vtkSmartPointer<vtkPolyData>
BackTraceRoad::SplineStreamlines() const
{
  return SplineStreamlinesFromIndexPaths(m_IndexPaths, m_SeedNodes->Size());
}


vtkSmartPointer<vtkPolyData>
BackTraceRoad::StraightStreamlines() const
{
  return StraightStreamlinesFromIndexPaths(m_IndexPaths, m_SeedNodes->Size());
}


GradientStreamlines
BackTraceRoad::TraceGradient(const FloatImageType *               volume,
                             const LabelImageType *               overlay,
                             const GradientStreamlineParameters & parameters)
{
  std::cout << "Doing createStreamLineNew " << std::endl;
  // Throws on a missing volume, a missing overlay or an empty seed list before any gradient is
  // computed.
  FillSeedNodes(volume, overlay);
  std::vector<itk::Index<3>> seeds;
  seeds.reserve(m_SeedNodes->Size());
  for (const auto & node : *m_SeedNodes)
  {
    std::cout << "Seed index " << node.GetIndex() << std::endl;
    seeds.push_back(node.GetIndex());
  }
  return TraceGradientStreamlines(volume, seeds, parameters);
}
} // namespace tractography
} // namespace kelvix
